// A run's hold on its product folder: from the moment it makes or takes the
// folder until its clean-up ends, the run holds it open without sharing it
// for deletion. Another run's sweep, which opens a folder for deletion
// before it removes anything in it, then leaves the folder whole, and
// nobody can rename the folder away meanwhile.
#pragma once

#include <cstdint>

// Opens `folder` itself (never what a link names) and holds it. Returns 0
// with `*held`, or the error: kErrorAlreadyExists when what stands there is
// not a plain folder.
uint32_t HoldProductFolder(const wchar_t* folder, void** held);

// Ends the hold, if any.
void ReleaseProductFolder(void** held);
