// The check after a setup is written: its file read as the launcher reads
// itself, with the launcher's own placement decision. A setup whose launcher
// would find another container, or the right one elsewhere, is never handed
// to a vendor as packed.
#pragma once

#include <cstdint>
#include <string>

#include "chain/placement.h"
#include "files/byte_files.h"

// Throws PackError, naming `outputPath`, unless the written file (still
// under its temporary name in `setup`) holds exactly one container, at
// `placement` (End, Certificate or Tag), whose bytes are those of `chain`.
void CheckSetupReadsBack(PartialFile* setup, PartialFile* chain, uint64_t chainSize, Placement placement,
                         const std::string& outputPath);
