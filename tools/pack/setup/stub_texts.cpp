/*
 * Turns a vendor's texts file into VendorText entries and merges them into the string-table
 * resources of the stub. ParseVendorTexts walks the file line by line. SectionLanguage, EntryText
 * and EntryValue check each part and throw PackError through LineReader, naming the file and line.
 * A section line sets the language that every later entry uses until the next section.
 * WriteVendorTexts decodes each affected block of sixteen texts with BlockText, swaps in one text
 * and re-encodes the block with EncodeBlock, so texts already in it survive. StubText reads a text
 * back out of the same blocks.
 */
#include "setup/stub_texts.h"

#include <algorithm>

#include "core/launcher_texts.h"
#include "resource_ids.h"
#include "files/byte_files.h"
#include "files/pack_error.h"
#include "setup/windows_languages.h"
#include "text/utf16_text.h"

namespace {
// A string-table block always holds this many texts, empty ones included, and EncodeBlock writes
// exactly this many entries.
constexpr uint32_t kTextsPerBlock = 16;
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// Strips spaces, tabs and carriage returns at both ends, so a file with Windows line endings
// parses like any other; an all-blank line yields an empty string.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Carries the file and the 1-based line number so each check can say where it failed; path refers
// to the caller's string, which must outlive the reader.
struct LineReader {
    const std::string& path;
    size_t number;
    [[noreturn]] void Refuse(const std::string& why) const {
        throw PackError(path + ":" + std::to_string(number) + ": " + why);
    }
};

const TextLanguage& SectionLanguage(const LineReader& line, const std::string& text) {
    // The caller has already seen the opening bracket; here the closing one is demanded and the
    // name between them is trimmed, so "[ de-DE ]" names de-DE.
    if (text.back() != ']') line.Refuse("a section is written [LANGUAGE], such as [de-DE]");
    std::string name = Trimmed(text.substr(1, text.size() - 2));
    const TextLanguage* language = FindWindowsLanguage(name);
    if (!language)
        line.Refuse("\"" + name +
                    "\" is no language with a language id of its own: Windows gives such languages one shared "
                    "custom id (4096), and the launcher keeps its texts by language id; give a language with its "
                    "region, such as ca-ES, or its decimal id, such as 1027");
    return *language;
}

const LauncherText& EntryText(const LineReader& line, const std::string& idText) {
    // Allowing at most five digits keeps stoul far from overflow; signs, spaces or hex fail this
    // test and fall to the refusal, which lists every known id.
    bool decimal = !idText.empty() && idText.size() <= 5 &&
                   std::all_of(idText.begin(), idText.end(), [](char c) { return c >= '0' && c <= '9'; });
    const LauncherText* text = decimal ? FindLauncherText(static_cast<uint32_t>(std::stoul(idText))) : nullptr;
    if (!text) {
        std::string ids;
        for (const LauncherText& known : kLauncherTexts) ids += (ids.empty() ? "" : ", ") + std::to_string(known.id);
        line.Refuse("\"" + idText + "\" is no text of the launcher; its texts are " + ids);
    }
    return *text;
}

std::u16string EntryValue(const LineReader& line, const std::string& value, const LauncherText& text,
                          const TextLanguage& language) {
    std::string name = "text " + std::to_string(text.id) + " (" + text.what + ") of " + language.tag;
    if (value.empty()) line.Refuse(name + " is empty; leave the line out to keep the launcher's own text");
    std::u16string wide = Utf8ToUtf16(value, line.path + ":" + std::to_string(line.number) + ": " + name);
    // bufferSize counts the terminating null, so the longest text allowed is one unit shorter:
    // with a buffer of 256 a text may have 255 units.
    if (wide.size() >= text.bufferSize)
        line.Refuse(name + " is " + std::to_string(wide.size()) + " UTF-16 units long; the launcher shows at most " +
                    std::to_string(text.bufferSize - 1));
    for (char16_t c : wide)
        if (c < 0x20) line.Refuse(name + " holds a control character");
    // The launcher puts the folder where %1 stands: a text without it would
    // not say where the files are, one with it twice would say it twice.
    size_t inserts = 0;
    // Matches do not overlap because the search resumes after each one, so "%1%1" counts two.
    for (size_t at = wide.find(u"%1"); at != std::u16string::npos; at = wide.find(u"%1", at + 2)) ++inserts;
    if (text.id == IDS_EXTRACTED && inserts != 1)
        line.Refuse(name + " must hold %1, where the folder goes, exactly once; it holds it " + std::to_string(inserts) +
                    " time(s)");
    return wide;
}

// Each text is a little-endian 16-bit count of UTF-16 units followed by those units with no
// terminator, so an empty slot is just two zero bytes.
Bytes EncodeBlock(const std::u16string (&texts)[kTextsPerBlock]) {
    Bytes block;
    for (const std::u16string& text : texts) {
        block.push_back(static_cast<uint8_t>(text.size()));
        block.push_back(static_cast<uint8_t>(text.size() >> 8));
        for (char16_t c : text) {
            block.push_back(static_cast<uint8_t>(c));
            block.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    return block;
}

bool IsBlock(const ResourceItem& item, uint16_t language, uint16_t block) {
    return item.type == ResourceId(kResourceTypeString) && item.name == ResourceId(block) && item.language == language;
}

// Text `index` of a string block; empty when the block lacks it or is cut.
std::u16string BlockText(const Bytes& block, uint32_t index) {
    // The buffer is one unit larger than any count a 16-bit length can state, and it is then
    // shrunk to the length StringBlockText returns; a negative result is taken as empty.
    std::u16string text(UINT16_MAX + 1, u'\0');
    int32_t length = StringBlockText(block.data(), block.size(), index, &text[0], static_cast<uint32_t>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}
}  // namespace

std::vector<VendorText> ParseVendorTexts(const std::string& content, const std::string& path) {
    std::vector<VendorText> texts;
    const TextLanguage* language = nullptr;
    // A leading UTF-8 byte order mark is skipped before the first line.
    size_t at = content.compare(0, 3, kUtf8Mark) == 0 ? 3 : 0;
    // Looping while at equals the size still reads a last line that has no newline; after a
    // trailing newline, that extra pass sees an empty line and skips it.
    for (size_t number = 1; at <= content.size(); ++number) {
        size_t end = std::min(content.find('\n', at), content.size());
        LineReader line{path, number};
        std::string text = Trimmed(content.substr(at, end - at));
        at = end + 1;
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text[0] == '[') {
            language = &SectionLanguage(line, text);
            continue;
        }
        size_t equals = text.find('=');
        if (equals == std::string::npos) line.Refuse("expected [LANGUAGE] or ID = TEXT, such as 101 = ...");
        // The id is checked before the section, so an unknown id is reported even where no section
        // has begun yet.
        const LauncherText& entry = EntryText(line, Trimmed(text.substr(0, equals)));
        if (!language) line.Refuse("text " + std::to_string(entry.id) + " stands before any [LANGUAGE] section");
        std::u16string value = EntryValue(line, Trimmed(text.substr(equals + 1)), entry, *language);
        // Duplicates are caught by comparing with every earlier entry; the same id in two
        // different languages is allowed.
        for (const VendorText& earlier : texts)
            if (earlier.language == language->id && earlier.id == entry.id)
                line.Refuse("text " + std::to_string(entry.id) + " of " + language->tag + " is given twice");
        texts.push_back({language->id, entry.id, value});
    }
    return texts;
}

std::vector<VendorText> ReadVendorTexts(const std::string& path) {
    Bytes bytes = ReadFileBytes(path, "texts");
    return ParseVendorTexts(std::string(bytes.begin(), bytes.end()), path);
}

void WriteVendorTexts(std::vector<ResourceItem>* items, const std::vector<VendorText>& texts) {
    for (const VendorText& text : texts) {
        // The block and the slot within it come from StringBlockOf and StringIndexOf; a language
        // that has no such block yet gets a new, empty one appended.
        uint16_t block = StringBlockOf(text.id);
        auto item = std::find_if(items->begin(), items->end(),
                                 [&](const ResourceItem& candidate) { return IsBlock(candidate, text.language, block); });
        if (item == items->end())
            item = items->insert(items->end(), {ResourceId(kResourceTypeString), ResourceId(block), text.language, 0, {}});
        // Decoding all sixteen texts and re-encoding them keeps the block's other texts; a new
        // block's empty data decodes to sixteen empty texts.
        std::u16string all[kTextsPerBlock];
        for (uint32_t index = 0; index < kTextsPerBlock; ++index) all[index] = BlockText(item->data, index);
        all[StringIndexOf(text.id)] = text.text;
        item->data = EncodeBlock(all);
    }
}

// Only the first block of this language and number is read; an empty text counts as missing, so it
// yields nothing, just as an absent block does.
std::optional<std::u16string> StubText(const std::vector<ResourceItem>& items, uint16_t language, uint16_t id) {
    for (const ResourceItem& item : items) {
        if (!IsBlock(item, language, StringBlockOf(id))) continue;
        std::u16string text = BlockText(item.data, StringIndexOf(id));
        if (text.empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}
