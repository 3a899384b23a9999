// Placing is all or nothing, and the files a run replaces stay aside until
// the installer has succeeded: a move refused after earlier files were
// placed leaves the folder as it was; a retry places them all, with the
// previous files aside; putting back returns them byte for byte, dropping
// keeps the new ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>

#include "extract/chunk_writer.h"
#include "extract/kept_aside.h"
#include "extraction_files.h"
#include "platform/win32_api.h"
#include "wide_text.h"

namespace {

// Every file below `folder`, relative, with its content; the run's own
// temporary files, which go with its handles, are left out.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    std::error_code ignored;
    for (auto entry = std::filesystem::recursive_directory_iterator(Wide(folder), ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
        std::string path = Utf8(entry->path().wstring());
        std::string relative = path.substr(folder.size() + 1);
        if (relative.rfind("~msistub-", 0) == 0) continue;
        if (entry->is_directory(ignored)) contents[relative + "\\"] = "";
        else
            contents[relative] = ReadWholeFile(path);
    }
    return contents;
}

// Refuses the rename of any file to a name that ends in `g_refusedName`.
std::wstring g_refusedName;
Win32Api g_real;

BOOL WINAPI RefusingRename(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    if (kind == FileRenameInfo && !g_refusedName.empty()) {
        const auto* rename = static_cast<const FILE_RENAME_INFO*>(info);
        std::wstring target(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
        if (target.size() >= g_refusedName.size() &&
            target.compare(target.size() - g_refusedName.size(), g_refusedName.size(), g_refusedName) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return g_real.SetFileInformationByHandle(file, kind, info, size);
}

uint32_t WriteUntilDone(ExtractionSet* set) {
    uint32_t result;
    while ((result = WriteNextChunk(set, nullptr)) == 234) {
    }
    return result;
}

TEST(KeptAside, RefusedMoveLeavesTheFolderAsBeforeAndTheOutcomeDecidesTheRest) {
    for (bool succeeded : {false, true}) {
        SCOPED_TRACE(succeeded ? "the installer succeeded" : "the installer failed");
        TestFolder folder("aside");
        WriteWholeFile(folder.path() + "\\main.msi", "previous package");
        WriteWholeFile(folder.path() + "\\data1.cab", "previous cabinet");
        const auto before = Contents(folder.path());
        Items items({{"main.msi", "new package"}, {"data1.cab", "new cabinet"}, {"data2.cab", "added cabinet"}});
        items.OpenIn(folder.path());
        g_real = g_win32;
        g_win32.SetFileInformationByHandle = RefusingRename;
        g_refusedName = L"\\data2.cab";

        EXPECT_EQ(WriteUntilDone(items.set()), 29u) << "the last move is refused";
        EXPECT_EQ(items.set()->failureCode, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Contents(folder.path()), before) << "nothing of the run stands at a name";

        g_refusedName.clear();
        EXPECT_EQ(WriteUntilDone(items.set()), 0u) << "the retry places every file";
        g_win32 = g_real;
        auto placed = Contents(folder.path());
        EXPECT_EQ(placed["main.msi"], "new package");
        EXPECT_EQ(placed["data1.cab"], "new cabinet");
        EXPECT_EQ(placed["data2.cab"], "added cabinet");
        EXPECT_EQ(placed["msistub.previous\\main.msi"], "previous package");
        EXPECT_EQ(placed["msistub.previous\\data1.cab"], "previous cabinet");
        EXPECT_TRUE(HoldsFilesAside(Wide(folder.path()).c_str()));

        ExtractionSet* set = items.set();
        for (size_t i = 0; i < items.size(); ++i) ReleaseFileLock(&items.output(i).lock);
        if (succeeded) {
            DropPrevious(&set->aside, Wide(folder.path()).c_str());
            auto after = Contents(folder.path());
            EXPECT_EQ(after, (std::map<std::string, std::string>{
                                 {"main.msi", "new package"}, {"data1.cab", "new cabinet"}, {"data2.cab", "added cabinet"}}));
        } else {
            RestorePrevious(&set->aside, Wide(folder.path()).c_str(), true);
            EXPECT_EQ(Contents(folder.path()), before) << "the previous files are back, byte for byte";
        }
        EXPECT_FALSE(HoldsFilesAside(Wide(folder.path()).c_str()));
    }
}

// While a run holds files aside, another run for the product does not
// settle them.
TEST(KeptAside, AnotherRunDoesNotSettleFilesAsideThatARunHolds) {
    TestFolder folder("aside-held");
    WriteWholeFile(folder.path() + "\\main.msi", "previous package");
    KeptAside aside = {nullptr};
    uint32_t replaced = 0;
    ASSERT_EQ(SetAsideBeforePlacing(&aside, Wide(folder.path()).c_str(), Wide(folder.path() + "\\main.msi").c_str(),
                                    &replaced),
              0u);
    EXPECT_EQ(replaced, 1u);
    WriteWholeFile(folder.path() + "\\main.msi", "new package");

    SettleInterruptedPlacing(Wide(folder.path()).c_str(), L"{A51DE000-0000-4000-8000-000000000001}");
    EXPECT_EQ(ReadWholeFile(folder.path() + "\\main.msi"), "new package");
    EXPECT_EQ(ReadWholeFile(folder.path() + "\\msistub.previous\\main.msi"), "previous package");

    RestorePrevious(&aside, Wide(folder.path()).c_str(), true);
    EXPECT_EQ(ReadWholeFile(folder.path() + "\\main.msi"), "previous package");
}

}  // namespace
