/*
 * Rewrites the resources of the launcher stub so that a vendor's setup carries its own
 * verification key, icon, version information, manifest description and texts. BrandStub reads the
 * stub's resources, passes them through BrandResources and writes them back. BrandResources always
 * stores the key blob, then applies the icon, the version resource, the manifest description and
 * the vendor texts in that order, because the description is copied from the FileDescription just
 * written. Each replacement removes the old item of that type and name but keeps its language, and
 * a new item gets English (United States). Icon files and version texts are validated first, so
 * bad input ends in a PackError naming the option or file.
 */
#include "setup/stub_branding.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <algorithm>
#include <set>

#include "files/pack_error.h"
#include "format/entry_format.h"
#include "format/verification_key.h"
#include "setup/stub_resource_section.h"
#include "setup/stub_texts.h"
#include "setup/version_info.h"
#include "text/utf16_text.h"

namespace {
constexpr char kKeyResourceName[] = "MSISTUB_VERIFICATION_KEY";
constexpr char kIconGroupName[] = "APP";
// The language given to a resource the stub does not already have.
constexpr uint16_t kEnglishUs = 0x0409;
constexpr uint16_t kVersionResourceId = 1;
constexpr uint16_t kManifestResourceId = 1;
// The progress window asks for the small and the large icon; Windows scales
// a missing size from another, which looks blurred.
constexpr uint8_t kNeededIconSizes[] = {16, 32};
// The .ico directory entry takes 16 bytes. A group-icon entry takes 14: the same entry with a
// 2-byte id in place of the 4-byte offset.
constexpr size_t kIconDirectoryEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
constexpr size_t kLongestText = 255;
// Thirteen images up to 256x256, as a full application icon has them, take
// well under 1 MiB; a larger file is no icon the progress window needs.
constexpr size_t kLargestIconFile = 2u << 20;
// Thirteen images is a full icon; a directory that names more than 256 is no
// icon the window uses, and each image becomes a resource of the setup.
constexpr size_t kMostIconImages = 256;
// Resource ids are 16-bit, so icon ids are allocated at most up to here.
constexpr uint32_t kLargestResourceId = 0xFFFF;
constexpr uint32_t kBitmapHeaderSize = 40;

struct IconImage {
    // This pointer borrows from the file bytes given to ReadIconFile, so those bytes must outlive
    // the IconImage.
    const uint8_t* entry;  // the 16-byte directory entry in the file
    Bytes data;
};

// A width or height byte of 0 means 256 pixels.
uint32_t SizeOf(uint8_t byte) { return byte ? byte : 256; }

uint32_t BigEndianU32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// An image is a PNG or a device-independent bitmap (XOR mask of twice the
// height, then the AND mask) of the size its directory entry gives; the
// system draws nothing else, so anything else is refused here, not shown
// as a blank window icon on the user's machine.
bool ImageFitsEntry(const uint8_t* entry, const Bytes& image) {
    const uint32_t width = SizeOf(entry[0]), height = SizeOf(entry[1]);
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG is checked only by its 8-byte signature, the IHDR chunk type at 12, and its big-endian
    // width and height at 16 and 20.
    if (image.size() >= 24 && std::equal(kPng, kPng + 8, image.begin()))
        return std::equal(image.begin() + 12, image.begin() + 16, "IHDR") &&
               BigEndianU32(image.data() + 16) == width && BigEndianU32(image.data() + 20) == height;
    // A bitmap must start with a 40-byte header whose first field holds exactly 40.
    if (image.size() < kBitmapHeaderSize || ReadU32Le(image.data()) != kBitmapHeaderSize) return false;
    const uint32_t bitWidth = ReadU32Le(image.data() + 4), doubleHeight = ReadU32Le(image.data() + 8);
    const uint16_t planes = ReadU16Le(image.data() + 12), bits = ReadU16Le(image.data() + 14);
    const uint32_t compression = ReadU32Le(image.data() + 16);
    if (bitWidth != width || doubleHeight != 2 * height || planes != 1 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    uint32_t colours = ReadU32Le(image.data() + 32);
    // For 1 to 8 bits, a palette count of 0 or more than 1 << bits means the full palette. The 24-
    // and 32-bit images that pass the check above carry no palette.
    if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
    if (bits > 8) colours = 0;
    auto rowBytes = [](uint64_t pixels, uint64_t bitsPerPixel) { return (pixels * bitsPerPixel + 31) / 32 * 4; };
    // For a 32x32 4-bit image: 40 + 16*4 + (16 + 4) * 32 = 744 bytes at least. XOR rows take 16
    // bytes and AND rows 4, each padded to a multiple of 4.
    const uint64_t needed =
        kBitmapHeaderSize + uint64_t{colours} * 4 + (rowBytes(width, bits) + rowBytes(width, 1)) * height;
    return image.size() >= needed;
}

// Every image lies inside the file, and no two share a byte: a directory
// that points many entries at one image would otherwise have each copied
// into the setup, however small the file. Images that share no byte in a
// file of at most kLargestIconFile bytes also total no more than that.
void CheckIconSpans(const std::string& path, const Bytes& file, size_t count) {
    struct Span {
        uint64_t offset;
        uint64_t end;
        size_t image;
    };
    std::vector<Span> spans;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = file.data() + 6 + i * kIconDirectoryEntrySize;
        uint32_t length = ReadU32Le(entry + 8), offset = ReadU32Le(entry + 12);
        // Zero-length images are refused as well. Comparing length with the bytes left keeps
        // offset + length from overflowing.
        if (offset > file.size() || length > file.size() - offset || length == 0)
            throw PackError("the icon " + path + " is cut short: image " + std::to_string(i + 1) +
                            " lies outside the file");
        spans.push_back({offset, uint64_t{offset} + length, i + 1});
    }
    // Once the spans are sorted by offset, checking neighbours is enough: if no image starts
    // before its predecessor ends, no two images overlap.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].offset >= spans[i - 1].end) continue;
        // Image numbers are 1-based and are reported in ascending order whatever their offsets.
        size_t first = std::min(spans[i - 1].image, spans[i].image), second = std::max(spans[i - 1].image, spans[i].image);
        throw PackError("the icon " + path + " is damaged: images " + std::to_string(first) + " and " +
                        std::to_string(second) + " share bytes of the file (an image repeated or overlapping "
                        "another); make the .ico again, e.g. with icotool -c");
    }
}

std::vector<IconImage> ReadIconFile(const std::string& path, const Bytes& file) {
    if (file.size() > kLargestIconFile)
        throw PackError("the icon " + path + " is " + std::to_string(file.size()) + " bytes, more than the " +
                        std::to_string(kLargestIconFile) + " an application icon needs; give an .ico of 16x16 to "
                        "256x256 images");
    // The first three 16-bit words are a reserved 0, type 1 for an icon, and the image count.
    if (file.size() < 6 || ReadU16Le(file.data()) != 0 || ReadU16Le(file.data() + 2) != 1)
        throw PackError("the icon " + path + " is not an .ico file (no icon directory at its start)");
    size_t count = ReadU16Le(file.data() + 4);
    // The count is checked against the directory it implies: 3 images need at least 6 + 48 = 54
    // bytes.
    if (count == 0 || file.size() < 6 + count * kIconDirectoryEntrySize)
        throw PackError("the icon " + path + " is cut short: its directory names " + std::to_string(count) +
                        " images");
    if (count > kMostIconImages)
        throw PackError("the icon " + path + " names " + std::to_string(count) + " images, more than the " +
                        std::to_string(kMostIconImages) + " an icon may hold; give an .ico of 16x16 to 256x256 images");
    CheckIconSpans(path, file, count);
    std::vector<IconImage> images;
    std::set<uint32_t> sizes;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = file.data() + 6 + i * kIconDirectoryEntrySize;
        uint32_t length = ReadU32Le(entry + 8), offset = ReadU32Le(entry + 12);
        // CheckIconSpans has already placed every span inside the file, so this copy stays in
        // bounds.
        images.push_back({entry, Bytes(file.begin() + offset, file.begin() + offset + length)});
        if (!ImageFitsEntry(entry, images.back().data))
            throw PackError("the icon " + path + " is damaged: image " + std::to_string(i + 1) + " is neither a PNG "
                            "nor a bitmap of the " + std::to_string(SizeOf(entry[0])) + "x" +
                            std::to_string(SizeOf(entry[1])) + " pixels its directory gives; make the .ico again, "
                            "e.g. with icotool -c");
        // Only square images count toward the required sizes; a 48x24 image is accepted but adds
        // nothing.
        if (entry[0] == entry[1]) sizes.insert(SizeOf(entry[0]));
    }
    for (uint8_t needed : kNeededIconSizes) {
        if (sizes.count(needed)) continue;
        std::string present;
        for (uint32_t size : sizes) present += (present.empty() ? "" : ", ") + std::to_string(size);
        throw PackError("the icon " + path + " has no " + std::to_string(needed) + "x" + std::to_string(needed) +
                        " image (it has: " + (present.empty() ? "none square" : present) +
                        "); the progress window needs 16x16 and 32x32. Add them to the .ico, e.g. with icotool -c");
    }
    return images;
}

uint16_t LanguageOf(const std::vector<ResourceItem>& items, const ResourceKey& type, const ResourceKey& name) {
    const ResourceItem* item = FindResource(items, type, name);
    // Replacements keep the stub's language for a resource, or use English (United States) for a
    // new one.
    return item ? item->language : kEnglishUs;
}

void Replace(std::vector<ResourceItem>* items, ResourceItem item) {
    // Every language of this type and name is removed, so exactly one item of it remains after the
    // push.
    auto same = [&](const ResourceItem& old) { return old.type == item.type && old.name == item.name; };
    items->erase(std::remove_if(items->begin(), items->end(), same), items->end());
    items->push_back(std::move(item));
}

// The group's images get ids no other icon holds; the icons of the group it
// replaces go with it.
void WriteIcon(std::vector<ResourceItem>* items, const std::string& path) {
    Bytes file = ReadFileBytes(path, "icon");
    std::vector<IconImage> images = ReadIconFile(path, file);
    ResourceKey group = ResourceName(kIconGroupName);
    uint16_t language = LanguageOf(*items, ResourceId(kResourceTypeGroupIcon), group);
    std::set<uint16_t> oldIds;
    // The old group data is a 6-byte header followed by 14-byte entries whose last two bytes hold
    // an icon id. A trailing partial entry is ignored.
    if (const ResourceItem* old = FindResource(*items, ResourceId(kResourceTypeGroupIcon), group))
        for (size_t at = 6; at + kGroupEntrySize <= old->data.size(); at += kGroupEntrySize)
            oldIds.insert(ReadU16Le(old->data.data() + at + 12));
    // Only icons whose ids the old group named are removed, so icons that other groups use stay.
    items->erase(std::remove_if(items->begin(), items->end(),
                                [&](const ResourceItem& item) {
                                    return item.type == ResourceId(kResourceTypeIcon) && !item.name.isName &&
                                           oldIds.count(item.name.id);
                                }),
                 items->end());
    std::set<uint16_t> taken;
    for (const ResourceItem& item : *items)
        if (item.type == ResourceId(kResourceTypeIcon) && !item.name.isName) taken.insert(item.name.id);

    Bytes directory(6, 0);
    // Byte 2 holds type 1, and bytes 4 and 5 hold the image count little-endian, the same header
    // an .ico file starts with. The count fits because there are at most 256 images.
    directory[2] = 1;
    directory[4] = static_cast<uint8_t>(images.size());
    directory[5] = static_cast<uint8_t>(images.size() >> 8);
    // Ids run up to 65535 and never wrap onto an icon that is taken.
    uint32_t next = 1;
    // Ids start at 1 and skip taken ones, so with 1 and 2 taken, three images get 3, 4 and 5.
    for (const IconImage& image : images) {
        while (next <= kLargestResourceId && taken.count(static_cast<uint16_t>(next))) ++next;
        // next is 32-bit, so it can pass 65535 and end the search instead of wrapping back to 0.
        if (next > kLargestResourceId)
            throw PackError("the stub holds no free icon id for the images of the icon " + path);
        uint16_t id = static_cast<uint16_t>(next++);
        ResourceItem icon{ResourceId(kResourceTypeIcon), ResourceId(id), language, 0, image.data};
        items->push_back(icon);
        // The group entry is the file's entry with the id in place of the offset.
        directory.insert(directory.end(), image.entry, image.entry + 12);
        // The id follows little-endian, in the place of the file entry's 4-byte offset, which the
        // 12-byte copy above leaves out.
        directory.push_back(static_cast<uint8_t>(id));
        directory.push_back(static_cast<uint8_t>(id >> 8));
    }
    Replace(items, {ResourceId(kResourceTypeGroupIcon), group, language, 0, directory});
}

void CheckText(const std::string& text, const std::string& what) {
    std::u16string wide = Utf8ToUtf16(text, what);
    // Length is counted in UTF-16 code units, so a character outside the Basic Multilingual Plane
    // counts twice.
    if (wide.size() > kLongestText)
        throw PackError(what + " takes at most " + std::to_string(kLongestText) + " characters; \"" + text +
                        "\" has " + std::to_string(wide.size()));
    // Any code unit below 0x20 is refused, tab and newline included.
    for (char16_t c : wide)
        if (c < 0x20) throw PackError(what + " \"" + text + "\" holds a control character");
}

std::array<uint16_t, 4> VersionNumbers(const std::string& text, const std::string& what) {
    std::optional<std::array<uint16_t, 4>> numbers = ParseVersionNumbers(text);
    if (!numbers)
        throw PackError(what + " \"" + text + "\" is not one to four numbers of at most 65535 separated by dots, "
                        "such as 2.1.0 or 2.1.0.17");
    return *numbers;
}

void WriteVersion(std::vector<ResourceItem>* items, const StubBranding& branding,
                  const std::optional<MsiBranding>& msi) {
    ResourceKey type = ResourceId(kResourceTypeVersion), name = ResourceId(kVersionResourceId);
    VersionInfo info;
    // A resource that exists but does not decode is started again from an empty VersionInfo rather
    // than refused.
    if (const ResourceItem* old = FindResource(*items, type, name))
        info = DecodeVersionInfo(old->data).value_or(VersionInfo{});
    bool named = false;
    auto set = [&](const char* field, const std::string& value) { info.strings[field] = value; };
    auto setVersion = [&](const std::string& text, const std::string& what) {
        std::array<uint16_t, 4> numbers = VersionNumbers(text, what);
        // One version fills the fixed file and product numbers and both version strings.
        info.fileVersion = info.productVersion = numbers;
        set("ProductVersion", text);
        set("FileVersion", text);
    };
    // MSI values are set first and options then overwrite them. The MSI's values are checked only
    // when no option will replace them, and a missing Manufacturer leaves the stub's CompanyName
    // as it was.
    if (msi) {
        if (!branding.productName)
            CheckText(msi->productName, "the ProductName of " + msi->msiPath + " (or give --product-name)");
        set("ProductName", msi->productName);
        named = true;
        if (!branding.productVersion)
            setVersion(msi->productVersion, "the ProductVersion of " + msi->msiPath + " (give --product-version)");
        if (!msi->manufacturer.empty() && !branding.company) {
            CheckText(msi->manufacturer, "the Manufacturer of " + msi->msiPath + " (or give --company)");
            set("CompanyName", msi->manufacturer);
        }
    }
    if (branding.productName) {
        CheckText(*branding.productName, "--product-name");
        set("ProductName", *branding.productName);
        named = true;
    }
    if (branding.productVersion) setVersion(*branding.productVersion, "--product-version");
    if (branding.company) CheckText(*branding.company, "--company"), set("CompanyName", *branding.company);
    if (branding.copyright) CheckText(*branding.copyright, "--copyright"), set("LegalCopyright", *branding.copyright);
    // The option's language wins over the MSI's.
    if (msi) info.language = msi->language;
    if (branding.versionLanguage) info.language = *branding.versionLanguage;
    // When no --description is given and a product name was set, ProductName "Example Tool" gives
    // FileDescription "Example Tool Setup".
    if (branding.description) {
        CheckText(*branding.description, "--description");
        set("FileDescription", *branding.description);
    } else if (named) {
        set("FileDescription", info.strings["ProductName"] + " Setup");
    }
    // The stub's own InternalName names the launcher project; a vendor's
    // setup names its own file, as deployment tools and Explorer show it.
    if (branding.setupFileName) {
        // stem drops the extension, so "tool-setup.exe" gives InternalName "tool-setup".
        CheckText(*branding.setupFileName, "the file name of --out");
        set("InternalName", PathText(Utf8Path(*branding.setupFileName).stem()));
        set("OriginalFilename", *branding.setupFileName);
    } else if (named) {
        // The stub command: the setup's name is not known yet.
        set("InternalName", "setup");
        set("OriginalFilename", "setup.exe");
    }
    // Checks the ProductName that ends up in the resource, whether it came from the stub, the MSI
    // or --product-name.
    CheckText(info.strings["ProductName"], "the product name");
    // The language is looked up before Replace removes the old item, so the new resource keeps it.
    Replace(items, {type, name, LanguageOf(*items, type, name), 0, EncodeVersionInfo(info)});
}

// Covers &, <, > and "; an apostrophe is left as it is.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string XmlUnescaped(std::string text) {
    // &amp; is replaced last, so "&amp;lt;" yields "&lt;" and not "<".
    for (auto [entity, plain] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                 {"&apos;", "'"}, {"&amp;", "&"}})
        for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), plain);
    return text;
}

// Where the text of the application manifest's <description> stands: the
// offset of its first character and its length. The writer and the reader
// find it here only.
std::optional<std::pair<size_t, size_t>> DescriptionSpan(const std::string& manifest) {
    static const std::string kOpen = "<description>";
    size_t open = manifest.find(kOpen);
    // The close tag is searched for only after the first open tag.
    size_t close = open == std::string::npos ? open : manifest.find("</description>", open);
    if (close == std::string::npos) return std::nullopt;
    // "<description>Setup</description>" at offset 0 gives (13, 5): the text starts after the
    // 13-character open tag and is 5 characters long.
    return std::make_pair(open + kOpen.size(), close - open - kOpen.size());
}

// The manifest says what the setup is in its <description>; it follows
// the version resource's FileDescription.
void WriteManifestDescription(std::vector<ResourceItem>* items) {
    const ResourceItem* version =
        FindResource(*items, ResourceId(kResourceTypeVersion), ResourceId(kVersionResourceId));
    std::optional<VersionInfo> info = version ? DecodeVersionInfo(version->data) : std::nullopt;
    // Without a decodable version resource that holds FileDescription, the manifest keeps its own
    // text.
    if (!info || !info->strings.count("FileDescription")) return;
    for (ResourceItem& item : *items) {
        // Manifest resource 1 is updated in every language it has.
        if (!(item.type == ResourceId(kResourceTypeManifest) && item.name == ResourceId(kManifestResourceId))) continue;
        std::string text(item.data.begin(), item.data.end());
        std::optional<std::pair<size_t, size_t>> span = DescriptionSpan(text);
        // A manifest without a <description> ends the whole update, leaving any later manifest
        // items unchanged.
        if (!span) return;
        // Escaping keeps a FileDescription that contains < or & from breaking the manifest's XML.
        text.replace(span->first, span->second, XmlEscaped(info->strings["FileDescription"]));
        item.data.assign(text.begin(), text.end());
    }
}
}  // namespace

Bytes VerificationKeyBlob(EVP_PKEY* key) {
    BIO* memory = BIO_new(BIO_s_mem());
    // i2b_PublicKey_bio writes the public half in the Windows public-key blob format. BIO_free
    // accepts a null BIO, so one call covers both failures.
    if (!memory || i2b_PublicKey_bio(memory, key) <= 0) {
        BIO_free(memory);
        throw PackError("the public half of the signing key cannot be written as a key blob");
    }
    char* data = nullptr;
    // The data pointer points into the BIO's own memory, so the bytes are copied before the BIO is
    // freed. A negative length gives an empty blob.
    long length = BIO_get_mem_data(memory, &data);
    Bytes blob(data, data + std::max(length, 0L));
    BIO_free(memory);
    // Only a blob of exactly kVerificationKeySize bytes is accepted; any other size is reported as
    // a key that is not RSA-2048.
    if (blob.size() != kVerificationKeySize) throw PackError("the signing key is not an RSA-2048 key");
    return blob;
}

std::optional<Bytes> StubKeyBlob(const std::vector<ResourceItem>& items) {
    // The named RCDATA resource matches in any language.
    const ResourceItem* key = FindResource(items, ResourceId(kResourceTypeRcdata), ResourceName(kKeyResourceName));
    if (!key) return std::nullopt;
    return key->data;
}

std::vector<ResourceItem> BrandResources(std::vector<ResourceItem> items, const Bytes& keyBlob,
                                         const StubBranding& branding, const std::optional<MsiBranding>& msi) {
    ResourceKey keyType = ResourceId(kResourceTypeRcdata), keyName = ResourceName(kKeyResourceName);
    // The key is always written, replacing any key the stub already holds.
    Replace(&items, {keyType, keyName, LanguageOf(items, keyType, keyName), 0, keyBlob});
    if (branding.iconPath) WriteIcon(&items, *branding.iconPath);
    // The version resource is rewritten only when some branding input would change it, so an
    // unbranded stub keeps its own.
    if (msi || branding.productName || branding.productVersion || branding.company || branding.copyright ||
        branding.description || branding.versionLanguage || branding.setupFileName)
        WriteVersion(&items, branding, msi);
    // This runs after WriteVersion, so the description follows the FileDescription just written,
    // or the stub's own one when none was.
    WriteManifestDescription(&items);
    if (branding.textsPath) WriteVendorTexts(&items, ReadVendorTexts(*branding.textsPath));
    return items;
}

Bytes BrandStub(const Bytes& stub, const std::string& stubPath, const Bytes& keyBlob, const StubBranding& branding,
                const std::optional<MsiBranding>& msi) {
    // The stub path is passed on for the messages of the reader and the writer.
    std::vector<ResourceItem> items = BrandResources(ReadStubResources(stub, stubPath), keyBlob, branding, msi);
    return WriteStubResources(stub, items, stubPath);
}

std::optional<std::string> ManifestDescription(const std::vector<ResourceItem>& items) {
    const ResourceItem* manifest =
        FindResource(items, ResourceId(kResourceTypeManifest), ResourceId(kManifestResourceId));
    if (!manifest) return std::nullopt;
    std::string text(manifest->data.begin(), manifest->data.end());
    std::optional<std::pair<size_t, size_t>> span = DescriptionSpan(text);
    if (!span) return std::nullopt;
    // Undoes the escaping that WriteManifestDescription applied, so the result reads as the
    // FileDescription it was written from.
    return XmlUnescaped(text.substr(span->first, span->second));
}
