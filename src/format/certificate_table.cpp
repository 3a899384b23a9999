/*
 * Reads the PE32+ headers of an image from a ByteSource and turns them into the file offsets of
 * the checksum, the data directories, the certificate table and the section table.
 * LocateCertificateData and ChainEndBeforeTable both start from ReadPeHeaders and then bound the
 * certificate table by the file size. The first also checks the first entry's dwLength and yields
 * the data behind its 8-byte header; the second yields only the table's start. The pointer
 * overloads wrap their buffer in a MemorySource, so both kinds of caller get the same tests.
 */
#include "format/certificate_table.h"

#include "format/byte_source.h"
#include "format/entry_format.h"

namespace {
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kPeHeaderOffsetAt = 60;
constexpr uint16_t kDosMagic = 0x5A4D;     // "MZ"
constexpr uint32_t kPeSignature = 0x4550;  // "PE\0\0"
constexpr uint16_t kPe32PlusMagic = 0x20B;
// Signature, file header and a PE32+ optional header with 16 data directories.
constexpr uint32_t kPeHeadersSize = 264;
constexpr uint32_t kSectionCountAt = 6;
constexpr uint32_t kOptionalHeaderSizeAt = 20;
constexpr uint32_t kOptionalMagicAt = 24;
constexpr uint32_t kChecksumAt = kOptionalMagicAt + 64;
constexpr uint32_t kDirectoryCountAt = kOptionalMagicAt + 108;
// From the PE signature: 24 + 112 + 4 * 8 = 168, well inside the 264 bytes read, as are the
// checksum at 88 and the directory count at 132.
constexpr uint32_t kCertificateTableAt = kOptionalMagicAt + kPeDirectoriesAt + kPeSecurityDirectory * 8;
constexpr uint32_t kWinCertificateHeaderSize = 8;
}  // namespace

bool ReadPeHeaders(const ByteSource& image, PeHeaders* headers) {
    uint8_t dos[kDosHeaderSize];
    if (!ReadSourceBytes(image, 0, dos, kDosHeaderSize) || ReadU16Le(dos) != kDosMagic) return false;
    // e_lfanew is signed; a negative one points nowhere inside the image.
    int32_t peOffset = static_cast<int32_t>(ReadU32Le(dos + kPeHeaderOffsetAt));
    // The sum is taken in 64 bits, so an offset near 0x7FFFFFFF plus 264 cannot wrap around and
    // pass the size test.
    if (peOffset < 0 || static_cast<uint64_t>(peOffset) + kPeHeadersSize > image.size) return false;
    uint8_t pe[kPeHeadersSize];
    if (!ReadSourceBytes(image, static_cast<uint32_t>(peOffset), pe, kPeHeadersSize)) return false;
    if (ReadU32Le(pe) != kPeSignature || ReadU16Le(pe + kOptionalMagicAt) != kPe32PlusMagic) return false;

    uint32_t at = static_cast<uint32_t>(peOffset);
    headers->peOffset = at;
    headers->optionalHeaderOffset = at + kOptionalMagicAt;
    headers->checksumOffset = at + kChecksumAt;
    headers->securityDirectoryOffset = at + kCertificateTableAt;
    headers->directoryCount = ReadU32Le(pe + kDirectoryCountAt);
    headers->certificateTableOffset = ReadU32Le(pe + kCertificateTableAt);
    headers->certificateTableSize = ReadU32Le(pe + kCertificateTableAt + 4);
    headers->sectionCount = ReadU16Le(pe + kSectionCountAt);
    // Adds SizeOfOptionalHeader in 64 bits, so a large value cannot wrap. It is not bounded here;
    // ReadPeSection checks each header against the image size.
    headers->sectionTableOffset = uint64_t{at} + kOptionalMagicAt + ReadU16Le(pe + kOptionalHeaderSizeAt);
    return true;
}

uint64_t PeDirectoryOffset(const PeHeaders& headers, uint32_t index) {
    return uint64_t{headers.optionalHeaderOffset} + kPeDirectoriesAt + uint64_t{index} * 8;
}

bool ReadPeSection(const ByteSource& image, const PeHeaders& headers, uint32_t index, PeSection* section) {
    const uint64_t at = headers.sectionTableOffset + uint64_t{index} * kPeSectionHeaderSize;
    uint8_t header[kPeSectionHeaderSize];
    // Testing at > size first keeps size - at from underflowing; the second test then requires all
    // 40 header bytes to lie inside the image.
    if (at > image.size || image.size - at < kPeSectionHeaderSize ||
        !ReadSourceBytes(image, static_cast<uint32_t>(at), header, kPeSectionHeaderSize))
        return false;
    *section = {at, ReadU32Le(header + 8), ReadU32Le(header + 12), ReadU32Le(header + 16), ReadU32Le(header + 20)};
    return true;
}

bool FindPeHeaders(const uint8_t* image, uint32_t size, PeHeaders* headers) {
    return ReadPeHeaders(MemorySource(image, size), headers);
}

bool LocateCertificateData(const ByteSource& image, uint32_t* dataOffset, uint32_t* dataLength) {
    PeHeaders headers;
    if (!ReadPeHeaders(image, &headers)) return false;
    uint32_t tableOffset = headers.certificateTableOffset;
    uint32_t tableSize = headers.certificateTableSize;
    // The table must hold at least the 8-byte WIN_CERTIFICATE header and end inside the image,
    // again summed in 64 bits.
    if (tableSize < kWinCertificateHeaderSize || static_cast<uint64_t>(tableOffset) + tableSize > image.size)
        return false;

    uint8_t lengthBytes[4];
    if (!ReadSourceBytes(image, tableOffset, lengthBytes, sizeof lengthBytes)) return false;
    uint32_t entryLength = ReadU32Le(lengthBytes);
    // Only the first entry is read. For example, dwLength 0x1008 inside a 0x1010-byte table gives
    // 0x1000 data bytes starting at tableOffset + 8.
    if (entryLength < kWinCertificateHeaderSize || entryLength > tableSize) return false;
    *dataOffset = tableOffset + kWinCertificateHeaderSize;
    *dataLength = entryLength - kWinCertificateHeaderSize;
    return true;
}

bool FindCertificateData(const uint8_t* image, uint32_t size, const uint8_t** data, uint32_t* dataLength) {
    uint32_t dataOffset = 0;
    if (!LocateCertificateData(MemorySource(image, size), &dataOffset, dataLength)) return false;
    *data = image + dataOffset;
    return true;
}

namespace {
bool ChainEndBeforeTable(const ByteSource& headerSource, uint32_t fileSize, uint32_t* chainEnd) {
    PeHeaders headers;
    if (!ReadPeHeaders(headerSource, &headers)) return false;
    uint32_t tableOffset = headers.certificateTableOffset;
    uint32_t tableSize = headers.certificateTableSize;
    // Uses the same table bounds as LocateCertificateData but never reads dwLength, since only the
    // table's start is wanted.
    if (tableSize < kWinCertificateHeaderSize || static_cast<uint64_t>(tableOffset) + tableSize > fileSize)
        return false;
    *chainEnd = tableOffset;
    return true;
}
}  // namespace

bool FindChainEndBeforeCertificateTable(const uint8_t* header, uint32_t headerSize, uint32_t fileSize,
                                        uint32_t* chainEnd) {
    // The source is cut to the file size. A 4096-byte header buffer for a 1000-byte file is read
    // as 1000 bytes, so no test can rely on bytes past the file's end.
    return ChainEndBeforeTable(MemorySource(header, headerSize < fileSize ? headerSize : fileSize), fileSize,
                               chainEnd);
}

bool FindChainEndBeforeCertificateTable(const ByteSource& file, uint32_t* chainEnd) {
    return ChainEndBeforeTable(file, file.size, chainEnd);
}
