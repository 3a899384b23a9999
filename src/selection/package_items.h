// Filling PackageItems from payload entries and growing the item array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "selection/package_item.h"
#include "container/blob_table.h"
#include "core/status.h"

// Zeroes `item`, names it `name` (cut to 260 characters) and locates the
// payload entry `entryId` of blob `blobIndex` in its payload record, with the
// digest its signature was made over (LocateSignedPayload). True exactly when
// the entry was found and its signature opened.
bool LoadPackageItem(const BlobTable* table, uint32_t blobIndex, uint32_t entryId, PackageItem* item,
                     const char* name);

// True when an item in front of `index` has the same file name, in any letter
// case, but other content. Both would be written to one path, and the one
// that reached it first would win: the package is then not what was signed
// as a whole, whichever that is. Content is compared by its SHA-256.
bool ClashesWithEarlierItem(const PackageItem* items, int32_t index);

// The item array with one more zero-filled element at index `count`, or null
// when it cannot grow (the old array is then unchanged and still valid).
PackageItem* GrowItemArray(PackageItem* items, int32_t count);

// A selection that found nothing to write: the damaged-setup text (as much
// of it as fits `errorText`) and 13 at the no-package site.
StatusValue RefuseSelection(const char16_t* badPackageText, char16_t* errorText, size_t errorTextSize);
