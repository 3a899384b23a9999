#include "extract/temporary_output.h"

#include <windows.h>
#include <sddl.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win32_api.h"
#include "selection/package_item.h"

namespace {
// A name taken already (a run of the same process number that died before
// its files could go) is passed over for the next.
constexpr int kNameAttempts = 16;

bool MarkForDeletion(HANDLE file, BOOL deleteIt) {
    FILE_DISPOSITION_INFO disposition = {deleteIt};
    return g_win32.SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Only the system, administrators and the file's owner (the launcher) may
// write or delete the file, whatever the folder lets others do; everyone may
// read it, as the installer and later repairs must. The rights are the
// file's own, not inherited, so a base folder that anyone may write gives
// nobody else a way into the file, also in the moment when no handle denies
// writing (LockMovedOutput). Those who keep the rights could change the
// launcher itself as well.
constexpr wchar_t kOutputSecurity[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)(A;;FRFX;;;WD)";

bool IsAbsolute(const wchar_t* path) {
    return path[0] && path[1] == L':' && path[2] == L'\\';
}

bool TemporaryName(wchar_t* out, const wchar_t* folder, int32_t index, int attempt) {
    wchar_t name[48];
    _snwprintf(name, 48, L"~msistub-%lu-%d-%d.tmp", GetCurrentProcessId(), index, attempt);
    name[47] = 0;
    if (JoinPath(out, kItemTextSize - 1, folder, name)) return true;
    constexpr wchar_t kLongForm[] = L"\\\\?\\";
    constexpr uint32_t kLongFormUnits = 4;
    if (!IsAbsolute(folder)) return false;
    std::wmemcpy(out, kLongForm, kLongFormUnits);
    return JoinPath(out + kLongFormUnits, kTemporaryPathSize - kLongFormUnits, folder, name);
}
// 0 with the new file, kErrorFileExists when the name is taken, or the error.
uint32_t CreateNamed(const wchar_t* folder, int32_t index, int attempt, SECURITY_ATTRIBUTES* security,
                     wchar_t* tempPath, void** file) {
    if (!TemporaryName(tempPath, folder, index, attempt)) return kErrorFilenameExcedRange;
    HANDLE created = g_win32.CreateFileW(tempPath, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, security,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        uint32_t error = PlatformLastErrorOr(kErrorCannotMake);
        return error == kErrorAlreadyExists ? kErrorFileExists : error;
    }
    // Without the mark (a file system that cannot take it) the file is still
    // written and checked; only a killed run would leave it behind.
    MarkForDeletion(created, TRUE);
    *file = created;
    return kErrorSuccess;
}
}  // namespace

uint32_t CreateTemporaryOutput(const wchar_t* folder, int32_t index, wchar_t* tempPath, void** file,
                               OutputRights rights) {
    *file = nullptr;
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    if (rights == OutputRights::kProtected &&
        !g_win32.ConvertStringSecurityDescriptorToSecurityDescriptorW(kOutputSecurity, SDDL_REVISION_1,
                                                                      &security.lpSecurityDescriptor, nullptr))
        return PlatformLastErrorOr(kErrorNotEnoughMemory);
    uint32_t error = kErrorFileExists;
    for (int attempt = 0; attempt < kNameAttempts && error == kErrorFileExists; ++attempt)
        error = CreateNamed(folder, index, attempt, security.lpSecurityDescriptor ? &security : nullptr, tempPath,
                            file);
    if (security.lpSecurityDescriptor) LocalFree(security.lpSecurityDescriptor);
    return error;
}

namespace {
// Renames the file, through its handle, to `path`.
uint32_t RenameTo(void* file, const wchar_t* path, BOOL replace) {
    size_t pathBytes = std::wcslen(path) * sizeof(wchar_t);
    alignas(FILE_RENAME_INFO) uint8_t buffer[sizeof(FILE_RENAME_INFO) + kTemporaryPathSize * sizeof(wchar_t)] = {};
    if (pathBytes >= kTemporaryPathSize * sizeof(wchar_t)) return kErrorFilenameExcedRange;
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(pathBytes);
    std::memcpy(rename->FileName, path, pathBytes + sizeof(wchar_t));
    if (g_win32.SetFileInformationByHandle(file, FileRenameInfo, rename, sizeof buffer)) return kErrorSuccess;
    return PlatformLastErrorOr(kErrorWriteFault);
}
}  // namespace

uint32_t MoveTemporaryOutput(void* file, const wchar_t* path) {
    if (!MarkForDeletion(file, FALSE)) return PlatformLastErrorOr(kErrorWriteFault);
    uint32_t error = RenameTo(file, path, TRUE);
    if (error) MarkForDeletion(file, TRUE);
    return error;
}

uint32_t ReturnToTemporaryName(void* file, const wchar_t* tempPath) {
    uint32_t error = RenameTo(file, tempPath, FALSE);
    MarkForDeletion(file, TRUE);
    return error;
}

// The bridge shares everything, so it may open beside the writing handle;
// once the writer is closed, the lock may open beside the bridge, which then
// goes. From the writer's close to the lock's open nothing denies writing.
void* LockMovedOutput(void* file) {
    HANDLE bridge = g_win32.ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    g_win32.CloseHandle(file);
    if (bridge == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE lock = g_win32.ReOpenFile(bridge, GENERIC_READ, FILE_SHARE_READ, 0);
    g_win32.CloseHandle(bridge);
    return lock == INVALID_HANDLE_VALUE ? nullptr : lock;
}

uint32_t ReplaceableAtPath(const wchar_t* path) {
    if (!FileExists(path)) return kErrorSuccess;
    HANDLE probe = g_win32.CreateFileW(path, DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return PlatformLastErrorOr(kErrorCannotMake);
    g_win32.CloseHandle(probe);
    return kErrorSuccess;
}

void DiscardTemporaryOutput(void** file, const wchar_t* tempPath) {
    if (!*file) return;
    g_win32.CloseHandle(*file);
    *file = nullptr;
    // Where the mark did not take, the name is deleted by hand.
    if (tempPath[0] && FileExists(tempPath)) g_win32.DeleteFileW(tempPath);
}
