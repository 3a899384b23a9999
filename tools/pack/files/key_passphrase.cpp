/*
 * Yields the key's pass phrase from one of two command-line sources: an environment variable, read
 * as UTF-8 on both platforms, or the first line of a file. Giving both sources is a usage error,
 * and naming a variable that is not set throws PackError. Giving neither yields no value rather
 * than an error.
 */
#include "files/key_passphrase.h"

#include <cstdlib>
#include <filesystem>

#include "files/byte_files.h"
#include "files/pack_error.h"

namespace {
// The variable's value in UTF-8, as on Linux: Windows' narrow environment is
// in the ANSI code page, its wide one holds the text itself.
std::optional<std::string> EnvironmentValue(const std::string& name) {
#ifdef _WIN32
    // _wgetenv takes the name in its wide form and gives the value wide, which is then turned back
    // into UTF-8 text.
    const wchar_t* value = _wgetenv(Utf8Path(name).c_str());
    if (!value) return std::nullopt;
    return PathText(std::filesystem::path(value));
#else
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
#endif
}
}  // namespace

std::optional<std::string> ReadKeyPassphrase(const PassphraseSource& source) {
    if (!source.environmentVariable.empty() && !source.filePath.empty())
        throw UsageError("give the key's pass phrase either with --key-passphrase-env or with --key-passphrase-file");
    if (!source.environmentVariable.empty()) {
        std::optional<std::string> value = EnvironmentValue(source.environmentVariable);
        if (!value)
            throw PackError("the environment variable " + source.environmentVariable +
                            " named by --key-passphrase-env is not set");
        return value;
    }
    // Neither source was given, so the caller gets no pass phrase and this is not an error.
    if (source.filePath.empty()) return std::nullopt;
    Bytes bytes = ReadFileBytes(source.filePath, "pass phrase");
    std::string text(bytes.begin(), bytes.end());
    // find gives npos when there is no newline, and substr(0, npos) keeps the whole text;
    // "secret\r\nmore" becomes "secret\r".
    text = text.substr(0, text.find('\n'));
    // Drops the one carriage return a CRLF ending leaves, so "secret\r" becomes "secret".
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}
