/*
 * Checks inputs and output targets before any work and throws PackError with a message that says
 * what to change: MSI files by their leading compound-file signature, cabinets by their leading
 * "MSCF" bytes, and outputs by their folder and by whether they would overwrite an input, or an
 * existing file without force.
 */
#include "files/input_checks.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "files/byte_files.h"
#include "files/pack_error.h"

namespace fs = std::filesystem;

namespace {
// Reads up to `count` leading bytes; fewer come back from a shorter file.
std::string LeadingBytes(const std::string& path, size_t count) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    std::string bytes(count, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(count));
    // After a short read the stream is in a failed state, so the string is cut to the gcount bytes
    // actually read; a file that cannot be opened gives an empty string.
    bytes.resize(in ? count : static_cast<size_t>(in.gcount()));
    return bytes;
}
}  // namespace

void CheckMsiFile(const std::string& path) {
    // Every installer database is an OLE compound file.
    static const char kCompoundFileSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::error_code error;
    if (fs::is_directory(Utf8Path(path), error)) throw PackError(path + " is a folder; name the MSI package inside it");
    if (!fs::exists(Utf8Path(path), error)) throw PackError("no MSI package at " + path + "; check the path");
    // A file that is not regular, a size of zero, or an error from file_size are all reported as
    // an empty file here.
    if (!fs::is_regular_file(Utf8Path(path), error) || fs::file_size(Utf8Path(path), error) == 0 || error)
        throw PackError(path + " is empty, not an MSI package; build or copy it again");
    if (LeadingBytes(path, 8) != std::string(kCompoundFileSignature, 8))
        throw PackError(path + " is not an MSI package (it lacks the installer database's file signature); "
                        "build or copy it again");
}

void CheckCabinetSignature(const std::string& path, const std::string& source) {
    if (LeadingBytes(path, 4) != "MSCF")
        throw PackError("the cabinet " + path + " of " + source +
                        " is not a cabinet file (it lacks the \"MSCF\" signature); give the .cab file the MSI's "
                        "Media table names");
}

void CheckOutputFolder(const std::string& outputPath, const std::string& option) {
    if (outputPath.empty())
        throw PackError(option + " is empty; name the file to write after it, such as " + option + " " +
                        (option == "--out" ? "setup.exe" : "vendor-key.pem"));
    fs::path folder = Utf8Path(outputPath).parent_path();
    // A bare file name has no parent part and goes to the current folder, so there is nothing to
    // check.
    if (folder.empty()) return;
    std::error_code error;
    if (fs::is_directory(folder, error)) return;
    if (fs::exists(folder, error))
        throw PackError(option + " " + outputPath + ": " + PathText(folder) + " is not a folder; name a file in a folder");
    throw PackError(option + " " + outputPath + ": the folder " + PathText(folder) +
                    " does not exist; create it first, or name a file in a folder that exists");
}

void CheckOutputTarget(const std::string& outputPath, const std::vector<std::string>& inputs, bool force) {
    std::error_code error;
    if (fs::is_directory(Utf8Path(outputPath), error))
        throw PackError("--out " + outputPath + " is a folder; name the setup file to write, e.g. " +
                        PathText(Utf8Path(outputPath) / "setup.exe"));
    CheckOutputFolder(outputPath, "--out");
    // A target that does not exist yet cannot be an input and needs no --force.
    if (!fs::exists(Utf8Path(outputPath), error)) return;
    for (const std::string& input : inputs) {
        // equivalent compares the files themselves, so another spelling of an input's path, or a
        // link to it, is caught; empty input paths are skipped, and an error from equivalent
        // counts as a different file.
        if (input.empty() || !fs::equivalent(Utf8Path(outputPath), Utf8Path(input), error)) continue;
        throw PackError("--out " + outputPath + " is the same file as the input " + input +
                        "; write the setup to another file");
    }
    // This comes after the input comparison, so --force never allows overwriting an input.
    if (!force) throw PackError(outputPath + " exists already; pass --force to replace it");
}
