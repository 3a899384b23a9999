#include "launcher/main_sequence.h"

#include <objbase.h>

#include <cstring>
#include <cwchar>

#include "container/own_file.h"
#include "extract/destination.h"
#include "extract/progress_dialog.h"
#include "extract/taskbar_progress.h"
#include "handoff/clean_up.h"
#include "handoff/find_installer.h"
#include "handoff/launch_installer.h"
#include "handoff/minor_update.h"
#include "handoff/sweep_cached_packages.h"
#include "core/buffer_sizes.h"
#include "core/error_text.h"
#include "core/launcher_texts.h"
#include "core/run_log.h"
#include "core/status_lines.h"
#include "format/verify_digest.h"
#include "launcher/command_line.h"
#include "launcher/common_controls_loader.h"
#include "launcher/extract_command.h"
#include "launcher/extraction_run.h"
#include "launcher/launcher_state.h"
#include "launcher/launcher_texts_loader.h"
#include "launcher/process_values.h"
#include "launcher/run_report.h"
#include "platform/platform.h"
#include "platform/win32_api.h"
#include "resource_ids.h"
#include "selection/select_package.h"

ProcessValues g_process;

namespace {

LauncherState g_state;

// The texts shown to the user are UTF-16: the error box and the browser show
// paths that may hold any character, and the launcher's own texts come in
// languages that no single code page holds.
struct SequenceValues {
    StatusValue status;
    int suppressErrorBox;
    // A quiet or no-modal switch was given: the run must not wait for a
    // person, so the folder browser and the progress window's prompts are
    // never shown.
    bool unattended;
    wchar_t errorText[kErrorTextSize];
    wchar_t noInstallerText[kNoInstallerTextSize];
    wchar_t badPackageText[kBadPackageTextSize];
    wchar_t browsePrompt[kBrowsePromptSize];
    uint16_t textLanguage;  // the language of the texts shown
    bool rightToLeft;       // boxes read right to left, the window is mirrored
    // The package line chosen, for the log's last line: a failure after the
    // choice is no missing language, and the product folder has its name.
    bool packageChosen;
    char productCode[kManifestFieldSize];
};

// What the package work (selection to clean-up) owns.
struct PackageWork {
    PackageChoice choice;
    ExtractionSet set;
    wchar_t installerPath[kInstallerPathSize];
    wchar_t destinationFolder[kPathBufferSize];
    uint32_t installerResult;
    SweepRecord sweep;  // what the sweep after a successful installation removed or kept
};

uint32_t LastError() { return PlatformLastError(); }

// The launcher runs elevated, often from a downloads folder that others can
// write to: DLLs are loaded from the system directory only, before anything
// loads one on demand. Where the system cannot restrict the search, the
// launcher's own loads name the system directory in full.
void RestrictDllSearch() {
    if (SetDefaultDllDirectoriesFunction restrictSearch = FindSetDefaultDllDirectories())
        restrictSearch(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}

StatusValue SplitArguments() {
    int32_t count = 0;
    char16_t** arguments = SplitCommandLine(reinterpret_cast<const char16_t*>(GetCommandLineW()), &count);
    if (!arguments) return MakeStatus(LastError, kErrorNotEnoughMemory, kLineCommandLineNotSplit);
    g_process.arguments = arguments;
    g_process.argumentCount = count;
    return StatusOf(0, 0);
}

StatusValue ReadOwnContainer(const SequenceValues& run) {
    g_process.modulePath = GetOwnModulePath();
    OpenRunLog(g_process.modulePath, g_process.arguments, g_process.argumentCount, run.unattended);
    if (!g_process.modulePath) return StatusOf(kErrorCantResolveFilename, kLineModulePathNotObtained);
    RunLogStage("reading");
    return LoadContainerBlobs(&g_state.table, g_process.modulePath);
}

void LoadStrings(SequenceValues& run) {
    run.textLanguage = UserTextLanguage(g_process.instance);
    run.rightToLeft = ReadsRightToLeft(run.textLanguage);
    ReportTextLanguage(run.textLanguage);
    LoadLauncherText(g_process.instance, run.textLanguage, IDS_NO_INSTALLER, run.noInstallerText,
                     kNoInstallerTextSize);
    LoadLauncherText(g_process.instance, run.textLanguage, IDS_BAD_PACKAGE, run.badPackageText, kBadPackageTextSize);
    LoadLauncherText(g_process.instance, run.textLanguage, IDS_BROWSE_PROMPT, run.browsePrompt, kBrowsePromptSize);
}

// The product name for the window's title, which came from the manifest as
// ANSI that converted exactly and is shown as the UTF-16 it was. Empty when
// it does not convert or fit.
void AnsiToUtf16(const char* text, wchar_t* out, int size) {
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, out, size) <= 0) out[0] = 0;
}

void PreparePackageWork(PackageWork& work) {
    // One worker thread for reading ahead while the files are written, and
    // for hashing a present file, started before the common controls begin
    // to load.
    PlatformKeepWorker();
    StartLoadingCommonControls();
    std::memset(&work, 0, sizeof work);
    work.set.currentItem = -1;
    work.set.writer.chunkSize = kChunkSize;
    work.installerResult = kErrorInstallServiceFailure;
}

// Selection to launch; the first failure skips the rest.
void ExtractAndInstall(SequenceValues& run, PackageWork& work) {
    PackageSet package = {};
    RunLogStage("selection");
    run.status = SelectPackage(&g_state.table, &g_state.languageId, &work.choice, &package,
                               reinterpret_cast<const char16_t*>(run.badPackageText),
                               reinterpret_cast<char16_t*>(run.errorText), kErrorTextSize);
    // The items go to the extraction whatever the outcome: its clean-up frees them.
    work.set.items = package.items;
    work.set.itemCount = package.itemCount;
    if (StatusFailed(run.status)) return;

    RunLogStage("controls");
    WaitForCommonControls();
    CoInitialize(nullptr);
    g_process.comInitialized = true;
    g_process.taskbarProgress = TaskbarProgressCreate();
    run.status = FindInstaller(work.installerPath, run.noInstallerText, run.errorText);
    if (StatusFailed(run.status)) return;

    RunLogStage("destination");
    run.status = PrepareDestination(&work.set, work.choice.productCode, run.browsePrompt, work.destinationFolder,
                                    run.unattended);
    if (StatusCode(run.status) == kErrorCancelled) run.suppressErrorBox = 1;
    if (StatusFailed(run.status)) return;

    wchar_t title[kManifestFieldSize];
    AnsiToUtf16(work.choice.productName, title, kManifestFieldSize);
    uint32_t failure = 0;
    RunLogStage("writing");
    intptr_t written = ShowProgressDialog(&work.set, g_process.instance, g_process.taskbarProgress,
                                          L"MSI_STUB_WINDOW_CLASS_NAME", title, L"MS Sans Serif", run.unattended,
                                          run.rightToLeft, &failure);
    // A payload that is not what was signed ends the run as one whose
    // signature does not hold: the package is not used.
    if (written == kProgressPackageDamaged) {
        RunLog(kLogPackageIncomplete, work.choice.productCode);
        run.status = StatusOf(kErrorInvalidData, kLineNoPackage);
        std::wcsncpy(run.errorText, run.badPackageText, kErrorTextSize - 1);
        return;
    }
    if (written != kProgressAllWritten) {
        // A person who cancelled knows why; for a quiet run the exit code
        // carries the error that stopped the writing.
        run.status = StatusOf(run.unattended && failure ? failure : kErrorWriteFault, kLineProgressNotFinished);
        run.suppressErrorBox = 1;
        return;
    }

    RunLogStage("installer");
    InstallerArguments arguments;
    PlanInstallerArguments(work.choice.productCode, work.set.items[0].outPath, g_process.arguments,
                           g_process.argumentCount, &arguments);
    run.status = LaunchInstaller(work.installerPath, work.set.items[0].outPath, arguments.items, arguments.count,
                                 g_process.showCommand, &work.installerResult, run.errorText, &run.suppressErrorBox);
    ReleaseInstallerArguments(&arguments);
}

void RunPackageWork(SequenceValues& run) {
    PackageWork work;
    PreparePackageWork(work);
    ExtractAndInstall(run, work);
    run.packageChosen = work.choice.entryId != 0;
    if (run.packageChosen) std::memcpy(run.productCode, work.choice.productCode, sizeof run.productCode);
    RunLogStage("cleanup");
    CleanUpExtraction(&work.set, work.installerResult, work.choice.productCode, work.destinationFolder);
    // Only a successful installation sweeps; the stage is timed when it does.
    if (InstallationSucceeded(work.installerResult)) RunLogStage("sweep");
    SweepCachedPackages(work.installerResult, work.destinationFolder, &work.sweep);
    ReportSweep(work.installerResult, work.sweep);
    TaskbarProgressDestroy(g_process.taskbarProgress);
    g_process.taskbarProgress = nullptr;
}

const wchar_t* ErrorBoxCaption() {
    if (!g_process.modulePath) return L"Loader";
    const wchar_t* backslash = std::wcsrchr(g_process.modulePath, L'\\');
    return backslash ? backslash + 1 : g_process.modulePath;
}

void ShowErrorBox(SequenceValues& run) {
    if (StatusSucceeded(run.status) || run.suppressErrorBox) {
        ReportBox(run.status, run.unattended, nullptr, nullptr);
        return;
    }
    if (!run.errorText[0]) {
        wchar_t context[64];
        _snwprintf(context, 64, L"%u, %u, %u", 1u, StatusCode(run.status), StatusLine(run.status));
        context[63] = 0;
        ComposeErrorText(StatusCode(run.status), run.errorText, kErrorTextSize, context);
    }
    ReportBox(run.status, run.unattended, ErrorBoxCaption(), run.errorText);
    UINT readingOrder = run.rightToLeft ? MB_RTLREADING | MB_RIGHT : 0;
    g_win32.MessageBoxW(nullptr, run.errorText, ErrorBoxCaption(), MB_ICONERROR | readingOrder);
}

// "/extract FOLDER" writes the package files and installs nothing.
StatusValue RunExtractionCommand(SequenceValues& run, ExtractRequest request) {
    ExtractionRun extraction = {g_process.instance, g_process.arguments, run.unattended, run.rightToLeft,
                                run.textLanguage, run.badPackageText, ErrorBoxCaption(), run.errorText,
                                &run.suppressErrorBox};
    return RunExtraction(extraction, &g_state.table, run.status, request);
}

void ReleaseRun() {
    ReleaseBlobTable(&g_state.table);
    ReleaseSignatureChecker();
    PlatformEndKeptWorker();
    PlatformFree(g_process.modulePath);
    PlatformFree(g_process.arguments);
    std::memset(&g_state, 0, sizeof g_state);
    g_process.modulePath = nullptr;
    g_process.arguments = nullptr;
    g_process.argumentCount = 0;
}

}  // namespace

int RunMainSequence(HINSTANCE instance, int showCommand) {
    RunLogBegin();
    RestrictDllSearch();
    g_process.instance = instance;
    g_process.showCommand = showCommand;
    std::memset(&g_state, 0, sizeof g_state);
    g_state.languageId = GetUserDefaultLCID();

    static SequenceValues run;
    std::memset(&run, 0, sizeof run);

    run.status = SplitArguments();
    run.unattended = HasUnattendedSwitch(g_process.arguments, g_process.argumentCount);
    // Nobody is there to answer the system's own critical-error or
    // missing-disk box either (a setup read from media that went away).
    if (run.unattended) SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (StatusSucceeded(run.status)) {
        ExtractRequest extract = FindExtractRequest(g_process.arguments, g_process.argumentCount);
        run.status = ReadOwnContainer(run);
        if (g_process.modulePath) {
            LoadStrings(run);
            if (extract.command != ExtractCommand::kNone)
                run.status = RunExtractionCommand(run, extract);
            else if (StatusFailed(run.status))
                std::wcsncpy(run.errorText, run.badPackageText, kErrorTextSize - 1);
            else
                RunPackageWork(run);
        }
    }

    if (run.unattended) run.suppressErrorBox = 1;
    // Also when the run failed before the package work: the box is shown with
    // the controls the manifest asks for, and no thread outlives the run.
    WaitForCommonControls();
    ShowErrorBox(run);
    CloseRunLog(run.status, {&g_state.table, static_cast<uint32_t>(GetUserDefaultLCID() & 0xFFFF), run.packageChosen,
                             run.productCode, run.unattended, nullptr});
    ReleaseRun();
    if (g_process.comInitialized) CoUninitialize();
    return static_cast<int>(StatusCode(run.status));
}
