// Reading a named RCDATA resource out of a PE32+ stub, natively: the
// verification key the stub's build stored there tells the packing tool
// which signing key the launcher will accept.
#pragma once

#include <optional>
#include <string>

#include "chain/signing_key.h"
#include "files/byte_files.h"
#include "format/byte_source.h"

// Where the content of the RCDATA resource `name` (compared without case,
// as the system's lookup compares it), first language, stands in the image:
// read with the resource reader the stub writer uses, so the key found is
// the key the writer replaces. Nothing when the image is no PE32+ file, has
// no such resource, or a resource section that reader refuses.
struct ResourceContent {
    uint32_t offset;
    uint32_t length;
};
std::optional<ResourceContent> LocateRcdataResource(const ByteSource& image, const std::string& name);
std::optional<Bytes> FindRcdataResource(const Bytes& image, const std::string& name);

// The key the launcher in `stub` checks every entry with. Throws PackError
// when the stub carries none (no msistub launcher, or one built before the
// key became a resource) or one that does not load.
KeyPtr StubVerificationKey(const ByteSource& stub, const std::string& stubPath);
KeyPtr StubVerificationKey(const Bytes& stub, const std::string& stubPath);
