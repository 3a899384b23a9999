// msistub-pack end to end: the real program on a stub, keys and MSI packages
// made here (mingw-w64, openssl, osslsigncode, wixl and gcab), for each
// placement, each refusal and the reading commands.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "chain/entry_chain.h"
#include "commands/decoder_limits.h"
#include "commands/pack_commands.h"
#include "format/entry_format.h"
#include "files/byte_files.h"
#include "files/pack_error.h"
#include "setup/resource_tree.h"
#include "setup/stub_resource_section.h"
#include "setup/version_info.h"
#include "shell_fixtures.h"

namespace fs = std::filesystem;

namespace {
using namespace shell_fixtures;
// A table-style path that keeps @FIX@ for Expand to fill in, so callers hand it to Pack, which
// expands it, and never to F, which would not.
const char* kUnsignedStub() { return "@FIX@/unsigned/msistub.exe"; }
// The built tool in the build tree; every Run starts this file, and RunTool starts a copy placed
// elsewhere instead.
const std::string kTool = MSISTUB_BINARY_DIR "/tools/pack/msistub-pack";
const std::string kDevPrivateKey = MSISTUB_DEV_PRIVATE_KEY;
// The public half is taken from the private key's own folder under the name dev-public.pem; the
// recipe copies it beside each stub and turns it into the blob the stub carries as a resource.
const std::string kDevPublicKey = fs::path(kDevPrivateKey).parent_path().string() + "/dev-public.pem";

// The files every test works on. The recipe runs once per build tree; its
// hash names the folder, so a changed recipe makes new files.
const char kFixtureRecipe[] = R"SH(
cat > package.wxs.in <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="@CODE@" Name="@NAME@" Language="@LANG@" Version="1.0.0" Manufacturer="msistub tests"
           UpgradeCode="{6B1F4C1E-0D7A-4B59-9C43-2D8E1A7F0B11}">
    <Package InstallerVersion="200" Compressed="yes"/>
    <Media Id="1" Cabinet="@CAB@" EmbedCab="no"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="PackTest">
          <Component Id="Files" Guid="{0F5E2D8C-3B7A-4E61-A9D4-5C1B2E3F4A50}">
            <File Id="payload.bin" Name="payload.bin" Source="payload.bin" KeyPath="yes"/>
            <File Id="readme.txt" Name="readme.txt" Source="readme.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Files"/></Feature>
  </Product>
</Wix>
WXS
head -c 200000 /dev/urandom > payload.bin
for i in $(seq 1 2000); do echo "line $i of the readme"; done > readme.txt
package() {  # folder arch language code name cabinet
  mkdir -p "$1"
  sed -e "s/@LANG@/$3/" -e "s/@CODE@/$4/" -e "s/@NAME@/$5/" -e "s/@CAB@/$6/" package.wxs.in > "$1/package.wxs"
  wixl -a "$2" -o "$1/product.msi" "$1/package.wxs" 2>/dev/null
  gcab -z -c "$1/$6" payload.bin readme.txt
}
package en x64 1033 '{11111111-2222-3333-4444-555555555555}' 'Pack Test' main.cab
package de x64 1031 '{66666666-7777-8888-9999-AAAAAAAAAAAA}' 'Pack Test DE' data.cab
# wixl writes 1033 into the Template whatever the product's language.
msibuild de/product.msi -s 'Pack Test DE' 'msistub tests' 'x64;1031'
package x86 x86 1033 '{BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF}' 'Pack Test x86' main.cab
mkdir -p nocab && cp en/product.msi nocab/
# wixl's own Template, "x64;1033", on a German product.
package dewixl x64 1031 '{66666666-7777-8888-9999-AAAAAAAAAAAB}' 'Pack Test DE' data.cab
mkdir -p embedded
sed -e 's/@LANG@/1033/' -e 's/@CODE@/{12121212-3434-5656-7878-909090909090}/' -e 's/@NAME@/Embedded/' \
  -e 's/@CAB@/inside.cab/' -e 's/EmbedCab="no"/EmbedCab="yes"/' package.wxs.in > embedded/package.wxs
wixl -a x64 -o embedded/product.msi embedded/package.wxs 2>/dev/null
mkdir -p longmaker
sed -e 's/@LANG@/1033/' -e 's/@CODE@/{13131313-2424-3535-4646-575757575757}/' -e 's/@NAME@/Long Maker/' \
  -e 's/@CAB@/main.cab/' -e "s/Manufacturer=\"msistub tests\"/Manufacturer=\"$(printf 'm%.0s' $(seq 256))\"/" \
  package.wxs.in > longmaker/package.wxs
wixl -a x64 -o longmaker/product.msi longmaker/package.wxs 2>/dev/null
cp en/main.cab longmaker/
mkdir -p notcab && cp en/product.msi notcab/ && echo 'not a cabinet' > notcab/main.cab
# Cabinets that do not hold what the File table places in them, and one
# file stored beside the package (Vital and Noncompressed), not in its cabinet.
echo 'not in the File table' > extra.txt
mkdir -p lacking extra loose embedded-lacking
cp en/product.msi lacking/ && gcab -z -c lacking/main.cab payload.bin
cp en/product.msi extra/ && gcab -z -c extra/main.cab payload.bin readme.txt extra.txt
cp en/product.msi loose/ && gcab -z -c loose/main.cab payload.bin && cp readme.txt loose/
msibuild loose/product.msi -q "UPDATE \`File\` SET \`Attributes\` = 8704 WHERE \`File\` = 'readme.txt'"
cp embedded/product.msi embedded-lacking/ && gcab -z -c short.cab readme.txt
msibuild embedded-lacking/product.msi -a inside.cab short.cab
mkdir -p renamed && cp en/main.cab renamed/other.cab
: > empty.msi
echo 'not a package' > text.msi
head -c 2000 en/product.msi > truncated.msi
openssl pkey -in "$DEV_PRIVATE_KEY" -aes256 -passout pass:open-sesame -out encrypted-private.pem
printf 'open-sesame\n' > passphrase.txt

printf 'int main(void) { return 0; }\n' > stub.c
# The stub names its verification key as the launcher's build does.
openssl rsa -pubin -in "$DEV_PUBLIC_KEY" -outform MSBLOB -out key.blob 2>/dev/null
printf 'MSISTUB_VERIFICATION_KEY RCDATA "key.blob"\n' > stub.rc
x86_64-w64-mingw32-windres stub.rc -O coff -o stub.res
mkdir -p unsigned signed nokey
x86_64-w64-mingw32-gcc-posix -Os -s -o unsigned/msistub.exe stub.c stub.res
x86_64-w64-mingw32-gcc-posix -Os -s -o nokey/msistub.exe stub.c
cp "$DEV_PUBLIC_KEY" unsigned/msistub.pub.pem
openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.crt -days 3650 \
  -subj "/CN=msistub test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
osslsigncode sign -certs signer.crt -key signer.key -in unsigned/msistub.exe -out signed/msistub.exe >/dev/null
cp "$DEV_PUBLIC_KEY" signed/msistub.pub.pem
openssl req -x509 -newkey rsa:2048 -nodes -keyout signer2.key -out signer2.crt -days 3650 \
  -subj "/CN=msistub second test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl genrsa -out other-private.pem 2048 2>/dev/null
openssl rsa -in other-private.pem -pubout -out other-public.pem 2>/dev/null
openssl genrsa -out weak-private.pem 1024 2>/dev/null
)SH";

// The function-local static runs MakeFixtures on the first call only, passing both key paths to
// the recipe as shell variables; every later call in the process returns the same folder.
const fs::path& Fixtures() {
    static const fs::path folder = MakeFixtures(
        "pack-fixtures", kFixtureRecipe,
        "DEV_PUBLIC_KEY=" + Quote(kDevPublicKey) + " DEV_PRIVATE_KEY=" + Quote(kDevPrivateKey));
    return folder;
}

// Base of every test here: SetUp gives each test its own run folder through StartIn, and the
// helpers build command lines from fixture paths, the two placeholders and shell quoting.
class PackTool : public ToolFolderTest {
protected:
    void SetUp() override { StartIn("pack-test-runs", kTool, Fixtures()); }

    // Runs the default tool; the arguments go in as given, so callers must quote any path
    // themselves.
    ToolRun Run(const std::string& arguments) { return RunCaught(Quote(kTool) + " " + arguments); }

    // The tool at another place, as a package installs it.
    ToolRun RunTool(const fs::path& tool, const std::string& arguments) {
        return RunCaught(Quote(tool.string()) + " " + arguments);
    }

    // Quotes a path under the fixture folder for the shell; F("en/product.msi") gives the fixture
    // folder's en/product.msi in quotes.
    static std::string F(const std::string& relative) { return Quote((Fixtures() / relative).string()); }

    // Paths in test tables: @FIX@ stands for the fixture folder, @WORK@ for
    // the test's own folder.
    std::string Expand(std::string text) const {
        // Each token is replaced wherever it occurs, the search starting over from the front after
        // every replacement; @FIX@ is done before @WORK@.
        for (auto [token, value] : {std::pair<std::string, std::string>{"@FIX@", Fixtures().string()},
                                    std::pair<std::string, std::string>{"@WORK@", work_.string()}})
            for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), value);
        return text;
    }

    // pack with the development key unless told otherwise; `extra` comes
    // before the MSI list.
    ToolRun Pack(const std::string& stub, const std::string& out, const std::string& extra,
                 const std::string& msis = "@FIX@/en/product.msi", const std::string& key = kDevPrivateKey) {
        // Arguments go in a fixed order: stub, key, output, the extra options and then the MSI
        // list last. Stub, extra and msis are expanded, the key is only quoted, so a key path
        // passed here cannot hold placeholders.
        return Run("pack --stub " + Expand(stub) + " --key " + Quote(key) + " --out " + W(out) + " " + Expand(extra) +
                   " " + Expand(msis));
    }
};

// One place for the container: which stub is packed, which option picks the place, and how `list`
// must then name it.
struct PlacementCase {
    // Used as the test name's suffix and as the printed value.
    const char* name;
    // Relative to the fixture folder; the test prefixes @FIX@.
    const char* stub;
    // Empty to leave the choice to the tool.
    const char* option;
    const char* site;  // as `list` names it
    // Picks the second half of the round trip: osslsigncode and certificate table checks when
    // true, byte comparison with the branded bare stub when false.
    bool signedStub;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class PackToolPlacement : public PackTool, public ::testing::WithParamInterface<PlacementCase> {};

// Packs the English package, checks verify, list and extract against the source files, then the
// layout of the chosen place, and last that a second pack gives the same bytes and that a packed
// setup is refused as a stub unless --replace-container is given.
TEST_P(PackToolPlacement, RoundTripGivesBackThePayloadsByteForByte) {
    const PlacementCase& c = GetParam();
    const std::string stub = std::string("@FIX@/") + c.stub;
    ToolRun pack = Pack(stub, "setup.exe", c.option);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;

    ToolRun verify = Run("verify " + W("setup.exe"));
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    ToolRun list = Run("list --json " + W("setup.exe"));
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The case's site must appear in the JSON as a quoted string value.
    EXPECT_NE(list.out.find(std::string("\"site\":\"") + c.site + "\""), std::string::npos) << list.out;
    // The JSON escapes each backslash, so the raw literal holds doubled backslashes where `list`
    // prints single ones.
    EXPECT_NE(list.out.find(R"("text":"x64\\1033\\{11111111-2222-3333-4444-555555555555}\\Pack Test")"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find(R"("id":1001,"kind":"cabinet","text":"cab\\1000\\main.cab")"), std::string::npos)
        << list.out;

    ToolRun extract = Run("extract " + W("setup.exe") + " --out " + W("out"));
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    // Extraction names the package main.msi in its language's folder, whatever the source file was
    // called.
    EXPECT_EQ(ReadBytes(work_ / "out/1033/main.msi"), ReadBytes(Fixtures() / "en/product.msi"));
    EXPECT_EQ(ReadBytes(work_ / "out/1033/main.cab"), ReadBytes(Fixtures() / "en/main.cab"));

    if (c.signedStub) {
        int code = RunShell("osslsigncode verify -in " + W("setup.exe") + " -CAfile " + F("signer.crt") + " >" +
                            W("osslsigncode.log") + " 2>&1");
        EXPECT_EQ(code, 0) << ReadText(work_ / "osslsigncode.log");
        // One WIN_CERTIFICATE entry, 8-byte aligned, reaching to the end.
        Bytes setup = ReadBytes(work_ / "setup.exe");
        // Reads four bytes little-endian; the top byte is widened to uint32_t before the 24-bit
        // shift so the shift never goes through a signed int.
        auto u32 = [&](size_t at) {
            return setup[at] | setup[at + 1] << 8 | setup[at + 2] << 16 | uint32_t{setup[at + 3]} << 24;
        };
        // u32(60) is the PE header's offset; in a PE32+ image the certificate table's data
        // directory entry lies 168 bytes past it (4-byte signature, 20-byte file header, 144 bytes
        // into the optional header), and its size 4 bytes after that.
        uint32_t tableOffset = u32(u32(60) + 168), tableSize = u32(u32(60) + 172);
        // The table must end at the file's last byte, so nothing follows it.
        EXPECT_EQ(uint64_t{tableOffset} + tableSize, setup.size());
        // The first WIN_CERTIFICATE's length equals the table's whole size, so that entry is the
        // table's only one.
        EXPECT_EQ(u32(tableOffset), tableSize);
        EXPECT_EQ(tableSize % 8, 0u);
    } else {
        // The stub with its key and branding written, as `stub` writes it,
        // comes first, unchanged but for the header checksum.
        ToolRun branded = Run("stub --stub " + F(c.stub) + " --key " + Quote(kDevPrivateKey) + " --out " +
                              W("branded.exe") + " " + F("en/product.msi"));
        ASSERT_EQ(branded.exitCode, 0) << branded.err;
        Bytes stub = ReadBytes(work_ / "branded.exe");
        Bytes setup = ReadBytes(work_ / "setup.exe");
        ASSERT_GT(setup.size(), stub.size());
        // The header checksum lies 88 bytes past the PE header (4-byte signature, 20-byte file
        // header, 64 into the optional header). Packing rewrites it, so both copies zero it before
        // comparing; a PE header at 128 puts it at 216.
        size_t checksum = (stub[60] | stub[61] << 8) + 88;
        std::fill_n(stub.begin() + checksum, 4, 0);
        std::fill_n(setup.begin() + checksum, 4, 0);
        // setup was asserted longer above, so walking stub's length through it never reads past
        // its end.
        EXPECT_TRUE(std::equal(stub.begin(), stub.end(), setup.begin()));
    }

    // Same inputs (the output's file name among them: the version resource
    // names it), same bytes; and a packed file used as the stub is refused,
    // unless --replace-container asks to have its container replaced, not a
    // second one added.
    fs::create_directories(work_ / "again");
    // The output keeps the name setup.exe, which the version resource records, so the two runs can
    // match byte for byte.
    ASSERT_EQ(Pack(stub, "again/setup.exe", c.option).exitCode, 0);
    EXPECT_EQ(ReadBytes(work_ / "again/setup.exe"), ReadBytes(work_ / "setup.exe"));
    // A copy under another name, so the packed file can serve as the stub while setup.exe stays
    // for the final comparison.
    fs::copy_file(work_ / "setup.exe", work_ / "packed-stub.exe");
    fs::create_directories(work_ / "repacked");
    // Both runs on the packed stub name the stub's public key explicitly.
    const std::string stubKey = " --stub-public-key " + Quote(kDevPublicKey);
    ToolRun refused = Pack("@WORK@/packed-stub.exe", "repacked/setup.exe", std::string(c.option) + stubKey);
    // 2 is the code for an input refused; 1 is kept for options that do not fit together.
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("packed-stub.exe is already a setup with 1 package(s): pack onto the bare stub, "
                               "msistub-pack stub writes one"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--replace-container"), std::string::npos) << refused.err;
    // The refusal leaves no output file behind.
    EXPECT_FALSE(fs::exists(work_ / "repacked/setup.exe"));
    ToolRun repack =
        Pack("@WORK@/packed-stub.exe", "repacked/setup.exe", std::string(c.option) + stubKey + " --replace-container");
    ASSERT_EQ(repack.exitCode, 0) << repack.err;
    // Replacing the container gives the very bytes that packing the bare stub gave.
    EXPECT_EQ(ReadBytes(work_ / "repacked/setup.exe"), ReadBytes(work_ / "setup.exe"));
}

// Four cases; the last leaves --placement out and expects a signed stub to get the tag.
INSTANTIATE_TEST_SUITE_P(
    Placements, PackToolPlacement,
    ::testing::Values(PlacementCase{"End", "unsigned/msistub.exe", "", "end of file", false},
                      PlacementCase{"Certificate", "signed/msistub.exe", "--placement certificate", "certificate table",
                                    true},
                      PlacementCase{"Tag", "signed/msistub.exe", "--placement tag", "tag certificate 2", true},
                      PlacementCase{"SignedStubDefaultsToTag", "signed/msistub.exe", "", "tag certificate 2", true}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(PackTool, SeveralPackagesGiveSeveralLinesAndALanguageFolderEachOnExtraction) {
    ToolRun pack = Pack("@FIX@/unsigned/msistub.exe", "setup.exe", "", "@FIX@/en/product.msi @FIX@/de/product.msi");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    ToolRun list = Run("list " + W("setup.exe"));
    EXPECT_NE(list.out.find("1002  package  x64\\1031\\{66666666-7777-8888-9999-AAAAAAAAAAAA}\\Pack Test DE"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("1003  cabinet  cab\\1002\\data.cab"), std::string::npos) << list.out;

    ASSERT_EQ(Run("extract " + W("setup.exe") + " --out " + W("out")).exitCode, 0);
    EXPECT_EQ(ReadBytes(work_ / "out/1033/main.msi"), ReadBytes(Fixtures() / "en/product.msi"));
    EXPECT_EQ(ReadBytes(work_ / "out/1033/main.cab"), ReadBytes(Fixtures() / "en/main.cab"));
    // The German package lands under 1031, and its cabinet keeps its own name data.cab there.
    EXPECT_EQ(ReadBytes(work_ / "out/1031/main.msi"), ReadBytes(Fixtures() / "de/product.msi"));
    EXPECT_EQ(ReadBytes(work_ / "out/1031/data.cab"), ReadBytes(Fixtures() / "de/data.cab"));
}

// Two packages whose cabinets have one name and the same bytes share one
// entry, which the cabinet line gives both as owners.
TEST_F(PackTool, IdenticalCabinetsOfTwoPackagesAreStoredOnce) {
    // Byte-identical copies in two folders, so the tool gets two different MSI paths with the same
    // contents.
    for (const char* folder : {"one", "two"}) {
        fs::create_directories(work_ / folder);
        for (const char* name : {"product.msi", "main.cab"})
            fs::copy_file(Fixtures() / "en" / name, work_ / folder / name);
    }
    // The :1031 suffix gives the second package its own language; without it both would claim
    // 1033, which SameMsiTwice shows to be refused.
    ToolRun pack = Pack(kUnsignedStub(), "setup.exe", "", "@WORK@/one/product.msi @WORK@/two/product.msi:1031");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // Same cabinet name and same bytes: two packages but only one cabinet entry.
    EXPECT_NE(pack.out.find("packed 2 packages and 1 cabinet(s)"), std::string::npos) << pack.out;
    // The cabinet's line lists both owners, 1000 and 1002, joined by ';'.
    EXPECT_NE(pack.out.find("cab\\1000;1002\\main.cab"), std::string::npos) << pack.out;
    ASSERT_EQ(Run("extract " + W("setup.exe") + " --out " + W("out")).exitCode, 0);
    for (const char* language : {"1033", "1031"})
        EXPECT_EQ(ReadBytes(work_ / "out" / language / "main.cab"), ReadBytes(Fixtures() / "en/main.cab")) << language;
}

TEST_F(PackTool, OptionsOverrideWhatTheMsiSays) {
    // A copy of main.cab under a name the Media table does not give, so it only passes with
    // --no-cabinet-check (compare CabinetUnderAnotherName).
    fs::copy_file(Fixtures() / "en/main.cab", work_ / "other.cab");
    ToolRun pack = Pack("@FIX@/unsigned/msistub.exe", "setup.exe",
                        "--languages '1033;1031' --product-name 'Renamed Product' --product-code "
                        "'{11111111-2222-3333-4444-555555555555}' --no-cabinet-check --cabinet " +
                            W("other.cab"));
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    ToolRun list = Run("list " + W("setup.exe"));
    // Both languages and the product name come from the options, not from the package.
    EXPECT_NE(list.out.find("x64\\1033;1031\\{11111111-2222-3333-4444-555555555555}\\Renamed Product"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("cab\\1000\\other.cab"), std::string::npos) << list.out;
}

// --product-code only repeats the package's own code: the launcher's folder
// and its sweep go by the manifest's code, Windows Installer by the
// package's. The same code in lower case is the same code, written in upper
// case.
TEST_F(PackTool, ProductCodeInOtherCaseIsThePackagesOwn) {
    // The German package's own code in lower case; list must show it in upper case, as the package
    // holds it.
    ToolRun pack = Pack("@FIX@/unsigned/msistub.exe", "setup.exe", "--product-code '{66666666-7777-8888-9999-aaaaaaaaaaaa}'",
                        "@FIX@/de/product.msi");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    ToolRun list = Run("list " + W("setup.exe"));
    EXPECT_NE(list.out.find("{66666666-7777-8888-9999-AAAAAAAAAAAA}"), std::string::npos) << list.out;
}

// One input that pack must refuse.
struct RefusalCase {
    const char* name;
    const char* stub;
    // Options placed before the MSI list; a std::string so cases can build long or repeated
    // values.
    std::string extra;
    // One or more MSI arguments, shell-quoted where they hold ';'.
    const char* msis;
    const char* key;  // null: the development key
    // A fragment that must appear in stderr once Expand has filled in its placeholders.
    const char* message;
    int exitCode = 2;  // 1 for options that do not fit together
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class PackToolRefusal : public PackTool, public ::testing::WithParamInterface<RefusalCase> {};

// Builds in the run folder the broken stubs any case may name, runs pack, and checks the exit
// code, the message, a one-line stderr, and that neither setup.exe nor setup.exe.partial is left.
TEST_P(PackToolRefusal, ExitsWithItsCodeOneMessageAndNoOutputFile) {
    const RefusalCase& c = GetParam();
    // A PE32 image: the stub with its optional header magic set to 0x10B.
    Bytes pe32 = ReadBytes(Fixtures() / "unsigned/msistub.exe");
    // e_lfanew at byte 60 gives the PE header; the optional header's magic follows the 4-byte
    // signature and 20-byte file header, at +24.
    uint32_t peOffset = pe32[60] | pe32[61] << 8 | pe32[62] << 16 | static_cast<uint32_t>(pe32[63]) << 24;
    pe32[peOffset + 24] = 0x0B;
    pe32[peOffset + 25] = 0x01;
    WriteFileReplacing((work_ / "pe32.exe").string(), pe32);
    // The stub with its resource section's data moved over its headers.
    Bytes overlap = ReadBytes(Fixtures() / "unsigned/msistub.exe");
    // The section table follows the optional header, whose size sits at +20; the number of
    // sections is read from +6. Each section header takes 40 bytes.
    uint32_t sectionTable = peOffset + 24 + (overlap[peOffset + 20] | overlap[peOffset + 21] << 8);
    for (uint32_t at = sectionTable; at < sectionTable + 40u * overlap[peOffset + 6]; at += 40)
        if (std::string(reinterpret_cast<const char*>(&overlap[at]), 5) == ".rsrc")
            for (int i = 0; i < 4; ++i) overlap[at + 20 + i] = i == 0 ? 0x40 : 0;
    WriteFileReplacing((work_ / "overlap.exe").string(), overlap);
    // The stub with the section behind its resources mapped at the resources' address.
    Bytes shared = ReadBytes(Fixtures() / "unsigned/msistub.exe");
    // The loop stops before the last header, so at + 40 always names a following section; that
    // section's VirtualAddress (+12) is set to the one .rsrc has.
    for (uint32_t at = sectionTable; at + 40 < sectionTable + 40u * shared[peOffset + 6]; at += 40)
        if (std::string(reinterpret_cast<const char*>(&shared[at]), 5) == ".rsrc")
            for (int i = 0; i < 4; ++i) shared[at + 40 + 12 + i] = shared[at + 12 + i];
    WriteFileReplacing((work_ / "shared-address.exe").string(), shared);
    // A setup packed at its end and signed afterwards, named as the stub.
    if (std::string(c.stub).find("signed-last") != std::string::npos) {
        ASSERT_EQ(Pack("@FIX@/unsigned/msistub.exe", "packed.exe", "").exitCode, 0);
        ASSERT_EQ(RunShell("osslsigncode sign -certs " + F("signer.crt") + " -key " + F("signer.key") + " -in " +
                           W("packed.exe") + " -out " + W("signed-last.exe") + " >/dev/null 2>&1"),
                  0);
    }
    // One byte more than a u32 length holds; sparse, so it costs no disk.
    std::ofstream(work_ / "huge.cab").close();
    // 1 << 32 is 4294967296, one more than the 4294967295 the refusal names.
    fs::resize_file(work_ / "huge.cab", uint64_t{1} << 32);

    // A null key means the development key; a given key may hold @FIX@ and is expanded.
    ToolRun pack = Pack(c.stub, "setup.exe", c.extra, c.msis, c.key ? Expand(c.key) : kDevPrivateKey);
    EXPECT_EQ(pack.exitCode, c.exitCode) << pack.out << pack.err;
    EXPECT_NE(pack.err.find(Expand(c.message)), std::string::npos) << pack.err;
    // Exactly one newline: the refusal is a single line of stderr.
    EXPECT_EQ(std::count(pack.err.begin(), pack.err.end(), '\n'), 1) << pack.err;
    EXPECT_FALSE(fs::exists(work_ / "setup.exe"));
    EXPECT_FALSE(fs::exists(work_ / "setup.exe.partial"));
    // Removed at once so the sparse 4 GiB file does not stay in the run folder.
    fs::remove(work_ / "huge.cab");
}

// Short names for the refusal table.
const char kUnsigned[] = "@FIX@/unsigned/msistub.exe";
const char kEnglish[] = "@FIX@/en/product.msi";

// `count` times U+8868, two bytes each in code page 932.
std::string Kanji(int count) {
    // Each U+8868 takes three bytes in UTF-8 but two in code page 932: Kanji(200) is 200
    // characters, 600 bytes on the command line and 400 in the code page, so it passes the
    // 255-character limit and meets the byte refusal for language 1041.
    std::string kanji;
    for (int i = 0; i < count; ++i) kanji += "\xE8\xA1\xA8";
    return kanji;
}

// Each case runs as its own test; the exit code is 2 unless the case says 1, which only the two
// cases of options that do not fit together do.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PackToolRefusal,
    ::testing::Values(
        RefusalCase{"StubNotPe32Plus", "@WORK@/pe32.exe", "", kEnglish, nullptr,
                    "not a 64-bit Windows executable (PE32+)"},
        RefusalCase{"KeyNotRsa2048", kUnsigned, "", kEnglish, "@FIX@/weak-private.pem", "is not an RSA-2048 key"},
        RefusalCase{"MissingCabinet", kUnsigned, "", "@FIX@/nocab/product.msi", nullptr, "main.cab of"},
        RefusalCase{"FieldOver255Characters", kUnsigned, "--product-name " + std::string(256, 'n'), kEnglish, nullptr,
                    "takes at most 255"},
        RefusalCase{"FieldOverTheCodePageOfItsLanguage", kUnsigned,
                    "--languages 1041 --product-name " + Kanji(200),
                    kEnglish, nullptr, "400 bytes in code page 932"},
        RefusalCase{"FieldWithBackslash", kUnsigned, "--product-name 'Pack\\Test'", kEnglish, nullptr,
                    "contains a backslash"},
        RefusalCase{"OnlyTheNeutralLanguage", kUnsigned, "--languages '0;00'", kEnglish, nullptr,
                    "never chooses; pass --languages"},
        RefusalCase{"MsiNotX64", kUnsigned, "", "@FIX@/x86/product.msi", nullptr, "is not an x64 package"},
        RefusalCase{"KeyNotTheStubsKey", kUnsigned, "", kEnglish, "@FIX@/other-private.pem",
                    "does not match the verification key of"},
        RefusalCase{"StubPublicKeyNotTheStubsKey", kUnsigned, "--stub-public-key @FIX@/other-public.pem", kEnglish,
                    nullptr, "carries another verification key than"},
        RefusalCase{"StubPackedThenSignedTag", "@WORK@/signed-last.exe", "--placement tag", kEnglish, nullptr,
                    "is a setup that was packed and then signed"},
        RefusalCase{"StubPackedThenSignedCertificate", "@WORK@/signed-last.exe", "--placement certificate", kEnglish,
                    nullptr, "is a setup that was packed and then signed"},
        RefusalCase{"SectionDataOverTheHeaders", "@WORK@/overlap.exe", "", kEnglish, nullptr,
                    "a section's data lie inside its headers"},
        RefusalCase{"SectionsSharingAddresses", "@WORK@/shared-address.exe", "", kEnglish, nullptr,
                    "its sections are not in address order, or overlap in memory"},
        RefusalCase{"ManufacturerOver255Characters", kUnsigned, "", "@FIX@/longmaker/product.msi", nullptr,
                    "the Manufacturer of"},
        RefusalCase{"PublicKeyGivenAsKey", kUnsigned, "", kEnglish, "@FIX@/other-public.pem",
                    "is a public key; --key takes the private half of the pair"},
        RefusalCase{"ProductCodeNotAGuid", kUnsigned, "--product-code '{not-a-guid}'", kEnglish, nullptr,
                    "from --product-code is not a GUID in braces"},
        RefusalCase{"ProductCodeOtherThanThePackagesOwn", kUnsigned,
                    "--product-code '{12345678-1234-1234-1234-123456789abc}'", kEnglish, nullptr,
                    "--product-code {12345678-1234-1234-1234-123456789ABC} differs from the ProductCode of"},
        RefusalCase{"StubWithoutResources", "@FIX@/nokey/msistub.exe", "", kEnglish, nullptr,
                    "has no resource section, so it is no msistub launcher"},

        RefusalCase{"FileBeyond32Bits", kUnsigned, "--no-cabinet-check --cabinet @WORK@/huge.cab", kEnglish, nullptr,
                    "32-bit fields hold at most 4294967295"},
        RefusalCase{"CertificatePlacementUnsigned", kUnsigned, "--placement certificate", kEnglish, nullptr,
                    "has no Authenticode signature"},
        RefusalCase{"EndPlacementSigned", "@FIX@/signed/msistub.exe", "--placement end", kEnglish, nullptr,
                    "would break the signature"},
        RefusalCase{"SameMsiTwice", kUnsigned, "", "@FIX@/en/product.msi @FIX@/en/product.msi", nullptr,
                    "both claim x64 language 1033, so the launcher could never choose"},
        RefusalCase{"WixlTemplatesBothSay1033", kUnsigned, "", "@FIX@/en/product.msi @FIX@/dewixl/product.msi", nullptr,
                    "dewixl/product.msi both claim x64 language 1033, so the launcher could never choose"},
        RefusalCase{"OverlappingLanguagesGiven", kUnsigned, "",
                    "'@FIX@/en/product.msi:1033;1031' @FIX@/dewixl/product.msi:1031", nullptr,
                    "both claim x64 language 1031"},
        RefusalCase{"LanguagesNeitherOnceNorPerMsi", kUnsigned, "--languages 1033 --languages 1031", kEnglish, nullptr,
                    "--languages is given 2 times for 1 MSI packages", 1},
        RefusalCase{"CabinetNotACabinet", kUnsigned, "", "@FIX@/notcab/product.msi", nullptr,
                    "is not a cabinet file (it lacks the \"MSCF\" signature)"},
        RefusalCase{"CabinetLacksAFileOfItsRange", kUnsigned, "", "@FIX@/lacking/product.msi", nullptr,
                    "the cabinet main.cab of @FIX@/lacking/product.msi (Media row 1, File table Sequence 1 to 2) "
                    "lacks readme.txt, which the File table places in it"},
        RefusalCase{"CabinetHoldsAFileBeyondItsRange", kUnsigned, "", "@FIX@/extra/product.msi", nullptr,
                    "(Media row 1, File table Sequence 1 to 2) holds extra.txt, which are no files of its range"},
        RefusalCase{"EmbeddedCabinetLacksAFile", kUnsigned, "", "@FIX@/embedded-lacking/product.msi", nullptr,
                    "the cabinet #inside.cab of @FIX@/embedded-lacking/product.msi (Media row 1, File table Sequence 1 "
                    "to 2) lacks payload.bin, which"},
        RefusalCase{"CabinetUnderAnotherName", kUnsigned, "--cabinet @FIX@/renamed/other.cab", kEnglish, nullptr,
                    "is not one that the Media table of"},
        RefusalCase{"CabinetTheMediaTableNamesLeftOut", kUnsigned, "--cabinet @FIX@/en/main.cab --cabinet @FIX@/de/data.cab",
                    "@FIX@/de/product.msi", nullptr, "is not one that the Media table of"},
        RefusalCase{"CabinetForAnMsiThatEmbedsIts", kUnsigned, "--cabinet @FIX@/en/main.cab", "@FIX@/embedded/product.msi",
                    nullptr, "(it embeds #inside.cab), so it needs no --cabinet"},
        RefusalCase{"MissingMsi", kUnsigned, "", "@FIX@/absent.msi", nullptr, "no MSI package at"},
        RefusalCase{"EmptyMsi", kUnsigned, "", "@FIX@/empty.msi", nullptr, "empty.msi is empty, not an MSI package"},
        RefusalCase{"TextFileAsMsi", kUnsigned, "", "@FIX@/text.msi", nullptr,
                    "lacks the installer database's file signature"},
        RefusalCase{"TruncatedMsi", kUnsigned, "", "@FIX@/truncated.msi", nullptr,
                    "truncated.msi is not a readable installer database"},
        RefusalCase{"PlatformOptionNotX64", kUnsigned, "--platform x86", kEnglish, nullptr,
                    "--platform x86 names a platform the launcher does not install"},
        RefusalCase{"EncryptedKeyWithoutPassPhrase", kUnsigned, "", kEnglish, "@FIX@/encrypted-private.pem",
                    "is encrypted; give its pass phrase with --key-passphrase-env"},
        RefusalCase{"PassPhraseVariableUnset", kUnsigned, "--key-passphrase-env MSISTUB_TEST_UNSET_VARIABLE", kEnglish,
                    "@FIX@/encrypted-private.pem", "MSISTUB_TEST_UNSET_VARIABLE named by --key-passphrase-env is not set"},
        RefusalCase{"WrongPassPhrase", kUnsigned, "--key-passphrase-file @FIX@/text.msi", kEnglish,
                    "@FIX@/encrypted-private.pem", "does not decrypt the private key"},
        RefusalCase{"TwoPassPhraseSources", kUnsigned,
                    "--key-passphrase-env HOME --key-passphrase-file @FIX@/passphrase.txt", kEnglish,
                    "@FIX@/encrypted-private.pem", "either with --key-passphrase-env or with", 1}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Each message names the option or file at fault and says what to do, with
// the tool as a package installs it: the stub it names is the one it found.
TEST_F(PackTool, MessagesNameTheCulpritAndTheNextStep) {
    // A copy of the tool with the bare stub beside it, as in the zip layout, so the message in
    // StubNotAProgramNamesTheStubFound can name that stub.
    fs::create_directories(work_ / "zip");
    fs::copy_file(kTool, work_ / "zip/msistub-pack");
    fs::copy_file(Fixtures() / "unsigned/msistub.exe", work_ / "zip/msistub.exe");
    const std::string zipTool = (work_ / "zip/msistub-pack").string();
    // canonical gives the stub's resolved path, the form the tool prints.
    const std::string zipStub = fs::canonical(work_ / "zip/msistub.exe").string();
    // The shared start of each case's pack command; stub, out and MSI follow.
    const std::string pack = "pack --key " + Quote(kDevPrivateKey) + " ";
    // Tool copy, arguments, exit code, and fragments that must all appear in stderr.
    const struct {
        const char* name;
        std::string tool;
        std::string arguments;
        int exitCode;
        std::vector<std::string> says;
    } cases[] = {
        {"EmptyOut", kTool, pack + "--stub " + F("unsigned/msistub.exe") + " --out '' " + F("en/product.msi"), 2,
         {"--out is empty; name the file to write after it, such as --out setup.exe"}},
        {"OutWhereNoFileCanBeMade", kTool, pack + "--stub " + F("unsigned/msistub.exe") + " --out /proc/setup.exe " +
                                               F("en/product.msi"),
         2, {"cannot write /proc/setup.exe: ", "name a file in a folder you can write", "(/proc does not take it)"}},
        {"ProductNameOutsideTheCodePage", kTool,
         pack + "--stub " + F("unsigned/msistub.exe") + " --out " + W("setup.exe") + " --product-name '\xC5\x81ukasz' " +
             F("en/product.msi"),
         2, {"cannot hold exactly", "--version-product-name, which names the version resource only"}},
        {"NoFallbackLanguageSuggestsAQuotedArgument", kTool,
         pack + "--stub " + F("unsigned/msistub.exe") + " --out " + W("setup.exe") + " " + F("de/product.msi"), 0,
         {"e.g. '" + (Fixtures() / "de/product.msi").string() + ":1031;1033'"}},
        {"StubNotAProgramNamesTheStubFound", zipTool,
         pack + "--stub " + F("text.msi") + " --out " + W("setup.exe") + " " + F("en/product.msi"), 2,
         {"is not a 64-bit Windows executable (PE32+); use the bare launcher stub " + zipStub +
          ", which pack takes when --stub is left out"}},
        {"StubNotAProgramWithoutAStubNearby", kTool,
         pack + "--stub " + F("text.msi") + " --out " + W("setup.exe") + " " + F("en/product.msi"), 2,
         {"use the bare launcher stub msistub.exe that the msistub package holds (beside msistub-pack, or in "
          "../share/msistub/ from its folder), given with --stub PATH"}},
    };
    // NoFallbackLanguageSuggestsAQuotedArgument packs with 0 and leaves setup.exe, which is
    // removed after each case so later ones are not refused for an existing output.
    for (const auto& c : cases) {
        ToolRun run = RunCaught(Quote(c.tool) + " " + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        for (const std::string& text : c.says) EXPECT_NE(run.err.find(text), std::string::npos) << c.name << ": " << run.err;
        fs::remove(work_ / "setup.exe");
    }
}

// The version resource names the setup's own file and the language of its
// first package, as Explorer's Properties and deployment tools show them.
TEST_F(PackTool, VersionResourceNamesTheSetupFileAndTheFirstPackagesLanguage) {
    // Output name, options, MSIs, and the InternalName and language the version resource must then
    // hold.
    const struct {
        const char* out;
        const char* options;
        const char* msis;
        const char* internalName;
        uint16_t language;
    } cases[] = {
        {"produkt-setup.exe", "", "@FIX@/de/product.msi", "produkt-setup", 1031},
        {"setup.exe", "", "@FIX@/de/product.msi @FIX@/en/product.msi", "setup", 1031},
        {"neutral.exe", "", "'@FIX@/en/product.msi:0;1033'", "neutral", 0},
        {"Ünïcode Setup.exe", "--version-language 3079", "@FIX@/de/product.msi", "Ünïcode Setup", 3079},
    };
    // InternalName is the output name without .exe; the language is the first package's first
    // listed one unless --version-language sets it, so '...:0;1033' gives 0.
    for (const auto& c : cases) {
        ToolRun pack = Pack(kUnsignedStub(), c.out, c.options, c.msis);
        ASSERT_EQ(pack.exitCode, 0) << c.out << ": " << pack.err;
        // The resources are read from the packed setup with the library, and the version resource
        // is decoded from them.
        std::vector<ResourceItem> items = ReadStubResources(ReadBytes(work_ / c.out), c.out);
        const ResourceItem* version = FindResource(items, ResourceId(kResourceTypeVersion), ResourceId(1));
        ASSERT_NE(version, nullptr) << c.out;
        std::optional<VersionInfo> info = DecodeVersionInfo(version->data);
        ASSERT_TRUE(info) << c.out;
        EXPECT_EQ(info->strings["InternalName"], c.internalName);
        EXPECT_EQ(info->strings["OriginalFilename"], c.out);
        EXPECT_EQ(info->language, c.language) << c.out;
    }
    // wrestool, which reads what Windows reads, finds the German table.
    ASSERT_EQ(RunShell("wrestool -x -t 16 --raw " + W("produkt-setup.exe") + " -o " + W("version.bin")), 0);
    const std::string raw = ReadText(work_ / "version.bin");
    std::string table;
    // The string table's key in UTF-16LE: each ASCII character followed by a zero byte.
    for (char c : std::string("040704B0")) table += std::string(1, c) + '\0';
    EXPECT_NE(raw.find(table), std::string::npos);
    EXPECT_NE(raw.find(std::string("\x07\x04\xB0\x04", 4)), std::string::npos);  // Translation 0x0407, 1200

    // A signed stub's resources cannot change: the option is branding.
    ToolRun signedStub = Pack("@FIX@/signed/msistub.exe", "signed.exe", "--version-language 1031");
    // 2, not 1: the option is valid, but a signed stub's resources cannot be rewritten.
    EXPECT_EQ(signedStub.exitCode, 2) << signedStub.err;
    ToolRun tooLarge = Pack(kUnsignedStub(), "large.exe", "--version-language 65536");
    // 65536 does not fit a 16-bit language id, so it is a usage error, 1.
    EXPECT_EQ(tooLarge.exitCode, 1) << tooLarge.err;
}

// What the installer looks for in a cabinet is what the File table places
// in its Media row's range; --no-cabinet-check takes a cabinet as given.
TEST_F(PackTool, CabinetsAreCheckedAgainstTheFileTableUnlessToldNotTo) {
    // The fixture folder of each MSI and whether it packs with the check on.
    const struct {
        const char* msi;
        bool packs;
    } cases[] = {
        {"en", true},                 // the demo package
        {"loose", true},              // readme.txt stored beside the package is not looked for
        {"lacking", false},
        {"extra", false},
        {"embedded", true},
        {"embedded-lacking", false},
    };
    for (const auto& c : cases) {
        const std::string msi = std::string("@FIX@/") + c.msi + "/product.msi";
        // --force because every case writes the same setup.exe.
        ToolRun checked = Pack(kUnsigned, "setup.exe", "--force", msi);
        EXPECT_EQ(checked.exitCode, c.packs ? 0 : 2) << c.msi << ": " << checked.err;
        // Each refusal must name the way round it.
        if (!c.packs) EXPECT_NE(checked.err.find("or pass --no-cabinet-check"), std::string::npos) << checked.err;
        ToolRun unchecked = Pack(kUnsigned, "setup.exe", "--force --no-cabinet-check", msi);
        // With the check off every case packs and verifies, the broken cabinets too.
        EXPECT_EQ(unchecked.exitCode, 0) << c.msi << ": " << unchecked.err;
        EXPECT_EQ(Run("verify " + W("setup.exe")).exitCode, 0) << c.msi;
    }
}

TEST_F(PackTool, VerifyFailsOnAChangedSignatureAndOnAnotherKey) {
    // Packed with the development key, whose public half the stub carries.
    ASSERT_EQ(Pack(kUnsigned, "setup.exe", "").exitCode, 0);
    EXPECT_EQ(Run("verify --public-key " + Quote(kDevPublicKey) + " " + W("setup.exe")).exitCode, 0);
    ToolRun otherKey = Run("verify --public-key " + F("other-public.pem") + " " + W("setup.exe"));
    // Another key gives 3, while stderr says the launcher would still install the setup with the
    // key it carries.
    EXPECT_EQ(otherKey.exitCode, 3);
    EXPECT_NE(otherKey.out.find("the setup's launcher checks with"), std::string::npos) << otherKey.out;
    EXPECT_NE(otherKey.err.find("its launcher checks with the key it carries, and would install it"),
              std::string::npos)
        << otherKey.err;

    // The last entry is the cabinet: its signature ends right before the
    // file's final 28-byte trailer.
    Bytes setup = ReadBytes(work_ / "setup.exe");
    // One bit flipped in the last entry; the manifest and the MSI entry stay intact, so only
    // payload 1001 fails.
    setup[setup.size() - 28 - 100] ^= 0x01;
    WriteFileReplacing((work_ / "setup.exe").string(), setup);
    ToolRun verify = Run("verify " + W("setup.exe"));
    EXPECT_EQ(verify.exitCode, 3);
    EXPECT_NE(verify.out.find("payload 1001 (cab\\1000\\main.cab) has a signature that does not verify"),
              std::string::npos)
        << verify.out;
    ToolRun list = Run("list " + W("setup.exe"));
    EXPECT_EQ(list.exitCode, 3);
    EXPECT_NE(list.out.find("SIGNATURE DOES NOT VERIFY"), std::string::npos) << list.out;
    ToolRun extract = Run("extract " + W("setup.exe") + " --out " + W("out"));
    EXPECT_EQ(extract.exitCode, 3);
    // The MSI verified and is written under its name; the cabinet's content is written only as
    // main.cab.unverified.
    EXPECT_TRUE(fs::exists(work_ / "out/1033/main.msi"));
    EXPECT_FALSE(fs::exists(work_ / "out/1033/main.cab"));
    EXPECT_EQ(ReadBytes(work_ / "out/1033/main.cab.unverified"), ReadBytes(Fixtures() / "en/main.cab"));
}

// verify also checks that the Authenticode signature still covers the
// file: each signature's image digest (nested ones too) and its signer.
TEST_F(PackTool, VerifyChecksTheAuthenticodeSignatureOfASignedSetup) {
    // tag.exe packs the signed stub; end.exe packs the unsigned one, which the lines below sign in
    // several ways.
    ASSERT_EQ(Pack("@FIX@/signed/msistub.exe", "tag.exe", "--placement tag").exitCode, 0);
    ASSERT_EQ(Pack("@FIX@/unsigned/msistub.exe", "end.exe", "").exitCode, 0);
    // Signs with a fixture certificate and key named by base name; `how` gives osslsigncode's hash
    // and nesting options.
    auto sign = [&](const std::string& signer, const std::string& in, const std::string& out, const std::string& how) {
        return RunShell("osslsigncode sign -certs " + F(signer + ".crt") + " -key " + F(signer + ".key") + " " + how +
                        " -in " + W(in) + " -out " + W(out) + " >/dev/null 2>&1");
    };
    ASSERT_EQ(sign("signer", "end.exe", "sha1.exe", "-h sha1"), 0);
    // nested.exe keeps sha1.exe's SHA-1 signature and adds a SHA-256 one as nested signature 1.
    ASSERT_EQ(sign("signer2", "sha1.exe", "nested.exe", "-nest -h sha256"), 0);
    ASSERT_EQ(sign("signer", "end.exe", "md5.exe", "-h md5"), 0);
    // nested-md5.exe: a good SHA-1 outer signature over a nested MD5 one, which must fail on its
    // own.
    ASSERT_EQ(sign("signer2", "sha1.exe", "nested-md5.exe", "-nest -h md5"), 0);
    ASSERT_EQ(sign("signer", "end.exe", "sha256.exe", "-h sha256"), 0);
    // Bytes added behind the certificate table, as anyone can add them.
    Bytes appended = ReadBytes(work_ / "sha256.exe");
    // 100 bytes of 0x5A appended after the signed file's end.
    appended.resize(appended.size() + 100, 0x5A);
    WriteFileReplacing((work_ / "appended.exe").string(), appended);
    // The certificates' SHA-256 thumbprints, as the system's certificate
    // dialogs show them.
    auto thumbprint = [&](const std::string& signer) {
        // SHA-256 of the certificate's DER form as upper-case hex with no newline, written into
        // the run folder and read back.
        EXPECT_EQ(RunShell("openssl x509 -in " + F(signer + ".crt") + " -outform DER | sha256sum | cut -c1-64 | "
                           "tr a-f A-F | tr -d '\\n' >" + W(signer + ".thumb")),
                  0);
        Bytes text = ReadBytes(work_ / (signer + ".thumb"));
        return std::string(text.begin(), text.end());
    };
    const std::string issued = "  issued by CN=msistub test signer, certificate SHA-256 " + thumbprint("signer");
    const std::string issued2 =
        "  issued by CN=msistub second test signer, certificate SHA-256 " + thumbprint("signer2");
    // The thumbprint is 64 characters and closes the line.
    ASSERT_EQ(issued.size(), issued.find("SHA-256 ") + 8 + 64);
    // stripped.exe has sha1.exe's signature removed; verify must then say "not signed" and still
    // end with 0.
    ASSERT_EQ(RunShell("osslsigncode remove-signature -in " + W("sha1.exe") + " -out " + W("stripped.exe") +
                       " >/dev/null 2>&1"),
              0);
    // One byte of the launcher's code changed after the tag was packed.
    Bytes flipped = ReadBytes(work_ / "tag.exe");
    // pe is the PE header's offset, table the first section header's; the first section must be
    // .text.
    uint32_t pe = flipped[60] | flipped[61] << 8, table = pe + 24 + (flipped[pe + 20] | flipped[pe + 21] << 8);
    // PointerToRawData of .text, read from its low three bytes.
    uint32_t code = flipped[table + 20] | flipped[table + 21] << 8 | flipped[table + 22] << 16;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&flipped[table]), 5), ".text");
    // A bit 16 bytes into the code, flipped after packing: the container still verifies (3
    // entries), Authenticode must fail.
    flipped[code + 16] ^= 0x01;
    WriteFileReplacing((work_ / "flipped.exe").string(), flipped);

    // Options that start with the file name, the expected code, and fragments to find.
    const struct {
        const char* options;
        int exitCode;
        std::vector<std::string> said;
    } cases[] = {
        {"tag.exe", 0, {"Authenticode: signed by CN=msistub test signer, SHA256 image digest matches\n" + issued}},
        {"sha1.exe", 0, {"Authenticode: signed by CN=msistub test signer, SHA1 image digest matches"}},
        {"nested.exe", 0,
         {"Authenticode: signed by CN=msistub test signer, SHA1 image digest matches\n" + issued,
          "Authenticode nested signature 1: signed by CN=msistub second test signer, SHA256 image digest matches\n" +
              issued2}},
        {"md5.exe", 3, {"Authenticode: signed by CN=msistub test signer, FAILS: the signature signs an MD5 image digest"}},
        {"nested-md5.exe", 3,
         {"SHA1 image digest matches",
          "nested signature 1: signed by CN=msistub second test signer, FAILS: the signature signs an MD5 image "
          "digest, which does not protect the file"}},
        {"appended.exe", 3,
         {"3 entries, all verify", "SHA256 image digest matches",
          "the file was changed after signing: 100 bytes follow the certificate table"}},
        {"flipped.exe", 3, {"FAILS: the file was changed after signing", "3 entries, all verify"}},
        {"stripped.exe", 0, {"Authenticode: not signed"}},
        {"end.exe --require-signature", 3, {"Authenticode: not signed", "has no Authenticode signature"}},
        {"nested.exe --require-signature", 0, {"nested signature 1"}},
    };
    for (const auto& c : cases) {
        // Options begin with the setup's name; stdout and stderr are searched together.
        ToolRun verify = Run("verify " + W("") + c.options);
        EXPECT_EQ(verify.exitCode, c.exitCode) << c.options << ": " << verify.out << verify.err;
        for (const std::string& text : c.said)
            EXPECT_NE((verify.out + verify.err).find(text), std::string::npos) << c.options << ": " << verify.out
                                                                               << verify.err;
    }
}

// The wrong file named, not a damaged setup: each reading command says so in
// one line, with the likeliest reason.
TEST_F(PackTool, ReadingCommandsRefuseAFileWithoutContainer) {
    // A file under the fixture folder and the reason its message must give.
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {{"unsigned/msistub.exe", "most likely the bare stub"},
                          {"readme.txt", "is not a 64-bit Windows program"}};
    for (const Case& c : cases) {
        // Every reading command, list in both formats; extract gets an output folder it must never
        // create here.
        for (const std::string& command : std::vector<std::string>{"list ", "list --json ", "verify ", "extract --out " + W("out") + " "}) {
            ToolRun run = Run(command + F(c.file));
            EXPECT_EQ(run.exitCode, 2) << command << c.file;
            EXPECT_NE(run.err.find("no container found in " + (Fixtures() / c.file).string() + ": "), std::string::npos)
                << command << c.file << ": " << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << command << c.file << ": " << run.err;
            // One line on stderr and nothing on stdout.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
    }
    // No reading command made the output folder.
    EXPECT_FALSE(fs::exists(work_ / "out"));

    // A setup whose last bytes were lost is no bare stub, but a setup that
    // would not install: a failed check (3), not a wrong file (2).
    ASSERT_EQ(Pack(kUnsignedStub(), "setup.exe", "").exitCode, 0);
    // The setup loses its last 100 bytes.
    fs::resize_file(work_ / "setup.exe", fs::file_size(work_ / "setup.exe") - 100);
    for (const std::string& command : std::vector<std::string>{"list ", "verify ", "extract --out " + W("out") + " "}) {
        ToolRun cut = Run(command + W("setup.exe"));
        EXPECT_EQ(cut.exitCode, 3) << command;
        EXPECT_NE(cut.err.find("most likely a setup cut short"), std::string::npos) << cut.err;
        EXPECT_NE(cut.err.find("copy it again from where it was packed"), std::string::npos) << cut.err;
    }
    // extract on the cut setup made no output folder either.
    EXPECT_FALSE(fs::exists(work_ / "out"));
}

// Pack, then sign last: signing and re-signing with another certificate
// keep the container, now in front of the certificate table.
TEST_F(PackTool, SignLastSetupKeepsItsContainerThroughSigningAndResigning) {
    // The end placement, then two signings by osslsigncode, the second over the first.
    ASSERT_EQ(Pack(kUnsigned, "setup.exe", "--placement end").exitCode, 0);
    // An end-placed setup's size is a multiple of 8, the alignment a certificate table must keep.
    EXPECT_EQ(fs::file_size(work_ / "setup.exe") % 8, 0u);
    const struct {
        const char* signer;
        const char* in;
        const char* out;
    } signings[] = {{"signer", "setup.exe", "signed.exe"}, {"signer2", "signed.exe", "resigned.exe"}};
    // The second signing takes signed.exe as input and signs with the second certificate.
    for (const auto& s : signings) {
        const std::string name = s.signer;
        ASSERT_EQ(RunShell("osslsigncode sign -certs " + F(name + ".crt") + " -key " + F(name + ".key") + " -in " +
                           W(s.in) + " -out " + W(s.out) + " >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(RunShell("osslsigncode verify -in " + W(s.out) + " -CAfile " + F(name + ".crt") + " >/dev/null 2>&1"),
                  0)
            << s.out;
        ToolRun verify = Run("verify " + W(s.out));
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        // The container now lies in front of the certificate table and still verifies.
        EXPECT_NE(verify.out.find("(in front of the certificate table): 3 entries, all verify"), std::string::npos)
            << verify.out;
        ToolRun extract = Run("extract " + W(s.out) + " --out " + W(name));
        ASSERT_EQ(extract.exitCode, 0) << extract.err;
        // Each signer's extraction goes to its own folder named after it.
        EXPECT_EQ(ReadBytes(work_ / name / "1033/main.cab"), ReadBytes(Fixtures() / "en/main.cab"));
    }
}

// A signing after packing into the signature replaces the container; the
// readers say so and how to do it right, instead of only "no manifest".
TEST_F(PackTool, ResignedSignaturePlacementsNameTheLikelyCause) {
    // Each signature placement, re-signed with the second certificate, whose signature replaces
    // the one that held the container.
    for (const char* placement : {"tag", "certificate"}) {
        const std::string setup = std::string(placement) + ".exe", resigned = std::string(placement) + "-resigned.exe";
        ASSERT_EQ(Pack("@FIX@/signed/msistub.exe", setup, std::string("--placement ") + placement).exitCode, 0);
        ASSERT_EQ(RunShell("osslsigncode sign -certs " + F("signer2.crt") + " -key " + F("signer2.key") + " -in " +
                           W(setup) + " -out " + W(resigned) + " >/dev/null 2>&1"),
                  0);
        ToolRun verify = Run("verify " + W(resigned));
        // 2: the file holds no container, not a container that fails its check.
        EXPECT_EQ(verify.exitCode, 2) << placement;
        EXPECT_NE(verify.err.find("no container found in " + (work_ / resigned).string() +
                                  ": the file has an Authenticode signature but no container"),
                  std::string::npos)
            << placement << ": " << verify.err;
        EXPECT_NE(verify.err.find("the new signature replaced the container; pack again, or pack with --placement end "
                                  "and sign last"),
                  std::string::npos)
            << placement << ": " << verify.err;
    }
    // The hint is only for a signed file; the bare unsigned stub must not get it.
    ToolRun unsignedStub = Run("verify " + F("unsigned/msistub.exe"));
    EXPECT_EQ(unsignedStub.err.find("replaced the container"), std::string::npos) << unsignedStub.err;
}

// The readers check with the key the setup's stub carries, as its launcher
// will, and print its fingerprint; --public-key adds a requirement.
TEST_F(PackTool, ReadersCheckWithTheStubsOwnKey) {
    ASSERT_EQ(Pack(kUnsigned, "setup.exe", "").exitCode, 0);
    // The reference fingerprint: SHA-256 of the public key's DER form, as sha256sum prints it in
    // lower-case hex.
    FILE* digest = ::popen(("openssl pkey -pubin -in " + Quote(kDevPublicKey) +
                            " -outform DER | sha256sum | cut -c1-64").c_str(), "r");
    // Zero-filled, so the 64 characters read stay terminated when appended to a string.
    char hex[65] = {};
    ASSERT_EQ(std::fread(hex, 1, 64, digest), 64u);
    ::pclose(digest);
    ToolRun list = Run("list " + W("setup.exe"));
    EXPECT_NE(list.out.find(std::string("verification key (the stub's): SHA256:") + hex), std::string::npos)
        << list.out;
    ToolRun other = Run("verify --public-key " + F("other-public.pem") + " " + W("setup.exe"));
    EXPECT_EQ(other.exitCode, 3);
    // The message names the key that was given and says the setup's own was used.
    EXPECT_NE(other.out.find("not with " + (Fixtures() / "other-public.pem").string()), std::string::npos)
        << other.out;
    // A program that is no msistub launcher holds no container either.
    ToolRun notepad = Run("verify " + F("nokey/msistub.exe"));
    EXPECT_EQ(notepad.exitCode, 2);
    EXPECT_NE(notepad.err.find("no container found in"), std::string::npos) << notepad.err;
}

TEST_F(PackTool, KeygenMakesAPairThatPacksAndVerifiesAndKeepsExistingFiles) {
    // A fresh pair; the private key must have no group or other permissions.
    ToolRun keygen = Run("keygen --out-private " + W("key.pem") + " --out-public " + W("key.pub.pem"));
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    EXPECT_EQ(fs::status(work_ / "key.pem").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // A stub built with the new key, as a vendor's build makes one.
    ASSERT_EQ(RunShell("cd " + W("") + " && openssl rsa -pubin -in key.pub.pem -outform MSBLOB -out key.blob 2>/dev/null"
                       " && cp " + F("stub.rc") + " " + F("stub.c") + " . && x86_64-w64-mingw32-windres stub.rc -O coff"
                       " -o stub.res && x86_64-w64-mingw32-gcc-posix -Os -s -o stub.exe stub.c stub.res"),
              0);
    // Packed with the new private key, the new public half naming the stub's key.
    ToolRun pack = Pack("@WORK@/stub.exe", "setup.exe", "--stub-public-key " + W("key.pub.pem"), kEnglish,
                        (work_ / "key.pem").string());
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_EQ(Run("verify --public-key " + W("key.pub.pem") + " " + W("setup.exe")).exitCode, 0);
    // The development key is not the one the stub carries, so verify fails with 3.
    EXPECT_EQ(Run("verify --public-key " + Quote(kDevPublicKey) + " " + W("setup.exe")).exitCode, 3);

    Bytes before = ReadBytes(work_ / "key.pem");
    // key.pem exists: keygen refuses with 2, points to --force, and leaves key.pem unchanged.
    ToolRun again = Run("keygen --out-private " + W("key.pem") + " --out-public " + W("other.pub.pem"));
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    EXPECT_EQ(ReadBytes(work_ / "key.pem"), before);
}

// The output never replaces a file the command reads, --force or not, and
// replaces an earlier setup only with --force.
TEST_F(PackTool, OutputNeverReplacesAnInputAndAnOldSetupOnlyWithForce) {
    // Every input sits in the run folder, so each can be named as the output.
    for (const char* name : {"product.msi", "main.cab"}) fs::copy_file(Fixtures() / "en" / name, work_ / name);
    fs::copy_file(Fixtures() / "unsigned/msistub.exe", work_ / "msistub.exe");
    fs::copy_file(kDevPrivateKey, work_ / "key.pem");
    const std::string key = (work_ / "key.pem").string();
    // An output that is any input is refused even with --force, and that input keeps its bytes.
    for (const char* input : {"msistub.exe", "product.msi", "main.cab", "key.pem"}) {
        Bytes before = ReadBytes(work_ / input);
        ToolRun pack = Pack("@WORK@/msistub.exe", input, "--force", "@WORK@/product.msi", key);
        EXPECT_EQ(pack.exitCode, 2) << input;
        EXPECT_NE(pack.err.find("is the same file as the input"), std::string::npos) << input << ": " << pack.err;
        EXPECT_EQ(ReadBytes(work_ / input), before) << input;
    }

    fs::create_directories(work_ / "folder");
    // A folder as the output is refused with 2.
    ToolRun folder = Pack("@WORK@/msistub.exe", "folder", "--force", "@WORK@/product.msi", key);
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_NE(folder.err.find("is a folder; name the setup file to write"), std::string::npos) << folder.err;

    // A file that is no setup: without --force pack keeps it, with --force replaces it.
    WriteFileReplacing((work_ / "setup.exe").string(), Bytes{'o', 'l', 'd'});
    ToolRun keep = Pack("@WORK@/msistub.exe", "setup.exe", "", "@WORK@/product.msi", key);
    EXPECT_EQ(keep.exitCode, 2);
    EXPECT_NE(keep.err.find("exists already; pass --force to replace it"), std::string::npos) << keep.err;
    EXPECT_EQ(ReadBytes(work_ / "setup.exe"), (Bytes{'o', 'l', 'd'}));
    ToolRun replace = Pack("@WORK@/msistub.exe", "setup.exe", "--force", "@WORK@/product.msi", key);
    ASSERT_EQ(replace.exitCode, 0) << replace.err;
    EXPECT_EQ(Run("verify " + W("setup.exe")).exitCode, 0);
}

nlohmann::json ParseJson(const ToolRun& run) {
    // No callback and no exceptions: unparseable output gives a discarded value, which fails the
    // EXPECT instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << run.out;
    return parsed;
}

// The language lists of the package records only, in order; cabinet records are skipped.
std::vector<std::vector<std::string>> PackageLanguages(const nlohmann::json& records) {
    std::vector<std::vector<std::string>> languages;
    for (const nlohmann::json& record : records)
        if (record.value("kind", "") == "package") languages.push_back(record["languages"]);
    return languages;
}

// Two wixl packages both say 1033 in their Template; each way of giving one
// of them its own languages makes a setup whose lines differ.
TEST_F(PackTool, EachMsiCanBeGivenItsOwnLanguages) {
    // Options, MSIs and the languages each package line must list.
    struct Case {
        std::string extra;
        std::string msis;
        std::vector<std::vector<std::string>> languages;
    };
    // Languages come as a ':' suffix on an MSI, as one --languages per MSI in order, or as one
    // --languages for the first and a suffix on the second.
    const Case cases[] = {
        {"", "@FIX@/en/product.msi @FIX@/dewixl/product.msi:1031", {{"1033"}, {"1031"}}},
        {"--languages 1033 --languages '1031;3079'", "@FIX@/en/product.msi @FIX@/dewixl/product.msi",
         {{"1033"}, {"1031", "3079"}}},
        {"--languages 2057", "@FIX@/en/product.msi '@FIX@/dewixl/product.msi:1031;3079'", {{"2057"}, {"1031", "3079"}}},
    };
    for (const Case& c : cases) {
        // --force since every case writes setup.exe.
        ToolRun pack = Pack(kUnsigned, "setup.exe", c.extra + " --force", c.msis);
        ASSERT_EQ(pack.exitCode, 0) << c.extra << " " << c.msis << ": " << pack.err;
        ToolRun list = Run("list --json " + W("setup.exe"));
        ASSERT_EQ(list.exitCode, 0) << list.err;
        nlohmann::json parsed = ParseJson(list);
        // The first blob's records, compared as lists of strings.
        EXPECT_EQ(PackageLanguages(parsed["blobs"][0]["records"]), c.languages) << c.extra << " " << c.msis;
    }
}

// The launcher falls back to 1033; without a line for it, users of other
// languages get nothing, and pack says so, in text and in --json.
TEST_F(PackTool, WarnsWhenNoLineServesUsersOfOtherLanguages) {
    // MSIs and whether the warning about 1033 is expected.
    const struct {
        const char* msis;
        bool warns;
    } cases[] = {
        {"@FIX@/de/product.msi", true},
        {"'@FIX@/de/product.msi:1031;3079'", true},
        {"@FIX@/en/product.msi @FIX@/de/product.msi", false},
        {"'@FIX@/de/product.msi:1031;66569'", false},  // 0x10409 counts as 1033
    };
    for (const auto& c : cases) {
        // Each case twice: as text, and with --json, where the warning is also counted in the
        // report's warnings.
        for (bool json : {false, true}) {
            ToolRun pack = Pack(kUnsignedStub(), "setup.exe", json ? "--force --json" : "--force", c.msis);
            ASSERT_EQ(pack.exitCode, 0) << c.msis << ": " << pack.err;
            // In both modes the warning goes to stderr.
            const bool warned = pack.err.find("warning: no package line lists 1033") != std::string::npos;
            EXPECT_EQ(warned, c.warns) << c.msis << ": " << pack.err;
            if (c.warns) EXPECT_NE(pack.err.find("only users whose Windows language is 1031"), std::string::npos);
            if (!json) continue;
            nlohmann::json report = ParseJson(pack);
            EXPECT_EQ(report["warnings"].size(), c.warns ? 1u : 0u) << pack.out;
        }
    }
}

// Lower-case hex of SHA-256, the form pack --json gives.
std::string Sha256Of(const Bytes& content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
    std::ostringstream hex;
    // int{} prints the byte as a number; setw and setfill pad each byte to two digits, 0x0A giving
    // "0a".
    for (unsigned int i = 0; i < length; ++i) hex << std::hex << std::setw(2) << std::setfill('0') << int{digest[i]};
    return hex.str();
}

// What a release script reads from pack --json, checked against the files
// and against what list --json reads back from the setup.
TEST_F(PackTool, PackJsonReportsTheSetupItsLinesAndEveryEntry) {
    // Two packages make four lines: English package, its cabinet, German package, its cabinet.
    ToolRun pack = Pack(kUnsigned, "setup.exe", "--json", "@FIX@/en/product.msi @FIX@/de/product.msi");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    nlohmann::json report = ParseJson(pack);
    // setup, size and placement describe the file written; "end" since the stub is unsigned.
    EXPECT_EQ(report["setup"], (work_ / "setup.exe").string());
    EXPECT_EQ(report["size"], fs::file_size(work_ / "setup.exe"));
    EXPECT_EQ(report["placement"], "end");

    // The id and source of each line, in the order pack reports them.
    const std::pair<uint32_t, fs::path> sources[] = {{1000, Fixtures() / "en/product.msi"},
                                                     {1001, Fixtures() / "en/main.cab"},
                                                     {1002, Fixtures() / "de/product.msi"},
                                                     {1003, Fixtures() / "de/data.cab"}};
    ASSERT_EQ(report["lines"].size(), 4u) << pack.out;
    // The third line is the German package.
    const nlohmann::json& german = report["lines"][2];
    EXPECT_EQ(german["kind"], "package");
    EXPECT_EQ(german["platform"], "x64");
    EXPECT_EQ(german["languages"], nlohmann::json::array({"1031"}));
    EXPECT_EQ(german["productCode"], "{66666666-7777-8888-9999-AAAAAAAAAAAA}");
    EXPECT_EQ(german["productName"], "Pack Test DE");
    EXPECT_EQ(report["lines"][3]["kind"], "cabinet");
    // data.cab's only owner is the German package, 1002.
    EXPECT_EQ(report["lines"][3]["owners"], nlohmann::json::array({1002}));
    EXPECT_EQ(report["lines"][3]["name"], "data.cab");
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(report["lines"][i]["id"], sources[i].first);
        EXPECT_EQ(report["lines"][i]["source"], sources[i].second.string());
    }

    // A manifest entry comes first, then one entry per line.
    ASSERT_EQ(report["entries"].size(), 5u);
    EXPECT_EQ(report["entries"][0]["type"], "manifest");
    // Entries are matched by id, not by position; each one's size and digest must be those of its
    // source file.
    for (const auto& [id, path] : sources) {
        auto entry = std::find_if(report["entries"].begin(), report["entries"].end(),
                                  [&](const nlohmann::json& e) { return e["id"] == id; });
        ASSERT_NE(entry, report["entries"].end()) << id;
        EXPECT_EQ((*entry)["contentSize"], fs::file_size(path)) << id;
        EXPECT_EQ((*entry)["sha256"], Sha256Of(ReadBytes(path))) << id;
        EXPECT_GT((*entry)["storedSize"].get<uint64_t>(), 0u) << id;
    }

    nlohmann::json listed = ParseJson(Run("list --json " + W("setup.exe")));
    const nlohmann::json& records = listed["blobs"][0]["records"];
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // list cannot know the source paths, so everything but source must match.
        nlohmann::json line = report["lines"][i];
        line.erase("source");
        EXPECT_EQ(records[i], line) << i;
    }
    // list --json gives the same digest of every entry's content as pack did.
    const nlohmann::json& listedEntries = listed["blobs"][0]["entries"];
    ASSERT_EQ(listedEntries.size(), report["entries"].size());
    for (size_t e = 0; e < listedEntries.size(); ++e)
        EXPECT_EQ(listedEntries[e]["sha256"], report["entries"][e]["sha256"]) << e;
}

// The header checksum over the whole file, word by word, as the loader and
// the signing tools compute it.
uint32_t WholeFilePeChecksum(const Bytes& image) {
    // The checksum field's offset, as in the round trip; its four bytes count as zero.
    const size_t field = (image[60] | image[61] << 8) + 88;
    // Indices past the end read as zero, which pads an odd-length image with one zero byte.
    auto byteAt = [&](size_t i) -> uint32_t {
        return i >= image.size() || (i >= field && i < field + 4) ? 0 : image[i];
    };
    uint32_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        // Sums 16-bit little-endian words, folding the carry back into the low 16 bits after each
        // addition.
        sum += byteAt(i) | byteAt(i + 1) << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // The file's length is added last; a folded sum of 0xFFFF for a 0x200-byte file gives 0x101FF.
    return sum + static_cast<uint32_t>(image.size());
}

// A cabinet that the packer reads in several pieces and a byte comes back
// whole; its data is the stream that compressing it in one call gives (or
// the stored form of noise), and the header checksum, put in after the
// chain was copied in pieces, is right over the file.
TEST_F(PackTool, APayloadOfSeveralPiecesComesBackWholeAndTheChecksumCoversTheFile) {
    // Stub, placement option and whether the cabinet is compressible text or noise.
    struct Case {
        const char* name;
        const char* stub;
        const char* option;
        bool text;
    };
    const Case cases[] = {
        {"noise-end", "@FIX@/unsigned/msistub.exe", "", false},
        {"text-end", "@FIX@/unsigned/msistub.exe", "", true},
        {"text-certificate", "@FIX@/signed/msistub.exe", "--placement certificate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(work_ / c.name);
        fs::copy_file(Fixtures() / "en/product.msi", work_ / c.name / "product.msi");
        Bytes cabinet;
        // A fixed seed, so each run makes the same cabinet.
        std::mt19937 generator(5);
        // Grows the content past three pieces, then trims it to 3 * kPieceSize + 1 bytes: three
        // full pieces and a fourth of one byte.
        while (cabinet.size() < 3 * kPieceSize + 1) {
            std::string line = c.text ? "file " + std::to_string(generator() % 5000) + " copied\n"
                                      : std::string(1, static_cast<char>(generator()));
            cabinet.insert(cabinet.end(), line.begin(), line.end());
        }
        cabinet.resize(3 * kPieceSize + 1);
        WriteFileReplacing((work_ / c.name / "main.cab").string(), cabinet);

        const std::string folder = std::string("@WORK@/") + c.name;
        // --no-cabinet-check because the cabinet's bytes are no real cabinet.
        ToolRun pack = Pack(c.stub, std::string(c.name) + "/setup.exe",
                            std::string(c.option) + " --json --no-cabinet-check", folder + "/product.msi");
        ASSERT_EQ(pack.exitCode, 0) << pack.err;
        ToolRun extract = Run("extract " + W(std::string(c.name) + "/setup.exe") + " --out " + W(std::string(c.name) + "/out"));
        ASSERT_EQ(extract.exitCode, 0) << extract.err;
        // EXPECT_TRUE on == keeps a failure from printing the large buffers.
        EXPECT_TRUE(ReadBytes(work_ / c.name / "out/1033/main.cab") == cabinet);

        // compressBound gives room enough; compress2 then sets deflatedSize to the stream's real
        // length.
        uLongf deflatedSize = compressBound(static_cast<uLong>(cabinet.size()));
        Bytes deflated(deflatedSize);
        ASSERT_EQ(compress2(deflated.data(), &deflatedSize, cabinet.data(), static_cast<uLong>(cabinet.size()),
                            Z_BEST_COMPRESSION),
                  Z_OK);
        // The stored zlib form: 2 header bytes, 5 per stored block of at most 65535 bytes, the
        // content, and a 4-byte Adler-32. 100000 bytes need 2 blocks: 2 + 10 + 100000 + 4 =
        // 100016.
        const uint64_t storedSize = 2 + 5 * ((cabinet.size() + 65534) / 65535) + cabinet.size() + 4;
        nlohmann::json report = ParseJson(pack);
        // Manifest, MSI and cabinet; the cabinet is the third entry.
        ASSERT_EQ(report["entries"].size(), 3u);
        EXPECT_EQ(report["entries"][2]["id"], 1001);
        // Text must take as many bytes as level-9 compress2 gives; noise must be stored.
        EXPECT_EQ(report["entries"][2]["storedSize"], c.text ? uint64_t{deflatedSize} : storedSize);

        Bytes setup = ReadBytes(work_ / c.name / "setup.exe");
        EXPECT_EQ(report["size"], setup.size());
        const size_t field = (setup[60] | setup[61] << 8) + 88;
        // The checksum the tool wrote must match one computed over the finished file.
        EXPECT_EQ(ReadU32Le(setup.data() + field), WholeFilePeChecksum(setup));
    }
}

// The readers take a large payload in pieces and digest it to its last
// byte: a byte changed in its first or its last piece, in a zlib stream kept
// whole (stored blocks, the Adler-32 put right), fails its signature, and
// extract writes that content only under ".unverified".
TEST_F(PackTool, AChangedByteInAnyPieceOfALargePayloadFailsItsSignature) {
    fs::create_directories(work_ / "in");
    fs::copy_file(Fixtures() / "en/product.msi", work_ / "in/product.msi");
    // Random bytes, so the packer stores them (asserted below) and a changed content byte is a
    // changed byte of the stream.
    Bytes cabinet(3 * kPieceSize + 1);
    std::mt19937 generator(7);
    for (uint8_t& byte : cabinet) byte = static_cast<uint8_t>(generator());
    WriteFileReplacing((work_ / "in/main.cab").string(), cabinet);
    ASSERT_EQ(Pack(kUnsigned, "good.exe", "--no-cabinet-check", "@WORK@/in/product.msi").exitCode, 0);
    const Bytes good = ReadBytes(work_ / "good.exe");
    // Walks the container's entries; the last is the cabinet.
    ChainWalk walk = WalkEntryChain(good.data(), good.size());
    ASSERT_TRUE(walk.reachedManifest);
    const ChainEntry& entry = walk.entries.back();
    // The length of the stored form; otherwise the offsets below would not hold.
    ASSERT_EQ(entry.dataLength, 2 + 5 * ((cabinet.size() + 65534) / 65535) + cabinet.size() + 4) << "not stored";

    // One byte in the first piece and one in the last.
    for (size_t at : {size_t{10}, cabinet.size() - 10}) {
        SCOPED_TRACE(at);
        Bytes changed = cabinet;
        changed[at] ^= 0x01;
        Bytes setup = good;
        // Content byte `at` lies past the 2 header bytes and the 5-byte headers of every block up
        // to and including its own: at = 10 lies 2 + 5 + 10 = 17 bytes into the data.
        setup[entry.dataOffset + 2 + 5 * (at / 65535 + 1) + at] ^= 0x01;
        // Adler-32 of the changed content; adler32 starts from 1.
        const uLong adler = adler32(1, changed.data(), static_cast<uInt>(changed.size()));
        // zlib's trailer is big-endian, top byte first; the stream stays valid, so only the
        // signature can catch the change.
        for (int i = 0; i < 4; ++i)
            setup[entry.dataOffset + entry.dataLength - 4 + i] = static_cast<uint8_t>(adler >> (24 - 8 * i));
        WriteFileReplacing((work_ / "setup.exe").string(), setup);

        ToolRun verify = Run("verify " + W("setup.exe"));
        EXPECT_EQ(verify.exitCode, 3) << verify.out << verify.err;
        EXPECT_NE(verify.out.find("payload 1001 (cab\\1000\\main.cab) has a signature that does not verify"),
                  std::string::npos)
            << verify.out;
        // Clears the previous position's extraction.
        fs::remove_all(work_ / "out");
        ToolRun extract = Run("extract " + W("setup.exe") + " --out " + W("out"));
        EXPECT_EQ(extract.exitCode, 3) << extract.err;
        EXPECT_FALSE(fs::exists(work_ / "out/1033/main.cab"));
        EXPECT_TRUE(ReadBytes(work_ / "out/1033/main.cab.unverified") == changed);
    }
}

// An encrypted key opens with its pass phrase from a variable or a file.
TEST_F(PackTool, EncryptedKeyPacksWithItsPassPhraseFromAVariableOrAFile) {
    // Set in the test's own process, so the tool's process inherits it.
    ASSERT_EQ(::setenv("MSISTUB_TEST_PASS_PHRASE", "open-sesame", 1), 0);
    for (const std::string& option : std::vector<std::string>
         {"--key-passphrase-env MSISTUB_TEST_PASS_PHRASE", "--key-passphrase-file " + F("passphrase.txt")}) {
        // The encrypted key with each source of its pass phrase; --force since both write
        // setup.exe.
        ToolRun pack = Pack(kUnsigned, "setup.exe", option + " --force", kEnglish,
                            (Fixtures() / "encrypted-private.pem").string());
        ASSERT_EQ(pack.exitCode, 0) << option << ": " << pack.err;
        EXPECT_EQ(Run("verify " + W("setup.exe")).exitCode, 0) << option;
    }
    ::unsetenv("MSISTUB_TEST_PASS_PHRASE");
}

TEST_F(PackTool, QuietPrintsNothingAndVersionIsTheProjects) {
    // --quiet packs with nothing on stdout or stderr.
    ToolRun pack = Pack(kUnsigned, "setup.exe", "--quiet");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_EQ(pack.out + pack.err, "");
    // -q for each reader; extract still writes its files.
    for (const std::string& command : std::vector<std::string>{"list -q ", "verify -q ", "extract -q --out " + W("out") + " "}) {
        ToolRun run = Run(command + W("setup.exe"));
        EXPECT_EQ(run.exitCode, 0) << command << run.err;
        EXPECT_EQ(run.out + run.err, "") << command;
    }
    EXPECT_TRUE(fs::exists(work_ / "out/1033/main.msi"));
    // --version answers wherever it stands, before any required option.
    for (const char* command : {"--version", "pack --version", "extract --out x --version", "list --json --version"}) {
        ToolRun version = Run(command);
        EXPECT_EQ(version.exitCode, 0) << command;
        EXPECT_EQ(version.out, "msistub-pack " MSISTUB_VERSION "\n") << command;
    }
}

// The packages put the launcher beside msistub-pack (the Windows zip) or in
// ../share/msistub/ from its folder (the Debian package); pack and stub take
// it from there when no --stub is given, and --version names it with the
// version its resource states. Each layout holds a copy of the real tool.
TEST_F(PackTool, FindsTheLauncherBesideItselfOrInShareWhenNoStubIsGiven) {
    struct Layout {
        const char* tool;
        const char* stub;
    };
    // The launcher each layout gets: the fixture stub with a version
    // resource written by `stub`, which found the plain stub beside itself.
    fs::create_directories(work_ / "plain");
    // A plain copy of tool and bare stub; `stub` run there finds the stub beside the tool and
    // brands it with version 2.1.0.
    fs::copy_file(kTool, work_ / "plain/msistub-pack");
    fs::copy_file(Fixtures() / "unsigned/msistub.exe", work_ / "plain/msistub.exe");
    ToolRun branded = RunTool(work_ / "plain/msistub-pack", "stub --key " + Quote(kDevPrivateKey) +
                                                               " --product-version 2.1.0 --out " + W("branded.exe") +
                                                               " " + F("en/product.msi"));
    ASSERT_EQ(branded.exitCode, 0) << branded.err;
    // The zip layout has tool and stub in one folder; the Debian layout has usr/bin and
    // usr/share/msistub.
    for (const Layout& layout : {Layout{"zip/msistub-pack", "zip/msistub.exe"},
                                 Layout{"root/usr/bin/msistub-pack", "root/usr/share/msistub/msistub.exe"}}) {
        fs::create_directories((work_ / layout.tool).parent_path());
        fs::create_directories((work_ / layout.stub).parent_path());
        fs::copy_file(kTool, work_ / layout.tool);
        fs::copy_file(work_ / "branded.exe", work_ / layout.stub);
        // Named setup.exe, as the stub's version resource names the setup.
        const std::string setup = fs::path(layout.tool).parent_path().string() + "/setup.exe";
        // No --stub: the tool must find the branded launcher from its own place.
        ToolRun pack = RunTool(work_ / layout.tool, "pack --key " + Quote(kDevPrivateKey) +
                                                       " --product-version 2.1.0 --out " + W(setup) + " " +
                                                       F("en/product.msi"));
        ASSERT_EQ(pack.exitCode, 0) << layout.tool << ": " << pack.err;
        EXPECT_EQ(Run("verify " + W(setup)).exitCode, 0) << layout.tool;
        // The setup starts with the launcher found, branded as before (its
        // checksum aside).
        Bytes stub = ReadBytes(work_ / layout.stub), packed = ReadBytes(work_ / setup);
        ASSERT_GT(packed.size(), stub.size());
        size_t checksum = (stub[60] | stub[61] << 8) + 88;
        std::fill_n(stub.begin() + checksum, 4, 0);
        std::fill_n(packed.begin() + checksum, 4, 0);
        EXPECT_TRUE(std::equal(stub.begin(), stub.end(), packed.begin())) << layout.tool;

        ToolRun version = RunTool(work_ / layout.tool, "--version");
        EXPECT_EQ(version.exitCode, 0);
        // The second line names the stub found, by resolved path, and the version its resource
        // holds.
        EXPECT_EQ(version.out, "msistub-pack " MSISTUB_VERSION "\nmsistub.exe 2.1.0 (" +
                                   fs::canonical(work_ / layout.stub).string() + ")\n");
    }

    // Neither place: exit code 1, and the message names both and says what to do.
    fs::create_directories(work_ / "bare/bin");
    // A tool copy with no stub in either place.
    fs::copy_file(kTool, work_ / "bare/bin/msistub-pack");
    for (const std::string& command : {std::string("pack"), std::string("stub")}) {
        ToolRun run = RunTool(work_ / "bare/bin/msistub-pack", command + " --key " + Quote(kDevPrivateKey) +
                                                                   " --out " + W("none.exe") + " " + F("en/product.msi"));
        EXPECT_EQ(run.exitCode, 1) << command;
        // The message names both paths under the resolved parent of the tool's folder.
        const std::string bare = fs::canonical(work_ / "bare").string();
        EXPECT_NE(run.err.find("none found at " + bare + "/bin/msistub.exe or " + bare + "/share/msistub/msistub.exe"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("pass --stub PATH"), std::string::npos) << run.err;
        // Neither command writes an output.
        EXPECT_FALSE(fs::exists(work_ / "none.exe")) << command;
    }
    // --version still answers, with no line for a stub.
    EXPECT_EQ(RunTool(work_ / "bare/bin/msistub-pack", "--version").out, "msistub-pack " MSISTUB_VERSION "\n");
}

TEST_F(PackTool, UsageErrorsExitWithOneAndHelpWithZero) {
    // No command, missing required options, an unknown placement and an unknown command all end
    // with 1.
    EXPECT_EQ(Run("").exitCode, 1);
    EXPECT_EQ(Run("pack --stub " + F("unsigned/msistub.exe")).exitCode, 1);
    EXPECT_EQ(Run("pack --placement nowhere").exitCode, 1);
    EXPECT_EQ(Run("frobnicate").exitCode, 1);
    ToolRun missing = Run("pack --stub " + F("unsigned/msistub.exe"));
    // rfind from 0 tests that the message begins with the tool's name.
    EXPECT_EQ(missing.err.rfind("msistub-pack: ", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("see msistub-pack pack --help"), std::string::npos) << missing.err;
    // The tool and each command answer --help with 0, usage and the exit codes.
    for (const char* command : {"", "keygen ", "pack ", "list ", "extract ", "verify "}) {
        ToolRun help = Run(std::string(command) + "--help");
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_NE(help.out.find("Usage:"), std::string::npos) << command;
        EXPECT_NE(help.out.find("Exit codes: 0 done; 1 usage error"), std::string::npos) << command;
    }
}

// The 4 GiB limit of the whole setup file, reached with a small limit through
// the library: every file fits on its own, the result does not.
TEST_F(PackTool, RefusesASetupBeyondTheSizeLimitWithoutWritingIt) {
    // Options filled in directly; RunPack refuses by throwing PackError.
    PackOptions options;
    options.stubPath = (Fixtures() / "unsigned/msistub.exe").string();
    options.privateKeyPath = kDevPrivateKey;
    options.outputPath = (work_ / "setup.exe").string();
    options.msiPaths = {(Fixtures() / "en/product.msi").string()};
    // The limit is the largest single input plus 1000: a 300000-byte cabinet and a 100000-byte
    // stub give 301000, enough for either file, not for the setup.
    uint64_t largest = std::max(fs::file_size(Fixtures() / "en/main.cab"), fs::file_size(options.stubPath));
    options.sizeLimit = largest + 1000;
    std::ostringstream out, warnings;
    try {
        // Returning normally means it packed beyond the limit.
        RunPack(options, out, warnings);
        ADD_FAILURE() << "packed beyond the limit";
    } catch (const PackError& error) {
        EXPECT_NE(std::string(error.what()).find("at most " + std::to_string(options.sizeLimit)), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(work_ / "setup.exe"));
}
// A container larger than the signature decoder is known to read is not put
// into the signature: refused with a message that names the place and points
// to signing last, unless --force-placement asks for it (then a warning);
// smaller ones and the end placement pack as always. The limit is lowered
// through the library to keep the files small; the command-line run with a
// container of 64 MiB is in the table of broken inputs.
TEST_F(PackTool, RefusesAContainerLargerThanDecodersAreKnownToReadInsideTheSignature) {
    // Stub, placement, the decoder limit, --force-placement and the fragment expected.
    struct Case {
        const char* stub;
        Placement placement;
        uint64_t largest;
        bool force;
        const char* message;  // null: packs without a word
    };
    // At 1000 the container exceeds the limit; at kLargestContainerInSignature it fits; the end
    // placement is not limited at all.
    const Case cases[] = {
        {"signed/msistub.exe", Placement::Tag, 1000, false, "known to be read from a tag certificate"},
        {"signed/msistub.exe", Placement::Automatic, 1000, false, "known to be read from a tag certificate"},
        {"signed/msistub.exe", Placement::Certificate, 1000, false, "known to be read from a certificate table"},
        {"signed/msistub.exe", Placement::Tag, 1000, true, "packed as --force-placement asked"},
        {"signed/msistub.exe", Placement::Tag, kLargestContainerInSignature, false, nullptr},
        {"signed/msistub.exe", Placement::Certificate, kLargestContainerInSignature, false, nullptr},
        {"unsigned/msistub.exe", Placement::End, 1000, false, nullptr},
    };
    for (const Case& c : cases) {
        PackOptions options;
        options.stubPath = (Fixtures() / c.stub).string();
        options.privateKeyPath = kDevPrivateKey;
        options.outputPath = (work_ / "setup.exe").string();
        options.msiPaths = {(Fixtures() / "en/product.msi").string()};
        options.placement = c.placement;
        options.largestContainerInSignature = c.largest;
        options.forcePlacement = c.force;
        // A label for failure messages, such as "signed/msistub.exe tag forced".
        const std::string label = std::string(c.stub) + " " + PlacementName(c.placement) + (c.force ? " forced" : "");
        std::ostringstream out, warnings;
        std::string refusal;
        try {
            RunPack(options, out, warnings);
        } catch (const PackError& error) {
            refusal = error.what();
        }
        // A message without force is a refusal; with force the same words come as a warning and
        // the setup is written.
        const bool refused = c.message && !c.force;
        EXPECT_EQ(fs::exists(work_ / "setup.exe"), !refused) << label;
        // Refusal and warnings are searched together, since either may carry the words.
        const std::string said = refusal + warnings.str();
        if (c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << label << ": " << said;
            // Both the refusal and the warning point to signing last.
            EXPECT_NE(said.find("--placement end and sign the setup last"), std::string::npos) << label << ": " << said;
        } else {
            EXPECT_EQ(said, "") << label;
        }
        if (refused) {
            EXPECT_NE(said.find("--force-placement packs it anyway"), std::string::npos) << label << ": " << said;
        }
        // Removed so the next case is not refused for an existing output.
        fs::remove(work_ / "setup.exe");
    }
}

// Every command over a setup or inputs that would not install as they are:
// the exit code the README gives, nothing false left behind (no setup, no
// payload under its real name that did not verify, no file replaced), and a
// message that names the file. @KEY@ is the development key.
struct BrokenCase {
    const char* name;
    const char* damage;  // what happens to the good setup.exe first: "", "payload", "signature", "missing-entry"
    // Holds @FIX@, @WORK@ and @KEY@, filled in before the run.
    std::string command;
    int exitCode;
    const char* names;  // the file the one message must name
    const char* message;
    std::vector<const char*> absent = {};   // under @WORK@
    std::vector<const char*> present = {};  // under @WORK@
    bool oldFileInOut = false;  // out/1033/main.msi holds "old" before the run, and after it unless replaced
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class PackToolBroken : public PackTool, public ::testing::WithParamInterface<BrokenCase> {
protected:
    // Damages the freshly packed setup.exe in place; the last entry must be the cabinet, 1001.
    void Damage(const std::string& kind) {
        Bytes setup = ReadBytes(work_ / "setup.exe");
        ChainWalk walk = WalkEntryChain(setup.data(), setup.size());
        ASSERT_TRUE(walk.reachedManifest);
        const ChainEntry& cabinet = walk.entries.back();
        ASSERT_EQ(cabinet.id, 1001u);
        // "payload" flips a bit mid-way through the cabinet's data, so it no longer inflates.
        if (kind == "payload") setup[cabinet.dataOffset + cabinet.dataLength / 2] ^= 0x01;
        // "signature" flips a bit 100 bytes past the cabinet's data, which the cases expect to
        // report as a signature that does not verify.
        if (kind == "signature") setup[cabinet.dataOffset + cabinet.dataLength + 100] ^= 0x01;
        // "missing-entry" cuts the file where the cabinet's data starts, so record 1001 names no
        // entry.
        if (kind == "missing-entry") setup.resize(cabinet.dataOffset);
        WriteFileReplacing((work_ / "setup.exe").string(), setup);
    }
};

// Packs a good setup, damages it as asked, runs the command, then checks its code, the file named,
// the message, a one-line stderr on failure, which files exist, and that setup.exe kept its bytes.
TEST_P(PackToolBroken, ExitsWithItsCodeLeavesNothingFalseAndNamesTheFile) {
    const BrokenCase& c = GetParam();
    ASSERT_EQ(Pack(kUnsigned, "setup.exe", "").exitCode, 0);
    if (*c.damage) Damage(c.damage);
    const Bytes setupBefore = ReadBytes(work_ / "setup.exe");
    // Only the oversize cases need the 64 MiB cabinet.
    if (c.command.find("big/main.cab") != std::string::npos) {
        // Random bytes do not deflate, so the container grows past 64 MiB.
        fs::create_directories(work_ / "big");
        // 67108864 bytes, 64 MiB.
        ASSERT_EQ(RunShell("head -c 67108864 /dev/urandom > " + W("big/main.cab")), 0);
    }
    // An existing main.msi holding "old", to show extract keeps it unless forced.
    if (c.oldFileInOut) {
        fs::create_directories(work_ / "out/1033");
        WriteFileReplacing((work_ / "out/1033/main.msi").string(), Bytes{'o', 'l', 'd'});
    }
    std::string command = Expand(c.command);
    // 5 is the length of "@KEY@", a token Expand does not replace.
    for (size_t at; (at = command.find("@KEY@")) != std::string::npos;) command.replace(at, 5, kDevPrivateKey);

    ToolRun run = Run(command);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // An empty names or message is found at 0, so the successful forced cases pass these checks.
    EXPECT_NE(run.err.find(Expand(c.names)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(Expand(c.message)), std::string::npos) << run.err;
    // Only failures must be one line; successes may print more.
    if (c.exitCode != 0) EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // symlink_status, so a link left behind counts even when its target is gone.
    for (const char* file : c.absent) EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / file))) << file;
    for (const char* file : c.present) EXPECT_TRUE(fs::exists(work_ / file)) << file;
    EXPECT_FALSE(fs::exists(work_ / "new.exe.partial"));
    // No command may change the setup it reads.
    EXPECT_EQ(ReadBytes(work_ / "setup.exe"), setupBefore);
    // A failed run leaves the old main.msi as it was.
    if (c.oldFileInOut && c.exitCode != 0) EXPECT_EQ(ReadBytes(work_ / "out/1033/main.msi"), (Bytes{'o', 'l', 'd'}));
    fs::remove_all(work_ / "big");
    // The 64 MiB folder and new.exe are cleared after each case.
    fs::remove(work_ / "new.exe");
}

// pack into new.exe with the unsigned stub; @KEY@ is filled in by the test.
const char kPackInto[] = "pack --stub @FIX@/unsigned/msistub.exe --key @KEY@ --out @WORK@/new.exe ";
// The same with the signed stub, for cases where the container goes into the signature.
const char kPackSignedInto[] = "pack --stub @FIX@/signed/msistub.exe --key @KEY@ --out @WORK@/new.exe ";
const char kSetup[] = "@WORK@/setup.exe";
// The messages for a damaged payload and a damaged signature, shared by several cases.
const char kNotInflating[] = "payload 1001 (cab\\1000\\main.cab) does not inflate";
const char kBadSignature[] = "payload 1001 (cab\\1000\\main.cab) has a signature that does not verify";

// Each case is its own test; in the --json case the expected message doubles the backslashes, as
// JSON escapes them.
INSTANTIATE_TEST_SUITE_P(
    Broken, PackToolBroken,
    ::testing::Values(
        BrokenCase{"ListDamagedPayload", "payload", "list @WORK@/setup.exe", 3, kSetup, kNotInflating},
        BrokenCase{"ListJsonDamagedPayload", "payload", "list --json @WORK@/setup.exe", 3, kSetup,
                   "payload 1001 (cab\\\\1000\\\\main.cab) does not inflate"},
        BrokenCase{"VerifyDamagedPayload", "payload", "verify @WORK@/setup.exe", 3, kSetup, kNotInflating},
        BrokenCase{"ExtractDamagedPayload", "payload", "extract @WORK@/setup.exe --out @WORK@/out", 3, kSetup,
                   kNotInflating, {"out/1033/main.cab", "out/1033/main.cab.unverified"}, {"out/1033/main.msi"}},
        BrokenCase{"ListDamagedSignature", "signature", "list @WORK@/setup.exe", 3, kSetup, kBadSignature},
        BrokenCase{"ExtractDamagedSignature", "signature", "extract @WORK@/setup.exe --out @WORK@/out", 3, kSetup,
                   kBadSignature, {"out/1033/main.cab"}, {"out/1033/main.msi", "out/1033/main.cab.unverified"}},
        BrokenCase{"VerifyMissingEntry", "missing-entry", "verify @WORK@/setup.exe", 3, kSetup,
                   "record 1001 names no payload entry"},
        BrokenCase{"ExtractMissingEntry", "missing-entry", "extract @WORK@/setup.exe --out @WORK@/out", 3, kSetup,
                   "record 1001 names no payload entry", {"out/1033/main.cab", "out/1033/main.cab.unverified"},
                   {"out/1033/main.msi"}},
        BrokenCase{"ExtractWithAnotherKey", "", "extract --public-key @FIX@/other-public.pem @WORK@/setup.exe --out @WORK@/out",
                   3, kSetup, "not with @FIX@/other-public.pem", {"out/1033/main.msi", "out/1033/main.cab"},
                   {"out/1033/main.msi.unverified", "out/1033/main.cab.unverified"}},
        BrokenCase{"ListWithAnotherKey", "", "list --public-key @FIX@/other-public.pem @WORK@/setup.exe", 3, kSetup,
                   "not with @FIX@/other-public.pem"},
        BrokenCase{"ExtractOverExistingFile", "", "extract @WORK@/setup.exe --out @WORK@/out", 2, "@WORK@/out/1033/main.msi",
                   "exists already; pass --force", {"out/1033/main.cab"}, {}, true},
        BrokenCase{"ExtractOverExistingFileForced", "", "extract --force @WORK@/setup.exe --out @WORK@/out", 0, "", "",
                   {"out/1033/main.msi.unverified"}, {"out/1033/main.msi", "out/1033/main.cab"}, true},
        BrokenCase{"PackWithAnotherKey", "", "pack --stub @FIX@/unsigned/msistub.exe --key @FIX@/other-private.pem "
                   "--out @WORK@/new.exe @FIX@/en/product.msi", 2, "@FIX@/other-private.pem",
                   "does not match the verification key of", {"new.exe"}},
        BrokenCase{"PackOverExistingSetup", "", "pack --stub @FIX@/unsigned/msistub.exe --key @KEY@ --out "
                   "@WORK@/setup.exe @FIX@/en/product.msi", 2, kSetup, "exists already; pass --force"},
        BrokenCase{"PackOversizeTag", "", std::string(kPackSignedInto) + "--no-cabinet-check --cabinet "
                   "@WORK@/big/main.cab @FIX@/en/product.msi", 2, "@WORK@/new.exe",
                   "Pack the unsigned stub with --placement end and sign the setup last", {"new.exe"}},
        BrokenCase{"PackOversizeTagForced", "", std::string(kPackSignedInto) + "--force-placement --no-cabinet-check "
                   "--cabinet @WORK@/big/main.cab @FIX@/en/product.msi", 0, "", "warning: packed as --force-placement "
                   "asked: the container is", {}, {"new.exe"}},
        BrokenCase{"PackPlatformContradictsTemplate", "", std::string(kPackInto) + "--platform x64 @FIX@/x86/product.msi",
                   2, "@FIX@/x86/product.msi", "--platform x64 contradicts the Template", {"new.exe"}},
        BrokenCase{"PackStubNotAProgram", "", "pack --stub @FIX@/readme.txt --key @KEY@ --out @WORK@/new.exe "
                   "@FIX@/en/product.msi", 2, "the stub @FIX@/readme.txt is not a 64-bit Windows executable",
                   "use the bare launcher stub msistub.exe that the msistub package holds", {"new.exe"}},
        BrokenCase{"PackIntoMissingFolder", "", "pack --stub @FIX@/unsigned/msistub.exe --key @KEY@ --out "
                   "@WORK@/absent/new.exe @FIX@/en/product.msi", 2, "the folder @WORK@/absent does not exist",
                   "create it first", {"absent"}},
        BrokenCase{"PackMissingCabinet", "", std::string(kPackInto) + "@FIX@/nocab/product.msi", 2,
                   "looked for beside the MSI, at @FIX@/nocab/main.cab", "give its path with --cabinet", {"new.exe"}},
        BrokenCase{"PackProductNameOutsideCodePage", "", std::string(kPackInto) +
                   "--product-name 'Pack\xEF\xBC\x8FTest' @FIX@/en/product.msi", 2,
                   "@FIX@/en/product.msi (given with --product-name)",
                   "has the character \"\xEF\xBC\x8F\" (U+FF0F), which code page 1252", {"new.exe"}},
        BrokenCase{"PackPassPhraseForPlainKey", "", std::string(kPackInto) +
                   "--key-passphrase-file @FIX@/passphrase.txt @FIX@/en/product.msi", 2, MSISTUB_DEV_PRIVATE_KEY,
                   "is not encrypted, yet a pass phrase was given", {"new.exe"}}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// With --json a refusal is one JSON object on stderr, for the script that
// asked for JSON; stdout keeps nothing but what the command reports.
TEST_F(PackTool, JsonReportsErrorsAsOneObject) {
    // Command, exit code and a fragment of the JSON message.
    const struct {
        std::string command;
        int code;
        std::string message;
    } cases[] = {
        {"pack --json --stub " + F("unsigned/msistub.exe") + " --key " + Quote(kDevPrivateKey) + " --out " +
             W("new.exe") + " --platform x64 " + F("x86/product.msi"),
         2, "contradicts the Template of " + (Fixtures() / "x86/product.msi").string()},
        {"list --json " + F("readme.txt"), 2, "no container found in " + (Fixtures() / "readme.txt").string()},
        {"pack --json --stub " + F("unsigned/msistub.exe"), 1, "required"},
    };
    for (const auto& c : cases) {
        // stdout must stay empty, and stderr must parse as one object with the code and the
        // message.
        ToolRun run = Run(c.command);
        EXPECT_EQ(run.exitCode, c.code) << c.command;
        EXPECT_EQ(run.out, "") << c.command;
        // Parsed without exceptions; a discarded value means stderr was not exactly one JSON
        // document.
        nlohmann::json error = nlohmann::json::parse(run.err, nullptr, false);
        ASSERT_FALSE(error.is_discarded()) << run.err;
        EXPECT_EQ(error["code"], c.code) << run.err;
        EXPECT_NE(error["message"].get<std::string>().find(c.message), std::string::npos) << run.err;
    }
}

// A file or link planted at the temporary name of the private key is
// neither followed nor written through; nothing is written at all.
TEST_F(PackTool, KeygenFollowsNoLinkPlantedAtItsTemporaryName) {
    // A link at key.pem.partial pointing at victim.txt.
    WriteFileReplacing((work_ / "victim.txt").string(), Bytes{'v'});
    fs::create_symlink(work_ / "victim.txt", work_ / "key.pem.partial");
    ToolRun keygen = Run("keygen --out-private " + W("key.pem") + " --out-public " + W("key.pub.pem"));
    // keygen refuses with 2 instead of writing through the link or replacing it.
    EXPECT_EQ(keygen.exitCode, 2);
    EXPECT_NE(keygen.err.find((work_ / "key.pem.partial").string() + " exists already"), std::string::npos)
        << keygen.err;
    EXPECT_EQ(ReadBytes(work_ / "victim.txt"), Bytes{'v'});
    // The link itself is still there, untouched.
    EXPECT_TRUE(fs::is_symlink(work_ / "key.pem.partial"));
    EXPECT_FALSE(fs::exists(work_ / "key.pem"));
    EXPECT_FALSE(fs::exists(work_ / "key.pub.pem"));
}

// The exit-code table of the README's "msistub-pack in scripts and CI", row
// by row against real runs: each code the table gives is the one a command
// of that kind ends with, and the commands the row names all end with it.
TEST_F(PackTool, ReadmeExitCodeTableIsWhatTheCommandsExitWith) {
    // The README from the source tree.
    const std::string readme = ReadText(fs::path(MSISTUB_SOURCE_DIR) / "README.md");
    size_t section = readme.find("### msistub-pack in scripts and CI");
    ASSERT_NE(section, std::string::npos);
    std::map<int, std::string> rows;
    // From the section's heading to the next level-two heading.
    std::istringstream lines(readme.substr(section, readme.find("\n## ", section) - section));
    for (std::string line; std::getline(lines, line);) {
        int code = -1;
        // One character and its terminator.
        char rest[2];
        // Counts a line only when a number follows "| " and a non-blank cell follows it; header
        // and separator rows fail at %d.
        if (std::sscanf(line.c_str(), "| %d | %1s", &code, rest) == 2) rows[code] = line;
    }
    // Exactly four numbered rows, 0 to 3.
    ASSERT_EQ(rows.size(), 4u) << "the table has other codes than 0 to 3";

    ASSERT_EQ(Pack(kUnsigned, "setup.exe", "").exitCode, 0);
    fs::copy_file(work_ / "setup.exe", work_ / "damaged.exe");
    Bytes damaged = ReadBytes(work_ / "damaged.exe");
    // One bit flipped near the file's end, before its last 1284 bytes; the commands must end with
    // 3 on it.
    damaged[damaged.size() - 28 - 256 - 1000] ^= 0x01;
    WriteFileReplacing((work_ / "damaged.exe").string(), damaged);
    fs::copy_file(work_ / "setup.exe", work_ / "cut.exe");
    // cut.exe lacks its last byte.
    fs::resize_file(work_ / "cut.exe", fs::file_size(work_ / "cut.exe") - 1);
    // The commands that must end with each code.
    const std::pair<int, std::vector<std::string>> runs[] = {
        {0, {"verify " + W("setup.exe"), "list " + W("setup.exe")}},
        {1, {"frobnicate", "pack --stub " + F("unsigned/msistub.exe"), "verify --no-such-option " + W("setup.exe")}},
        {2, {"verify " + F("readme.txt"), "pack --stub " + F("readme.txt") + " --key " + Quote(kDevPrivateKey) +
                                              " --out " + W("new.exe") + " " + F("en/product.msi")}},
        {3, {"list " + W("damaged.exe"), "verify " + W("damaged.exe"), "extract " + W("damaged.exe") + " --out " + W("out"),
             "list " + W("cut.exe"), "verify " + W("cut.exe"), "extract " + W("cut.exe") + " --out " + W("out")}},
    };
    for (const auto& [code, commands] : runs) {
        ASSERT_TRUE(rows.count(code)) << "the table has no row for " << code;
        for (const std::string& command : commands) {
            EXPECT_EQ(Run(command).exitCode, code) << command << " (README: " << rows[code] << ")";
            // The command's first word, such as "extract".
            std::string name = command.substr(0, command.find(' '));
            // Row 3 must name each such command in backticks.
            if (code == 3) EXPECT_NE(rows[code].find("`" + name + "`"), std::string::npos) << rows[code];
        }
    }
}
}  // namespace
