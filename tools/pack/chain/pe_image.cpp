/*
 * Reads from the PE headers the offsets the packer rewrites: the checksum field, the security
 * directory entry and the certificate table. It computes the PE checksum in pieces:
 * StartPeChecksum, then AddToPeChecksum for each piece in file order, then FinishPeChecksum.
 * ComputePeChecksum and UpdatePeChecksum run the three steps over a whole image in memory. The
 * checksum covers every byte but its own field, so it must be written after every other change.
 */
#include "chain/pe_image.h"

#include <algorithm>

#include "format/certificate_table.h"
#include "format/entry_format.h"


std::optional<PeLayout> FindPeLayout(const uint8_t* image, uint64_t size) {
    // The headers lie at the start; a file past 4 GiB is refused elsewhere.
    return FindPeLayout(MemorySource(image, static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX))));
}

std::optional<PeLayout> FindPeLayout(const ByteSource& image) {
    PeHeaders headers;
    if (!ReadPeHeaders(image, &headers)) return std::nullopt;
    // The directory table must reach the security entry, or there is no certificate table to find
    // or set.
    if (headers.directoryCount <= kPeSecurityDirectory) return std::nullopt;
    return PeLayout{headers.checksumOffset, headers.securityDirectoryOffset, headers.certificateTableOffset,
                    headers.certificateTableSize};
}

// The end of the furthest section's raw data, taken as the maximum over sections that have any;
// zero with no sections, and none when a section cannot be read.
std::optional<uint64_t> SectionDataEnd(const ByteSource& image) {
    PeHeaders headers;
    if (!ReadPeHeaders(image, &headers)) return std::nullopt;
    uint64_t end = 0;
    for (uint32_t i = 0; i < headers.sectionCount; ++i) {
        PeSection section;
        if (!ReadPeSection(image, headers, i, &section)) return std::nullopt;
        if (section.rawSize) end = std::max(end, uint64_t{section.rawOffset} + section.rawSize);
    }
    return end;
}

// Eight bytes is the WIN_CERTIFICATE header; the sum is taken in 64 bits so a large offset cannot
// wrap inside the image.
bool HasCertificateTable(const PeLayout& layout, uint64_t imageSize) {
    return layout.certificateTableSize >= 8 &&
           uint64_t{layout.certificateTableOffset} + layout.certificateTableSize <= imageSize;
}

// Writes only the security directory entry; `layout` keeps the old values, and the checksum is
// stale until UpdatePeChecksum runs.
void SetCertificateTable(Bytes* image, const PeLayout& layout, uint32_t offset, uint32_t size) {
    WriteU32Le(image->data() + layout.securityDirectoryOffset, offset);
    WriteU32Le(image->data() + layout.securityDirectoryOffset + 4, size);
}

PeChecksum StartPeChecksum(const PeLayout& layout) { return {layout.checksumOffset, 0, 0}; }

// The image as little-endian 16-bit words, the checksum field counting as
// zero. Carries are folded in at the end: a ones' complement sum comes out
// the same whenever they are.
void AddToPeChecksum(PeChecksum* checksum, const uint8_t* data, size_t size) {
    const uint64_t fieldStart = checksum->checksumOffset;
    const uint64_t fieldEnd = fieldStart + 4;
    // The position carries across calls, so pieces must be added back to back and in order; after
    // an odd-sized piece, the next piece's first byte is a high half.
    uint64_t at = checksum->position;
    uint64_t sum = 0;
    size_t i = 0;
    while (i < size) {
        // Whole words that miss the field: the bulk of every large piece.
        if (at % 2 == 0 && i + 1 < size && (at + 2 <= fieldStart || at >= fieldEnd)) {
            // Before the field, the run stops at it: fieldStart 216 with at = 100 and i = 0 in a
            // 1000-byte piece gives end 116 and 58 words, leaving at = 216.
            size_t end = at < fieldStart ? static_cast<size_t>(std::min<uint64_t>(size, i + (fieldStart - at))) : size;
            size_t words = (end - i) / 2;
            for (size_t w = 0; w < words; ++w, i += 2) sum += data[i] | (uint32_t{data[i + 1]} << 8);
            at += 2 * words;
            continue;
        }
        // Bytes of the field, and odd-aligned bytes, go one at a time, the field's counting as
        // zero.
        uint32_t byte = at >= fieldStart && at < fieldEnd ? 0 : data[i];
        sum += at % 2 == 0 ? byte : byte << 8;
        ++i;
        ++at;
    }
    checksum->position = at;
    checksum->sum += sum;
    // High bits are folded in after each piece so the running sum cannot overflow over many calls.
    checksum->sum = (checksum->sum & 0xFFFFFFFF) + (checksum->sum >> 32);
}

uint32_t FinishPeChecksum(const PeChecksum& checksum) {
    uint64_t sum = checksum.sum;
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + checksum.position);
}

uint32_t ComputePeChecksum(const Bytes& image, const PeLayout& layout) {
    PeChecksum checksum = StartPeChecksum(layout);
    AddToPeChecksum(&checksum, image.data(), image.size());
    return FinishPeChecksum(checksum);
}

void UpdatePeChecksum(Bytes* image, const PeLayout& layout) {
    // The field counts as zero in the sum, so writing the result does not change it.
    WriteU32Le(image->data() + layout.checksumOffset, ComputePeChecksum(*image, layout));
}
