// KERNEL's file functions: OpenFile in its modes, the handle functions, and
// the Windows and system directories.
#include <gtest/gtest.h>

#include <cstring>

#include "crt.h"
#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/printing.h"
#include "windows.h"

namespace {

using platform::Session;

// Runs KERNEL's file and directory functions against a machine directory on disk. Most tests write
// files first, start a Session on that directory, make the calls, and compare the return values
// and the OFSTRUCT with what the directory then holds. The directory tests at the end check
// instead how the returned length and the buffer depend on the size given. OFSTRUCT and file
// handles carry state from one call to the next, so the order of calls within a test matters.
TEST(OpenFileTest, ExistenceTestFillsTheFullPath) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\WIN.LCK", "x", _A_RDONLY | _A_HIDDEN | _A_SYSTEM);
    Session session(dir.rootString());
    OFSTRUCT of;
    // The structure starts full of 0x55, so the zero error code and the path below must have been
    // written by OpenFile and cannot be left over.
    std::memset(&of, 0x55, sizeof(of));
    HFILE h = OpenFile("c:\\windows\\win.lck", &of, OF_EXIST);
    EXPECT_GE(h, 0);
    EXPECT_EQ(of.nErrCode, 0);
    EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT));
    // The Windows 3.1 layout: 1 byte of size, 1 for the disk, 2 of error code, 4 reserved and 128
    // of path make 136. Wider fields would break this sum.
    EXPECT_EQ(sizeof(OFSTRUCT), 136u);
    EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\WIN.LCK");
    // The test left nothing open: the same handle is free again.
    EXPECT_EQ(OpenFile("C:\\WINDOWS\\WIN.LCK", &of, OF_EXIST), h);
    EXPECT_EQ(OpenFile("C:\\WINDOWS\\NONE.INI", &of, OF_EXIST), HFILE_ERROR);
    // DOS error 2 means the file is missing from a folder that exists; 3, further down, means the
    // folder itself is missing. The full path is filled in on failure too.
    EXPECT_EQ(of.nErrCode, 2);
    EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\NONE.INI");
    EXPECT_EQ(OpenFile("C:\\NODIR\\NONE.INI", &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 3);
    EXPECT_EQ(OpenFile("C:\\WINDOWS", &of, OF_EXIST), HFILE_ERROR);  // a directory is no file
}

// Success is any result that is not negative, though no file remains to be used. The refusal gives
// DOS error 5, access denied, and a second delete of the same file gives 2, which shows that the
// first one took effect.
TEST(OpenFileTest, DeleteRefusesReadOnlyFiles) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\WIN.BAT", "x");
    dir.write("C:\\WINSTART.BAT", "x", _A_RDONLY);
    Session session(dir.rootString());
    OFSTRUCT of{};
    EXPECT_GE(OpenFile("C:\\WINDOWS\\WIN.BAT", &of, OF_DELETE), 0);
    EXPECT_FALSE(dir.exists("C:\\WINDOWS\\WIN.BAT"));
    EXPECT_EQ(OpenFile("C:\\WINSTART.BAT", &of, OF_DELETE), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 5);
    EXPECT_TRUE(dir.exists("C:\\WINSTART.BAT"));
    EXPECT_EQ(OpenFile("C:\\WINDOWS\\WIN.BAT", &of, OF_DELETE), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 2);
}

TEST(OpenFileTest, OpenCreateParseReopenAndSearch) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\SYSTEM\\ONLYSYS.DLL", "sys");
    dir.write("C:\\WINDOWS\\BOTH.INI", "win");
    dir.write("C:\\WINDOWS\\SYSTEM\\BOTH.INI", "sys");
    Session session(dir.rootString());
    OFSTRUCT of{};
    HFILE h = OpenFile("C:\\NEW.DAT", &of, OF_CREATE | OF_WRITE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(_lwrite(h, "hello", 5), 5u);
    EXPECT_EQ(_lclose(h), 0);
    EXPECT_EQ(dir.read("C:\\NEW.DAT"), "hello");
    // With OF_REOPEN the name comes from the structure that the create call filled, which is why
    // the null name works. Another OpenFile on the same structure in between would change which
    // file is reopened.
    h = OpenFile(nullptr, &of, OF_REOPEN | OF_READ);
    ASSERT_GE(h, 0);
    char buffer[8] = {};
    EXPECT_EQ(_lread(h, buffer, sizeof(buffer)), 5u);
    // _lwrite returns an unsigned count, so its failure is HFILE_ERROR converted to UINT, not a
    // negative number.
    EXPECT_EQ(_lwrite(h, "x", 1), UINT(HFILE_ERROR));  // opened for reading
    _lclose(h);
    // OF_PARSE only works out the path and opens nothing: neither folder a nor b.txt exists here,
    // yet the result is 0. The name is taken from the current directory, C:\, and put in capitals.
    EXPECT_EQ(OpenFile("a\\..\\b.txt", &of, OF_PARSE), 0);
    EXPECT_STREQ(of.szPathName, "C:\\B.TXT");
    // Bare names: current directory, then Windows, then system directory.
    EXPECT_GE(OpenFile("onlysys.dll", &of, OF_EXIST), 0);
    EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\SYSTEM\\ONLYSYS.DLL");
    EXPECT_GE(OpenFile("BOTH.INI", &of, OF_EXIST), 0);
    EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\BOTH.INI");
    EXPECT_EQ(OpenFile("NOWHERE.INI", &of, OF_EXIST), HFILE_ERROR);
    // After a failed search the structure holds the path in the current directory, not the last
    // folder tried.
    EXPECT_STREQ(of.szPathName, "C:\\NOWHERE.INI");
}

// Each step adds 9 characters to the first 2, so the loop stops after 34 steps at 308, far beyond
// the 128 bytes of szPathName. Creating has to fail as well as testing for existence.
TEST(OpenFileTest, PathTooLongForTheStructureIsRefused) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    std::string path = "C:";
    while (path.size() < 300) path += "\\ABCDEFGH";
    OFSTRUCT of;
    std::memset(&of, 0, sizeof(of));
    EXPECT_EQ(OpenFile(path.c_str(), &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 3);
    EXPECT_EQ(OpenFile(path.c_str(), &of, OF_CREATE), HFILE_ERROR);
}

TEST(KernelHandles, ReadWriteSeekAndShareHandlesWithTheRuntime) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    HFILE h = _lcreat("C:\\DATA.BIN", 0);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_hwrite(h, "line\nmore\n", 10), 10);  // no text translation
    EXPECT_EQ(_llseek(h, 0, 2), 10);
    EXPECT_EQ(_llseek(h, 4, 0), 4);
    // A write of no bytes sets the file's end at the current position. The seek before it chose 4,
    // so 10 bytes become 4 and only "line" is left.
    EXPECT_EQ(_lwrite(h, "", 0), 0u);  // cuts the file here
    EXPECT_EQ(_llseek(h, 0, 2), 4);
    // The runtime's functions take the same handle.
    EXPECT_EQ(crt::_lseek(h, 0, SEEK_SET), 0);
    char buffer[16] = {};
    EXPECT_EQ(crt::_read(h, buffer, sizeof(buffer)), 4);
    // The read adds no terminating zero, so the length is given explicitly.
    EXPECT_EQ(std::string(buffer, 4), "line");
    EXPECT_EQ(_lclose(h), 0);
    // A second close of the same handle is an error, which shows that the first one really
    // released it.
    EXPECT_EQ(_lclose(h), HFILE_ERROR);
    EXPECT_EQ(dir.read("C:\\DATA.BIN"), "line");

    h = _lopen("C:\\DATA.BIN", READ);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_hread(h, buffer, 100), 4);
    // At the end of the file a read gives 0, which is different from HFILE_ERROR for a handle that
    // is not open, such as 99 below.
    EXPECT_EQ(_hread(h, buffer, 100), 0);
    EXPECT_EQ(_hwrite(h, "x", 1), HFILE_ERROR);
    _lclose(h);
    EXPECT_EQ(_lopen("C:\\NONE.BIN", READ), HFILE_ERROR);
    EXPECT_EQ(_hread(99, buffer, 1), HFILE_ERROR);
    // _lcreat's attribute, and a read-only file it cannot recreate.
    h = _lcreat("C:\\RO.BIN", 1);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_hwrite(h, "ro", 2), 2);
    _lclose(h);
    // The archive attribute is set on the new file in addition to the read-only one asked for. The
    // handle that created the file could still write to it; only later calls that create or open
    // it for writing are refused.
    EXPECT_EQ(dir.attributes("C:\\RO.BIN"), unsigned(_A_RDONLY | _A_ARCH));
    EXPECT_EQ(_lcreat("C:\\RO.BIN", 0), HFILE_ERROR);
    EXPECT_EQ(_lopen("C:\\RO.BIN", WRITE), HFILE_ERROR);
}

// One row of the size table: the directory set in the machine's settings, the buffer size passed,
// and the result and buffer start expected.
struct DirectoryCase {
    const char* windowsDirectory;
    UINT size;
    UINT result;
    const char* text;  // what the buffer holds afterwards
};

// GoogleTest finds this function by its name and uses it to show a failing row in readable form
// instead of as raw bytes.
void PrintTo(const DirectoryCase& c, std::ostream* out) {
    *out << c.windowsDirectory << " size " << c.size;
}

class Directories : public ::testing::TestWithParam<DirectoryCase> {};

// The settings are written before the session starts, so that it finds the directory there. The
// buffer is filled with # to show which bytes the call touched.
TEST_P(Directories, FollowWindowsSizeRules) {
    const auto& c = GetParam();
    testsupport::MachineDir dir;
    dir.writeMachineIni(std::string("[Windows]\nDirectory=") + c.windowsDirectory + "\n");
    Session session(dir.rootString());
    char buffer[300];
    std::memset(buffer, '#', sizeof(buffer));
    // A call that refuses the size writes no terminator, so this last zero is what ends the string
    // when the buffer is read below.
    buffer[sizeof(buffer) - 1] = '\0';
    EXPECT_EQ(GetWindowsDirectory(buffer, c.size), c.result);
    EXPECT_EQ(std::string(buffer).substr(0, std::strlen(c.text)), c.text);
    // Nothing past the size given.
    for (std::size_t i = c.size; i < 20; ++i) EXPECT_EQ(buffer[i], '#') << i;
}

// "C:\WINDOWS" has 10 characters and needs 11 bytes. With 11 it fits and the result is 10, without
// the zero; with 10 or 0 nothing is written and the result is 11, the size needed. A caller
// therefore knows the call succeeded when the result is less than the size it gave. The last row
// shows that the directory is returned in capitals.
INSTANTIATE_TEST_SUITE_P(Table, Directories,
                         ::testing::Values(DirectoryCase{"C:\\WINDOWS", 259, 10, "C:\\WINDOWS"},
                                           DirectoryCase{"C:\\WINDOWS", 11, 10, "C:\\WINDOWS"},
                                           DirectoryCase{"C:\\WINDOWS", 10, 11, "##########"},
                                           DirectoryCase{"C:\\WINDOWS", 0, 11, "#"},
                                           DirectoryCase{"c:\\win31", 259, 8, "C:\\WIN31"}));

// "C:\WINDOWS\SYSTEM" has 17 characters, so a buffer with room gives 17. A null buffer of size 0
// gives 18, the bytes needed with the zero, so a caller can ask for the size first.
TEST(Directories, SystemDirectoryAndNullBuffer) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    char buffer[64];
    EXPECT_EQ(GetSystemDirectory(buffer, sizeof(buffer)), 17u);
    EXPECT_STREQ(buffer, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(GetSystemDirectory(nullptr, 0), 18u);
}

}  // namespace
