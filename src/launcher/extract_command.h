// The launcher's own switch "/extract FOLDER": the package files are
// written to FOLDER and nothing is installed. It is never passed to msiexec.
#pragma once

#include <cstdint>

enum class ExtractCommand {
    kNone,     // no extract switch: an installation
    kValid,    // the switch, its folder, and nothing else but what may stand beside them
    kInvalid,  // the switch with no folder, a switch in the folder's place, or another argument
};

struct ExtractRequest {
    ExtractCommand command;
    int32_t folderIndex;  // the folder's argument, for kValid; else 0
};

// True for "/extract" or "-extract", in any letter case.
bool IsExtractSwitch(const char16_t* argument);

// Looks at arguments 1 to count-1. Beside "/extract FOLDER" only the quiet
// and no-modal switches and one msiexec log switch with its path may stand,
// in any order. A folder or log path that begins with "/" or "-" counts as a
// switch in its place.
ExtractRequest FindExtractRequest(char16_t* const* arguments, int32_t count);
