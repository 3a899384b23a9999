// A minor update as the launcher tells it from a downgrade or the same
// version (ProductVersion compared as Windows Installer compares it), and
// the arguments it adds to a caller's command line.
#include "handoff/update_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct VersionCase {
    const char16_t* one;
    const char16_t* other;
    int order;  // -1: one is lower, 0: the same version, 1: one is higher
};

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

TEST(CompareProductVersions, TheFirstThreeFieldsAsNumbers) {
    const VersionCase cases[] = {
        {u"1.0.0", u"1.0.1", -1},
        {u"1.0.1", u"1.0.10", -1},
        {u"1.0.9", u"1.0.10", -1},      // as numbers, not as text
        {u"1.0.10", u"1.0.1", 1},
        {u"1.2.3", u"1.2.3.4", 0},      // the fourth field is ignored
        {u"1.2.3.9", u"1.2.3.1", 0},
        {u"1.2", u"1.2.0", 0},          // a missing field counts as 0
        {u"2", u"1.99.99", 1},
        {u"1.10.0", u"1.9.65535", 1},
        {u"01.0.1", u"1.0.1", 0},       // leading zeros are the same number
        {u"1.0.1", u"1.0.1", 0},
        {u"255.255.65535", u"255.255.65534", 1},
        {u"", u"0.0.0", 0},
        {u"1.0.x", u"1.0.0", 0},        // a field that is no number counts as 0
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(Sign(CompareProductVersions(c.one, c.other)), c.order)
            << std::string(c.one, c.one + std::char_traits<char16_t>::length(c.one)) << " vs "
            << std::string(c.other, c.other + std::char_traits<char16_t>::length(c.other));
        EXPECT_EQ(Sign(CompareProductVersions(c.other, c.one)), -c.order);
    }
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::u16string> given;  // after the launcher's own path
    std::vector<std::string> added;
};

TEST(ArgumentsForMinorUpdate, AddsWhatTheCallerDidNotGive) {
    const ArgumentsCase cases[] = {
        {"nothing given", {}, {"REINSTALL=ALL", "REINSTALLMODE=vomus"}},
        {"quiet only", {u"/qn"}, {"REINSTALL=ALL", "REINSTALLMODE=vomus"}},
        {"REINSTALLMODE=amus alone given", {u"/qn", u"REINSTALLMODE=amus"}, {"REINSTALL=ALL"}},
        {"REINSTALL given", {u"REINSTALL=Feature1"}, {"REINSTALLMODE=vomus"}},
        {"both given", {u"REINSTALLMODE=omus", u"REINSTALL=ALL"}, {}},
        {"an empty value still sets it", {u"REINSTALL="}, {"REINSTALLMODE=vomus"}},
        {"names compared with case", {u"reinstall=ALL", u"ReinstallMode=amus"},
         {"REINSTALL=ALL", "REINSTALLMODE=vomus"}},
        {"a longer name is another property", {u"REINSTALLX=1", u"REINSTALLMODES=a"},
         {"REINSTALL=ALL", "REINSTALLMODE=vomus"}},
        {"a name without a value sets nothing", {u"REINSTALL"}, {"REINSTALL=ALL", "REINSTALLMODE=vomus"}},
    };
    for (const ArgumentsCase& c : cases) {
        std::vector<std::u16string> storage = {u"setup.exe"};
        storage.insert(storage.end(), c.given.begin(), c.given.end());
        std::vector<char16_t*> arguments;
        for (std::u16string& argument : storage) arguments.push_back(&argument[0]);
        const char16_t* added[kMaxUpdateArguments] = {};
        int32_t count = ArgumentsForMinorUpdate(arguments.data(), static_cast<int32_t>(arguments.size()), added);
        std::vector<std::string> got;
        for (int32_t i = 0; i < count; ++i) got.push_back(Narrow(added[i]));
        EXPECT_EQ(got, c.added) << c.name;
    }
}

// The launcher's own path (argument 0) is not the caller's: a setup named
// REINSTALL=x.exe does not keep the argument from being added.
TEST(ArgumentsForMinorUpdate, TheLaunchersOwnPathIsNoArgument) {
    std::u16string self = u"REINSTALL=x.exe";
    char16_t* arguments[] = {&self[0]};
    const char16_t* added[kMaxUpdateArguments] = {};
    EXPECT_EQ(ArgumentsForMinorUpdate(arguments, 1, added), 2);
}

}  // namespace
