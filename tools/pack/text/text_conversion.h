// Text conversions that the operating system's libraries do: iconv and the
// C library's case tables on Linux, the Win32 text functions on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bytes `text` takes in `codePage`, or nothing when a character has no
// exact counterpart there.
std::optional<size_t> AnsiByteCount(const std::u16string& text, uint32_t codePage);

// `text` in upper case, for comparing file names as Windows does.
std::u16string FoldFileNameCase(const std::u16string& text);

// The program's arguments as UTF-8, the bytes the Linux tool gets. Windows
// narrows them to the process's ANSI code page, which is UTF-8 only where the
// system honours the tool's manifest (Windows 10 1903 and later); elsewhere
// they are taken from the wide command line, as the C library splits it.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
