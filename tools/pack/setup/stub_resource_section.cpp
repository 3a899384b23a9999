/*
 * Reads and rewrites the resource section of a PE32+ launcher stub. FindLayout parses the headers
 * and the section table, refusing sections that overlap in the file or in memory or that sit over
 * the headers, and then picks the section whose start is the resource directory's address.
 * ReadStubResources parses that section into items. WriteStubResources works only on an unsigned
 * stub whose resource section is last, or is followed only by the base relocations. It builds a
 * new section from the items, moves the relocations behind it, and patches section headers, data
 * directories, image size, initialized-data size and checksum, each through the bounds-checked
 * PutU32.
 */
#include "setup/stub_resource_section.h"

#include <algorithm>

#include "chain/pe_image.h"
#include "files/pack_error.h"
#include "format/certificate_table.h"
#include "format/entry_format.h"
#include "setup/stub_location.h"

namespace {
using Section = PeSection;

// Sections stay in table order, which FindLayout has checked is also address order.
struct StubLayout {
    PeHeaders headers;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    std::vector<Section> sections;
    size_t resources;  // index of the resource section
};


uint32_t U32(const Bytes& image, uint64_t at) { return ReadU32Le(image.data() + at); }

// Every refusal ends with advice on which bare stub to use instead.
[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw PackError("cannot write resources into the stub " + path + ": " + why + "; " + InstalledStubAdvice());
}

uint64_t DirectoryAt(const StubLayout& layout, uint32_t index) { return PeDirectoryOffset(layout.headers, index); }
uint64_t OptionalField(const StubLayout& layout, uint32_t at) { return uint64_t{layout.headers.optionalHeaderOffset} + at; }

// The sections are taken by value, so sorting leaves the caller's table order alone. Sections
// without file data occupy no bytes and are dropped first. For example, one at 0x400 with 0x200
// bytes followed by one at 0x500 is refused, since 0x600 > 0x500.
void RefuseOverlappingSections(std::vector<Section> sections, const std::string& path) {
    sections.erase(std::remove_if(sections.begin(), sections.end(), [](const Section& s) { return s.rawSize == 0; }),
                   sections.end());
    std::sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) { return a.rawOffset < b.rawOffset; });
    for (size_t i = 1; i < sections.size(); ++i)
        if (uint64_t{sections[i - 1].rawOffset} + sections[i - 1].rawSize > sections[i].rawOffset)
            Refuse(path, "two of its sections share bytes of the file");
}

// A section with no virtual size is taken to span its raw size in memory.
uint64_t SectionEnd(const Section& section) {
    return uint64_t{section.address} + (section.virtualSize ? section.virtualSize : section.rawSize);
}

// Every field the new image gets is written through this: a layout that
// slipped past the checks above fails here instead of writing elsewhere.
void PutU32(Bytes* image, uint64_t at, uint32_t value) {
    // The check is written as a subtraction so that at + 4 cannot wrap around.
    if (at > image->size() || image->size() - at < 4)
        throw PackError("a field of the stub's headers lies outside the image being written");
    WriteU32Le(image->data() + at, value);
}

StubLayout FindLayout(const Bytes& image, const std::string& path) {
    // The byte source takes a 32-bit size, so a larger image is seen only up to its first 4 GiB.
    const ByteSource source =
        MemorySource(image.data(), static_cast<uint32_t>(std::min<uint64_t>(image.size(), UINT32_MAX)));
    StubLayout layout{};
    if (!ReadPeHeaders(source, &layout.headers))
        throw PackError("the stub " + path + " is not a 64-bit Windows executable (PE32+)");
    layout.sectionAlignment = U32(image, OptionalField(layout, kPeSectionAlignmentAt));
    layout.fileAlignment = U32(image, OptionalField(layout, kPeFileAlignmentAt));
    // The relocation directory's index lies past the resource directory's in the PE format.
    // Requiring a count beyond it therefore means both entries exist and can be read and written.
    if (layout.headers.directoryCount <= kPeRelocationDirectory)
        Refuse(path, "its headers have no room for the resource directory");
    // Both alignments must be powers of two of at least 512: 0x200 passes, while 0x300 and 256
    // fail.
    auto powerOfTwo = [](uint32_t value) { return value >= 512 && (value & (value - 1)) == 0; };
    if (!powerOfTwo(layout.fileAlignment) || !powerOfTwo(layout.sectionAlignment))
        Refuse(path, "its section alignment is not one the loader accepts");

    const uint32_t count = layout.headers.sectionCount;
    const uint64_t table = layout.headers.sectionTableOffset;
    // The offset of the directory entry after the last one in the header marks where the
    // directories end. A section table starting earlier would share bytes with directory fields.
    if (table < DirectoryAt(layout, std::min(layout.headers.directoryCount, kPeDirectoriesInHeader)))
        Refuse(path, "its section table overlaps its data directories");
    const uint64_t headersEnd = table + uint64_t{count} * kPeSectionHeaderSize;
    if (headersEnd > image.size()) Refuse(path, "its section table is cut short");
    for (uint32_t i = 0; i < count; ++i) {
        Section section;
        if (!ReadPeSection(source, layout.headers, i, &section)) Refuse(path, "its section table is cut short");
        // The raw extent is summed in 64 bits, so a large offset plus size cannot wrap past the
        // file size check.
        if (uint64_t{section.rawOffset} + section.rawSize > image.size())
            Refuse(path, "a section lies outside the file");
        // A section over the headers would be cut off, or written over
        // them, when its neighbours are rewritten.
        if (section.rawSize != 0 && section.rawOffset < headersEnd)
            Refuse(path, "a section's data lie inside its headers");
        // The loader maps each section behind the one before it; two that
        // share addresses would let a reader take one section's bytes for
        // another's, and the written resources for something else.
        if (i > 0 && section.address < SectionEnd(layout.sections.back()))
            Refuse(path, "its sections are not in address order, or overlap in memory");
        layout.sections.push_back(section);
    }
    RefuseOverlappingSections(layout.sections, path);
    // The resource section must start exactly at the resource directory's address. A directory
    // that points inside a section, or at 0, finds no section.
    uint32_t resourceRva = U32(image, DirectoryAt(layout, kPeResourceDirectory));
    layout.resources = layout.sections.size();
    for (size_t i = 0; i < layout.sections.size(); ++i)
        if (layout.sections[i].address == resourceRva && resourceRva != 0) layout.resources = i;
    if (layout.resources == layout.sections.size())
        throw PackError("the stub " + path + " has no resource section, so it is no msistub launcher; " +
                        InstalledStubAdvice());
    return layout;
}

std::vector<ResourceItem> ParseItems(const Bytes& image, const StubLayout& layout, const std::string& path) {
    const Section& section = layout.sections[layout.resources];
    // Bytes past the virtual size are not mapped, so no resource lies there.
    uint32_t size = section.virtualSize ? std::min(section.rawSize, section.virtualSize) : section.rawSize;
    std::string why;
    std::optional<std::vector<ResourceItem>> items =
        ParseResourceSection(image.data() + section.rawOffset, size, section.address, &why);
    if (!items) Refuse(path, "its resource section is damaged (" + why + ")");
    return *items;
}

// Rounds up to a multiple of `to`; for example, 0x1234 aligned to 0x200 gives 0x1400. The result
// is cut to 32 bits.
uint32_t AlignUp(uint64_t value, uint32_t to) { return static_cast<uint32_t>((value + to - 1) / to * to); }

// Only the base relocations may follow the resources: nothing but their data
// directory points at them, so they can move.
void CheckMovable(const Bytes& image, const StubLayout& layout, const std::string& path) {
    const Section& resources = layout.sections[layout.resources];
    // Counts the sections that come after the resources, in table order, which is also address
    // order here.
    size_t following = layout.sections.size() - layout.resources - 1;
    uint32_t relocations = U32(image, DirectoryAt(layout, kPeRelocationDirectory));
    if (following > 1) Refuse(path, "more than one section follows its resource section");
    if (following == 1) {
        const Section& last = layout.sections.back();
        // The following section is taken for the relocations only when the relocation directory
        // starts exactly at its address.
        if (relocations != last.address)
            Refuse(path, "the section after its resource section holds more than the base relocations");
        // The relocations must sit directly behind the resource data in the file, because the
        // rewrite cuts the file at the resource section and appends them again.
        if (last.rawOffset != uint64_t{resources.rawOffset} + resources.rawSize)
            Refuse(path, "its last sections do not follow each other in the file");
    }
    // Any other directory pointing at or behind the resources would go stale once the section
    // grows and the relocations move. The security directory is skipped because it holds a file
    // offset, not an address.
    for (uint32_t index = 0; index < std::min(layout.headers.directoryCount, kPeDirectoriesInHeader); ++index) {
        if (index == kPeResourceDirectory || index == kPeSecurityDirectory || index == kPeRelocationDirectory) continue;
        uint32_t rva = U32(image, DirectoryAt(layout, index));
        if (rva != 0 && rva >= resources.address)
            Refuse(path, "data directory " + std::to_string(index) + " points behind its resources");
    }
    if (U32(image, OptionalField(layout, kPeEntryPointAt)) >= resources.address)
        Refuse(path, "its entry point lies behind its resources");
    // Bytes after the last section's data would be dropped by the rewrite, so any trailing bytes
    // are refused.
    uint64_t end = uint64_t{layout.sections.back().rawOffset} + layout.sections.back().rawSize;
    if (image.size() != end)
        Refuse(path, "it holds " + std::to_string(image.size() - std::min<uint64_t>(end, image.size())) +
                         " bytes behind its last section (a signature or a container?)");
}
}  // namespace

std::vector<ResourceItem> ReadStubResources(const Bytes& image, const std::string& path) {
    StubLayout layout = FindLayout(image, path);
    return ParseItems(image, layout, path);
}

Bytes WriteStubResources(const Bytes& image, const std::vector<ResourceItem>& items, const std::string& path) {
    StubLayout layout = FindLayout(image, path);
    // This second parse supplies the certificate-table fields checked below and the layout passed
    // to UpdatePeChecksum.
    std::optional<PeLayout> pe = FindPeLayout(image.data(), image.size());
    if (!pe) throw PackError("the stub " + path + " is not a 64-bit Windows executable (PE32+)");
    if (pe->certificateTableSize != 0 || pe->certificateTableOffset != 0)
        throw PackError("the stub " + path + " is signed, and new resources would break its signature: write key "
                        "and branding into the unsigned stub (msistub-pack stub), then sign it");
    // The old section is parsed only so that a damaged one is refused; its items are not used.
    ParseItems(image, layout, path);
    CheckMovable(image, layout, path);

    const Section resources = layout.sections[layout.resources];
    Bytes section = BuildResourceSection(items, resources.address);
    // The new section is padded with zeros to the file alignment, so 0x1234 bytes with an
    // alignment of 0x200 take 0x1400.
    uint32_t rawSize = AlignUp(section.size(), layout.fileAlignment);
    // Everything before the old resource data is kept. The old resources and anything behind them
    // are dropped here and rebuilt below.
    Bytes out(image.begin(), image.begin() + resources.rawOffset);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(uint64_t{resources.rawOffset} + rawSize, 0);
    // In the section header, the virtual size at offset 8 gets the exact length and the raw size
    // at offset 16 gets the padded length. The resource directory keeps its address and takes the
    // exact size.
    PutU32(&out, resources.headerOffset + 8, static_cast<uint32_t>(section.size()));
    PutU32(&out, resources.headerOffset + 16, rawSize);
    PutU32(&out, DirectoryAt(layout, kPeResourceDirectory), resources.address);
    PutU32(&out, DirectoryAt(layout, kPeResourceDirectory) + 4, static_cast<uint32_t>(section.size()));
    // Without relocations, the image ends at the resource section's end rounded up to the section
    // alignment.
    uint32_t imageEnd = AlignUp(uint64_t{resources.address} + section.size(), layout.sectionAlignment);

    // The relocations move to the next section-aligned address after the grown resources and to
    // the current end of the file. The virtual address at offset 12, the raw pointer at offset 20
    // and the relocation directory all follow them. Their bytes are copied unchanged.
    if (layout.resources + 1 < layout.sections.size()) {
        const Section& moved = layout.sections.back();
        uint32_t newAddress = imageEnd;
        PutU32(&out, moved.headerOffset + 12, newAddress);
        PutU32(&out, moved.headerOffset + 20, static_cast<uint32_t>(out.size()));
        PutU32(&out, DirectoryAt(layout, kPeRelocationDirectory), newAddress);
        out.insert(out.end(), image.begin() + moved.rawOffset, image.begin() + moved.rawOffset + moved.rawSize);
        // When relocations follow, the image ends at their end, rounded up to the section
        // alignment.
        imageEnd = AlignUp(uint64_t{newAddress} + (moved.virtualSize ? moved.virtualSize : moved.rawSize),
                           layout.sectionAlignment);
    }
    PutU32(&out, OptionalField(layout, kPeImageSizeAt), imageEnd);
    // The initialized-data total swaps the old raw size for the new one. For example, 0x3000 with
    // 0x800 of resources replaced by 0x1400 gives 0x3C00.
    uint32_t initialized = U32(out, OptionalField(layout, kPeInitializedDataSizeAt));
    PutU32(&out, OptionalField(layout, kPeInitializedDataSizeAt), initialized - resources.rawSize + rawSize);
    // The checksum is recomputed last, after every other header field has its final value.
    UpdatePeChecksum(&out, *pe);
    return out;
}
