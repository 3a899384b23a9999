// What the main sequence writes into the run's log: the opening lines, the
// file the log goes to, and the closing lines. The steps log their own
// events (core/run_log.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/status.h"
#include "handoff/sweep_cached_packages.h"
#include "launcher/run_outcome.h"

// Writes the opening lines (version, setup file, key, locale, switches, the
// arguments with NAME=*** masking) and creates the log's file: beside the
// installer's own log when the arguments name one (or in the temporary
// folder when it cannot be made there), else in the temporary folder. A
// name that is taken gets a suffix; a log that cannot be made is given up.
// `modulePath` may be null (the setup is then named "setup").
void OpenRunLog(const wchar_t* modulePath, char16_t* const* arguments, int32_t count, bool unattended);

// The language of the texts the user sees.
void ReportTextLanguage(uint16_t language);

// What the sweep of cached packages removed or kept, and why.
void ReportSweep(uint32_t installerResult, const SweepRecord& sweep);

// The box about to be shown, or why none is; `boxText` null for none.
void ReportBox(StatusValue status, bool unattended, const wchar_t* caption, const wchar_t* boxText);

// The stage times, the final status and, for a failed run, the outcome in
// plain words (run_outcome.h) as the last line; closes the log. `facts`
// needs no installer log: the one the arguments named is taken.
void CloseRunLog(StatusValue status, RunFacts facts);
