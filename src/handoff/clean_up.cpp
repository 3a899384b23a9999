#include <windows.h>

#include "core/run_log.h"
#include "extract/chunk_writer.h"
#include "extract/file_lock.h"
#include "extract/kept_aside.h"
#include "extract/product_folder_hold.h"
#include "extract/product_folder_marker.h"
#include "extract/temporary_output.h"
#include "handoff/clean_up.h"
#include "handoff/product_registration.h"
#include "handoff/sweep_cached_packages.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win32_api.h"

namespace {

// Files are deleted only when the installation failed and left no product
// registered: a product that is installed, now or from before, may need them.
bool ShouldDelete(uint32_t installerResult, const char* productCode) {
    return installerResult != 0 && !IsProductRegistered(productCode);
}

const char* KeptWhy(uint32_t installerResult) {
    return installerResult == 0 ? "the installation succeeded" : "the product is registered";
}

// A file still open under its temporary name goes with its handle; the
// locks go, so that what the outcome requires can be done at the names.
void CloseItem(ItemOutput* output) {
    DiscardTemporaryOutput(&output->outFile, output->tempPath);
    ReleaseFileLock(&output->lock);
}

// A file at the item's name is this run's to delete only when this run put
// it there, or when the installer was given it; a run that stopped before
// that leaves what stood in the folder as it was. A file this run replaced
// is back when the installation did not succeed, and stays.
void ReleaseItem(const PackageItem& item, const ItemOutput* output, uint32_t installerResult, const char* productCode,
                 bool allPlaced) {
    if (output && output->replaced && !InstallationSucceeded(installerResult)) return;
    bool placed = output && output->placed;
    if (!(allPlaced || placed) || !item.outPath[0] || !FileExists(item.outPath)) return;
    if (ShouldDelete(installerResult, productCode)) {
        bool deleted = g_win32.DeleteFileW(item.outPath) != 0;
        RunLog(deleted ? kLogCleanupDeleted : kLogCleanupKept, LogUtf16(item.outPath),
               deleted ? "the run did not install the product" : "it could not be deleted");
    } else {
        RunLog(kLogCleanupKept, LogUtf16(item.outPath), KeptWhy(installerResult));
    }
}

}  // namespace

void CleanUpExtraction(ExtractionSet* set, uint32_t installerResult, const char* productCode,
                       const wchar_t* destinationFolder) {
    ReleaseChunkWriter(set);
    if (set->outputs)
        for (int32_t i = 0; i < set->itemCount; ++i) CloseItem(&set->outputs[i]);
    // The files replaced by this run stay aside until the installer has
    // succeeded; otherwise they are back at their names. The files it added
    // where nothing stood go or stay as the outcome requires, below.
    if (InstallationSucceeded(installerResult)) DropPrevious(&set->aside, destinationFolder);
    else
        RestorePrevious(&set->aside, destinationFolder, false);
    if (set->items) {
        for (int32_t i = 0; i < set->itemCount; ++i)
            ReleaseItem(set->items[i], set->outputs ? &set->outputs[i] : nullptr, installerResult, productCode,
                        set->allPlaced != 0);
        PlatformFree(set->items);
        set->items = nullptr;
        set->itemCount = 0;
    }
    PlatformFree(set->outputs);
    set->outputs = nullptr;
    bool registered = IsProductRegistered(productCode);
    if (productCode[0]) RunLog(kLogRegistration, productCode, registered ? "yes" : "no");
    // The run's hold on its folder ends here, right before the folder is
    // removed by name: a removal through the held handle would need it to
    // hold the folder for deletion, which would deny the moves of this run's
    // files into the folder. What comes between is this run's own removal
    // of a folder that no installed product needs.
    ReleaseProductFolder(&set->folderHold);
    if (!destinationFolder[0] || !FileExists(destinationFolder)) return;
    if (registered)
        RunLog(kLogFolderKept, LogUtf16(destinationFolder), "the product is registered");
    else if (RemoveProductFolderIfEmpty(destinationFolder))
        RunLog(kLogFolderRemoved, LogUtf16(destinationFolder));
    else
        RunLog(kLogFolderKept, LogUtf16(destinationFolder), "it is not empty or could not be removed");
}
