#include "core/launcher_texts.h"

#include "core/buffer_sizes.h"
#include "resource_ids.h"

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
    {0x0409, "en-US", false}, {0x0407, "de-DE", false}, {0x040C, "fr-FR", false}, {0x0C0A, "es-ES", false},
    {0x0410, "it-IT", false}, {0x0416, "pt-BR", false}, {0x0413, "nl-NL", false}, {0x0415, "pl-PL", false},
    {0x0419, "ru-RU", false}, {0x041F, "tr-TR", false}, {0x0411, "ja-JP", false}, {0x0804, "zh-CN", false},
    {0x0404, "zh-TW", false}, {0x0412, "ko-KR", false}, {0x0401, "ar-SA", true},  {0x040D, "he-IL", true},
};

namespace {
constexpr uint16_t kPrimaryChinese = 0x04;
constexpr uint16_t kTraditionalChineseRegions[] = {0x0404, 0x0C04, 0x1404, 0x7C04};
constexpr uint16_t kSimplifiedChinese = 0x0804;
constexpr uint16_t kTraditionalChinese = 0x0404;

uint16_t PrimaryOf(uint16_t language) { return language & 0x3FF; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTag(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

// A decimal number of at most five digits, or -1.
int32_t DecimalOf(const char* text) {
    int32_t value = 0;
    int digits = 0;
    for (; *text; ++text, ++digits) {
        if (*text < '0' || *text > '9' || digits == 5) return -1;
        value = value * 10 + (*text - '0');
    }
    return digits ? value : -1;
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

const TextLanguage* FindTextLanguageNamed(const char* name) {
    int32_t number = DecimalOf(name);
    for (const TextLanguage& language : kTextLanguages)
        if (number == language.id || SameTag(name, language.tag)) return &language;
    return nullptr;
}

uint16_t TextLanguageFor(uint16_t uiLanguage) {
    if (FindTextLanguage(uiLanguage)) return uiLanguage;
    if (PrimaryOf(uiLanguage) == kPrimaryChinese) {
        for (uint16_t region : kTraditionalChineseRegions)
            if (uiLanguage == region) return kTraditionalChinese;
        return kSimplifiedChinese;
    }
    for (const TextLanguage& language : kTextLanguages)
        if (PrimaryOf(language.id) == PrimaryOf(uiLanguage)) return language.id;
    return kTextLanguageEnglish;
}

// A block holds 16 texts, each a 16-bit length and that many UTF-16 units.
int32_t StringBlockText(const uint8_t* block, size_t size, uint32_t index, char16_t* out, uint32_t outSize) {
    if (outSize == 0) return -1;
    out[0] = 0;
    if (index > 15) return -1;
    size_t at = 0;
    for (uint32_t i = 0;; ++i) {
        if (size < 2 || at > size - 2) return -1;
        size_t length = static_cast<size_t>(block[at]) | static_cast<size_t>(block[at + 1]) << 8;
        at += 2;
        if (length * 2 > size - at) return -1;
        if (i == index) {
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
        if (length + 1 >= outSize) return false;
        out[length++] = unit;
        return true;
    };
    for (const char16_t* unit = text; *unit; ++unit) {
        bool fits = true;
        if (unit[0] == u'%' && unit[1] == u'1') {
            for (const char16_t* part = insert; *part && fits; ++part) fits = put(*part);
            ++unit;
        } else {
            fits = put(*unit);
        }
        if (!fits) {
            out[0] = 0;
            return false;
        }
    }
    out[length] = 0;
    return true;
}
