#include "launcher/extraction_run.h"

#include <cstring>
#include <cwchar>

#include "core/buffer_sizes.h"
#include "core/error_text.h"
#include "core/launcher_texts.h"
#include "core/run_log.h"
#include "core/status_lines.h"
#include "extract/extract_folder.h"
#include "extract/progress_dialog.h"
#include "launcher/common_controls_loader.h"
#include "launcher/launcher_texts_loader.h"
#include "platform/platform.h"
#include "platform/win32_api.h"
#include "resource_ids.h"
#include "selection/select_every_package.h"

namespace {

// What the extraction owns from the selection to its clean-up.
struct ExtractionWork {
    PackageChoice first;
    int32_t lineCount;
    ExtractionSet set;
    ExtractFolder folder;
};

void CopyErrorText(const ExtractionRun& run, const wchar_t* text) {
    run.errorText[0] = 0;
    wcsncat(run.errorText, text, kErrorTextSize - 1);
}

StatusValue RefuseArguments(const ExtractionRun& run) {
    RunLog(kLogExtractRefused);
    wchar_t usage[kExtractUsageTextSize];
    LoadLauncherText(run.instance, run.textLanguage, IDS_EXTRACT_USAGE, usage, kExtractUsageTextSize);
    CopyErrorText(run, usage);
    return StatusOf(kErrorInvalidCommandLine, kLineExtractUsage);
}

// The product name of the first package line, for the window's title; it
// came from the manifest as ANSI that converted exactly. Empty when it does
// not convert back.
void TitleOf(const PackageChoice& first, wchar_t* title, int size) {
    if (MultiByteToWideChar(CP_ACP, 0, first.productName, -1, title, size) <= 0) title[0] = 0;
}

// Writes every file under the progress window; an unattended run's window
// asks nothing and ends at the first failure with its error.
StatusValue WriteFiles(const ExtractionRun& run, ExtractionWork& work) {
    wchar_t title[kManifestFieldSize];
    TitleOf(work.first, title, kManifestFieldSize);
    uint32_t failure = 0;
    RunLogStage("writing");
    intptr_t written = ShowProgressDialog(&work.set, run.instance, nullptr, L"MSI_STUB_WINDOW_CLASS_NAME", title,
                                          L"MS Sans Serif", run.unattended, run.rightToLeft, &failure);
    if (written == kProgressPackageDamaged) {
        CopyErrorText(run, run.badPackageText);
        return StatusOf(kErrorInvalidData, kLineNoPackage);
    }
    if (written == kProgressAllWritten) return StatusOf(kErrorSuccess, 0);
    *run.suppressErrorBox = 1;
    return StatusOf(run.unattended && failure ? failure : kErrorWriteFault, kLineProgressNotFinished);
}

// Selection to the last file; the first failure skips the rest.
StatusValue Extract(const ExtractionRun& run, const BlobTable* table, ExtractionWork& work, const wchar_t* folder) {
    PackageSet package = {};
    RunLogStage("selection");
    StatusValue status = SelectEveryPackage(table, &work.first, &package, &work.lineCount,
                                            reinterpret_cast<const char16_t*>(run.badPackageText),
                                            reinterpret_cast<char16_t*>(run.errorText), kErrorTextSize);
    // The items go to the extraction whatever the outcome: its clean-up frees them.
    work.set.items = package.items;
    work.set.itemCount = package.itemCount;
    if (StatusFailed(status)) return status;

    RunLogStage("controls");
    WaitForCommonControls();
    RunLogStage("destination");
    status = PrepareExtractFolder(&work.set, folder, &work.folder);
    if (StatusFailed(status)) {
        ComposeErrorText(StatusCode(status), run.errorText, kErrorTextSize, work.folder.failedPath);
        return status;
    }
    return WriteFiles(run, work);
}

void ShowWhereTheFilesAre(const ExtractionRun& run, const wchar_t* folder) {
    if (run.unattended) return;
    wchar_t text[kExtractedTextSize];
    LoadLauncherText(run.instance, run.textLanguage, IDS_EXTRACTED, text, kExtractedTextSize);
    wchar_t shown[kErrorTextSize];
    if (!InsertIntoText(reinterpret_cast<const char16_t*>(text), reinterpret_cast<const char16_t*>(folder),
                        reinterpret_cast<char16_t*>(shown), kErrorTextSize))
        return;
    RunLogStage("box");
    RunLog(kLogMessageBox, LogUtf16(run.boxCaption), LogUtf16(shown));
    RunLogFlush();
    UINT readingOrder = run.rightToLeft ? MB_RTLREADING | MB_RIGHT : 0;
    g_win32.MessageBoxW(nullptr, shown, run.boxCaption, MB_ICONINFORMATION | readingOrder);
}

}  // namespace

StatusValue RunExtraction(const ExtractionRun& run, const BlobTable* table, StatusValue containerStatus,
                          ExtractRequest request) {
    if (request.command != ExtractCommand::kValid) return RefuseArguments(run);
    if (StatusFailed(containerStatus)) {
        CopyErrorText(run, run.badPackageText);
        return containerStatus;
    }
    // The progress window's reading ahead, and the common controls, which
    // load while the payloads' signatures are opened.
    PlatformKeepWorker();
    StartLoadingCommonControls();
    static ExtractionWork work;
    std::memset(&work, 0, sizeof work);
    work.set.currentItem = -1;
    work.set.writer.chunkSize = kChunkSize;
    work.set.keepsNothingAside = 1;
    const wchar_t* folder = reinterpret_cast<const wchar_t*>(run.arguments[request.folderIndex]);
    StatusValue status = Extract(run, table, work, folder);
    int32_t files = work.set.itemCount;
    RunLogStage("cleanup");
    FinishExtractFolder(&work.set, &work.folder, StatusSucceeded(status));
    if (StatusFailed(status)) return status;
    RunLog(kLogExtracted, files, work.lineCount, LogUtf16(work.folder.path));
    ShowWhereTheFilesAre(run, work.folder.path);
    return status;
}
