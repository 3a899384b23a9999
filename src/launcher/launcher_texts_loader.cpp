#include "launcher/launcher_texts_loader.h"

#include "core/launcher_texts.h"

namespace {
// The string block is read from the resource itself rather than through
// LoadStringW, which picks the language by the thread's own rules, and
// every read stays inside the block's size.
int32_t ReadText(HMODULE module, uint16_t language, uint16_t id, wchar_t* buffer, uint32_t size) {
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(StringBlockOf(id)), language);
    if (!found) return -1;
    HGLOBAL loaded = LoadResource(module, found);
    const void* block = loaded ? LockResource(loaded) : nullptr;
    if (!block) return -1;
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units");
    return StringBlockText(static_cast<const uint8_t*>(block), SizeofResource(module, found), StringIndexOf(id),
                           reinterpret_cast<char16_t*>(buffer), size);
}
}  // namespace

uint16_t UserTextLanguage() { return TextLanguageFor(GetUserDefaultUILanguage()); }

bool LoadLauncherText(HMODULE module, uint16_t language, uint16_t id, wchar_t* buffer, uint32_t size) {
    if (size == 0) return false;
    if (ReadText(module, language, id, buffer, size) > 0) return true;
    if (language != kTextLanguageEnglish && ReadText(module, kTextLanguageEnglish, id, buffer, size) > 0) return true;
    buffer[0] = 0;
    return false;
}
