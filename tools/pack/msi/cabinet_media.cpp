/*
 * Checks the given cabinets against the MSI's Media and File tables. CheckCabinetsMatchMedia
 * compares names only, ignoring case: each given path's file name must be one of the external
 * cabinets the Media table lists, and each listed external cabinet must be given.
 * CheckCabinetContents reads the file list of each Media row's cabinet, either an embedded stream
 * or an external file at a given path. It then compares those names with the File keys whose
 * Sequence falls in that row's range. Every mismatch throws PackError with kEscape appended.
 */
#include "msi/cabinet_media.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "files/byte_files.h"
#include "files/pack_error.h"
#include "msi/cabinet_directory.h"

namespace fs = std::filesystem;

namespace {
// Windows file names, and so the installer's look-up, ignore case.
bool SameFileName(const std::string& a, const std::string& b) {
    // The size test comes first so that std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower needs an unsigned char value; a negative char, as UTF-8 bytes are where
               // char is signed, is undefined behaviour for it.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameFileName(n, name); });
}

std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
}

const char kEscape[] = "; or pass --no-cabinet-check if you know better";

// A file's own Noncompressed bit wins over everything else. For example, attributes 0x2000 with
// word count 2 means the file sits beside the package, while attributes 0 with word count 2 puts
// it in a cabinet.
bool StoredInCabinet(const MsiFile& file, int wordCount) {
    if (file.attributes & kFileNoncompressed) return false;
    return (file.attributes & kFileCompressed) || (wordCount & kWordCountCompressed);
}

// The files of one Media row: every row holds the sequence numbers above the
// LastSequence of the row before it (in the order of their LastSequence).
struct MediaRange {
    int first;
    int last;
};

// Takes the largest LastSequence below this row's, whatever the rows' order. With rows at 5 and
// 12, the row with 12 gets 6 to 12 and the row with 5 gets 1 to 5.
MediaRange RangeOf(const MsiFacts& facts, const MsiMedia& media) {
    int previous = 0;
    for (const MsiMedia& other : facts.media)
        if (other.lastSequence < media.lastSequence && other.lastSequence > previous) previous = other.lastSequence;
    return {previous + 1, media.lastSequence};
}

std::vector<std::string> NamesInCabinet(const MsiMedia& media, const std::string& msiPath,
                                        const std::vector<std::string>& cabinetPaths, const std::string& source) {
    // The caller skips rows without a cabinet, so the first character exists.
    if (media.cabinet[0] == '#') {
        const std::string stream = media.cabinet.substr(1);
        return CabinetFileNames([&](size_t size) { return EmbeddedStreamHead(msiPath, stream, size); },
                                "the embedded cabinet " + media.cabinet + " of " + source);
    }
    // The first given path whose file name matches, ignoring case, is read.
    for (const std::string& path : cabinetPaths)
        if (SameFileName(PathText(Utf8Path(path).filename()), media.cabinet))
            return CabinetFileNamesOfFile(path, "the cabinet " + path + " of " + source);
    throw PackError("the Media table of " + source + " names the cabinet " + media.cabinet +
                    ", which is not given; add --cabinet PATH/" + media.cabinet + kEscape);
}

void CheckOneCabinet(const MsiFacts& facts, const MsiMedia& media, const std::vector<std::string>& names,
                     const std::string& source) {
    const MediaRange range = RangeOf(facts, media);
    std::vector<std::string> missing, inRange;
    for (const MsiFile& file : facts.files) {
        if (file.sequence < range.first || file.sequence > range.last) continue;
        inRange.push_back(file.key);
        // Keys are compared with the cabinet's names exactly here, not ignoring case. Files stored
        // beside the package count as in range but are not required in the cabinet.
        if (StoredInCabinet(file, facts.wordCount) && std::find(names.begin(), names.end(), file.key) == names.end())
            missing.push_back(file.key);
    }
    std::vector<std::string> extra;
    // inRange holds every key of the range, so a cabinet name that belongs to a non-compressed
    // file of the range is not counted as extra.
    for (const std::string& name : names)
        if (std::find(inRange.begin(), inRange.end(), name) == inRange.end()) extra.push_back(name);
    if (missing.empty() && extra.empty()) return;
    const std::string where = "the cabinet " + media.cabinet + " of " + source + " (Media row " +
                              std::to_string(media.diskId) + ", File table Sequence " + std::to_string(range.first) +
                              " to " + std::to_string(range.last) + ")";
    std::string problem;
    if (!missing.empty())
        problem = "lacks " + NameList(missing) + ", which the File table places in it, so the installation would fail "
                  "on the user's machine";
    if (!extra.empty())
        problem += (problem.empty() ? "" : ", and ") + std::string("holds ") + NameList(extra) +
                   ", which are no files of its range";
    throw PackError(where + " " + problem + ": make the cabinet again from the files of that range, each under its "
                    "File key (gcab -c CABINET KEY...), or build the MSI again" + kEscape);
}
}  // namespace

void CheckCabinetContents(const MsiFacts& facts, const std::string& msiPath,
                          const std::vector<std::string>& cabinetPaths, const std::string& source) {
    for (const MsiMedia& media : facts.media) {
        // A row with no cabinet has nothing to read.
        if (media.cabinet.empty()) continue;
        CheckOneCabinet(facts, media, NamesInCabinet(media, msiPath, cabinetPaths, source), source);
    }
}

void CheckCabinetsMatchMedia(const MsiFacts& facts, const std::vector<std::string>& cabinetPaths,
                             const std::string& source) {
    const char* escape = kEscape;
    // This throws whenever the Media table lists no external cabinet, whatever cabinetPaths holds;
    // any embedded cabinets are named in the message.
    if (facts.cabinets.empty())
        throw PackError(source + " names no external cabinet in its Media table" +
                        (facts.embeddedCabinets.empty() ? std::string() : " (it embeds " + NameList(facts.embeddedCabinets) + ")") +
                        ", so it needs no --cabinet; leave --cabinet out" + escape);
    std::vector<std::string> given;
    for (const std::string& path : cabinetPaths) {
        std::string name = PathText(Utf8Path(path).filename());
        if (!Contains(facts.cabinets, name))
            throw PackError("the cabinet " + path + " is not one that the Media table of " + source + " names (" +
                            NameList(facts.cabinets) + "); the installer would not find it under that name" + escape);
        given.push_back(name);
    }
    // The comparison ignores case, so "Data1.cab" given satisfies a row naming "DATA1.CAB".
    for (const std::string& name : facts.cabinets)
        if (!Contains(given, name))
            throw PackError("the Media table of " + source + " names the cabinet " + name +
                            ", which no --cabinet gives; add --cabinet PATH/" + name + escape);
}
