// Opening machine directories: machine.ini, drives, and what cannot be opened.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Session;

// Constructs Sessions on machine directories that are missing, misconfigured or sound. A bad one
// must throw std::runtime_error from the constructor; the first two tests also look for the
// offending name in its message. The sound ones are checked through the settings they end up with.
// machine.ini has to be written before the Session is made, since the constructor is what judges
// it.
TEST(MachineOpen, MissingDirectoryIsAClearError) {
    try {
        Session session("/nonexistent/deskward-machine");
        FAIL() << "opened a missing machine";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/deskward-machine"), std::string::npos);
        // The message has to fit on a single line.
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
}

TEST(MachineOpen, DriveFolderThatDoesNotExistIsAClearError) {
    testsupport::MachineDir dir;
    dir.writeMachineIni("[Drives]\nD=nothere\n");
    try {
        Session session(dir.rootString());
        FAIL() << "opened a machine with a missing drive folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nothere"), std::string::npos) << e.what();
    }
}

TEST(MachineOpen, BadValuesAreRefused) {
    // Each text holds one fault, so the throw can be put down to it: a word for a number, an
    // eleven-character directory name, a drive that is not set up, an unknown store, a two-letter
    // drive.
    const char* cases[] = {
        "[Windows]\nDebug=yes\n",
        "[Windows]\nCurrentDirectory=C:\\TOOLONGNAME\n",
        "[Windows]\nDirectory=Q:\\WINDOWS\n",
        "[Platform]\nAttributeStore=cloud\n",
        "[Drives]\nCC=C\n",
    };
    for (const char* ini : cases) {
        testsupport::MachineDir dir;
        dir.writeMachineIni(ini);
        EXPECT_THROW(Session session(dir.rootString()), std::runtime_error) << ini;
    }
}

TEST(MachineOpen, DefaultsWithoutMachineIni) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    const auto& s = session.machine().settings();
    EXPECT_EQ(s.windowsDirectory, "C:\\WINDOWS");
    EXPECT_EQ(s.systemDirectory, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(s.currentDirectory, "C:\\");
    EXPECT_EQ(s.debug, 0);
    EXPECT_EQ(s.screenWidth, 640);
    EXPECT_EQ(s.screenHeight, 480);
    EXPECT_EQ(s.refuseExit, 0);
}

TEST(MachineOpen, SettingsAreReadWithoutRegardToCase) {
    testsupport::MachineDir dir;
    std::filesystem::create_directories(dir.root() / "floppy");
    dir.writeMachineIni(
        "; a test machine\r\n[windows]\r\ndirectory = c:\\win31\r\nDEBUG=1\r\nScreenWidth=800\r\n"
        "screenheight=600\r\nRefuseExit=1\r\n[drives]\r\na=floppy\r\n");
    // The ini lists only drive A, yet a Windows directory on C is accepted: C need not be listed.
    std::filesystem::create_directories(dir.root() / "C" / "WIN31");
    Session session(dir.rootString());
    const auto& s = session.machine().settings();
    // The value was written in lower case; the setting holds the upper-case DOS form.
    EXPECT_EQ(s.windowsDirectory, "C:\\WIN31");
    EXPECT_EQ(s.debug, 1);
    EXPECT_EQ(s.screenWidth, 800);
    EXPECT_EQ(s.screenHeight, 600);
    EXPECT_EQ(s.refuseExit, 1);
    dir.write("C:\\X.TXT", "x");
    std::filesystem::path host;
    // NEW.TXT does not exist. With false as the last argument its host path is still worked out.
    EXPECT_EQ(session.machine().hostPath("A:\\NEW.TXT", host, false).error, 0u);
    EXPECT_EQ(host, dir.root() / "floppy" / "NEW.TXT");
}

}  // namespace
