// The extraction's selection: every x64 package line of every blob, each
// with its cabinets, where an installation takes the one line for the user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/blob_table.h"
#include "core/status.h"
#include "selection/package_item.h"
#include "selection/package_line.h"

// `first` starts zeroed and `set` empty. On success `first` holds the fields
// of the first x64 package line and the set holds the items of every x64
// package line, each named "<first language id of its line>\<file name>"
// ("1033\main.msi", "1033\product.cab"), so that each line's files go to a
// folder of their own. `*lineCount` receives the number of lines taken. On
// failure (no x64 package line, an item that cannot be read, two items of
// one name with other contents) `errorText` receives `badPackageText` and
// the result is (13, kLineNoPackage); items already counted stay in the set
// for the clean-up.
StatusValue SelectEveryPackage(const BlobTable* table, PackageChoice* first, PackageSet* set, int32_t* lineCount,
                               const char16_t* badPackageText, char16_t* errorText, size_t errorTextSize);
