// Loading the launcher's own texts in the user's display language.
#pragma once

#include <windows.h>

#include <cstdint>

// The carried language for the user's display language (the one Windows
// picks resource texts by), English for any language not carried.
uint16_t UserTextLanguage();

// Text `id` of `module` in `language`, or in English where that language's
// text is missing, empty or longer than `size` units with the terminator.
// False, with `buffer` empty, when neither loads.
bool LoadLauncherText(HMODULE module, uint16_t language, uint16_t id, wchar_t* buffer, uint32_t size);
