// Files that a run replaces in a product folder are kept aside, inside the
// folder, until the installer has succeeded: a run that does not succeed
// puts them back, byte for byte, and one that was killed is settled by the
// next run for the product.
//
// On disk: the previous files stand under their own names in the folder
// "msistub.previous" of the product folder; the names this run placed where
// nothing stood have an empty folder of the same name in "msistub.added". The
// new set is what stands at the names in the product folder itself.
#pragma once

#include <cstdint>

// The handle a run holds on its aside folder while files are kept there, so
// that another run for the product never settles them (a HANDLE, or null).
struct KeptAside {
    void* folder;
};

// Before a file is moved to `path` (in `folder`): what stands there is moved
// into the aside folder under its name (`*replaced` set), or, when nothing
// stands there, the name is noted as added. Returns 0, or the error that
// kept it from being set aside (the file is then not to be replaced).
uint32_t SetAsideBeforePlacing(KeptAside* aside, const wchar_t* folder, const wchar_t* path, uint32_t* replaced);

// Puts the previous files back at their names and removes the aside
// folders; with `removeAdded`, what stands at each added name goes too
// (otherwise the caller decides about those files). Nothing happens at the
// names when nothing was set aside.
void RestorePrevious(KeptAside* aside, const wchar_t* folder, bool removeAdded);

// The new files stay: the previous ones and the aside folders are deleted.
void DropPrevious(KeptAside* aside, const wchar_t* folder);

// At the start of a run, before anything else is done in the product
// folder: files left aside by a run that was killed are settled. The set
// whose main.msi has the package code Windows Installer has registered for
// `productCode` stays, else the previous set; the other goes. Nothing when
// no files are aside, or another run holds them.
void SettleInterruptedPlacing(const wchar_t* folder, const wchar_t* productCode);

// True when the folder holds files aside.
bool HoldsFilesAside(const wchar_t* folder);
