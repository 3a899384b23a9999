// The run's log file is made new every time: a file, a folder or anything
// else that stands at its name is never opened, written or replaced.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/paths.h"
#include "platform/platform.h"

namespace {

// Builds a name in the temporary folder from the process id and the tick count, so repeated runs
// and parallel processes each get a path where nothing stands yet.
std::wstring FreshName() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"fresh_file_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(GetTickCount64()) + L".log";
}

// Reads at most 63 bytes, enough for the short texts compared here, and returns "(none)" when the
// file cannot be opened.
std::string Content(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(none)";
    char bytes[64] = {};
    DWORD got = 0;
    ReadFile(file, bytes, sizeof bytes - 1, &got, nullptr);
    CloseHandle(file);
    return std::string(bytes, got);
}

TEST(CreateFreshFile, MakesANewFileAndNeverOneThatStands) {
    std::wstring path = FreshName();
    void* file = CreateFreshFile(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(PlatformWriteFile(file, "first", 5));
    PlatformCloseFile(file);

    // Cleared first, so the ERROR_FILE_EXISTS checked below can only come from this second call.
    SetLastError(0);
    EXPECT_EQ(CreateFreshFile(path.c_str()), nullptr) << "a file stands at the name";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // The refused call must not have truncated or written the standing file.
    EXPECT_EQ(Content(path), "first");
    DeleteFileW(path.c_str());

    // The same name now holds a folder, which must be refused and stay a folder.
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_EQ(CreateFreshFile(path.c_str()), nullptr) << "a folder stands at the name";
    DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    RemoveDirectoryW(path.c_str());
}

}  // namespace
