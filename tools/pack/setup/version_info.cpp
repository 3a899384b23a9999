/*
 * Builds and reads the bytes of a version resource. It is a tree of nodes, each a 6-byte header of
 * total length, value length and type, then a null-terminated UTF-16 key, its value and its child
 * nodes. EncodeVersionInfo assembles the tree bottom-up with Block, encoding each child before the
 * parent that wraps it. The root carries the 52-byte fixed info from FixedInfo. DecodeVersionInfo
 * walks the tree back with ReadNode, which only records where each child starts. It collects the
 * version numbers, the translation's language and the string tables' texts into a VersionInfo.
 */
#include "setup/version_info.h"

#include <vector>

#include "files/pack_error.h"
#include "format/entry_format.h"
#include "text/utf16_text.h"

namespace {
// This marks the start of the fixed info; DecodeVersionInfo refuses a root whose value does not
// begin with it.
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Thirteen 32-bit fields, as FixedInfo writes them.
constexpr uint32_t kFixedInfoSize = 52;
// This is the header's type: for a text node the value length counts UTF-16 units, and for a
// binary node it counts bytes.
constexpr uint16_t kBinaryValue = 0;
constexpr uint16_t kTextValue = 1;

void PutU16(Bytes* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}
void PutU32(Bytes* out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}
// Padding is measured from the start of out, which is the node's own start; it lines up within the
// resource only because every node is placed at a 4-byte boundary.
void PadTo4(Bytes* out) {
    while (out->size() % 4) out->push_back(0);
}
void PutText(Bytes* out, const std::u16string& text) {
    for (char16_t c : text) PutU16(out, c);
    PutU16(out, 0);
}

// One node: header, key, value, children, each started on a 4-byte boundary
// of the block (blocks themselves start on one).
Bytes Block(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
            const std::vector<Bytes>& children) {
    // The header is reserved as zeros and filled in at the end, once the node's full size is
    // known; its sixth byte, the type's high byte, stays zero.
    Bytes out(6, 0);
    PutText(&out, key);
    PadTo4(&out);
    out.insert(out.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        PadTo4(&out);
        out.insert(out.end(), child.begin(), child.end());
    }
    // Every length of the resource is 16 bits; a longer node would wrap and
    // be read as another.
    if (out.size() > 0xFFFF)
        throw PackError("the version resource's texts take " + std::to_string(out.size()) +
                        " bytes, more than its 16-bit lengths hold; shorten the product name, company or description");
    out[0] = static_cast<uint8_t>(out.size());
    out[1] = static_cast<uint8_t>(out.size() >> 8);
    out[2] = static_cast<uint8_t>(valueLength);
    out[3] = static_cast<uint8_t>(valueLength >> 8);
    out[4] = static_cast<uint8_t>(type);
    return out;
}

std::u16string Wide(const std::string& text) { return Utf8ToUtf16(text, "a version resource text"); }

Bytes FixedInfo(const VersionInfo& info) {
    auto high = [](const std::array<uint16_t, 4>& v) { return uint32_t{v[0]} << 16 | v[1]; };
    auto low = [](const std::array<uint16_t, 4>& v) { return uint32_t{v[2]} << 16 | v[3]; };
    Bytes out;
    for (uint32_t value : {kFixedInfoSignature, 0x00010000u, high(info.fileVersion), low(info.fileVersion),
                           high(info.productVersion), low(info.productVersion),
                           0x3Fu,        // every flag is meaningful
                           0u,           // none is set
                           0x00040004u,  // VOS_NT_WINDOWS32
                           1u,           // VFT_APP
                           0u, 0u, 0u})
        PutU32(&out, value);
    return out;
}

// A parsed node points into the decoded data, so it must not outlive that data. Each child is kept
// as its offset and the room left up to the parent's end, and ReadNode reads the child's own
// length from there.
struct Node {
    std::u16string key;
    uint16_t type;
    const uint8_t* value;
    uint32_t valueBytes;
    std::vector<std::pair<size_t, size_t>> children;  // offset and length in the data
};

size_t Align4(size_t value) { return (value + 3) & ~size_t{3}; }

// Reads the node at `at`, which may use `room` bytes.
std::optional<Node> ReadNode(const Bytes& data, size_t at, size_t room) {
    // room must fit inside data and the node's stated length inside room, so no read passes either
    // the parent's end or the buffer's.
    if (room < 6 || at > data.size() || room > data.size() - at) return std::nullopt;
    size_t length = ReadU16Le(data.data() + at);
    if (length < 6 || length > room) return std::nullopt;
    size_t end = at + length;
    Node node{u"", ReadU16Le(data.data() + at + 4), nullptr, 0, {}};
    size_t cursor = at + 6;
    for (;;) {
        if (cursor + 2 > end) return std::nullopt;
        char16_t c = ReadU16Le(data.data() + cursor);
        cursor += 2;
        if (!c) break;
        node.key += c;
    }
    // Alignment is taken relative to the node's start.
    cursor = Align4(cursor - at) + at;
    size_t valueLength = ReadU16Le(data.data() + at + 2);
    // A text node's value length counts UTF-16 units, so it doubles to bytes; a value longer than
    // the node is clamped to what remains rather than refused.
    size_t valueBytes = node.type == kTextValue ? valueLength * 2 : valueLength;
    if (cursor > end) cursor = end;
    valueBytes = std::min(valueBytes, end - cursor);
    node.value = data.data() + cursor;
    node.valueBytes = static_cast<uint32_t>(valueBytes);
    cursor = Align4(cursor + valueBytes - at) + at;
    // Children are read while a full header still fits, so fewer than six leftover bytes are taken
    // as padding. A child shorter than a header, or one that overruns the node, makes the node
    // unreadable.
    while (cursor + 6 <= end) {
        size_t childLength = ReadU16Le(data.data() + cursor);
        if (childLength < 6 || childLength > end - cursor) return std::nullopt;
        node.children.push_back({cursor, end - cursor});
        cursor = Align4(cursor + childLength - at) + at;
    }
    return node;
}

std::string TextOf(const Node& node) {
    std::u16string text;
    // An odd trailing byte is dropped, and trailing null units are stripped, so the stored
    // terminator does not reach the text.
    for (uint32_t i = 0; i + 2 <= node.valueBytes; i += 2)
        text += static_cast<char16_t>(ReadU16Le(node.value + i));
    while (!text.empty() && text.back() == 0) text.pop_back();
    return Utf16ToUtf8(text);
}
}  // namespace

std::optional<std::array<uint16_t, 4>> ParseVersionNumbers(const std::string& text) {
    std::array<uint16_t, 4> numbers{};
    size_t count = 0;
    size_t at = 0;
    while (true) {
        size_t end = text.find('.', at);
        std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part.empty() || part.size() > 5 || count == 4) return std::nullopt;
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        unsigned long value = std::stoul(part);
        if (value > 65535) return std::nullopt;
        numbers[count++] = static_cast<uint16_t>(value);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return numbers;
}

Bytes EncodeVersionInfo(const VersionInfo& info) {
    std::vector<Bytes> strings;
    for (const auto& [name, value] : info.strings) {
        std::u16string wide = Wide(value);
        Bytes text;
        PutText(&text, wide);
        // The value length counts the text's units plus its terminator, so "Acme" gives 5.
        strings.push_back(Block(Wide(name), kTextValue, text, static_cast<uint16_t>(wide.size() + 1), {}));
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string tableKey;
    // The table key is the language as four upper-case hex digits followed by code page 1200 in
    // hex: language 0x0409 gives "040904B0".
    for (int shift = 12; shift >= 0; shift -= 4) tableKey += static_cast<char16_t>(kHex[(info.language >> shift) & 0xF]);
    Bytes table = Block(tableKey + u"04B0", kTextValue, {}, 0, strings);
    Bytes stringInfo = Block(u"StringFileInfo", kTextValue, {}, 0, {table});
    Bytes translation;
    PutU16(&translation, info.language);
    // The translation pairs the same language with code page 1200, matching the table key.
    PutU16(&translation, 1200);
    Bytes var = Block(u"Translation", kBinaryValue, translation, 4, {});
    Bytes varInfo = Block(u"VarFileInfo", kTextValue, {}, 0, {var});
    return Block(u"VS_VERSION_INFO", kBinaryValue, FixedInfo(info), kFixedInfoSize, {stringInfo, varInfo});
}

std::optional<VersionInfo> DecodeVersionInfo(const Bytes& data) {
    std::optional<Node> root = ReadNode(data, 0, data.size());
    if (!root || root->key != u"VS_VERSION_INFO" || root->valueBytes < kFixedInfoSize ||
        ReadU32Le(root->value) != kFixedInfoSignature)
        return std::nullopt;
    VersionInfo info;
    auto split = [](uint32_t high, uint32_t low) {
        return std::array<uint16_t, 4>{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                                       static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
    };
    // Fixed-info offsets 8 and 12 hold the file version's words and 16 and 20 the product
    // version's, after the signature and the structure version.
    info.fileVersion = split(ReadU32Le(root->value + 8), ReadU32Le(root->value + 12));
    info.productVersion = split(ReadU32Le(root->value + 16), ReadU32Le(root->value + 20));
    for (auto [at, room] : root->children) {
        std::optional<Node> child = ReadNode(data, at, room);
        // A child that cannot be read fails the whole decode, and so does a malformed table or
        // string. An unreadable node under VarFileInfo is only skipped, and when several
        // translations are present the last one's language stands.
        if (!child) return std::nullopt;
        if (child->key == u"VarFileInfo") {
            for (auto [varAt, varRoom] : child->children) {
                std::optional<Node> var = ReadNode(data, varAt, varRoom);
                if (var && var->key == u"Translation" && var->valueBytes >= 4) info.language = ReadU16Le(var->value);
            }
            continue;
        }
        // Nodes with any other key are passed over.
        if (child->key != u"StringFileInfo") continue;
        for (auto [tableAt, tableRoom] : child->children) {
            std::optional<Node> table = ReadNode(data, tableAt, tableRoom);
            if (!table) return std::nullopt;
            for (auto [stringAt, stringRoom] : table->children) {
                std::optional<Node> text = ReadNode(data, stringAt, stringRoom);
                if (!text) return std::nullopt;
                // Texts from every table are merged whatever the table's language, and a later
                // string replaces an earlier one of the same name.
                info.strings[Utf16ToUtf8(text->key)] = TextOf(*text);
            }
        }
    }
    return info;
}
