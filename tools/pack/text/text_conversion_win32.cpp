/*
 * Does the same conversions through Win32. WideCharToMultiByte counts code-page bytes and
 * CharUpperBuffW upper-cases in place. Arguments are rebuilt from the wide command line unless the
 * ANSI code page is already UTF-8.
 */
#include <windows.h>
#include <shellapi.h>

#include "text/text_conversion.h"

std::optional<size_t> AnsiByteCount(const std::u16string& text, uint32_t codePage) {
    // Empty text is answered directly, since a zero length makes WideCharToMultiByte fail.
    if (text.empty()) return 0;
    BOOL usedDefault = FALSE;
    int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(text.data()),
                                    static_cast<int>(text.size()), nullptr, 0, nullptr, &usedDefault);
    if (bytes <= 0 || usedDefault) return std::nullopt;
    return static_cast<size_t>(bytes);
}

std::u16string FoldFileNameCase(const std::u16string& text) {
    std::u16string folded = text;
    if (!folded.empty()) CharUpperBuffW(reinterpret_cast<wchar_t*>(folded.data()), static_cast<DWORD>(folded.size()));
    return folded;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    if (GetACP() == CP_UTF8) return arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    arguments.clear();
    for (int i = 0; i < count; ++i) {
        // Length -1 makes the count include the terminator, which the resize below drops; a failed
        // count leaves an empty string.
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], bytes, nullptr, nullptr);
        text.resize(text.size() - 1);
        arguments.push_back(text);
    }
    // The array from CommandLineToArgvW is freed with LocalFree.
    LocalFree(wide);
    return arguments;
}
