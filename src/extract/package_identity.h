// What a package says of itself, and what Windows Installer has registered
// of its product, read with the system's msi.dll.
#pragma once

#include <cstdint>

constexpr uint32_t kGuidTextSize = 39;     // a braced GUID and its terminator
constexpr uint32_t kVersionTextSize = 32;  // ProductVersion: four numbers of up to five digits, and more

struct PackageIdentity {
    wchar_t productCode[kGuidTextSize];  // the Property table's ProductCode
    wchar_t packageCode[kGuidTextSize];  // the summary information's revision number
    wchar_t version[kVersionTextSize];   // the Property table's ProductVersion
};

// Reads the package at `path` (opened read-only, sharing reading). False
// when msi.dll cannot be had, the package cannot be opened, or a value is
// missing or does not fit; `identity` then holds empty texts where nothing
// was read.
bool ReadPackageIdentity(const wchar_t* path, PackageIdentity* identity);

// The package code and version Windows Installer has registered for the
// product (for this user or per machine). False when it has none.
bool ReadInstalledIdentity(const wchar_t* productCode, PackageIdentity* identity);

// Two braced GUIDs name the same thing: compared without case, as Windows
// Installer compares them.
bool SameGuid(const wchar_t* one, const wchar_t* other);
