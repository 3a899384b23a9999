// The vendor's own wording of the launcher's texts: pack and stub write the
// texts of a vendor's file into the string tables of the setup, read back
// from its resources text by text, keep every other text, and refuse a
// broken file naming its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/launcher_texts.h"
#include "files/byte_files.h"
#include "setup/stub_resource_section.h"
#include "setup/stub_texts.h"
#include "setup/windows_languages.h"
#include "text/utf16_text.h"
#include "shell_fixtures.h"

namespace fs = std::filesystem;

namespace {
using namespace shell_fixtures;
// Path of the built packing tool; every run changes into the fixtures folder before it invokes the
// tool.
const std::string kTool = MSISTUB_BINARY_DIR "/tools/pack/msistub-pack";

// A stub whose string tables are laid out as the launcher's: ids 100 to 103
// in block 7, here in English and German, and another text of that block
// (96) that the vendor's texts must leave alone.
const std::string kFixtureRecipe = R"SH(
cat > stub.rc <<'RC'
#pragma code_page(65001)
LANGUAGE 9, 1
STRINGTABLE
BEGIN
  96 "another text of the block"
  100 "Windows Installer is required."
  101 "The installation file is corrupted."
  102 "Select a folder:"
  103 "Preparing for installation"
END
LANGUAGE 7, 1
STRINGTABLE
BEGIN
  100 "Windows Installer ist erforderlich."
  101 "Die Installationsdatei ist beschädigt."
  102 "Wählen Sie einen Ordner aus:"
  103 "Installation wird vorbereitet"
END
RC
x86_64-w64-mingw32-windres stub.rc -O coff -o stub.res
printf 'int main(void) { return 0; }\n' > stub.c
x86_64-w64-mingw32-gcc-posix -Os -s -o stub.exe stub.c stub.res

)SH" + std::string(kWidgetMsiRecipe) + R"SH(
openssl genrsa -out vendor-private.pem 2048 2>/dev/null
)SH";

// The static local builds the fixture folder once per test process, so every test reads the same
// stub.exe, MSI and vendor-private.pem from it. Outputs go to work_ instead.
const fs::path& Fixtures() {
    static const fs::path folder = MakeFixtures("texts-fixtures", kFixtureRecipe, "");
    return folder;
}

// Concatenates `times` copies of `text`. Repeated("😀", 64) gives 64 characters that are four UTF-8
// bytes each and two UTF-16 units each, so 128 units.
std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Windows LANGIDs. The texts file can name Japanese as 1041, which is 0x0411 written in decimal.
constexpr uint16_t kEnglish = 0x0409, kGerman = 0x0407, kJapanese = 0x0411;

class StubTextsTool : public ToolFolderTest {
protected:
    // Before every test, StartIn receives the run folder's name, the tool and the shared fixtures.
    void SetUp() override { StartIn("texts-test-runs", kTool, Fixtures()); }

    // Relative arguments such as stub.exe and widget/product.msi resolve in the fixtures folder
    // because of the cd. Files the test writes are passed through W(...).
    ToolRun Run(const std::string& arguments) {
        return RunCaught("cd " + Quote(Fixtures().string()) + " && " + Quote(kTool) + " " + arguments);
    }
    // Binary mode keeps a BOM and CRLF line ends byte for byte. Each call replaces the previous
    // content, so each case in a loop packs only its own file.
    void WriteTexts(const std::string& content) { std::ofstream(work_ / "texts.txt", std::ios::binary) << content; }
    // The one pack command the tests share. Its output is always setup.exe in work_, where a
    // refused pack must leave nothing.
    ToolRun PackWithTexts() {
        return Run("pack --stub stub.exe --key vendor-private.pem --texts " + W("texts.txt") + " --out " +
                   W("setup.exe") + " widget/product.msi");
    }
    // Parses the resource section of a built image into the items that StubText and SetupCarries
    // search.
    static std::vector<ResourceItem> Resources(const fs::path& image) {
        return ReadStubResources(ReadBytes(image), image.string());
    }
};

// One text looked up in the packed setup by language and id.
struct Expected {
    uint16_t language;
    uint16_t id;
    std::u16string text;  // empty: the text is absent
};

TEST_F(StubTextsTool, PackWritesTheVendorsTextsAndKeepsEveryOtherText) {
    // The longest text the tool accepts: 255 units. A 256-unit text is refused in
    // BrokenFilesAreRefusedNamingTheLine.
    const std::string longest(255, 'w');
    // The file covers these forms together: a UTF-8 BOM, # and ; comment lines, CRLF and LF line
    // ends, spaces around "=" or none, a decimal LANGID, a tag in mixed case, and text 104 holding
    // %1 once next to a literal "100%".
    WriteTexts("\xEF\xBB\xBF# Widget Works' own words\r\n"
               "[de-DE]\r\n"
               "101 = Die Widget-Installation ist beschädigt.\r\n"
               "\r\n"
               "; Japanese, named by its LANGID; no text of its own in the stub\r\n"
               "[1041]\r\n"
               "102=ウィジェットを展開するフォルダーを選択してください:\r\n"
               "[EN-us]\n"
               "101 = " + longest + "\n"
               "104 = Widget Studio's files are in %1; 100% verified.\n");
    ToolRun pack = PackWithTexts();
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // The setup must still pass the tool's own verify after its string tables are rewritten.
    EXPECT_EQ(Run("verify " + W("setup.exe")).exitCode, 0);

    std::vector<ResourceItem> setup = Resources(work_ / "setup.exe");
    // German 100, 102 and 103 keep the stub's wording, and only 101 is replaced. Japanese, which
    // the stub lacked, gets 102 and nothing else, so its 101 must be absent. English 96 shares
    // block 7 with 100 to 104 and must survive the rewrite.
    const Expected expected[] = {
        {kGerman, 101, u"Die Widget-Installation ist beschädigt."},
        {kGerman, 100, u"Windows Installer ist erforderlich."},
        {kGerman, 102, u"Wählen Sie einen Ordner aus:"},
        {kGerman, 103, u"Installation wird vorbereitet"},
        {kJapanese, 102, u"ウィジェットを展開するフォルダーを選択してください:"},
        {kJapanese, 101, u""},
        {kEnglish, 101, std::u16string(longest.begin(), longest.end())},
        {kEnglish, 96, u"another text of the block"},
        {kEnglish, 100, u"Windows Installer is required."},
        {kEnglish, 102, u"Select a folder:"},
        {kEnglish, 104, u"Widget Studio's files are in %1; 100% verified."},
    };
    // SCOPED_TRACE labels a failure with the decimal LANGID and the id.
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::to_string(e.language) + " " + std::to_string(e.id));
        std::optional<std::u16string> text = StubText(setup, e.language, e.id);
        // An empty expected text means StubText must return nothing. The "(none)" fallback makes a
        // missing text visible in a failure message instead of throwing.
        if (e.text.empty())
            EXPECT_FALSE(text);
        else
            EXPECT_EQ(text.value_or(u"(none)"), e.text);
    }
}

TEST_F(StubTextsTool, StubCommandWritesTheTextsToo) {
    // The stub command takes the same --texts file as pack. 0x0401 is the LANGID of ar-SA.
    WriteTexts("[ar-SA]\n100 = يلزم وجود Windows Installer.\n");
    ToolRun stub = Run("stub --stub stub.exe --key vendor-private.pem --texts " + W("texts.txt") + " --out " +
                       W("vendor-stub.exe"));
    ASSERT_EQ(stub.exitCode, 0) << stub.err;
    EXPECT_EQ(StubText(Resources(work_ / "vendor-stub.exe"), 0x0401, 100).value_or(u"(none)"),
              u"يلزم وجود Windows Installer.");
}

// Whether the setup holds texts in a language, as the launcher asks its own
// resources: the string block of its texts in that language.
bool SetupCarries(uint16_t language, const void* items) {
    // The lookup callback for TextLanguageFor; the context is the item vector. Windows stores
    // string ids in blocks of 16, with block number id / 16 + 1, so id 100 lies in block 7, the
    // block of all the launcher's texts.
    for (const ResourceItem& item : *static_cast<const std::vector<ResourceItem>*>(items))
        if (item.type == ResourceId(kResourceTypeString) && item.name == ResourceId(StringBlockOf(100)) &&
            item.language == language)
            return true;
    return false;
}

// Catalan has no texts of the launcher's own; a Catalan user's Windows falls
// back to Spanish, then English. The vendor's Catalan texts are the ones that
// user reads.
TEST_F(StubTextsTool, AVendorsTextsInANewLanguageAreChosenForItsUsers) {
    // The preference list of a Catalan user: Catalan, then Spanish (0x0C0A), then English.
    const uint16_t catalan = 0x0403, spanish = 0x0C0A;
    const uint16_t catalanUser[] = {catalan, spanish, kEnglish};
    std::vector<ResourceItem> stub = Resources(Fixtures() / "stub.exe");
    // The bare stub has neither Catalan nor Spanish texts, so the choice falls through to English.
    EXPECT_EQ(TextLanguageFor(catalanUser, 3, SetupCarries, &stub), kEnglish);

    // ca-ES and 1027 (0x0403) name the same language. Their ids differ, 100 and 101 against 102,
    // so no text is given twice.
    WriteTexts("[ca-ES]\n100 = Aquest paquet d'instal·lació requereix el Windows Installer.\n"
               "101 = El fitxer d'instal·lació està malmès.\n[1027]\n102 = Seleccioneu una carpeta:\n");
    ToolRun pack = PackWithTexts();
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    std::vector<ResourceItem> setup = Resources(work_ / "setup.exe");
    EXPECT_EQ(StubText(setup, catalan, 101).value_or(u"(none)"), u"El fitxer d'instal·lació està malmès.");
    EXPECT_EQ(StubText(setup, catalan, 102).value_or(u"(none)"), u"Seleccioneu una carpeta:");
    // Once the vendor's Catalan block exists, Catalan is the first match in the list.
    EXPECT_EQ(TextLanguageFor(catalanUser, 3, SetupCarries, &setup), catalan);
    // A Spanish user of the same setup still reads no Catalan.
    EXPECT_EQ(TextLanguageFor(&spanish, 1, SetupCarries, &setup), kEnglish);
}

// Every language the launcher carries is one a vendor can name, by its tag
// or its id, to replace its texts.
TEST(WindowsLanguages, NameEveryCarriedLanguageByTagAndId) {
    // Every language in kTextLanguages must resolve by its tag, and by its id in decimal, to the
    // same entry.
    for (const TextLanguage& carried : kTextLanguages) {
        SCOPED_TRACE(carried.tag);
        const TextLanguage* byTag = FindWindowsLanguage(carried.tag);
        ASSERT_NE(byTag, nullptr);
        EXPECT_EQ(byTag->id, carried.id);
        EXPECT_EQ(FindWindowsLanguage(std::to_string(carried.id)), byTag);
    }
    // Tag matching ignores case and accepts a script or a variant subtag.
    EXPECT_EQ(FindWindowsLanguage("SR-latn-rs")->id, 0x241A);
    EXPECT_EQ(FindWindowsLanguage("ca-ES-valencia")->id, 0x0803);
    // Refused inputs: an empty string, a tag without a region, trailing characters or a trailing
    // space, numbers past 16 bits or too many digits, a tag Windows gives no id of its own, and 0.
    for (const char* none : {"", "pt", "1033x", "de-DE ", "99999", "123456", "en-DE", "0"})
        EXPECT_EQ(FindWindowsLanguage(none), nullptr) << none;
}

TEST_F(StubTextsTool, BrokenFilesAreRefusedNamingTheLine) {
    struct Case {
        const char* name;
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"an empty text", "[de-DE]\n101 =  \n",
         "texts.txt:2: text 101 (the box when the setup is damaged or has no package for the system) of de-DE is "
         "empty"},
        {"a text longer than its buffer", "[de-DE]\n\n101 = " + std::string(256, 'x') + "\n",
         "texts.txt:3: text 101 (the box when the setup is damaged or has no package for the system) of de-DE is "
         "256 UTF-16 units long; the launcher shows at most 255"},
        {"a long text counted in UTF-16 units", "[ja-JP]\n102 = " + std::string(128, 'x') + Repeated("😀", 64) + "\n",
         "texts.txt:2: text 102 (the folder browser's prompt) of ja-JP is 256 UTF-16 units long"},
        {"an unknown id", "[de-DE]\n106 = Text\n", "texts.txt:2: \"106\" is no text of the launcher; its texts are "
                                                    "100, 101, 102, 103, 104, 105"},
        {"the extraction's closing box without the folder", "[de-DE]\n104 = Fertig.\n",
         "texts.txt:2: text 104 (the box at the end of an extraction (%1 is the folder)) of de-DE must hold %1, where "
         "the folder goes, exactly once; it holds it 0 time(s)"},
        {"the extraction's closing box with the folder twice", "[en-US]\n104 = Extracted to %1 (%1)\n",
         "texts.txt:2: text 104 (the box at the end of an extraction (%1 is the folder)) of en-US must hold %1, where "
         "the folder goes, exactly once; it holds it 2 time(s)"},
        {"an id that is no number", "[de-DE]\nIDS_BAD_PACKAGE = Text\n",
         "texts.txt:2: \"IDS_BAD_PACKAGE\" is no text of the launcher"},
        {"a language that shares Windows' custom id", "# ok\n[en-DE]\n101 = Text\n",
         "texts.txt:2: \"en-DE\" is no language with a language id of its own"},
        {"a language without its region", "[ca]\n101 = Text\n",
         "texts.txt:1: \"ca\" is no language with a language id of its own"},
        {"the custom id itself", "[4096]\n101 = Text\n",
         "texts.txt:1: \"4096\" is no language with a language id of its own"},
        {"no language at all", "[xx-YY]\n101 = Text\n",
         "texts.txt:1: \"xx-YY\" is no language with a language id of its own"},
        {"a text before any section", "101 = Text\n", "texts.txt:1: text 101 stands before any [LANGUAGE] section"},
        {"a line that is no entry", "[de-DE]\nDie Datei ist beschädigt.\n",
         "texts.txt:2: expected [LANGUAGE] or ID = TEXT"},
        {"an unclosed section", "[de-DE\n101 = Text\n", "texts.txt:1: a section is written [LANGUAGE]"},
        {"a text given twice", "[de-DE]\n101 = a\n[1031]\n101 = b\n", "texts.txt:4: text 101 of de-DE is given twice"},
        {"a control character", "[de-DE]\n101 = a\tb\n", "texts.txt:2: text 101 "},
        {"no UTF-8", "[de-DE]\n101 = Besch\xE4" "digt\n", "texts.txt:2: text 101"},
    };
    // Every case must exit with 2, name the file and line, and leave no setup.exe behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTexts(c.content);
        ToolRun pack = PackWithTexts();
        EXPECT_EQ(pack.exitCode, 2) << pack.err;
        // The message is looked for after work_'s path, so the tool must print the texts file's
        // full path followed by ":line".
        EXPECT_NE(pack.err.find((work_ / c.message).string()), std::string::npos) << pack.err;
        EXPECT_FALSE(fs::exists(work_ / "setup.exe"));
    }
    // A texts file that does not exist also exits with 2 and names the path it was given.
    ToolRun missing = Run("pack --stub stub.exe --key vendor-private.pem --texts " + W("none.txt") + " --out " +
                          W("setup.exe") + " widget/product.msi");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find((work_ / "none.txt").string()), std::string::npos) << missing.err;
}

// The README's example file, as a vendor copies it out of the guide, packs,
// and every text it gives is what the setup then carries.
TEST_F(StubTextsTool, TheReadmesExampleFilePacks) {
    std::string readme = ReadText(fs::path(MSISTUB_SOURCE_DIR) / "README.md");
    // The example is the first ini-fenced block after the "*Your own wording.*" heading. The
    // non-greedy match stops at that block's closing fence.
    size_t section = readme.find("*Your own wording.*");
    ASSERT_NE(section, std::string::npos) << "the README no longer documents --texts";
    std::smatch block;
    std::string rest = readme.substr(section);
    ASSERT_TRUE(std::regex_search(rest, block, std::regex("\n *```ini\n([\\s\\S]*?)\n *```")));
    // Strips leading spaces from each line, since the fenced block can be indented inside a list.
    std::string example = std::regex_replace(block[1].str(), std::regex("(^|\n) +"), "$1");
    WriteTexts(example);
    ToolRun pack = PackWithTexts();
    ASSERT_EQ(pack.exitCode, 0) << pack.err << "\n" << example;

    std::vector<ResourceItem> setup = Resources(work_ / "setup.exe");
    // Only entries written exactly as "ID = TEXT", with single spaces, are checked. Other lines
    // are skipped.
    std::regex section_line("^\\[(.*)\\]$"), entry_line("^(\\d+) = (.*)$");
    const TextLanguage* language = nullptr;
    int entries = 0;
    std::istringstream lines(example);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // The matched language stays in force for the following entries until the next section
        // line.
        if (std::regex_match(line, match, section_line)) language = FindWindowsLanguage(match[1].str());
        if (!std::regex_match(line, match, entry_line)) continue;
        ASSERT_NE(language, nullptr) << line;
        // Each README entry must come back from the packed setup with the same wording, compared
        // in UTF-16.
        std::optional<std::u16string> text = StubText(setup, language->id, static_cast<uint16_t>(std::stoi(match[1])));
        ASSERT_TRUE(text) << line;
        std::u16string expected = Utf8ToUtf16(match[2].str(), "the README's text");
        EXPECT_EQ(*text, expected) << line;
        ++entries;
    }
    // At least two entries must be checked, so the loop never passes by checking nothing.
    EXPECT_GE(entries, 2) << example;
}

}  // namespace
