/*
 * Checks a list of package lines before they are packed. It refuses two lines of one platform that
 * claim the same language, since the launcher would only ever reach the earlier one. It also
 * builds a warning when no line serves the launcher's 1033 fallback. LanguageIds compares the
 * ';'-separated language fields as text with leading zeros dropped. LanguageNumbers reads them as
 * the launcher's "%u" would, and only their low 16 bits decide whether 1033 is served.
 */
#include "setup/package_conflicts.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "files/pack_error.h"

namespace {
// A suggested argument as the vendor's shell takes it whole: shells split
// an unquoted language list at its ';'.
std::string ShellQuoted(const std::string& text) {
#ifdef _WIN32
    // Inside double quotes the ';' of the language list no longer splits the argument.
    return "\"" + text + "\"";
#else
    // Single quotes stop all expansion. An embedded ' closes the quote, adds an escaped quote and
    // reopens it, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

std::vector<std::string> LanguageIds(const std::string& languages) {
    std::vector<std::string> ids;
    std::stringstream list(languages);
    for (std::string id; std::getline(list, id, ';');) {
        size_t first = id.find_first_not_of('0');
        // "01033;;000" gives "1033" and "0": the empty element is dropped and an all-zero one
        // keeps a single 0, so 1033 and 01033 compare equal.
        if (!id.empty()) ids.push_back(first == std::string::npos ? "0" : id.substr(first));
    }
    return ids;
}

// The numbers the launcher reads from a languages field: each element's
// leading digits, as its "%u" does.
std::vector<uint32_t> LanguageNumbers(const std::string& languages) {
    std::vector<uint32_t> numbers;
    std::stringstream list(languages);
    for (std::string element; std::getline(list, element, ';');) {
        size_t start = element.find_first_not_of(" \t");
        // An element that does not start with a digit once its blanks are skipped gives no number
        // at all, so " x1033" adds nothing.
        if (start == std::string::npos || element[start] < '0' || element[start] > '9') continue;
        uint64_t value = 0;
        // The value saturates at UINT32_MAX instead of wrapping. The uint64 holds value*10+9
        // without overflow because value never exceeds UINT32_MAX.
        for (size_t i = start; i < element.size() && element[i] >= '0' && element[i] <= '9'; ++i)
            value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(element[i] - '0'), UINT32_MAX);
        numbers.push_back(static_cast<uint32_t>(value));
    }
    return numbers;
}

void RefusePair(const PackageSource& first, const PackageSource& second) {
    for (const std::string& language : LanguageIds(second.languages))
        for (const std::string& claimed : LanguageIds(first.languages))
            if (language == claimed)
                throw PackError(first.msiPath + " and " + second.msiPath + " both claim " + first.platform +
                                " language " + language + ", so the launcher could never choose " + second.msiPath +
                                " for it; give each MSI its own languages, e.g. " + second.msiPath +
                                ":1031 (wixl, for one, writes 1033 into every Template)");
}
}  // namespace

void RefuseUnreachablePackages(const std::vector<PackageSource>& packages) {
    // Every earlier/later pair is compared, so the message names the later MSI as the one that
    // cannot be reached. Platforms must match exactly as strings.
    for (size_t later = 1; later < packages.size(); ++later)
        for (size_t earlier = 0; earlier < later; ++earlier)
            if (packages[earlier].platform == packages[later].platform) RefusePair(packages[earlier], packages[later]);
}

std::string UnservedUsersWarning(const std::vector<PackageSource>& packages) {
    constexpr uint32_t kFallbackLanguage = 1033;
    if (packages.empty()) return "";
    std::set<uint32_t> served;
    for (const PackageSource& package : packages)
        for (uint32_t number : LanguageNumbers(package.languages)) {
            // Only the low 16 bits count, so 66569 (0x10409) masks to 1033 and also silences the
            // warning.
            if ((number & 0xFFFF) == kFallbackLanguage) return "";
            served.insert(number & 0xFFFF);
        }
    std::string listed;
    // std::set lists the served languages sorted and without repeats: "1036;1031;1031" becomes
    // "1031, 1036".
    for (uint32_t language : served) listed += (listed.empty() ? "" : ", ") + std::to_string(language);
    // The suggestion takes the first package's own languages and appends ";1033", quoted so the
    // shell passes it as one argument.
    return "no package line lists 1033 (English, United States), the language the launcher falls back to, so only "
           "users whose Windows language is " + listed + " or shares its primary language get a package; every other "
           "user sees the launcher fail with exit code 13. Add 1033 to "
           "the languages of the package they should get, e.g. " +
           ShellQuoted(packages.front().msiPath + ":" + packages.front().languages + ";1033");
}
