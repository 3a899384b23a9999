// The PE32+ header fields that the container format depends on: the
// certificate table (data directory 4), whose first WIN_CERTIFICATE entry
// holds the Authenticode signature, and the header checksum that covers it;
// and, for the packing tool's reading and writing of stubs, the data
// directories and the section table. The launcher and the packing tool read
// them with the same tests; their offsets are written down here only.
#pragma once

#include <cstdint>

#include "format/byte_source.h"

// Fields of the PE32+ optional header, from its start.
constexpr uint32_t kPeInitializedDataSizeAt = 8;
constexpr uint32_t kPeEntryPointAt = 16;
constexpr uint32_t kPeSectionAlignmentAt = 32;
constexpr uint32_t kPeFileAlignmentAt = 36;
constexpr uint32_t kPeImageSizeAt = 56;
constexpr uint32_t kPeDirectoriesAt = 112;
// Data directories.
constexpr uint32_t kPeResourceDirectory = 2;
constexpr uint32_t kPeSecurityDirectory = 4;
constexpr uint32_t kPeRelocationDirectory = 5;
constexpr uint32_t kPeDirectoriesInHeader = 16;  // what the 264 header bytes hold
constexpr uint32_t kPeSectionHeaderSize = 40;

struct PeHeaders {
    uint32_t peOffset;                 // of the PE signature (e_lfanew); 264 header bytes stand behind it
    uint32_t optionalHeaderOffset;
    uint32_t checksumOffset;           // of the optional header's CheckSum
    uint32_t securityDirectoryOffset;  // of the u32 pair: table file offset, table size
    uint32_t directoryCount;           // NumberOfRvaAndSizes
    uint32_t certificateTableOffset;
    uint32_t certificateTableSize;
    uint32_t sectionCount;        // NumberOfSections
    uint64_t sectionTableOffset;  // behind the optional header, as SizeOfOptionalHeader says; not checked
};

// Where data directory `index` (below kPeDirectoriesInHeader) stands: its
// address, then its size.
uint64_t PeDirectoryOffset(const PeHeaders& headers, uint32_t index);

// One section header: `headerOffset` is where it stands in the file.
struct PeSection {
    uint64_t headerOffset;
    uint32_t virtualSize;
    uint32_t address;
    uint32_t rawSize;
    uint32_t rawOffset;
};
// False when the header of section `index` does not lie inside the image.
bool ReadPeSection(const ByteSource& image, const PeHeaders& headers, uint32_t index, PeSection* section);

// True when the image starts with a DOS header whose e_lfanew leads, inside
// the image, to a PE signature and a PE32+ optional header with room for its
// 16 data directories. The table fields are read, not checked.
bool FindPeHeaders(const uint8_t* image, uint32_t size, PeHeaders* headers);
bool ReadPeHeaders(const ByteSource& image, PeHeaders* headers);

// True when the image is a PE32+ file whose certificate table lies inside it
// and whose first entry's dwLength fits that table; `data` then points at the
// entry's certificate data (dwLength - 8 bytes). Every other image, however
// malformed, gives false without a byte outside the image being read.
bool FindCertificateData(const uint8_t* image, uint32_t size, const uint8_t** data, uint32_t* dataLength);

// The same test on an image in any source: `dataOffset` is where the
// certificate data start. A source that cannot be read gives false.
bool LocateCertificateData(const ByteSource& image, uint32_t* dataOffset, uint32_t* dataLength);

// True when the image headers (the first `headerSize` bytes of a file of
// `fileSize` bytes) are PE32+ and name a certificate table that lies inside
// the file; `chainEnd` is then the table's offset. A setup packed at its end
// and signed afterwards keeps its chain there, since signing tools append
// the table behind the image they were given. Bytes behind the table do not
// move it: they were added after signing, and what they hold is not signed.
bool FindChainEndBeforeCertificateTable(const uint8_t* header, uint32_t headerSize, uint32_t fileSize,
                                        uint32_t* chainEnd);
// The same test on a whole file in any source.
bool FindChainEndBeforeCertificateTable(const ByteSource& file, uint32_t* chainEnd);
