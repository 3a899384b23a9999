// The run's log as its reader meets it: the lines in the file, where the
// file is named, what it hides, and that it stays small.
#include "core/run_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chain/signing_key.h"
#include "format/key_fingerprint.h"
#include "launcher/log_place.h"
#include "setup/stub_branding.h"

namespace {

// Rewinds first, so the whole file is read wherever its position was left; fread returning zero
// ends the loop both at end of file and on a read error.
std::string ReadAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char piece[4096];
    size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
    return text;
}

// Runs `log` against a fresh log attached to a temporary file and returns
// what reached the file once the log was ended.
template <typename Body>
std::string LogOf(Body log) {
    // mkstemp rewrites the six X's in place, so the name must be a writable array. The log is
    // begun before the body runs and ended after it, and the file is then reopened by name, so the
    // text holds only what the log pushed out by the time RunLogEnd returned.
    char name[] = "/tmp/run_log_test.XXXXXX";
    int descriptor = mkstemp(name);
    EXPECT_GE(descriptor, 0);
    FILE* writer = fdopen(descriptor, "wb");
    RunLogBegin();
    log(writer);
    RunLogEnd();
    FILE* reader = std::fopen(name, "rb");
    // A file that cannot be reopened counts as an empty log, which the checks then compare
    // against.
    std::string text = reader ? ReadAll(reader) : "";
    if (reader) std::fclose(reader);
    std::remove(name);
    return text;
}

// Splits on '\n' and drops each newline. Text after the last newline is never returned; the check
// below flags it instead. For "a\nb\n" the lines are "a" and "b", and start ends at 4, the size.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the log ends with a whole line";
    return lines;
}

// "<ms> ms  <text>": the milliseconds since the start, then the event.
std::string EventOf(const std::string& line) {
    // The time before the separator may be padded, so only digits and spaces are allowed there.
    // When the separator is missing, the failure is recorded and the whole line is returned, so
    // later comparisons still show it.
    size_t at = line.find(" ms  ");
    EXPECT_NE(at, std::string::npos) << line;
    if (at == std::string::npos) return line;
    for (size_t i = 0; i < at; ++i) EXPECT_TRUE(line[i] == ' ' || (line[i] >= '0' && line[i] <= '9')) << line;
    return line.substr(at + 5);
}

// The two lines logged before any file is attached are held and written once RunLogAttach runs,
// ahead of the later line and in their own order, which is why three lines are expected.
TEST(RunLog, EveryLineBeginsWithItsTimeAndLinesBeforeTheFileAreKept) {
    std::string text = LogOf([](FILE* file) {
        RunLog(kLogLauncher, "9.9.9");
        RunLog(kLogInstallerExited, 1603u);
        RunLogAttach(file);
        RunLog(kLogFinalStatus, 1603u, 2349u, "Fatal error during installation.");
    });
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(EventOf(lines[0]), "launcher msistub 9.9.9");
    EXPECT_EQ(EventOf(lines[1]), "installer exited with 1603");
    EXPECT_EQ(EventOf(lines[2]), "final status: exit code 1603, line 2349 (Fatal error during installation.)");
}

// The body ignores the file it is given, and attaching a null file still leaves the log with
// nowhere to write, so nothing reaches the temporary file.
TEST(RunLog, NothingIsWrittenWithoutAFileAndAFailedWriteEndsTheLogQuietly) {
    std::string text = LogOf([](FILE*) {
        RunLog(kLogLauncher, "1");
        RunLogAttach(nullptr);
        RunLog(kLogLauncher, "2");
    });
    EXPECT_EQ(text, "");

    // A file open for reading only: every write fails, and the log gives up.
    char name[] = "/tmp/run_log_test.XXXXXX";
    int descriptor = mkstemp(name);
    ASSERT_GE(descriptor, 0);
    // Only the descriptor is closed here; the stream attached below is the file's only open
    // handle, and it is read-only.
    close(descriptor);
    RunLogBegin();
    RunLogAttach(std::fopen(name, "rb"));
    // Two thousand long lines pass the buffer's size several times, so writes are tried, and fail,
    // during the loop. The later flush, outcome and end must then pass without writing anything.
    for (int i = 0; i < 2000; ++i) RunLog(kLogArgument, i, "a text long enough to fill the buffer more than once");
    RunLogFlush();
    RunLog(kLogFinalStatus, 0u, 0u, "success");
    RunLogEnd();
    FILE* reader = std::fopen(name, "rb");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(ReadAll(reader), "");
    std::fclose(reader);
    std::remove(name);
}

// Five thousand lines of over two hundred bytes each pass the cap. The size must land between the
// soft cap less one line and the hard cap. The notice of omission, the error box and the outcome
// still follow, and the stage times come last because a stage was begun.
TEST(RunLog, StaysUnderItsCapAndStillEndsWithTheOutcome) {
    std::string text = LogOf([](FILE* file) {
        RunLogAttach(file);
        RunLogStage("writing");
        std::string name(200, 'x');
        for (int i = 0; i < 5000; ++i) RunLog(kLogFileWritten, name.c_str(), 1u, "digest");
        RunLog(kLogBoxShown, "setup.exe", "a box");
        RunLog(kLogFinalStatus, 29u, 2280u, "words");
    });
    EXPECT_LE(text.size(), kLogHardCap);
    EXPECT_GE(text.size(), kLogSoftCap - kLogLineSize);
    std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(EventOf(lines[lines.size() - 4]), "further lines left out: the log has reached its size limit");
    EXPECT_EQ(EventOf(lines[lines.size() - 3]), "error box \"setup.exe\": a box");
    EXPECT_EQ(EventOf(lines[lines.size() - 2]), "final status: exit code 29, line 2280 (words)");
    EXPECT_EQ(EventOf(lines.back()).rfind("stage times: writing ", 0), 0u) << lines.back();
}

// A lone high or low surrogate each become one replacement character; CR and LF each become a
// space, and so does a tab.
TEST(RunLog, TextsBecomeOneLineOfUtf8) {
    const struct {
        std::u16string text;
        std::string logged;
    } cases[] = {
        {u"C:\\Temp\\setup.exe", "C:\\Temp\\setup.exe"},
        {u"\u00e4\u65e5\U0001F600", "\xc3\xa4\xe6\x97\xa5\xf0\x9f\x98\x80"},
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xef\xbf\xbd" "b"},
        {std::u16string(u"a") + char16_t(0xDC00), "a\xef\xbf\xbd"},
        {u"line\r\nbreak\ttab", "line  break tab"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogUtf16(c.text.c_str()), c.logged);

    // A text longer than the buffer is cut between characters.
    std::u16string longText(kLogTextSize, u'\u65e5');
    std::string cut = LogUtf16(longText.c_str());
    // Each of these characters takes three bytes in UTF-8, so a size divisible by three shows the
    // cut fell between characters, and the lower bound shows little room was lost.
    EXPECT_EQ(cut.size() % 3, 0u);
    EXPECT_GT(cut.size(), kLogTextSize - 16);

    // A newline inside the text must not start a second log line.
    std::string text = LogOf([](FILE* file) {
        RunLogAttach(file);
        RunLogLine("%s", "first\nsecond");
    });
    EXPECT_EQ(Lines(text).size(), 1u) << text;
}

// Well-formed UTF-8: every sequence whole, no overlong or surrogate forms.
bool IsUtf8(const std::string& text) {
    // Lead bytes below 0xC2 that are not ASCII, and those from 0xF5 up, give length zero, so
    // two-byte overlongs are never accepted and only lengths three and four need the range check
    // below.
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                      : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead's payload bits: for length 2 it is 0xFF >> 3 = 0x1F. A lead of
        // 0xD0 followed by 0x80 gives 0x10 << 6 | 0 = 0x400.
        uint32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

// A name the launcher holds in the ANSI code page (a cabinet's, from the
// manifest) reaches the log as UTF-8; natively Latin-1 stands in for code
// page 1252, where both give 0xE9 for the e with an acute accent.
TEST(RunLog, AnsiNamesBecomeUtf8) {
    // Plain ASCII passes through LogAnsi unchanged.
    EXPECT_EQ(std::string(LogAnsi("caf\xe9.cab")), "caf\xc3\xa9.cab");
    EXPECT_EQ(std::string(LogAnsi("plain.cab")), "plain.cab");
    std::string text = LogOf([](FILE* file) {
        RunLogAttach(file);
        RunLog(kLogEntrySigned, 1001u, LogAnsi("r\xe9sum\xe9.cab"), "digest");
    });
    EXPECT_TRUE(IsUtf8(text)) << text;
    EXPECT_NE(text.find("entry 1001 for r\xc3\xa9sum\xc3\xa9.cab: signature holds"), std::string::npos) << text;
}

// A line longer than the limit is cut; wherever the cut falls inside a
// character of two, three or four bytes, the line keeps only whole ones.
TEST(RunLog, ALineCutAtItsLimitEndsOnACharacterBoundary) {
    // For each width of character, 0 to width-1 x's are put in front, so the cut at the line limit
    // falls at every offset inside a character. The body is twice the limit, so it is always cut.
    // The whole line, with time and newline, must fit within kLogLineSize and lose fewer than
    // eight bytes.
    for (const std::string character : {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80"}) {
        for (size_t pad = 0; pad < character.size(); ++pad) {
            std::string body(pad, 'x');
            while (body.size() < 2 * kLogLineSize) body += character;
            std::string text = LogOf([&body](FILE* file) {
                RunLogAttach(file);
                RunLogLine("%s", body.c_str());
            });
            SCOPED_TRACE(std::to_string(character.size()) + "-byte characters after " + std::to_string(pad) + " x");
            std::vector<std::string> lines = Lines(text);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(IsUtf8(text));
            EXPECT_LE(text.size(), kLogLineSize);
            EXPECT_GT(text.size(), kLogLineSize - 8);
        }
    }
}

// Everything after the first '=' becomes ***, even an empty value or a leading '='. Arguments
// without '=' pass unchanged, and the name is still turned into UTF-8.
TEST(RunLog, PropertyValuesAreMasked) {
    const struct {
        const char16_t* argument;
        const char* logged;
    } cases[] = {
        {u"PASSWORD=hunter2", "PASSWORD=***"},
        {u"SERVICE_PASSWORD=a=b c", "SERVICE_PASSWORD=***"},
        {u"INSTALLDIR=", "INSTALLDIR=***"},
        {u"=secret", "=***"},
        {u"/qn", "/qn"},
        {u"/l*v", "/l*v"},
        {u"C:\\logs\\x.log", "C:\\logs\\x.log"},
        {u"\u00e4=\u00f6", "\xc3\xa4=***"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(LogMasked(c.argument)), c.logged);
}

TEST(RunLog, TheTextsOfOneCallStandTogether) {
    // Only the first byte is 0xAB, so the digest prints as "ab" and 62 zeros, two hex digits for
    // each of the 32 bytes. The four helper results are used in one call, and each must still hold
    // its own text when the line is formatted.
    const uint8_t digest[32] = {0xAB};
    std::string text = LogOf([&](FILE* file) {
        RunLogAttach(file);
        RunLogLine("%s|%s|%s|%s", LogUtf16(u"first"), LogMasked(u"P=x"), LogDigest(digest), LogUtf16(u"last"));
    });
    EXPECT_EQ(EventOf(Lines(text).at(0)), "first|P=***|ab" + std::string(62, '0') + "|last");

    // A name that fills the buffer still loses its value.
    std::u16string longName(kLogTextSize, u'N');
    // The name alone fills the buffer, yet the result still ends in "=***" and never holds the
    // value, so the name is cut to leave room for the mask.
    std::string masked = LogMasked((longName + u"=secret").c_str());
    EXPECT_EQ(masked.substr(masked.size() - 4), "=***");
    EXPECT_EQ(masked.find("secret"), std::string::npos);
}

// The expected lines are two stage lines, the times line asked for explicitly, then the outcome.
// Logging the outcome after RunLogStageTimes must not add a second times line.
TEST(RunLog, StageTimesNameEveryStageOnce) {
    std::string text = LogOf([](FILE* file) {
        RunLogAttach(file);
        RunLogStage("reading");
        RunLogStage("selection");
        RunLogStageTimes();
        RunLog(kLogFinalStatus, 0u, 0u, "success");
    });
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(EventOf(lines[0]), "stage: reading");
    std::string times = EventOf(lines[2]);
    EXPECT_EQ(times.rfind("stage times: reading ", 0), 0u) << times;
    EXPECT_NE(times.find(" ms, selection "), std::string::npos) << times;
    EXPECT_EQ(EventOf(lines[3]).rfind("final status", 0), 0u) << "no second summary after the outcome";
}

// A '/' or '-' is followed by l or log in either case, then only option letters from the accepted
// set. Other letters, trailing text, a missing prefix, a backslash, a bare '/' or an empty text
// are all rejected.
TEST(InstallerLogSwitch, MatchesMsiexecsLogSwitchesOnly) {
    const struct {
        const char16_t* argument;
        bool isLog;
    } cases[] = {
        {u"/l", true},    {u"/L", true},     {u"-l", true},    {u"/l*v", true},   {u"/L*vx", true},
        {u"/lv", true},   {u"-l*v", true},   {u"/l+!", true},  {u"/log", true},   {u"/LOG", true},
        {u"-log", true},  {u"/liwearucmopvx+!*", true},        {u"/lg", false},   {u"/logs", false},
        {u"/l*v x", false}, {u"l*v", false}, {u"/qn", false},  {u"/lz", false},   {u"/", false},
        {u"", false},     {u"\\l", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInstallerLogSwitch(c.argument), c.isLog)
            << std::string(c.argument, c.argument + std::char_traits<char16_t>::length(c.argument));
}

// With six arguments, the first switch is at index 2 and its path at index 3; the later "/l" is
// ignored. With three arguments the switch is last, so there is no path.
TEST(InstallerLogSwitch, ThePathFollowsTheFirstSwitch) {
    std::vector<std::u16string> texts = {u"setup.exe", u"/qn", u"/L*vx", u"C:\\logs\\install.log", u"/l", u"y"};
    std::vector<char16_t*> arguments;
    for (auto& text : texts) arguments.push_back(&text[0]);
    EXPECT_EQ(std::u16string(FindInstallerLogPath(arguments.data(), 6)), u"C:\\logs\\install.log");
    EXPECT_EQ(FindInstallerLogPath(arguments.data(), 3), nullptr) << "a switch with no path after it";
    // A switch in argument 0 is not considered, so its follower is never taken as the path.
    std::vector<std::u16string> zero = {u"/l*v", u"x.log"};
    std::vector<char16_t*> zeroArguments = {&zero[0][0], &zero[1][0]};
    EXPECT_EQ(FindInstallerLogPath(zeroArguments.data(), 2), nullptr) << "argument 0 is the setup's own path";
}

// The buffer is filled with '#' and has one unit beyond the size passed, so output left
// unterminated would show up in the comparison.
std::u16string Beside(const char16_t* installerLog, uint32_t attempt, uint32_t size = 1024) {
    std::vector<char16_t> out(size + 1, u'#');
    if (!NameLogBeside(installerLog, attempt, out.data(), size)) return u"(does not fit)";
    return out.data();
}

// ".setup" goes before the last extension, or ".setup_N" when the attempt is above 1. A dot in a
// folder name does not count, so ".log" is added instead. The 25-unit result needs 26 units with
// its terminator.
TEST(LogName, BesideTheInstallersLog) {
    EXPECT_EQ(Beside(u"C:\\logs\\install.log", 1), u"C:\\logs\\install.setup.log");
    EXPECT_EQ(Beside(u"C:\\logs\\install.log", 2), u"C:\\logs\\install.setup_2.log");
    EXPECT_EQ(Beside(u"C:\\logs\\install.log", 12), u"C:\\logs\\install.setup_12.log");
    EXPECT_EQ(Beside(u"C:\\logs.d\\install", 1), u"C:\\logs.d\\install.setup.log");
    EXPECT_EQ(Beside(u"x.txt", 1), u"x.setup.txt");
    EXPECT_EQ(Beside(u"C:x.log", 1), u"C:x.setup.log");
    EXPECT_EQ(Beside(u"a.b.log", 1), u"a.b.setup.log");
    EXPECT_EQ(Beside(u"C:\\logs\\install.log", 1, 25), u"(does not fit)");
    EXPECT_EQ(Beside(u"C:\\logs\\install.log", 1, 26), u"C:\\logs\\install.setup.log");
}

// The folder gets a backslash only when it lacks one, and attempt 3 adds "_3" while attempt 1 adds
// nothing. "Setup.EXE" loses its ending while "my.setup.exe.bin" keeps its whole name, so only an
// ending matching exe in any case is dropped.
TEST(LogName, InTheTemporaryFolder) {
    char16_t out[64];
    ASSERT_TRUE(NameLogInFolder(u"C:\\Temp\\", u"D:\\dl\\Setup.EXE", u"20261212141500", 1, out, 64));
    EXPECT_EQ(std::u16string(out), u"C:\\Temp\\Setup_20261212141500.log");
    ASSERT_TRUE(NameLogInFolder(u"C:\\Temp", u"setup", u"20261212141500", 3, out, 64));
    EXPECT_EQ(std::u16string(out), u"C:\\Temp\\setup_20261212141500_3.log");
    ASSERT_TRUE(NameLogInFolder(u"C:\\Temp\\", u"D:\\dl\\my.setup.exe.bin", u"1", 1, out, 64));
    EXPECT_EQ(std::u16string(out), u"C:\\Temp\\my.setup.exe.bin_1.log");
    // "C:\Temp\setup_20261212141500.log" is 32 units and its terminator.
    EXPECT_FALSE(NameLogInFolder(u"C:\\Temp\\", u"setup.exe", u"20261212141500", 1, out, 32));
    // A name that does not fit leaves an empty string rather than part of a path.
    EXPECT_EQ(out[0], 0);
    EXPECT_TRUE(NameLogInFolder(u"C:\\Temp\\", u"setup.exe", u"20261212141500", 1, out, 33));
}

// The fingerprint in the launcher's log is the one the packing tool prints
// for the same key, so an administrator can match the two.
TEST(KeyFingerprint, MatchesThePackingTools) {
    // The built-in key and a freshly generated one are each checked two ways: the blob-based
    // fingerprint must equal the one KeyFingerprint gives for the same key.
    char fingerprint[kKeyFingerprintSize];
    ASSERT_TRUE(VerificationKeyFingerprint(fingerprint));
    EXPECT_EQ(std::string(fingerprint), KeyFingerprint(BuiltInVerificationKey().get()));

    KeyPairPem pair = GenerateKeyPair();
    KeyPtr key = PublicKeyFromPem(pair.publicPem, "test key");
    Bytes blob = VerificationKeyBlob(key.get());
    ASSERT_EQ(blob.size(), kVerificationKeySize);
    ASSERT_TRUE(KeyBlobFingerprint(blob.data(), fingerprint));
    EXPECT_EQ(std::string(fingerprint), KeyFingerprint(key.get()));

    blob[8] ^= 1;  // no longer "RSA1"
    // A rejected blob also clears the output to an empty string.
    EXPECT_FALSE(KeyBlobFingerprint(blob.data(), fingerprint));
    EXPECT_EQ(fingerprint[0], 0);
}

}  // namespace
