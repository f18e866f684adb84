// The protection of the product's own files: which file lives where, the
// values 7, 6 and 0, the program directory last, and a walk that a missing
// file does not stop.
#include <string>

#include "lockdown_fixture.h"

namespace lockdowntest {
namespace {

struct Row {
    const char* name;
    const char* dir;
};

// Every file of the product, where the passes look for it.
const Row kProductFiles[] = {
    {"ORVWARD.CFG", kProgramDir},   {"ORVWARD.EXE", kProgramDir},  {"ORVGATE.EXE", kProgramDir},
    {"ORVGT.EXE", kProgramDir},     {"ORVHOST.EXE", kProgramDir},  {"ORVWARD.PRT", kProgramDir},
    {"ORVWARD.LOG", kProgramDir},   {"POWEROFF.EXE", kProgramDir}, {"BALLOON.EXE", kProgramDir},
    {"ORV_BAL.DLL", kProgramDir},   {"ORVWDBAL.HLP", kProgramDir}, {"ORV_GTH.DLL", kSystemDir},
    {"ORVGATE1.DLL", kSystemDir},   {"ORVGATE2.DLL", kSystemDir},  {"DESKWARD.BIN", kSystemDir},
    {"ORVWARD.INI", "C:\\WINDOWS"},
};
const char* const kDataFiles[] = {"ORVWARD.CFG", "ORVWARD.PRT", "ORVWARD.LOG", "ORVWARD.INI"};

std::string PathOf(const Row& row) { return std::string(row.dir) + "\\" + row.name; }

bool IsDataFile(const char* name) {
    for (const char* data : kDataFiles) {
        if (std::string(data) == name) return true;
    }
    return false;
}

class FileProtectionTest : public LockdownTest {
  protected:
    // Every product file present, with the archive bit as DOS leaves it.
    void LayProductFiles(const std::string& programDir = kProgramDir) {
        for (const Row& row : kProductFiles) {
            std::string dir = std::string(row.dir) == kProgramDir ? programDir : row.dir;
            if (std::string(row.name) == "ORVWARD.INI") continue;  // Settings() writes it
            m.write(dir + "\\" + row.name, row.name, 0x20);
        }
        Settings("BubbleHelp=0\r\n");
        m.setAttributes(kSettingsPath, 0x20);
    }
};

TEST_F(FileProtectionTest, EveryFileGetsSevenInItsOwnDirectoryAndTheProgramDirectorySix) {
    LayProductFiles();
    // Files of the same names in the wrong directories stay as they are.
    m.write("C:\\WINDOWS\\ORVWARD.CFG", "decoy", 0x20);
    m.write("C:\\WINDOWS\\SYSTEM\\ORVWARD.INI", "decoy", 0x20);
    m.write("C:\\WINDOWS\\ORVANE\\WARD\\DESKWARD.BIN", "decoy", 0x20);
    Boot();

    ProtectProgramFiles();

    for (const Row& row : kProductFiles) EXPECT_EQ(Attributes(PathOf(row)), 7u) << PathOf(row);
    EXPECT_EQ(Attributes(kProgramDir), 6u) << "hidden and system, never read-only";
    EXPECT_EQ(Attributes("C:\\WINDOWS\\ORVWARD.CFG"), 0x20u);
    EXPECT_EQ(Attributes("C:\\WINDOWS\\SYSTEM\\ORVWARD.INI"), 0x20u);
    EXPECT_EQ(Attributes("C:\\WINDOWS\\ORVANE\\WARD\\DESKWARD.BIN"), 0x20u);
}

TEST_F(FileProtectionTest, PathSettingMovesTheProgramRowsAndTheDirectory) {
    m.mkdir("C:\\TOOLS\\WARD");
    LayProductFiles("C:\\TOOLS\\WARD");
    Settings("path=C:\\TOOLS\\WARD\r\n");
    m.write("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG", "not the one", 0x20);
    Boot();

    ProtectProgramFiles();

    EXPECT_EQ(Attributes("C:\\TOOLS\\WARD\\ORVWARD.CFG"), 7u);
    EXPECT_EQ(Attributes("C:\\TOOLS\\WARD\\BALLOON.EXE"), 7u);
    EXPECT_EQ(Attributes("C:\\TOOLS\\WARD"), 6u);
    EXPECT_EQ(Attributes("C:\\WINDOWS\\SYSTEM\\DESKWARD.BIN"), 7u);
    EXPECT_EQ(Attributes("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG"), 0x20u);
    EXPECT_EQ(Attributes(kProgramDir), 0u);
}

TEST_F(FileProtectionTest, MissingFilesDoNotStopTheWalk) {
    LayProductFiles();
    m.remove("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG");  // the first row
    m.remove("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE");
    m.remove("C:\\WINDOWS\\SYSTEM\\DESKWARD.BIN");
    Boot();

    ProtectProgramFiles();

    EXPECT_FALSE(m.exists("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG"));
    EXPECT_EQ(Attributes("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.EXE"), 7u);
    EXPECT_EQ(Attributes("C:\\WINDOWS\\ORVWARD.INI"), 7u);
    EXPECT_EQ(Attributes(kProgramDir), 6u);
}

TEST_F(FileProtectionTest, TheDirectoryComesAfterEveryFile) {
    LayProductFiles();
    Boot();
    // Sixteen attribute changes for the files; the seventeenth, the directory's, fails.
    PlanFault(platform::FaultPlan::Kind::FailFromOn, 17, 0x1F);

    ProtectProgramFiles();

    for (const Row& row : kProductFiles) EXPECT_EQ(Attributes(PathOf(row)), 7u) << PathOf(row);
    EXPECT_EQ(Attributes(kProgramDir), 0u);
}

TEST_F(FileProtectionTest, LiftingWritesZeroOnTheDataFilesOnlyAndRestoringPutsProtectionBack) {
    LayProductFiles();
    Boot();
    ProtectProgramFiles();

    SetDataFilesProtection(1);
    for (const Row& row : kProductFiles) {
        EXPECT_EQ(Attributes(PathOf(row)), IsDataFile(row.name) ? 0u : 7u) << PathOf(row);
    }
    EXPECT_EQ(Attributes(kProgramDir), 0u);

    SetDataFilesProtection(0);
    for (const Row& row : kProductFiles) EXPECT_EQ(Attributes(PathOf(row)), 7u) << PathOf(row);
    EXPECT_EQ(Attributes(kProgramDir), 6u);
}

TEST_F(FileProtectionTest, LiftingClearsWhatAFileHadBeforeAndTheArchiveBit) {
    m.write("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.LOG", "log", 0x21);
    Settings("");
    m.setAttributes(kSettingsPath, 0x23);
    Boot();

    SetDataFilesProtection(1);

    EXPECT_EQ(Attributes("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.LOG"), 0u);
    EXPECT_EQ(Attributes(kSettingsPath), 0u);
}

TEST_F(FileProtectionTest, SetProtectAttributesRefusesAPathOfTwoHundredAndSixtyOrMore) {
    m.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\n", 0x20);
    Boot();
    // WIN.INI named through "." components, at least `length` characters long.
    auto dotted = [](std::size_t length) {
        std::string path = "C:\\WINDOWS";
        while (path.size() + 8 < length) path += "\\.";
        return path + "\\WIN.INI";
    };
    for (std::size_t length : {260u, 261u, 1000u}) {
        std::string path = dotted(length);
        ASSERT_GE(path.size(), length);
        SetProtectAttributes(path.c_str(), 7);
        EXPECT_EQ(Attributes("C:\\WINDOWS\\WIN.INI"), 0x20u) << path.size();
        // Cut to 259 characters the path would name C:\WINDOWS itself.
        EXPECT_EQ(Attributes("C:\\WINDOWS"), 0u) << path.size();
    }
    SetProtectAttributes("C:\\WINDOWS\\WIN.INI", 3);
    EXPECT_EQ(Attributes("C:\\WINDOWS\\WIN.INI"), 3u);
}

}  // namespace
}  // namespace lockdowntest
