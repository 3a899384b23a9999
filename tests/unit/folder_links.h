// Links to folders made by a test: a junction where the system can set one,
// else (Wine 8) a Unix symbolic link, which Wine shows as a reparse point.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "wide_text.h"

namespace folder_links {

inline bool IsReparsePoint(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Wine's own name of a path on the Unix side, or "" outside Wine.
inline std::string UnixPath(const std::string& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return "";
    char* name = unixName(Wide(path).c_str());
    if (!name) return "";
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Starts a Unix program: Wine runs native executables that it is given, but
// hands back no process handle to wait on, so callers wait for its effect.
inline bool StartUnixProgram(const char* program, std::string commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    return true;
}

template <typename Condition>
bool WaitFor(Condition reached) {
    for (int waited = 0; waited < 20000; waited += 50) {
        if (reached()) return true;
        Sleep(50);
    }
    return reached();
}

// A mount-point reparse point at `link` naming `target`, as mklink /J makes.
inline bool SetMountPoint(const std::string& link, const std::string& target) {
    if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
    HANDLE folder = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        RemoveDirectoryA(link.c_str());
        return false;
    }
    std::wstring substitute = L"\\??\\" + Wide(target);
    std::wstring print = Wide(target);
    std::vector<WCHAR> names(substitute.begin(), substitute.end());
    names.push_back(0);
    names.insert(names.end(), print.begin(), print.end());
    names.push_back(0);
    std::vector<BYTE> buffer(16 + names.size() * sizeof(WCHAR));
    auto put16 = [&](size_t at, size_t value) { *reinterpret_cast<WORD*>(&buffer[at]) = static_cast<WORD>(value); };
    *reinterpret_cast<DWORD*>(&buffer[0]) = IO_REPARSE_TAG_MOUNT_POINT;
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(WCHAR));
    put16(12, (substitute.size() + 1) * sizeof(WCHAR));
    put16(14, print.size() * sizeof(WCHAR));
    std::memcpy(&buffer[16], names.data(), names.size() * sizeof(WCHAR));
    DWORD returned = 0;
    BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                nullptr, 0, &returned, nullptr);
    CloseHandle(folder);
    if (!made) RemoveDirectoryA(link.c_str());
    return made != FALSE;
}

inline bool MakeJunction(const std::string& link, const std::string& target) {
    if (SetMountPoint(link, target)) return true;
    std::string unixLink = UnixPath(link), unixTarget = UnixPath(target);
    if (unixLink.empty() || !StartUnixProgram("Z:\\bin\\ln", "ln -s \"" + unixTarget + "\" \"" + unixLink + "\""))
        return false;
    return WaitFor([&] { return IsReparsePoint(link); });
}

// Under Wine the link goes on the Unix side too: Wine's RemoveDirectory on
// it would remove the empty folder it points to and leave the link.
inline void RemoveJunction(const std::string& link) {
    std::string unixLink = UnixPath(link);
    if (unixLink.empty()) {
        RemoveDirectoryA(link.c_str());
        return;
    }
    if (StartUnixProgram("Z:\\bin\\rm", "rm -f \"" + unixLink + "\""))
        WaitFor([&] { return !FileExists(Wide(link).c_str()); });
}

}  // namespace folder_links
