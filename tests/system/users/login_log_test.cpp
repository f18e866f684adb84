// The login log: entries byte for byte, the time and date from the session's
// clock, appending, and the protection of the data files around the write.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "dos.h"
#include "library_fixture.h"

namespace systemtest {
namespace {

std::tm Clock(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

class LoginLogTest : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        m.write(kUserFilePath, UserFileWith({MakeAccount("Computer Owner", kOwnerPassword, 0),
                                             MakeAccount("Casual User", "", 1),
                                             MakeAccount(std::string(30, 'N'), "", 1)}));
    }
    void Login(short slot, const std::tm& at, WORD kind = LOG_LOGIN) {
        session->setClock(at);
        CurrentUser = slot;
        WriteLoginLog(kind);
    }
    void BootLoaded() {
        Boot();
        ASSERT_EQ(LoadUserFile(), 1);
    }
};

TEST_F(LoginLogTest, FirstLoginCreatesTheLogWithOneEntry) {
    BootLoaded();
    Login(1, Clock(1996, 2, 3, 9, 5, 41));
    EXPECT_EQ(m.read(kLogPath), "\r\nCasual User" + std::string(19, ' ') + "\t09:05 03/02/96");
}

TEST_F(LoginLogTest, EntriesAppendWithTheLineBreakInFront) {
    BootLoaded();
    Login(0, Clock(1999, 12, 31, 23, 59, 59));
    Login(2, Clock(2000, 1, 1, 0, 0, 7));
    Login(2, Clock(2000, 1, 1, 0, 1), LOG_STAMP);
    const std::string owner = "Computer Owner" + std::string(16, ' ');
    EXPECT_EQ(m.read(kLogPath), "\r\n" + owner + "\t23:59 31/12/99" + "\r\n" +
                                    std::string(30, 'N') + "\t00:00 01/01/00" + "\t00:01 01/01/00");
}

TEST_F(LoginLogTest, ANameThatFillsItsFieldIsNeverRunPast) {
    // A record from the file whose Name holds no NUL in its 31 bytes: the
    // entry takes 30 characters of it and no byte of the password.
    USERRECORD odd = MakeAccount("", "SECRET", 1);
    std::memset(odd.Name, 'W', NAME_SIZE);
    m.write(kUserFilePath, UserFileWith({odd}));
    BootLoaded();
    Login(0, Clock(2024, 7, 4, 12, 30));
    EXPECT_EQ(m.read(kLogPath), "\r\n" + std::string(30, 'W') + "\t12:30 04/07/24");
}

TEST_F(LoginLogTest, AProtectedLogIsAppendedToAndProtectedAgain) {
    m.write(kLogPath, "\r\nEarlier" + std::string(23, ' ') + "\t08:00 01/01/96",
            _A_RDONLY | _A_HIDDEN | _A_SYSTEM);
    m.setAttributes(kUserFilePath, _A_RDONLY | _A_HIDDEN | _A_SYSTEM);
    BootLoaded();
    Login(1, Clock(1996, 1, 2, 8, 15));
    EXPECT_EQ(m.read(kLogPath), "\r\nEarlier" + std::string(23, ' ') + "\t08:00 01/01/96" +
                                    "\r\nCasual User" + std::string(19, ' ') + "\t08:15 02/01/96");
    EXPECT_EQ(m.attributes(kLogPath) & 7u, 7u);
    EXPECT_EQ(m.attributes(kUserFilePath) & 7u, 7u);
}

TEST_F(LoginLogTest, ALogThatCannotBeOpenedLeavesTheProtectionRestored) {
    // A directory where the log should be: the open fails.
    m.mkdir(kLogPath);
    m.setAttributes(kUserFilePath, _A_RDONLY | _A_HIDDEN | _A_SYSTEM);
    BootLoaded();
    Login(1, Clock(1996, 1, 2, 8, 15));
    EXPECT_TRUE(std::filesystem::is_directory(m.host(kLogPath)));
    EXPECT_EQ(m.attributes(kUserFilePath) & 7u, 7u);
}

TEST_F(LoginLogTest, AnOverlongProgramDirectoryWritesNothing) {
    m.mkdir("C:\\TOOLS");
    BootLoaded();
    // From here on the program directory is 250 characters: no room for the
    // log's name.  Nothing is written anywhere, neither cut nor in the root.
    WriteSettings("path=C:\\TOOLS\\" + std::string(236, 'L') + "\r\n");
    Login(1, Clock(1996, 1, 2, 8, 15));
    EXPECT_FALSE(m.exists(kLogPath));
    EXPECT_FALSE(m.exists("C:\\ORVWARD.LOG"));
    EXPECT_TRUE(std::filesystem::is_empty(m.host("C:\\TOOLS")));
}

}  // namespace
}  // namespace systemtest
