// The names of the files a cabinet holds, read from its header and its file
// list (CFHEADER and CFFILE), which stand uncompressed at its start: enough to
// tell whether it holds what the installer will look for in it, without
// reading its data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/byte_files.h"

// Gives up to `size` bytes from the start of the cabinet (fewer only when it
// is shorter).
using CabinetHeadReader = std::function<Bytes(size_t size)>;

// The name of every file whose data begin in this cabinet, in the order of
// its file list. `what` names the cabinet in the PackError thrown for one
// that is no cabinet or ends inside its file list.
std::vector<std::string> CabinetFileNames(const CabinetHeadReader& readHead, const std::string& what);

// The same for a cabinet file.
std::vector<std::string> CabinetFileNamesOfFile(const std::string& path, const std::string& what);
