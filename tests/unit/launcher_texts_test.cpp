// The launcher's texts as the built stub carries them, every id in every
// language, and how the launcher loads them for a language.
#include "launcher/launcher_texts_loader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/buffer_sizes.h"
#include "core/launcher_texts.h"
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
    };
    for (const Case& c : cases) {
        std::u16string shown;
        Text(c.language, *FindLauncherText(c.id), &shown);
        EXPECT_EQ(shown, c.text) << c.language << " " << c.id;
    }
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
        {"a language not carried: English", 0x041D, kBadPackageTextSize, true,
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

}  // namespace
