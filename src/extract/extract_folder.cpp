/*
 * Prepares the "/extract FOLDER" destination and undoes it. PrepareExtractFolder resolves the
 * argument to a full path and makes each missing folder of it, outermost first. For each item it
 * then makes the subfolder and opens the output through OpenItemOutput with inherited rights,
 * stopping at the first failure. The ExtractFolder records which folders this run made, in
 * firstMadeEnd and subfolderMade. That record lets FinishExtractFolder release every output and,
 * when the run did not finish, delete the placed files and then remove the made folders, innermost
 * first.
 */
#include "extract/extract_folder.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "core/run_log.h"
#include "core/status_lines.h"
#include "extract/chunk_writer.h"
#include "extract/destination.h"
#include "extract/file_lock.h"
#include "extract/temporary_output.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win32_api.h"

namespace {

// The path is cut to fit failedPath, and the status always carries kLineExtractFolderNotMade with
// the system's error.
StatusValue FailedAt(ExtractFolder* folder, uint32_t error, const wchar_t* path) {
    folder->failedPath[0] = 0;
    wcsncat(folder->failedPath, path, kPathBufferSize - 1);
    RunLog(kLogDestinationFailed, error, LogUtf16(path));
    return StatusOf(error, kLineExtractFolderNotMade);
}

// 0 when `path` is a folder (`*made` when this call made it); else the error.
// Something else at the name counts as the folder existing, as
// CreateDirectory would say of a file.
uint32_t MakeOneFolder(const wchar_t* path, bool* made) {
    *made = false;
    // A directory that is a reparse point also passes here, so a caller that must refuse links
    // checks for them itself.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kErrorSuccess : kErrorAlreadyExists;
    if (g_win32.CreateDirectoryW(path, nullptr)) {
        *made = true;
        RunLog(kLogExtractFolderMade, LogUtf16(path));
        return kErrorSuccess;
    }
    uint32_t error = PlatformLastErrorOr(kErrorCannotMake);
    attributes = GetFileAttributesW(path);  // someone made it meanwhile
    // When creation fails but a directory now stands at the name, it counts as present and not
    // made, so it is never removed later.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kErrorSuccess : error;
}

// Where the folders that can be made begin: after "C:\", or after
// "\\server\share\", which no one makes.
uint32_t RootLength(const wchar_t* path) {
    // Example "\\srv\sh\out": the backslash after "sh" is at 8, so 9 is returned and making starts
    // past the share. With no backslash after the share, the whole path is root and nothing is
    // made.
    if (path[0] == L'\\' && path[1] == L'\\') {
        const wchar_t* server = std::wcschr(path + 2, L'\\');
        const wchar_t* share = server ? std::wcschr(server + 1, L'\\') : nullptr;
        return share ? static_cast<uint32_t>(share - path) + 1 : static_cast<uint32_t>(std::wcslen(path));
    }
    return path[0] && path[1] == L':' && path[2] == L'\\' ? 3u : 0u;
}

// FOLDER and every missing folder above it, outermost first.
StatusValue MakeFolderChain(ExtractFolder* folder) {
    wchar_t* path = folder->path;
    uint32_t length = static_cast<uint32_t>(std::wcslen(path));
    // Each prefix that ends at a backslash, and then the whole path, is made in turn. "C:\a\b"
    // makes "C:\a" at end 4, then "C:\a\b" at end 6. A drive root "C:\" (length 3) makes nothing.
    for (uint32_t end = RootLength(path) + 1; end <= length; ++end) {
        if (end < length && path[end] != L'\\') continue;
        wchar_t kept = path[end];
        path[end] = 0;
        bool made = false;
        uint32_t error = MakeOneFolder(path, &made);
        if (error) {
            // failedPath is taken while the prefix is still cut, so it names the folder that
            // failed; the cut is undone afterwards.
            StatusValue failed = FailedAt(folder, error, path);
            path[end] = kept;
            return failed;
        }
        path[end] = kept;
        if (made && !folder->firstMadeEnd) folder->firstMadeEnd = end;
    }
    return StatusOf(kErrorSuccess, 0);
}

StatusValue TakeFolderArgument(ExtractFolder* folder, const wchar_t* argument) {
    // When the buffer is too small, GetFullPathNameW returns the size it needs, terminator
    // included, so a length at or above the buffer size means too long. A length of 0 means it
    // failed, and the last error says why.
    DWORD length = GetFullPathNameW(argument, kPathBufferSize, folder->path, nullptr);
    if (length == 0 || length >= kPathBufferSize) {
        folder->path[0] = 0;
        // Because path is cleared, failedPath shows the argument as it was given.
        return FailedAt(folder, length ? kErrorFilenameExcedRange : PlatformLastErrorOr(kErrorCantResolveFilename), argument);
    }
    // "C:\out\" and "C:\out" are one folder; a drive root stays "C:\".
    while (length > RootLength(folder->path) + 1 && folder->path[length - 1] == L'\\') folder->path[--length] = 0;
    RunLog(kLogExtractFolder, LogUtf16(folder->path));
    return StatusOf(kErrorSuccess, 0);
}

// The item's path, and its subfolder made when missing. A link planted at
// a subfolder would send the elevated writes wherever it points: only a
// real folder is used.
StatusValue PlaceItemPath(ExtractionSet* set, int32_t index, ExtractFolder* folder, wchar_t* subfolder) {
    PackageItem* item = &set->items[index];
    wchar_t name[kItemTextSize];
    if (!AnsiNameToPathText(name, kItemTextSize, item->fileName) ||
        !JoinPath(item->outPath, kItemTextSize, folder->path, name))
        return FailedAt(folder, kErrorFilenameExcedRange, folder->path);
    // The item's name carries its subfolder, so cutting outPath at its last backslash gives the
    // folder the file goes in. The temporary output is made in that same folder.
    std::wmemcpy(subfolder, item->outPath, kItemTextSize);
    wchar_t* last = std::wcsrchr(subfolder, L'\\');
    if (last) *last = 0;
    bool made = false;
    uint32_t error = MakeOneFolder(subfolder, &made);
    // INVALID_FILE_ATTRIBUTES has every bit set, so a folder that vanished meanwhile also fails
    // here.
    if (!error && (GetFileAttributesW(subfolder) & FILE_ATTRIBUTE_REPARSE_POINT)) error = kErrorAlreadyExists;
    if (error) return FailedAt(folder, error, subfolder);
    // When several items share a subfolder, only the one that made it is marked, so the folder is
    // removed once.
    folder->subfolderMade[index] = made ? 1 : 0;
    return StatusOf(kErrorSuccess, 0);
}

bool MakeRecords(ExtractionSet* set, ExtractFolder* folder) {
    size_t count = set->itemCount > 0 ? static_cast<size_t>(set->itemCount) : 1;
    // At least one element is requested, so an empty set still gets records. Both allocations
    // happen before either is checked, and FinishExtractFolder frees whichever succeeded.
    set->outputs = static_cast<ItemOutput*>(PlatformAlloc(kMemZeroInit, count * sizeof(ItemOutput)));
    folder->subfolderMade = static_cast<uint8_t*>(PlatformAlloc(kMemZeroInit, count));
    return set->outputs && folder->subfolderMade;
}

void RemoveIfOurs(const wchar_t* path) {
    // RemoveDirectoryW fails on a folder that is not empty, which is what keeps a folder that
    // holds anything else.
    if (g_win32.RemoveDirectoryW(path)) RunLog(kLogExtractUndone, LogUtf16(path));
}

// The subfolders first, then FOLDER and the folders this run made above it,
// innermost first; a folder that holds anything else stays.
void RemoveMadeFolders(ExtractionSet* set, ExtractFolder* folder) {
    // Subfolders go first, because FOLDER cannot be removed while they stand in it.
    for (int32_t i = 0; i < set->itemCount && folder->subfolderMade; ++i) {
        if (!folder->subfolderMade[i]) continue;
        wchar_t subfolder[kItemTextSize];
        std::wmemcpy(subfolder, set->items[i].outPath, kItemTextSize);
        if (wchar_t* last = std::wcsrchr(subfolder, L'\\')) *last = 0;
        RemoveIfOurs(subfolder);
    }
    if (!folder->firstMadeEnd) return;
    wchar_t* path = folder->path;
    // Walks back from the terminator and removes at each backslash. For "C:\a\b" with firstMadeEnd
    // 4 it removes "C:\a\b", then "C:\a", and stops before the drive root.
    for (uint32_t end = static_cast<uint32_t>(std::wcslen(path)); end >= folder->firstMadeEnd; --end) {
        if (path[end] != 0 && path[end] != L'\\') continue;
        wchar_t kept = path[end];
        path[end] = 0;
        RemoveIfOurs(path);
        path[end] = kept;
    }
}

void ReleaseOutput(const PackageItem& item, ItemOutput* output, bool finished) {
    DiscardTemporaryOutput(&output->outFile, output->tempPath);
    ReleaseFileLock(&output->lock);
    // A finished run keeps every file; an unfinished one deletes only the files marked placed.
    if (finished || !output->placed) return;
    if (g_win32.DeleteFileW(item.outPath)) RunLog(kLogExtractUndone, LogUtf16(item.outPath));
}

}  // namespace

StatusValue PrepareExtractFolder(ExtractionSet* set, const wchar_t* argument, ExtractFolder* folder) {
    if (!MakeRecords(set, folder)) return MakeStatus(PlatformLastError, kErrorNotEnoughMemory, kLineExtractFolderNotMade);
    StatusValue status = TakeFolderArgument(folder, argument);
    if (StatusSucceeded(status)) status = MakeFolderChain(folder);
    wchar_t subfolder[kItemTextSize];
    for (int32_t i = 0; i < set->itemCount && StatusSucceeded(status); ++i) {
        status = PlaceItemPath(set, i, folder, subfolder);
        if (StatusFailed(status)) break;
        // kInherited lets each file take FOLDER's rights, and the temporary file is made beside
        // its final name.
        uint32_t error = OpenItemOutput(set, i, subfolder, OutputRights::kInherited);
        if (error) status = FailedAt(folder, error, set->items[i].outPath);
    }
    if (StatusSucceeded(status)) RunLog(kLogDestinationReady, LogUtf16(folder->path));
    return status;
}

void FinishExtractFolder(ExtractionSet* set, ExtractFolder* folder, bool finished) {
    // The writer's stream and buffer are released before the outputs are discarded.
    ReleaseChunkWriter(set);
    for (int32_t i = 0; i < set->itemCount && set->outputs; ++i)
        ReleaseOutput(set->items[i], &set->outputs[i], finished);
    // Files go before folders, so the folders can be empty when they are removed.
    if (!finished) RemoveMadeFolders(set, folder);
    PlatformFree(set->items);
    PlatformFree(set->outputs);
    PlatformFree(folder->subfolderMade);
    // With the pointers nulled and itemCount zeroed, a later call finds no items or records to
    // walk.
    set->items = nullptr;
    set->outputs = nullptr;
    set->itemCount = 0;
    folder->subfolderMade = nullptr;
}
