// The launcher's own "/extract FOLDER" switch: which command lines ask for
// an extraction, and which of those the launcher refuses with its usage.
#include "launcher/extract_command.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/command_line.h"
#include "platform/platform.h"

namespace {

// Each case is split into arguments, searched for the switch, and checked for both the command
// found and where the folder sits. The folder index counts from the program path as argument 0. So
// "setup.exe /extract C:\out" gives 2, and "setup.exe /qn /Extract out" gives 3, the switch and
// its folder following /qn.
TEST(ExtractRequest, AcceptsTheFolderWithQuietNoModalAndOneLogSwitchOnly) {
    const struct {
        const char16_t* line;
        ExtractCommand command;
        // Expected position of the folder in the split arguments; 0 in every case where no folder
        // is accepted, invalid or not asked for.
        int32_t folderIndex;
    } cases[] = {
        {u"setup.exe /extract C:\\out", ExtractCommand::kValid, 2},
        {u"setup.exe -EXTRACT \"C:\\my files\" /qn", ExtractCommand::kValid, 2},
        {u"setup.exe /qn /Extract out", ExtractCommand::kValid, 3},
        {u"setup.exe /extract C:\\out /qn /l*v C:\\logs\\x.log", ExtractCommand::kValid, 2},
        {u"setup.exe /L*VX C:\\logs\\x.log /extract C:\\out /passive", ExtractCommand::kValid, 4},
        {u"setup.exe /extract C:\\out /qb- -quiet /qb!-", ExtractCommand::kValid, 2},
        {u"setup.exe /extract \\\\server\\share\\msi /log x.log", ExtractCommand::kValid, 2},
        // Administrators are told of their mistake, never given msiexec's.
        {u"setup.exe /extract", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract /qn", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract -qn C:\\out", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract \"\"", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract C:\\out extra", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract C:\\out /qb", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract C:\\out INSTALLDIR=D:\\x", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract C:\\out /l*v", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract C:\\out /l*v /qn", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract C:\\out /l*v a.log /lv b.log", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract C:\\out /extract D:\\out", ExtractCommand::kInvalid, 0},
        {u"setup.exe /extract C:\\out /i", ExtractCommand::kInvalid, 0},
        // Without the switch it is an installation, whatever else is given.
        {u"setup.exe /qn extract C:\\out", ExtractCommand::kNone, 0},
        {u"setup.exe /extracts C:\\out", ExtractCommand::kNone, 0},
        {u"/extract setup.exe", ExtractCommand::kNone, 0},
        {u"setup.exe", ExtractCommand::kNone, 0},
    };
    for (const auto& c : cases) {
        // Each UTF-16 unit is cut to one byte for the failure message only; every case line is
        // ASCII, so nothing is lost.
        std::string line(c.line, c.line + std::char_traits<char16_t>::length(c.line));
        int32_t count = 0;
        // The array comes back as one allocation released with PlatformFree below; if it is null
        // the ASSERT leaves the test before that release.
        char16_t** arguments = SplitCommandLine(c.line, &count);
        ASSERT_NE(arguments, nullptr);
        ExtractRequest request = FindExtractRequest(arguments, count);
        EXPECT_EQ(request.command, c.command) << line;
        EXPECT_EQ(request.folderIndex, c.folderIndex) << line;
        PlatformFree(arguments);
    }
}

}  // namespace
