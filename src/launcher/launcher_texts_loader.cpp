#include "launcher/launcher_texts_loader.h"

#include <cwchar>

#include "core/launcher_texts.h"
#include "platform/win32_api.h"
#include "resource_ids.h"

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

// Every text of the launcher stands in one string block, so the block of
// the first text tells whether the module holds a language's texts.
bool ModuleCarries(uint16_t language, const void* module) {
    return FindResourceExW(static_cast<HMODULE>(const_cast<void*>(module)), MAKEINTRESOURCEW(6),
                           MAKEINTRESOURCEW(StringBlockOf(IDS_NO_INSTALLER)), language) != nullptr;
}

// Room for a long list of language names; a longer one is not read, and the
// display language alone decides.
constexpr ULONG kLanguageNamesSize = 512;
// More preferred languages than a user sets with their fallbacks.
constexpr uint32_t kPreferredLanguagesRoom = 16;
}  // namespace

uint32_t PreferredUiLanguages(uint16_t* out, uint32_t capacity) {
    if (capacity == 0) return 0;
    wchar_t names[kLanguageNamesSize];
    ULONG count = 0;
    ULONG size = kLanguageNamesSize;
    uint32_t taken = 0;
    if (g_win32.GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME | MUI_MERGE_USER_FALLBACK | MUI_MERGE_SYSTEM_FALLBACK,
                                              &count, names, &size) &&
        size <= kLanguageNamesSize && size > 0) {
        // Names, each ended by a null, the list by another; none is read past
        // the size Windows gave.
        for (ULONG at = 0; at < size && names[at] && taken < capacity;) {
            size_t length = wcsnlen(names + at, size - at);
            if (length == size - at) break;
            LCID locale = LocaleNameToLCID(names + at, 0);
            // Unknown names give 0, those without an id of their own the custom one.
            if (PRIMARYLANGID(LANGIDFROMLCID(locale)) != 0) out[taken++] = LANGIDFROMLCID(locale);
            at += static_cast<ULONG>(length) + 1;
        }
    }
    if (taken == 0) out[taken++] = GetUserDefaultUILanguage();
    return taken;
}

uint16_t UserTextLanguage(HMODULE module) {
    uint16_t preferred[kPreferredLanguagesRoom];
    uint32_t count = PreferredUiLanguages(preferred, kPreferredLanguagesRoom);
    return TextLanguageFor(preferred, count, ModuleCarries, module);
}

bool LoadLauncherText(HMODULE module, uint16_t language, uint16_t id, wchar_t* buffer, uint32_t size) {
    if (size == 0) return false;
    if (ReadText(module, language, id, buffer, size) > 0) return true;
    if (language != kTextLanguageEnglish && ReadText(module, kTextLanguageEnglish, id, buffer, size) > 0) return true;
    buffer[0] = 0;
    return false;
}
