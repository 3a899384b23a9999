// The sweep after a successful installation, on real folders under a Windows
// directory of the test's own, with a stand-in for Windows Installer's answer
// whether a product is installed: only folders that carry the launcher's
// marker and whose product is gone are removed, links inside are never
// followed, files in use are left, and the sweep stops when its time is up.
#include <gtest/gtest.h>
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <msi.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "extract/destination.h"
#include "extract/product_folder_hold.h"
#include "extract/product_folder_marker.h"
#include "extraction_files.h"
#include "folder_links.h"
#include "handoff/sweep_cached_packages.h"
#include "platform/paths.h"
#include "platform/win32_api.h"
#include "wide_text.h"

namespace {

struct SweepSeams {
    std::string windowsDirectory;
    std::map<std::string, int> states;  // product code -> INSTALLSTATE; missing: INSTALLSTATE_UNKNOWN
    std::vector<std::string> asked;     // product codes Windows Installer was asked about
    bool clockRuns = false;             // each reading of the clock is a second later than the last
    ULONGLONG ticks = 0;
} g_sweep;

UINT WINAPI TestWindowsDirectory(LPWSTR buffer, UINT size) {
    std::wstring folder = Wide(g_sweep.windowsDirectory);
    if (folder.size() >= size) return static_cast<UINT>(folder.size() + 1);
    std::wmemcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}

int WINAPI TestProductState(const wchar_t* productCode) {
    std::string code = Utf8(productCode);
    g_sweep.asked.push_back(code);
    auto state = g_sweep.states.find(code);
    return state == g_sweep.states.end() ? INSTALLSTATE_UNKNOWN : state->second;
}

ULONGLONG WINAPI TestTicks() {
    if (g_sweep.clockRuns) g_sweep.ticks += 1000;
    return g_sweep.ticks;
}

HMODULE WINAPI FailingLoadLibrary(LPCWSTR, HANDLE, DWORD) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

std::string Code(int n) {
    char code[64];
    std::snprintf(code, sizeof code, "{5EEB0000-0000-4000-8000-%012d}", n);
    return code;
}

// Every file below `folder`, relative, with its content; folders end in "\".
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    std::error_code ignored;
    for (auto entry = std::filesystem::recursive_directory_iterator(Wide(folder), ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
        std::string path = Utf8(entry->path().wstring());
        std::string relative = path.substr(folder.size() + 1);
        if (entry->is_directory(ignored)) contents[relative + "\\"] = "";
        else
            contents[relative] = ReadWholeFile(path);
    }
    return contents;
}

enum class Mark { kOurs, kNone, kForeign };

class SweepTest : public ::testing::Test {
   protected:
    void SetUp() override {
        saved_ = g_win32;
        g_sweep = SweepSeams();
        g_sweep.windowsDirectory = windows_.path();
        installer_ = windows_.path() + "\\Installer";
        CreateDirectoryA(installer_.c_str(), nullptr);
        g_win32.GetWindowsDirectoryW = TestWindowsDirectory;
        g_win32.MsiQueryProductStateW = TestProductState;
        g_win32.GetTickCount64 = TestTicks;
    }
    void TearDown() override {
        for (const std::string& link : links_) folder_links::RemoveJunction(link);
        g_win32 = saved_;
    }

    // A product folder as a run leaves it: the package, a cabinet and an icon
    // folder, with or without the marker.
    std::string MakeFolder(const std::string& name, Mark mark = Mark::kOurs) {
        std::string folder = installer_ + "\\" + name;
        EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        if (mark == Mark::kOurs) MarkProductFolder(Wide(folder).c_str());
        if (mark == Mark::kForeign) WriteWholeFile(folder + "\\msistub.marker", "some other program's file\r\n");
        WriteWholeFile(folder + "\\main.msi", "package of " + name);
        WriteWholeFile(folder + "\\data1.cab", "cabinet of " + name);
        CreateDirectoryA((folder + "\\icons").c_str(), nullptr);
        WriteWholeFile(folder + "\\icons\\product.ico", "icon");
        return folder;
    }

    void MakeLink(const std::string& link, const std::string& target) {
        ASSERT_TRUE(folder_links::MakeJunction(link, target)) << GetLastError();
        links_.push_back(link);
    }

    SweepRecord Sweep(uint32_t installerResult = 0, const std::string& usedFolder = "") {
        SweepRecord record;
        SweepCachedPackages(installerResult, Wide(usedFolder).c_str(), &record);
        return record;
    }

    static std::map<std::string, SweepOutcome> Outcomes(const SweepRecord& record) {
        std::map<std::string, SweepOutcome> outcomes;
        for (uint32_t i = 0; i < record.count; ++i) outcomes[Utf8(record.folders[i].name)] = record.folders[i].outcome;
        return outcomes;
    }

    Win32Api saved_;
    TestFolder windows_{"sweep"};
    TestFolder outside_{"sweep-outside"};
    std::string installer_;
    std::vector<std::string> links_;
};

// One sweep over folders of every kind: it goes on past each folder it keeps,
// and asks Windows Installer only about folders that are its own.
TEST_F(SweepTest, RemovesOnlyMarkedFoldersOfProductsNoLongerInstalled) {
    struct Case {
        const char* why;
        std::string name;
        Mark mark;
        int state;
        bool recorded;
        SweepOutcome outcome;  // when recorded
        bool asked;            // Windows Installer is asked about it
    };
    std::string lowerCase = "{5eeb0000-0000-4000-8000-0000000000ab}";
    const Case cases[] = {
        {"gone", Code(1), Mark::kOurs, INSTALLSTATE_UNKNOWN, true, SweepOutcome::kRemoved, true},
        {"installed", Code(2), Mark::kOurs, INSTALLSTATE_DEFAULT, true, SweepOutcome::kKeptInstalled, true},
        {"installed for another user", Code(3), Mark::kOurs, INSTALLSTATE_ABSENT, true, SweepOutcome::kKeptInstalled,
         true},
        {"advertised", Code(4), Mark::kOurs, INSTALLSTATE_ADVERTISED, true, SweepOutcome::kKeptAdvertised, true},
        {"no clear answer", Code(5), Mark::kOurs, INSTALLSTATE_INVALIDARG, true, SweepOutcome::kKeptStateUnknown,
         true},
        {"no marker", Code(6), Mark::kNone, INSTALLSTATE_UNKNOWN, true, SweepOutcome::kKeptNotOurs, false},
        {"a marker of other content", Code(7), Mark::kForeign, INSTALLSTATE_UNKNOWN, true, SweepOutcome::kKeptNotOurs,
         false},
        {"gone, lower-case code", lowerCase, Mark::kOurs, INSTALLSTATE_UNKNOWN, true, SweepOutcome::kRemoved, true},
        {"not a product code", "Cache", Mark::kOurs, INSTALLSTATE_UNKNOWN, false, SweepOutcome::kRemoved, false},
        {"a product code without braces", Code(8).substr(1, 36), Mark::kOurs, INSTALLSTATE_UNKNOWN, false,
         SweepOutcome::kRemoved, false},
        {"a product code one digit short", Code(9).erase(30, 1), Mark::kOurs, INSTALLSTATE_UNKNOWN, false,
         SweepOutcome::kRemoved, false},
        {"the run's own folder", Code(10), Mark::kOurs, INSTALLSTATE_UNKNOWN, false, SweepOutcome::kRemoved, false},
    };
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const Case& c : cases) {
        std::string folder = MakeFolder(c.name, c.mark);
        before[c.name] = Contents(folder);
        g_sweep.states[c.name] = c.state;
    }
    // A file with a product code's name is no product folder.
    WriteWholeFile(installer_ + "\\" + Code(11), "a file");

    SweepRecord record = Sweep(0, installer_ + "\\" + Code(10));

    std::map<std::string, SweepOutcome> outcomes = Outcomes(record);
    EXPECT_EQ(record.notRecorded, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string folder = installer_ + "\\" + c.name;
        bool removed = c.recorded && c.outcome == SweepOutcome::kRemoved;
        if (removed) {
            EXPECT_FALSE(FileExists(Wide(folder).c_str()));
        } else {
            EXPECT_EQ(Contents(folder), before[c.name]) << "the folder stays whole";
        }
        EXPECT_EQ(outcomes.count(c.name), c.recorded ? 1u : 0u);
        if (c.recorded && outcomes.count(c.name)) {
            EXPECT_STREQ(SweepOutcomeName(outcomes[c.name]), SweepOutcomeName(c.outcome));
        }
        bool asked = std::find(g_sweep.asked.begin(), g_sweep.asked.end(), c.name) != g_sweep.asked.end();
        EXPECT_EQ(asked, c.asked);
    }
    EXPECT_EQ(ReadWholeFile(installer_ + "\\" + Code(11)), "a file");
    EXPECT_EQ(record.count, 8u);
}

// Only a success sweeps: 0, or a restart needed or started. A failed or
// cancelled installation, or one that never started, leaves every folder.
TEST_F(SweepTest, SweepsOnlyAfterASuccessfulInstallation) {
    struct Case {
        uint32_t installerResult;
        bool sweeps;
    };
    const Case cases[] = {{0, true}, {3010, true}, {1641, true}, {1602, false}, {1603, false},
                          {1601, false}, {1, false}, {3011, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installerResult);
        std::string folder = MakeFolder(Code(20));
        g_sweep.asked.clear();

        SweepRecord record = Sweep(c.installerResult);

        EXPECT_EQ(FileExists(Wide(folder).c_str()), !c.sweeps);
        EXPECT_EQ(record.count, c.sweeps ? 1u : 0u);
        EXPECT_EQ(g_sweep.asked.size(), c.sweeps ? 1u : 0u);
        EXPECT_EQ(InstallationSucceeded(c.installerResult), c.sweeps);
        RemoveTree(folder);
    }
}

// A link inside a product folder is at most removed as a link: what it points
// to stays whole. Wine cannot remove a link by itself (it deletes the
// target), so there the link and the folder's marker stay, and the rest of
// the folder goes. A link standing as the product folder itself is no folder
// of the launcher's, even with a marker behind it.
TEST_F(SweepTest, NeverReachesThroughALink) {
    std::string target = outside_.path() + "\\target";
    CreateDirectoryA(target.c_str(), nullptr);
    WriteWholeFile(target + "\\precious.txt", "outside");
    CreateDirectoryA((target + "\\empty").c_str(), nullptr);
    std::string markedTarget = outside_.path() + "\\marked";
    CreateDirectoryA(markedTarget.c_str(), nullptr);
    MarkProductFolder(Wide(markedTarget).c_str());
    WriteWholeFile(markedTarget + "\\main.msi", "elsewhere");
    const auto targetBefore = Contents(target), markedBefore = Contents(markedTarget);
    std::string folder = MakeFolder(Code(30));
    MakeLink(folder + "\\link", target);
    MakeLink(folder + "\\icons\\empty-link", target + "\\empty");
    MakeLink(installer_ + "\\" + Code(31), markedTarget);

    SweepRecord record = Sweep();

    EXPECT_EQ(Contents(target), targetBefore);
    EXPECT_EQ(Contents(markedTarget), markedBefore);
    std::map<std::string, SweepOutcome> outcomes = Outcomes(record);
    EXPECT_STREQ(SweepOutcomeName(outcomes[Code(31)]), SweepOutcomeName(SweepOutcome::kKeptNotOurs));
    EXPECT_TRUE(FileExists(Wide(installer_ + "\\" + Code(31)).c_str()));
    if (outcomes[Code(30)] == SweepOutcome::kRemoved) {
        EXPECT_FALSE(FileExists(Wide(folder).c_str()));
    } else {
        EXPECT_STREQ(SweepOutcomeName(outcomes[Code(30)]), SweepOutcomeName(SweepOutcome::kKeptLink));
        EXPECT_TRUE(IsMarkedProductFolder(Wide(folder).c_str())) << "the folder stays for a later run";
        EXPECT_FALSE(FileExists(Wide(folder + "\\main.msi").c_str())) << "the rest goes";
        EXPECT_FALSE(FileExists(Wide(folder + "\\icons\\product.ico").c_str()));
    }
}

// A file that another program holds open is left, with the folder and its
// marker; the sweep goes on to the next folder, and a later sweep removes
// what was left once the file is free.
TEST_F(SweepTest, LeavesAFileInUseAndGoesOn) {
    std::string busy = MakeFolder(Code(40));
    std::string free = MakeFolder(Code(41));
    HANDLE held = CreateFileW(Wide(busy + "\\main.msi").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    SweepRecord record = Sweep();

    CloseHandle(held);
    std::map<std::string, SweepOutcome> outcomes = Outcomes(record);
    EXPECT_STREQ(SweepOutcomeName(outcomes[Code(40)]), SweepOutcomeName(SweepOutcome::kKeptInUse));
    EXPECT_STREQ(SweepOutcomeName(outcomes[Code(41)]), SweepOutcomeName(SweepOutcome::kRemoved));
    for (uint32_t i = 0; i < record.count; ++i) {
        if (Utf8(record.folders[i].name) == Code(40)) {
            EXPECT_EQ(record.folders[i].error, 32u) << "a sharing violation";
        }
    }
    EXPECT_EQ(ReadWholeFile(busy + "\\main.msi"), "package of " + Code(40));
    EXPECT_FALSE(FileExists(Wide(busy + "\\data1.cab").c_str()));
    EXPECT_TRUE(IsMarkedProductFolder(Wide(busy).c_str()));
    EXPECT_FALSE(FileExists(Wide(free).c_str()));

    record = Sweep();

    EXPECT_STREQ(SweepOutcomeName(Outcomes(record)[Code(40)]), SweepOutcomeName(SweepOutcome::kRemoved));
    EXPECT_FALSE(FileExists(Wide(busy).c_str()));
}

// The sweep stops when its time is up, whatever is left: a folder it was
// removing keeps its marker, so the next successful run finishes it.
TEST_F(SweepTest, StopsWhenItsTimeIsUp) {
    std::string first = MakeFolder(Code(50));
    std::string second = MakeFolder(Code(51));
    const auto firstBefore = Contents(first), secondBefore = Contents(second);
    // A second passes at every look at the clock: the deadline (three seconds
    // after the first look) passes inside the first folder.
    g_sweep.clockRuns = true;

    SweepRecord record = Sweep();

    ASSERT_EQ(record.count, 1u);
    EXPECT_STREQ(SweepOutcomeName(record.folders[0].outcome), SweepOutcomeName(SweepOutcome::kKeptTimeUp));
    std::string stopped = installer_ + "\\" + Utf8(record.folders[0].name);
    EXPECT_TRUE(IsMarkedProductFolder(Wide(stopped).c_str()));
    EXPECT_EQ(Contents(stopped == first ? second : first), stopped == first ? secondBefore : firstBefore)
        << "the folder after it is not touched";

    g_sweep.clockRuns = false;
    record = Sweep();

    EXPECT_EQ(record.count, 2u);
    EXPECT_FALSE(FileExists(Wide(first).c_str()));
    EXPECT_FALSE(FileExists(Wide(second).c_str()));
}

// However many folders there are, the record holds its capacity and counts
// the rest; the sweep still looks at them all.
TEST_F(SweepTest, RecordsAtMostItsCapacityAndCountsTheRest) {
    const uint32_t folders = kSweepRecordCapacity + 6;
    for (uint32_t i = 0; i < folders; ++i) {
        std::string folder = installer_ + "\\" + Code(100 + static_cast<int>(i));
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        if (i == folders - 1) MarkProductFolder(Wide(folder).c_str());
    }

    SweepRecord record = Sweep();

    EXPECT_EQ(record.count, kSweepRecordCapacity);
    EXPECT_EQ(record.notRecorded, 6u);
    EXPECT_FALSE(FileExists(Wide(installer_ + "\\" + Code(100 + static_cast<int>(folders) - 1)).c_str()))
        << "the marked folder among them is removed, whether recorded or not";
}

// Without an answer from Windows Installer nothing is removed.
TEST_F(SweepTest, KeepsEverythingWhenWindowsInstallerCannotBeAsked) {
    std::string folder = MakeFolder(Code(60));
    const auto before = Contents(folder);
    g_win32.MsiQueryProductStateW = nullptr;
    g_win32.LoadLibraryExW = FailingLoadLibrary;

    SweepRecord record = Sweep();

    ASSERT_EQ(record.count, 1u);
    EXPECT_STREQ(SweepOutcomeName(record.folders[0].outcome), SweepOutcomeName(SweepOutcome::kKeptStateUnknown));
    EXPECT_EQ(Contents(folder), before);
}

// The real msi.dll of the system, asked about a product that was never
// installed: the folder goes.
TEST_F(SweepTest, AsksTheSystemsWindowsInstaller) {
    std::string folder = MakeFolder(Code(70));
    g_win32.MsiQueryProductStateW = nullptr;

    SweepRecord record = Sweep();

    ASSERT_EQ(record.count, 1u);
    EXPECT_STREQ(SweepOutcomeName(record.folders[0].outcome), SweepOutcomeName(SweepOutcome::kRemoved))
        << "error " << record.folders[0].error;
    EXPECT_FALSE(FileExists(Wide(folder).c_str()));
}

// The destination step marks the product folder it makes, and only that:
// a folder that stood there before stays unmarked, and so never swept.
TEST_F(SweepTest, DestinationMarksOnlyTheFolderItMakes) {
    for (bool existedBefore : {false, true}) {
        SCOPED_TRACE(existedBefore ? "folder there before" : "folder made by the run");
        std::string folder = installer_ + "\\" + Code(80);
        if (existedBefore) CreateDirectoryA(folder.c_str(), nullptr);
        Items items({{"main.msi", std::string("package")}});
        wchar_t destination[kPathBufferSize] = {};

        StatusValue status = PrepareDestination(items.set(), Code(80).c_str(), L"", destination, true);

        items.CloseAll();
        ASSERT_EQ(StatusCode(status), 0u);
        EXPECT_EQ(Utf8(destination), folder);
        EXPECT_EQ(IsMarkedProductFolder(destination), !existedBefore);
        RemoveTree(folder);
    }
}

// A run holds its product folder, made by it or taken from an earlier run,
// from the destination step until its clean-up ends: another run's sweep
// meanwhile leaves it whole, though its product is not installed. Once the
// hold ends, the same sweep removes it.
TEST_F(SweepTest, KeepsAFolderHeldByARunningRun) {
    for (bool earlierRun : {false, true}) {
        SCOPED_TRACE(earlierRun ? "folder taken from an earlier run" : "folder made by the run");
        std::string folder = installer_ + "\\" + Code(85);
        if (earlierRun) MakeFolder(Code(85));
        Items items({{"main.msi", std::string("package")}, {"data1.cab", std::string("cabinet")}});
        wchar_t destination[kPathBufferSize] = {};
        ASSERT_EQ(StatusCode(PrepareDestination(items.set(), Code(85).c_str(), L"", destination, true)), 0u);
        items.WriteAll();
        const auto before = Contents(folder);

        SweepRecord record = Sweep(0, installer_ + "\\" + Code(86));

        EXPECT_STREQ(SweepOutcomeName(Outcomes(record)[Code(85)]), SweepOutcomeName(SweepOutcome::kKeptInUse));
        EXPECT_EQ(Contents(folder), before) << "nothing in the held folder is removed";
        EXPECT_TRUE(IsMarkedProductFolder(destination));

        items.CloseAll();
        record = Sweep(0, installer_ + "\\" + Code(86));

        EXPECT_STREQ(SweepOutcomeName(Outcomes(record)[Code(85)]), SweepOutcomeName(SweepOutcome::kRemoved));
        EXPECT_FALSE(FileExists(destination));
        RemoveTree(folder);
    }
}

// Another installation runs (its mutex exists, or exists and may not be
// opened): the sweep does nothing. Without the mutex it sweeps.
HANDLE g_mutexAnswer = nullptr;
DWORD g_mutexError = 0;
std::wstring g_mutexName;
HANDLE WINAPI TestOpenMutex(DWORD, BOOL, LPCWSTR name) {
    g_mutexName = name;
    SetLastError(g_mutexError);
    return g_mutexAnswer ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
}

TEST_F(SweepTest, DoesNothingWhileAnotherInstallationRuns) {
    struct Case {
        const char* name;
        bool opened;
        DWORD error;
        bool swept;
    };
    const Case cases[] = {
        {"the mutex exists", true, 0, false},
        {"the mutex exists, not ours to open", false, ERROR_ACCESS_DENIED, false},
        {"no mutex", false, ERROR_FILE_NOT_FOUND, true},
    };
    g_win32.OpenMutexW = TestOpenMutex;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = MakeFolder(Code(90));
        g_mutexAnswer = c.opened ? reinterpret_cast<HANDLE>(1) : nullptr;
        g_mutexError = c.error;

        SweepRecord record = Sweep();

        EXPECT_EQ(g_mutexName, L"Global\\_MSIExecute");
        EXPECT_EQ(record.installationRunning != 0, !c.swept);
        EXPECT_EQ(FileExists(Wide(folder).c_str()), !c.swept);
        RemoveTree(folder);
    }
}

// The folder's name is only what the packer wrote: a folder whose main.msi
// names (its own ProductCode) an installed product stays, whatever it is
// called. The package is read through msi.dll's database calls.
std::string g_packageFolder;
std::wstring g_lastQuery;
UINT WINAPI TestOpenDatabase(LPCWSTR path, LPCWSTR, MSIHANDLE* database) {
    if (Utf8(path) != g_packageFolder + "\\main.msi") return ERROR_OPEN_FAILED;
    *database = 1;
    return ERROR_SUCCESS;
}
UINT WINAPI TestNoSummary(MSIHANDLE, LPCWSTR, UINT, MSIHANDLE*) { return ERROR_INVALID_HANDLE; }
UINT WINAPI TestOpenView(MSIHANDLE, LPCWSTR query, MSIHANDLE* view) {
    g_lastQuery = query;
    *view = 2;
    return ERROR_SUCCESS;
}
UINT WINAPI TestExecute(MSIHANDLE, MSIHANDLE) { return ERROR_SUCCESS; }
UINT WINAPI TestFetch(MSIHANDLE, MSIHANDLE* record) {
    *record = 3;
    return ERROR_SUCCESS;
}
UINT WINAPI TestRecordString(MSIHANDLE, UINT, LPWSTR out, LPDWORD size) {
    std::wstring value = g_lastQuery.find(L"'ProductCode'") != std::wstring::npos ? Wide(Code(101)) : L"1.0.0";
    if (value.size() >= *size) return ERROR_MORE_DATA;
    std::wmemcpy(out, value.c_str(), value.size() + 1);
    *size = static_cast<DWORD>(value.size());
    return ERROR_SUCCESS;
}
UINT WINAPI TestClose(MSIHANDLE) { return ERROR_SUCCESS; }

TEST_F(SweepTest, KeepsAFolderWhosePackageNamesAnInstalledProduct) {
    std::string named = MakeFolder(Code(100));  // not installed by its name; its package names Code(101)
    std::string other = MakeFolder(Code(102));  // its package cannot be read: judged by its name
    g_packageFolder = named;
    g_sweep.states[Code(101)] = INSTALLSTATE_DEFAULT;
    g_win32.MsiOpenDatabaseW = TestOpenDatabase;
    g_win32.MsiGetSummaryInformationW = TestNoSummary;
    g_win32.MsiDatabaseOpenViewW = TestOpenView;
    g_win32.MsiViewExecute = TestExecute;
    g_win32.MsiViewFetch = TestFetch;
    g_win32.MsiRecordGetStringW = TestRecordString;
    g_win32.MsiCloseHandle = TestClose;

    SweepRecord record = Sweep();

    EXPECT_TRUE(FileExists(Wide(named).c_str())) << "the package names an installed product";
    EXPECT_FALSE(FileExists(Wide(other).c_str()));
    ASSERT_EQ(record.count, 2u);
}

}  // namespace
