/*
 * Picks one package line from the blob table's manifest and loads its package and cabinets into a
 * PackageSet. ChoosePackageLine runs up to three manifest passes, each setting the match mode and
 * language on the shared choice before MatchPackageLine fills it. The package is appended before
 * its cabinets, which GatherCabinets then checks for name clashes. Any failure is logged and ends
 * in RefuseSelection's result.
 */
#include "selection/select_package.h"

#include "core/run_log.h"
#include "core/status_lines.h"
#include "selection/cabinet_line.h"
#include "selection/enumerate_manifest.h"
#include "selection/package_items.h"

namespace {
constexpr uint32_t kFallbackLanguage = 1033;

// A malformed record only ends a pass early; whether a line was chosen is
// all that counts.
bool RunPass(const BlobTable* table, uint32_t languageId, PackageChoice* choice, int32_t matchMode, int pass) {
    choice->matchMode = matchMode;
    choice->languageId = languageId;
    RunLog(kLogSelectionPass, pass, languageId, matchMode == 0 ? "the whole language id" : "its primary language");
    EnumerateManifest(table, MatchPackageLine, choice);
    // A nonzero entryId left in the choice is the only sign that this pass chose a line.
    return choice->entryId != 0;
}

// Passes run in order: the whole language id, its primary language, then the whole id 1033. For
// example, a user language of 2057 is tried twice, then 1033.
bool ChoosePackageLine(const BlobTable* table, uint32_t* languageId, PackageChoice* choice) {
    if (RunPass(table, *languageId, choice, 0, 1)) return true;
    if (RunPass(table, *languageId, choice, 1, 2)) return true;
    // At 1033, pass 1 already tried this exact match, so a third pass would only repeat it.
    if (*languageId == kFallbackLanguage) return false;
    *languageId = kFallbackLanguage;
    return RunPass(table, *languageId, choice, 0, 3);
}

// The grown array belongs to the set even when the package cannot be read,
// so the cleanup frees it; only a package that was read is counted.
bool AddPackageItem(const BlobTable* table, const PackageChoice& choice, PackageSet* set) {
    PackageItem* grown = GrowItemArray(set->items, set->itemCount);
    if (!grown) return false;
    set->items = grown;
    if (!LoadPackageItem(table, choice.blobIndex, choice.entryId, &grown[set->itemCount], "main.msi")) return false;
    set->itemCount += 1;
    return true;
}

bool GatherCabinets(const BlobTable* table, const PackageChoice& choice, PackageSet* set) {
    CabinetGather gather = {table, &set->items, &set->itemCount, choice.blobIndex, choice.entryId, 0};
    EnumerateManifest(table, MatchCabinetLine, &gather);
    if (gather.failed) return false;
    // Each item from index 1 is checked only against those before it.
    for (int32_t i = 1; i < set->itemCount; ++i)
        if (ClashesWithEarlierItem(set->items, i)) return false;
    return true;
}

}  // namespace

StatusValue SelectPackage(const BlobTable* table, uint32_t* languageId, PackageChoice* choice, PackageSet* set,
                          const char16_t* badPackageText, char16_t* errorText, size_t errorTextSize) {
    // This copy is kept because a third pass overwrites *languageId with 1033, while the failure
    // log must name the user's own language.
    uint32_t userLanguage = *languageId;
    bool chosen = ChoosePackageLine(table, languageId, choice);
    if (chosen && AddPackageItem(table, *choice, set) && GatherCabinets(table, *choice, set))
        return StatusOf(kErrorSuccess, 0);
    if (chosen)
        RunLog(kLogPackageIncomplete, choice->productCode);
    else
        RunLog(kLogNoPackage, userLanguage);

    return RefuseSelection(badPackageText, errorText, errorTextSize);
}
