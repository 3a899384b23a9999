// Writing the extracted files to disk a bounded chunk per call, so that the
// progress window can put each call between its window messages.
#pragma once

#include <cstdint>

#include "extract/extraction_set.h"

// Each item's content is read, inflated, hashed and written in one pass,
// into the file the destination step made under a temporary name, one
// buffer of it at a time; when the content ends, its SHA-256 must be the
// digest the entry's signature was made over. Only when every item's content
// has matched are the files moved to their names and locked, through the
// handles that wrote them (temporary_output.h). Results: 234
// (ERROR_MORE_DATA) progress was made, call again; 0 every file stands at
// its name, locked, do not call again; 29 (ERROR_WRITE_FAULT) this call's
// write, move or lock failed or came up short, and a further call retries
// from where the file now stands, the set's failureCode then saying why; 13
// (ERROR_INVALID_DATA) a content could not be read or inflated, ran past its
// length or did not match its signed digest: nothing more is written, every
// further call gives 13, and the clean-up discards what was written.
// `percent`, when given, receives the current item's share written, 0..100.
uint32_t WriteNextChunk(ExtractionSet* set, uint32_t* percent);

// Closes the current item's content stream and frees the writer's chunk buffer.
void ReleaseChunkWriter(ExtractionSet* set);
