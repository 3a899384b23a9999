/*
 * Tests the launcher's own command-line splitter and its unattended-switch checks.
 * SplitCommandLine turns a UTF-16 line into a null-terminated array of arguments and writes their
 * count, and one PlatformFree of the array releases it. IsQuietSwitch and IsNoModalSwitch judge a
 * single argument. HasUnattendedSwitch and HasQuietSwitch scan the first `count` entries of a
 * split array and skip argument zero, the program's name.
 */
#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// The count starts at -1 so a split that never writes it cannot pass by accident. The strings are
// copied out before the array is freed.
std::vector<std::u16string> Split(const std::u16string& line) {
    int32_t count = -1;
    char16_t** arguments = SplitCommandLine(line.c_str(), &count);
    EXPECT_NE(arguments, nullptr);
    std::vector<std::u16string> result;
    if (!arguments) return result;
    for (int32_t i = 0; i < count; ++i) result.emplace_back(arguments[i]);
    // The array has count + 1 slots, and the last one holds null.
    EXPECT_EQ(arguments[count], nullptr) << "the slot after the last argument holds null";
    PlatformFree(arguments);
    return result;
}

struct SplitCase {
    const char16_t* line;
    std::vector<std::u16string> arguments;
};

TEST(SplitCommandLine, SplitsByItsOwnRules) {
    // Quotes toggle quoting anywhere in an argument and are dropped. A backslash does not escape
    // the quote after it. An unclosed quote runs to the line's end. A doubled quote inside quotes
    // adds no quote character. Space, tab, CR and LF separate arguments; vertical tab and form
    // feed do not.
    const SplitCase cases[] = {
        {u"", {}},
        {u"   \t ", {}},
        {u"a", {u"a"}},
        {u"a \"\" b", {u"a", u"", u"b"}},
        {u"PROP=\"a b\"", {u"PROP=a b"}},
        {u"\"C:\\Program Files\\setup.exe\" /qn", {u"C:\\Program Files\\setup.exe", u"/qn"}},
        {u"a\\\"b c\"", {u"a\\b c"}},
        {u"x \"u y", {u"x", u"u y"}},
        {u"a  \t\r\n b   ", {u"a", u"b"}},
        {u"\"\"", {u""}},
        {u"a\"b\"c d", {u"abc", u"d"}},
        {u"\x000B\x000C", {u"\x000B\x000C"}},
        {u"\"a\"\"b\"", {u"ab"}},
        {u"\" a \" b", {u" a ", u"b"}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(Split(c.line), c.arguments) << "line: " << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
}

// The worst cases for the table: one-character arguments with one separator
// each, and a line of nothing but quotes, which makes an empty argument.
TEST(SplitCommandLine, BlockHoldsTheDensestLines) {
    // 1000 copies of "x " plus a final "x" give 2001 characters and 1001 arguments.
    std::u16string dense;
    for (int i = 0; i < 1000; ++i) dense += u"x ";
    dense += u"x";
    EXPECT_EQ(Split(dense).size(), 1001u);

    std::u16string emptyArguments;
    // 500 copies of a quote pair and a space give 500 empty arguments from 1500 characters.
    for (int i = 0; i < 500; ++i) emptyArguments += u"\"\" ";
    EXPECT_EQ(Split(emptyArguments), std::vector<std::u16string>(500, u""));
}

TEST(SplitCommandLine, ReportsNothingWhenTheBlockCannotBeAllocated) {
    PlatformMemory saved = g_platformMemory;
    // Every allocation fails while this allocator is installed. It is restored right after the one
    // call so the assertions and later tests allocate normally.
    g_platformMemory.alloc = [](uint32_t, size_t) -> void* { return nullptr; };
    int32_t count = 7;
    char16_t** arguments = SplitCommandLine(u"a b", &count);
    g_platformMemory = saved;
    EXPECT_EQ(arguments, nullptr);
    // The count was set to 7 beforehand, so an unchanged 7 shows the count was not written on
    // failure.
    EXPECT_EQ(count, 7) << "the count is written only on success";
}

// Accepted: q, qn, quiet and passive after "/" or "-", in any case. Rejected: qb, any extra or
// trailing character, a backslash, a double dash and an en dash.
TEST(QuietSwitch, MatchesOnlyTheUnattendedSwitchesInAnyCase) {
    const struct {
        const char16_t* argument;
        bool quiet;
    } cases[] = {
        {u"/q", true},      {u"/Q", true},       {u"/qn", true},     {u"/QN", true},   {u"/qN", true},
        {u"/quiet", true},  {u"/QUIET", true},   {u"/QuIeT", true},  {u"/qb", false},
        {u"/quiet!", false}, {u"/quiet ", false}, {u"/q x", false},  {u"", false},     {u"/", false},
        {u"q", false},      {u"/qnn", false},    {u"\\q", false},   {u"/quiet2", false},
        {u"/passive", true}, {u"/PASSIVE", true}, {u"/PaSsIvE", true},
        {u"/passive2", false}, {u"/pass", false}, {u"passive", false}, {u"/passive x", false},
        // msiexec's dash forms count as their slash forms, and refuse as they do.
        {u"-q", true},      {u"-Q", true},       {u"-qn", true},     {u"-QN", true},   {u"-quiet", true},
        {u"-QuIeT", true},  {u"-passive", true}, {u"-PASSIVE", true}, {u"-qb", false}, {u"-q2", false},
        {u"-qb!", false},   {u"-qr", false},     {u"--q", false},    {u"-/q", false},  {u"/-q", false},
        {u"-", false},      {u"- q", false},     {u"-quiet!", false}, {u"-qnn", false}, {u"-passive2", false},
        {u"\u2013qn", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsQuietSwitch(c.argument), c.quiet)
            << std::string(c.argument, c.argument + std::char_traits<char16_t>::length(c.argument));
}

// qb- with one optional "!" before or after the "-" is accepted. A repeated or extra mark, a
// trailing space or any other letter is refused.
TEST(NoModalSwitch, MatchesBasicProgressWithoutModalBoxInAnyCase) {
    const struct {
        const char16_t* argument;
        bool noModal;
    } cases[] = {
        {u"/qb-", true},   {u"/QB-", true},   {u"/Qb-", true},   {u"/qb-!", true},  {u"/QB-!", true},
        {u"/qb!-", true},  {u"/QB!-", true},  {u"-qb-", true},   {u"-QB-!", true},  {u"-qB!-", true},
        {u"/qb", false},   {u"/qb!", false},  {u"-qb", false},   {u"/qb+", false},  {u"/qb-!!", false},
        {u"/qb--", false}, {u"/qb-x", false}, {u"qb-", false},   {u"\\qb-", false}, {u"/qb- ", false},
        {u"--qb-", false}, {u"/qr", false},   {u"/qn", false},   {u"/passive", false}, {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNoModalSwitch(c.argument), c.noModal)
            << std::string(c.argument, c.argument + std::char_traits<char16_t>::length(c.argument));
}

// Unattended means a quiet or no-modal switch at index 1 or later. /qb- at index 0 and a /qb!
// without its "-" do not count.
TEST(UnattendedSwitch, QuietOrNoModalOutsideArgumentZero) {
    const struct {
        const char16_t* line;
        bool unattended;
    } cases[] = {
        {u"setup /qb-", true},     {u"setup A=1 -QB!-", true}, {u"setup /passive", true}, {u"setup /qn", true},
        {u"setup /qb", false},     {u"/qb- setup", false},     {u"setup /qb! x", false},  {u"setup", false},
    };
    for (const auto& c : cases) {
        int32_t count = 0;
        char16_t** arguments = SplitCommandLine(c.line, &count);
        ASSERT_NE(arguments, nullptr);
        EXPECT_EQ(HasUnattendedSwitch(arguments, count), c.unattended)
            << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
        PlatformFree(arguments);
    }
}

TEST(QuietSwitch, ArgumentZeroCountsForNothing) {
    std::u16string line = u"/qn setup /Quiet";
    int32_t count = 0;
    char16_t** arguments = SplitCommandLine(line.c_str(), &count);
    ASSERT_NE(arguments, nullptr);
    EXPECT_TRUE(HasQuietSwitch(arguments, count));
    // The count bounds the scan. With 2, only /qn at index 0 and "setup" are seen, and index 0 is
    // skipped.
    EXPECT_FALSE(HasQuietSwitch(arguments, 2)) << "only /qn at index 0 and a plain argument";
    EXPECT_FALSE(HasQuietSwitch(arguments, 0));
    PlatformFree(arguments);
}

}  // namespace
