// A minor update (a new version of a product under the same product code)
// is refused by Windows Installer unless the command line asks it to
// reinstall: these are the arguments added for it, and the version test
// that tells an update from a downgrade.
#pragma once

#include <cstdint>

// Compares two ProductVersion texts as Windows Installer does: the first
// three fields, as numbers, a missing field counting as 0 (the fourth is
// ignored, so 1.2.3 and 1.2.3.4 are the same version). Less than 0, 0 or
// greater than 0 as `one` is lower, the same or higher than `other`.
int CompareProductVersions(const char16_t* one, const char16_t* other);

constexpr int32_t kMaxUpdateArguments = 2;

// The arguments a minor update adds to the caller's: "REINSTALL=ALL" unless
// one of arguments 1 to count-1 sets REINSTALL, "REINSTALLMODE=vomus"
// unless one sets REINSTALLMODE. Property names are compared with case, as
// Windows Installer compares them (reinstall=ALL sets another property).
// Returns how many were written to `added`.
int32_t ArgumentsForMinorUpdate(char16_t* const* arguments, int32_t argumentCount,
                                const char16_t* added[kMaxUpdateArguments]);
