// What the extraction steps record while they write the selected items: the
// output file of each item and its lock, the writer's stream and chunk, and
// the cursor. The items themselves are the selection's records.
#pragma once

#include <cstdint>

#include "extract/file_lock.h"
#include "extract/kept_aside.h"
#include "extract/temporary_output.h"
#include "format/entry_stream.h"
#include "format/verify_entry_signature.h"
#include "platform/platform.h"
#include "selection/package_item.h"

constexpr uint32_t kChunkSize = 524288;  // 512 KiB written per call

// One item's output, at the item's index: the file the destination step
// opened under a temporary name, how far the writer has got in it, and
// where the file stands once its content has proved to be the signed one.
struct ItemOutput {
    void* outFile;  // the file being written (a HANDLE) until it stands at its name and is locked; or null
    wchar_t tempPath[kTemporaryPathSize];  // its temporary name while it is written
    uint32_t bytesWritten;
    uint32_t contentMatched;  // the content has ended with the signed digest
    uint32_t placed;          // this run put the file at the item's path
    uint32_t replaced;        // a previous file stood at the item's path: it is kept aside
    FileLock lock;
};

// The writer's state: the current item's content stream, the digest of what
// it has yielded, and one chunk of it, of which the bytes from chunkDone to
// chunkFill are still to be written. While that chunk is written, the worker
// reads the one after it into `next` (and hashes it, when it is stored
// data); the two buffers are reused for every chunk of every item.
struct ChunkWriter {
    uint32_t chunkSize;
    EntryStream stream;
    uint32_t streamOpen;
    ContentDigest digest;
    uint32_t contentEnded;  // the current chunk holds the content's last bytes
    uint32_t dataTaken;     // the stream's data bytes used up to the current chunk, for the progress
    uint8_t* chunk;
    uint32_t chunkFill;
    uint32_t chunkDone;
    uint8_t* next;
    PlatformWorker* worker;  // null until a chunk is first read ahead, or when no thread can be had
    uint32_t readingAhead;   // the worker was given the next chunk's read, not yet taken
    uint32_t nextGot;
    StreamResult nextResult;
};

struct ExtractionSet {
    // The selection's items, handed over with their array: the clean-up
    // frees it. Item 0 is the package "main.msi".
    PackageItem* items;
    int32_t itemCount;
    ItemOutput* outputs;  // one per item, made by the destination step; null before
    int32_t currentItem;  // -1 before the first write; itemCount when all are written
    ChunkWriter writer;
    // Why the last call that returned 29 failed: the system's error for the
    // write, the move or the lock, or 29 when the system gave none.
    uint32_t failureCode;
    uint32_t damaged;    // a content was not the signed one: nothing more is written
    uint32_t allPlaced;  // every file stands at its name, locked: the installer may read them
    KeptAside aside;     // the files the placing replaced, until the installer's outcome is known
    // Files are written for an administrator, not for an installation: a
    // file they replace is not kept, as no installer's outcome decides
    // about it, and nothing of the aside folders is left among them.
    uint32_t keepsNothingAside;
    // The run's hold on its product folder (see product_folder_hold.h), or
    // null: from the destination step until the clean-up ends.
    void* folderHold;
};
