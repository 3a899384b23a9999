/*
 * Turns each MSI named for packing into a checked PackageSource, then lays all of them out as
 * manifest records and payload files. DescribePackage reads the MSI's facts and applies the
 * command-line overrides. It refuses anything the launcher cannot install: a platform other than
 * x64, languages that are not decimal ids, a product code that is not a braced GUID or differs
 * from the MSI's own, or a missing cabinet. PlanPackages then hands out ids from kFirstPayloadId
 * in package order and stores each cabinet file once, however many packages name it. It returns
 * records and payloads sorted by id.
 */
#include "setup/package_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "files/input_checks.h"
#include "files/byte_files.h"
#include "files/pack_error.h"
#include "msi/cabinet_media.h"
#include "msi/msi_facts.h"

namespace fs = std::filesystem;

namespace {
// Compares byte by byte after tolower. Strings of different lengths are never equal.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "x64;1033,1031": the platform, then the languages, which the Template
// separates with commas and a package line with ';'.
void SplitTemplate(const std::string& text, std::string* platform, std::string* languages) {
    // Only the first ';' splits. A Template without one leaves the languages empty, and
    // CheckLanguages then refuses them.
    size_t semicolon = text.find(';');
    *platform = text.substr(0, semicolon);
    *languages = semicolon == std::string::npos ? "" : text.substr(semicolon + 1);
    // "x64;1033,1031" ends as platform "x64" and languages "1033;1031".
    std::replace(languages->begin(), languages->end(), ',', ';');
}

void CheckLanguages(const std::string& languages, const std::string& source) {
    CheckManifestField(languages, "languages", source);
    bool digitSeen = false;
    bool nonZeroSeen = false;
    for (char c : languages) {
        // Only digits and ';' pass, and separators may repeat or stand at either end, as in
        // ";1033;".
        if (c == ';') continue;
        if (c < '0' || c > '9')
            throw PackError("the languages \"" + languages + "\" of " + source +
                            " are not decimal language ids separated by ';'");
        digitSeen = true;
        // nonZeroSeen looks at every digit of the whole field, so "0;00" is refused but "1033;0"
        // and "10" pass.
        nonZeroSeen = nonZeroSeen || c != '0';
    }
    if (!digitSeen) throw PackError("the languages of " + source + " name no language id");
    // The launcher matches the user's language, then 1033; a line for the
    // neutral language 0 alone would never be chosen.
    if (!nonZeroSeen)
        throw PackError("the languages of " + source +
                        " name only the neutral language 0, which the launcher never chooses; pass --languages");
}

// Only a to z change, so the result does not depend on the locale.
std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The product code names the folder the launcher extracts into.
void CheckProductCode(const std::string& code, const std::string& source) {
    CheckManifestField(code, "product code", source);
    static const char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    // sizeof counts the terminating NUL, so the code must be exactly 38 characters long. An X
    // position takes a hex digit in either case; every other position must hold that exact brace
    // or hyphen.
    bool shaped = code.size() == sizeof(kShape) - 1;
    for (size_t i = 0; shaped && i < code.size(); ++i)
        shaped = kShape[i] == 'X' ? std::isxdigit(static_cast<unsigned char>(code[i])) != 0 : code[i] == kShape[i];
    if (!shaped) throw PackError("the product code \"" + code + "\" from " + source +
                        " is not a GUID in braces, such as {6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8}");
}
}  // namespace

PackageSource DescribePackage(const std::string& msiPath, const PackageOverrides& overrides) {
    CheckMsiFile(msiPath);
    MsiFacts facts = ReadMsiFacts(msiPath);
    PackageSource package;
    package.msiPath = msiPath;
    SplitTemplate(facts.templateText, &package.platform, &package.languages);
    // The Template's platform is kept before the overrides are applied, so --platform can be
    // checked against what the MSI itself says.
    const std::string templatePlatform = package.platform;
    package.productCode = overrides.productCode.value_or(facts.productCode);
    package.productName = overrides.productName.value_or(facts.productName);
    package.productVersion = facts.productVersion;
    package.manufacturer = facts.manufacturer;
    if (overrides.platform) package.platform = *overrides.platform;
    if (overrides.languages) package.languages = *overrides.languages;

    const std::string source = msiPath;
    // An empty Template platform cannot contradict --platform, so then --platform x64 alone
    // decides the check below.
    if (overrides.platform && !EqualsNoCase(*overrides.platform, "x64"))
        throw PackError("--platform " + *overrides.platform +
                        " names a platform the launcher does not install; it installs x64 packages only, so leave "
                        "--platform out or pass x64");
    // --platform only names what the package is; it cannot make an x86
    // package install as x64 (Windows Installer follows the Template).
    if (overrides.platform && !templatePlatform.empty() && !EqualsNoCase(templatePlatform, *overrides.platform))
        throw PackError("--platform " + *overrides.platform + " contradicts the Template of " + msiPath +
                        ", which says \"" + templatePlatform + "\": Windows Installer installs it as " +
                        templatePlatform + " whatever the manifest says. Build the package for x64 (wixl -a x64) "
                        "and leave --platform out");
    // This check also catches a non-x64 Template when no --platform was given. Anything that
    // passes is x64 in some letter case, stored next as exactly "x64" so the exact comparison in
    // RefuseUnreachablePackages sees one spelling.
    if (!EqualsNoCase(package.platform, "x64"))
        throw PackError(source + " is not an x64 package (platform \"" + package.platform +
                        "\" in its Template); the launcher installs x64 packages only: build it for x64 (wixl -a x64)");
    package.platform = "x64";
    // Languages are checked only after --languages has replaced the Template's.
    CheckLanguages(package.languages, source);
    // The source label tells the user whether the bad code came from --product-code or from the
    // MSI.
    CheckProductCode(package.productCode,
                     overrides.productCode ? "--product-code" : source + " (its ProductCode property)");
    // The launcher's folder and its sweep go by the manifest's code, Windows
    // Installer by the package's own: a code that differs would put an
    // installed product's source in a folder named after another product.
    if (overrides.productCode) {
        package.productCode = AsciiUpper(package.productCode);
        // The comparison ignores case, so --product-code can change only the letter case of the
        // MSI's code. The stored code is then the MSI's code in upper case.
        if (!EqualsNoCase(package.productCode, facts.productCode))
            throw PackError("--product-code " + package.productCode + " differs from the ProductCode of " + source +
                            ", " + AsciiUpper(facts.productCode) +
                            "; the product code must be the package's own: leave --product-code out, or give the "
                            "package's code");
    }
    CheckManifestField(package.productName, "product name",
                       source + (overrides.productName ? " (given with --product-name)" : " (its ProductName property)"),
                       package.languages);

    // Cabinets given on the command line replace the names the MSI's Media table lists. Otherwise
    // each listed name is looked for in the MSI's own folder, so Media "data1.cab" for out/app.msi
    // gives out/data1.cab.
    const bool cabinetsGiven = !overrides.cabinets.empty();
    if (cabinetsGiven) {
        for (const std::string& path : overrides.cabinets) {
            // The error_code overload returns false for a path that cannot be examined instead of
            // throwing, so such a path gets the same message as a missing file.
            std::error_code error;
            if (!fs::is_regular_file(Utf8Path(path), error))
                throw PackError("no cabinet file at " + path + ", given with --cabinet for " + source +
                                "; check the path");
        }
        if (overrides.checkCabinets) CheckCabinetsMatchMedia(facts, overrides.cabinets, source);
        package.cabinetPaths = overrides.cabinets;
    } else {
        fs::path folder = Utf8Path(msiPath).parent_path();
        for (const std::string& name : facts.cabinets) {
            CheckCabinetFileName(name, source, package.languages);
            package.cabinetPaths.push_back(PathText(folder / Utf8Path(name)));
        }
    }
    // This loop runs for both sources. Given paths were already found to exist, so its
    // missing-file message is worded for Media-derived paths. Every cabinet's file name is checked
    // and, with checkCabinets, its signature.
    for (const std::string& path : package.cabinetPaths) {
        std::error_code error;
        if (!fs::is_regular_file(Utf8Path(path), error))
            throw PackError("the cabinet " + PathText(Utf8Path(path).filename()) + " of " + source +
                            " is missing: its Media table names it, so it was looked for beside the MSI, at " + path +
                            "; put it there, or give its path with --cabinet PATH");
        CheckCabinetFileName(PathText(Utf8Path(path).filename()), source, package.languages);
        if (overrides.checkCabinets) CheckCabinetSignature(path, source);
    }
    CheckCabinetNamesDistinct(package.cabinetPaths, source);
    // Contents are compared with the MSI only after every path is known to exist and every name to
    // be distinct.
    if (overrides.checkCabinets) CheckCabinetContents(facts, msiPath, package.cabinetPaths, source);
    return package;
}

PackagePlan PlanPackages(const std::vector<PackageSource>& packages) {
    PackagePlan plan;
    // Packages and newly seen cabinets share one sequence of ids, so each package's id is followed
    // by the ids of the cabinets it brings in first.
    uint32_t nextId = kFirstPayloadId;
    std::map<std::string, size_t> cabinetByPath;  // canonical path -> index in `cabinets`
    struct Cabinet {
        uint32_t id;
        std::string name;
        // Ids of the packages that use this cabinet, in first-seen order, each listed once.
        std::vector<uint32_t> owners;
        size_t payloadIndex;  // in plan.payloads, before they are sorted
    };
    std::vector<Cabinet> cabinets;
    for (const PackageSource& package : packages) {
        uint32_t packageId = nextId++;
        plan.records.push_back({packageId, PackageLineText(package.platform, package.languages, package.productCode,
                                                           package.productName)});
        plan.payloads.push_back({packageId, package.msiPath, "main.msi"});
        for (const std::string& path : package.cabinetPaths) {
            std::error_code error;
            // weakly_canonical lets two spellings of one path, such as out/a.cab and out/./a.cab,
            // share a key. If it fails, the path as given becomes the key.
            std::string key = PathText(fs::weakly_canonical(Utf8Path(path), error));
            if (error) key = path;
            auto found = cabinetByPath.find(key);
            // A cabinet line names one file for all its owners, so another
            // package's cabinet of the same name and bytes is that file.
            if (found == cabinetByPath.end()) {
                std::string name = PathText(Utf8Path(path).filename());
                // A cabinet found here by name and bytes gets the new path as one more key, so a
                // later mention of the same path finds it directly. The entries may repeat a
                // cabinet under several keys.
                for (auto known = cabinetByPath.begin(); known != cabinetByPath.end(); ++known)
                    if (cabinets[known->second].name == name &&
                        SameFileContent(plan.payloads[cabinets[known->second].payloadIndex].path, path)) {
                        found = cabinetByPath.emplace(key, known->second).first;
                        break;
                    }
            }
            if (found == cabinetByPath.end()) {
                std::string name = PathText(Utf8Path(path).filename());
                // payloadIndex records the payload's position at this point and stays valid only
                // until the payloads are sorted at the end.
                cabinets.push_back({nextId, name, {}, plan.payloads.size()});
                plan.payloads.push_back({nextId++, path, name});
                found = cabinetByPath.emplace(key, cabinets.size() - 1).first;
            }
            std::vector<uint32_t>& owners = cabinets[found->second].owners;
            // A package that names one cabinet twice is still listed as its owner only once.
            if (std::find(owners.begin(), owners.end(), packageId) == owners.end()) owners.push_back(packageId);
        }
    }
    for (const Cabinet& cabinet : cabinets) {
        std::string line = CabinetLineText(cabinet.owners, cabinet.name);
        // The check covers the line minus the cabinet's name and five more characters, which must
        // not exceed kMaxFieldCharacters.
        if (line.size() - cabinet.name.size() - 5 > kMaxFieldCharacters)
            throw PackError("the cabinet " + cabinet.name + " has too many owners for one line");
        plan.records.push_back({cabinet.id, line});
    }
    // Ids are unique, so sorting fixes one order. Packages A and B sharing a.cab get ids F, F+1
    // for a.cab and F+2, and the records come out as A's line, the cabinet line, then B's line,
    // although the cabinet line was pushed last.
    std::sort(plan.records.begin(), plan.records.end(),
              [](const ManifestRecord& a, const ManifestRecord& b) { return a.id < b.id; });
    std::sort(plan.payloads.begin(), plan.payloads.end(),
              [](const PlannedPayload& a, const PlannedPayload& b) { return a.id < b.id; });
    return plan;
}
