#include "extract/destination.h"

#include <cstring>
#include <cwchar>

#include "extract/browse_folder.h"
#include "extract/file_lock.h"
#include "extract/kept_aside.h"
#include "extract/product_folder_hold.h"
#include "extract/product_folder_marker.h"
#include "extract/temporary_output.h"
#include "platform/paths.h"
#include "core/run_log.h"
#include "core/status_lines.h"
#include "platform/platform.h"
#include "platform/win32_api.h"

namespace {

// A file found at an output path is trusted only when it holds exactly the
// verified payload, and it stays locked from then on. Anything else, an older
// package left by an earlier run under the same product code or a file
// planted there, would reach the installer, which runs with administrator
// rights; it is overwritten like a new file.
bool LockPresentFile(const PackageItem& item, ItemOutput* output) {
    if (!FileExists(item.outPath)) return false;
    output->lock.readLock = LockFileHoldingPayload(item);
    if (!output->lock.readLock) return false;
    RunLog(kLogFileKept, LogUtf16(item.outPath), LogDigest(item.payload.digest));
    return true;
}

// Why an attempt failed, and at which path: the folder or the file.
struct AttemptFailure {
    uint32_t error;
    wchar_t path[kPathBufferSize];
};

uint32_t Failed(AttemptFailure* failure, uint32_t error, const wchar_t* path) {
    failure->error = error;
    failure->path[0] = 0;
    if (path) wcsncat(failure->path, path, kPathBufferSize - 1);
    RunLog(kLogDestinationFailed, error, LogUtf16(failure->path));
    return error;
}

// Two cabinet lines may name the same file: the first item that reaches a
// path writes it, a later one finds it present and leaves it alone.
bool ClaimedByEarlierItem(const ExtractionSet* set, int32_t index) {
    for (int32_t i = 0; i < index; ++i)
        if (CompareStringOrdinal(set->items[i].outPath, -1, set->items[index].outPath, -1, TRUE) == CSTR_EQUAL)
            return true;
    return false;
}

// Returns 0, or the error that kept the file from being opened.
uint32_t OpenOutputFile(ExtractionSet* set, int32_t index, const wchar_t* folder) {
    PackageItem* item = &set->items[index];
    set->outputs[index].outFile = nullptr;
    wchar_t name[kItemTextSize];
    if (!AnsiNameToPathText(name, kItemTextSize, item->fileName)) return kErrorFilenameExcedRange;
    if (!JoinPath(item->outPath, kItemTextSize, folder, name)) return kErrorFilenameExcedRange;
    return OpenItemOutput(set, index, folder, OutputRights::kProtected);
}

void CreateFolderIfMissing(const wchar_t* folder) {
    // A failure shows up as a failed output file, which leads to the browser.
    if (!FileExists(folder)) g_win32.CreateDirectoryW(folder, nullptr);
}

// A junction or symbolic link at the product folder would send the elevated
// writes, and the deletes of the clean-up, wherever it points; one planted
// under a base folder that users can write to must not be followed. Only a
// folder that is itself a directory is used.
bool IsRealFolder(const wchar_t* folder) {
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// 0 when `folder` is a real folder, made now if it was missing; else the
// error that kept it from being made. Whatever else stands there counts as
// the folder already existing, as CreateDirectory would say of a file.
// Only a folder made here is marked: one that stood there before, or that
// someone made meanwhile, is not the launcher's to remove later.
uint32_t MakeProductFolder(const wchar_t* folder) {
    if (!FileExists(folder)) {
        if (g_win32.CreateDirectoryW(folder, nullptr)) {
            MarkProductFolder(folder);
            return kErrorSuccess;
        }
        uint32_t error = PlatformLastErrorOr(kErrorCannotMake);
        if (!FileExists(folder)) return error;  // else someone made it meanwhile
    }
    return IsRealFolder(folder) ? kErrorSuccess : kErrorAlreadyExists;
}

// The product folder under `folder` (the base folder on entry), then one
// output file per item; stops at the first item that cannot be opened.
// Returns 0, or the error that stopped the attempt, also kept with its path
// in `failure`.
uint32_t OpenAllOutputFiles(ExtractionSet* set, const char* productCode, wchar_t* folder,
                            AttemptFailure* failure) {
    wchar_t productFolder[kItemTextSize];
    if (!AnsiNameToPathText(productFolder, kItemTextSize, productCode) ||
        !AppendPathPart(folder, kPathBufferSize, productFolder)) {
        Failed(failure, kErrorFilenameExcedRange, folder);
        folder[0] = 0;  // nothing of this attempt stands anywhere
        return kErrorFilenameExcedRange;
    }
    RunLog(kLogDestinationTry, LogUtf16(folder));
    uint32_t error = MakeProductFolder(folder);
    if (!error) error = HoldProductFolder(folder, &set->folderHold);
    if (error) {
        Failed(failure, error, folder);
        folder[0] = 0;  // what stands there is not the attempt's to remove
        return error;
    }
    // A run killed while its files were aside left two sets: one goes
    // before this run looks at what is present.
    SettleInterruptedPlacing(folder, productFolder);
    for (int32_t i = 0; i < set->itemCount; ++i)
        if ((error = OpenOutputFile(set, i, folder)) != kErrorSuccess)
            return Failed(failure, error, set->items[i].outPath[0] ? set->items[i].outPath : folder);
    RunLog(kLogDestinationReady, LogUtf16(folder));
    return kErrorSuccess;
}

// An unattended run's code for a failed attempt. Files of the product folder
// that another run holds (it is writing them now) mean another installation
// of the product is at work: deployment tools retry 1618, not a sharing
// violation.
uint32_t UnattendedFailureCode(const AttemptFailure& failure) {
    if (failure.error != kErrorSharingViolation) return failure.error;
    RunLog(kLogDestinationBusy, failure.error, LogUtf16(failure.path), kErrorInstallAlreadyRunning);
    return kErrorInstallAlreadyRunning;
}

// Returns the items and the product folder to their state before the
// attempt. Files that were present stay untouched, and so does a folder
// that they keep from being empty; a folder holding only its marker goes
// with it.
void UndoAttempt(ExtractionSet* set, const wchar_t* folder) {
    for (int32_t i = 0; i < set->itemCount; ++i) {
        PackageItem* item = &set->items[i];
        ItemOutput* output = &set->outputs[i];
        DiscardTemporaryOutput(&output->outFile, output->tempPath);
        ReleaseFileLock(&output->lock);
        std::memset(output, 0, sizeof *output);
        std::memset(item->outPath, 0, sizeof item->outPath);
    }
    ReleaseProductFolder(&set->folderHold);
    RemoveProductFolderIfEmpty(folder);
}

// The first base folder: Installer in the Windows directory. When the
// Windows directory is unknown, the product folder is formed from the empty
// path, at the root of the current drive.
bool UseInstallerFolder(wchar_t* folder) {
    if (!InstallerFolderPath(folder, kPathBufferSize)) return false;
    if (folder[0]) CreateFolderIfMissing(folder);
    return true;
}

// One output record per item, for the writer and the lock.
bool MakeOutputRecords(ExtractionSet* set) {
    if (set->outputs) return true;
    size_t count = set->itemCount > 0 ? static_cast<size_t>(set->itemCount) : 1;
    set->outputs = static_cast<ItemOutput*>(PlatformAlloc(kMemZeroInit, count * sizeof(ItemOutput)));
    return set->outputs != nullptr;
}

}  // namespace

StatusValue PrepareDestination(ExtractionSet* set, const char* productCode, const wchar_t* browsePrompt,
                               wchar_t* destinationFolder, bool unattended) {
    if (!MakeOutputRecords(set)) return MakeStatus(PlatformLastError, kErrorNotEnoughMemory, kLineDestinationNotMade);
    bool haveBase = UseInstallerFolder(destinationFolder);
    AttemptFailure failure = {};
    for (;;) {
        uint32_t error = haveBase ? OpenAllOutputFiles(set, productCode, destinationFolder, &failure)
                                  : Failed(&failure, kErrorFilenameExcedRange, destinationFolder);
        if (error == kErrorSuccess) return StatusOf(kErrorSuccess, 0);
        UndoAttempt(set, destinationFolder);
        // Nobody is there to pick a folder, and a browser would wait for
        // ever: the run ends, and its exit code says what went wrong.
        if (unattended) return StatusOf(UnattendedFailureCode(failure), kLineDestinationNotMade);
        // The loop ends only when every file is open or the user cancels;
        // a choice without a file-system path simply asks again.
        BrowseOutcome outcome = BrowseForBaseFolder(browsePrompt, destinationFolder);
        if (outcome == BrowseOutcome::kCancelled) {
            RunLog(kLogBrowserAnswer, "cancelled");
            return StatusOf(kErrorCancelled, kLineBrowseCancelled);
        }
        RunLog(kLogBrowserAnswer, outcome == BrowseOutcome::kChosen ? LogUtf16(destinationFolder)
                                                                     : "a choice without a file-system path");
        haveBase = outcome == BrowseOutcome::kChosen;
    }
}

uint32_t OpenItemOutput(ExtractionSet* set, int32_t index, const wchar_t* temporaryFolder, OutputRights rights) {
    PackageItem* item = &set->items[index];
    ItemOutput* output = &set->outputs[index];
    output->outFile = nullptr;
    if (ClaimedByEarlierItem(set, index)) return kErrorSuccess;
    if (LockPresentFile(*item, output)) return kErrorSuccess;
    // A present file that is not the payload is replaced once the payload
    // has been written; one that someone holds open cannot be, and the
    // attempt fails now, as it did when the file was overwritten in place.
    uint32_t error = ReplaceableAtPath(item->outPath);
    if (error) return error;
    return CreateTemporaryOutput(temporaryFolder, index, output->tempPath, &output->outFile, rights);
}
