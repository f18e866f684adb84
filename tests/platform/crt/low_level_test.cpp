// Low-level file functions, file removal and renaming, and the date and time texts.
#include <gtest/gtest.h>

#include <cstring>

#include "crt.h"
#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Session;

TEST(LowLevel, RawRecordsGoInAndOutByteForByte) {
    testsupport::MachineDir dir;
    dir.mkdir("C:\\WINDOWS\\ORVANE\\WARD");
    Session session(dir.rootString());
    const char* path = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG";
    // Handles 0 to 4 belong to the standard streams of a DOS runtime, so the first file opened
    // gets 5 or more.
    int h = crt::_open(path, crt::_O_WRONLY | crt::_O_CREAT | crt::_O_TRUNC | crt::_O_BINARY,
                       crt::_S_IWRITE);
    ASSERT_GE(h, 5);
    std::string header = "OrvaneWard V2.0\nConfiguration File\n";
    // The NUL is appended on its own because one inside the literal would end the conversion to
    // std::string. size() counts it: 16 + 19 + 1 = 36 bytes, so the record starts at offset 36.
    header += '\0';
    ASSERT_EQ(crt::_write(h, header.data(), static_cast<unsigned>(header.size())),
              static_cast<int>(header.size()));
    unsigned char record[158];
    // The cast wraps the pattern at 256, so i = 35 gives 258 and is stored as 2.
    for (int i = 0; i < 158; ++i) record[i] = static_cast<unsigned char>(i * 7 + 13);
    // LF, CR and Ctrl-Z are the bytes text mode treats specially. In binary mode they must come
    // through like any others.
    record[5] = '\n';
    record[6] = '\r';
    record[7] = 0x1A;
    ASSERT_EQ(crt::_write(h, record, sizeof(record)), 158);
    ASSERT_EQ(crt::_close(h), 0);
    // 36 + 158 = 194 bytes. A text-mode write would add a CR for each of the two LFs in the header
    // and the one in the record, giving 197.
    EXPECT_EQ(dir.read(path).size(), header.size() + 158);

    h = crt::_open(path, crt::_O_RDONLY | crt::_O_BINARY);
    ASSERT_GE(h, 0);
    EXPECT_EQ(crt::_lseek(h, static_cast<long>(header.size()), SEEK_SET),
              static_cast<long>(header.size()));
    unsigned char back[200] = {};
    EXPECT_EQ(crt::_read(h, back, sizeof(back)), 158);  // short read at the end
    EXPECT_EQ(std::memcmp(back, record, 158), 0);
    // A read at the end of the file returns 0, which is not an error. Failures return -1.
    EXPECT_EQ(crt::_read(h, back, sizeof(back)), 0);
    EXPECT_EQ(crt::_lseek(h, 0, SEEK_END), static_cast<long>(header.size() + 158));
    // The position is 194 here, so going back 1000 would land before the start of the file. The
    // seek is refused.
    EXPECT_EQ(crt::_lseek(h, -1000, SEEK_CUR), -1L);
    EXPECT_EQ(crt::_close(h), 0);
    // The first close gave the handle up, so the same number is now a bad handle, and errno 9 is
    // EBADF.
    EXPECT_EQ(crt::_close(h), -1);
    EXPECT_EQ(crt::errno_value(), 9);
    // Written with write permission, the file stays writable.
    EXPECT_EQ(dir.attributes(path) & _A_RDONLY, 0u);
}

TEST(LowLevel, TextModeIsTheDefault) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    int h = crt::_open("C:\\T.TXT", crt::_O_WRONLY | crt::_O_CREAT);
    ASSERT_GE(h, 0);
    // The result counts the caller's 4 bytes, not the 6 that reach the disk once each LF has
    // become CR LF.
    EXPECT_EQ(crt::_write(h, "a\nb\n", 4), 4);
    crt::_close(h);
    EXPECT_EQ(dir.read("C:\\T.TXT"), "a\r\nb\r\n");
    // The literal is split before the d because a hex escape takes every hex digit that follows,
    // and \x1Ad would be read as a single escape.
    dir.write("C:\\T.TXT",
              "a\r\nb\rc\x1A"
              "d");
    h = crt::_open("C:\\T.TXT", crt::_O_RDONLY);
    char buffer[16] = {};
    // The five characters are a, LF, b, CR and c. The CR LF pair shrinks to LF, the lone CR stays,
    // and the d behind the Ctrl-Z is not delivered.
    EXPECT_EQ(crt::_read(h, buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(buffer, 5), "a\nb\rc");
    EXPECT_EQ(crt::_read(h, buffer, sizeof(buffer)), 0);  // the Ctrl-Z keeps ending it
    crt::_close(h);
    // A CR LF split between two reads.
    dir.write("C:\\T.TXT", "ab\r\ncd");
    h = crt::_open("C:\\T.TXT", crt::_O_RDONLY | crt::_O_TEXT);
    // Three characters take four raw bytes here. The LF after the CR has to be consumed with it,
    // or the next read would begin with a stray LF instead of c.
    EXPECT_EQ(crt::_read(h, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "ab\n");
    EXPECT_EQ(crt::_read(h, buffer, 3), 2);
    EXPECT_EQ(std::string(buffer, 2), "cd");
    crt::_close(h);
}

TEST(LowLevel, CreatedWithoutWritePermissionBecomesReadOnlyOnClose) {
    testsupport::MachineDir dir;
    dir.write("C:\\OLD.TXT", "old");
    Session session(dir.rootString());
    // The permission argument counts only when the call creates the file, and _S_IREAD alone asks
    // for a read-only one.
    int h =
        crt::_open("C:\\NEW.TXT", crt::_O_WRONLY | crt::_O_CREAT | crt::_O_BINARY, crt::_S_IREAD);
    ASSERT_GE(h, 0);
    EXPECT_EQ(crt::_write(h, "data", 4), 4);  // still writable through this handle
    unsigned attrs = 0;
    ASSERT_EQ(session.machine().getAttributes("C:\\NEW.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs & _A_RDONLY, 0u);
    EXPECT_EQ(crt::_close(h), 0);
    ASSERT_EQ(session.machine().getAttributes("C:\\NEW.TXT", attrs).error, 0u);
    // The whole value is compared, so the new file carries the archive bit beside the read-only
    // bit and nothing else.
    EXPECT_EQ(attrs, unsigned(_A_RDONLY | _A_ARCH));
    EXPECT_EQ(crt::_open("C:\\NEW.TXT", crt::_O_WRONLY), -1);
    EXPECT_EQ(crt::errno_value(), 13);
    // An existing file opened that way keeps its attributes.
    h = crt::_open("C:\\OLD.TXT", crt::_O_WRONLY | crt::_O_CREAT | crt::_O_BINARY, crt::_S_IREAD);
    ASSERT_GE(h, 0);
    crt::_close(h);
    EXPECT_EQ(dir.attributes("C:\\OLD.TXT") & _A_RDONLY, 0u);
}

TEST(LowLevel, OpenErrors) {
    testsupport::MachineDir dir;
    dir.write("C:\\HERE.TXT", "x");
    Session session(dir.rootString());
    // The errors are 2 (ENOENT), 13 (EACCES) and 17 (EEXIST). Creating a file does not create its
    // directory, so the NODIR case fails with 2 in spite of _O_CREAT, and a name part longer than
    // eight characters counts as not found.
    struct Case {
        const char* path;
        int flags;
        int error;
    } cases[] = {
        {"C:\\NONE.TXT", crt::_O_RDONLY, 2},
        {"C:\\NODIR\\X.TXT", crt::_O_WRONLY | crt::_O_CREAT, 2},
        {"C:\\HERE.TXT", crt::_O_WRONLY | crt::_O_CREAT | crt::_O_EXCL, 17},
        {"C:\\WINDOWS", crt::_O_RDONLY, 13},
        {"C:\\TOOLONGNAME.TXT", crt::_O_RDONLY, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crt::_open(c.path, c.flags), -1) << c.path;
        EXPECT_EQ(crt::errno_value(), c.error) << c.path;
    }
}

TEST(LowLevel, RemoveAndRename) {
    testsupport::MachineDir dir;
    dir.write("C:\\A.TXT", "a");
    dir.write("C:\\B.TXT", "b");
    dir.write("C:\\RO.TXT", "r", _A_RDONLY);
    Session session(dir.rootString());
    // Renaming does not replace an existing target. A.TXT must survive the refusal, because the
    // next rename still needs it.
    EXPECT_EQ(crt::rename("C:\\A.TXT", "C:\\B.TXT"), -1);
    EXPECT_EQ(crt::errno_value(), 13);
    EXPECT_EQ(crt::rename("C:\\A.TXT", "C:\\C.TXT"), 0);
    EXPECT_EQ(crt::remove("C:\\RO.TXT"), -1);
    EXPECT_EQ(crt::errno_value(), 13);
    EXPECT_EQ(crt::remove("C:\\NONE.TXT"), -1);
    EXPECT_EQ(crt::errno_value(), 2);
    EXPECT_EQ(crt::remove("C:\\C.TXT"), 0);
    EXPECT_FALSE(dir.exists("C:\\C.TXT"));
    EXPECT_TRUE(dir.exists("C:\\RO.TXT"));
}

TEST(TimeText, DateAndTimeFromTheSessionClock) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    struct Case {
        int year, month, day, hour, minute, second;
        const char* date;
        const char* time;
    } cases[] = {
        {1996, 2, 3, 9, 5, 7, "02/03/96", "09:05:07"},
        {2000, 12, 31, 0, 0, 0, "12/31/00", "00:00:00"},
        {2024, 1, 9, 23, 59, 59, "01/09/24", "23:59:59"},
    };
    for (const auto& c : cases) {
        std::tm t{};
        // tm_year counts from 1900 and tm_mon from 0. The year 2024 becomes 124 and 2000 becomes
        // 100, yet the date text must show just the last two digits, 24 and 00.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        session.setClock(t);
        // Eight characters and the NUL fill nine bytes. The tenth keeps its '#' as a guard against
        // writing too far, for both calls.
        char buffer[10];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_STREQ(crt::_strdate(buffer), c.date);
        EXPECT_EQ(buffer[9], '#');  // 9 bytes and no more
        EXPECT_STREQ(crt::_strtime(buffer), c.time);
        EXPECT_EQ(buffer[9], '#');
    }
}

}  // namespace

namespace {

TEST(LowLevel, DriveNotReadyAsksOncePerCall) {
    testsupport::MachineDir dir;
    dir.writeMachineIni("[Drives]\nA=\n");
    platform::Session session(dir.rootString());
    EXPECT_EQ(crt::_open("A:\\X.DAT", crt::_O_WRONLY | crt::_O_CREAT, crt::_S_IREAD), -1);
    EXPECT_EQ(crt::fopen("A:\\LOG.TXT", "a"), nullptr);
    EXPECT_EQ(crt::errno_value(), 13);
    // The counter covers both calls, one prompt each. A repeated prompt within either call would
    // push it above 2.
    EXPECT_EQ(session.criticalErrorPrompts, 2);
}

}  // namespace
