#include "handoff/remove_folder_tree.h"

#include <windows.h>

#include <cwchar>

#include "core/buffer_sizes.h"
#include "extract/product_folder_marker.h"
#include "platform/paths.h"
#include "platform/win32_api.h"

namespace {

// Product folders hold the package, its cabinets and the installer's icons,
// one level deep; anything deeper than this is left rather than recursed into.
constexpr int kMaxDepth = 16;

// A piece of a folder listing, as the file system hands it out.
struct ListingBlock {
    alignas(8) BYTE bytes[4096];
    const BYTE* next;  // the next entry in `bytes`, or null when a new piece is needed
};

struct Walk {
    wchar_t path[kPathBufferSize];  // the entry at hand; each level appends and restores its name
    uint64_t deadline;
    TreeRemovalResult result;
};

bool TimeUp(const Walk& walk) { return g_win32.GetTickCount64() >= walk.deadline; }

// Keeps the first reason something was left, except that the deadline's
// passing is always told: it ends the walk. Returns false, for the caller's
// "not removed".
bool Leave(Walk* walk, TreeRemoval outcome, uint32_t error) {
    if (walk->result.outcome == TreeRemoval::kRemoved || outcome == TreeRemoval::kTimeUp) {
        walk->result.outcome = outcome;
        walk->result.error = error;
    }
    return false;
}

bool IsMarker(const wchar_t* name) {
    return CompareStringOrdinal(name, -1, kProductFolderMarkerName, -1, TRUE) == CSTR_EQUAL;
}

// Opens the entry itself, never what a link names, for deletion. No sharing
// for deletion: while the handle is held, nobody can rename the entry and put
// a link in its place. Null, with the error, when it cannot be opened.
HANDLE OpenEntry(const wchar_t* path, DWORD* attributes, uint32_t* error) {
    const DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY;
    HANDLE entry = g_win32.CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!g_win32.GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag)) {
        *error = GetLastError();
        g_win32.CloseHandle(entry);
        return nullptr;
    }
    *attributes = tag.FileAttributes;
    return entry;
}

// Marks the open entry for deletion when its handle closes; a read-only
// file is made writable first, as a delete would otherwise be refused.
uint32_t DeleteOnClose(HANDLE entry, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) ? attributes & ~FILE_ATTRIBUTE_READONLY
                                                                        : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)) return 0;
    return GetLastError();
}

bool RemoveEntry(Walk* walk, DWORD listedAttributes, int depth);

// Appends `name` to walk->path, removes that entry and restores the path.
bool RemoveNamedEntry(Walk* walk, const wchar_t* name, DWORD listedAttributes, int depth) {
    size_t length = std::wcslen(walk->path);
    if (!AppendPathPart(walk->path, kPathBufferSize, name))
        return Leave(walk, TreeRemoval::kLeft, ERROR_FILENAME_EXCED_RANGE);
    bool removed = RemoveEntry(walk, listedAttributes, depth);
    walk->path[length] = 0;
    return removed;
}

// One entry of a folder listing, its name terminated.
struct ListedEntry {
    wchar_t name[MAX_PATH + 1];
    DWORD attributes;
};

// The next entry of the listing in `block`, filled by the folder's handle as
// needed; false at the end of the folder or on an error (in `*error`).
bool NextEntry(HANDLE folder, ListingBlock* block, ListedEntry* entry, uint32_t* error) {
    for (;;) {
        if (block->next == nullptr) {
            if (!g_win32.GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, block->bytes, sizeof block->bytes)) {
                DWORD last = GetLastError();
                *error = last == ERROR_NO_MORE_FILES ? 0 : last;
                return false;
            }
            block->next = block->bytes;
        }
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(block->next);
        block->next = info->NextEntryOffset ? block->next + info->NextEntryOffset : nullptr;
        size_t units = info->FileNameLength / sizeof(wchar_t);
        if (units > MAX_PATH) continue;  // no name the file system gives is this long
        std::wmemcpy(entry->name, info->FileName, units);
        entry->name[units] = 0;
        entry->attributes = info->FileAttributes;
        if (!IsDotEntry(entry->name)) return true;
    }
}

// Removes every entry of the folder at walk->path, listed through `folder`,
// the caller's handle to it; in the product folder itself the marker goes
// last, and only when all else went. True when the folder is left empty.
// The listing goes through the held handle: a listing by path would need
// the folder shared for deletion, which the handle denies.
bool RemoveChildren(Walk* walk, HANDLE folder, int depth) {
    ListingBlock block;
    block.next = nullptr;
    ListedEntry entry;
    uint32_t error = 0;
    bool allRemoved = true, markerSeen = false;
    while (walk->result.outcome != TreeRemoval::kTimeUp && NextEntry(folder, &block, &entry, &error)) {
        if (depth == 0 && IsMarker(entry.name)) markerSeen = true;
        else if (!RemoveNamedEntry(walk, entry.name, entry.attributes, depth + 1))
            allRemoved = false;
    }
    if (walk->result.outcome == TreeRemoval::kTimeUp) return false;
    if (error) return Leave(walk, TreeRemoval::kLeft, error);
    if (!allRemoved) return false;
    return !markerSeen || RemoveNamedEntry(walk, kProductFolderMarkerName, FILE_ATTRIBUTE_NORMAL, depth + 1);
}

// Removes the entry at walk->path: a file or a link by itself, a folder after
// its contents. `listedAttributes` are what the folder listing said of it.
// True when it is gone.
bool RemoveEntry(Walk* walk, DWORD listedAttributes, int depth) {
    if (TimeUp(*walk)) return Leave(walk, TreeRemoval::kTimeUp, 0);
    DWORD attributes = 0;
    uint32_t error = 0;
    HANDLE entry = OpenEntry(walk->path, &attributes, &error);
    if (!entry) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;  // gone meanwhile
        return Leave(walk, TreeRemoval::kLeft, error);
    }
    bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Listed as a link but opened as something else: this system has opened
    // the target in its place (Wine does so with a Unix symbolic link), and
    // deleting through the handle would delete the target. The product folder
    // itself is never a link of the launcher's making.
    if (((listedAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !link) || (depth == 0 && link)) {
        g_win32.CloseHandle(entry);
        return Leave(walk, TreeRemoval::kLinkLeft, ERROR_REPARSE_ATTRIBUTE_CONFLICT);
    }
    bool emptied = true;
    if (!link && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        emptied = depth < kMaxDepth ? RemoveChildren(walk, entry, depth)
                                    : Leave(walk, TreeRemoval::kLeft, ERROR_FILENAME_EXCED_RANGE);
    // A folder that keeps something is left as it is.
    error = emptied ? DeleteOnClose(entry, attributes) : 0;
    g_win32.CloseHandle(entry);
    if (error) return Leave(walk, TreeRemoval::kLeft, error);
    return emptied;
}

}  // namespace

TreeRemovalResult RemoveFolderTree(const wchar_t* folder, uint64_t deadline) {
    Walk walk;
    walk.deadline = deadline;
    walk.result = {TreeRemoval::kRemoved, 0};
    if (std::wcslen(folder) >= kPathBufferSize) return {TreeRemoval::kLeft, ERROR_FILENAME_EXCED_RANGE};
    std::wcscpy(walk.path, folder);
    RemoveEntry(&walk, FILE_ATTRIBUTE_DIRECTORY, 0);
    return walk.result;
}
