// The mark that tells a product folder this launcher made from any other
// folder: a small file of fixed name and content inside it. Only a marked
// folder is ever removed by a later run, once its product is gone.
#pragma once

// The marker's name inside the product folder.
extern const wchar_t kProductFolderMarkerName[];

// Puts the marker into `folder`, which the caller has just made. A folder
// left unmarked (the write failed) is simply never removed by a later run.
void MarkProductFolder(const wchar_t* folder);

// True when `folder` holds the marker as a plain file (no link) with exactly
// the marker's content.
bool IsMarkedProductFolder(const wchar_t* folder);

// Removes `folder` when it is empty, or holds nothing but the marker, which
// then goes with it; a folder holding anything else stays as it is, marker
// and all. True when the folder was removed.
bool RemoveProductFolderIfEmpty(const wchar_t* folder);
