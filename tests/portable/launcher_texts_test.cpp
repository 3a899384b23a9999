// Which carried language a user's display language gets, and reading one
// text out of a string block without leaving it.
#include "core/launcher_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextLanguageFor, PicksTheLanguageItsRegionOrItsPrimaryLanguageOrEnglish) {
    struct Case {
        const char* name;
        uint16_t uiLanguage;
        uint16_t shown;
    };
    const Case cases[] = {
        {"German (Germany) as it is", 0x0407, 0x0407},
        {"German (Austria): German", 0x0C07, 0x0407},
        {"French (Canada): French", 0x0C0C, 0x040C},
        {"Spanish (Mexico): Spanish", 0x080A, 0x0C0A},
        {"Spanish, traditional sort: Spanish", 0x040A, 0x0C0A},
        {"Portuguese (Portugal): Portuguese (Brazil)", 0x0816, 0x0416},
        {"Dutch (Belgium): Dutch", 0x0813, 0x0413},
        {"Arabic (Egypt): Arabic", 0x0C01, 0x0401},
        {"Chinese (Taiwan) as it is", 0x0404, 0x0404},
        {"Chinese (Hong Kong): Traditional", 0x0C04, 0x0404},
        {"Chinese (Macao): Traditional", 0x1404, 0x0404},
        {"Chinese (Singapore): Simplified", 0x1004, 0x0804},
        {"Chinese (China) as it is", 0x0804, 0x0804},
        {"Japanese as it is", 0x0411, 0x0411},
        {"Hebrew as it is", 0x040D, 0x040D},
        {"Swedish, not carried: English", 0x041D, 0x0409},
        {"English (United Kingdom): English", 0x0809, 0x0409},
        {"neutral: English", 0x0000, 0x0409},
    };
    for (const Case& c : cases) EXPECT_EQ(TextLanguageFor(c.uiLanguage), c.shown) << c.name;
}

TEST(TextLanguageFor, EveryCarriedLanguageHasItsOwnTagAndOnlyArabicAndHebrewReadRightToLeft) {
    for (const TextLanguage& language : kTextLanguages) {
        EXPECT_EQ(TextLanguageFor(language.id), language.id) << language.tag;
        EXPECT_EQ(FindTextLanguageNamed(language.tag), &language) << language.tag;
        EXPECT_EQ(FindTextLanguageNamed(std::to_string(language.id).c_str()), &language) << language.tag;
        bool expected = language.id == 0x0401 || language.id == 0x040D;
        EXPECT_EQ(language.rightToLeft, expected) << language.tag;
    }
    EXPECT_EQ(FindTextLanguageNamed("PT-br"), FindTextLanguage(0x0416));
    for (const char* unknown : {"", "sv-SE", "pt", "1033x", "de-DE ", "99999", "123456"})
        EXPECT_EQ(FindTextLanguageNamed(unknown), nullptr) << unknown;
}

// A block as the resource compiler writes it: 16 counted texts.
std::vector<uint8_t> Block(const std::vector<std::u16string>& texts) {
    std::vector<uint8_t> block;
    for (size_t i = 0; i < 16; ++i) {
        std::u16string text = i < texts.size() ? texts[i] : u"";
        block.push_back(static_cast<uint8_t>(text.size()));
        block.push_back(static_cast<uint8_t>(text.size() >> 8));
        for (char16_t c : text) {
            block.push_back(static_cast<uint8_t>(c));
            block.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    return block;
}

TEST(StringBlockText, ReadsOneTextAndNeverPastTheBlockOrTheBuffer) {
    const std::vector<uint8_t> block = Block({u"", u"one", u"", u"", u"インストール", u"\u05D0\u05D1"});
    struct Case {
        const char* name;
        size_t size;        // of the block handed in
        uint32_t index;
        uint32_t outSize;
        int32_t length;
        std::u16string text;
    };
    const Case cases[] = {
        {"a Japanese text", block.size(), 4, 16, 6, u"インストール"},
        {"a text that just fits its terminator", block.size(), 4, 7, 6, u"インストール"},
        {"a text one unit too long", block.size(), 4, 6, -1, u""},
        {"an absent text", block.size(), 2, 16, 0, u""},
        {"the last text of the block", block.size(), 15, 16, 0, u""},
        {"a block cut inside the text", 2 + 8 + 2 + 2 + 2 + 2 + 5, 4, 16, -1, u""},
        {"a block cut inside a length before it", 3, 4, 16, -1, u""},
        {"a block cut before the last length", block.size() - 1, 15, 16, -1, u""},
        {"an empty block", 0, 0, 16, -1, u""},
        {"an index past the block", block.size(), 16, 16, -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block is copied to a buffer of exactly its size, so a read past
        // it is seen by the sanitizers.
        std::vector<uint8_t> exact(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(c.size));
        std::u16string out(c.outSize, u'x');
        EXPECT_EQ(StringBlockText(exact.data(), exact.size(), c.index, &out[0], c.outSize), c.length);
        EXPECT_EQ(std::u16string(out.c_str()), c.text);
    }
}

TEST(InsertIntoText, PutsTheInsertAtEachPercentOneAndNowhereElse) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string insert;
        uint32_t outSize;
        bool fits;
        std::u16string result;
    };
    const Case cases[] = {
        {"English", u"The installation files were extracted to %1", u"C:\\out", 64, true,
         u"The installation files were extracted to C:\\out"},
        {"the insert first, a path of any script", u"%1: fertig", u"C:\\users\\Łukasz\\下载", 64, true,
         u"C:\\users\\Łukasz\\下载: fertig"},
        {"other percent signs stay", u"100% in %1 (%2, %%1)", u"D:", 64, true, u"100% in D: (%2, %D:)"},
        {"a percent sign at the end", u"%1 %", u"x", 64, true, u"x %"},
        {"an insert that holds %1 is not read again", u"%1", u"%1", 64, true, u"%1"},
        {"exactly fits its terminator", u"to %1", u"ab", 6, true, u"to ab"},
        {"one unit too long", u"to %1", u"ab", 5, false, u""},
        {"no room at all", u"%1", u"", 0, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string out(c.outSize + 1, u'x');
        EXPECT_EQ(InsertIntoText(c.text.c_str(), c.insert.c_str(), &out[0], c.outSize), c.fits);
        if (c.outSize > 0) EXPECT_EQ(std::u16string(out.c_str()), c.result);
        EXPECT_EQ(out[c.outSize], u'x') << "written past the buffer";
    }
}

}  // namespace
