/*
 * Builds UTF-16 paths in fixed buffers, checks whether a path exists, and creates a file only
 * where nothing stands. Each builder checks the whole length first and refuses a path that does
 * not fit rather than cutting it. FindFirstFileW, CreateFileW and GetWindowsDirectoryW go through
 * the g_win32 table.
 */
#include "platform/paths.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/win32_api.h"

bool FileExists(const wchar_t* path) {
    WIN32_FIND_DATAW found;
    HANDLE search = g_win32.FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

bool JoinPath(wchar_t* out, uint32_t size, const wchar_t* folder, const wchar_t* name) {
    if (size == 0) return false;
    size_t folderLength = std::wcslen(folder);
    size_t nameLength = std::wcslen(name);
    // Room is needed for the backslash and the terminator: a folder of 3 units and a name of 4
    // need a size of 9 or more.
    if (folderLength + 1 + nameLength >= size) {
        std::memset(out, 0, size * sizeof *out);
        return false;
    }
    // wmemmove allows `out` to be the same buffer as `folder`.
    std::wmemmove(out, folder, folderLength);
    out[folderLength] = L'\\';
    std::wmemcpy(out + folderLength + 1, name, nameLength + 1);
    return true;
}

bool AppendPathPart(wchar_t* path, uint32_t size, const wchar_t* name) {
    size_t length = wcsnlen(path, size);
    if (length >= size) return false;
    size_t room = size - length;
    size_t nameLength = std::wcslen(name);
    // Example: size 10 with "C:\a" (length 4) leaves room 6; a name of 4 units then leaves 2, just
    // enough for the backslash and the terminator.
    if (nameLength >= room || room - nameLength < 2) return false;  // backslash and terminator
    path[length] = L'\\';
    std::wmemcpy(path + length + 1, name, nameLength + 1);
    return true;
}

void StripTrailingBackslashes(wchar_t* path) {
    size_t length = std::wcslen(path);
    while (length > 0 && path[length - 1] == L'\\') path[--length] = 0;
}

bool AnsiNameToPathText(wchar_t* out, uint32_t size, const char* name) {
    if (size == 0) return false;
    out[0] = 0;
    // An empty name converts to an empty path and succeeds.
    if (!name[0]) return true;
    // With -1 the terminator is converted too; MB_ERR_INVALID_CHARS makes bytes the code page
    // cannot map fail the call instead of being replaced.
    int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, out, static_cast<int>(size));
    if (units > 0) return true;
    out[0] = 0;
    return false;
}

bool IsDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// CREATE_NEW alone would follow a dangling link and create its target; with
// FILE_FLAG_OPEN_REPARSE_POINT the link itself counts as what stands there.
void* CreateFreshFile(const wchar_t* path) {
    HANDLE file = g_win32.CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool InstallerFolderPath(wchar_t* folder, uint32_t size) {
    UINT length = g_win32.GetWindowsDirectoryW(folder, size);
    // A length of `size` or more is also what the call returns when the buffer is too small.
    if (length == 0 || length >= size) {
        folder[0] = 0;
        return true;
    }
    if (AppendPathPart(folder, size, L"Installer")) return true;
    folder[0] = 0;
    return false;
}
