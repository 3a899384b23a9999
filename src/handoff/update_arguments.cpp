#include "handoff/update_arguments.h"

namespace {

constexpr int kComparedFields = 3;
constexpr uint32_t kFieldCap = 0x7FFFFFFF;  // far beyond any field Windows Installer takes

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The next field's number, moving `text` past it and its dot. A field that
// is not a number ends the version: it and what follows count as 0.
uint32_t NextField(const char16_t** text) {
    uint32_t value = 0;
    const char16_t* at = *text;
    if (!IsDigit(*at)) {
        *text = u"";
        return 0;
    }
    for (; IsDigit(*at); ++at) value = value > (kFieldCap - 9) / 10 ? kFieldCap : value * 10 + (*at - u'0');
    if (*at == u'.') ++at;
    else if (*at)
        at = u"";
    *text = at;
    return value;
}

// The argument sets the property `name` (NAME=...), its name as written.
bool SetsProperty(const char16_t* argument, const char16_t* name) {
    for (; *name; ++name, ++argument)
        if (*argument != *name) return false;
    return *argument == u'=';
}

bool AnySets(char16_t* const* arguments, int32_t argumentCount, const char16_t* name) {
    for (int32_t i = 1; i < argumentCount; ++i)
        if (SetsProperty(arguments[i], name)) return true;
    return false;
}

}  // namespace

int CompareProductVersions(const char16_t* one, const char16_t* other) {
    for (int field = 0; field < kComparedFields; ++field) {
        uint32_t a = NextField(&one), b = NextField(&other);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

int32_t ArgumentsForMinorUpdate(char16_t* const* arguments, int32_t argumentCount,
                                const char16_t* added[kMaxUpdateArguments]) {
    int32_t count = 0;
    if (!AnySets(arguments, argumentCount, u"REINSTALL")) added[count++] = u"REINSTALL=ALL";
    if (!AnySets(arguments, argumentCount, u"REINSTALLMODE")) added[count++] = u"REINSTALLMODE=vomus";
    return count;
}
