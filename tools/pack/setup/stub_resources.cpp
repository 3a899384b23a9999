#include "setup/stub_resources.h"

#include <openssl/pem.h>

#include <algorithm>

#include "files/pack_error.h"
#include "format/certificate_table.h"
#include "format/entry_format.h"
#include "format/verification_key.h"
#include "setup/resource_tree.h"
#include "setup/stub_location.h"

namespace {
constexpr char kKeyResourceName[] = "MSISTUB_VERIFICATION_KEY";
// A stub's resources take some hundred KiB; a larger section is read no
// further than the resource reader would take anyway.
constexpr uint32_t kLargestResourceSection = 64u << 20;

// An image in memory past 4 GiB is no stub the launcher could be; its
// headers lie at its start.
ByteSource ImageSource(const Bytes& image) {
    return MemorySource(image.data(), static_cast<uint32_t>(std::min<uint64_t>(image.size(), UINT32_MAX)));
}

// The resource directory's bytes, from its first to the end of the mapped
// part of the section that holds it, and where they start in the file.
struct ResourceBytes {
    Bytes bytes;
    uint32_t rva;
    uint32_t fileOffset;
};
std::optional<ResourceBytes> ReadResourceBytes(const ByteSource& image) {
    PeHeaders headers;
    if (!ReadPeHeaders(image, &headers) || headers.directoryCount <= kPeResourceDirectory) return std::nullopt;
    uint8_t directory[8];
    if (!ReadSourceBytes(image, static_cast<uint32_t>(PeDirectoryOffset(headers, kPeResourceDirectory)), directory,
                         sizeof directory))
        return std::nullopt;
    const uint32_t rva = ReadU32Le(directory);
    if (rva == 0 || ReadU32Le(directory + 4) == 0) return std::nullopt;
    for (uint32_t i = 0; i < headers.sectionCount; ++i) {
        PeSection section;
        if (!ReadPeSection(image, headers, i, &section)) return std::nullopt;
        // Bytes past the virtual size are not mapped, so no resource lies there.
        const uint32_t mapped = section.virtualSize ? std::min(section.rawSize, section.virtualSize) : section.rawSize;
        if (rva < section.address || uint64_t{rva} >= uint64_t{section.address} + mapped) continue;
        const uint64_t start = uint64_t{section.rawOffset} + (rva - section.address);
        const uint32_t length = std::min(section.address + mapped - rva, kLargestResourceSection);
        if (start > image.size) return std::nullopt;
        ResourceBytes found{Bytes(length), rva, static_cast<uint32_t>(start)};
        if (!ReadSourceBytes(image, found.fileOffset, found.bytes.data(), length)) return std::nullopt;
        return found;
    }
    return std::nullopt;
}
}  // namespace

std::optional<ResourceContent> LocateRcdataResource(const ByteSource& image, const std::string& name) {
    std::optional<ResourceBytes> resources = ReadResourceBytes(image);
    if (!resources) return std::nullopt;
    std::string why;
    std::optional<std::vector<ResourceItem>> items =
        ParseResourceSection(resources->bytes.data(), resources->bytes.size(), resources->rva, &why);
    if (!items) return std::nullopt;
    const ResourceItem* item = FindResource(*items, ResourceId(kResourceTypeRcdata), ResourceName(name));
    if (!item) return std::nullopt;
    return ResourceContent{resources->fileOffset + (item->dataRva - resources->rva),
                           static_cast<uint32_t>(item->data.size())};
}

std::optional<Bytes> FindRcdataResource(const Bytes& image, const std::string& name) {
    std::optional<ResourceContent> found = LocateRcdataResource(ImageSource(image), name);
    if (!found) return std::nullopt;
    return Bytes(image.begin() + found->offset, image.begin() + found->offset + found->length);
}

KeyPtr StubVerificationKey(const ByteSource& stub, const std::string& stubPath) {
    std::optional<ResourceContent> found = LocateRcdataResource(stub, kKeyResourceName);
    if (!found)
        throw PackError(stubPath + " carries no msistub verification key (resource " + kKeyResourceName +
                        "), so it is no msistub launcher; " + InstalledStubAdvice());
    // Only a resource of the key's size is read: anything else does not load.
    uint8_t blob[kVerificationKeySize];
    const unsigned char* cursor = blob;
    KeyPtr key(found->length == kVerificationKeySize && ReadSourceBytes(stub, found->offset, blob, sizeof blob)
                   ? b2i_PublicKey(&cursor, static_cast<long>(sizeof blob))
                   : nullptr);
    if (!key) throw PackError("the verification key resource of " + stubPath + " cannot be loaded");
    return key;
}

KeyPtr StubVerificationKey(const Bytes& stub, const std::string& stubPath) {
    return StubVerificationKey(ImageSource(stub), stubPath);
}
