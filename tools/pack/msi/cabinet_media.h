// Cabinets against the MSI's Media and File tables: msiexec looks for each
// external cabinet under the name the Media table gives it, beside the
// package, and in each cabinet for every compressed file of its Media row's
// range under its File key; a cabinet under another name, or one that lacks a
// file, fails the install on the user's machine.
#pragma once

#include <string>
#include <vector>

#include "msi/msi_facts.h"

// Throws PackError for a cabinet the Media table does not name, a cabinet
// the table names that is not given, and any cabinet for an MSI that embeds
// its own.
void CheckCabinetsMatchMedia(const MsiFacts& facts, const std::vector<std::string>& cabinetPaths,
                             const std::string& source);

// Throws PackError, naming the keys, when a cabinet (external, at its path
// among `cabinetPaths`, or embedded) lacks a compressed file that the File
// table places in its Media row's range, or holds a file outside that range.
// Files stored beside the package are not looked for.
void CheckCabinetContents(const MsiFacts& facts, const std::string& msiPath,
                          const std::vector<std::string>& cabinetPaths, const std::string& source);
