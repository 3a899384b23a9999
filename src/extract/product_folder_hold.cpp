#include "extract/product_folder_hold.h"

#include <windows.h>

#include "core/status.h"
#include "platform/platform.h"
#include "platform/win32_api.h"

namespace {

bool IsPlainFolder(HANDLE folder) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    return g_win32.GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

uint32_t HoldProductFolder(const wchar_t* folder, void** held) {
    *held = nullptr;
    // Listing access, not DELETE: only an open that reads, writes or deletes
    // counts in the sharing check, and one that deletes would also deny the
    // moves of this run's files into the folder, whose target opens do not
    // share deletion. Every open for deletion of the folder is refused while
    // this handle lives, as it does not share deletion; the folder's files
    // stay free to be written, moved and deleted.
    const DWORD access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    HANDLE handle = g_win32.CreateFileW(folder, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return PlatformLastErrorOr(kErrorAccessDenied);
    if (!IsPlainFolder(handle)) {
        g_win32.CloseHandle(handle);
        return kErrorAlreadyExists;
    }
    *held = handle;
    return kErrorSuccess;
}

void ReleaseProductFolder(void** held) {
    if (*held) g_win32.CloseHandle(*held);
    *held = nullptr;
}
