// The launcher's own texts: which ids there are, how long each may be, in
// which languages the launcher carries them and which of those a user sees.
// Shared by the launcher, the packing tool that lets a vendor replace the
// texts, and the tests that check every text in every language.
#pragma once

#include <cstddef>
#include <cstdint>

// A text of the string table and the buffer (UTF-16 units, terminator
// included) the launcher loads it into.
struct LauncherText {
    uint16_t id;
    uint32_t bufferSize;
    const char* what;  // what the text is for, as the packing tool names it
};
constexpr size_t kLauncherTextCount = 6;
extern const LauncherText kLauncherTexts[kLauncherTextCount];
const LauncherText* FindLauncherText(uint32_t id);

// A language the launcher carries its texts in.
struct TextLanguage {
    uint16_t id;       // LANGID
    const char* tag;   // e.g. "de-DE"
    bool rightToLeft;  // the boxes read right to left and the window is mirrored
};
constexpr size_t kTextLanguageCount = 16;
extern const TextLanguage kTextLanguages[kTextLanguageCount];
constexpr uint16_t kTextLanguageEnglish = 0x0409;

const TextLanguage* FindTextLanguage(uint16_t id);
// The language carried for a tag ("pt-BR", compared without case) or a
// decimal LANGID ("1046"); null for any other.
const TextLanguage* FindTextLanguageNamed(const char* name);

// The carried language whose texts a user with the UI language `uiLanguage`
// sees: that language itself, else the one carried for its primary language
// (Traditional Chinese for Taiwan, Hong Kong and Macao, Simplified for the
// rest), else English.
uint16_t TextLanguageFor(uint16_t uiLanguage);

// The RT_STRING resource that holds text `id`, and its place in it.
constexpr uint16_t StringBlockOf(uint16_t id) { return static_cast<uint16_t>(id / 16 + 1); }
constexpr uint32_t StringIndexOf(uint16_t id) { return id % 16u; }

// Text `index` (0 to 15) of the string block `block` of `size` bytes, copied
// into `out` of `outSize` units and terminated. Its length, or -1 when the
// block ends before it or it does not fit `out` with its terminator; an
// absent text has length 0.
int32_t StringBlockText(const uint8_t* block, size_t size, uint32_t index, char16_t* out, uint32_t outSize);

// `text` with every "%1" replaced by `insert` (a vendor's text keeps its
// other characters as they are, "%" included: nothing else is an insert),
// written into `out` of `outSize` units and terminated. False, with `out`
// empty, when it does not fit.
bool InsertIntoText(const char16_t* text, const char16_t* insert, char16_t* out, uint32_t outSize);
