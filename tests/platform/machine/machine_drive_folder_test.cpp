// Drive folders of machine.ini: a machine opens only when every drive folder
// lies inside the machine directory, so that nothing the machine does at open
// (the sweep for leftover replacements) or later reaches other host files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/session.h"
#include "platform/machine/drive_folder.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Session;

// A machine in a temporary folder and, beside it, a folder of someone else's
// holding a file named like a leftover replacement: what a drive folder
// leading out would sweep.  Everything a broken check could reach ("..", a
// link leading up) stays inside the temporary folder.
class DriveFolders : public ::testing::Test {
  protected:
    DriveFolders() {
        std::filesystem::create_directories(machine() / "C" / "WINDOWS" / "SYSTEM");
        std::filesystem::create_directories(elsewhere());
        std::ofstream(bait()) << "not the machine's";
    }
    std::filesystem::path machine() const { return outer.root() / "machine"; }
    std::filesystem::path elsewhere() const { return outer.root() / "elsewhere"; }
    std::filesystem::path bait() const {
        return elsewhere() / (std::string(platform::HostMachine::kReplaceTempPrefix) + "1-2-A.INI");
    }
    void open(const std::string& ini, std::string& error) {
        std::ofstream(machine() / "machine.ini", std::ios::binary | std::ios::trunc) << ini;
        error.clear();
        try {
            Session session(machine().string());
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }

    testsupport::MachineDir outer;
};

TEST_F(DriveFolders, FolderOutsideTheMachineIsRefusedAndNothingOutsideIsTouched) {
    std::filesystem::create_directories(machine() / "sub");
    std::filesystem::create_symlink(elsewhere(), machine() / "out");
    std::filesystem::create_symlink(machine(), machine() / "C" / "up");
    std::filesystem::create_directory_symlink("..", machine() / "sub" / "parent");
    const std::vector<std::string> values = {
        elsewhere().string(),
        "../elsewhere",
        "sub/../../elsewhere",
        "sub/../../x",
        "./../elsewhere/",
        "..",
        ".",
        "./",
        "sub/..",
        "out",            // a link inside leading outside
        "C/up",           // a link back to the machine directory itself
        "sub/parent/..",  // lexically inside, really above it
    };
    for (const std::string& value : values) {
        std::ofstream(bait()) << "not the machine's";
        std::string error;
        open("[Drives]\nD=" + value + "\n", error);
        EXPECT_NE(error, "") << "opened with D=" << value;
        EXPECT_NE(error.find("[Drives] D=" + value + ":"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(std::filesystem::exists(bait())) << "D=" << value << " swept " << bait();
    }
}

TEST_F(DriveFolders, FoldersInsideTheMachineOpen) {
    std::filesystem::create_directories(machine() / "disks" / "c");
    std::filesystem::create_directory_symlink("disks/c", machine() / "alias");
    const std::vector<std::string> inis = {
        "[Drives]\nC=C\n",
        "[Drives]\nC=disks/c\n",
        "[Drives]\nC=C\nD=./disks/./c/\n",
        "[Drives]\nC=C\nD=disks/../disks/c\n",
        "[Drives]\nC=C\nD=alias\n",  // a link that stays inside
        "[Drives]\nA=\n",            // no disk in it
    };
    for (const std::string& ini : inis) {
        std::string error;
        open(ini, error);
        EXPECT_EQ(error, "") << ini;
    }
}

// The host's root, checked without opening a machine: a broken check must not
// make a test sweep the whole host.
TEST_F(DriveFolders, TheHostRootIsRefused) {
    for (const char* value : {"/", "//", "/etc", "/tmp/../"}) {
        EXPECT_THROW(platform::CheckDriveFolder(machine(), 'C', value), std::runtime_error)
            << value;
    }
}

TEST_F(DriveFolders, AnEmptyDriveIsNotReadyRatherThanTheMachineDirectory) {
    std::ofstream(machine() / "machine.ini") << "[Drives]\nA=\n";
    Session session(machine().string());
    std::filesystem::path host;
    EXPECT_EQ(session.machine().hostPath("A:\\MACHINE.INI", host, false).error, 0x15u);
}

TEST_F(DriveFolders, AMissingFolderInsideIsStillReportedAsMissing) {
    std::string error;
    open("[Drives]\nD=sub/nothere\n", error);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

}  // namespace
