#include "handoff/sweep_cached_packages.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "core/buffer_sizes.h"
#include "extract/package_identity.h"
#include "extract/product_folder_marker.h"
#include "format/manifest_names.h"
#include "handoff/product_registration.h"
#include "handoff/remove_folder_tree.h"
#include "platform/paths.h"
#include "platform/win32_api.h"

namespace {

// However many folders there are, a run that has just installed its product
// must not keep its user waiting on earlier runs' leftovers; what is not done
// now is done by the next successful run.
constexpr uint64_t kSweepMilliseconds = 3000;

void Record(SweepRecord* record, const wchar_t* name, SweepOutcome outcome, uint32_t error) {
    if (record->count == kSweepRecordCapacity) {
        ++record->notRecorded;
        return;
    }
    SweptFolder* folder = &record->folders[record->count++];
    std::wcscpy(folder->name, name);  // a braced GUID: it fits
    folder->outcome = outcome;
    folder->error = error;
}

// The same question the clean-up asks. An answer other than "installed
// somewhere", "advertised" or "not known at all" keeps the folder.
SweepOutcome JudgeByProductState(const wchar_t* productCode) {
    switch (QueryProductState(productCode)) {
        case ProductState::kNotKnown: return SweepOutcome::kRemoved;
        case ProductState::kInstalled:
        case ProductState::kInstalledForOthers: return SweepOutcome::kKeptInstalled;
        case ProductState::kAdvertised: return SweepOutcome::kKeptAdvertised;
        case ProductState::kNoAnswer: return SweepOutcome::kKeptStateUnknown;
    }
    return SweepOutcome::kKeptStateUnknown;
}

// The folder's name is only what the packer wrote; the package inside
// names the product Windows Installer took it for. A package that names an
// installed product keeps the folder, whatever it is called.
SweepOutcome JudgeByPackage(const wchar_t* folder) {
    wchar_t package[kPathBufferSize];
    PackageIdentity identity;
    // Only the ProductCode counts here, whatever else could be read.
    if (!JoinPath(package, kPathBufferSize, folder, L"main.msi") || !FileExists(package)) return SweepOutcome::kRemoved;
    ReadPackageIdentity(package, &identity);
    if (!IsBracedGuid(reinterpret_cast<const char16_t*>(identity.productCode), std::wcslen(identity.productCode)))
        return SweepOutcome::kRemoved;
    return JudgeByProductState(identity.productCode);
}

// Windows Installer holds this mutex while an installation runs. One may
// be a major upgrade that has unregistered the old version and may still
// roll back to it, needing its source: nothing is removed meanwhile.
bool AnotherInstallationRuns() {
    HANDLE mutex = g_win32.OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\_MSIExecute");
    if (mutex) {
        g_win32.CloseHandle(mutex);
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

SweepOutcome OutcomeOfRemoval(TreeRemoval removal) {
    switch (removal) {
        case TreeRemoval::kRemoved: return SweepOutcome::kRemoved;
        case TreeRemoval::kLeft: return SweepOutcome::kKeptInUse;
        case TreeRemoval::kLinkLeft: return SweepOutcome::kKeptLink;
        case TreeRemoval::kTimeUp: return SweepOutcome::kKeptTimeUp;
    }
    return SweepOutcome::kKeptInUse;
}

// One product-code folder of the Installer folder, at `path`.
void SweepFolder(const wchar_t* path, const WIN32_FIND_DATAW& found, uint64_t deadline, SweepRecord* record) {
    // The launcher never makes a link, and a marker read through one would
    // be someone else's folder's.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsMarkedProductFolder(path))
        return Record(record, found.cFileName, SweepOutcome::kKeptNotOurs, 0);
    SweepOutcome judged = JudgeByProductState(found.cFileName);
    if (judged == SweepOutcome::kRemoved) judged = JudgeByPackage(path);
    if (judged != SweepOutcome::kRemoved) return Record(record, found.cFileName, judged, 0);
    TreeRemovalResult removal = RemoveFolderTree(path, deadline);
    Record(record, found.cFileName, OutcomeOfRemoval(removal.outcome), removal.error);
}

// A braced GUID and nothing else: the only names that can be a product
// folder, and the only text given to Windows Installer.
bool IsCandidate(const WIN32_FIND_DATAW& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           IsBracedGuid(reinterpret_cast<const char16_t*>(found.cFileName), std::wcslen(found.cFileName));
}

bool IsUsedFolder(const wchar_t* path, const wchar_t* usedFolder) {
    return CompareStringOrdinal(path, -1, usedFolder, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool InstallationSucceeded(uint32_t installerResult) {
    return installerResult == ERROR_SUCCESS || installerResult == ERROR_SUCCESS_REBOOT_REQUIRED ||
           installerResult == ERROR_SUCCESS_REBOOT_INITIATED;
}

void SweepCachedPackages(uint32_t installerResult, const wchar_t* usedFolder, SweepRecord* record) {
    std::memset(record, 0, sizeof *record);
    if (!InstallationSucceeded(installerResult)) return;
    if (AnotherInstallationRuns()) {
        record->installationRunning = 1;
        return;
    }
    uint64_t deadline = g_win32.GetTickCount64() + kSweepMilliseconds;
    wchar_t folder[kPathBufferSize], pattern[kPathBufferSize], path[kPathBufferSize];
    if (!InstallerFolderPath(folder, kPathBufferSize) || !folder[0] || !JoinPath(pattern, kPathBufferSize, folder, L"*")) return;
    WIN32_FIND_DATAW found;
    HANDLE search = g_win32.FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!IsCandidate(found) || !JoinPath(path, kPathBufferSize, folder, found.cFileName) ||
            IsUsedFolder(path, usedFolder))
            continue;
        if (g_win32.GetTickCount64() >= deadline) {
            Record(record, found.cFileName, SweepOutcome::kKeptTimeUp, 0);
            break;
        }
        SweepFolder(path, found, deadline, record);
        if (record->count && record->folders[record->count - 1].outcome == SweepOutcome::kKeptTimeUp) break;
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

const char* SweepOutcomeName(SweepOutcome outcome) {
    switch (outcome) {
        case SweepOutcome::kRemoved: return "removed";
        case SweepOutcome::kKeptInstalled: return "kept: installed";
        case SweepOutcome::kKeptAdvertised: return "kept: advertised";
        case SweepOutcome::kKeptStateUnknown: return "kept: state unknown";
        case SweepOutcome::kKeptNotOurs: return "kept: not ours";
        case SweepOutcome::kKeptInUse: return "kept: in use";
        case SweepOutcome::kKeptLink: return "kept: holds a link";
        case SweepOutcome::kKeptTimeUp: return "kept: time up";
    }
    return "kept";
}
