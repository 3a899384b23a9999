/*
 * Finds the bare launcher stub relative to the running packer and reads the version a stub states.
 * FindStubNear tries the packer's own folder and then ../share/msistub/ from it, returning the
 * first regular file as a normalized path. InstalledStubPath turns a miss into a UsageError that
 * names both places. InstalledStubAdvice builds the hint that error messages elsewhere append.
 * StubVersionText reads the stub's version resource and turns any PackError into an empty result.
 */
#include "setup/stub_location.h"

#include <filesystem>

#include "files/byte_files.h"
#include "files/own_executable.h"
#include "files/pack_error.h"
#include "setup/resource_tree.h"
#include "setup/stub_resource_section.h"
#include "setup/version_info.h"

namespace fs = std::filesystem;

namespace {
constexpr char kStubName[] = "msistub.exe";

// The error_code overload is used so that a path which cannot be examined counts as absent instead
// of throwing.
bool IsRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}
}  // namespace

std::optional<std::string> FindStubNear(const std::string& executablePath) {
    // An unknown own path gives no folder to search, so nothing is found.
    if (executablePath.empty()) return std::nullopt;
    fs::path folder = Utf8Path(executablePath).parent_path();
    for (const fs::path& candidate : {folder / kStubName, folder / ".." / "share" / "msistub" / kStubName})
        if (IsRegularFile(candidate)) return PathText(candidate.lexically_normal());
    return std::nullopt;
}

std::string InstalledStubPath() {
    std::string own = OwnExecutablePath();
    if (std::optional<std::string> found = FindStubNear(own)) return *found;
    fs::path folder = Utf8Path(own).parent_path();
    // Without an own path the message names the places relative to the tool. Otherwise it lists
    // both concrete candidates, the second normalized the same way FindStubNear normalizes its
    // result.
    std::string where = own.empty()
                            ? std::string("beside msistub-pack or in ../share/msistub/ from its folder")
                            : PathText(folder / kStubName) + " or " +
                                  PathText((folder / ".." / "share" / "msistub" / kStubName).lexically_normal());
    throw UsageError("no launcher stub given and none found at " + where +
                     ": pass --stub PATH to msistub.exe (the launcher the msistub package installs, or the one "
                     "you built)");
}

std::string InstalledStubAdvice() {
    if (std::optional<std::string> found = FindStubNear(OwnExecutablePath()))
        return "use the bare launcher stub " + *found + ", which pack takes when --stub is left out";
    return "use the bare launcher stub msistub.exe that the msistub package holds (beside msistub-pack, or in "
           "../share/msistub/ from its folder), given with --stub PATH";
}

std::optional<std::string> StubVersionText(const std::string& stubPath) {
    try {
        std::vector<ResourceItem> items = ReadStubResources(ReadFileBytes(stubPath, "stub"), stubPath);
        const ResourceItem* version = FindResource(items, ResourceId(kResourceTypeVersion), ResourceId(1));
        std::optional<VersionInfo> info = version ? DecodeVersionInfo(version->data) : std::nullopt;
        // An empty FileVersion is reported as no version, just like a missing or undecodable
        // version resource.
        if (!info || info->strings["FileVersion"].empty()) return std::nullopt;
        return info->strings["FileVersion"];
    } catch (const PackError&) {
        return std::nullopt;
    }
}
