// After a successful installation: removing the product folders that earlier
// runs left in the Windows Installer folder for products no longer installed.
#pragma once

#include <cstdint>

// What became of one folder the sweep looked at.
enum class SweepOutcome : uint8_t {
    kRemoved,
    kKeptInstalled,      // Windows Installer has the product installed, for this user or another
    kKeptAdvertised,     // the product is advertised
    kKeptStateUnknown,   // Windows Installer could not be asked, or gave no clear answer
    kKeptNotOurs,        // no marker of this launcher: made by something else, or before markers
    kKeptInUse,          // something in it could not be removed; the rest was
    kKeptLink,           // it holds a link that this system would only remove through its target
    kKeptTimeUp,         // the sweep's time ran out at this folder; later folders were not looked at
};

// A folder name is a product code in braces.
constexpr uint32_t kSweptNameSize = 39;
constexpr uint32_t kSweepRecordCapacity = 64;

struct SweptFolder {
    wchar_t name[kSweptNameSize];
    SweepOutcome outcome;
    uint32_t error;  // the Windows error behind kKeptInUse and kKeptLink, else 0
};

// The sweep's account, for the run's log: every product-code folder it
// looked at, in the order met.
struct SweepRecord {
    uint32_t installationRunning;  // another installation ran: the sweep did nothing
    uint32_t count;
    uint32_t notRecorded;  // folders looked at beyond the record's capacity
    SweptFolder folders[kSweepRecordCapacity];
};

// Whether the installer's exit code is a success (0, or 3010 and 1641: a
// restart is needed, or was started).
bool InstallationSucceeded(uint32_t installerResult);

// Nothing when the installation did not succeed, or while another Windows
// Installer installation runs. Otherwise looks at every
// folder in the Installer folder of the Windows directory whose name is a
// product code in braces, except `usedFolder`, the run's own, and removes
// each that carries this launcher's marker and whose product, by the
// folder's name and by its main.msi's own ProductCode, Windows Installer
// reports as neither installed nor advertised. A folder that a run holds
// (its own product folder, until its clean-up ends) cannot be removed. Takes a few seconds
// at most, asks nothing, reports nothing but `record`.
void SweepCachedPackages(uint32_t installerResult, const wchar_t* usedFolder, SweepRecord* record);

// A short English name of the outcome, for the log.
const char* SweepOutcomeName(SweepOutcome outcome);
