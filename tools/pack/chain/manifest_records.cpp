/*
 * Checks the text fields of manifest lines against what the launcher accepts, builds line texts
 * whose fields are joined by backslashes, and encodes and decodes manifest records. A record is a
 * 32-bit id, a 32-bit byte length and UTF-16LE text, all little-endian. The checks convert UTF-8
 * input to UTF-16 and then test it in every ANSI code page of the line's languages. DecodeManifest
 * walks the records with the shared WalkManifestRecords and collects them with CollectRecord.
 * LineFields and OwnerIds take decoded text apart with the shared field and number-list parsers.
 */
#include "chain/manifest_records.h"

#include <cstdio>
#include <filesystem>

#include <algorithm>

#include "chain/ansi_code_pages.h"
#include "files/byte_files.h"
#include "files/pack_error.h"
#include "format/entry_format.h"
#include "format/manifest_fields.h"
#include "format/manifest_names.h"
#include "format/manifest_records.h"
#include "text/text_conversion.h"
#include "text/utf16_text.h"

namespace {
// "／" (U+FF0F): the first character of `units` that `codePage` lacks.
std::string FirstCharacterOutside(const std::u16string& units, uint32_t codePage) {
    // A high surrogate (D800–DBFF) followed by a low one (DC00–DFFF) is one character; a lone
    // surrogate is taken by itself.
    for (size_t i = 0; i < units.size();) {
        bool pair = i + 1 < units.size() && units[i] >= 0xD800 && units[i] < 0xDC00 && units[i + 1] >= 0xDC00 &&
                    units[i + 1] < 0xE000;
        std::u16string character = units.substr(i, pair ? 2 : 1);
        i += character.size();
        // A character the code page can hold has a byte count and is skipped.
        if (AnsiByteCount(character, codePage)) continue;
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, printed as
        // "U+1F600".
        uint32_t point = pair ? 0x10000 + ((character[0] - 0xD800u) << 10) + (character[1] - 0xDC00u) : character[0];
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
        return "\"" + Utf16ToUtf8(character) + "\" (" + code + ")";
    }
    // When every character fits on its own but the text as a whole does not, the whole text is
    // quoted.
    return "\"" + Utf16ToUtf8(units) + "\"";
}

// The launcher converts the field to the ANSI code page without best-fit
// mapping and takes at most 255 bytes of it; a field it would refuse on a
// system of one of the line's languages is refused here.
void CheckFieldInCodePages(const std::u16string& units, const std::string& field, const std::string& source,
                           const std::string& languages) {
    // The first code page that refuses the field throws, so later ones are not reported.
    for (uint32_t codePage : AnsiCodePagesOf(languages)) {
        std::optional<size_t> bytes = AnsiByteCount(units, codePage);
        if (!bytes)
            throw PackError("the " + field + " of " + source + " has the character " +
                            FirstCharacterOutside(units, codePage) + ", which code page " + std::to_string(codePage) +
                            " (of its languages " + languages +
                            ") cannot hold exactly, so the launcher would refuse the package there; give a " + field +
                            " without it" +
                            (field == "product name"
                                 ? std::string(" with --product-name, and this name with --version-product-name, which "
                                               "names the version resource only")
                                 : std::string()));
        // The limit is in bytes of the code page, so a field that passed the character count can
        // still fail here: 200 characters that each take two bytes in a double-byte code page make
        // 400.
        if (*bytes > kMaxFieldBytes)
            throw PackError("the " + field + " of " + source + " takes " + std::to_string(*bytes) +
                            " bytes in code page " + std::to_string(codePage) + "; the launcher takes at most 255");
    }
}

// If weakly_canonical fails, the path is compared as it was given.
std::string CanonicalPath(const std::string& path) {
    std::error_code error;
    std::string canonical = PathText(std::filesystem::weakly_canonical(Utf8Path(path), error));
    return error ? path : canonical;
}
}  // namespace

void CheckManifestField(const std::string& value, const std::string& field, const std::string& source,
                        const std::string& languages) {
    std::u16string units = Utf8ToUtf16(value, "the " + field + " of " + source);
    if (units.empty()) throw PackError("the " + field + " of " + source + " is empty");
    // This first bound counts UTF-16 units, so a surrogate pair counts as two.
    if (units.size() > kMaxFieldBytes)
        throw PackError("the " + field + " of " + source + " has " + std::to_string(units.size()) +
                        " characters; the launcher takes at most 255");
    // PackageLineText and CabinetLineText join fields with backslashes, so a backslash in a value
    // would split it.
    if (value.find('\\') != std::string::npos)
        throw PackError("the " + field + " of " + source + " contains a backslash, which separates the fields");
    // Only bytes below 0x20 are caught; every byte of a multibyte UTF-8 character is 0x80 or
    // above, and DEL (0x7F) passes.
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20)
            throw PackError("the " + field + " of " + source + " contains a control character");
    CheckFieldInCodePages(units, field, source, languages);
}

void CheckCabinetFileName(const std::string& name, const std::string& source, const std::string& languages) {
    // The field checks run first, so the file-name check sees text already known to fit every code
    // page.
    CheckManifestField(name, "cabinet file name", source, languages);
    std::u16string units = Utf8ToUtf16(name, "the cabinet file name of " + source);
    if (!IsPlainFileName(units.data(), units.size()))
        throw PackError("the cabinet name \"" + name + "\" of " + source +
                        " is not a plain file name (a separator, drive, wildcard, quote, trailing dot or space, or a "
                        "device name such as CON)");
}

void CheckCabinetNamesDistinct(const std::vector<std::string>& paths, const std::string& source) {
    // Compares each pair once (j < i), and only by their last path components with case folded.
    for (size_t i = 0; i < paths.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            std::string first = PathText(Utf8Path(paths[j]).filename());
            std::string second = PathText(Utf8Path(paths[i]).filename());
            if (FoldFileNameCase(Utf8ToUtf16(first, source)) != FoldFileNameCase(Utf8ToUtf16(second, source))) continue;
            // The same cabinet given twice under one path resolves to one file and is allowed.
            if (CanonicalPath(paths[i]) == CanonicalPath(paths[j])) continue;
            throw PackError("the cabinets \"" + first + "\" and \"" + second + "\" of " + source +
                            " would be one file on Windows, where names differ not by case");
        }
}

std::string PackageLineText(const std::string& platform, const std::string& languages, const std::string& productCode,
                            const std::string& productName) {
    // The four fields in this order; only CheckManifestField keeps backslashes out of the values.
    return platform + "\\" + languages + "\\" + productCode + "\\" + productName;
}

std::string CabinetLineText(const std::vector<uint32_t>& owners, const std::string& fileName) {
    std::string text = "cab\\";
    // Owners {1, 3} and "a.cab" give "cab\1;3\a.cab"; with no owners the field is empty:
    // "cab\\a.cab".
    for (size_t i = 0; i < owners.size(); ++i) text += (i ? ";" : "") + std::to_string(owners[i]);
    return text + "\\" + fileName;
}

Bytes EncodeManifest(const std::vector<ManifestRecord>& records) {
    Bytes out;
    for (const ManifestRecord& record : records) {
        std::u16string units = Utf8ToUtf16(record.text, "a manifest record");
        size_t at = out.size();
        // An 8-byte header, id then byte length, followed by the text with no terminator.
        out.resize(at + 8 + units.size() * 2);
        WriteU32Le(&out[at], record.id);
        WriteU32Le(&out[at + 4], static_cast<uint32_t>(units.size() * 2));
        for (size_t i = 0; i < units.size(); ++i) {
            out[at + 8 + 2 * i] = static_cast<uint8_t>(units[i]);
            out[at + 9 + 2 * i] = static_cast<uint8_t>(units[i] >> 8);
        }
    }
    return out;
}

namespace {
bool CollectRecord(const ManifestRecordView& record, void* context) {
    std::u16string units;
    // An odd last byte of the text is dropped.
    for (uint32_t i = 0; i + 1 < record.byteLength; i += 2) units += static_cast<char16_t>(ReadU16Le(record.text + i));
    // The launcher's text ends at the first NUL, as a C string does.
    units.resize(std::min(units.size(), units.find(u'\0')));
    static_cast<std::vector<ManifestRecord>*>(context)->push_back({record.id, Utf16ToUtf8(units)});
    return true;
}
}  // namespace

DecodedManifest DecodeManifest(const uint8_t* data, size_t size) {
    // Too large for the walker's 32-bit size: no records, and not complete.
    DecodedManifest decoded{{}, true};
    if (size > UINT32_MAX) return {{}, false};
    ManifestWalkEnd end = WalkManifestRecords(data, static_cast<uint32_t>(size), CollectRecord, &decoded.records);
    // Records collected before a walk that stops early are kept; complete tells whether the walk
    // reached its end.
    decoded.complete = end == ManifestWalkEnd::kFinished;
    return decoded;
}

std::vector<std::string> LineFields(const std::string& text, int wanted) {
    std::u16string units = Utf8ToUtf16(text, "a manifest line");
    std::vector<ManifestField> fields(static_cast<size_t>(wanted));
    // At most `wanted` fields are split; `found` can be fewer, and then so is the result.
    int found = SplitManifestLine(units.data(), units.size(), fields.data(), wanted);
    std::vector<std::string> out;
    for (int i = 0; i < found; ++i) out.push_back(Utf16ToUtf8(std::u16string(fields[i].start, fields[i].length)));
    return out;
}

std::vector<uint32_t> OwnerIds(const std::string& field) {
    std::u16string units = Utf8ToUtf16(field, "a number list");
    ManifestField whole = {units.data(), units.size()};
    NumberListCursor cursor = StartNumberList(whole);
    std::vector<uint32_t> ids;
    bool hasNumber = false;
    uint32_t id = 0;
    // Elements that NextListElement reports without a number are skipped.
    while (NextListElement(&cursor, &hasNumber, &id))
        if (hasNumber) ids.push_back(id);
    return ids;
}
