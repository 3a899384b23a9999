// The rights a new output file is made with. Files of the product folder
// carry a protected DACL of their own (only the system, administrators and
// the owner may change them, whatever the folder allows); files an
// administrator extracts with /extract take what their folder gives, so
// transforms can be put beside them and the files moved. Wine neither
// enforces nor keeps a file's descriptor (it reads one back from the Unix
// mode), so the descriptor the file is created with is read at the call.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "extract/temporary_output.h"
#include "extraction_files.h"
#include "platform/win32_api.h"
#include "wide_text.h"

namespace {

struct CreateSeen {
    int calls = 0;
    bool withDescriptor = false;
    std::string dacl;  // SDDL of the descriptor given, if any
} g_seen;

HANDLE WINAPI RecordingCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE pattern) {
    g_seen.calls += 1;
    g_seen.withDescriptor = security && security->lpSecurityDescriptor;
    LPWSTR text = nullptr;
    if (g_seen.withDescriptor &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(security->lpSecurityDescriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, nullptr)) {
        g_seen.dacl = Utf8(text);
        LocalFree(text);
    }
    return ::CreateFileW(path, access, share, security, disposition, flags, pattern);
}

CreateSeen MakeOutput(const std::string& folder, OutputRights rights) {
    g_seen = CreateSeen();
    Win32Api saved = g_win32;
    g_win32.CreateFileW = RecordingCreateFile;
    wchar_t tempPath[kTemporaryPathSize] = {};
    void* file = nullptr;
    uint32_t error = CreateTemporaryOutput(Wide(folder).c_str(), 0, tempPath, &file, rights);
    g_win32 = saved;
    EXPECT_EQ(error, 0u);
    EXPECT_NE(file, nullptr);
    DiscardTemporaryOutput(&file, tempPath);
    return g_seen;
}

TEST(OutputRights, ProductFolderFilesAreProtectedExtractedFilesInheritTheirFolders) {
    TestFolder folder("rights");
    CreateSeen product = MakeOutput(folder.path(), OutputRights::kProtected);
    EXPECT_EQ(product.calls, 1);
    EXPECT_TRUE(product.withDescriptor);
    EXPECT_EQ(product.dacl.rfind("D:P", 0), 0u) << "a protected DACL of its own: " << product.dacl;
    EXPECT_NE(product.dacl.find("WD)"), std::string::npos) << "everyone may read: " << product.dacl;

    CreateSeen extracted = MakeOutput(folder.path(), OutputRights::kInherited);
    EXPECT_EQ(extracted.calls, 1);
    EXPECT_FALSE(extracted.withDescriptor) << "no descriptor: the folder's inheritable rights apply";
}

}  // namespace
