// Which carried language a user's preferred UI languages get, and reading one
// text out of a string block without leaving it.
#include "core/launcher_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The languages a stub holds texts in: the built-in ones and those a
// vendor added.
struct Carried {
    // Language ids the stub carries texts for; the built-in table's ids plus any a case adds.
    std::set<uint16_t> languages;
};

// Lookup callback handed to TextLanguageFor: the opaque context is turned back into the Carried
// set, and the answer is whether the id is in it.
bool Carries(uint16_t language, const void* context) {
    return static_cast<const Carried*>(context)->languages.count(language) != 0;
}

// Starts from every id in the built-in table, so a case only lists what it adds.
Carried BuiltIn() {
    Carried carried;
    for (const TextLanguage& language : kTextLanguages) carried.languages.insert(language.id);
    return carried;
}

TEST(TextLanguageFor, PicksTheFirstPreferredLanguageCarriedOrStoodInForElseEnglish) {
    struct Case {
        const char* name;
        std::vector<uint16_t> preferred;  // the display language first, then Windows' fallbacks
        std::vector<uint16_t> added;      // languages a vendor added texts in
        // The language whose texts are expected to be shown.
        uint16_t shown;
    };
    const Case cases[] = {
        {"Czech as it is", {0x0405, 0x0409}, {}, 0x0405},
        {"Portuguese (Portugal) as it is", {0x0816}, {}, 0x0816},
        {"Portuguese (Brazil) as it is", {0x0416}, {}, 0x0416},
        {"French (Canada): French", {0x0C0C, 0x0409}, {}, 0x040C},
        {"Spanish (Mexico): Spanish", {0x080A}, {}, 0x0C0A},
        {"Spanish, traditional sort: Spanish", {0x040A}, {}, 0x0C0A},
        {"English (United Kingdom): English", {0x0809}, {}, 0x0409},
        {"German (Austria): German", {0x0C07}, {}, 0x0407},
        {"Arabic (Egypt): Arabic", {0x0C01}, {}, 0x0401},
        {"Norwegian Nynorsk: Norwegian Bokmal", {0x0814}, {}, 0x0414},
        {"Serbian (Cyrillic, Serbia): Serbian Latin", {0x281A, 0x0409}, {}, 0x241A},
        {"Serbian (Latin, Serbia) as it is", {0x241A}, {}, 0x241A},
        {"Serbian (Latin, Montenegro): Serbian Latin", {0x2C1A}, {}, 0x241A},
        {"Croatian as it is", {0x041A}, {}, 0x041A},
        {"Croatian (Bosnia): Croatian", {0x101A}, {}, 0x041A},
        {"Bosnian (Latin): neither Croatian nor Serbian", {0x141A, 0x0409}, {}, 0x0409},
        {"Bosnian (Cyrillic) falling back to Serbian Cyrillic: Serbian Latin", {0x201A, 0x281A}, {}, 0x241A},
        {"Chinese (Hong Kong): Traditional", {0x0C04}, {}, 0x0404},
        {"Chinese (Macao): Traditional", {0x1404}, {}, 0x0404},
        {"Chinese (Singapore): Simplified", {0x1004}, {}, 0x0804},
        {"Catalan, its fallback Spanish: Spanish", {0x0403, 0x0C0A, 0x0409}, {}, 0x0C0A},
        {"Basque, its fallback Spanish: Spanish", {0x042D, 0x0C0A}, {}, 0x0C0A},
        {"Kazakh, its fallback Russian: Russian", {0x043F, 0x0419}, {}, 0x0419},
        {"Catalan added by the vendor: Catalan", {0x0403, 0x0C0A}, {0x0403}, 0x0403},
        {"Valencian, Catalan added by the vendor: Catalan", {0x0803, 0x0C0A}, {0x0403}, 0x0403},
        {"an unknown language: English", {0x0437}, {}, 0x0409},
        {"a custom language, then German: German", {0x1000, 0x0407}, {}, 0x0407},
        {"neutral: English", {0x0000}, {}, 0x0409},
        {"no list at all: English", {}, {}, 0x0409},
    };
    // A fresh set per case keeps one case's added languages out of the next.
    for (const Case& c : cases) {
        Carried carried = BuiltIn();
        carried.languages.insert(c.added.begin(), c.added.end());
        // The "no list at all" case passes an empty vector's data with a count of 0.
        EXPECT_EQ(TextLanguageFor(c.preferred.data(), c.preferred.size(), Carries, &carried), c.shown) << c.name;
    }
}

// Every built-in id must map to itself, find its own table entry by address, and read right to
// left only for the ids 0x0401 and 0x040D.
TEST(TextLanguageFor, EveryCarriedLanguageIsShownAsItIsAndTheRightToLeftOnesReadSo) {
    Carried carried = BuiltIn();
    for (const TextLanguage& language : kTextLanguages) {
        // The entry's id is passed as a preferred list of one.
        EXPECT_EQ(TextLanguageFor(&language.id, 1, Carries, &carried), language.id) << language.tag;
        EXPECT_EQ(FindTextLanguage(language.id), &language) << language.tag;
        bool expected = language.id == 0x0401 || language.id == 0x040D;
        EXPECT_EQ(ReadsRightToLeft(language.id), expected) << language.tag;
    }
    // Languages a vendor may add: Persian and Urdu read right to left, Catalan not.
    EXPECT_TRUE(ReadsRightToLeft(0x0429));
    EXPECT_TRUE(ReadsRightToLeft(0x0420));
    EXPECT_FALSE(ReadsRightToLeft(0x0403));
}

// A block as the resource compiler writes it: 16 counted texts.
std::vector<uint8_t> Block(const std::vector<std::u16string>& texts) {
    // Each of the 16 slots is a 16-bit little-endian count of UTF-16 units followed by that many
    // little-endian units. u"one" takes 2 + 6 = 8 bytes, and an empty slot takes only its 2-byte
    // count.
    std::vector<uint8_t> block;
    for (size_t i = 0; i < 16; ++i) {
        // Slots past the given texts are written as empty texts.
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

// The expected return is the text's length in units, 0 for an empty slot, and -1 when the text or
// any count before it lies outside the block, or the text and its terminator do not fit.
TEST(StringBlockText, ReadsOneTextAndNeverPastTheBlockOrTheBuffer) {
    const std::vector<uint8_t> block = Block({u"", u"one", u"", u"", u"インストール", u"\u05D0\u05D1"});
    struct Case {
        const char* name;
        // Only this many leading bytes of the block are handed in, so cut blocks are made from the
        // same texts.
        size_t size;        // of the block handed in
        uint32_t index;
        uint32_t outSize;
        int32_t length;
        std::u16string text;
    };
    // The cut inside the text is at 2 + 8 + 2 + 2 + 2 bytes, where the text's count starts, plus 2
    // + 5. That is 7 of the Japanese text's 12 bytes. Six units need an outSize of 7 for the
    // terminator, so 6 fails.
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
        // The output is prefilled with 'x', so the empty text expected on failure shows that a
        // terminator was put at the start.
        std::u16string out(c.outSize, u'x');
        EXPECT_EQ(StringBlockText(exact.data(), exact.size(), c.index, &out[0], c.outSize), c.length);
        // The text is read up to the first zero unit; the string's own terminator stops the read
        // even if the function wrote none.
        EXPECT_EQ(std::u16string(out.c_str()), c.text);
    }
}

// Only an exact "%1" is replaced, and the insert is not scanned again. In "%%1" the first '%'
// stays and the following "%1" becomes the insert, giving "%D:". "to %1" with "ab" needs 5 units
// plus a terminator, so 6 fits and 5 fails.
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
        // One unit beyond outSize serves as a sentinel, checked below to catch a write past the
        // stated size.
        std::u16string out(c.outSize + 1, u'x');
        EXPECT_EQ(InsertIntoText(c.text.c_str(), c.insert.c_str(), &out[0], c.outSize), c.fits);
        // With outSize 0 not even a terminator fits, so only the sentinel is checked.
        if (c.outSize > 0) EXPECT_EQ(std::u16string(out.c_str()), c.result);
        EXPECT_EQ(out[c.outSize], u'x') << "written past the buffer";
    }
}

}  // namespace
