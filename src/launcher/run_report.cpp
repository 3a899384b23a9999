/*
 * Writes the run log's opening and closing lines and picks the file it goes to. OpenRunLog logs
 * the opening lines, then creates the file beside the installer's own log or in the temporary
 * folder, and attaches it. It keeps the installer log's path in g_installerLog. CloseRunLog later
 * hands that path to LogRunOutcome, so OpenRunLog must run first. ReportTextLanguage, ReportSweep
 * and ReportBox add lines between the two.
 */
#include "launcher/run_report.h"

#include <cwchar>

#include "core/buffer_sizes.h"
#include "core/error_text.h"
#include "core/launcher_texts.h"
#include "core/run_log.h"
#include "core/status_lines.h"
#include "format/key_fingerprint.h"
#include "launcher/command_line.h"
#include "launcher/log_place.h"
#include "platform/paths.h"
#include "platform/platform.h"

#ifndef MSISTUB_LAUNCHER_VERSION
// Without a version given to the build, the launcher line reads "unknown".
#define MSISTUB_LAUNCHER_VERSION "unknown"
#endif

namespace {

// A second run in the same second, or a name someone planted, moves on to
// the next name; after this many the log is given up.
constexpr uint32_t kNameAttempts = 20;

// The installer's own log that the arguments name, for the last line of a
// run whose installer failed; the arguments outlive the log.
const char16_t* g_installerLog;

// An administrator who asked for the logs in one folder looks there first:
// the temporary folder's log says why it is not there.
void LogLogFolderRefused(const char16_t* installerLog, uint32_t error) {
    // Copies the path up to its last slash or backslash. Example: "D:\logs\msi.log" gives
    // "D:\logs". With no separator, end stays 0 and the current folder is named.
    char16_t folder[kPathBufferSize];
    uint32_t end = 0;
    for (uint32_t i = 0; installerLog[i] && i < kPathBufferSize; ++i)
        if (installerLog[i] == u'\\' || installerLog[i] == u'/') end = i;
    for (uint32_t i = 0; i < end; ++i) folder[i] = installerLog[i];
    folder[end] = 0;
    wchar_t words[kErrorTextSize];
    ComposeErrorText(error, words, kErrorTextSize, nullptr);
    RunLog(kLogLogFolderRefused, end ? LogUtf16(folder) : "(the current folder)", error, LogUtf16(words));
}

void LogSetupFile(const wchar_t* modulePath) {
    if (!modulePath) return;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // Only the low 32 bits of the size are logged; the size is 0 when the attributes cannot be
    // read.
    uint32_t size = GetFileAttributesExW(modulePath, GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
    RunLog(kLogSetupFile, LogUtf16(modulePath), size);
}

void LogOpening(const wchar_t* modulePath, char16_t* const* arguments, int32_t count, bool unattended,
                const char16_t* installerLog) {
    RunLog(kLogLauncher, MSISTUB_LAUNCHER_VERSION);
    LogSetupFile(modulePath);
    char fingerprint[kKeyFingerprintSize];
    RunLog(kLogVerificationKey, VerificationKeyFingerprint(fingerprint) ? fingerprint : "missing or malformed");
    RunLog(kLogLocale, static_cast<uint32_t>(GetUserDefaultLCID()), static_cast<uint32_t>(GetUserDefaultUILanguage()));
    RunLog(kLogSwitches, unattended ? "yes" : "no", installerLog ? LogUtf16(installerLog) : "none");
    // Starts at 1, past the program's own name, and passes each argument through LogMasked.
    for (int32_t i = 1; i < count; ++i) RunLog(kLogArgument, i, LogMasked(arguments[i]));
}

// Tries the names `name(attempt)` gives until one is made new; null when
// none can be.
template <typename Namer>
void* CreateFirstFreeName(Namer name) {
    wchar_t path[kPathBufferSize];
    // Only a name that already exists moves on to the next attempt. Any other create failure, or a
    // name that cannot be built, gives null at once. So do kNameAttempts taken names.
    for (uint32_t attempt = 1; attempt <= kNameAttempts; ++attempt) {
        if (!name(attempt, reinterpret_cast<char16_t*>(path), kPathBufferSize)) return nullptr;
        if (void* file = CreateFreshFile(path)) return file;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
}

void* CreateBesideInstallerLog(const char16_t* installerLog) {
    return CreateFirstFreeName([installerLog](uint32_t attempt, char16_t* out, uint32_t size) {
        return NameLogBeside(installerLog, attempt, out, size);
    });
}

void* CreateInTemporaryFolder(const wchar_t* modulePath) {
    wchar_t folder[kPathBufferSize];
    DWORD length = GetTempPathW(kPathBufferSize, folder);
    // GetTempPathW returns the size it needs when the buffer is too small, so a length of
    // kPathBufferSize or more means the path did not fit.
    if (length == 0 || length >= kPathBufferSize) return nullptr;
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t stamp[16];
    _snwprintf(stamp, 16, L"%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
               now.wSecond);
    // Fourteen digits and the terminator fit the 16 units; the last unit is set because _snwprintf
    // leaves a text that fills the buffer unterminated.
    stamp[15] = 0;
    const char16_t* setup = modulePath ? reinterpret_cast<const char16_t*>(modulePath) : u"setup";
    return CreateFirstFreeName([&](uint32_t attempt, char16_t* out, uint32_t size) {
        return NameLogInFolder(reinterpret_cast<const char16_t*>(folder), setup,
                               reinterpret_cast<const char16_t*>(stamp), attempt, out, size);
    });
}

const char* NoBoxReason(StatusValue status, bool unattended) {
    // A quiet run is reported as such whatever its status line; otherwise the line names the step
    // that showed no box.
    if (unattended) return "a quiet switch was given";
    switch (StatusLine(status)) {
        case kLineBrowseCancelled: return "the folder browser was cancelled";
        case kLineProgressNotFinished: return "the progress window was cancelled or could not run";
        case kLineInstallerExitCode: return "the installer ended with this code and showed its own messages";
        default: return "the step reported it itself";
    }
}

}  // namespace

// The opening lines are logged before any file exists. The reason the beside-log file failed is
// read from GetLastError before any other call can change it, and then the temporary folder is
// tried. A null file from both places is still handed to RunLogAttach.
void OpenRunLog(const wchar_t* modulePath, char16_t* const* arguments, int32_t count, bool unattended) {
    const char16_t* installerLog = arguments ? FindInstallerLogPath(arguments, count) : nullptr;
    LogOpening(modulePath, arguments, count, unattended, installerLog);
    g_installerLog = installerLog;
    void* file = installerLog ? CreateBesideInstallerLog(installerLog) : nullptr;
    if (file) RunLog(kLogLogFileBeside, LogUtf16(installerLog));
    if (!file && installerLog) LogLogFolderRefused(installerLog, GetLastError());
    if (!file) file = CreateInTemporaryFolder(modulePath);
    RunLogAttach(file);
}

void ReportTextLanguage(uint16_t language) {
    const TextLanguage* shown = FindTextLanguage(language);
    RunLog(kLogTextLanguage, static_cast<uint32_t>(language), shown ? shown->tag : "added by the vendor",
           ReadsRightToLeft(language) ? "yes" : "no");
}

void ReportSweep(uint32_t installerResult, const SweepRecord& sweep) {
    // A failed installer logs only that the sweep was skipped; an installation still running logs
    // busy.
    if (!InstallationSucceeded(installerResult)) {
        RunLog(kLogSweepSkipped);
        return;
    }
    if (sweep.installationRunning) {
        RunLog(kLogSweepBusy);
        return;
    }
    // Folders are logged up to kSweepRecordCapacity even if count is larger; notRecorded gets its
    // own line when non-zero.
    for (uint32_t i = 0; i < sweep.count && i < kSweepRecordCapacity; ++i) {
        const SweptFolder& folder = sweep.folders[i];
        RunLog(kLogSweepFolder, LogUtf16(folder.name), SweepOutcomeName(folder.outcome), folder.error);
    }
    if (sweep.notRecorded) RunLog(kLogSweepUnrecorded, sweep.notRecorded);
}

void ReportBox(StatusValue status, bool unattended, const wchar_t* caption, const wchar_t* boxText) {
    // Nothing is logged for a successful run. With a box, a stage named "error box" is started
    // before its caption and text are logged.
    if (StatusSucceeded(status)) return;
    if (boxText) {
        RunLogStage("error box");
        RunLog(kLogBoxShown, LogUtf16(caption), LogUtf16(boxText));
    } else {
        RunLog(kLogNoBox, NoBoxReason(status, unattended));
    }
    // A box waits for a person: what the run did is in the file meanwhile.
    RunLogFlush();
}

// `facts` is taken by value so its installerLog can be replaced with the one OpenRunLog found. The
// final status reads "success" unless the status failed. The stage times come before it, the
// outcome line after it, and RunLogEnd closes the log last.
void CloseRunLog(StatusValue status, RunFacts facts) {
    wchar_t words[kErrorTextSize] = L"success";
    if (StatusFailed(status)) ComposeErrorText(StatusCode(status), words, kErrorTextSize, nullptr);
    // The reader starts at the end: the outcome is the last lines.
    RunLogStageTimes();
    RunLog(kLogFinalStatus, StatusCode(status), StatusLine(status), LogUtf16(words));
    facts.installerLog = g_installerLog;
    LogRunOutcome(status, facts);
    RunLogEnd();
}
