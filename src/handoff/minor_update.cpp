/*
 * Decides whether msiexec gets extra arguments for a minor update. The product code is widened and
 * checked as a braced GUID, then the installed product's identity is compared with the package's.
 * Only when both are read, their package codes differ and the package's version is higher are
 * ArgumentsForMinorUpdate's items appended. Otherwise the caller's array is used as it is. A built
 * array is freed by ReleaseInstallerArguments and holds the caller's string pointers, which must
 * outlive it.
 */
#include "handoff/minor_update.h"

#include <windows.h>

#include <cstring>

#include "core/run_log.h"
#include "extract/package_identity.h"
#include "format/manifest_names.h"
#include "handoff/product_registration.h"
#include "handoff/update_arguments.h"
#include "platform/platform.h"

namespace {

const char16_t* Text16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

bool WideProductCode(const char* productCode, wchar_t* out) {
    // With length -1 the terminator is counted, so only text of exactly kGuidTextSize - 1
    // characters yields kGuidTextSize units; longer text does not fit the buffer and fails.
    int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, productCode, -1, out, kGuidTextSize);
    return units == kGuidTextSize && IsBracedGuid(Text16(out), kGuidTextSize - 1);
}

// True for a minor update: installed here with another package, and this
// package's version is higher.
bool IsMinorUpdate(const wchar_t* productCode, const wchar_t* packagePath) {
    // A product installed for another user only is that user's: this run
    // installs it anew for its own user, as the installer would anyway.
    if (QueryProductState(productCode) != ProductState::kInstalled) return false;
    PackageIdentity installed, package;
    bool installedRead = ReadInstalledIdentity(productCode, &installed);
    RunLog(kLogProductInstalled, LogUtf16(productCode), LogUtf16(installed.version), LogUtf16(installed.packageCode));
    bool packageRead = ReadPackageIdentity(packagePath, &package);
    // `judged` only words the log line; the return below tests the same conditions again.
    const char* judged = "a minor update";
    if (!installedRead || !packageRead)
        judged = "the installed product or this package could not be read: nothing added";
    else if (SameGuid(installed.packageCode, package.packageCode))
        judged = "the package installed";
    else if (CompareProductVersions(Text16(package.version), Text16(installed.version)) <= 0)
        judged = "not a higher version: nothing added";
    RunLog(kLogPackageJudged, LogUtf16(package.version), LogUtf16(package.packageCode), judged);
    return installedRead && packageRead && !SameGuid(installed.packageCode, package.packageCode) &&
           CompareProductVersions(Text16(package.version), Text16(installed.version)) > 0;
}

}  // namespace

void PlanInstallerArguments(const char* productCode, const wchar_t* packagePath, char16_t** arguments,
                            int32_t argumentCount, InstallerArguments* out) {
    out->items = arguments;
    out->count = argumentCount;
    out->made = nullptr;
    wchar_t code[kGuidTextSize];
    if (!WideProductCode(productCode, code) || !IsMinorUpdate(code, packagePath)) return;
    const char16_t* added[kMaxUpdateArguments];
    int32_t addedCount = ArgumentsForMinorUpdate(arguments, argumentCount, added);
    if (addedCount == 0) return;
    // With no arguments an empty first item is put in, so the added ones start at index 1; e.g.
    // argumentCount 0 and addedCount 2 give total 3.
    int32_t total = (argumentCount > 0 ? argumentCount : 1) + addedCount;
    auto** items = static_cast<char16_t**>(PlatformAlloc(kMemZeroInit, sizeof(char16_t*) * total));
    if (!items) return;
    int32_t count = 0;
    if (argumentCount > 0) {
        std::memcpy(items, arguments, sizeof(char16_t*) * argumentCount);
        count = argumentCount;
    } else {
        items[count++] = const_cast<char16_t*>(u"");
    }
    for (int32_t i = 0; i < addedCount; ++i) {
        items[count++] = const_cast<char16_t*>(added[i]);
        RunLog(kLogArgumentAdded, LogUtf16(added[i]));
    }
    // `made` marks the only allocation this function owns, so the release frees the array and none
    // of the strings.
    out->items = out->made = items;
    out->count = count;
}

void ReleaseInstallerArguments(InstallerArguments* arguments) {
    PlatformFree(arguments->made);
    arguments->made = nullptr;
}
