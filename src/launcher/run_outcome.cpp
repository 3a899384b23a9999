#include "launcher/run_outcome.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/buffer_sizes.h"
#include "core/error_text.h"
#include "core/run_log.h"
#include "core/status_lines.h"
#include "handoff/sweep_cached_packages.h"
#include "selection/enumerate_manifest.h"

namespace {

// The order is the row order of kOutcomeWords, which is indexed by this enum; kOutcomeCount must
// stay last, as the static_assert counts the rows against it.
enum Outcome : uint32_t {
    kOutcomeDamaged,
    kOutcomeNoLanguage,
    kOutcomeBusy,
    kOutcomeFolderNotWritable,
    kOutcomeDiskFull,
    kOutcomeCancelled,
    kOutcomeNoInstaller,
    kOutcomeInstallerFailed,
    kOutcomeOther,
    kOutcomeCount
};

// What happened, then what to do; the details between them (codes, folders,
// languages) are filled in by ComposeDetail.
struct OutcomeWords {
    const char* happened;
    const char* todo;
};

const OutcomeWords kOutcomeWords[] = {
    {"the setup file is cut short or damaged", "copy it again from where it was published, then run it again"},
    {"the setup has no package for this system's language",
     "run the setup made for this system's language, or ask its publisher for one"},
    {"another installation is running (Windows Installer runs one at a time)",
     "try again when it has finished"},
    {"the product folder could not be written",
     "make it writable for the account that runs the setup, or remove what stands in its place, then run the "
     "setup again"},
    {"the disk is full", "free some space on it, then run the setup again"},
    {"the installation was cancelled by the user", "run the setup again to install"},
    {"Windows Installer (msiexec.exe) is missing", "install or repair Windows Installer, then run the setup again"},
    {"the installer ended with an error", nullptr},  // its log's place is filled in
    {"the setup stopped with an error",
     "the lines above say which step failed; if it happens again, give this log to the setup's publisher"},
};
// A row added or removed without its enum value fails the build here instead of shifting every
// later outcome onto the wrong words.
static_assert(sizeof kOutcomeWords / sizeof kOutcomeWords[0] == kOutcomeCount, "words for every outcome");

constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorHandleDiskFull = 39;
constexpr uint32_t kErrorInstallUserExit = 1602;

// Checks run in order and the first match wins. Cancellation comes first, so an installer's 1602
// reads as cancelled rather than as an installer failure. The damaged-file and disk-full codes
// come before the folder lines. Example: line kLineProgressNotFinished, unattended, code 112 skips
// the cancel rule and ends at kOutcomeDiskFull, not kOutcomeFolderNotWritable.
Outcome ClassifyOutcome(uint32_t code, uint32_t line, const RunFacts& facts) {
    if (code == kErrorCancelled || code == kErrorInstallUserExit) return kOutcomeCancelled;
    // Attended, the writing stops only when a person cancels the window or a
    // prompt after a failed write.
    if (line == kLineProgressNotFinished && !facts.unattended) return kOutcomeCancelled;
    if (code == kErrorInstallAlreadyRunning) return kOutcomeBusy;
    if (line == kLineNoInstaller) return kOutcomeNoInstaller;
    if (line == kLineInstallerExitCode) return kOutcomeInstallerFailed;
    if (line == kLineNoPackage && !facts.packageChosen) return kOutcomeNoLanguage;
    if (code == kErrorInvalidData || code == kErrorNotFound || code == kErrorFileCorrupt) return kOutcomeDamaged;
    if (code == kErrorDiskFull || code == kErrorHandleDiskFull) return kOutcomeDiskFull;
    if (line == kLineDestinationNotMade || line == kLineProgressNotFinished) return kOutcomeFolderNotWritable;
    return kOutcomeOther;
}

// The languages field of every package line, distinct, as "1041, 1031;3079".
struct LanguageList {
    char text[512];
    uint32_t length;
};

// Called by EnumerateManifest for each manifest line; returning 1 goes on and returning 0 stops
// the walk. It takes the field between the first and the second backslash. Lines with no backslash
// and cabinet lines are passed over, as is any field holding more than digits and semicolons. A
// field whose text already appears anywhere in the list is skipped.
int CollectLanguages(uint32_t, uint32_t, const char16_t* text, uint32_t units, void* context) {
    LanguageList* list = static_cast<LanguageList*>(context);
    uint32_t at = 0;
    while (at < units && text[at] != u'\\') ++at;
    // A first field of exactly "cab" marks a cabinet line, which carries no languages.
    const bool cabinetLine = at == 3 && text[0] == u'c' && text[1] == u'a' && text[2] == u'b';
    if (cabinetLine || at >= units) return 1;
    char field[64];
    uint32_t length = 0;
    for (++at; at < units && text[at] != u'\\'; ++at) {
        // Only what a language list holds; anything else is no package line's.
        if ((text[at] < u'0' || text[at] > u'9') && text[at] != u';') return 1;
        // Keeps one unit for the terminator; an over-long field is skipped whole, not cut.
        if (length + 1 >= sizeof field) return 1;
        field[length++] = static_cast<char>(text[at]);
    }
    field[length] = 0;
    if (length == 0 || std::strstr(list->text, field)) return 1;
    // Stops the walk once the list has no room for this field, the ", " separator and the
    // terminator (the 3).
    if (list->length + length + 3 >= sizeof list->text) return 0;
    // With size 3, snprintf writes ", " and its terminator and returns 2; the memcpy below then
    // overwrites that terminator.
    if (list->length) list->length += std::snprintf(list->text + list->length, 3, ", ");
    std::memcpy(list->text + list->length, field, length + 1);
    list->length += length;
    return 1;
}

// "C:\Windows\Installer\{code}", as the product folder is named.
void ProductFolder(const char* productCode, wchar_t* out, uint32_t size) {
    // The output stays empty when there is no product code, or when the Windows directory is
    // unknown or fills the buffer.
    out[0] = 0;
    if (!productCode || !productCode[0]) return;
    UINT length = GetWindowsDirectoryW(out, size);
    if (length == 0 || length >= size) return;
    _snwprintf(out + length, size - length, L"\\Installer\\%hs", productCode);
    // _snwprintf adds no terminator when the text fills the buffer, so the last unit is set to
    // keep a cut path terminated.
    out[size - 1] = 0;
}

const char* SystemWords(uint32_t code) {
    wchar_t words[kErrorTextSize];
    ComposeErrorText(code, words, kErrorTextSize, nullptr);
    return LogUtf16(words);
}

// The details between what happened and what to do.
void ComposeDetail(Outcome outcome, uint32_t code, uint32_t line, const RunFacts& facts, char* out, size_t size) {
    out[0] = 0;
    wchar_t folder[kPathBufferSize];
    switch (outcome) {
        case kOutcomeNoLanguage: {
            LanguageList list = {};
            if (facts.table) EnumerateManifest(facts.table, CollectLanguages, &list);
            // Example: user language 1049 with packages for 1041 and 1031;3079 gives " (1049; its
            // packages are for 1041, 1031;3079)".
            std::snprintf(out, size, " (%u; its packages are for %s)", facts.userLanguage,
                          list.length ? list.text : "no language");
            break;
        }
        case kOutcomeFolderNotWritable:
        case kOutcomeDiskFull:
            ProductFolder(facts.productCode, folder, kPathBufferSize);
            // With no product code or Windows directory, the words "the product folder" stand in
            // the path's place.
            std::snprintf(out, size, ": %s (error %u: %s)", folder[0] ? LogUtf16(folder) : "the product folder", code,
                          SystemWords(code));
            break;
        case kOutcomeInstallerFailed:
            std::snprintf(out, size, " (exit code %u: %s)", code, SystemWords(code));
            break;
        case kOutcomeOther:
            std::snprintf(out, size, " (%u at line %u: %s)", code, line, SystemWords(code));
            break;
        default:
            break;
    }
}

}  // namespace

void LogRunOutcome(StatusValue status, const RunFacts& facts) {
    const uint32_t code = StatusCode(status), line = StatusLine(status);
    // A restart the installer asks for ends a successful run too.
    if (StatusSucceeded(status) || (line == kLineInstallerExitCode && InstallationSucceeded(code))) return;
    const Outcome outcome = ClassifyOutcome(code, line, facts);
    char detail[kLogLineSize / 2];
    ComposeDetail(outcome, code, line, facts, detail, sizeof detail);
    char todo[kLogLineSize / 4];
    const char* what = kOutcomeWords[outcome].todo;
    if (outcome == kOutcomeInstallerFailed) {
        // The installer's own log says why; without one, how to get one.
        if (facts.installerLog)
            std::snprintf(todo, sizeof todo, "its own log says why: %s", LogUtf16(facts.installerLog));
        else
            std::snprintf(todo, sizeof todo, "run the setup again with /l*v LOGFILE for the installer's own log, "
                                             "which says why");
        what = todo;
    }
    char text[kLogLineSize];
    // Example: a disk-full run with code 112 reads "the disk is full: <folder> (error 112: <system
    // words>); free some space on it, then run the setup again".
    std::snprintf(text, sizeof text, "%s%s; %s", kOutcomeWords[outcome].happened, detail, what);
    RunLog(kLogOutcome, text);
}
