#include "files/own_executable.h"

#include <windows.h>

namespace {
// The tool's paths are UTF-8 (its manifest sets the process code page), as
// on Linux; a name that is no valid UTF-16 has no such form.
std::string Utf8Path(const std::wstring& wide) {
    int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.c_str(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}
}  // namespace

std::string OwnExecutablePath() {
    // GetModuleFileNameW cuts a long name to the buffer and says so only by
    // filling it: grow until the name fits.
    for (DWORD capacity = 260; capacity <= 32768; capacity *= 2) {
        std::wstring buffer(capacity, L'\0');
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (length == 0) return {};
        if (length < capacity) return Utf8Path(buffer.substr(0, length));
    }
    return {};
}
