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

// A language the launcher carries its texts in: every display language of
// Windows that has texts of its own (English, Spanish and French of other
// regions take their base language's).
struct TextLanguage {
    uint16_t id;      // LANGID
    const char* tag;  // e.g. "de-DE"
};
constexpr size_t kTextLanguageCount = 35;
extern const TextLanguage kTextLanguages[kTextLanguageCount];
constexpr uint16_t kTextLanguageEnglish = 0x0409;

const TextLanguage* FindTextLanguage(uint16_t id);

// Whether texts in `language` read right to left (the boxes are laid out so
// and the window mirrored): Arabic, Hebrew, and the other right-to-left
// languages a vendor may add texts in.
bool ReadsRightToLeft(uint16_t language);

// Whether the launcher holds texts in `language`: the launcher asks its own
// resources, where a vendor's texts may have added languages.
using CarriesTexts = bool (*)(uint16_t language, const void* context);

// The language whose texts a user sees, from the user's preferred UI
// languages with the fallbacks Windows itself gives them, best first: the
// first of them that is carried, or that has a carried stand-in (Traditional
// Chinese for Taiwan, Hong Kong and Macao, Simplified for the rest; Croatian
// for Croatian, Serbian Latin for every Serbian, nothing for Bosnian, which
// share one primary language; else the language of the same primary language
// carried built in or in its default region); else English.
uint16_t TextLanguageFor(const uint16_t* preferred, size_t count, CarriesTexts carries, const void* context);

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
