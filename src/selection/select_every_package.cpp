/*
 * Selects every x64 package line of the manifests, not only the first, and gathers the files of
 * all of them into one PackageSet. EnumerateManifest calls TakeX64PackageLine for each line, with
 * an EveryPackage as shared state. Each accepted line adds its main.msi and, through
 * MatchCabinetLine, its cabinets, all named under a folder for the line's first language id. The
 * first accepted line is also copied to the caller's PackageChoice. Selection fails when a line's
 * files could not all be added, the walk did not finish, no line was accepted, or two items share
 * a name but differ in content.
 */
#include "selection/select_every_package.h"

#include <cstdio>
#include <cstring>

#include "core/run_log.h"
#include "core/status_lines.h"
#include "format/manifest_fields.h"
#include "platform/platform.h"
#include "selection/cabinet_line.h"
#include "selection/enumerate_manifest.h"
#include "selection/package_items.h"

namespace {
// `lines` counts accepted lines, including one whose files then failed; `failed` makes
// TakeX64PackageLine stop the walk.
struct EveryPackage {
    const BlobTable* table;
    PackageChoice* first;
    PackageSet* set;
    int32_t lines;
    bool failed;
};

// The folder a line's files go to is named by the first element of its
// language list, which must be a language id.
bool FirstLanguage(const ManifestField& languages, uint32_t* language) {
    NumberListCursor cursor = StartNumberList(languages);
    bool hasNumber = false;
    // Only the first element counts: "1033,1031" gives 1033. An empty element or a value above
    // 0xFFFF refuses the line.
    return NextListElement(&cursor, &hasNumber, language) && hasNumber && *language <= 0xFFFFu;
}

// Puts "<language>\" in front of the names of items `from` to the end; false
// when a name would not fit.
bool PrefixNames(PackageSet* set, int32_t from, uint32_t language) {
    // Starts at `from`, so that earlier lines' items and the package item, which already carry
    // their prefix, are not prefixed twice.
    for (int32_t i = from; i < set->itemCount; ++i) {
        char name[kItemTextSize];
        int length = std::snprintf(name, sizeof name, "%u\\%s", language, set->items[i].fileName);
        // snprintf reports the length it would have needed; 261 or more means the name was cut, as
        // with "1033\" in front of a 256-character name.
        if (length < 0 || static_cast<uint32_t>(length) >= kItemTextSize) return false;
        std::memcpy(set->items[i].fileName, name, static_cast<size_t>(length) + 1);
    }
    return true;
}

// The package and its cabinets, added behind the items of earlier lines.
bool AddLine(EveryPackage* every, const PackageChoice& line, uint32_t language) {
    PackageSet* set = every->set;
    // The slot is grown before loading; when the load fails itemCount stays, leaving the zeroed
    // slot outside the count.
    PackageItem* grown = GrowItemArray(set->items, set->itemCount);
    if (!grown) return false;
    set->items = grown;
    int32_t from = set->itemCount;
    char name[kItemTextSize];
    std::snprintf(name, sizeof name, "%u\\main.msi", language);
    if (!LoadPackageItem(every->table, line.blobIndex, line.entryId, &grown[from], name)) return false;
    set->itemCount += 1;
    // MatchCabinetLine gets the addresses of items and itemCount so that it can grow the array;
    // set->items may move during the walk.
    CabinetGather gather = {every->table, &set->items, &set->itemCount, line.blobIndex, line.entryId, 0};
    EnumerateManifest(every->table, MatchCabinetLine, &gather);
    // Starts after the package item, whose name was built with its prefix.
    return !gather.failed && PrefixNames(set, from + 1, language);
}

int TakeX64PackageLine(uint32_t blobIndex, uint32_t recordId, const char16_t* text, uint32_t units, void* context) {
    auto* every = static_cast<EveryPackage*>(context);
    ManifestField fields[kPackageFieldCount];
    PackageChoice line = {};
    // A line with another number of fields is skipped without a log entry.
    if (SplitManifestLine(text, units, fields, kPackageFieldCount) != kPackageFieldCount) return 1;
    uint32_t language = 0;
    const char* passed = nullptr;
    if (!StorePackageFields(fields, &line))
        passed = "a field is too long or not in the code page, or the product code is no GUID";
    else if (PlatformCompareNoCase(line.platform, "x64") != 0)
        passed = "platform is not x64";
    else if (!FirstLanguage(fields[1], &language))
        passed = "its first language is no language id";
    if (passed) {
        RunLog(kLogPackageLinePassed, blobIndex, recordId, passed, LogUtf16(text));
        return 1;
    }
    line.blobIndex = blobIndex;
    line.entryId = recordId;
    RunLog(kLogPackageLineChosen, blobIndex, recordId, LogUtf16(text));
    // Copied before AddLine, so `first` holds the first accepted line even when its files fail.
    if (every->lines == 0) *every->first = line;
    every->lines += 1;
    // 1 continues the walk; 0 stops it, so no line after a failed one is added.
    if (AddLine(every, line, language)) return 1;
    RunLog(kLogPackageIncomplete, line.productCode);
    every->failed = true;
    return 0;
}

// Two lines that name one folder, or a line that names one file twice,
// would put two contents at one path.
bool NamesClash(const PackageSet& set) {
    // Starts at 1 because item 0 has nothing in front of it.
    for (int32_t i = 1; i < set.itemCount; ++i)
        if (ClashesWithEarlierItem(set.items, i)) {
            RunLogLine("two files to extract to %s have other contents", set.items[i].fileName);
            return true;
        }
    return false;
}

}  // namespace

StatusValue SelectEveryPackage(const BlobTable* table, PackageChoice* first, PackageSet* set, int32_t* lineCount,
                               const char16_t* badPackageText, char16_t* errorText, size_t errorTextSize) {
    EveryPackage every = {table, first, set, 0, false};
    bool walked = EnumerateManifest(table, TakeX64PackageLine, &every);
    *lineCount = every.lines;
    // Every condition must hold; NamesClash runs only when the items were all added.
    if (walked && !every.failed && every.lines > 0 && !NamesClash(*set)) return StatusOf(kErrorSuccess, 0);
    if (every.lines == 0) RunLogLine("no x64 package line to extract");
    return RefuseSelection(badPackageText, errorText, errorTextSize);
}
