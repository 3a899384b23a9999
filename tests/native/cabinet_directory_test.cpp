// The cabinet file list the packer reads to check a cabinet against the
// MSI's File table: names as the file list gives them, and a cabinet that
// is damaged or hostile refused with the cabinet named, never read beyond.
#include "msi/cabinet_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/pack_error.h"

namespace {
void PutU16(Bytes* out, size_t at, uint32_t value) {
    (*out)[at] = static_cast<uint8_t>(value);
    (*out)[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutU32(Bytes* out, size_t at, uint32_t value) {
    PutU16(out, at, value & 0xFFFF);
    PutU16(out, at + 2, value >> 16);
}

struct ListedFile {
    std::string name;
    uint16_t folder;
};

// A cabinet header and file list as a cabinet tool writes them: the list
// right behind the 36-byte header and one 8-byte folder entry.
Bytes CabinetHead(const std::vector<ListedFile>& files) {
    Bytes cab(36 + 8, 0);
    cab[0] = 'M', cab[1] = 'S', cab[2] = 'C', cab[3] = 'F';
    PutU32(&cab, 16, static_cast<uint32_t>(cab.size()));
    PutU16(&cab, 26, 1);
    PutU16(&cab, 28, static_cast<uint32_t>(files.size()));
    for (const ListedFile& file : files) {
        size_t at = cab.size();
        cab.resize(at + 16);
        PutU16(&cab, at + 8, file.folder);
        cab.insert(cab.end(), file.name.begin(), file.name.end());
        cab.push_back(0);
    }
    return cab;
}

std::vector<std::string> NamesOf(const Bytes& cab) {
    return CabinetFileNames(
        [&](size_t size) { return Bytes(cab.begin(), cab.begin() + static_cast<ptrdiff_t>(std::min(size, cab.size()))); },
        "the cabinet test.cab");
}

TEST(CabinetDirectory, GivesTheNamesOfTheFilesWhoseDataBeginInIt) {
    Bytes cab = CabinetHead({{"payload.bin", 0}, {"readme.txt", 0}, {"from-before.bin", 0xFFFD},
                             {"both-ways.bin", 0xFFFF}, {"to-next.bin", 0xFFFE}});
    EXPECT_EQ(NamesOf(cab), (std::vector<std::string>{"payload.bin", "readme.txt", "to-next.bin"}));
    EXPECT_TRUE(NamesOf(CabinetHead({})).empty());
}

TEST(CabinetDirectory, RefusesWhatIsNoWholeFileList) {
    const Bytes good = CabinetHead({{"payload.bin", 0}, {"readme.txt", 0}});
    Bytes noSignature = good;
    noSignature[0] = 'X';
    Bytes cutInList(good.begin(), good.end() - 5);
    Bytes unterminated = CabinetHead({{std::string(300, 'n'), 0}});
    Bytes listFarAway = good;
    PutU32(&listFarAway, 16, 0xFFFFFF00u);
    Bytes listInHeader = good;
    PutU32(&listInHeader, 16, 8);
    Bytes moreFilesThanListed = good;
    PutU16(&moreFilesThanListed, 28, 0xFFFF);
    const struct {
        const char* name;
        Bytes cab;
        const char* says;
    } cases[] = {
        {"no MSCF", noSignature, "is not a cabinet (it lacks the \"MSCF\" signature or its header)"},
        {"header cut short", Bytes(good.begin(), good.begin() + 20), "is not a cabinet"},
        {"list cut short", cutInList, "has a file name in its list that does not end"},
        {"a name over 255 bytes", unterminated, "has a file name in its list that does not end"},
        {"list beyond any cabinet", listFarAway, "has no file list where its header says"},
        {"list inside the header", listInHeader, "has no file list where its header says"},
        {"more files than the list holds", moreFilesThanListed, "ends inside its file list"},
    };
    for (const auto& c : cases) {
        try {
            NamesOf(c.cab);
            ADD_FAILURE() << c.name << ": taken";
        } catch (const PackError& error) {
            EXPECT_NE(std::string(error.what()).find("the cabinet test.cab " + std::string(c.says)), std::string::npos)
                << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find("make the cabinet again"), std::string::npos) << c.name;
        }
    }
}
}  // namespace
