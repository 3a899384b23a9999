#include "msi/cabinet_directory.h"

#include <fstream>

#include "files/pack_error.h"

namespace {
constexpr size_t kHeaderSize = 36;
constexpr size_t kFileEntrySize = 16;
constexpr size_t kLongestName = 256;  // the format's limit, its terminating zero included
// A file continued from the cabinet before this one: the installer takes it
// from that cabinet, where it is listed too.
constexpr uint16_t kContinuedFromPrevious = 0xFFFD;
constexpr uint16_t kContinuedBothWays = 0xFFFF;
// The list follows the header, its reserved area and at most 65535 folder
// entries with theirs: far less than this in any cabinet a tool writes.
constexpr uint64_t kLatestListStart = 32u << 20;

uint32_t U16At(const Bytes& bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }
uint32_t U32At(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

[[noreturn]] void Damaged(const std::string& what, const std::string& reason) {
    throw PackError(what + " " + reason + "; make the cabinet again from the MSI's files");
}
}  // namespace

std::vector<std::string> CabinetFileNames(const CabinetHeadReader& readHead, const std::string& what) {
    Bytes header = readHead(kHeaderSize);
    if (header.size() < kHeaderSize || header[0] != 'M' || header[1] != 'S' || header[2] != 'C' || header[3] != 'F')
        Damaged(what, "is not a cabinet (it lacks the \"MSCF\" signature or its header)");
    const uint64_t listStart = U32At(header, 16);
    if (listStart < kHeaderSize || listStart > kLatestListStart) Damaged(what, "has no file list where its header says");
    const size_t fileCount = U16At(header, 28);
    // Every entry is at most its fixed part and the longest name, so this
    // many bytes hold the whole list; the count is 16 bits, so at most a few MiB.
    const uint64_t wanted = listStart + fileCount * (kFileEntrySize + kLongestName);
    Bytes head = readHead(static_cast<size_t>(wanted));
    std::vector<std::string> names;
    uint64_t at = listStart;
    for (size_t i = 0; i < fileCount; ++i) {
        if (at + kFileEntrySize > head.size()) Damaged(what, "ends inside its file list");
        const uint16_t folder = static_cast<uint16_t>(U16At(head, static_cast<size_t>(at) + 8));
        size_t nameStart = static_cast<size_t>(at + kFileEntrySize);
        size_t nameEnd = nameStart;
        while (nameEnd < head.size() && nameEnd - nameStart < kLongestName && head[nameEnd] != 0) ++nameEnd;
        if (nameEnd >= head.size() || head[nameEnd] != 0) Damaged(what, "has a file name in its list that does not end");
        if (folder != kContinuedFromPrevious && folder != kContinuedBothWays)
            names.emplace_back(reinterpret_cast<const char*>(&head[nameStart]), nameEnd - nameStart);
        at = nameEnd + 1;
    }
    return names;
}

std::vector<std::string> CabinetFileNamesOfFile(const std::string& path, const std::string& what) {
    return CabinetFileNames(
        [&](size_t size) {
            std::ifstream in(Utf8Path(path), std::ios::binary);
            Bytes bytes(size);
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
            bytes.resize(static_cast<size_t>(in.gcount()));
            return bytes;
        },
        what);
}
