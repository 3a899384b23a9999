/*
 * Makes log file names from msiexec's log switch or from the setup's path. IsInstallerLogSwitch
 * and FindInstallerLogPath find the installer's log path among the arguments. NameLogBeside and
 * NameLogInFolder build their names through a NameBuilder: Put appends pieces, PutAttempt adds the
 * attempt suffix, and Finish empties the output when any piece did not fit.
 */
#include "launcher/log_place.h"

#include <cstddef>

namespace {

char16_t Lower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit; }

bool IsLogModifier(char16_t unit) {
    // Only lower-case letters are listed; the unit is folded before comparing, so "/L*V" is
    // accepted.
    static const char16_t kModifiers[] = u"iwearucmopvx+!*";
    for (const char16_t* modifier = kModifiers; *modifier; ++modifier)
        if (Lower(unit) == *modifier) return true;
    return false;
}

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// A text built piece by piece into a fixed buffer; `fits` turns false, and
// stays so, at the first piece that does not fit with a terminator.
struct NameBuilder {
    char16_t* out;
    uint32_t size;
    uint32_t used;
    bool fits;
};

void Put(NameBuilder& name, const char16_t* text, size_t units) {
    // A piece needs room for itself and a terminator: with size 10 and used 6, three units fit and
    // four do not. A size of 0 starts with `fits` false, so the subtraction is never reached.
    if (!name.fits || units >= name.size - name.used) {
        name.fits = false;
        return;
    }
    for (size_t i = 0; i < units; ++i) name.out[name.used++] = text[i];
    name.out[name.used] = 0;
}

void Put(NameBuilder& name, const char16_t* text) { Put(name, text, Length(text)); }

void PutAttempt(NameBuilder& name, uint32_t attempt) {
    // Attempts 0 and 1 add nothing. Digits are gathered lowest first and then reversed, so 12
    // gives "_12"; the largest uint32_t has ten digits and fits.
    if (attempt < 2) return;
    char16_t digits[12];
    int count = 0;
    for (uint32_t left = attempt; left; left /= 10) digits[count++] = static_cast<char16_t>(u'0' + left % 10);
    char16_t text[13] = {u'_'};
    for (int i = 0; i < count; ++i) text[1 + i] = digits[count - 1 - i];
    Put(name, text, static_cast<size_t>(count) + 1);
}

bool Finish(NameBuilder& name) {
    // A name that did not fit is left as an empty text, never a partial one.
    if (!name.fits && name.size) name.out[0] = 0;
    return name.fits;
}

// Index of the first unit of the path's last part.
size_t LastPartStart(const char16_t* path) {
    // Drive colons count as separators too: "C:log.txt" gives 2.
    size_t start = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') start = i + 1;
    return start;
}

}  // namespace

bool IsInstallerLogSwitch(const char16_t* argument) {
    // A bare "/l" passes, because the modifier loop below finds nothing to reject; "/lo" also
    // passes, since 'o' is a modifier.
    if ((argument[0] != u'/' && argument[0] != u'-') || Lower(argument[1]) != u'l') return false;
    if (Lower(argument[2]) == u'o' && Lower(argument[3]) == u'g' && argument[4] == 0) return true;
    for (const char16_t* unit = argument + 2; *unit; ++unit)
        if (!IsLogModifier(*unit)) return false;
    return true;
}

const char16_t* FindInstallerLogPath(char16_t* const* arguments, int32_t count) {
    for (int32_t i = 1; i + 1 < count; ++i)
        if (IsInstallerLogSwitch(arguments[i])) return arguments[i + 1][0] ? arguments[i + 1] : nullptr;
    return nullptr;
}

bool NameLogBeside(const char16_t* installerLog, uint32_t attempt, char16_t* out, uint32_t size) {
    NameBuilder name = {out, size, 0, size > 0};
    size_t length = Length(installerLog);
    size_t dot = length;
    // The dot is looked for only in the last part, so in "dir.d\install" the name has no extension
    // and ".log" is added.
    for (size_t i = length; i > LastPartStart(installerLog); --i)
        if (installerLog[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    Put(name, installerLog, dot);
    Put(name, u".setup");
    PutAttempt(name, attempt);
    // The installer log's own extension is kept: "install.txt" at attempt 3 gives
    // "install.setup_3.txt".
    Put(name, dot < length ? installerLog + dot : u".log");
    return Finish(name);
}

bool NameLogInFolder(const char16_t* folder, const char16_t* setupPath, const char16_t* stamp, uint32_t attempt,
                     char16_t* out, uint32_t size) {
    NameBuilder name = {out, size, 0, size > 0};
    const char16_t* setupName = setupPath + LastPartStart(setupPath);
    size_t nameLength = Length(setupName);
    // A ".exe" ending is removed in any letter case: "Setup.EXE" leaves "Setup".
    if (nameLength >= 4 && setupName[nameLength - 4] == u'.' && Lower(setupName[nameLength - 3]) == u'e' &&
        Lower(setupName[nameLength - 2]) == u'x' && Lower(setupName[nameLength - 1]) == u'e')
        nameLength -= 4;
    size_t folderLength = Length(folder);
    Put(name, folder, folderLength);
    // An empty folder adds no backslash, so the name then starts with the setup's name.
    if (folderLength && folder[folderLength - 1] != u'\\') Put(name, u"\\");
    Put(name, setupName, nameLength);
    Put(name, u"_");
    Put(name, stamp);
    PutAttempt(name, attempt);
    Put(name, u".log");
    return Finish(name);
}
