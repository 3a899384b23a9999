// The selection of "/extract": every x64 package line, each with its
// cabinets, named into a folder of the line's first language id; the run
// fails as a damaged setup when a line's files cannot be read or two files
// of one name would hold other contents.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/status_lines.h"
#include "selection/select_every_package.h"
#include "selection_blobs.h"

namespace {
using namespace selection_test;

// One manifest record. All lines of a case go into a single blob.
struct Line {
    uint32_t id;
    std::string text;
};
using Items = std::vector<std::pair<std::string, std::string>>;  // name, payload

// On success, the items (with their folder prefix), lineCount and firstProductName are checked. On
// failure, only the status and the error text are checked.
struct EveryCase {
    const char* name;
    std::vector<Line> lines;
    std::vector<uint32_t> missing;  // ids without a payload entry
    bool succeeds;
    Items items;
    int32_t lineCount;
    std::string firstProductName;
};
void PrintTo(const EveryCase& c, std::ostream* out) { *out << c.name; }

// Gives each id distinct content, for example 1002 gives "payload 1002", so an item shows the
// entry it was read from.
std::string Content(uint32_t id) { return "payload " + std::to_string(id); }
const std::string kEnglish = R"(x64\1033\{50524F44-0000-0000-0000-000000000001}\Product)";
// Lists 1031 first, so its files go into the "1031" folder and 3079 gives no folder of its own.
const std::string kGerman = R"(x64\1031;3079\{50524F44-0000-0000-0000-000000000002}\Produkt)";

class EveryPackageTest : public testing::TestWithParam<EveryCase> {};

TEST_P(EveryPackageTest, TakesEveryX64LineIntoItsLanguageFolder) {
    const EveryCase& c = GetParam();
    TestBlobs blobs;
    Bytes manifest;
    std::vector<Payload> payloads;
    for (const Line& line : c.lines) {
        manifest = Concat({manifest, Record(line.id, line.text)});
        bool missing = false;
        // Ids in c.missing keep their manifest record but get no payload entry.
        for (uint32_t id : c.missing) missing = missing || id == line.id;
        if (!missing) payloads.push_back({line.id, Content(line.id)});
    }
    blobs.Add(manifest, payloads);
    PackageChoice first = {};
    PackageSet set = {};
    // Starts at -1 so that a successful run must overwrite it.
    int32_t lineCount = -1;
    // The buffer holds 256 units. The expected text is at most 255 units of kBadPackageText,
    // leaving room for a terminator.
    char16_t errorText[256] = {};
    StatusValue status =
        SelectEveryPackage(blobs.Table(), &first, &set, &lineCount, kBadPackageText, errorText, 256);
    if (c.succeeds) {
        EXPECT_EQ(status, StatusOf(0, 0));
        Items items;
        for (int32_t i = 0; i < set.itemCount; ++i) items.emplace_back(set.items[i].fileName, PayloadText(set.items[i]));
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(lineCount, c.lineCount);
        EXPECT_EQ(std::string(first.productName), c.firstProductName);
        EXPECT_EQ(std::u16string(errorText), u"");
    } else {
        EXPECT_EQ(StatusCode(status), 13u);
        EXPECT_EQ(StatusLine(status), static_cast<uint32_t>(kLineNoPackage));
        EXPECT_EQ(std::u16string(errorText), std::u16string(kBadPackageText).substr(0, 255));
    }
    // Runs on both paths, since a failed run may still leave items in the set.
    ReleaseItems(&set);
}

// Lines that are skipped include an Intel line together with its cabinet, and an x64 line whose
// first language element is empty even though 1033 follows. Two lines whose first language is the
// same, 1033, fail the run. So does a cabinet of the second line without its entry; no items are
// checked after that failure.
INSTANTIATE_TEST_SUITE_P(
    Lines, EveryPackageTest,
    testing::Values(
        EveryCase{"two languages, each with its cabinet",
                  {{1000, kEnglish}, {1001, R"(cab\1000\en.cab)"}, {1002, kGerman}, {1003, R"(cab\1002\de.cab)"}},
                  {},
                  true,
                  {{"1033\\main.msi", Content(1000)}, {"1033\\en.cab", Content(1001)},
                   {"1031\\main.msi", Content(1002)}, {"1031\\de.cab", Content(1003)}},
                  2,
                  "Product"},
        EveryCase{"a cabinet of both lines goes into both folders",
                  {{1000, kEnglish}, {1001, kGerman}, {1002, R"(cab\1000;1001\shared.cab)"}},
                  {},
                  true,
                  {{"1033\\main.msi", Content(1000)}, {"1033\\shared.cab", Content(1002)},
                   {"1031\\main.msi", Content(1001)}, {"1031\\shared.cab", Content(1002)}},
                  2,
                  "Product"},
        EveryCase{"lines for another platform, or whose first language is no id, are passed over",
                  {{1000, R"(Intel\1041\{50524F44-0000-0000-0000-000000000003}\X86)"},
                   {1001, R"(cab\1000\x86.cab)"},
                   {1002, R"(x64\;1033\{50524F44-0000-0000-0000-000000000004}\NoLanguage)"},
                   {1003, kGerman}},
                  {},
                  true,
                  {{"1031\\main.msi", Content(1003)}},
                  1,
                  "Produkt"},
        EveryCase{"no x64 line", {{1000, R"(Intel\1033\{50524F44-0000-0000-0000-000000000003}\X86)"}}, {}, false,
                  {}, 0, ""},
        EveryCase{"two lines for one folder with other packages",
                  {{1000, kEnglish}, {1001, R"(x64\1033;1031\{50524F44-0000-0000-0000-000000000005}\Other)"}},
                  {},
                  false,
                  {},
                  0,
                  ""},
        EveryCase{"a cabinet of the second line without its entry",
                  {{1000, kEnglish}, {1001, kGerman}, {1002, R"(cab\1001\de.cab)"}},
                  {1002},
                  false,
                  {},
                  0,
                  ""}),
    [](const testing::TestParamInfo<EveryCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
