// What the packer reads from an installer database: the Template summary
// property ("x64;1033"), ProductCode, ProductName, ProductVersion and
// Manufacturer from the Property table,
// and the external cabinets named in the Media table, with the Media and File
// rows that say which file the installer looks for in which cabinet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/byte_files.h"

// A Media row: its cabinet holds the files whose Sequence is above the
// previous row's LastSequence and at most its own.
struct MsiMedia {
    int diskId;
    int lastSequence;
    std::string cabinet;  // "#name" for a stream inside the database; empty for none
};

// A File row: the key is the name its data have in a cabinet.
struct MsiFile {
    std::string key;
    int sequence;
    int attributes;
};

// File attributes and the summary's word count bit that say whether a file
// is in a cabinet or stored beside the package.
constexpr int kFileNoncompressed = 0x2000;
constexpr int kFileCompressed = 0x4000;
constexpr int kWordCountCompressed = 0x2;

struct MsiFacts {
    std::string templateText;
    std::string productCode;  // empty when the Property table lacks it
    std::string productName;
    std::string productVersion;  // the setup's version resource takes these two
    std::string manufacturer;
    std::vector<std::string> cabinets;  // Media rows in DiskId order; embedded ("#...") ones left out
    std::vector<std::string> embeddedCabinets;  // the "#..." rows: streams inside the database
    std::vector<MsiMedia> media;
    std::vector<MsiFile> files;
    int wordCount = 0;  // the summary's; its bit kWordCountCompressed makes files compressed by default
};

// Throws PackError when the file is no installer database. Run CheckMsiFile
// first: it tells a missing, empty or foreign file apart.
MsiFacts ReadMsiFacts(const std::string& path);

// Up to `size` bytes from the start of the stream `name` (a Media row's
// cabinet without its '#') inside the database; throws PackError when the
// database has no such stream.
Bytes EmbeddedStreamHead(const std::string& path, const std::string& name, size_t size);
