// Where the extracted files go, and opening one output file per item.
#pragma once

#include <cstdint>

#include "extract/extraction_set.h"
#include "extract/temporary_output.h"
#include "core/buffer_sizes.h"
#include "core/status.h"

// Success, or (1223, 2219) when the user cancelled the folder browser. A
// product folder that is a reparse point (junction, symbolic link) or no
// folder at all fails the attempt and opens the browser, as an unwritable
// one does. `unattended` (a quiet switch was given): no browser; the first
// failed attempt ends the step with its error at line 2214 (183 when
// something other than a folder stands at the product folder, 1618 when a
// file of the product folder is held by another run: a sharing violation).
// `destinationFolder` is a buffer of kPathBufferSize UTF-16 units that
// receives the product folder. The product code and the items' file names
// are manifest names (ANSI); the paths made from them are UTF-16. The set's
// output records are made first, one per item; when they cannot be, the step
// fails with 8 at line 2214.
StatusValue PrepareDestination(ExtractionSet* set, const char* productCode, const wchar_t* browsePrompt,
                               wchar_t* destinationFolder, bool unattended);


// Opens item `index`'s output, its outPath already set: nothing when an
// earlier item writes the same path, the present file locked when it holds
// the signed content, else a new file under a temporary name in
// `temporaryFolder` (the folder of outPath) with `rights`. Returns 0, or the
// error that kept the file from being opened.
uint32_t OpenItemOutput(ExtractionSet* set, int32_t index, const wchar_t* temporaryFolder, OutputRights rights);
