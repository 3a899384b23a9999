/*
 * Holds the tables of the launcher's own texts and of the languages they may be carried in, picks
 * the language to show, and reads one text out of a string-table block. TextLanguageFor walks the
 * preferred ids in order and takes the first one that the caller's `carries` callback accepts,
 * either directly or through StandIn; when none is accepted it returns kTextLanguageEnglish.
 * StringBlockText then copies one of a block's length-prefixed texts into a bounded buffer.
 * InsertIntoText replaces each %1 in it and refuses, rather than cuts, a result that does not fit.
 */
#include "core/launcher_texts.h"

#include "core/buffer_sizes.h"
#include "resource_ids.h"

// Each entry pairs a string id with the size of its buffer in UTF-16 units, terminator included,
// and a description of where the text is shown.
const LauncherText kLauncherTexts[kLauncherTextCount] = {
    {IDS_NO_INSTALLER, kNoInstallerTextSize, "the box when Windows Installer is missing"},
    {IDS_BAD_PACKAGE, kBadPackageTextSize, "the box when the setup is damaged or has no package for the system"},
    {IDS_BROWSE_PROMPT, kBrowsePromptSize, "the folder browser's prompt"},
    {IDS_PREPARING, kPreparingTextSize, "the preparing text"},
    {IDS_EXTRACTED, kExtractedTextSize, "the box at the end of an extraction (%1 is the folder)"},
    {IDS_EXTRACT_USAGE, kExtractUsageTextSize, "the box that shows how to call an extraction"},
};

// English first: it is what every other language falls back to.
const TextLanguage kTextLanguages[kTextLanguageCount] = {
    {0x0409, "en-US"}, {0x0407, "de-DE"}, {0x040C, "fr-FR"}, {0x0C0A, "es-ES"}, {0x0410, "it-IT"},
    {0x0416, "pt-BR"}, {0x0413, "nl-NL"}, {0x0415, "pl-PL"}, {0x0419, "ru-RU"}, {0x041F, "tr-TR"},
    {0x0411, "ja-JP"}, {0x0804, "zh-CN"}, {0x0404, "zh-TW"}, {0x0412, "ko-KR"}, {0x0401, "ar-SA"},
    {0x040D, "he-IL"}, {0x0402, "bg-BG"}, {0x0405, "cs-CZ"}, {0x0406, "da-DK"}, {0x0408, "el-GR"},
    {0x0425, "et-EE"}, {0x040B, "fi-FI"}, {0x041A, "hr-HR"}, {0x040E, "hu-HU"}, {0x0427, "lt-LT"},
    {0x0426, "lv-LV"}, {0x0414, "nb-NO"}, {0x0816, "pt-PT"}, {0x0418, "ro-RO"}, {0x041B, "sk-SK"},
    {0x0424, "sl-SI"}, {0x241A, "sr-Latn-RS"}, {0x041D, "sv-SE"}, {0x041E, "th-TH"}, {0x0422, "uk-UA"},
};

namespace {
constexpr uint16_t kPrimaryChinese = 0x04;
// Only these Chinese ids map to Traditional Chinese; every other id with the Chinese primary maps
// to Simplified.
constexpr uint16_t kTraditionalChineseIds[] = {0x0404, 0x0C04, 0x1404, 0x7C04};
constexpr uint16_t kSimplifiedChinese = 0x0804;
constexpr uint16_t kTraditionalChinese = 0x0404;
// Serbian, Croatian and Bosnian share a primary language: only the full id
// tells them apart, and none may read another's texts.
constexpr uint16_t kPrimarySerbianCroatianBosnian = 0x1A;
constexpr uint16_t kCroatianIds[] = {0x001A, 0x041A, 0x101A};
constexpr uint16_t kBosnianIds[] = {0x141A, 0x201A, 0x641A, 0x681A, 0x781A};
constexpr uint16_t kCroatian = 0x041A;
constexpr uint16_t kSerbianLatin = 0x241A;
constexpr uint16_t kSublanguageDefault = 0x0400;
// Arabic, Hebrew, Urdu, Persian, Yiddish, Sindhi, Syriac, Divehi, Pashto,
// Uyghur, Central Kurdish.
constexpr uint16_t kRightToLeftPrimaries[] = {0x01, 0x0D, 0x20, 0x29, 0x3D, 0x59, 0x5A, 0x65, 0x63, 0x80, 0x92};

// The low 10 bits of an id are its primary language; 0x0C0A gives 0x0A.
uint16_t PrimaryOf(uint16_t language) { return language & 0x3FF; }

template <size_t N>
bool IsOneOf(uint16_t language, const uint16_t (&ids)[N]) {
    for (uint16_t id : ids)
        if (id == language) return true;
    return false;
}

// Returns 0 when the language is not carried, which is the "none" value of StandIn.
uint16_t IfCarried(uint16_t language, CarriesTexts carries, const void* context) {
    return carries(language, context) ? language : 0;
}

// The carried language that stands in for `language`, which has no texts of
// its own; 0 for none.
uint16_t StandIn(uint16_t language, CarriesTexts carries, const void* context) {
    uint16_t primary = PrimaryOf(language);
    // A Traditional id such as 0x0C04 gets 0x0404 or nothing, and never falls through to
    // Simplified.
    if (primary == kPrimaryChinese)
        return IfCarried(IsOneOf(language, kTraditionalChineseIds) ? kTraditionalChinese : kSimplifiedChinese, carries,
                         context);
    if (primary == kPrimarySerbianCroatianBosnian) {
        if (IsOneOf(language, kBosnianIds)) return 0;
        // 0x101A maps to Croatian 0x041A; any other non-Bosnian id, such as 0x081A, maps to
        // Serbian Latin 0x241A.
        return IfCarried(IsOneOf(language, kCroatianIds) ? kCroatian : kSerbianLatin, carries, context);
    }
    // The first carried table entry with the same primary wins, in table order; 0x0807 finds
    // 0x0407 if it is carried.
    for (const TextLanguage& carried : kTextLanguages)
        if (PrimaryOf(carried.id) == primary && carries(carried.id, context)) return carried.id;
    // Last it asks for the primary's default-sublanguage id, which may be one the table lacks;
    // primary 0x1C asks for 0x041C.
    return IfCarried(static_cast<uint16_t>(primary | kSublanguageDefault), carries, context);
}
}  // namespace

const LauncherText* FindLauncherText(uint32_t id) {
    for (const LauncherText& text : kLauncherTexts)
        if (text.id == id) return &text;
    return nullptr;
}

const TextLanguage* FindTextLanguage(uint16_t id) {
    for (const TextLanguage& language : kTextLanguages)
        if (language.id == id) return &language;
    return nullptr;
}

// Only the primary is compared, so every sublanguage of a listed primary reads right to left.
bool ReadsRightToLeft(uint16_t language) {
    for (uint16_t primary : kRightToLeftPrimaries)
        if (PrimaryOf(language) == primary) return true;
    return false;
}

uint16_t TextLanguageFor(const uint16_t* preferred, size_t count, CarriesTexts carries, const void* context) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t language = preferred[i];
        // Neutral, default and custom ids name no language.
        if (PrimaryOf(language) == 0) continue;
        if (carries(language, context)) return language;
        if (uint16_t standIn = StandIn(language, carries, context)) return standIn;
    }
    // Also returned when `count` is 0.
    return kTextLanguageEnglish;
}

// A block holds 16 texts, each a 16-bit length and that many UTF-16 units.
int32_t StringBlockText(const uint8_t* block, size_t size, uint32_t index, char16_t* out, uint32_t outSize) {
    if (outSize == 0) return -1;
    // From here on, every failure leaves `out` empty.
    out[0] = 0;
    if (index > 15) return -1;
    size_t at = 0;
    for (uint32_t i = 0;; ++i) {
        // The check is written as `at > size - 2` after `size < 2` is ruled out, so it cannot wrap
        // around. An index past the last text ends here.
        if (size < 2 || at > size - 2) return -1;
        size_t length = static_cast<size_t>(block[at]) | static_cast<size_t>(block[at + 1]) << 8;
        at += 2;
        // `length` is at most 65535, so doubling it cannot overflow.
        if (length * 2 > size - at) return -1;
        if (i == index) {
            // One unit must be left for the terminator: with outSize 256, a text may be at most
            // 255 units.
            if (length >= outSize) return -1;
            for (size_t unit = 0; unit < length; ++unit)
                out[unit] = static_cast<char16_t>(block[at + unit * 2] | block[at + unit * 2 + 1] << 8);
            out[length] = 0;
            return static_cast<int32_t>(length);
        }
        at += length * 2;
    }
}

bool InsertIntoText(const char16_t* text, const char16_t* insert, char16_t* out, uint32_t outSize) {
    if (outSize == 0) return false;
    uint32_t length = 0;
    auto put = [&](char16_t unit) {
        // Keeps one unit for the terminator, the same rule as `length >= outSize` above.
        if (length + 1 >= outSize) return false;
        out[length++] = unit;
        return true;
    };
    for (const char16_t* unit = text; *unit; ++unit) {
        bool fits = true;
        // Reading unit[1] stays inside the text, since unit[0] is not the terminator. A lone '%'
        // is copied as it is.
        if (unit[0] == u'%' && unit[1] == u'1') {
            for (const char16_t* part = insert; *part && fits; ++part) fits = put(*part);
            ++unit;
        } else {
            fits = put(*unit);
        }
        if (!fits) {
            // Nothing partial is left behind. For "Done %1" with insert "C:\x" and outSize 8, the
            // put of '\' fails at length 7 and the output is emptied.
            out[0] = 0;
            return false;
        }
    }
    out[length] = 0;
    return true;
}
