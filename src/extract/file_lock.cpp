#include "extract/file_lock.h"

#include <windows.h>

#include <cstring>

#include "format/entry_stream.h"
#include "format/verify_entry_signature.h"
#include "platform/platform.h"
#include "platform/win32_api.h"

namespace {
// The file's SHA-256 (and length, where it is known) equal those of the
// signed content. The digest is the one the entry's signature was made
// over, not one of the data as they stand now: should the source change
// (storage that ignores share modes), content made again from it would
// agree with a file written from it, and the change would go unnoticed.
bool HoldsVerifiedContent(HANDLE file, uint32_t size, const VerifiedPayload& payload) {
    if (payload.lengthKnown && size != payload.contentLength) return false;
    EntryStream stream;
    OpenEntryStream(&stream, FileSource(file, size), 0, size, false, size);
    uint8_t digest[kDigestSize];
    uint64_t length = 0;
    bool same = DigestEntryStream(&stream, digest, &length) == StreamResult::kEnded && length == size &&
                std::memcmp(digest, payload.digest, kDigestSize) == 0;
    CloseEntryStream(&stream);
    return same;
}
}  // namespace

// For a file this run did not write, or one whose writer could not hand it
// to its lock (someone opened it in between): the comparison runs through
// the locking handle, so what it finds is what the installer will read,
// since nobody can change the file while it is held.
void* LockFileHoldingPayload(const PackageItem& item) {
    HANDLE file = g_win32.CreateFileW(item.outPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD low = g_win32.GetFileSize(file, &high);
    if (high == 0 && HoldsVerifiedContent(file, low, item.payload)) return file;
    g_win32.CloseHandle(file);
    return nullptr;
}

void ReleaseFileLock(FileLock* lock) {
    if (lock->readLock) g_win32.CloseHandle(lock->readLock);
    lock->readLock = nullptr;
}
