// The languages a vendor may give the launcher's texts in: every locale
// Windows has that owns a 16-bit language id (a LANGID), named by its tag.
// Texts are stored by LANGID, so a locale without one of its own (Windows
// gives those the shared custom id 0x1000) could not hold texts apart from
// every other such locale.
#pragma once

#include <cstdint>
#include <string>

#include "core/launcher_texts.h"

// The language for a tag ("ca-ES", compared without case) or a decimal
// LANGID ("1027"); null for a tag or id without a LANGID of its own, and for
// a language without its region ("ca"), which Windows never shows texts for.
const TextLanguage* FindWindowsLanguage(const std::string& name);
