// The file an item's content is written to: made under a temporary name
// that the system deletes should the launcher die, and moved to the item's
// name only once its content has proved to be the signed one.
#pragma once

#include <cstdint>

#include "selection/package_item.h"

// A temporary name is longer than most file names: where it runs past the
// 260 units of a plain path, it is given in the long form (\\?\), which
// takes it in any folder that the item's own name fits.
constexpr uint32_t kTemporaryPathSize = kItemTextSize + 64;

// The rights a new output file gets.
enum class OutputRights {
    kProtected,  // its own: only the system, administrators and the owner may change it
    kInherited,  // what its folder gives, for files an administrator takes elsewhere
};

// Makes a new file in `folder` under a name of this process's own (the item
// `index` tells the names of one run apart), opened for writing, denying
// others every access but reading, and marked for deletion: it goes with
// the last handle, so a run that is killed leaves no part of it behind.
// Sets `tempPath` (kTemporaryPathSize units) and `*file`; returns 0 or the
// error.
uint32_t CreateTemporaryOutput(const wchar_t* folder, int32_t index, wchar_t* tempPath, void** file,
                               OutputRights rights = OutputRights::kProtected);

// Keeps the file after all and renames it, through its handle, to `path`,
// replacing what stands there. Returns 0, or the error; the file is then
// marked for deletion again and keeps its temporary name.
uint32_t MoveTemporaryOutput(void* file, const wchar_t* path);

// Renames a file that MoveTemporaryOutput moved back to its temporary name
// and marks it for deletion again. Returns 0, or the error.
uint32_t ReturnToTemporaryName(void* file, const wchar_t* tempPath);

// Closes the writing handle and returns a handle that reads the same file
// and denies writing and deleting, or null (the writing handle is closed
// either way). The installer's read cannot meet a writer, so the writing
// handle has to go; the reading handle is opened from it, not by name, so
// it can only be the file that was written.
void* LockMovedOutput(void* file);

// 0 when nothing stands at `path`, or what stands there could be replaced
// now (nobody holds it open; probed with a delete access that shares
// nothing); else the error that keeps it, 32 when someone holds it open.
uint32_t ReplaceableAtPath(const wchar_t* path);

// Closes a temporary output that is not to be kept: the system deletes it.
void DiscardTemporaryOutput(void** file, const wchar_t* tempPath);
