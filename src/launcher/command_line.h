// The launcher's own command-line splitting: a double quote only switches
// quoting on and off, a backslash is an ordinary character, no escapes.
#pragma once

#include <cstdint>

// Splits a 0-terminated UTF-16 command line into one local-heap block: a
// null-terminated pointer table followed by the characters of the arguments.
// Returns null when the block cannot be allocated; the count is written only
// on success. The caller frees the block with PlatformFree.
char16_t** SplitCommandLine(const char16_t* commandLine, int32_t* count);

// True when the argument is "/q", "/qn", "/quiet" or "/passive", or the same
// with "-" for "/", in any letter case: the installer's switches for a run
// that nobody attends.
bool IsQuietSwitch(const char16_t* argument);

// True when the argument is "/qb-", "/qb-!" or "/qb!-", or the same with "-"
// for "/", in any letter case: msiexec's basic progress without a modal box,
// which deployment tools give where nobody attends the run.
bool IsNoModalSwitch(const char16_t* argument);

// True when any of arguments 1 to count-1 is a quiet switch; argument 0, the
// launcher's own path, is never looked at.
bool HasQuietSwitch(char16_t* const* arguments, int32_t count);

// True when any of arguments 1 to count-1 is a quiet or a no-modal switch:
// the run must not wait for a person.
bool HasUnattendedSwitch(char16_t* const* arguments, int32_t count);
