// msistub-pack: the command-line shell over the packing library. Every
// command exits with the same codes, listed in kExitCodes for --help.
#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>

#include "commands/json_text.h"
#include "commands/pack_commands.h"
#include "files/own_executable.h"
#include "files/pack_error.h"
#include "setup/stub_location.h"
#include "setup/stub_preparation.h"
#include "text/text_conversion.h"

namespace {
// Exit code 0 comes from Run's normal return; ReportError returns these three for the kinds of
// failure main tells apart.
constexpr int kExitUsage = 1;
constexpr int kExitRefused = 2;
constexpr int kExitUnverified = 3;

// Set as the footer of the main app and, through AddCommon, of every subcommand, so each --help
// shows it.
constexpr char kExitCodes[] =
    "Exit codes: 0 done; 1 usage error (unknown option, missing argument, contradicting options); 2 input refused "
    "or the work could not be done (the one message says why and what to do; no output file is left behind); "
    "3 a check of the setup failed (list, verify and extract name each entry that failed; extract writes such "
    "payloads as *.unverified).";

// Shared by pack and stub; when --stub is not given, Run fills in InstalledStubPath.
constexpr char kStubHelp[] =
    "The launcher stub, msistub.exe; default: the one beside msistub-pack, else in ../share/msistub/ from its folder";

// Every subcommand binds its options into this one object. Options that need converting, such as
// the placement name and the package-line overrides, are held here raw and copied into PackOptions
// by Run, and anyCabinet is stored there inverted as checkCabinets.
struct CommandLine {
    KeygenOptions keygen;
    PackOptions pack;
    StubOptions stub;
    // Kept as text because the option is checked against the four names and is turned into a
    // Placement only in Run.
    std::string placementName = "auto";
    std::optional<std::string> platform, productCode, productName, versionProductName;
    bool anyCabinet = false;
    ReadOptions reading;
    bool json = false;
    bool quiet = false;
    std::string extractDir;
    bool extractForce = false;
};

void AddCommon(CLI::App* command, CommandLine& line) {
    // Every subcommand binds --quiet to the same flag; only one subcommand is parsed per run, so
    // they never clash.
    command->add_flag("-q,--quiet", line.quiet, "Print nothing but warnings and errors");
    command->footer(kExitCodes);
}

void AddKeygen(CLI::App& app, CommandLine& line) {
    CLI::App* keygen = app.add_subcommand("keygen", "Make an RSA-2048 key pair (PEM) for signing containers");
    keygen->add_option("--out-private", line.keygen.privateKeyPath, "File for the private key")->required();
    keygen->add_option("--out-public", line.keygen.publicKeyPath, "File for the public key")->required();
    keygen->add_flag("--force", line.keygen.overwrite, "Replace files that exist");
    AddCommon(keygen, line);
}

void AddPackKey(CLI::App* pack, CommandLine& line) {
    pack->add_option("--key", line.pack.privateKeyPath, "Private key (PEM, RSA-2048) that signs the entries")
        ->required();
    // Two ways to give a pass phrase without a prompt, to match LoadSigningKey, which never asks
    // on the terminal.
    pack->add_option("--key-passphrase-env", line.pack.passphrase.environmentVariable,
                     "Name of an environment variable that holds the pass phrase of an encrypted --key");
    pack->add_option("--key-passphrase-file", line.pack.passphrase.filePath,
                     "File whose first line is the pass phrase of an encrypted --key (the tool never prompts)");
}

void AddPackOverrides(CLI::App* pack, CommandLine& line) {
    pack->add_option("--platform", line.platform, "Platform for every package line instead of the MSI's (x64)");
    pack->add_option("--languages", line.pack.languagesOptions,
                     "Language ids separated by ';' instead of the MSI's Template: given once, for every MSI; "
                     "given once per MSI, for each in order. PATH:LANGUAGES (de/product.msi:1031) sets one MSI's")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    pack->add_option("--product-code", line.productCode, "Product code for every package line");
    pack->add_option("--product-name", line.productName,
                     "Product name for every package line and the setup's version resource; default: the MSI's "
                     "ProductName (the first MSI's in the version resource)");
    pack->add_option("--version-product-name", line.versionProductName,
                     "ProductName of the setup's version resource only (what Explorer's Properties show), in any "
                     "language: the package lines keep the MSI's name (or --product-name), which must fit the ANSI "
                     "code page of their languages; default: --product-name, else the first MSI's ProductName");
    pack->add_option("--cabinet", line.pack.overrides.cabinets,
                     "A cabinet file for every package, instead of those named in the MSI's Media table; repeat for "
                     "several. Each must be a cabinet the Media table names")
        ->allow_extra_args(false);
    // Stored as anyCabinet and inverted into checkCabinets in Run.
    pack->add_flag("--no-cabinet-check", line.anyCabinet,
                   "Take cabinets as given: check neither their signature, nor their names against the Media table, nor "
                   "their files against the File table");
}

// Branding written into the copy of the stub. Without an option the version
// resource takes the first MSI's ProductName, ProductVersion and Manufacturer.
void AddBranding(CLI::App* command, StubBranding& branding) {
    command->add_option("--icon", branding.iconPath,
                        "The setup's icon: an .ico file with 16x16 and 32x32 images; default: the stub's");
    command->add_option("--product-version", branding.productVersion,
                        "Version of the version resource, one to four numbers (2.1.0); default: the MSI's "
                        "ProductVersion");
    command->add_option("--company", branding.company, "CompanyName of the version resource; default: the MSI's "
                        "Manufacturer");
    command->add_option("--copyright", branding.copyright, "LegalCopyright of the version resource");
    command->add_option("--description", branding.description,
                        "FileDescription of the version resource and the manifest's description; default: the "
                        "product name and \"Setup\"");
    command->add_option("--version-language", branding.versionLanguage,
                        "Language id (decimal, such as 1031) of the version resource's texts and translation; "
                        "default: the first package's first language (0, language neutral, where that is 0)")
        ->check(CLI::Range(0, 65535));
    command->add_option("--texts", branding.textsPath,
                        "A UTF-8 file of the vendor's own wording for the launcher's texts, per language "
                        "([de-DE] then lines such as 101 = ...; see the README); default: the launcher's own");
}

void AddStub(CLI::App& app, CommandLine& line) {
    CLI::App* stub = app.add_subcommand(
        "stub", "Write the verification key and the branding into a copy of the stub without packing, for a stub "
                "that is signed before packing (--placement tag or certificate)");
    stub->add_option("--stub", line.stub.stubPath, kStubHelp);
    stub->add_option("--key", line.stub.privateKeyPath, "Private key (PEM, RSA-2048) whose public half is written")
        ->required();
    stub->add_option("--key-passphrase-env", line.stub.passphrase.environmentVariable,
                     "Name of an environment variable that holds the pass phrase of an encrypted --key");
    stub->add_option("--key-passphrase-file", line.stub.passphrase.filePath,
                     "File whose first line is the pass phrase of an encrypted --key (the tool never prompts)");
    stub->add_option("--out", line.stub.outputPath, "The stub file to write; never one of the inputs")->required();
    stub->add_flag("--force", line.stub.force, "Replace the output file when it exists");
    stub->add_option("--product-name", line.stub.branding.productName,
                     "ProductName of the version resource; default: the MSI's, or the stub's without an MSI");
    AddBranding(stub, line.stub.branding);
    // Positional and optional here, unlike pack, where at least one MSI is required.
    stub->add_option("msi", line.stub.msiPaths,
                     "Optional: the MSI whose ProductName, ProductVersion and Manufacturer are the defaults");
    AddCommon(stub, line);
}

void AddPack(CLI::App& app, CommandLine& line) {
    CLI::App* pack = app.add_subcommand(
        "pack", "Make a single-file setup from the stub and one or more x64 MSI packages with their cabinets");
    pack->add_option("--stub", line.pack.stubPath, kStubHelp);
    AddPackKey(pack, line);
    pack->add_option("--out", line.pack.outputPath, "The setup file to write; never one of the inputs")->required();
    pack->add_flag("--force", line.pack.force, "Replace the output file when it exists");
    pack->add_option("--placement", line.placementName,
                     "Where the container goes: end (unsigned stub), certificate (after the DER signature in the "
                     "signed stub's certificate table), tag (a certificate added to the stub's signature); "
                     "auto: end for an unsigned stub, tag for a signed one")
        ->check(CLI::IsMember({"auto", "end", "certificate", "tag"}));
    pack->add_flag("--force-placement", line.pack.forcePlacement,
                   "Pack into the signature a container larger than the system's signature decoder is known to read "
                   "(" + std::string(kLargestContainerInSignatureText) + "), which is refused otherwise");
    pack->add_flag("--replace-container", line.pack.replaceContainer,
                   "Take a setup as --stub and replace its container, which is refused otherwise");
    pack->add_option("--stub-public-key", line.pack.stubPublicKeyPath,
                     "A public key (PEM) that the stub's own verification key must be; --key is always checked "
                     "against the key the stub carries");
    AddPackOverrides(pack, line);
    AddBranding(pack, line.pack.branding);
    pack->add_flag("--json", line.pack.json, "Report what was packed as JSON for scripts");
    pack->add_option("msi", line.pack.msiPaths, "MSI packages, one package line each; PATH:LANGUAGES gives its languages")
        ->required();
    AddCommon(pack, line);
}

void AddReaders(CLI::App& app, CommandLine& line) {
    CLI::App* list = app.add_subcommand("list", "Show the blobs, manifest records and entries of a setup file");
    // This flag fills line.json while pack's fills line.pack.json; main looks for --json in the
    // raw arguments for its error output either way.
    list->add_flag("--json", line.json, "Write JSON for scripts");
    CLI::App* extract = app.add_subcommand("extract", "Write the payloads of a setup file to a folder");
    extract->add_option("--out", line.extractDir, "Folder to write into")->required();
    extract->add_flag("--force", line.extractForce, "Replace files that exist");
    CLI::App* verify = app.add_subcommand(
        "verify", "Exit with 0 only when every entry of every blob verifies and, in a signed file, the Authenticode "
                  "signature still covers the file (which signer to trust is Windows' decision)");
    verify->add_flag("--require-signature", line.reading.requireSignature,
                     "Fail (exit 3) when the file has no Authenticode signature");
    // The three readers share the setup path and --public-key, all bound to the same ReadOptions,
    // and exactly one of them is parsed, so the bindings never overlap.
    for (CLI::App* command : {list, extract, verify}) {
        command->add_option("setup", line.reading.setupPath, "The setup file")->required();
        command->add_option("--public-key", line.reading.publicKeyPath,
                            "Public key (PEM) the setup's own verification key must be; entries are always checked "
                            "with the key the setup's stub carries");
        AddCommon(command, line);
    }
}

int Run(CLI::App& app, CommandLine& line, std::ostream& out) {
    // Exactly one subcommand was parsed, as require_subcommand(1) demands, so the final branch can
    // only be verify.
    if (app.got_subcommand("keygen")) {
        RunKeygen(line.keygen, out);
    } else if (app.got_subcommand("pack")) {
        // An empty --stub means the stub installed with the tool.
        if (line.pack.stubPath.empty()) line.pack.stubPath = InstalledStubPath();
        line.pack.placement = PlacementFromName(line.placementName);
        line.pack.overrides.platform = line.platform;
        line.pack.overrides.productCode = line.productCode;
        line.pack.overrides.productName = line.productName;
        // --version-product-name wins over --product-name for the version resource; with neither
        // given, the field stays empty.
        line.pack.branding.productName = line.versionProductName ? line.versionProductName : line.productName;
        line.pack.overrides.checkCabinets = !line.anyCabinet;
        // Warnings go to std::cerr, which --quiet does not silence.
        RunPack(line.pack, out, std::cerr);
    } else if (app.got_subcommand("stub")) {
        if (line.stub.stubPath.empty()) line.stub.stubPath = InstalledStubPath();
        RunStub(line.stub, out);
    } else if (app.got_subcommand("list")) {
        RunList(line.reading, line.json, out);
    } else if (app.got_subcommand("extract")) {
        RunExtract(line.reading, line.extractDir, line.extractForce, out);
    } else {
        RunVerify(line.reading, out);
    }
    // Failures arrive as exceptions, which main turns into exit codes.
    return 0;
}

// Before the "--" that ends the options.
bool HasOption(int argc, char** argv, const char* option) {
    // Only whole arguments match, and the scan stops at "--", so a file named --json after it is
    // not taken for the option.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

// The tool's version, and the version and place of the launcher it packs
// when no --stub is given, so one look tells whether the two belong together.
void PrintVersion(std::ostream& out) {
    // MSISTUB_VERSION is the same text main gives CLI11's --version flag.
    out << "msistub-pack " << MSISTUB_VERSION << "\n";
    std::optional<std::string> stub = FindStubNear(OwnExecutablePath());
    // Without a stub near the executable, only the tool's own line is printed.
    if (!stub) return;
    // A stub without a version resource still shows its path.
    out << "msistub.exe " << StubVersionText(*stub).value_or("(no version resource)") << " (" << *stub << ")\n";
}

// "pack " when the command line named that command, for the hint to its help.
std::string UsedCommand(const CLI::App& app) {
    // The loop returns on its first parsed subcommand; with none parsed the result is "", and the
    // hint then reads "see msistub-pack --help".
    for (const CLI::App* command : app.get_subcommands()) return command->get_name() + " ";
    return "";
}

// The one error line; with --json, one JSON object that scripts can parse.
int ReportError(bool json, int code, const std::string& message) {
    if (json)
        std::cerr << "{\"code\":" << code << ",\"message\":" << JsonString(message) << "}\n";
    else
        std::cerr << "msistub-pack: " << message << "\n";
    return code;
}
}  // namespace

int main(int argc, char** narrowArgv) {
    // The UTF-8 copies live in `arguments`, which must outlive `pointers`, since those point into
    // its strings.
    std::vector<std::string> arguments = Utf8Arguments(argc, narrowArgv);
    std::vector<char*> pointers;
    // &argument[0] gives the writable char pointers that CLI11's parse takes as char**.
    for (std::string& argument : arguments) pointers.push_back(&argument[0]);
    // A null pointer ends the list, as in the C argv convention.
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    char** argv = pointers.data();
    CLI::App app{"msistub-pack: builds and examines the signed container of an msistub setup file"};
    // Exactly one subcommand: none, or two, is a parse error.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("msistub-pack ") + MSISTUB_VERSION);
    app.footer(kExitCodes);
    CommandLine line;
    AddKeygen(app, line);
    AddPack(app, line);
    AddStub(app, line);
    AddReaders(app, line);
    // The version answers wherever it stands, before any required option is
    // missed: `msistub-pack pack --version` too.
    if (HasOption(argc, argv, "--version") && !HasOption(argc, argv, "--help") && !HasOption(argc, argv, "-h")) {
        PrintVersion(std::cout);
        return 0;
    }
    // Read from the raw arguments before parsing, so even a parse error is reported as JSON when
    // --json was given.
    const bool json = HasOption(argc, argv, "--json");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // app.exit prints the help and returns its exit code, 0.
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        // Parse errors that carry exit code 0, such as a version request, go to app.exit; any
        // other gets exit 1 and a pointer to the command's help.
        if (error.get_exit_code() == 0) return app.exit(error);
        return ReportError(json, kExitUsage,
                           std::string(error.what()) + "; see msistub-pack " + UsedCommand(app) + "--help");
    }
    // A stream with no buffer discards whatever is written to it, which is how --quiet drops
    // normal output.
    std::ostream silent(nullptr);
    try {
        return Run(app, line, line.quiet ? silent : std::cout);
    } catch (const UsageError& error) {
        return ReportError(json, kExitUsage, error.what());
    } catch (const VerificationError& error) {
        return ReportError(json, kExitUnverified, error.what());
    } catch (const std::exception& error) {
        return ReportError(json, kExitRefused, error.what());
    }
}
