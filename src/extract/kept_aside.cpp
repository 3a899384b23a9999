#include "extract/kept_aside.h"

#include <windows.h>

#include <cwchar>

#include "core/buffer_sizes.h"
#include "core/run_log.h"
#include "core/status.h"
#include "extract/package_identity.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win32_api.h"

namespace {

constexpr wchar_t kPreviousFolder[] = L"msistub.previous";
constexpr wchar_t kAddedFolder[] = L"msistub.added";
constexpr wchar_t kPackageName[] = L"main.msi";

// `folder`[\`part`][\`name`], in the long form where the folder is
// absolute: an item's name fits a plain path, one more folder level may not.
bool AsidePath(wchar_t* out, const wchar_t* folder, const wchar_t* part, const wchar_t* name) {
    out[0] = 0;
    bool absolute = folder[0] && folder[1] == L':' && folder[2] == L'\\';
    if (absolute) std::wcscpy(out, L"\\\\?\\");
    size_t length = std::wcslen(out), folderLength = std::wcslen(folder);
    if (length + folderLength >= kPathBufferSize) return false;
    std::wcscpy(out + length, folder);
    return (!part || AppendPathPart(out, kPathBufferSize, part)) && (!name || AppendPathPart(out, kPathBufferSize, name));
}

// A path as the log shows it: without the long form's prefix.
const char* Shown(const wchar_t* path) {
    return LogUtf16(std::wcsncmp(path, L"\\\\?\\", 4) == 0 ? path + 4 : path);
}

const wchar_t* NameOf(const wchar_t* path) {
    const wchar_t* backslash = std::wcsrchr(path, L'\\');
    return backslash ? backslash + 1 : path;
}

// Opens (making it if need be) an aside folder and holds it: no delete
// sharing, so no other run removes or settles it meanwhile.
bool HoldAsideFolder(KeptAside* aside, const wchar_t* folder) {
    if (aside->folder) return true;
    wchar_t path[kPathBufferSize];
    if (!AsidePath(path, folder, kPreviousFolder, nullptr)) return false;
    g_win32.CreateDirectoryW(path, nullptr);
    HANDLE held = g_win32.CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (held == INVALID_HANDLE_VALUE) return false;
    aside->folder = held;
    return true;
}

void ReleaseAsideFolder(KeptAside* aside) {
    if (aside->folder) g_win32.CloseHandle(aside->folder);
    aside->folder = nullptr;
}

// An added name is noted as an empty folder of that name: a note that
// needs no handle, and holds nothing that could be mistaken for a file of
// the package.
uint32_t NoteAdded(const wchar_t* folder, const wchar_t* name) {
    wchar_t path[kPathBufferSize];
    if (!AsidePath(path, folder, kAddedFolder, nullptr)) return kErrorFilenameExcedRange;
    g_win32.CreateDirectoryW(path, nullptr);
    if (!AppendPathPart(path, kPathBufferSize, name)) return kErrorFilenameExcedRange;
    if (g_win32.CreateDirectoryW(path, nullptr) || PlatformLastError() == kErrorAlreadyExists) return kErrorSuccess;
    return PlatformLastErrorOr(kErrorCannotMake);
}

// Calls `each` with the name of every entry in `folder`\`part`: files
// in the previous folder, notes (folders) in the added one.
template <typename Each>
void ForEachEntry(const wchar_t* folder, const wchar_t* part, Each each) {
    wchar_t pattern[kPathBufferSize];
    if (!AsidePath(pattern, folder, part, L"*")) return;
    WIN32_FIND_DATAW found;
    HANDLE search = g_win32.FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!IsDotEntry(found.cFileName)) each(found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Deletes what is left in one aside folder, and the folder.
void RemoveAsideFolder(const wchar_t* folder, const wchar_t* part) {
    ForEachEntry(folder, part, [&](const wchar_t* name, bool isFolder) {
        wchar_t path[kPathBufferSize];
        if (!AsidePath(path, folder, part, name)) return;
        if (isFolder) g_win32.RemoveDirectoryW(path);
        else
            g_win32.DeleteFileW(path);
    });
    wchar_t path[kPathBufferSize];
    if (AsidePath(path, folder, part, nullptr)) g_win32.RemoveDirectoryW(path);
}

bool AsideFolderExists(const wchar_t* folder, const wchar_t* part) {
    wchar_t path[kPathBufferSize];
    return AsidePath(path, folder, part, nullptr) && FileExists(path);
}

// Whatever stands at `name` in the product folder, file or link, goes.
void DeleteAtName(const wchar_t* folder, const wchar_t* name) {
    wchar_t path[kPathBufferSize];
    if (!AsidePath(path, folder, nullptr, name) || !FileExists(path)) return;
    if (g_win32.DeleteFileW(path)) RunLog(kLogCleanupDeleted, Shown(path), "placed where nothing stood before the run");
    else
        RunLog(kLogAsideNotRestored, Shown(path), PlatformLastError());
}

void MoveBack(const wchar_t* folder, const wchar_t* name) {
    wchar_t from[kPathBufferSize], to[kPathBufferSize];
    if (!AsidePath(from, folder, kPreviousFolder, name) || !AsidePath(to, folder, nullptr, name)) return;
    if (g_win32.MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) RunLog(kLogAsideRestored, Shown(to));
    else
        RunLog(kLogAsideNotRestored, Shown(to), PlatformLastError());
}

}  // namespace

uint32_t SetAsideBeforePlacing(KeptAside* aside, const wchar_t* folder, const wchar_t* path, uint32_t* replaced) {
    *replaced = 0;
    const wchar_t* name = NameOf(path);
    // Held also when only added names are noted, so that no other run
    // settles this run's placing while it lasts.
    if (!HoldAsideFolder(aside, folder)) return PlatformLastErrorOr(kErrorCannotMake);
    if (!FileExists(path)) return NoteAdded(folder, name);
    wchar_t to[kPathBufferSize];
    if (!AsidePath(to, folder, kPreviousFolder, name)) return kErrorFilenameExcedRange;
    // A previous file of this name is already aside (two items of one name):
    // the first one stays, it is what stood there before the run.
    if (FileExists(to)) return kErrorSuccess;
    if (!g_win32.MoveFileExW(path, to, 0)) return PlatformLastErrorOr(kErrorWriteFault);
    *replaced = 1;
    RunLog(kLogFileSetAside, LogUtf16(path));
    return kErrorSuccess;
}

void RestorePrevious(KeptAside* aside, const wchar_t* folder, bool removeAdded) {
    ReleaseAsideFolder(aside);
    if (!folder[0]) return;
    if (removeAdded) ForEachEntry(folder, kAddedFolder, [&](const wchar_t* name, bool) { DeleteAtName(folder, name); });
    ForEachEntry(folder, kPreviousFolder, [&](const wchar_t* name, bool isFolder) {
        if (!isFolder) MoveBack(folder, name);
    });
    RemoveAsideFolder(folder, kAddedFolder);
    RemoveAsideFolder(folder, kPreviousFolder);
}

void DropPrevious(KeptAside* aside, const wchar_t* folder) {
    ReleaseAsideFolder(aside);
    if (!folder[0]) return;
    RemoveAsideFolder(folder, kAddedFolder);
    RemoveAsideFolder(folder, kPreviousFolder);
}

bool HoldsFilesAside(const wchar_t* folder) {
    return AsideFolderExists(folder, kPreviousFolder) || AsideFolderExists(folder, kAddedFolder);
}

void SettleInterruptedPlacing(const wchar_t* folder, const wchar_t* productCode) {
    if (!HoldsFilesAside(folder)) return;
    // Another run that holds its files aside right now is not disturbed.
    wchar_t path[kPathBufferSize];
    if (AsidePath(path, folder, kPreviousFolder, nullptr) && FileExists(path)) {
        HANDLE probe = g_win32.CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return;
        g_win32.CloseHandle(probe);
    }
    PackageIdentity registered, placed;
    wchar_t package[kPathBufferSize];
    bool keepNew = ReadInstalledIdentity(productCode, &registered) &&
                   JoinPath(package, kPathBufferSize, folder, kPackageName) &&
                   ReadPackageIdentity(package, &placed) && SameGuid(registered.packageCode, placed.packageCode);
    RunLog(kLogAsideSettled, LogUtf16(folder), keepNew ? "the new files, whose package is registered, stay"
                                                      : "the previous files are put back");
    KeptAside none = {nullptr};
    if (keepNew) DropPrevious(&none, folder);
    else
        RestorePrevious(&none, folder, true);
}
