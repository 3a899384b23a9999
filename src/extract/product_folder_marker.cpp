#include "extract/product_folder_marker.h"

#include <windows.h>

#include <cstring>

#include "core/buffer_sizes.h"
#include "platform/paths.h"
#include "platform/win32_api.h"

const wchar_t kProductFolderMarkerName[] = L"msistub.marker";

namespace {

// Readable for an administrator who opens it; its exact bytes are what a
// later run checks, so a file of this name that anything else wrote does not
// make a folder ours.
constexpr char kMarkerContent[] =
    "This folder was made by a setup of msistub. A later setup removes it once its product is no longer "
    "installed.\r\n";
constexpr DWORD kMarkerSize = sizeof kMarkerContent - 1;

bool MarkerPath(wchar_t* path, const wchar_t* folder) {
    return JoinPath(path, kPathBufferSize, folder, kProductFolderMarkerName);
}

bool IsMarkerEntry(const WIN32_FIND_DATAW& found) {
    return (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           CompareStringOrdinal(found.cFileName, -1, kProductFolderMarkerName, -1, TRUE) == CSTR_EQUAL;
}

// True when the folder's only entry is the marker; false when it holds
// anything else, or nothing, or cannot be listed.
bool HoldsOnlyTheMarker(const wchar_t* folder) {
    wchar_t pattern[kPathBufferSize];
    if (!JoinPath(pattern, kPathBufferSize, folder, L"*")) return false;
    WIN32_FIND_DATAW found;
    HANDLE search = g_win32.FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool marker = false, other = false;
    do {
        if (IsDotEntry(found.cFileName)) continue;
        if (IsMarkerEntry(found)) marker = true;
        else
            other = true;
    } while (!other && FindNextFileW(search, &found));
    FindClose(search);
    return marker && !other;
}

}  // namespace

void MarkProductFolder(const wchar_t* folder) {
    wchar_t path[kPathBufferSize];
    if (!MarkerPath(path, folder)) return;
    HANDLE file = g_win32.CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    BOOL complete = g_win32.WriteFile(file, kMarkerContent, kMarkerSize, &written, nullptr) && written == kMarkerSize;
    g_win32.CloseHandle(file);
    // A cut marker would only keep the folder for ever; none is as good.
    if (!complete) g_win32.DeleteFileW(path);
}

bool IsMarkedProductFolder(const wchar_t* folder) {
    wchar_t path[kPathBufferSize];
    if (!MarkerPath(path, folder)) return false;
    HANDLE file = g_win32.CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // One byte more than the marker holds, so a longer file shows as longer.
    char content[kMarkerSize + 1];
    DWORD got = 0;
    BY_HANDLE_FILE_INFORMATION info;
    bool plainFile = GetFileInformationByHandle(file, &info) &&
                     (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    bool read = plainFile && g_win32.ReadFile(file, content, sizeof content, &got, nullptr);
    g_win32.CloseHandle(file);
    return read && got == kMarkerSize && std::memcmp(content, kMarkerContent, kMarkerSize) == 0;
}

bool RemoveProductFolderIfEmpty(const wchar_t* folder) {
    if (!folder[0] || !FileExists(folder)) return false;
    wchar_t path[kPathBufferSize];
    if (HoldsOnlyTheMarker(folder) && MarkerPath(path, folder)) g_win32.DeleteFileW(path);
    return g_win32.RemoveDirectoryW(folder) != 0;
}
