// The protection of the product's own files: which file lives where, the
// values 7, 6 and 0, the program directory last, and a walk that a missing
// file does not stop.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lockdown_fixture.h"

namespace lockdowntest {
namespace {

struct Row {
    std::string name;
    std::string dir;
};

namespace fs = std::filesystem;

// The host folder of one of the default machine's directories.
fs::path DefaultMachineDir(const std::string& relative) {
    return fs::path(DESKWARD_SOURCE_DIR) / "host" / "default_machine" / "C" / relative;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The product's files as the default machine installs them: everything in
// the program directory, the product's own files (ORV..., and this library)
// in the system and Windows directories, and the two files the library makes
// itself, the user file and the login log.
std::vector<Row> ProductFiles() {
    std::vector<Row> rows;
    for (const std::string& name : FilesIn(DefaultMachineDir("WINDOWS/ORVANE/WARD")))
        rows.push_back({name, kProgramDir});
    rows.push_back({"ORVWARD.CFG", kProgramDir});
    rows.push_back({"ORVWARD.LOG", kProgramDir});
    for (const std::string& name : FilesIn(DefaultMachineDir("WINDOWS/SYSTEM"))) {
        if (name.rfind("ORV", 0) == 0 || name == "DESKWARD.BIN") rows.push_back({name, kSystemDir});
    }
    for (const std::string& name : FilesIn(DefaultMachineDir("WINDOWS"))) {
        if (name.rfind("ORV", 0) == 0) rows.push_back({name, "C:\\WINDOWS"});
    }
    return rows;
}

// The files of Windows itself beside them, which no pass may touch.
std::vector<Row> WindowsFiles() {
    std::vector<Row> rows;
    for (const std::string& name : FilesIn(DefaultMachineDir("WINDOWS/SYSTEM"))) {
        if (name.rfind("ORV", 0) != 0 && name != "DESKWARD.BIN") rows.push_back({name, kSystemDir});
    }
    for (const std::string& name : FilesIn(DefaultMachineDir("WINDOWS"))) {
        if (name.rfind("ORV", 0) != 0) rows.push_back({name, "C:\\WINDOWS"});
    }
    return rows;
}

const std::vector<Row> kProductFiles = ProductFiles();
const char* const kDataFiles[] = {"ORVWARD.CFG", "ORVWARD.PRT", "ORVWARD.LOG", "ORVWARD.INI"};

std::string PathOf(const Row& row) { return row.dir + "\\" + row.name; }

bool IsDataFile(const std::string& name) {
    for (const char* data : kDataFiles) {
        if (data == name) return true;
    }
    return false;
}

class FileProtectionTest : public LockdownTest {
  protected:
    // Every product file present, with the archive bit as DOS leaves it.
    void LayProductFiles(const std::string& programDir = kProgramDir) {
        for (const Row& row : kProductFiles) {
            std::string dir = row.dir == kProgramDir ? programDir : row.dir;
            if (row.name == "ORVWARD.INI") continue;  // Settings() writes it
            m.write(dir + "\\" + row.name, row.name, 0x20);
        }
        for (const Row& row : WindowsFiles()) m.write(PathOf(row), row.name, 0x20);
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

    ASSERT_GT(kProductFiles.size(), 10u) << "the default machine was not found";
    for (const Row& row : kProductFiles) EXPECT_EQ(Attributes(PathOf(row)), 7u) << PathOf(row);
    for (const Row& row : WindowsFiles()) EXPECT_EQ(Attributes(PathOf(row)), 0x20u) << PathOf(row);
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
