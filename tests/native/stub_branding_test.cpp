// Key and branding written into a copy of the stub: msistub-pack pack and
// stub on a stub laid out like the launcher (icon, manifest, version
// resource, a string table, no key), each result read back resource by
// resource; signing tools accept what is written, and stubs the writer does
// not understand are refused by name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "chain/placement.h"
#include "chain/signing_key.h"
#include "files/byte_files.h"
#include "format/entry_format.h"
#include "setup/resource_tree.h"
#include "setup/stub_branding.h"
#include "setup/stub_resource_section.h"
#include "setup/version_info.h"
#include "shell_fixtures.h"

namespace fs = std::filesystem;

namespace {
using namespace shell_fixtures;
// The packing tool under the build folder. StartIn checks that it exists, so a missing build fails
// each test with one clear message instead of shell errors.
const std::string kTool = MSISTUB_BINARY_DIR "/tools/pack/msistub-pack";
const std::string kDevPrivateKey = MSISTUB_DEV_PRIVATE_KEY;

// The bash recipe behind every fixture. MakeFixtures runs it once with -eu, so any failing step
// stops it. It builds icons, some of them broken on purpose, a stub with a manifest, an icon, a
// string table and a version resource but no key, two stubs the writer must refuse, the widget MSI
// and a second MSI made from it by sed, two RSA keys, and a self-signed code-signing certificate
// with a stub signed by it. Because the recipe's hash names the folder, any edit here builds a
// fresh set.
const std::string kFixtureRecipe = R"SH(
cat > mkico.py <<'PY'
import struct, sys
# mkico.py OUT RGB SIZE...: an .ico of solid squares in 32-bit colour
out, rgb, sizes = sys.argv[1], int(sys.argv[2], 16), [int(s) for s in sys.argv[3:]]
images = []
for size in sizes:
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixel = struct.pack('<BBBB', rgb & 255, (rgb >> 8) & 255, rgb >> 16, 255)
    images.append(header + pixel * size * size + b'\0' * (((size + 31) // 32) * 4 * size))
data = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, image in zip(sizes, images):
    data += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
open(out, 'wb').write(data + b''.join(images))
PY
python3 mkico.py stub.ico 808080 16 32
python3 mkico.py vendor.ico 2040c0 16 32 48
python3 mkico.py no32.ico 2040c0 16 48
python3 mkico.py no16.ico 2040c0 32 48
echo 'not an icon' > text.ico
python3 - <<'NOISE'
import os, struct
# The directory of a 16x16 and a 32x32 icon over random bytes; and an icon of
# eight 256x256 bitmaps, over 2 MiB.
sizes = [16, 32]
images = [os.urandom(1128), os.urandom(4264)]
data = struct.pack('<HHH', 0, 1, 2)
offset = 6 + 32
for size, image in zip(sizes, images):
    data += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
open('noise.ico', 'wb').write(data + b''.join(images))
NOISE
python3 mkico.py huge.ico 2040c0 16 32 256 256 256 256 256 256 256 256
python3 mkico.py many.ico 2040c0 16 32 $(printf '16 %.0s' $(seq 255))
python3 - <<'SPANS'
import struct
# Icons whose directories lie: the 32x32 image starting inside the 16x16
# one; a fourth entry naming the 32x32 image again; and images that total
# 2 MiB and one byte.
data = open('vendor.ico', 'rb').read()
count = struct.unpack_from('<H', data, 4)[0]
entries = [list(struct.unpack_from('<BBBBHHII', data, 6 + 16 * i)) for i in range(count)]
images = data[6 + 16 * count:]
def write(name, entries, images):
    out = struct.pack('<HHH', 0, 1, len(entries))
    shift = 16 * (len(entries) - count)
    for entry in entries:
        out += struct.pack('<BBBBHHII', *(entry[:7] + [entry[7] + shift]))
    open(name, 'wb').write(out + images)
overlapping = [e[:] for e in entries]
overlapping[1][7] = overlapping[0][7] + 40
overlapping[1][6] = min(overlapping[1][6], len(data) - overlapping[1][7])
write('overlap.ico', overlapping, images)
write('repeat.ico', entries + [entries[1][:]], images)
total = 2 * 1024 * 1024 + 1 - len(images)
padding = [48, 48, 0, 0, 1, 32, total, len(data)]
write('total.ico', entries + [padding], images + b'\x89PNG' + bytes(total - 4))
SPANS
cp "$SOURCE_DIR/res/app.manifest" app.manifest
cat > stub.rc <<'RC'
1 24 "app.manifest"
APP ICON "stub.ico"
STRINGTABLE
BEGIN
  100 "Windows Installer is required for this installation package."
END
1 VERSIONINFO
FILEVERSION 0,1,0,0
PRODUCTVERSION 0,1,0,0
FILEOS 0x40004
FILETYPE 1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "msistub"
      VALUE "FileDescription", "msistub Setup"
      VALUE "InternalName", "msistub"
      VALUE "LegalCopyright", "the project"
      VALUE "OriginalFilename", "setup.exe"
      VALUE "ProductName", "msistub"
      VALUE "ProductVersion", "0.1.0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
x86_64-w64-mingw32-windres stub.rc -O coff -o stub.res
printf 'int main(void) { return 0; }\n' > stub.c
mkdir -p plain
x86_64-w64-mingw32-gcc-posix -Os -s -o plain/msistub.exe stub.c stub.res
printf 'extra' > extra.bin
x86_64-w64-mingw32-objcopy --add-section .extra=extra.bin --set-section-flags .extra=data,alloc,load \
  --change-section-address .extra=0x140100000 plain/msistub.exe extra-section.exe 2>/dev/null
head -c 1500 plain/msistub.exe > truncated.exe

)SH" + std::string(kWidgetMsiRecipe) + R"SH(
sed -e 's/Version="2.1.0"/Version="2.1.0.7"/' -e 's/Widget Studio/Widget Studio Big/' \
  -e 's/Language="1033"/Language="1031"/' -e 's/{3C2B1A09-8F7E-4D6C-B5A4-93827160F5E4}/{3C2B1A09-8F7E-4D6C-B5A4-93827160F5E5}/' \
  package.wxs > big.wxs
mkdir -p big
wixl -a x64 -o big/product.msi big.wxs 2>/dev/null
msibuild big/product.msi -s 'Widget Studio Big' 'Widget Works' 'x64;1031'
cp widget/main.cab big/main.cab

openssl genrsa -out vendor-private.pem 2048 2>/dev/null
openssl genrsa -out other-private.pem 2048 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.crt -days 3650 \
  -subj "/CN=msistub branding test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
osslsigncode sign -certs signer.crt -key signer.key -in plain/msistub.exe -out signed-plain.exe >/dev/null
)SH";

// The function-local static runs MakeFixtures once per process, on first use. Every later call
// gets the same folder. SOURCE_DIR is passed quoted so the recipe can copy app.manifest. If the
// recipe fails, the half-made work folder comes back, and because it has no "complete" file,
// StartIn fails each test that uses it.
const fs::path& Fixtures() {
    static const fs::path folder =
        MakeFixtures("branding-fixtures", kFixtureRecipe, "SOURCE_DIR=" + Quote(MSISTUB_SOURCE_DIR));
    return folder;
}

// The resource types that pack may rewrite: icon images, the group icon, the version resource, the
// manifest and RCDATA, where the key goes in AKeyNamedInAnotherCaseIsReplacedNotJoined. Every
// other resource, such as the string table, must come through unchanged.
bool IsReplaced(const ResourceItem& item) {
    return item.type == ResourceId(kResourceTypeIcon) || item.type == ResourceId(kResourceTypeGroupIcon) ||
           item.type == ResourceId(kResourceTypeVersion) || item.type == ResourceId(kResourceTypeManifest) ||
           item.type == ResourceId(kResourceTypeRcdata);
}

// The sizes of the group icon APP and, in its order, the images it names.
std::vector<std::pair<int, Bytes>> IconImages(const std::vector<ResourceItem>& items) {
    // Each pair is a width and that image's bytes. Comparing these lists with IconFileImages
    // checks that pack copies each image of the .ico as it is and keeps the file's order.
    std::vector<std::pair<int, Bytes>> images;
    // Without an APP group icon the list stays empty, so the comparison with a real icon fails
    // instead of crashing.
    const ResourceItem* group = FindResource(items, ResourceId(kResourceTypeGroupIcon), ResourceName("APP"));
    if (!group) return images;
    // A group icon holds a 6-byte header and then 14-byte entries. Width is at entry offset 0, and
    // offset 12 holds the id of the icon resource. The loop stops at the first entry that does not
    // fit whole, so a trailing fragment is skipped. For two entries, 6 + 2 * 14 = 34 bytes are
    // read.
    for (size_t at = 6; at + 14 <= group->data.size(); at += 14) {
        const ResourceItem* icon =
            FindResource(items, ResourceId(kResourceTypeIcon), ResourceId(ReadU16Le(group->data.data() + at + 12)));
        // A width byte of 0 stands for 256, as in the .ico format. An id with no icon resource
        // gives empty bytes, so the mismatch shows up in the comparison.
        images.push_back({group->data[at] ? group->data[at] : 256, icon ? icon->data : Bytes{}});
    }
    return images;
}

// The images of an .ico file, in its order.
std::vector<std::pair<int, Bytes>> IconFileImages(const Bytes& file) {
    std::vector<std::pair<int, Bytes>> images;
    // The count is the 16-bit value at offset 4, and 16-byte entries start at offset 6. Inside
    // each entry, the image length is at 8 and its file offset at 12. Nothing is bounds-checked,
    // so only a whole, well-formed .ico may be passed, such as stub.ico or vendor.ico here.
    for (size_t i = 0; i < ReadU16Le(file.data() + 4); ++i) {
        const uint8_t* entry = file.data() + 6 + i * 16;
        images.push_back({entry[0] ? entry[0] : 256, Bytes(file.begin() + ReadU32Le(entry + 12),
                                                          file.begin() + ReadU32Le(entry + 12) + ReadU32Le(entry + 8))});
    }
    return images;
}

// Every test starts in its own empty folder under branding-test-runs and gets the shared fixtures.
// Its outputs land in that folder, and the folder stays when the test fails.
class StubBrandingTool : public ToolFolderTest {
protected:
    void SetUp() override { StartIn("branding-test-runs", kTool, Fixtures()); }

    // The tool runs with the fixtures folder as its working directory, so relative names like
    // plain/msistub.exe or vendor.ico resolve there. Outputs are named through W as absolute paths
    // in the test's folder, which keeps the shared fixtures untouched.
    ToolRun Run(const std::string& arguments) {
        return RunCaught("cd " + Quote(Fixtures().string()) + " && " + Quote(kTool) + " " + arguments);
    }
    // An absolute, quoted fixture path, for commands such as osslsigncode that RunShell starts
    // without changing directory.
    static std::string F(const std::string& relative) { return Quote((Fixtures() / relative).string()); }

    // `stub` and `key` go in as given, so the caller passes either a fixture-relative name or a
    // W() path. `extra` sits before the MSI list, and the first MSI is the one whose data the
    // branding takes.
    ToolRun Pack(const std::string& stub, const std::string& out, const std::string& extra,
                 const std::string& msis = "widget/product.msi", const std::string& key = "vendor-private.pem") {
        return Run("pack --stub " + stub + " --key " + key + " --out " + W(out) + " " + extra + " " + msis);
    }
};

// A refusal case fills only the first four fields. The members after them are value-initialised,
// which makes the pointers null and the numbers zero.
struct BrandingCase {
    const char* name;
    std::string options;
    const char* msis;
    // Expected read back; an error message instead when `refusal` is set.
    const char* refusal;
    const char* productName;
    const char* version;
    std::array<uint16_t, 4> numbers;
    const char* company;
    const char* copyright;
    const char* description;
    const char* icon;  // the .ico the setup must carry; null: the stub's
};

// Lets gtest print a failing parameter by its case name instead of by the raw bytes of the struct.
void PrintTo(const BrandingCase& c, std::ostream* out) { *out << c.name; }

class StubBrandingTable : public StubBrandingTool, public ::testing::WithParamInterface<BrandingCase> {};

TEST_P(StubBrandingTable, PackWritesKeyAndBrandingAndKeepsEveryOtherResource) {
    const BrandingCase& c = GetParam();
    ToolRun pack = Pack("plain/msistub.exe", "setup.exe", c.options, c.msis);
    // A refusal must exit with 2, name its reason on stderr and leave no setup.exe behind.
    if (c.refusal) {
        EXPECT_EQ(pack.exitCode, 2) << pack.err;
        EXPECT_NE(pack.err.find(c.refusal), std::string::npos) << pack.err;
        EXPECT_FALSE(fs::exists(work_ / "setup.exe"));
        return;
    }
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // The tool's own verify must accept the packed file before its resources are checked.
    EXPECT_EQ(Run("verify " + W("setup.exe")).exitCode, 0);

    std::vector<ResourceItem> stub = ReadStubResources(ReadBytes(Fixtures() / "plain/msistub.exe"), "stub");
    std::vector<ResourceItem> setup = ReadStubResources(ReadBytes(work_ / "setup.exe"), "setup");
    // The loop starts from the stub's items, so resources that pack adds are not checked here,
    // only that none of the old ones is lost, changed or moved to another language.
    for (const ResourceItem& item : stub) {
        if (IsReplaced(item)) continue;
        const ResourceItem* kept = FindResource(setup, item.type, item.name);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->data, item.data);
        EXPECT_EQ(kept->language, item.language);
    }

    // Version resource id 1, the one that stub.rc declares.
    const ResourceItem* version = FindResource(setup, ResourceId(kResourceTypeVersion), ResourceId(1));
    ASSERT_NE(version, nullptr);
    std::optional<VersionInfo> info = DecodeVersionInfo(version->data);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->strings["ProductName"], c.productName);
    // The version text and both four-number versions must agree. For "OneNumber", "7" becomes {7,
    // 0, 0, 0}.
    EXPECT_EQ(info->strings["ProductVersion"], c.version);
    EXPECT_EQ(info->strings["FileVersion"], c.version);
    EXPECT_EQ(info->productVersion, c.numbers);
    EXPECT_EQ(info->fileVersion, c.numbers);
    EXPECT_EQ(info->strings["CompanyName"], c.company);
    EXPECT_EQ(info->strings["LegalCopyright"], c.copyright);
    EXPECT_EQ(info->strings["FileDescription"], c.description);
    EXPECT_EQ(info->strings["OriginalFilename"], "setup.exe");
    // These values are expected for an output named setup.exe, whatever the stub's own version
    // resource said.
    EXPECT_EQ(info->strings["InternalName"], "setup");
    // The manifest's description must match the version resource's. value_or("none") turns a
    // missing description into a readable mismatch.
    EXPECT_EQ(ManifestDescription(setup).value_or("none"), c.description);

    // A null `icon` means the case gives no --icon, so the stub's own stub.ico must still be in
    // use.
    Bytes icon = ReadBytes(Fixtures() / (c.icon ? c.icon : "stub.ico"));
    EXPECT_EQ(IconImages(setup), IconFileImages(icon));
    // Only the images of the icon in use are left.
    size_t icons = std::count_if(setup.begin(), setup.end(),
                                 [](const ResourceItem& item) { return item.type == ResourceId(kResourceTypeIcon); });
    // Counting icon resources catches leftover images of the stub's old icon, which the group
    // would no longer name.
    EXPECT_EQ(icons, IconFileImages(icon).size());
}

// The MSI's 2.1.0 with its missing fourth number read as 0.
const std::array<uint16_t, 4> kMsiVersion = {2, 1, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Branding, StubBrandingTable,
    ::testing::Values(
        BrandingCase{"DefaultsFromTheMsi", "", "widget/product.msi", nullptr, "Widget Studio", "2.1.0", kMsiVersion,
                     "Widget Works", "the project", "Widget Studio Setup", nullptr},
        BrandingCase{"SeveralMsisTakeTheFirst", "", "widget/product.msi big/product.msi", nullptr, "Widget Studio",
                     "2.1.0", kMsiVersion, "Widget Works", "the project", "Widget Studio Setup", nullptr},
        BrandingCase{"FirstMsiDecides", "", "big/product.msi widget/product.msi", nullptr, "Widget Studio Big",
                     "2.1.0.7", {2, 1, 0, 7}, "Widget Works", "the project", "Widget Studio Big Setup", nullptr},
        BrandingCase{"EveryOptionWithTextOutsideAscii",
                     "--icon vendor.ico --product-name 'Widget Stüdio' --product-version 3.0.1.12 "
                     "--company 'Wïdget Wörks' --copyright '© 2026 Wïdget Wörks' --description 'Widget <Stüdio> & more'",
                     "widget/product.msi", nullptr, "Widget Stüdio", "3.0.1.12", {3, 0, 1, 12}, "Wïdget Wörks",
                     "© 2026 Wïdget Wörks", "Widget <Stüdio> & more", "vendor.ico"},
        BrandingCase{"OneNumber", "--product-version 7", "widget/product.msi", nullptr, "Widget Studio", "7",
                     {7, 0, 0, 0}, "Widget Works", "the project", "Widget Studio Setup", nullptr},
        BrandingCase{"TwoNumbers", "--product-version 65535.0", "widget/product.msi", nullptr, "Widget Studio",
                     "65535.0", {65535, 0, 0, 0}, "Widget Works", "the project", "Widget Studio Setup", nullptr},
        BrandingCase{"FiveNumbers", "--product-version 1.2.3.4.5", "widget/product.msi",
                     "--product-version \"1.2.3.4.5\" is not one to four numbers"},
        BrandingCase{"NumberOver65535", "--product-version 2.65536", "widget/product.msi",
                     "--product-version \"2.65536\" is not one to four numbers"},
        BrandingCase{"EmptyPart", "--product-version 2..1", "widget/product.msi",
                     "--product-version \"2..1\" is not one to four numbers"},
        BrandingCase{"NotANumber", "--product-version 2.1-beta", "widget/product.msi",
                     "--product-version \"2.1-beta\" is not one to four numbers"},
        BrandingCase{"IconWithout32", "--icon no32.ico", "widget/product.msi",
                     "the icon no32.ico has no 32x32 image (it has: 16, 48)"},
        BrandingCase{"IconWithout16", "--icon no16.ico", "widget/product.msi",
                     "the icon no16.ico has no 16x16 image (it has: 32, 48)"},
        BrandingCase{"IconThatIsNoIcon", "--icon text.ico", "widget/product.msi",
                     "the icon text.ico is not an .ico file"},
        BrandingCase{"MissingIcon", "--icon absent.ico", "widget/product.msi", "absent.ico"},
        BrandingCase{"VersionProductNameBeyondTheManifestsCodePage",
                     "--version-product-name 'Łódź 製品'",
                     "widget/product.msi", nullptr, "Łódź 製品", "2.1.0",
                     kMsiVersion, "Widget Works", "the project",
                     "Łódź 製品 Setup", nullptr},
        BrandingCase{"IconOfRandomBytes", "--icon noise.ico", "widget/product.msi",
                     "the icon noise.ico is damaged: image 1 is neither a PNG nor a bitmap of the 16x16 pixels"},
        BrandingCase{"IconOverTwoMebibytes", "--icon huge.ico", "widget/product.msi",
                     "more than the 2097152 an application icon needs"},
        BrandingCase{"IconImagesOverlapping", "--icon overlap.ico", "widget/product.msi",
                     "the icon overlap.ico is damaged: images 1 and 2 share bytes of the file"},
        BrandingCase{"IconImageRepeated", "--icon repeat.ico", "widget/product.msi",
                     "the icon repeat.ico is damaged: images 2 and 4 share bytes of the file"},
        BrandingCase{"Icon257Images", "--icon many.ico", "widget/product.msi",
                     "the icon many.ico names 257 images, more than the 256 an icon may hold"},
        BrandingCase{"IconImagesTotalTwoMebibytesAndOneByte", "--icon total.ico", "widget/product.msi",
                     "the icon total.ico is 2097223 bytes, more than the 2097152 an application icon needs"},
        BrandingCase{"CompanyTooLong", "--company " + std::string(256, 'c'), "widget/product.msi",
                     "--company takes at most 255 characters"}),
    [](const ::testing::TestParamInfo<BrandingCase>& info) { return std::string(info.param.name); });

// The stub command must write exactly the stub that pack writes. A stub signed afterwards must
// then take the container under each placement without breaking its signature. A mismatched
// product only draws a warning, and the listed misuses are refused.
TEST_F(StubBrandingTool, StubCommandWritesWhatPackWritesAndSignedStubsPackIntoTheirSignature) {
    ToolRun stub = Run("stub --stub plain/msistub.exe --key vendor-private.pem --out " + W("vendor-stub.exe") +
                       " --icon vendor.ico widget/product.msi");
    ASSERT_EQ(stub.exitCode, 0) << stub.err;
    ASSERT_EQ(Pack("plain/msistub.exe", "setup.exe", "--icon vendor.ico").exitCode, 0);
    // The packed setup is the branded stub and the container (and a new checksum).
    Bytes branded = ReadBytes(work_ / "vendor-stub.exe");
    // StubWithoutChain is used here to take the packed container off again, so what is left can be
    // compared byte for byte with the branded stub.
    Bytes setup = StubWithoutChain(ReadBytes(work_ / "setup.exe"));
    // The PE header's offset sits at byte 60, and the checksum lies 88 bytes into that header: 4
    // for the signature, 20 for the file header and 64 into the optional header. It is zeroed on
    // both sides because adding the container changes it.
    size_t checksum = ReadU32Le(branded.data() + 60) + 88;
    std::fill_n(branded.begin() + checksum, 4, 0);
    std::fill_n(setup.begin() + checksum, 4, 0);
    EXPECT_EQ(setup, branded);

    // Signed before packing: the container goes into the signature, and
    // the stub's key and branding stay as written.
    ASSERT_EQ(RunShell("osslsigncode sign -certs " + F("signer.crt") + " -key " + F("signer.key") + " -in " +
                       W("vendor-stub.exe") + " -out " + W("signed-stub.exe") + " >/dev/null"),
              0);
    // Both placements must pass the tool's verify and osslsigncode's check. Empty stderr means no
    // warning when the MSI matches the stub's branding.
    for (const char* placement : {"tag", "certificate"}) {
        std::string out = std::string(placement) + ".exe";
        ToolRun pack = Pack(W("signed-stub.exe"), out, std::string("--placement ") + placement);
        ASSERT_EQ(pack.exitCode, 0) << pack.err;
        EXPECT_EQ(pack.err, "");
        EXPECT_EQ(Run("verify " + W(out)).exitCode, 0) << placement;
        EXPECT_EQ(RunShell("osslsigncode verify -in " + W(out) + " -CAfile " + F("signer.crt") + " >/dev/null 2>&1"), 0)
            << placement;
        std::vector<ResourceItem> items = ReadStubResources(ReadBytes(work_ / out), out);
        // The signed stub's icon must stay vendor.ico's, since pack may not touch a signed stub's
        // resources.
        EXPECT_EQ(IconImages(items), IconFileImages(ReadBytes(Fixtures() / "vendor.ico")));
    }

    // Another product into the stub signed with this one's branding packs,
    // with a warning that names both.
    ToolRun other = Pack(W("signed-stub.exe"), "other.exe", "", "big/product.msi");
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_NE(other.err.find("warning: the signed stub " + (work_ / "signed-stub.exe").string() +
                             " says it sets up \"Widget Studio\" 2.1.0, but big/product.msi is \"Widget Studio "
                             "Big\" 2.1.0.7"),
              std::string::npos)
        << other.err;

    // A command paired with the text its stderr must contain.
    struct Refusal {
        std::string command;
        const char* message;
    };
    // The refusals are: a new icon on a signed stub, a key that does not match the stub's, a
    // signed stub with no key, the stub command with a foreign key, the stub command on a signed
    // stub, a stub with more than one section after its resources, and a stub cut to 1500 bytes.
    for (const Refusal& refusal : {
             Refusal{"pack --stub " + W("signed-stub.exe") + " --key vendor-private.pem --out " + W("r.exe") +
                         " --icon vendor.ico widget/product.msi",
                     "is signed, so its icon and version resource cannot change"},
             Refusal{"pack --stub " + W("signed-stub.exe") + " --key other-private.pem --out " + W("r.exe") +
                         " widget/product.msi",
                     "does not match the verification key of"},
             Refusal{"pack --stub signed-plain.exe --key vendor-private.pem --out " + W("r.exe") + " widget/product.msi",
                     "the signed stub signed-plain.exe carries no verification key"},
             Refusal{"stub --stub " + W("vendor-stub.exe") + " --key other-private.pem --out " + W("r.exe"),
                     "does not match the verification key of"},
             Refusal{"stub --stub " + W("signed-stub.exe") + " --key vendor-private.pem --out " + W("r.exe"),
                     "is signed, and new resources would break its signature"},
             Refusal{"stub --stub extra-section.exe --key vendor-private.pem --out " + W("r.exe"),
                     "cannot write resources into the stub extra-section.exe: more than one section follows its "
                     "resource section"},
             Refusal{"stub --stub truncated.exe --key vendor-private.pem --out " + W("r.exe"), "truncated.exe"},
         }) {
        ToolRun run = Run(refusal.command);
        EXPECT_EQ(run.exitCode, 2) << refusal.command;
        EXPECT_NE(run.err.find(refusal.message), std::string::npos) << refusal.command << "\n" << run.err;
        // Every refusal reuses r.exe, so this also proves that no earlier command left one behind.
        EXPECT_FALSE(fs::exists(work_ / "r.exe"));
    }
}

// Signing after packing must satisfy both osslsigncode and the tool's verify, with a branding
// option that includes non-ASCII text.
TEST_F(StubBrandingTool, BrandedSetupSignedLastPassesTheSignersCheckAndVerifies) {
    ASSERT_EQ(Pack("plain/msistub.exe", "setup.exe", "--icon vendor.ico --product-name 'Widget Stüdio'").exitCode, 0);
    ASSERT_EQ(RunShell("osslsigncode sign -certs " + F("signer.crt") + " -key " + F("signer.key") + " -in " +
                       W("setup.exe") + " -out " + W("signed.exe") + " >/dev/null"),
              0);
    // The log goes to the test's folder, which is kept on failure, and its text is printed with
    // the failure.
    EXPECT_EQ(RunShell("osslsigncode verify -in " + W("signed.exe") + " -CAfile " + F("signer.crt") + " >" +
                       W("osslsigncode.log") + " 2>&1"),
              0)
        << ReadText(work_ / "osslsigncode.log");
    ToolRun verify = Run("verify " + W("signed.exe"));
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// A section written and read again gives the same items, whatever their
// names, languages and sizes.
TEST(ResourceTree, BuildsASectionThatReadsBackItemForItem) {
    // The items mix names and ids, include a name used both as a type and as an item name, put one
    // type and id under two languages, carry an empty item and include a nonzero code page.
    std::vector<ResourceItem> items = {
        {ResourceId(16), ResourceId(1), 0x409, 0, Bytes(37, 1)},
        {ResourceName("MSISTUB_VERIFICATION_KEY"), ResourceName("ZETA"), 0x407, 1252, Bytes(276, 2)},
        {ResourceId(10), ResourceName("MSISTUB_VERIFICATION_KEY"), 0x409, 0, Bytes(276, 3)},
        {ResourceId(10), ResourceName("ALPHA"), 0x409, 0, {}},
        {ResourceId(3), ResourceId(2), 0x409, 0, Bytes(1000, 4)},
        {ResourceId(3), ResourceId(1), 0x409, 0, Bytes(1, 5)},
        {ResourceId(3), ResourceId(1), 0x407, 0, Bytes(3, 6)},
    };
    // Data entries hold addresses relative to this RVA, so reading back must use the same value.
    const uint32_t rva = 0x1B000;
    Bytes section = BuildResourceSection(items, rva);
    std::string why;
    std::optional<std::vector<ResourceItem>> back = ParseResourceSection(section.data(), section.size(), rva, &why);
    ASSERT_TRUE(back) << why;
    // The counts must match, and each original must be found by type, name and language, because
    // the read-back order is the section's order, not this list's.
    ASSERT_EQ(back->size(), items.size());
    for (const ResourceItem& item : items) {
        auto found = std::find_if(back->begin(), back->end(), [&](const ResourceItem& other) {
            return other.type == item.type && other.name == item.name && other.language == item.language;
        });
        ASSERT_NE(found, back->end());
        EXPECT_EQ(found->data, item.data);
        EXPECT_EQ(found->codePage, item.codePage);
    }
    // Names before ids, ids ascending: the loader's binary search order.
    EXPECT_TRUE(back->front().type.isName);
    // Building again from the re-read, differently ordered items must give the same bytes, so the
    // build's output does not depend on input order.
    EXPECT_EQ(BuildResourceSection(*back, rva), section);
    // Every data lies inside the section; cut short, it no longer reads.
    section.resize(section.size() - 8);
    // Eight bytes short, some data or table reaches past the end, and parsing must fail instead of
    // reading beyond it.
    EXPECT_FALSE(ParseResourceSection(section.data(), section.size(), rva, &why));
}

// Directories shared so that a small section names entries without end are
// refused; names in two cases are one resource, as the system takes them.
TEST(ResourceTree, RefusesEndlessSharedDirectoriesAndTakesNamesWithoutCase) {
    // The root and one type directory of 30000 entries each, every entry
    // leading to the same next directory: 900 million visits, in 480 KB.
    const uint32_t count = 30000, typeDirectory = 16 + count * 8, nameDirectory = typeDirectory + 16 + count * 8;
    // The root sits at 0, the type directory at 16 + 30000 * 8 = 240016 and the name directory at
    // 480032. The buffer is 480048 bytes, and the name directory's 16 zero bytes give it no
    // entries.
    Bytes shared(nameDirectory + 16, 0);
    for (uint32_t directory : {0u, typeDirectory}) {
        // The dword at offset 12 holds the named count in its low half and the id count in its
        // high half, so the shift sets 30000 id entries and no named ones.
        WriteU32Le(&shared[directory + 12], count << 16);  // that many id entries
        for (uint32_t i = 0; i < count; ++i) {
            WriteU32Le(&shared[directory + 16 + i * 8], i + 1);
            // The high bit marks a subdirectory. Root entries all point at the one type directory,
            // and its entries all point at the one name directory, so 30000 * 30000 paths share a
            // few bytes.
            WriteU32Le(&shared[directory + 20 + i * 8], 0x80000000u | (directory ? nameDirectory : typeDirectory));
        }
    }
    std::string why;
    EXPECT_FALSE(ParseResourceSection(shared.data(), shared.size(), 0x1B000, &why));
    // The refusal must come with a reason that mentions entries, not just any failure.
    EXPECT_NE(why.find("entries"), std::string::npos) << why;

    // "KEY" and "Key" name one resource, so a section holds it once.
    std::vector<ResourceItem> items = {{ResourceId(10), ResourceName("KEY"), 0x409, 0, Bytes(4, 1)},
                                       {ResourceId(10), ResourceName("Key"), 0x409, 0, Bytes(4, 2)}};
    // ResourceName compares names without regard to case, as the loader does.
    EXPECT_EQ(items[0].name, items[1].name);
    Bytes both = BuildResourceSection(items, 0x1B000);
    std::optional<std::vector<ResourceItem>> read = ParseResourceSection(both.data(), both.size(), 0x1B000, &why);
    ASSERT_TRUE(read) << why;
    // Building from both items writes the name once, so only one resource reads back.
    EXPECT_EQ(read->size(), 1u);
}

// A key resource named in another case is the one the key lookup finds and
// the one pack replaces, as the system finds one resource under both names:
// the setup carries one key, not the old one beside the new.
TEST_F(StubBrandingTool, AKeyNamedInAnotherCaseIsReplacedNotJoined) {
    // The vendor key matches the one Pack uses by default, so the packed setup verifies only if
    // pack finds the existing key under its differently cased name.
    KeyPtr vendor = LoadSigningKey((Fixtures() / "vendor-private.pem").string());
    Bytes plain = ReadBytes(Fixtures() / "plain/msistub.exe");
    std::vector<ResourceItem> items = ReadStubResources(plain, "plain");
    // Any RCDATA the stub had is dropped first, so the mixed-case key is the only RCDATA before
    // packing.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const ResourceItem& item) { return item.type == ResourceId(kResourceTypeRcdata); }),
                items.end());
    items.push_back({ResourceId(kResourceTypeRcdata), ResourceName("msistub_Verification_Key"), 0x409, 0,
                     VerificationKeyBlob(vendor.get())});
    WriteFileReplacing((work_ / "lower.exe").string(), WriteStubResources(plain, items, "plain"));

    ASSERT_EQ(Pack(W("lower.exe"), "setup.exe", "").exitCode, 0);
    EXPECT_EQ(Run("verify " + W("setup.exe")).exitCode, 0);
    std::vector<ResourceItem> setup = ReadStubResources(ReadBytes(work_ / "setup.exe"), "setup");
    // One RCDATA afterwards means pack replaced the mixed-case key instead of adding a second key
    // beside it.
    EXPECT_EQ(std::count_if(setup.begin(), setup.end(),
                            [](const ResourceItem& item) { return item.type == ResourceId(kResourceTypeRcdata); }),
              1);
}

}  // namespace
