// Before the installer starts: a package that updates the installed product
// under the same product code (a minor update) gets the arguments that let
// Windows Installer take it.
#pragma once

#include <cstdint>

// The installer's arguments: the caller's (index 0 the launcher's own
// path, which is not passed on), then any added.
struct InstallerArguments {
    char16_t** items;
    int32_t count;
    char16_t** made;  // the array, when one was made for added arguments; else null
};

// When the product is installed for this user or per machine with a
// package code other than that of the package at `packagePath`, and the
// package's ProductVersion is higher in its first three fields, adds the
// arguments of a minor update that the caller did not give. Otherwise, and
// when anything cannot be read, the caller's arguments as they are. The log
// says what was found and what was added.
void PlanInstallerArguments(const char* productCode, const wchar_t* packagePath, char16_t** arguments,
                            int32_t argumentCount, InstallerArguments* out);

void ReleaseInstallerArguments(InstallerArguments* arguments);
