// The run of "setup.exe /extract FOLDER": the container verified as for an
// installation, every x64 package line's files written to FOLDER, and no
// installer, no registration, no sweep.
#pragma once

#include <windows.h>

#include <cstdint>

#include "container/blob_table.h"
#include "core/status.h"
#include "launcher/extract_command.h"

struct ExtractionRun {
    HINSTANCE instance;
    char16_t* const* arguments;
    bool unattended;  // a quiet or no-modal switch: no box, no prompt
    bool rightToLeft;
    uint16_t textLanguage;
    const wchar_t* badPackageText;
    const wchar_t* boxCaption;
    wchar_t* errorText;     // kErrorTextSize units: the error box's text
    int* suppressErrorBox;  // set when the run has nothing more to say in a box
};

// `containerStatus` is how reading the container ended. Returns the run's
// status: success (an attended run has shown where the files are), 1639 at
// kLineExtractUsage with the usage as the error text, the container's or
// the selection's failure (13 with the damaged-setup text), the system's
// error for a folder or file that could not be made (its text naming the
// path), or what stopped the writing.
StatusValue RunExtraction(const ExtractionRun& run, const BlobTable* table, StatusValue containerStatus,
                          ExtractRequest request);
