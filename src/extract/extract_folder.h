// Where "/extract FOLDER" writes: FOLDER, made when missing with the folders
// above it, one subfolder per package line, and one output file per item,
// with the rights FOLDER gives (an administrator adds transforms beside the
// files and moves them). What this run made is recorded, so that a run that
// does not finish leaves FOLDER as it found it.
#pragma once

#include <cstdint>

#include "core/buffer_sizes.h"
#include "core/status.h"
#include "extract/extraction_set.h"

struct ExtractFolder {
    wchar_t path[kPathBufferSize];  // FOLDER in full, without a trailing backslash
    // Where the error was met: FOLDER, a folder above it or in it, or a file.
    wchar_t failedPath[kPathBufferSize];
    // The end (in `path`) of the outermost folder this run made; the folders
    // below it down to FOLDER were made too. 0 when none was made.
    uint32_t firstMadeEnd;
    uint8_t* subfolderMade;  // per item: this run made the item's subfolder
};

// Takes `argument` (relative to the current folder, or absolute) as FOLDER,
// makes it and the items' subfolders, and opens every item's output: its
// name is "<subfolder>\<file name>" in FOLDER. Success, or the system's error
// at line kLineExtractFolderNotMade, with `failedPath` set; 13 at that line
// when an item's name is no path part. The set's output records are made
// here; on failure what this step opened and made stays recorded for
// FinishExtractFolder.
StatusValue PrepareExtractFolder(ExtractionSet* set, const wchar_t* argument, ExtractFolder* folder);

// Ends the extraction's hold on the files. `finished` (every file stands at
// its name): they stay. Otherwise the files this run placed, the temporary
// ones and the folders this run made (once empty) go. Frees the items and
// the records.
void FinishExtractFolder(ExtractionSet* set, ExtractFolder* folder, bool finished);
