// The packing tool's resource writer over whole stub images made of the
// input, as `pack` and `stub` run it on a vendor's --stub: each image is
// refused with a message, or gives an image whose resources read back item
// for item and whose key the launcher's lookup finds. Nothing is read or
// written outside either image.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/pack_error.h"
#include "fuzz_check.h"
#include "resource_items.h"
#include "setup/stub_resource_section.h"
#include "setup/stub_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes image(data, data + size);
    std::vector<ResourceItem> items;
    try {
        items = ReadStubResources(image, "fuzz.exe");
    } catch (const PackError& refusal) {
        FUZZ_CHECK(*refusal.what() != '\0');
        return 0;
    }
    // What the packer writes into every stub: the verification key.
    const ResourceKey keyType = ResourceId(kResourceTypeRcdata), keyName = ResourceName("MSISTUB_VERIFICATION_KEY");
    std::vector<ResourceItem> branded;
    for (const ResourceItem& item : items)
        if (!(item.type == keyType && item.name == keyName)) branded.push_back(item);
    const Bytes key(276, 0x5A);
    branded.push_back({keyType, keyName, 0x409, 0, key});

    Bytes written;
    try {
        written = WriteStubResources(image, branded, "fuzz.exe");
    } catch (const PackError& refusal) {
        FUZZ_CHECK(*refusal.what() != '\0');
        return 0;
    }
    std::optional<std::vector<ResourceItem>> back;
    try {
        back = ReadStubResources(written, "fuzz.exe");
    } catch (const PackError&) {
    }
    FUZZ_CHECK(back);
    FUZZ_CHECK(SameResourceItems(branded, *back));
    FUZZ_CHECK(FindRcdataResource(written, "MSISTUB_VERIFICATION_KEY") == key);
    return 0;
}
