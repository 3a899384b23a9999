/*
 * Builds the call table g_win32 from Win32 entry points linked in directly, and leaves empty the
 * crypt32, ntdll and msi entries that are resolved on demand. Each loader returns at once when its
 * entries are already filled; otherwise it gets the module and fills only the entries still empty,
 * so an entry a test has set stays. msi and crypt32 come through LoadSystemLibrary, which uses the
 * system32-only search where SetDefaultDllDirectories exists and otherwise builds a full
 * system-directory path. ntdll is taken as already mapped.
 */
#include "platform/win32_api.h"

#include <sddl.h>

#include <cwchar>

// The initializer is positional and must follow Win32Api's member order: the first seven nulls are
// the six signature entries and AreMappedFilesTheSame; the next one is MsiQueryProductStateW, and
// the nine after it are the package reader.
Win32Api g_win32 = {
    ::CreateFileW,         ::ReadFile,         ::WriteFile,
    ::GetFileSize,         ::CloseHandle,      ::DeleteFileW,
    ::CreateDirectoryW,    ::RemoveDirectoryW, ::GetModuleFileNameW,
    ::GetWindowsDirectoryW, ::GetSystemDirectoryW, ::SearchPathW,
    ::FindFirstFileW,      ::CreateFileMappingW, ::MapViewOfFile,
    ::UnmapViewOfFile,     ::SetFileInformationByHandle,
    ::CreateProcessW,      ::WaitForSingleObject, ::GetExitCodeProcess,
    ::CreateThread,        ::SetErrorMode,
    ::SetTimer,            ::KillTimer,        ::MessageBoxW,
    ::LoadLibraryExW,      ::GetProcAddress,
    nullptr,               nullptr,            nullptr,
    nullptr,               nullptr,            nullptr,
    nullptr,
    ::RegOpenKeyExA,       ::RegQueryValueExA, ::RegCloseKey,
    ::GetVersionExA,       ::GetTickCount64,   ::GetThreadPreferredUILanguages,
    nullptr,
    nullptr,               nullptr,            nullptr,
    nullptr,               nullptr,            nullptr,
    nullptr,               nullptr,            nullptr,
    ::OpenMutexW,
    ::GetFileInformationByHandle, ::GetFileInformationByHandleEx, ::ReOpenFile,
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW, ::SetKernelObjectSecurity,
    ::MoveFileExW,
};

namespace {
template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* entry) {
    // The cast goes through void*, turning GetProcAddress's generic pointer into the entry's own
    // signature. The result reports whether the entry is set afterwards.
    if (!*entry) *entry = reinterpret_cast<Function>(reinterpret_cast<void*>(g_win32.GetProcAddress(module, name)));
    return *entry != nullptr;
}
}  // namespace

// A setup often stands in a downloads folder that others can write to: a DLL
// of the same name placed beside it must never be the one loaded.
HMODULE LoadSystemLibrary(const wchar_t* name) {
    // The looked-up pointer is only tested, never called: its presence shows that the system
    // understands LOAD_LIBRARY_SEARCH_SYSTEM32, which also limits the DLL's dependencies to
    // system32.
    if (FindSetDefaultDllDirectories()) return g_win32.LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the search flags a full path names the file; the altered search
    // order looks for the DLL's own imports (msasn1.dll) beside it first.
    wchar_t path[MAX_PATH];
    UINT length = g_win32.GetSystemDirectoryW(path, MAX_PATH);
    // Needs room for the directory, a backslash, the name and a terminator; for example, 19 + 1 +
    // 11 for "crypt32.dll" is 31, well under 260. A zero length keeps GetSystemDirectoryW's own
    // last error; a length over MAX_PATH (too small a buffer) fails this same test.
    if (length == 0 || length + 1 + std::wcslen(name) >= MAX_PATH) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    path[length] = L'\\';
    std::wcscpy(path + length + 1, name);
    return g_win32.LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

SetDefaultDllDirectoriesFunction FindSetDefaultDllDirectories() {
    // kernel32 is in every process, so this only looks it up.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return nullptr;
    return reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(g_win32.GetProcAddress(kernel32, "SetDefaultDllDirectories")));
}

bool LoadSignatureDecoder() {
    Win32Api& api = g_win32;
    if (api.CryptMsgOpenToDecode && api.CryptMsgUpdate && api.CryptMsgGetParam && api.CryptMsgClose &&
        api.CertCreateCertificateContext && api.CertFreeCertificateContext)
        return true;
    HMODULE crypt32 = LoadSystemLibrary(L"crypt32.dll");
    if (!crypt32) return false;
    // && stops at the first missing function, leaving GetProcAddress's last error and the later
    // entries empty; entries already resolved stay, and a later call resolves only the rest.
    return Resolve(crypt32, "CryptMsgOpenToDecode", &api.CryptMsgOpenToDecode) &&
           Resolve(crypt32, "CryptMsgUpdate", &api.CryptMsgUpdate) &&
           Resolve(crypt32, "CryptMsgGetParam", &api.CryptMsgGetParam) &&
           Resolve(crypt32, "CryptMsgClose", &api.CryptMsgClose) &&
           Resolve(crypt32, "CertCreateCertificateContext", &api.CertCreateCertificateContext) &&
           Resolve(crypt32, "CertFreeCertificateContext", &api.CertFreeCertificateContext);
}

// ntdll is mapped into every process before its first line runs; nothing is
// loaded here.
bool LoadImageIdentityCheck() {
    if (g_win32.AreMappedFilesTheSame) return true;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    return Resolve(ntdll, "NtAreMappedFilesTheSame", &g_win32.AreMappedFilesTheSame);
}

// Loaded only when a run finds a product folder of its own to judge: most
// runs never need it.
bool LoadProductStateQuery() {
    if (g_win32.MsiQueryProductStateW) return true;
    HMODULE msi = LoadSystemLibrary(L"msi.dll");
    if (!msi) return false;
    return Resolve(msi, "MsiQueryProductStateW", &g_win32.MsiQueryProductStateW);
}

bool LoadPackageReader() {
    Win32Api& api = g_win32;
    if (api.MsiGetProductInfoW && api.MsiOpenDatabaseW && api.MsiGetSummaryInformationW &&
        api.MsiSummaryInfoGetPropertyW && api.MsiDatabaseOpenViewW && api.MsiViewExecute && api.MsiViewFetch &&
        api.MsiRecordGetStringW && api.MsiCloseHandle)
        return true;
    // Loading msi.dll again after LoadProductStateQuery only raises its reference count; neither
    // load is freed.
    HMODULE msi = LoadSystemLibrary(L"msi.dll");
    if (!msi) return false;
    return Resolve(msi, "MsiGetProductInfoW", &api.MsiGetProductInfoW) &&
           Resolve(msi, "MsiOpenDatabaseW", &api.MsiOpenDatabaseW) &&
           Resolve(msi, "MsiGetSummaryInformationW", &api.MsiGetSummaryInformationW) &&
           Resolve(msi, "MsiSummaryInfoGetPropertyW", &api.MsiSummaryInfoGetPropertyW) &&
           Resolve(msi, "MsiDatabaseOpenViewW", &api.MsiDatabaseOpenViewW) &&
           Resolve(msi, "MsiViewExecute", &api.MsiViewExecute) && Resolve(msi, "MsiViewFetch", &api.MsiViewFetch) &&
           Resolve(msi, "MsiRecordGetStringW", &api.MsiRecordGetStringW) &&
           Resolve(msi, "MsiCloseHandle", &api.MsiCloseHandle);
}
