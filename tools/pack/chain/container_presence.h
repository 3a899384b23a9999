// A file that holds no container at all, told apart from one whose container
// is damaged: the first is most likely the wrong file, the second a setup to
// look into.
#pragma once

#include <string>
#include <vector>

#include "chain/blob_locator.h"

// Throws "no container found in PATH" with the likeliest reason when the
// file's only blob ends in no entry trailer of either type: a
// VerificationError for a setup cut short (a setup that would not install),
// a PackError for a file that is no setup at all.
void RefuseFileWithoutContainer(const std::string& path, const ByteSource& file,
                                const std::vector<LocatedBlob>& blobs);
