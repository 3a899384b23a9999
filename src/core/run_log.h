// The run's log: one UTF-8 line per event, each beginning with the
// milliseconds since the run began, for the administrator who must find out
// afterwards what a run chose, verified, wrote and ran, and why it stopped.
//
// Logging never changes a run: every function here returns nothing, and a
// log that cannot be written is given up without a word. Lines are kept in
// memory until a buffer fills or RunLogFlush is called, and written with
// plain writes (never a flush to the disk), so the log costs no time worth
// measuring. Its size is capped: past the cap ordinary lines are left out
// with one line that says so, and only the closing events (final status,
// box, stage times) still go in, up to a hard cap.
//
// Only the run's own thread logs.
#pragma once

#include <cstdint>

// Every event the launcher logs, in one table (run_log.cpp) that gives its
// printf format. The arguments are UTF-8 texts (%s) or 32-bit numbers
// (%u uint32_t, %d int32_t), in the order the comment names them;
// LogUtf16 turns a UTF-16 text into a UTF-8 one. A new event goes in
// before kLogEventCount, with its format at the same place in the table.
enum LogEvent : uint32_t {
    kLogLauncher,          // version
    kLogSetupFile,         // path, size
    kLogVerificationKey,   // fingerprint
    kLogLocale,            // user locale (LCID), UI language
    kLogSwitches,          // quiet yes/no, installer log path or "none"
    kLogArgument,          // index, argument with NAME=*** masking applied
    kLogLogFileBeside,     // the installer's log path this one is named after
    kLogContainerPlaced,   // placement, blob count
    kLogContainerFailed,   // code, line
    kLogManifestEntry,     // blob index, bytes
    kLogSelectionPass,     // pass, language, match
    kLogPackageLineChosen, // blob, record, text
    kLogPackageLinePassed, // blob, record, text, reason
    kLogManifestLine,      // blob, record, text (not a package line)
    kLogEntrySigned,       // entry id, name, digest
    kLogEntryFailed,       // entry id, name, code, line
    kLogNoPackage,         // language
    kLogPackageIncomplete, // product code
    kLogInstallerFound,    // path
    kLogInstallerMissing,  // code
    kLogDestinationTry,    // folder
    kLogDestinationFailed, // folder, error, path
    kLogDestinationReady,  // folder
    kLogDestinationBusy,   // path held by another run, code given
    kLogBrowserAnswer,     // "cancelled" / folder
    kLogFileKept,          // path, digest (present file that holds the signed content)
    kLogFileWritten,       // path, bytes, digest
    kLogContentFailed,     // entry id, name, why
    kLogWriteFailed,       // path, error
    kLogPromptAnswer,      // prompt text, answer
    kLogFileSetAside,      // path whose previous file is kept aside until the installer succeeds
    kLogAsideRestored,     // path whose previous file is back
    kLogAsideNotRestored,  // path, error
    kLogAsideSettled,      // folder, which set stays (after a run that was killed)
    kLogProductInstalled,  // product code, version, package code (as Windows Installer has them)
    kLogPackageJudged,     // version, package code, what the run makes of it
    kLogArgumentAdded,     // argument added for a minor update
    kLogInstallerStarted,  // path, package, argument count
    kLogInstallerNotStarted, // code
    kLogInstallerExited,   // exit code
    kLogRegistration,      // product code, registered yes/no
    kLogCleanupDeleted,    // path, why
    kLogCleanupKept,       // path, why
    kLogFolderRemoved,     // folder
    kLogFolderKept,        // folder, why
    kLogTextLanguage,      // LANGID of the texts shown, its tag, right to left yes/no
    kLogSweepFolder,       // folder name, outcome, error
    kLogSweepUnrecorded,   // folders looked at beyond the record
    kLogSweepSkipped,      // (no arguments)
    kLogSweepBusy,         // (no arguments)
    kLogStage,             // stage name
    kLogBoxShown,          // caption, text
    kLogNoBox,             // why
    kLogStageTimes,        // summary
    kLogFinalStatus,       // code, line, words
    kLogLogFolderRefused,  // the installer's log folder, error, words
    kLogOutcome,           // what happened and what to do, in plain words (a failed run's last line)
    kLogExtractRefused,    // (no arguments): the extract switch's arguments are wrong
    kLogExtractFolder,     // folder the files are extracted to
    kLogExtractFolderMade, // folder this run made
    kLogExtracted,         // files, package lines, folder
    kLogExtractUndone,     // path removed as the extraction did not finish
    kLogMessageBox,        // caption, text (a box that reports, not an error)
    kLogEventCount
};

// Starts the run's clock and empties the buffer; lines logged from here on
// wait in memory until a file is attached.
void RunLogBegin();

// Hands the log its file, an open handle of the platform's (one that
// PlatformWriteFile writes and PlatformCloseFile closes): the lines kept so
// far are written to it. Null: nothing is ever written, and the lines are
// dropped.
void RunLogAttach(void* file);

// Appends one line for `event`; its format is the table's.
void RunLog(LogEvent event, ...);

// Appends one free-form line (UTF-8 printf format), for records of steps
// that have no event of their own.
void RunLogLine(const char* utf8Format, ...);

// Marks the start of a stage ("selection", "writing"...): a line, and a time
// for the stage summary that RunLogEnd writes.
void RunLogStage(const char* name);

// Writes what waits in memory; the installer may run for a long time, and
// what led up to it should be in the file meanwhile.
void RunLogFlush();

// Logs how long each stage took, up to now; once.
void RunLogStageTimes();

// Writes the stage summary (unless written), flushes and closes the file.
void RunLogEnd();

// Milliseconds since RunLogBegin.
uint64_t RunLogElapsed();

// Texts for the arguments of RunLog, as in RunLog(kLogFileWritten,
// LogUtf16(path), size, LogDigest(digest)). Each is written into the next of
// kLogTextSlots buffers, which the three take in turn: it stays valid until
// as many more have been made, enough for every argument of one call.
constexpr uint32_t kLogTextSize = 3 * 1024 + 4;
constexpr int kLogTextSlots = 4;

// A UTF-16 text as UTF-8: unpaired surrogates become U+FFFD, control
// characters a blank, and a text longer than the buffer is cut at a
// character boundary. Null gives an empty text.
const char* LogUtf16(const char16_t* text);
#ifdef _WIN32
inline const char* LogUtf16(const wchar_t* text) { return LogUtf16(reinterpret_cast<const char16_t*>(text)); }
#endif

// A text in the system ANSI code page (a name the launcher took from the
// manifest in that code page) as UTF-8, as LogUtf16 makes it. A text that
// does not convert is logged as "(not convertible)".
const char* LogAnsi(const char* text);

// An argument as it may appear in the log: in `NAME=value` the value
// becomes *** (properties may carry passwords); anything else as it is.
const char* LogMasked(const char16_t* argument);

// A SHA-256 digest as 64 lowercase hex digits.
const char* LogDigest(const uint8_t* digest32);

// Limits: lines are cut at kLogLineSize bytes; ordinary lines stop at
// kLogSoftCap bytes of file, closing ones at kLogHardCap.
constexpr uint32_t kLogLineSize = 4096;
constexpr uint32_t kLogSoftCap = 240u * 1024;
constexpr uint32_t kLogHardCap = 256u * 1024;
