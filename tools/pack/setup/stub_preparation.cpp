/*
 * Prepares the launcher stub that a setup is packed onto, and runs the stub command that writes
 * key and branding into a bare stub. CheckStubKey makes sure that any verification key the stub
 * carries matches the signing key and, when one is given, a separate public key. PrepareStub
 * returns a signed stub untouched, warning when it names another product than the first package.
 * An unsigned stub is branded with the signing key's blob and the first package's facts. RunStub
 * does the same for the stub command, reading product facts straight from the first MSI and
 * writing the result to the output file.
 */
#include "setup/stub_preparation.h"

#include "chain/pe_image.h"
#include "chain/placement.h"
#include "chain/signing_key.h"
#include "files/input_checks.h"
#include "files/pack_error.h"
#include "msi/msi_facts.h"
#include "setup/stub_resource_section.h"
#include "setup/stub_location.h"
#include "setup/stub_resources.h"
#include "setup/version_info.h"

namespace {
// A stub counts as signed when its PE layout has a certificate table. An image whose PE layout
// cannot be found counts as unsigned.
bool IsSigned(const Bytes& stub) {
    std::optional<PeLayout> layout = FindPeLayout(stub.data(), stub.size());
    return layout && HasCertificateTable(*layout, stub.size());
}

// The first id of a ';'- or ','-separated list of languages, as the
// launcher reads it (the low 16 bits); 0, language neutral, when it is 0.
uint16_t FirstLanguage(const std::string& languages) {
    // Digits are read until the first non-digit, so "1033;1031" gives 1033, and an empty or
    // non-numeric text gives 0. Masking to 24 bits at each step keeps a long run of digits from
    // overflowing, and only the low 16 bits are returned.
    uint32_t number = 0;
    for (char c : languages) {
        if (c < '0' || c > '9') break;
        number = (number * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFFF;
    }
    return static_cast<uint16_t>(number & 0xFFFF);
}

// Only the first package feeds the branding, and the first id of its language list becomes the
// version resource's translation.
MsiBranding BrandingOf(const PackageSource& package) {
    return {package.msiPath, package.productName, package.productVersion, package.manufacturer,
            FirstLanguage(package.languages)};
}

// A signed stub keeps the branding it was signed with; a setup whose version
// resource names another product than the one it installs is most likely a
// stub left from another release.
void WarnOfOtherProduct(const Bytes& stub, const std::string& stubPath, const PackageSource& package,
                        std::ostream& warnings) {
    // If the stub's resources cannot be read, or the version resource does not decode, the warning
    // is skipped without a message.
    std::optional<VersionInfo> info;
    try {
        std::vector<ResourceItem> items = ReadStubResources(stub, stubPath);
        const ResourceItem* version = FindResource(items, ResourceId(kResourceTypeVersion), ResourceId(1));
        if (version) info = DecodeVersionInfo(version->data);
    } catch (const PackError&) {
        return;
    }
    if (!info) return;
    std::string name = info->strings["ProductName"], version = info->strings["ProductVersion"];
    // Both the product name and the version must match the package to stay silent; a difference in
    // either one warns.
    if (name == package.productName && version == package.productVersion) return;
    warnings << "msistub-pack: warning: the signed stub " << stubPath << " says it sets up \"" << name << "\" "
             << version << ", but " << package.msiPath << " is \"" << package.productName << "\" "
             << package.productVersion << "; write the branding into the unsigned stub with msistub-pack stub "
             << "and sign it again, or the setup's Properties name the wrong product\n";
}
}  // namespace

void CheckStubKey(const Bytes& stub, const std::string& stubPath, EVP_PKEY* signingKey,
                  const std::string& signingKeyPath, const std::string& stubPublicKeyPath) {
    // The stub counts as carrying a key when it has an RCDATA resource of this name.
    bool carriesKey = FindRcdataResource(stub, "MSISTUB_VERIFICATION_KEY").has_value();
    // A signed stub without a key cannot take one later. An unsigned one gets the key written in
    // when it is branded.
    if (!carriesKey && IsSigned(stub))
        throw PackError("the signed stub " + stubPath + " carries no verification key, and writing one would break "
                        "its signature: write the key into the unsigned stub with msistub-pack stub, then sign it");
    KeyPtr stubKey = carriesKey ? StubVerificationKey(stub, stubPath) : nullptr;
    // When the stub has no key there is nothing to compare here; the signing key's public half is
    // what will be written.
    if (stubKey && !SamePublicKey(signingKey, stubKey.get()))
        throw PackError("the private key " + signingKeyPath + " does not match the verification key of " + stubPath +
                        " (" + KeyFingerprint(stubKey.get()) +
                        "); the launcher would reject every entry. Sign with the private half of the key the stub "
                        "carries, or start from a stub without a key: " + InstalledStubAdvice());
    if (stubPublicKeyPath.empty()) return;
    KeyPtr given = LoadPublicKey(stubPublicKeyPath);
    // The given public key is compared with the stub's own key when it has one, and otherwise with
    // the signing key, since that is the key the stub will end up carrying.
    if (!SamePublicKey(given.get(), stubKey ? stubKey.get() : signingKey))
        throw PackError("the stub " + stubPath + " carries another verification key than " + stubPublicKeyPath);
}

Bytes PrepareStub(const Bytes& stub, const std::string& stubPath, EVP_PKEY* signingKey, const StubBranding& branding,
                  const std::vector<PackageSource>& packages, std::ostream& warnings) {
    // A signed stub is returned byte for byte. Branding asked for is refused with an error rather
    // than silently dropped.
    if (IsSigned(stub)) {
        if (branding.Any())
            throw PackError("the stub " + stubPath + " is signed, so its icon and version resource cannot change: "
                            "write the branding with msistub-pack stub before signing, or pack the unsigned stub");
        if (!packages.empty()) WarnOfOtherProduct(stub, stubPath, packages.front(), warnings);
        return stub;
    }
    std::optional<MsiBranding> msi;
    if (!packages.empty()) msi = BrandingOf(packages.front());
    // The verification key blob is always rebuilt from the signing key, so any key resource the
    // stub already holds is written again.
    return BrandStub(StubWithoutChain(stub), stubPath, VerificationKeyBlob(signingKey), branding, msi);
}

void RunStub(const StubOptions& options, std::ostream& out) {
    // The key is loaded first, so a bad key or passphrase fails before the output checks or any
    // stub read.
    KeyPtr key = LoadSigningKey(options.privateKeyPath, ReadKeyPassphrase(options.passphrase));
    // Every file the command reads is handed to CheckOutputTarget together with the force flag.
    std::vector<std::string> inputs = {options.stubPath, options.privateKeyPath, options.stubPublicKeyPath,
                                       options.passphrase.filePath};
    inputs.insert(inputs.end(), options.msiPaths.begin(), options.msiPaths.end());
    if (options.branding.iconPath) inputs.push_back(*options.branding.iconPath);
    if (options.branding.textsPath) inputs.push_back(*options.branding.textsPath);
    CheckOutputTarget(options.outputPath, inputs, options.force);
    Bytes stub = ReadFileBytes(options.stubPath, "stub");
    // The key checks run on the stub exactly as read, before any branding changes it.
    CheckStubKey(stub, options.stubPath, key.get(), options.privateKeyPath, options.stubPublicKeyPath);
    std::optional<MsiBranding> msi;
    if (!options.msiPaths.empty()) {
        CheckMsiFile(options.msiPaths.front());
        MsiFacts facts = ReadMsiFacts(options.msiPaths.front());
        // The language comes from the template text after its first ';'. For example,
        // "x64;1033,1031" gives 1033. Without a ';' it falls back to 0x0409, the same default
        // MsiBranding has.
        const size_t semicolon = facts.templateText.find(';');
        msi = MsiBranding{options.msiPaths.front(), facts.productName, facts.productVersion, facts.manufacturer,
                          semicolon == std::string::npos ? uint16_t{0x0409}
                                                         : FirstLanguage(facts.templateText.substr(semicolon + 1))};
    }
    Bytes branded = BrandStub(StubWithoutChain(stub), options.stubPath, VerificationKeyBlob(key.get()),
                              options.branding, msi);
    WriteFileReplacing(options.outputPath, branded);
    // The message mentions branding when any option asked for it or an MSI supplied product facts.
    out << "wrote " << options.outputPath << " (" << branded.size() << " bytes): " << options.stubPath
        << " with the verification key " << KeyFingerprint(key.get())
        << (options.branding.Any() || msi ? " and the branding" : "") << "\n";
}
