/*
 * Reads what an MSI package says of itself, and what Windows Installer has registered for an
 * installed product, through the msi.dll calls in g_win32, and compares GUID texts. Each reader
 * first empties the identity and needs LoadPackageReader to succeed; every MSI handle opened is
 * closed before returning, so a failed read leaves empty texts.
 */
#include "extract/package_identity.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cstdint>
#include <cwchar>

#include "platform/win32_api.h"

namespace {

constexpr UINT kRevisionNumber = 9;  // PID_REVNUMBER: a package's package code
// MSIDBOPEN_READONLY, which msiquery.h spells as a narrow text for any build.
const wchar_t* const kReadOnly = reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(0));

void Clear(PackageIdentity* identity) {
    identity->productCode[0] = 0;
    identity->packageCode[0] = 0;
    identity->version[0] = 0;
}

bool ReadRevisionNumber(MSIHANDLE database, wchar_t* out) {
    MSIHANDLE summary = 0;
    if (g_win32.MsiGetSummaryInformationW(database, nullptr, 0, &summary) != ERROR_SUCCESS) return false;
    UINT type = 0;
    INT number = 0;
    FILETIME time;
    // The buffer holds kGuidTextSize units with the terminator; a longer value fails the call and
    // is not taken.
    DWORD size = kGuidTextSize;
    UINT result = g_win32.MsiSummaryInfoGetPropertyW(summary, kRevisionNumber, &type, &number, &time, out, &size);
    g_win32.MsiCloseHandle(summary);
    // Only a text-typed value counts as the package code.
    if (result == ERROR_SUCCESS && type == VT_LPSTR) return true;
    out[0] = 0;
    return false;
}

// The Property table's value of `name`, into `out` of `size` units.
bool ReadProperty(MSIHANDLE database, const wchar_t* query, wchar_t* out, DWORD size) {
    out[0] = 0;
    MSIHANDLE view = 0, record = 0;
    if (g_win32.MsiDatabaseOpenViewW(database, query, &view) != ERROR_SUCCESS) return false;
    bool read = g_win32.MsiViewExecute(view, 0) == ERROR_SUCCESS &&
                g_win32.MsiViewFetch(view, &record) == ERROR_SUCCESS &&
                g_win32.MsiRecordGetStringW(record, 1, out, &size) == ERROR_SUCCESS;
    if (record) g_win32.MsiCloseHandle(record);
    g_win32.MsiCloseHandle(view);
    if (!read) out[0] = 0;
    // An empty value counts as missing, so the result is false even though the query succeeded.
    return read && out[0];
}

// One registered value of the product, into `out` of `size` units.
bool ReadProductInfo(const wchar_t* productCode, const wchar_t* property, wchar_t* out, DWORD size) {
    // An empty registered value counts as none.
    if (g_win32.MsiGetProductInfoW(productCode, property, out, &size) == ERROR_SUCCESS && out[0]) return true;
    out[0] = 0;
    return false;
}

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

}  // namespace

bool ReadPackageIdentity(const wchar_t* path, PackageIdentity* identity) {
    Clear(identity);
    if (!LoadPackageReader()) return false;
    MSIHANDLE database = 0;
    if (g_win32.MsiOpenDatabaseW(path, kReadOnly, &database) != ERROR_SUCCESS) return false;
    // Each `&& read` follows its call, so a missing value does not stop the other values from
    // being read.
    bool read = ReadRevisionNumber(database, identity->packageCode);
    read = ReadProperty(database, L"SELECT `Value` FROM `Property` WHERE `Property`='ProductCode'",
                        identity->productCode, kGuidTextSize) &&
           read;
    read = ReadProperty(database, L"SELECT `Value` FROM `Property` WHERE `Property`='ProductVersion'",
                        identity->version, kVersionTextSize) &&
           read;
    g_win32.MsiCloseHandle(database);
    return read;
}

bool ReadInstalledIdentity(const wchar_t* productCode, PackageIdentity* identity) {
    Clear(identity);
    if (!LoadPackageReader()) return false;
    // Copied with a forced terminator, so a longer code is cut to kGuidTextSize - 1 units.
    std::wcsncpy(identity->productCode, productCode, kGuidTextSize - 1);
    identity->productCode[kGuidTextSize - 1] = 0;
    bool code = ReadProductInfo(productCode, L"PackageCode", identity->packageCode, kGuidTextSize);
    // The version is best effort: only the package code decides the result.
    ReadProductInfo(productCode, L"VersionString", identity->version, kVersionTextSize);
    return code;
}

bool SameGuid(const wchar_t* one, const wchar_t* other) {
    // An empty text never matches, not even another empty one.
    if (!one[0] || !other[0]) return false;
    for (; *one && *other; ++one, ++other)
        if (AsciiUpper(*one) != AsciiUpper(*other)) return false;
    // Both texts must end together: "{AB}" and "{AB}x" differ.
    return *one == *other;
}
