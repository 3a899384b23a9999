// Removing a product folder of the launcher's with everything in it, without
// ever reaching through a link to what lies outside.
#pragma once

#include <cstdint>

enum class TreeRemoval : uint8_t {
    kRemoved,   // the folder is gone
    kLeft,      // something could not be removed (in use, denied); the rest went
    kLinkLeft,  // a link that this system would only remove through its target
    kTimeUp,    // the deadline passed before the folder was done
};

struct TreeRemovalResult {
    TreeRemoval outcome;
    uint32_t error;  // the Windows error that left something, else 0
};

// Removes `folder` and everything below it, its marker last, so that a
// folder left partly removed stays marked for the next run. A link (junction,
// symbolic link) inside is removed as a link; its target is never opened,
// listed or deleted. Entries that cannot be removed are left and the rest
// goes on; nothing new is started once the tick count passes `deadline`.
TreeRemovalResult RemoveFolderTree(const wchar_t* folder, uint64_t deadline);
