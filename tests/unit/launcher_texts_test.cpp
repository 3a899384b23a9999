// The launcher's texts as the built stub carries them, every id in every
// language, and how the launcher loads them for a language.
#include "launcher/launcher_texts_loader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/buffer_sizes.h"
#include "core/launcher_texts.h"
#include "platform/win32_api.h"
#include "resource_ids.h"

namespace {

std::wstring WindowsPathOf(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return L"Z:" + std::wstring(path.begin(), path.end());
}

// The stub the build made, its resources only.
class BuiltStubTexts : public ::testing::Test {
protected:
    void SetUp() override {
        stub_ = LoadLibraryExW(WindowsPathOf(MSISTUB_BINARY_DIR "/msistub.exe").c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(stub_, nullptr) << "build msistub.exe first: " << GetLastError();
    }
    void TearDown() override {
        if (stub_) FreeLibrary(stub_);
    }

    // The text as the block of exactly that language holds it; -1 when the
    // block is missing or the text does not fit its buffer.
    int32_t Text(uint16_t language, const LauncherText& text, std::u16string* out) {
        HRSRC found = FindResourceExW(stub_, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(StringBlockOf(text.id)), language);
        if (!found) return -1;
        const void* block = LockResource(LoadResource(stub_, found));
        out->assign(text.bufferSize, u'\0');
        int32_t length = StringBlockText(static_cast<const uint8_t*>(block), SizeofResource(stub_, found),
                                         StringIndexOf(text.id), &(*out)[0], text.bufferSize);
        out->resize(length > 0 ? static_cast<size_t>(length) : 0);
        return length;
    }

    HMODULE stub_ = nullptr;
};

bool Carried(uint16_t language, const void* module) {
    return FindResourceExW(static_cast<HMODULE>(const_cast<void*>(module)), MAKEINTRESOURCEW(6),
                           MAKEINTRESOURCEW(StringBlockOf(IDS_NO_INSTALLER)), language) != nullptr;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR collected) {
    reinterpret_cast<std::set<uint16_t>*>(collected)->insert(language);
    return TRUE;
}

TEST_F(BuiltStubTexts, EveryTextIsThereInEveryLanguageAndFitsItsBuffer) {
    for (const LauncherText& text : kLauncherTexts) {
        std::u16string english;
        ASSERT_GT(Text(kTextLanguageEnglish, text, &english), 0) << text.id;
        for (const TextLanguage& language : kTextLanguages) {
            SCOPED_TRACE(std::string(language.tag) + " " + std::to_string(text.id));
            std::u16string shown;
            // Neither missing nor empty nor longer than the buffer less its terminator.
            EXPECT_GT(Text(language.id, text, &shown), 0);
            // A block copied without translating it would pass the rest.
            if (language.id != kTextLanguageEnglish) EXPECT_NE(shown, english);
        }
    }
    // Every display language of Windows reads a language the stub carries;
    // three take their base language's.
    struct Display {
        uint16_t id;
        uint16_t shown;
    };
    const Display regional[] = {{0x0809, 0x0409}, {0x080A, 0x0C0A}, {0x0C0C, 0x040C}};
    for (const Display& display : regional) {
        EXPECT_EQ(TextLanguageFor(&display.id, 1, Carried, stub_), display.shown) << display.id;
        std::u16string shown;
        EXPECT_GT(Text(display.shown, kLauncherTexts[0], &shown), 0) << display.id;
    }
    EXPECT_EQ(kTextLanguageCount + std::size(regional), 38u);
    // No language beyond those the launcher picks from: a text there would never be shown.
    std::set<uint16_t> languages;
    EnumResourceLanguagesW(stub_, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(StringBlockOf(IDS_NO_INSTALLER)),
                           CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    std::set<uint16_t> carried;
    for (const TextLanguage& language : kTextLanguages) carried.insert(language.id);
    EXPECT_EQ(languages, carried);
}

// The texts of the stub came through the resource compiler as the UTF-8 of
// the script: a few characters that each script's encoding would mangle.
TEST_F(BuiltStubTexts, TextsKeepTheirScripts) {
    struct Case {
        uint16_t language;
        uint16_t id;
        const char16_t* text;
    };
    const Case cases[] = {
        {0x0409, IDS_BAD_PACKAGE,
         u"The installation file is either corrupted or does not support your processor architecture."},
        {0x0407, IDS_BROWSE_PROMPT, u"Wählen Sie einen Ordner aus, in den die Installationsdateien extrahiert werden sollen:"},
        {0x0411, IDS_BAD_PACKAGE, u"インストール ファイルが壊れているか、お使いのプロセッサ アーキテクチャをサポートしていません。"},
        {0x0401, IDS_BAD_PACKAGE, u"ملف التثبيت تالف أو لا يدعم بنية المعالج لديك."},
        {0x040D, IDS_PREPARING, u"מתכונן להתקנה"},
        {0x0419, IDS_PREPARING, u"Подготовка к установке"},
        {0x0404, IDS_PREPARING, u"正在準備安裝"},
        {0x0405, IDS_BROWSE_PROMPT, u"Vyberte složku, do které chcete extrahovat instalační soubory:"},
        {0x0422, IDS_PREPARING, u"Підготовка до інсталяції"},
        {0x041E, IDS_PREPARING, u"กำลังเตรียมการติดตั้ง"},
        {0x0408, IDS_PREPARING, u"Προετοιμασία για εγκατάσταση"},
        {0x0816, IDS_PREPARING, u"A preparar a instalação"},
        {0x0416, IDS_PREPARING, u"Preparando a instalação"},
    };
    for (const Case& c : cases) {
        std::u16string shown;
        Text(c.language, *FindLauncherText(c.id), &shown);
        EXPECT_EQ(shown, c.text) << c.language << " " << c.id;
    }
    // In a right-to-left box "(MSI)" is followed by a left-to-right mark, so
    // its parenthesis stands with it in every renderer.
    for (uint16_t language : {0x0401, 0x040D}) {
        std::u16string shown;
        Text(language, *FindLauncherText(IDS_NO_INSTALLER), &shown);
        EXPECT_NE(shown.find(u"(MSI)\u200E "), std::u16string::npos) << language;
    }
}

// Every language's texts use the words of its glossary (res/glossary.txt),
// Windows' own terms for folder, file, installation and Windows Installer,
// and every language carried has a glossary.
TEST_F(BuiltStubTexts, TextsUseTheirGlossarysWords) {
    std::ifstream file(MSISTUB_SOURCE_DIR "/res/glossary.txt", std::ios::binary);
    ASSERT_TRUE(file) << "res/glossary.txt";
    std::set<uint16_t> glossaries;
    std::u16string texts;
    std::string tag;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            tag = line.substr(1, line.find(']') - 1);
            std::wstring name(tag.begin(), tag.end());
            uint16_t language = LANGIDFROMLCID(LocaleNameToLCID(name.c_str(), 0));
            ASSERT_NE(FindTextLanguage(language), nullptr) << tag;
            glossaries.insert(language);
            texts.clear();
            for (const LauncherText& text : kLauncherTexts) {
                std::u16string shown;
                Text(language, text, &shown);
                texts += shown + u"\n";
            }
            continue;
        }
        size_t equals = line.find(" = "), bar = line.find(" | ");
        ASSERT_TRUE(equals != std::string::npos && bar != std::string::npos && bar > equals) << line;
        std::string word = line.substr(equals + 3, bar - equals - 3);
        int units = MultiByteToWideChar(CP_UTF8, 0, word.data(), static_cast<int>(word.size()), nullptr, 0);
        std::u16string wide(static_cast<size_t>(units), u'\0');
        MultiByteToWideChar(CP_UTF8, 0, word.data(), static_cast<int>(word.size()),
                            reinterpret_cast<wchar_t*>(&wide[0]), units);
        EXPECT_NE(texts.find(wide), std::u16string::npos) << tag << ": " << line;
    }
    EXPECT_EQ(glossaries.size(), kTextLanguageCount);
}

TEST(LauncherTextLoading, LoadsTheLanguageAndFallsBackToEnglish) {
    HMODULE self = GetModuleHandleW(nullptr);  // the tests carry the launcher's resources
    struct Case {
        const char* name;
        uint16_t language;
        uint32_t size;
        bool loaded;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"Japanese", 0x0411, kBadPackageTextSize, true,
         L"インストール ファイルが壊れているか、お使いのプロセッサ アーキテクチャをサポートしていません。"},
        {"Arabic", 0x0401, kBadPackageTextSize, true, L"ملف التثبيت تالف أو لا يدعم بنية المعالج لديك."},
        {"a language not carried: English", 0x0437, kBadPackageTextSize, true,
         L"The installation file is either corrupted or does not support your processor architecture."},
        // The Japanese text is 48 units, the English 91: a buffer that holds
        // only the English one cannot happen, one that holds neither can.
        {"a buffer too small for either", 0x0411, 40, false, L""},
        {"a buffer of nothing", 0x0411, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t buffer[kBadPackageTextSize];
        std::fill(std::begin(buffer), std::end(buffer), L'x');
        EXPECT_EQ(LoadLauncherText(self, c.language, IDS_BAD_PACKAGE, buffer, c.size), c.loaded);
        if (c.text) EXPECT_EQ(std::wstring(buffer), c.text);
        else
            EXPECT_EQ(buffer[0], L'x');  // nothing written
    }
}

// The preferred UI languages Windows would give, with their fallbacks, as
// the names GetThreadPreferredUILanguages returns.
struct PreferredList {
    std::wstring names;  // each ended by a null; the list's own null is added
    bool fails = false;
    DWORD flags = 0;
};
PreferredList g_preferred;

BOOL WINAPI FakePreferredUiLanguages(DWORD flags, PULONG count, PZZWSTR buffer, PULONG size) {
    g_preferred.flags = flags;
    std::wstring list = g_preferred.names + L'\0';
    if (g_preferred.fails || list.size() > *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(list.begin(), list.end(), buffer);
    *count = static_cast<ULONG>(std::count(list.begin(), list.end(), L'\0') - 1);
    *size = static_cast<ULONG>(list.size());
    return TRUE;
}

class UserLanguageChoice : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_win32;
        g_win32.GetThreadPreferredUILanguages = FakePreferredUiLanguages;
        g_preferred = {};
    }
    void TearDown() override { g_win32 = saved_; }
    Win32Api saved_;
};

// Wine keeps no language-interface packs and gives one language: the list
// a user of such a pack has on Windows is handed in, and the launcher reads
// the first language its own resources (the test's, the same as the stub's)
// carry or stand in for.
TEST_F(UserLanguageChoice, TakesThePreferredLanguagesWithWindowsFallbacks) {
    HMODULE self = GetModuleHandleW(nullptr);
    uint16_t display = GetUserDefaultUILanguage();
    uint16_t displayShown = TextLanguageFor(&display, 1, Carried, self);
    struct Case {
        const char* name;
        std::wstring names;
        bool fails;
        uint16_t shown;
    };
    const Case cases[] = {
        {"Czech", std::wstring(L"cs-CZ\0en-US\0", 12), false, 0x0405},
        {"Ukrainian", std::wstring(L"uk-UA\0", 6), false, 0x0422},
        {"Catalan, falling back to Spanish", std::wstring(L"ca-ES\0es-ES\0en-US\0", 18), false, 0x0C0A},
        {"Kazakh, falling back to Russian", std::wstring(L"kk-KZ\0ru-RU\0", 12), false, 0x0419},
        {"Serbian Cyrillic", std::wstring(L"sr-Cyrl-RS\0en-US\0", 17), false, 0x241A},
        {"French (Canada)", std::wstring(L"fr-CA\0", 6), false, 0x040C},
        {"names that are no languages, then German", std::wstring(L"xx-bogus\0de-DE\0", 15), false, 0x0407},
        {"nothing but unknown names: the display language", std::wstring(L"xx-bogus\0", 9), false, displayShown},
        {"no list: the display language", L"", true, displayShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_preferred.names = c.names;
        g_preferred.fails = c.fails;
        EXPECT_EQ(UserTextLanguage(self), c.shown);
        EXPECT_EQ(g_preferred.flags, DWORD{MUI_LANGUAGE_NAME | MUI_MERGE_USER_FALLBACK | MUI_MERGE_SYSTEM_FALLBACK});
    }
}

// A list longer than the room the launcher gives it is not read at all.
TEST_F(UserLanguageChoice, AListTooLongForItsRoomLeavesTheDisplayLanguage) {
    for (int i = 0; i < 100; ++i) g_preferred.names += std::wstring(L"de-DE\0", 6);
    uint16_t languages[16];
    ASSERT_EQ(PreferredUiLanguages(languages, 16), 1u);
    EXPECT_EQ(languages[0], GetUserDefaultUILanguage());
    g_preferred.names = std::wstring(L"de-DE\0fr-FR\0it-IT\0", 18);
    ASSERT_EQ(PreferredUiLanguages(languages, 2), 2u);
    EXPECT_EQ(languages[0], 0x0407);
    EXPECT_EQ(languages[1], 0x040C);
}

}  // namespace
