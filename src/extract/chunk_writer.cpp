#include "extract/chunk_writer.h"

#include <cstring>
#include <cwchar>

#include "core/status.h"
#include "core/run_log.h"
#include "extract/file_lock.h"
#include "extract/kept_aside.h"
#include "extract/temporary_output.h"
#include "platform/platform.h"
#include "platform/win32_api.h"

namespace {
void Report(uint32_t* percent, uint32_t value) {
    if (percent) *percent = value;
}

// Fails the call and keeps the system's reason: a run that nobody attends
// has no prompt to show it in, only its exit code.
uint32_t Fail(ExtractionSet* set, uint32_t systemError) {
    set->failureCode = systemError ? systemError : kErrorWriteFault;
    return kErrorWriteFault;
}

// The content is not the signed one, or could not be made: as with a
// signature that does not hold, the package is not used, and retrying
// cannot change what the setup holds.
uint32_t Damaged(ExtractionSet* set, const PackageItem& item, const char* why) {
    RunLog(kLogContentFailed, item.entryId, LogAnsi(item.fileName), why);
    set->damaged = 1;
    set->failureCode = kErrorInvalidData;
    return kErrorInvalidData;
}

const char* WhyNotRead(StreamResult result) {
    switch (result) {
        case StreamResult::kReadFailed:
            return "the setup file could not be read";
        case StreamResult::kTooLong:
            return "its content runs past its length";
        case StreamResult::kNoMemory:
            return "no memory to read it";
        default:
            return "its data do not inflate";
    }
}

bool OpenItemStream(ChunkWriter* writer, const PackageItem& item) {
    if (writer->streamOpen) return true;
    if (OpenPayloadStream(&writer->stream, item.payload) != StreamResult::kMore) return false;
    writer->streamOpen = 1;
    BeginContentDigest(&writer->digest);
    return true;
}

// The read ahead, if one was started, has finished: the stream and the
// next buffer are the caller's again.
void TakeReadAhead(ChunkWriter* writer) {
    if (!writer->readingAhead) return;
    PlatformWorkerWait(writer->worker);
    writer->readingAhead = 0;
}

void CloseItemStream(ChunkWriter* writer) {
    TakeReadAhead(writer);
    if (writer->streamOpen) CloseEntryStream(&writer->stream);
    writer->streamOpen = 0;
    writer->contentEnded = 0;
    writer->dataTaken = 0;
    writer->chunkFill = 0;
    writer->chunkDone = 0;
}

uint32_t ChunkBufferSize(const ChunkWriter& writer) { return writer.chunkSize ? writer.chunkSize : 1; }

bool MakeChunkBuffers(ChunkWriter* writer) {
    if (!writer->chunk) writer->chunk = static_cast<uint8_t*>(PlatformAlloc(kMemFixed, ChunkBufferSize(*writer)));
    if (!writer->next) writer->next = static_cast<uint8_t*>(PlatformAlloc(kMemFixed, ChunkBufferSize(*writer)));
    return writer->chunk && writer->next;
}

bool Yielded(StreamResult result) { return result == StreamResult::kMore || result == StreamResult::kEnded; }

// Stored content costs little more than a copy to read, so it is hashed as
// it is read, on the thread that read it, while the other thread writes;
// inflating costs as much as hashing, so inflated content is hashed when its
// chunk is taken, beside the write, while the next chunk inflates. Either way
// the chunks are hashed in order.
bool HashedWhenRead(const ChunkWriter& writer) { return writer.stream.inflater == nullptr; }

void ReadAndHash(ChunkWriter* writer, uint8_t* into) {
    writer->nextGot = 0;
    writer->nextResult = ReadEntryStream(&writer->stream, into, ChunkBufferSize(*writer), &writer->nextGot);
    if (HashedWhenRead(*writer) && Yielded(writer->nextResult))
        AddToContentDigest(&writer->digest, into, writer->nextGot);
}

void ReadNextChunk(void* context) {
    auto* writer = static_cast<ChunkWriter*>(context);
    ReadAndHash(writer, writer->next);
}

// Inflating and hashing a chunk take about as long as writing one, so the
// worker reads the chunk after the current one while the current one is
// written; without a second thread each chunk is read when it is needed.
// What the read gives is taken, failure included, only when its chunk is
// due, so every call reports what it reported when chunks were read one at
// a time.
void StartReadAhead(ChunkWriter* writer) {
    if (!writer->worker) writer->worker = PlatformStartWorker();
    if (!writer->worker) return;
    writer->readingAhead = 1;
    PlatformWorkerRun(writer->worker, ReadNextChunk, writer);
}

// The next chunk of the item's content in the writer's chunk buffer: the one
// read ahead, or one read now. Gives how the read ended; kMore and kEnded
// leave a chunk to write (kEnded its last, possibly empty).
StreamResult FillChunk(ChunkWriter* writer, const PackageItem& item) {
    if (!MakeChunkBuffers(writer)) return StreamResult::kNoMemory;
    if (!OpenItemStream(writer, item)) return StreamResult::kBadData;
    if (writer->readingAhead) {
        TakeReadAhead(writer);
        uint8_t* read = writer->next;
        writer->next = writer->chunk;
        writer->chunk = read;
    } else {
        ReadAndHash(writer, writer->chunk);
    }
    StreamResult result = writer->nextResult;
    if (!Yielded(result)) return result;
    writer->chunkFill = writer->nextGot;
    writer->chunkDone = 0;
    writer->dataTaken = writer->stream.taken;
    writer->contentEnded = result == StreamResult::kEnded;
    if (!writer->contentEnded) StartReadAhead(writer);
    if (!HashedWhenRead(*writer)) AddToContentDigest(&writer->digest, writer->chunk, writer->chunkFill);
    return result;
}

// The share of the item written: of its content where its length is known,
// else of its data used up, which grows as evenly.
uint32_t ItemPercent(const ChunkWriter& writer, const PackageItem& item, const ItemOutput& output) {
    double done = output.bytesWritten, total = item.payload.contentLength;
    if (!item.payload.lengthKnown || !output.outFile) {
        done = writer.dataTaken;
        total = writer.stream.dataLength;
    }
    if (total <= 0 || done >= total) return 100;
    return static_cast<uint32_t>(done / total * 100.0);
}

// One WriteFile of what is left of the current chunk.
uint32_t WriteItemChunk(ExtractionSet* set, const PackageItem& item, ItemOutput* output, uint32_t* percent) {
    ChunkWriter* writer = &set->writer;
    uint32_t wanted = writer->chunkFill - writer->chunkDone;
    DWORD done = 0;
    BOOL written = g_win32.WriteFile(output->outFile, writer->chunk + writer->chunkDone, wanted, &done, nullptr);
    uint32_t error = written ? 0 : GetLastError();
    // The count is taken even after a failure, so a retry continues right
    // after what reached the file; it never runs past the chunk.
    uint32_t advanced = done < wanted ? done : wanted;
    writer->chunkDone += advanced;
    output->bytesWritten += advanced;
    Report(percent, ItemPercent(*writer, item, *output));
    return written && done == wanted ? kErrorMoreData : Fail(set, error);
}

// An item whose file is already present (kept, or claimed by an earlier
// item) has nothing to write, but its payload is read and checked all the
// same: a damaged setup must end as damaged where a copy of its content
// happens to be cached as on a clean machine.
uint32_t CheckItemChunk(ExtractionSet* set, const PackageItem& item, const ItemOutput& output, uint32_t* percent) {
    ChunkWriter* writer = &set->writer;
    writer->chunkDone = writer->chunkFill;
    Report(percent, ItemPercent(*writer, item, output));
    return kErrorMoreData;
}

// The content has ended: it is kept only with the digest it was signed with.
uint32_t FinishItem(ExtractionSet* set, const PackageItem& item, ItemOutput* output) {
    uint8_t digest[kDigestSize];
    EndContentDigest(&set->writer.digest, digest);
    CloseItemStream(&set->writer);
    if (std::memcmp(digest, item.payload.digest, kDigestSize) != 0)
        return Damaged(set, item, "its content is not the signed content");
    output->contentMatched = 1;
    return kErrorMoreData;
}

// A file at the item's name that someone holds open cannot be replaced; when
// another run holds it, that run is installing the same product, and
// deployment tools retry 1618, not a sharing violation.
uint32_t MoveFailure(const wchar_t* path, uint32_t error) {
    if (error != kErrorSharingViolation && error != kErrorAccessDenied) return error;
    return ReplaceableAtPath(path) == kErrorSharingViolation ? kErrorInstallAlreadyRunning : error;
}

// The product folder: the item's path without its name.
bool FolderOf(const wchar_t* path, wchar_t* folder) {
    const wchar_t* backslash = std::wcsrchr(path, L'\\');
    if (!backslash) return false;
    size_t length = static_cast<size_t>(backslash - path);
    std::wmemcpy(folder, path, length);
    folder[length] = 0;
    return true;
}

// Moves one matched file to its name; what stood there is kept aside first.
bool MoveItem(ExtractionSet* set, const PackageItem& item, ItemOutput* output, const wchar_t* folder) {
    uint32_t error =
        set->keepsNothingAside ? kErrorSuccess : SetAsideBeforePlacing(&set->aside, folder, item.outPath, &output->replaced);
    if (!error) error = MoveTemporaryOutput(output->outFile, item.outPath);
    if (!error) {
        output->placed = 1;
        return true;
    }
    uint32_t failure = MoveFailure(item.outPath, error);
    if (failure == kErrorInstallAlreadyRunning)
        RunLog(kLogDestinationBusy, error, LogUtf16(item.outPath), failure);
    else
        RunLog(kLogWriteFailed, LogUtf16(item.outPath), error);
    Fail(set, failure);
    return false;
}

// A later move was refused: the files this pass moved go back to their
// temporary names (and with the process, should it end), and what stood
// at the names is back. The folder is as it was before the pass, and a
// retry moves them all again.
void UndoMoves(ExtractionSet* set, const wchar_t* folder) {
    for (int32_t i = 0; i < set->itemCount; ++i) {
        ItemOutput* output = &set->outputs[i];
        if (!output->outFile || !output->placed) continue;
        if (ReturnToTemporaryName(output->outFile, output->tempPath) == kErrorSuccess) output->placed = 0;
    }
    if (!set->keepsNothingAside) RestorePrevious(&set->aside, folder, true);
}

// Locks one placed file. A file whose lock could not be had at once
// (someone opened it for writing in between) is locked on a later call by
// reading it through, as a present file is.
bool LockItem(ExtractionSet* set, const PackageItem& item, ItemOutput* output) {
    if (output->outFile) {
        output->lock.readLock = LockMovedOutput(output->outFile);
        output->outFile = nullptr;
    }
    if (!output->lock.readLock) {
        SetLastError(0);
        output->lock.readLock = LockFileHoldingPayload(item);
        if (!output->lock.readLock) {
            Fail(set, GetLastError());
            return false;
        }
    }
    RunLog(kLogFileWritten, LogUtf16(item.outPath), output->bytesWritten, LogDigest(item.payload.digest));
    return true;
}

bool WaitsForMove(const ItemOutput& output) { return output.contentMatched && output.outFile && !output.placed; }

bool WaitsForLock(const ItemOutput& output) { return output.contentMatched && output.placed && !output.lock.readLock; }

// Every content has matched: the files go to their names, all or none, and
// are then locked; the cursor stays behind the last item.
uint32_t PlaceWrittenFiles(ExtractionSet* set, uint32_t* percent) {
    Report(percent, 100);
    // Empty until an item's folder is known: a path without one has moved nothing to undo.
    wchar_t folder[kItemTextSize] = {};
    for (int32_t i = 0; i < set->itemCount; ++i) {
        if (!WaitsForMove(set->outputs[i])) continue;
        if (!FolderOf(set->items[i].outPath, folder) || !MoveItem(set, set->items[i], &set->outputs[i], folder)) {
            if (folder[0]) UndoMoves(set, folder);
            return kErrorWriteFault;
        }
    }
    for (int32_t i = 0; i < set->itemCount; ++i)
        if (WaitsForLock(set->outputs[i]) && !LockItem(set, set->items[i], &set->outputs[i])) return kErrorWriteFault;
    set->allPlaced = 1;
    return kErrorSuccess;
}

// Makes the item at the cursor current; past the last item, the files go to
// their names. A file that already existed, or that an earlier item writes,
// has no handle: its payload is only checked.
uint32_t EnterItem(ExtractionSet* set, uint32_t* percent) {
    CloseItemStream(&set->writer);
    if (set->currentItem >= set->itemCount) return PlaceWrittenFiles(set, percent);
    Report(percent, 0);
    return kErrorMoreData;
}

uint32_t WriteCurrentItem(ExtractionSet* set, uint32_t* percent) {
    const PackageItem& item = set->items[set->currentItem];
    ItemOutput* output = &set->outputs[set->currentItem];
    ChunkWriter* writer = &set->writer;
    if (writer->chunkDone == writer->chunkFill && !writer->contentEnded) {
        StreamResult result = FillChunk(writer, item);
        if (!Yielded(result)) return Damaged(set, item, WhyNotRead(result));
    }
    if (writer->chunkDone < writer->chunkFill) {
        if (!output->outFile) return CheckItemChunk(set, item, *output, percent);
        return WriteItemChunk(set, item, output, percent);
    }
    if (FinishItem(set, item, output) != kErrorMoreData) return kErrorInvalidData;
    set->currentItem += 1;
    return EnterItem(set, percent);
}
}  // namespace

uint32_t WriteNextChunk(ExtractionSet* set, uint32_t* percent) {
    if (set->damaged) return kErrorInvalidData;
    if (set->currentItem < 0) {
        set->currentItem = 0;
        if (set->outputs) return EnterItem(set, percent);
    }
    // A call after the files were placed, or on a cursor nobody set up,
    // writes nothing.
    if (set->allPlaced || !set->outputs) {
        Report(percent, 100);
        return kErrorSuccess;
    }
    // Past the last item only the moves and locks can be left (a retry).
    if (set->currentItem >= set->itemCount) return PlaceWrittenFiles(set, percent);
    return WriteCurrentItem(set, percent);
}

void ReleaseChunkWriter(ExtractionSet* set) {
    ChunkWriter* writer = &set->writer;
    CloseItemStream(writer);
    PlatformStopWorker(writer->worker);
    writer->worker = nullptr;
    PlatformFree(writer->chunk);
    PlatformFree(writer->next);
    writer->chunk = nullptr;
    writer->next = nullptr;
}
