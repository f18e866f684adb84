// Settings and paths: the program directory and the files derived from it,
// the shared buffers of SystemPath and WindowsPath, paths that do not fit,
// and the rename in the system directory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "deskward.h"
#include "platform/core/session.h"
#include "tests/support/machine_fixture.h"

namespace {

// Checks how the library turns the path setting and the Windows directories into file names, what
// it reports when a name does not fit, and two routines that depend on the machine: the rename in
// the system directory and the debug trace. Each test lays out its files and calls Boot, which
// replaces the session so that the new settings are in place before any path is asked for. Results
// are compared as whole strings, along with the success value where there is one.
class PathsTest : public testing::Test {
  protected:
    void Boot(const std::string& settings, const std::string& machineIni = "") {
        // The old session goes before the files under it change.
        session.reset();
        // An empty machineIni leaves whatever an earlier Boot wrote, so a test that needs another
        // value must pass it in full.
        if (!machineIni.empty()) m.writeMachineIni(machineIni);
        if (settings.empty()) {
            // No settings means no file at all, which differs from a file with an empty section.
            m.remove("C:\\WINDOWS\\ORVWARD.INI");
        } else {
            m.write("C:\\WINDOWS\\ORVWARD.INI", "[OrvaneWard]\r\n" + settings);
        }
        session = std::make_unique<platform::Session>(m.rootString());
    }
    testsupport::MachineDir m;
    std::unique_ptr<platform::Session> session;
};

std::string ProgramPathOf(const char* name) {
    char path[PATH_SIZE];
    // With no NUL in the buffer beforehand, an empty result can only come from ProgramPath having
    // ended the string itself.
    std::memset(path, 'x', sizeof(path));
    BOOL ok = ProgramPath(path, name);
    std::string result = path;
    // The return value and the text must agree: nonzero goes with a path, zero with an empty
    // string.
    EXPECT_EQ(ok != 0, !result.empty()) << name;
    return result;
}

TEST_F(PathsTest, EveryCallerDerivesItsFileFromThePathSetting) {
    const std::string longDir = "C:\\" + std::string(246, 'D');  // 249 characters
    struct PathCase {
        const char* what;
        std::string settings;
        std::string programDir;
        std::string userFile, bubbleHelp, shell, protectionList, loginLog;
    };
    const PathCase cases[] = {
        {"no path", "", "C:\\WINDOWS\\ORVANE\\WARD", "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG",
         "C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE /R", "C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE",
         "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.PRT", "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.LOG"},
        {"empty path", "path=\r\n", "C:\\WINDOWS\\ORVANE\\WARD",
         "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG", "C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE /R",
         "C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE", "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.PRT",
         "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.LOG"},
        {"D:\\TOOLS", "path=D:\\TOOLS\r\n", "D:\\TOOLS", "D:\\TOOLS\\ORVWARD.CFG",
         "D:\\TOOLS\\BALLOON.EXE /R", "D:\\TOOLS\\ORVHOST.EXE", "D:\\TOOLS\\ORVWARD.PRT",
         "D:\\TOOLS\\ORVWARD.LOG"},
        {"trailing backslash", "path=D:\\TOOLS\\\r\n", "D:\\TOOLS\\", "D:\\TOOLS\\\\ORVWARD.CFG",
         "D:\\TOOLS\\\\BALLOON.EXE /R", "D:\\TOOLS\\\\ORVHOST.EXE", "D:\\TOOLS\\\\ORVWARD.PRT",
         "D:\\TOOLS\\\\ORVWARD.LOG"},
        // 249 characters, a backslash and the shortest name (11) make 261: nothing fits.
        {"too long for any file", "path=" + longDir + "\r\n", longDir, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Boot(c.settings);
        char dir[PATH_SIZE];
        // The directory alone fits even in the 249-character case, so this succeeds there and only
        // the joined names fail.
        EXPECT_TRUE(GetProgramDir(dir));
        // The setting comes back as written. A trailing backslash is kept, and the join adds its
        // own, hence the doubled one in the expected paths.
        EXPECT_EQ(std::string(dir), c.programDir);
        EXPECT_EQ(ProgramPathOf("ORVWARD.CFG"), c.userFile);
        // The switch is joined as part of the name, so its three characters count towards the
        // length limit as well.
        EXPECT_EQ(ProgramPathOf("BALLOON.EXE /R"), c.bubbleHelp);
        EXPECT_EQ(ProgramPathOf("ORVHOST.EXE"), c.shell);
        EXPECT_EQ(ProgramPathOf("ORVWARD.PRT"), c.protectionList);
        EXPECT_EQ(ProgramPathOf("ORVWARD.LOG"), c.loginLog);
    }
}

TEST_F(PathsTest, JoinFitsExactlyOrComesBackEmpty) {
    Boot("");
    struct JoinCase {
        std::string dir, name;
        bool fits;
    };
    // A path may hold 259 characters before its NUL. With 244 letters the directory is 247 long,
    // and 247 + 1 + 11 just reaches that; one letter more is refused.
    const JoinCase cases[] = {
        {"C:\\WINDOWS", "WIN.INI", true},
        {"C:\\" + std::string(243, 'A'), "ORVWARD.LOG", true},   // 246 + 1 + 11 = 258
        {"C:\\" + std::string(244, 'A'), "ORVWARD.LOG", true},   // exactly 259
        {"C:\\" + std::string(245, 'A'), "ORVWARD.LOG", false},  // 260
        {"C:\\" + std::string(256, 'A'), "X", false},
        {"", "WIN.INI", false},  // would be the root of the drive
    };
    for (const auto& c : cases) {
        char path[PATH_SIZE];
        std::memset(path, 'x', sizeof(path));
        BOOL ok = JoinPath(path, c.dir.c_str(), c.name.c_str());
        EXPECT_EQ(ok != 0, c.fits) << c.dir.size();
        // A refused join leaves an empty string, not a shortened path that might name another
        // file.
        EXPECT_EQ(std::string(path), c.fits ? c.dir + "\\" + c.name : "") << c.dir.size();
    }
}

TEST_F(PathsTest, SystemAndWindowsPathsShareOneBufferEach) {
    Boot("");
    LPSTR first = SystemPath("winoldap.mod");
    EXPECT_EQ(std::string(first), "C:\\WINDOWS\\SYSTEM\\winoldap.mod");
    LPSTR windows = WindowsPath("WIN.INI");
    EXPECT_EQ(std::string(windows), "C:\\WINDOWS\\WIN.INI");
    LPSTR second = SystemPath("winoa386.mod");
    // The pointers are equal, so the second call has overwritten the first result. A caller that
    // needs a path beyond the next SystemPath call must copy it.
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(first), "C:\\WINDOWS\\SYSTEM\\winoa386.mod");
    EXPECT_EQ(std::string(windows), "C:\\WINDOWS\\WIN.INI");  // the other operation's result stands
}

TEST_F(PathsTest, RenameInSystemDirNeverReplacesAFile) {
    m.write("C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "module");
    m.write("C:\\WINDOWS\\SYSTEM\\ORVGATE1.DLL", "blocker");
    Boot("");
    // The names are given in lower case and the files were written in upper case, yet they match,
    // so the existing target is noticed.
    EXPECT_EQ(RenameInSystemDir("winoldap.mod", "orvgate1.dll"), -1);  // target exists
    EXPECT_EQ(m.read("C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD"), "module");
    EXPECT_EQ(m.read("C:\\WINDOWS\\SYSTEM\\ORVGATE1.DLL"), "blocker");
    EXPECT_EQ(RenameInSystemDir("missing.mod", "other.mod"), -1);
    // Success is 0 and failure -1, the reverse of the BOOL results of the path routines.
    EXPECT_EQ(RenameInSystemDir("winoldap.mod", "winoldap.lck"), 0);
    EXPECT_FALSE(m.exists("C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD"));
    EXPECT_EQ(m.read("C:\\WINDOWS\\SYSTEM\\WINOLDAP.LCK"), "module");
}

TEST_F(PathsTest, DebugTraceWritesOnlyOnTheDebuggingVersion) {
    Boot("", "[Windows]\r\nDebug=1\r\n");
    DebugTrace("Locking");
    DebugTrace("Close");
    // Each line ends with a line feed and then a carriage return, in that order, and the second
    // call appends to the first.
    EXPECT_EQ(session->debugOutput,
              "ORV->OrvaneWardPassword : Locking\n\rORV->OrvaneWardPassword : Close\n\r");
    // This Boot also brings a new session, so the output compared below holds nothing from the
    // first half.
    Boot("", "[Windows]\r\nDebug=0\r\n");
    DebugTrace("Close");
    EXPECT_EQ(session->debugOutput, "");
}

}  // namespace
