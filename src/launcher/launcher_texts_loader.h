// Loading the launcher's own texts in the user's display language.
#pragma once

#include <windows.h>

#include <cstdint>

// The user's preferred UI languages with the fallbacks Windows gives them
// (a language-interface pack's parents, then the system's), best first, at
// most `capacity` of them; their count. The display language alone where
// Windows gives no list.
uint32_t PreferredUiLanguages(uint16_t* out, uint32_t capacity);

// The language of `module`'s texts the user reads: the first of the
// preferred UI languages that the module holds texts in, or that one of
// its languages stands in for, else English.
uint16_t UserTextLanguage(HMODULE module);

// Text `id` of `module` in `language`, or in English where that language's
// text is missing, empty or longer than `size` units with the terminator.
// False, with `buffer` empty, when neither loads.
bool LoadLauncherText(HMODULE module, uint16_t language, uint16_t id, wchar_t* buffer, uint32_t size);
