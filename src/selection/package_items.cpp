/*
 * Turns signed payload entries into PackageItems and keeps the item array consistent. The array
 * grows by one zeroed slot before each item is loaded into it. An item is named, then filled from
 * its entry's signature, and the outcome is logged. A later item is checked against all earlier
 * ones for a same-named file with other content. When selection finds nothing, the refusal status
 * comes with the caller's error text copied out.
 */
#include "selection/package_items.h"

#include <cstdio>
#include <cstring>

#include "core/run_log.h"
#include "core/status_lines.h"
#include "format/read_entry.h"
#include "platform/platform.h"

bool LoadPackageItem(const BlobTable* table, uint32_t blobIndex, uint32_t entryId, PackageItem* item,
                     const char* name) {
    // Zeroing first means that a failed load leaves only the name, which is set even for an
    // out-of-range blob so the caller can log it.
    std::memset(item, 0, sizeof(*item));
    std::snprintf(item->fileName, sizeof(item->fileName), "%s", name);
    // Checked before table->blobs is indexed; entryId then stays 0.
    if (blobIndex >= table->blobCount) return false;
    item->entryId = entryId;
    StatusValue status = LocateSignedPayload(table->blobs[blobIndex], entryId, &item->payload);
    if (StatusFailed(status)) {
        RunLog(kLogEntryFailed, entryId, LogAnsi(item->fileName), StatusCode(status), StatusLine(status));
        return false;
    }
    RunLog(kLogEntrySigned, entryId, LogAnsi(item->fileName), LogDigest(item->payload.digest));
    return true;
}

bool ClashesWithEarlierItem(const PackageItem* items, int32_t index) {
    const PackageItem& later = items[index];
    for (int32_t i = 0; i < index; ++i) {
        const PackageItem& earlier = items[i];
        if (PlatformCompareNoCase(earlier.fileName, later.fileName) != 0) continue;
        // The same name with the same digest passes, since both would write identical bytes; only
        // differing content is a clash.
        if (std::memcmp(earlier.payload.digest, later.payload.digest, kDigestSize) != 0) return true;
    }
    return false;
}

PackageItem* GrowItemArray(PackageItem* items, int32_t count) {
    // INT32_MAX is refused because the grown count would no longer fit itemCount; for example,
    // count 3 allocates 4 items.
    if (count < 0 || count == INT32_MAX) return nullptr;
    size_t bytes = (static_cast<size_t>(count) + 1) * sizeof(PackageItem);
    if (!items) return static_cast<PackageItem*>(PlatformAlloc(kMemZeroInit, bytes));
    // The moveable flag lets the block move; on failure the old array stays valid, so callers
    // assign the result only when it is not null.
    return static_cast<PackageItem*>(PlatformReAlloc(items, bytes, kMemMoveable | kMemZeroInit));
}

StatusValue RefuseSelection(const char16_t* badPackageText, char16_t* errorText, size_t errorTextSize) {
    if (errorTextSize > 0) {
        size_t length = 0;
        // Copies at most errorTextSize - 1 units, so a size of 1 yields just a terminator, and
        // size 0 writes nothing.
        for (; length + 1 < errorTextSize && badPackageText[length]; ++length)
            errorText[length] = badPackageText[length];
        errorText[length] = 0;
    }
    return StatusOf(kErrorInvalidData, kLineNoPackage);
}
