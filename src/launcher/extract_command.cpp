/*
 * Recognises the launcher's extract switch and checks what else stands on the command line.
 * FindExtractRequest finds the first extract switch and requires a folder value right after it. It
 * then has OnlyAllowedBeside walk every other argument, skipping the switch and its folder and
 * admitting only quiet, no-modal and one log switch with its path.
 */
#include "launcher/extract_command.h"

#include "launcher/command_line.h"
#include "launcher/log_place.h"

namespace {

bool IsSwitchLike(const char16_t* argument) { return argument[0] == u'/' || argument[0] == u'-'; }

// A value that follows a switch: present, not empty and no switch itself.
bool IsValueAt(char16_t* const* arguments, int32_t count, int32_t index) {
    return index < count && arguments[index][0] && !IsSwitchLike(arguments[index]);
}

bool EqualsNoCase(const char16_t* argument, const char16_t* lower) {
    // Folds only ASCII A to Z, so `lower` must already be lower case; "EXTRACT" matches
    // u"extract", while "extracts" fails where 's' meets the terminator.
    for (;; ++argument, ++lower) {
        char16_t a = *argument;
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
        if (a != *lower) return false;
        if (a == 0) return true;
    }
}

int32_t FirstExtractSwitch(char16_t* const* arguments, int32_t count) {
    for (int32_t i = 1; i < count; ++i)
        if (IsExtractSwitch(arguments[i])) return i;
    // Argument 0 is never scanned, so 0 can stand for "none found".
    return 0;
}

// Every argument but the switch and its folder is a quiet or no-modal
// switch, or the one log switch followed by its path.
bool OnlyAllowedBeside(char16_t* const* arguments, int32_t count, int32_t extractIndex) {
    bool logSwitchSeen = false;
    for (int32_t i = 1; i < count; ++i) {
        if (i == extractIndex) {
            // Together with the loop's own increment this also skips the folder, whose presence
            // FindExtractRequest checks first.
            ++i;
            continue;
        }
        const char16_t* argument = arguments[i];
        if (IsQuietSwitch(argument) || IsNoModalSwitch(argument)) continue;
        // A second log switch, or one with no path after it, makes the whole request invalid.
        if (!IsInstallerLogSwitch(argument) || logSwitchSeen || !IsValueAt(arguments, count, i + 1)) return false;
        logSwitchSeen = true;
        ++i;
    }
    return true;
}

}  // namespace

bool IsExtractSwitch(const char16_t* argument) {
    return IsSwitchLike(argument) && EqualsNoCase(argument + 1, u"extract");
}

ExtractRequest FindExtractRequest(char16_t* const* arguments, int32_t count) {
    int32_t at = FirstExtractSwitch(arguments, count);
    if (at == 0) return {ExtractCommand::kNone, 0};
    if (!IsValueAt(arguments, count, at + 1) || !OnlyAllowedBeside(arguments, count, at))
        return {ExtractCommand::kInvalid, 0};
    return {ExtractCommand::kValid, at + 1};
}
