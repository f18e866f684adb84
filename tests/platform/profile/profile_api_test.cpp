// The profile functions as a Windows program calls them, on a test machine:
// buffer rules, defaults, integers, writes on disk, the cache and its
// revalidation, attributes and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crt.h"
#include "platform/core/session.h"
#include "platform/kernel/profile/ini_document.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace {

using namespace std::string_literals;

// The tests put text at this full path and then name the file as plain "test.ini", so nearly all
// of them also rely on a bare name being looked up in C:\WINDOWS.
constexpr const char* kTestIni = "C:\\WINDOWS\\TEST.INI";
// Holds the three kinds of line a key list must tell apart: a key with a value, a key with an
// empty value (name2=) and a line without an equals sign (name3), which is no key. The list is
// therefore name1, name2, name4: three names of five letters with a NUL after each, 18 bytes.
const std::string kListFile = "[s]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n";

// The profile functions take no session argument, so a test needs a live session before it calls
// them. The fixture makes one over a machine directory of its own. Tests set up and check the disk
// through dir_, which goes round the profile functions, and look at the cache from outside through
// the machine's counters.
class Profile : public testing::Test {
  protected:
    // The session starts here, before the test body runs. A test whose files must be there when
    // the session starts cannot use this fixture, or has to replace session_ afterwards.
    Profile() : session_(std::make_unique<platform::Session>(dir_.rootString())) {}

    // Looks the machine up through session_ on each call, so it gives the current machine after a
    // test has replaced the session. A reference kept from before session_.reset() is dangling.
    platform::Machine& machine() { return session_->machine(); }
    // Meant to be compared with an earlier reading from the same session; the tests assert
    // differences, not absolute counts.
    std::uint64_t parses() { return machine().counters().iniParses; }

    // A read into a buffer of the given size, as the bytes the call wrote.  The
    // bytes right after the buffer must be as they were: nothing is written
    // past the size the caller gave.
    std::string Get(const char* app, const char* key, const char* def, int size, const char* file,
                    int* result) {
        // An overrun of up to eight bytes lands in memory that the string still owns, so it shows
        // up as a failed expectation and not as a corrupted heap.
        constexpr std::size_t kGuard = 8;
        // The size must not be negative here: the cast would turn it into a huge length. The tests
        // for sizes of zero and below call the function directly for that reason.
        const std::size_t length = static_cast<std::size_t>(size);
        // The buffer is filled with '#' so that a NUL found in the result was written by the call
        // and was not there before.
        std::string buffer(length + kGuard, '#');
        *result = GetPrivateProfileString(app, key, def, buffer.data(), size, file);
        EXPECT_EQ(buffer.substr(length), std::string(kGuard, '#'))
            << "written past a buffer of " << size << " bytes";
        // Returns the whole buffer, NULs and untouched '#' bytes included. Callers that care about
        // the start alone cut it with substr.
        return buffer.substr(0, length);
    }
    // The default "<missing>" tells an absent key from a key with an empty value, which comes back
    // as "". The text ends at the first NUL and at 255 characters, so longer values need Get or a
    // buffer of their own.
    std::string Value(const char* app, const char* key, const char* file = "test.ini") {
        char buffer[256];
        GetPrivateProfileString(app, key, "<missing>", buffer, sizeof buffer, file);
        return buffer;
    }

    // Through the DOS service, as the lock and the unlock change them.
    void SetFileAttributesForTest(unsigned attributes) {
        // ASSERT_TRUE returns from this helper alone; the calling test carries on, marked as
        // failed.
        ASSERT_TRUE(machine().setAttributes(kTestIni, attributes));
    }

    // Declared before session_ on purpose: members are built in this order and destroyed in
    // reverse, so the directory exists before the session opens it and outlives it.
    testsupport::MachineDir dir_;
    // A pointer, so that a test can end the session and start another over the same directory, as
    // a restart would. Such tests call reset() first; a plain assignment would build the new
    // session while the old one still runs.
    std::unique_ptr<platform::Session> session_;
};

// ---- Reads.

TEST_F(Profile, KeyListFollowsTheBufferRules) {
    dir_.write(kTestIni, kListFile);
    // A list ends with two NULs, so at most size - 2 bytes of it fit when it is cut. Size 19 just
    // holds all 18 bytes and the closing NUL. Size 18 keeps 16 bytes, "name1", "name2" and "name"
    // with the NULs between them, and adds two. Size 14 keeps 12, which ends exactly on name2's
    // own NUL. The result does not count the closing NULs of a cut list.
    struct {
        int size;
        int result;
        std::string bytes;
    } cases[] = {
        {64, 18, "name1\0name2\0name4\0\0"s},
        {19, 18, "name1\0name2\0name4\0\0"s},
        {18, 16, "name1\0name2\0name\0\0"s},
        {16, 14, "name1\0name2\0na\0\0"s},
        {14, 12, "name1\0name2\0\0\0"s},
        {5, 3, "nam\0\0"s},
        {2, 0, "\0\0"s},
        {1, 0, "\0"s},
    };
    for (const auto& c : cases) {
        int result = -1;
        // A null key asks for the key names of the section in place of a value.
        std::string bytes = Get("s", nullptr, "", c.size, "test.ini", &result);
        EXPECT_EQ(result, c.result) << "size " << c.size;
        EXPECT_EQ(bytes.substr(0, c.bytes.size()), c.bytes) << "size " << c.size;
    }
}

TEST_F(Profile, SectionListUsesTheSameRules) {
    // The third header differs from the first in case alone, so it is the same section and is
    // listed once, in the spelling that came first: 6 bytes for alpha and 5 for Beta, 11 in all.
    dir_.write(kTestIni, "[alpha]\r\n[Beta]\r\nk=v\r\n[ALPHA]\r\n");
    int result = -1;
    EXPECT_EQ(Get(nullptr, nullptr, "", 32, "test.ini", &result).substr(0, 12), "alpha\0Beta\0\0"s);
    EXPECT_EQ(result, 11);
    // With a null section the key is not looked at. Eight bytes hold 6 of the list and two NULs,
    // which happens to drop Beta entirely.
    EXPECT_EQ(Get(nullptr, "ignored", "", 8, "test.ini", &result).substr(0, 8), "alpha\0\0\0"s);
    EXPECT_EQ(result, 6);
    // An empty section or a file without sections gives an empty list.
    EXPECT_EQ(Get(nullptr, nullptr, "", 8, "missing.ini", &result).substr(0, 2), "\0\0"s);
    EXPECT_EQ(result, 0);
}

TEST_F(Profile, ValueAndDefaultFollowTheBufferRules) {
    dir_.write(kTestIni, kListFile);
    // A single value needs one closing NUL, so up to size - 1 characters fit: val1 is whole in 5
    // bytes and becomes "val" with result 3 in 4 bytes. Blanks and tabs at the end of a default
    // are dropped before it is copied, so "default" followed by two blanks gives 7. A null default
    // counts as an empty one, and an empty value (name2) is a found value that does not fall back
    // to the default.
    struct {
        const char* app;
        const char* key;
        const char* def;
        int size;
        int result;
        std::string bytes;
    } cases[] = {
        {"s", "name1", "x", 64, 4, "val1\0"s},
        {"s", "name1", "x", 5, 4, "val1\0"s},
        {"s", "name1", "x", 4, 3, "val\0"s},
        {"s", "name1", "x", 1, 0, "\0"s},
        {"s", "name2", "x", 8, 0, "\0"s},
        {"s", "name3", "default  ", 16, 7, "default\0"s},  // no = : no key
        {"s", "nokey", "default  ", 16, 7, "default\0"s},
        {"nosection", "name1", "default\t ", 16, 7, "default\0"s},
        {"s", "nokey", "default", 4, 3, "def\0"s},
        {"s", "nokey", nullptr, 8, 0, "\0"s},
        {"S", "NAME4", "x", 8, 4, "val4\0"s},
    };
    for (const auto& c : cases) {
        int result = -1;
        std::string bytes = Get(c.app, c.key, c.def, c.size, "test.ini", &result);
        EXPECT_EQ(result, c.result) << c.app << "/" << c.key << " size " << c.size;
        EXPECT_EQ(bytes.substr(0, c.bytes.size()), c.bytes) << c.app << "/" << c.key;
    }
    // A missing file reads as the default, and a missing section with no key
    // asked for gives the default too.
    int result = -1;
    EXPECT_EQ(Get("s", "k", "dflt ", 16, "missing.ini", &result).substr(0, 5), "dflt\0"s);
    EXPECT_EQ(result, 4);
    // Even an empty default gets two NULs when no key is asked for, so a caller that walks the
    // result as a list finds its end. The '#' filling of Get proves that both were written.
    EXPECT_EQ(Get("none", nullptr, "", 5, "test.ini", &result).substr(0, 2), "\0\0"s);
    EXPECT_EQ(result, 0);
}

TEST_F(Profile, NoBufferOrSizeZeroWritesNothing) {
    dir_.write(kTestIni, kListFile);
    char buffer[4] = {'#', '#', '#', '#'};
    // A size of zero or below and a null buffer all return 0, and the four '#' bytes must still be
    // there at the end: there is no room even for a closing NUL.
    EXPECT_EQ(GetPrivateProfileString("s", "name1", "x", buffer, 0, "test.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("s", nullptr, "x", buffer, 0, "test.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("s", "name1", "x", buffer, -5, "test.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("s", "name1", "x", nullptr, 16, "test.ini"), 0);
    EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST_F(Profile, IntegersReadTheDigitsRightAfterTheEqualsSign) {
    dir_.write(kTestIni,
               "[n]\r\na=102abc\r\nb=  12\r\nc=abc\r\nd=\r\ne=70000\r\nf=\"7\"\r\ng=-5\r\n"
               "h=0012\r\nMyValue= 5\r\nk =5\r\n  l\t=7 \r\nt=\t5\r\n");
    // The number is read from the character straight after the equals sign and stops at the first
    // one that is no digit: 102abc gives 102, while a blank, a quote or a minus sign in that place
    // gives 0. Leading zeros do not mean octal, so 0012 is 12. Results are cut to 16 bits: 70000 -
    // 65536 = 4464.
    struct {
        const char* key;
        int def;
        UINT expected;
    } cases[] = {
        {"a", 9, 102},
        {"b", 9, 0},  // a blank after '=' reads as 0 in Windows 3.1
        {"MyValue", 9, 0},
        {"t", 9, 0},
        {"k", 9, 5},  // blanks around the key do not matter
        {"l", 9, 7},
        {"c", 9, 0},  // no digits: 0, not the default
        {"d", 9, 0},
        {"e", 9, 4464},  // the low 16 bits of 70000
        {"f", 9, 0},
        {"g", 9, 0},
        {"h", 9, 12},
        {"missing", 5, 5},
        {"missing", -1, 65535},
        {"missing", 70000, 4464},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPrivateProfileInt("n", c.key, c.def, "test.ini"), c.expected) << c.key;
    }
    EXPECT_EQ(GetPrivateProfileInt("n", "a", 3, "missing.ini"), 3u);
    // Without a key or a section there is nothing to look up, and the default is returned; no list
    // is made as in the string function.
    EXPECT_EQ(GetPrivateProfileInt("n", nullptr, 3, "test.ini"), 3u);
    EXPECT_EQ(GetPrivateProfileInt(nullptr, "a", 3, "test.ini"), 3u);
}

TEST_F(Profile, BareNamesLiveInTheWindowsDirectoryAndPathsAreUsedAsGiven) {
    dir_.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=a.exe\r\n");
    dir_.write("C:\\DATA\\OTHER.INI", "[x]\r\nk=data\r\n");
    dir_.write("C:\\OTHER.INI", "[x]\r\nk=root\r\n");
    char buffer[32];
    // Section and key are matched without regard to case, and the result 5 is the length of a.exe
    // without its NUL.
    EXPECT_EQ(GetProfileString("WINDOWS", "LOAD", "", buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "a.exe");
    EXPECT_EQ(Value("windows", "load", "win.ini"), "a.exe");
    EXPECT_EQ(Value("x", "k", "C:\\DATA\\OTHER.INI"), "data");
    EXPECT_EQ(Value("x", "k", "c:\\data\\other.ini"), "data");
    // A leading backslash makes it a path, so it is taken from the root of the drive and not from
    // the Windows directory. The three files hold different values, or none, so each answer shows
    // which file was read.
    EXPECT_EQ(Value("x", "k", "\\OTHER.INI"), "root");
    EXPECT_EQ(Value("x", "k", "other.ini"), "<missing>");  // not in C:\WINDOWS
    EXPECT_EQ(Value("x", "k", nullptr), "<missing>");
    EXPECT_EQ(Value("x", "k", ""), "<missing>");
    EXPECT_EQ(GetProfileInt("windows", "nothing", 4), 4u);
}

// Does without the fixture, because the machine's settings must be on disk before the session
// starts and the fixture starts its session in the constructor.
TEST(ProfileWindowsDirectory, BareNamesFollowTheMachinesWindowsDirectory) {
    testsupport::MachineDir dir;
    dir.writeMachineIni(
        "[Windows]\r\nDirectory=C:\\WIN31\r\nSystemDirectory=C:\\WIN31\\SYSTEM\r\n");
    dir.mkdir("C:\\WIN31\\SYSTEM");
    platform::Session session(dir.rootString());
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "v", "new.ini"));
    EXPECT_EQ(dir.read("C:\\WIN31\\NEW.INI"), "[s]\r\nk=v\r\n");
    EXPECT_TRUE(WriteProfileString("windows", "run", "x"));
    EXPECT_EQ(dir.read("C:\\WIN31\\WIN.INI"), "[windows]\r\nrun=x\r\n");
}

TEST_F(Profile, LongLinesAndNulBytesRead) {
    // 10000 characters need a buffer of 10001. The read below must fill it exactly, with nothing
    // lost from the line.
    std::string value(10000, 'v');
    // The s suffix matters: without it the literal would end at the NUL inside ab\0cd. As a value
    // the text stops at that NUL, but the write below must keep the bytes after it and still find
    // the line that follows.
    dir_.write(kTestIni, "[s]\r\nlong=" + value + "\r\nnul=ab\0cd\r\nnext=1\r\n"s);
    std::string buffer(10001, '#');
    EXPECT_EQ(GetPrivateProfileString("s", "long", "", buffer.data(), 10001, "test.ini"), 10000);
    EXPECT_EQ(buffer.substr(0, 10000), value);
    EXPECT_EQ(buffer[10000], '\0');
    EXPECT_EQ(Value("s", "nul"), "ab");
    EXPECT_EQ(Value("s", "next"), "1");
    EXPECT_TRUE(WritePrivateProfileString("s", "next", "2", "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[s]\r\nlong=" + value + "\r\nnul=ab\0cd\r\nnext=2\r\n"s);
}

TEST_F(Profile, OnlyTheFirst64KBCountAndTheRestSurvivesAWrite) {
    std::string text = "[s]\r\nfirst=1\r\n";
    while (text.size() < platform::profile::kReadLimit) text += "filler=0123456789abcdef\r\n";
    std::string tail = "[late]\r\nk=past the limit\r\n";
    text += tail;
    dir_.write(kTestIni, text);
    EXPECT_EQ(Value("late", "k"), "<missing>");
    EXPECT_TRUE(WritePrivateProfileString("s", "first", "2", "test.ini"));
    std::string after = dir_.read(kTestIni);
    EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
    // The new value is as long as the old one, so the file must keep its exact length. Tests
    // further down cover writes that move the text.
    EXPECT_EQ(after.size(), text.size());
    EXPECT_EQ(Value("s", "first"), "2");
    EXPECT_EQ(Value("late", "k"), "<missing>");
}

// Everything a program can ask of an INI file through the profile functions:
// its sections, their keys and the values, one per line.
std::string Everything(const char* file) {
    // One buffer serves both the lists and the values. That works because names() copies a list
    // into strings before the next call overwrites it.
    std::vector<char> buffer(2 * platform::profile::kReadLimit);
    const int size = static_cast<int>(buffer.size());
    auto names = [&](const char* section) {
        int n = GetPrivateProfileString(section, nullptr, "", buffer.data(), size, file);
        std::vector<std::string> out;
        // The count includes the NUL after each name, so the step is the length of the name plus
        // one. For a result of 18 and names of five letters, at goes 0, 6, 12 and stops at 18.
        for (int at = 0; at < n; at += static_cast<int>(out.back().size()) + 1) {
            out.emplace_back(buffer.data() + at);
        }
        return out;
    };
    std::string all;
    for (const std::string& section : names(nullptr)) {
        all += "[" + section + "]\n";
        for (const std::string& key : names(section.c_str())) {
            GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer.data(), size, file);
            all += key + "=" + buffer.data() + "\n";
        }
    }
    return all;
}

// [windows] with load= and run=, then keys enough to reach past the limit,
// then a section that only the part past the limit holds.
std::string WinIniOver64KB() {
    std::string text = "[windows]\r\nload=a.exe\r\nrun=b.exe\r\n\r\n[Fonts]\r\n";
    // Runs at least 100 bytes past the limit, so the limit falls among the Font lines, possibly in
    // the middle of one, and [late] lies wholly beyond it.
    for (int i = 0; text.size() < platform::profile::kReadLimit + 100; ++i) {
        text += "Font" + std::to_string(i) + "=FONT" + std::to_string(i) + ".FON\r\n";
    }
    return text + "[late]\r\nk=past the limit\r\n";
}

TEST_F(Profile, LoadAndRunMoveAsideInAWinIniOver64KB) {
    constexpr const char* kWinIni = "C:\\WINDOWS\\WIN.INI";
    const std::string text = WinIniOver64KB();
    // Exactly the bytes that a read does not reach. Writes must leave them as the end of the file,
    // whatever happens to the part before them.
    const std::string tail = text.substr(platform::profile::kReadLimit);
    dir_.write(kWinIni, text);
    for (const char* key : {"load", "run"}) {
        char value[260];
        ASSERT_GT(GetProfileString("windows", key, "", value, sizeof value), 0);
        // The value is stored in its new place before the old key is deleted. The call with a null
        // value below is the deletion.
        EXPECT_TRUE(WriteProfileString("OrvaneWard", key, value)) << key;
        EXPECT_TRUE(WriteProfileString("windows", key, nullptr)) << key;
    }
    // Taken before the restart, while the answers come from memory. Moving keys changes the length
    // of the part below the limit, which could push keys out of reach or pull bytes from beyond it
    // into view. The new session would then read something other than this.
    const std::string cached = Everything("win.ini");
    EXPECT_EQ(Value("windows", "load", "win.ini"), "<missing>");
    EXPECT_EQ(Value("OrvaneWard", "load", "win.ini"), "a.exe");
    EXPECT_EQ(Value("OrvaneWard", "run", "win.ini"), "b.exe");
    std::string after = dir_.read(kWinIni);
    EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
    // The next start reads what this one sees.
    session_.reset();
    session_ = std::make_unique<platform::Session>(dir_.rootString());
    EXPECT_EQ(Everything("win.ini"), cached);
    // And the keys come back.
    for (const char* key : {"load", "run"}) {
        char value[260];
        ASSERT_GT(GetProfileString("OrvaneWard", key, "", value, sizeof value), 0);
        EXPECT_TRUE(WriteProfileString("windows", key, value)) << key;
        EXPECT_TRUE(WriteProfileString("OrvaneWard", key, nullptr)) << key;
    }
    EXPECT_EQ(Value("windows", "load", "win.ini"), "a.exe");
    EXPECT_EQ(Value("windows", "run", "win.ini"), "b.exe");
    after = dir_.read(kWinIni);
    EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
}

TEST_F(Profile, WritesPastTheLimitLeaveWhatTheNextStartReads) {
    const std::string text = WinIniOver64KB();
    dir_.write(kTestIni, text);
    const std::string value200(200, 'v');
    // The steps build on each other in one file: the fourth removes the long value that the first
    // wrote. Together they make the readable part longer and shorter, and the restart after each
    // makes the next write start from the disk.
    struct {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
    } steps[] = {
        {"a value grows", "windows", "load", value200.c_str()},
        {"a new section", "new", "k", "v"},
        {"a key goes: the text gets shorter", "Fonts", "Font0", nullptr},
        {"the long value goes", "windows", "load", nullptr},
        {"the last key read", "Fonts", "Font2900", "x"},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(WritePrivateProfileString(step.section, step.key, step.value, "test.ini"))
            << step.what;
        const std::string cached = Everything("test.ini");
        session_.reset();
        session_ = std::make_unique<platform::Session>(dir_.rootString());
        EXPECT_EQ(Everything("test.ini"), cached) << step.what;
    }
    std::string after = dir_.read(kTestIni);
    // The last section takes 26 bytes, so 30 also cover the end of the Font line before it.
    EXPECT_EQ(after.substr(after.size() - 30), text.substr(text.size() - 30));
}

TEST_F(Profile, ReadsNeverGoPastTheLimit) {
    // A sparse file of 3 GB: only what Windows reads of it is read.
    dir_.write(kTestIni, "[s]\r\nk=v\r\n");
    // The suffix ull is needed, since 3 << 30 does not fit in an int. The added bytes read as
    // zeros, so k=v must still be found in front of a long run of NULs.
    std::filesystem::resize_file(dir_.host(kTestIni), 3ull << 30);
    std::uint64_t read = machine().counters().bytesRead;
    EXPECT_EQ(Value("s", "k"), "v");
    // The bound lets one byte past the limit be read, enough to tell a file that ends there from
    // one that goes on.
    EXPECT_LE(machine().counters().bytesRead - read, platform::profile::kReadLimit + 1);
}

TEST_F(Profile, AValueOfAnyLengthIsWrittenWholeAndReadToTheBuffer) {
    // 40000 characters, more than a signed 16-bit result could count. The a and the z mark both
    // ends: a buffer of 40000 returns 39999 characters, and the z is what gets lost.
    const std::string value = "a" + std::string(39998, 'v') + "z";
    EXPECT_TRUE(WritePrivateProfileString("s", "long", value.c_str(), "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[s]\r\nlong=" + value + "\r\n");
    int result = -1;
    EXPECT_EQ(Get("s", "long", "", 40001, "test.ini", &result), value + '\0');
    EXPECT_EQ(result, 40000);
    EXPECT_EQ(Get("s", "long", "", 40000, "test.ini", &result), value.substr(0, 39999) + '\0');
    EXPECT_EQ(result, 39999);
    EXPECT_EQ(Get("s", nullptr, "", 6, "test.ini", &result), "long\0\0"s);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(Get("s", nullptr, "", 5, "test.ini", &result), "lon\0\0"s);
    EXPECT_EQ(result, 3);
    // A value that Windows could never read whole is refused.
    const std::string tooLong(platform::profile::kReadLimit, 'w');
    // The value alone fills the limit, so with its header and key name it cannot fit below it. The
    // refusal must also leave the earlier text untouched.
    EXPECT_FALSE(WritePrivateProfileString("s", "other", tooLong.c_str(), "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[s]\r\nlong=" + value + "\r\n");
}

// ---- Writes.

TEST_F(Profile, WritesCreateUpdateAndDelete) {
    EXPECT_TRUE(WritePrivateProfileString("Alpha", "Key", "one", "test.ini"));
    // An empty string is a value and writes "Other=". A null value would delete the key.
    EXPECT_TRUE(WritePrivateProfileString("Alpha", "Other", "", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("beta", "k", "v", "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[Alpha]\r\nKey=one\r\nOther=\r\n\r\n[beta]\r\nk=v\r\n");
    // Names are matched without regard to case, but the file keeps its own spelling: the line
    // stays Key= under [Alpha].
    EXPECT_TRUE(WritePrivateProfileString("ALPHA", "KEY", "two", "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[Alpha]\r\nKey=two\r\nOther=\r\n\r\n[beta]\r\nk=v\r\n");
    EXPECT_EQ(Value("alpha", "key"), "two");
    EXPECT_TRUE(WritePrivateProfileString("alpha", "key", nullptr, "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[Alpha]\r\nOther=\r\n\r\n[beta]\r\nk=v\r\n");
    EXPECT_EQ(Value("alpha", "key"), "<missing>");
    // A null key deletes the whole section, here together with the blank line that set it apart
    // from the next one.
    EXPECT_TRUE(WritePrivateProfileString("Alpha", nullptr, nullptr, "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[beta]\r\nk=v\r\n");
    EXPECT_EQ(Value("alpha", "other"), "<missing>");
}

TEST_F(Profile, CommentsBlankLinesAndLineEndsSurviveByteForByte) {
    // Mixes lines ending in LF, in CR LF and in CR alone with a last line that has no end at all.
    // An edit may touch just its own line.
    const std::string before =
        "; keep me\n[windows]\r\nload=a.exe\rrun=b.exe\r\n\r\n  ; indented\r\n[x]\nk=v";
    dir_.write(kTestIni, before);
    EXPECT_TRUE(WritePrivateProfileString("windows", "run", "c.exe", "test.ini"));
    // A new key goes after the last key of its section, before the blank line and the comment that
    // follow, and ends in CR LF.
    EXPECT_TRUE(WritePrivateProfileString("windows", "new", "1", "test.ini"));
    EXPECT_EQ(
        dir_.read(kTestIni),
        "; keep me\n[windows]\r\nload=a.exe\rrun=c.exe\r\nnew=1\r\n\r\n  ; indented\r\n[x]\nk=v");
    // The last line had no end, so it must get one before the new key is added; otherwise the two
    // would run together as k=vj=w.
    EXPECT_TRUE(WritePrivateProfileString("x", "j", "w", "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni),
              "; keep me\n[windows]\r\nload=a.exe\rrun=c.exe\r\nnew=1\r\n\r\n  ; indented\r\n[x]\n"
              "k=v\r\nj=w\r\n");
}

TEST_F(Profile, DeletingWhatIsMissingSucceedsWithoutARewrite) {
    dir_.write(kTestIni, "[s]\r\nk=v\r\n");
    platform::FileStamp before = machine().stamp(kTestIni);
    // The counter shows that nothing was changed on the machine, even by a rewrite with equal
    // text, which a look at the contents would miss.
    std::uint64_t changes = machine().counters().changes;
    EXPECT_TRUE(WritePrivateProfileString("s", "nokey", nullptr, "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("nosection", "k", nullptr, "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("nosection", nullptr, nullptr, "test.ini"));
    // Deleting from a file that does not exist succeeds too, and must not create it.
    EXPECT_TRUE(WritePrivateProfileString("s", "k", nullptr, "missing.ini"));
    EXPECT_EQ(machine().counters().changes, changes);
    EXPECT_TRUE(machine().stamp(kTestIni) == before);
    EXPECT_FALSE(dir_.exists("C:\\WINDOWS\\MISSING.INI"));
}

TEST_F(Profile, WritesThatWouldChangeOtherLinesAreRefused) {
    dir_.write(kTestIni, "[s]\r\nk=v\r\n");
    // Line breaks in a value, an equals sign in a key or a closing bracket in a section name would
    // be read back as other lines or names. A null section with a key is refused as well; it is
    // the call with all three null that flushes.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v\r\n[evil]\r\nx=1", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("s", "a=b", "v", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("s]x", "k", "v", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", nullptr));
    EXPECT_EQ(dir_.read(kTestIni), "[s]\r\nk=v\r\n");
}

TEST_F(Profile, ReplaceKeepsTheDosAttributes) {
    dir_.write(kTestIni, "[s]\r\nk=v\r\n", 0x06);
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "w", "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[s]\r\nk=w\r\n");
    // The mask also shows that the replace did not add 0x01, the read-only attribute used in the
    // next test. Higher bits are not compared.
    EXPECT_EQ(dir_.attributes(kTestIni) & 0x07u, 0x06u);
}

TEST_F(Profile, ReadOnlyFileIsNotWritten) {
    dir_.write(kTestIni, "[s]\r\nk=v\r\n", 0x01);
    EXPECT_EQ(Value("s", "k"), "v");
    // Changing a key, adding one and deleting a section are each refused. The reads at the end
    // check that none of these edits stayed behind in memory.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "w", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("s", "new", "w", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("s", nullptr, nullptr, "test.ini"));
    EXPECT_EQ(dir_.read(kTestIni), "[s]\r\nk=v\r\n");
    EXPECT_EQ(Value("s", "k"), "v");
    EXPECT_EQ(Value("s", "new"), "<missing>");
}

TEST_F(Profile, FailedReplaceLeavesFileAndCacheAsTheyWere) {
    dir_.write(kTestIni, "[s]\r\nk=v\r\n");
    // This read loads the file into the cache before the fault is set, so there is a copy in
    // memory that a failed write could spoil.
    EXPECT_EQ(Value("s", "k"), "v");
    platform::FaultPlan plan;
    plan.kind = platform::FaultPlan::Kind::FailFromOn;
    // Changes fail from the first one on, so both writes below fail: the one that replaces a file
    // and the one that would create it.
    plan.atChange = 1;
    machine().setFault(plan);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "w", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("t", "k", "w", "fresh.ini"));
    // A default plan takes the fault away, so the last write can show that the failure left
    // nothing behind that blocks a later one.
    machine().setFault(platform::FaultPlan{});
    EXPECT_EQ(dir_.read(kTestIni), "[s]\r\nk=v\r\n");
    EXPECT_EQ(Value("s", "k"), "v");
    EXPECT_FALSE(dir_.exists("C:\\WINDOWS\\FRESH.INI"));
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "w", "test.ini"));
    EXPECT_EQ(Value("s", "k"), "w");
}

// ---- The cache.

TEST_F(Profile, AnUnchangedFileIsParsedOnce) {
    dir_.write(kTestIni, kListFile);
    EXPECT_EQ(Value("s", "name1"), "val1");
    // Counted after the first read, which had to parse. From here to the end of the test the
    // number must not move.
    std::uint64_t after = parses();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Value("s", "name4"), "val4");
        EXPECT_EQ(GetPrivateProfileInt("s", "name1", 0, "TEST.INI"), 0u);
    }
    EXPECT_EQ(parses(), after);
    // Neither new attributes nor a rewrite with the same text make it new,
    // also when the file is looked at again after another one was used.
    SetFileAttributesForTest(0x07);
    // Using another private file ends the trust in test.ini, so the next read checks the disk
    // again. The missing other.ini does not add to the parse count itself.
    EXPECT_EQ(Value("x", "y", "other.ini"), "<missing>");
    EXPECT_EQ(Value("s", "name4"), "val4");
    // The attributes set above include read-only, which would stop the fopen below from opening
    // the file for writing.
    SetFileAttributesForTest(0);
    // Binary mode keeps the bytes equal to kListFile. Text mode would turn each \n into \r\n and
    // so change the text.
    crt::FILE* file = crt::fopen(kTestIni, "wb");
    ASSERT_NE(file, nullptr);
    crt::fputs(kListFile.c_str(), file);
    crt::fclose(file);
    EXPECT_EQ(Value("x", "y", "other.ini"), "<missing>");
    EXPECT_EQ(Value("s", "name4"), "val4");
    EXPECT_EQ(parses(), after);
}

TEST_F(Profile, TheCacheHoldsWhatWasWrittenWithoutAReparse) {
    dir_.write(kTestIni, kListFile);
    EXPECT_EQ(Value("s", "name1"), "val1");
    std::uint64_t after = parses();
    EXPECT_TRUE(WritePrivateProfileString("s", "name1", "new", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("t", "k", "v", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("s", "name2", nullptr, "test.ini"));
    EXPECT_EQ(Value("s", "name1"), "new");
    EXPECT_EQ(Value("t", "k"), "v");
    // Flushed, the file is read again and its text is the one written.
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "test.ini"));
    EXPECT_EQ(Value("s", "name2"), "<missing>");
    EXPECT_EQ(parses(), after);
}

// The route by which a backup is copied back over WIN.INI: the C runtime's
// text streams, or _lopen and _lwrite.
void CopyWithStreams(const char* dosPath, const char* text) {
    // Opened as text, so callers pass \n and the file gets \r\n.
    crt::FILE* file = crt::fopen(dosPath, "w");
    ASSERT_NE(file, nullptr);
    crt::fputs(text, file);
    crt::fclose(file);
}
void CopyWithHandles(const char* dosPath, const std::string& text) {
    // OF_WRITE opens an existing file and does not shorten it. The text must be at least as long
    // as what is there, or old bytes stay at the end; the caller below replaces 23 bytes with 23.
    HFILE file = _lopen(dosPath, OF_WRITE);
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_EQ(_lwrite(file, text.data(), static_cast<UINT>(text.size())), text.size());
    _lclose(file);
}

TEST_F(Profile, ACopyOverWinIniIsSeenOnlyAfterTheFlush) {
    constexpr const char* kWinIni = "C:\\WINDOWS\\WIN.INI";
    dir_.write(kWinIni, "[windows]\r\nload=a.exe\r\n");
    // Null goes through the WIN.INI functions and a name through the private ones, so the same
    // question can be put to both routes.
    auto load = [](const char* file) {
        char buffer[32];
        if (file == nullptr) {
            GetProfileString("windows", "load", "", buffer, sizeof buffer);
        } else {
            GetPrivateProfileString("windows", "load", "", buffer, sizeof buffer, file);
        }
        return std::string(buffer);
    };
    EXPECT_EQ(load(nullptr), "a.exe");
    std::uint64_t parsed = parses();

    CopyWithStreams(kWinIni, "[windows]\nload=b.exe\n");
    // Named in any way, WIN.INI is the copy in memory.
    EXPECT_EQ(load(nullptr), "a.exe");
    EXPECT_EQ(load("win.ini"), "a.exe");
    EXPECT_EQ(load(kWinIni), "a.exe");
    // The result 0 and not the default 7 shows that the key was found; a.exe just has no digits.
    EXPECT_EQ(GetProfileInt("windows", "load", 7), 0u);
    EXPECT_EQ(parses(), parsed);
    EXPECT_TRUE(WriteProfileString(nullptr, nullptr, nullptr));
    EXPECT_EQ(load(nullptr), "b.exe");

    CopyWithHandles(kWinIni, "[windows]\r\nload=c.exe\r\n");
    EXPECT_EQ(load(nullptr), "b.exe");
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "win.ini"));
    EXPECT_EQ(load(nullptr), "c.exe");

    // A write before the flush edits the copy in memory and writes it whole,
    // over what the copy brought: this is what the flush is for.
    CopyWithStreams(kWinIni, "[windows]\nload=d.exe\nrun=r.exe\n");
    EXPECT_TRUE(WriteProfileString("windows", "run", "x.exe"));
    // load=d.exe and run=r.exe are gone from the disk. The copy in memory held load=c.exe from the
    // last flush, and the write added run=x.exe to that.
    EXPECT_EQ(dir_.read(kWinIni), "[windows]\r\nload=c.exe\r\nrun=x.exe\r\n");
    EXPECT_EQ(load(nullptr), "c.exe");
}

TEST_F(Profile, AMissingWinIniStaysMissingUntilTheFlush) {
    // This read makes the cache remember that the file is absent, so the file created next stays
    // unseen until the flush.
    EXPECT_EQ(Value("windows", "load", "win.ini"), "<missing>");
    dir_.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=a.exe\r\n");
    EXPECT_EQ(Value("windows", "load", "win.ini"), "<missing>");
    EXPECT_TRUE(WriteProfileString(nullptr, nullptr, nullptr));
    EXPECT_EQ(Value("windows", "load", "win.ini"), "a.exe");
}

TEST_F(Profile, OnePrivateFileIsTrustedAtATime) {
    dir_.write("C:\\WINDOWS\\A.INI", "[s]\r\nk=1\r\n");
    dir_.write("C:\\WINDOWS\\B.INI", "[s]\r\nk=b\r\n");
    EXPECT_EQ(Value("s", "k", "a.ini"), "1");
    // Changed on disk behind the profile functions. While a.ini is the private file last used, the
    // old value is still the right answer.
    dir_.write("C:\\WINDOWS\\A.INI", "[s]\r\nk=2\r\n");
    EXPECT_EQ(Value("s", "k", "a.ini"), "1");
    // Another private file used: the first is looked at again when it is used.
    EXPECT_EQ(Value("s", "k", "b.ini"), "b");
    EXPECT_EQ(Value("s", "k", "a.ini"), "2");
    // WIN.INI is kept beside it and does not count as the other file.
    dir_.write("C:\\WINDOWS\\A.INI", "[s]\r\nk=3\r\n");
    EXPECT_EQ(Value("windows", "load", "win.ini"), "<missing>");
    EXPECT_EQ(Value("s", "k", "a.ini"), "2");
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "A.INI"));
    EXPECT_EQ(Value("s", "k", "a.ini"), "3");
    // A write to the trusted file edits the copy in memory.
    dir_.write("C:\\WINDOWS\\A.INI", "[s]\r\nk=4\r\nj=1\r\n");
    EXPECT_TRUE(WritePrivateProfileString("s", "n", "5", "a.ini"));
    // The 4 and the key j that were on disk are overwritten: the copy in memory had k=3, and n=5
    // was added to it.
    EXPECT_EQ(dir_.read("C:\\WINDOWS\\A.INI"), "[s]\r\nk=3\r\nn=5\r\n");
    // A write to a file that is not the trusted one starts from the disk.
    dir_.write("C:\\WINDOWS\\B.INI", "[s]\r\nk=c\r\n");
    EXPECT_TRUE(WritePrivateProfileString("s", "n", "6", "b.ini"));
    EXPECT_EQ(dir_.read("C:\\WINDOWS\\B.INI"), "[s]\r\nk=c\r\nn=6\r\n");
    // The write to b.ini made that the trusted file, so the next use of a.ini looks at the disk
    // and finds it gone.
    dir_.remove("C:\\WINDOWS\\A.INI");
    EXPECT_EQ(Value("s", "k", "a.ini"), "<missing>");
}

TEST_F(Profile, FlushReturnsTrueAndTheNextReadGoesToDisk) {
    dir_.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=a.exe\r\n");
    dir_.write(kTestIni, kListFile);
    char buffer[32];
    GetProfileString("windows", "load", "", buffer, sizeof buffer);
    EXPECT_EQ(Value("s", "name1"), "val1");

    // A change that the stamp cannot see (same size, same modification time,
    // same inode) is seen after a flush.
    auto sameStampRewrite = [this](const char* dosPath, const std::string& text) {
        struct stat before {};
        ASSERT_EQ(::stat(dir_.host(dosPath).c_str(), &before), 0);
        std::FILE* file = std::fopen(dir_.host(dosPath).c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir_.host(dosPath).c_str(), times, 0), 0);
    };
    sameStampRewrite("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=b.exe\r\n");
    EXPECT_TRUE(WriteProfileString(nullptr, nullptr, nullptr));
    GetProfileString("windows", "load", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "b.exe");

    // Covers the first two lines of kListFile alone; the rest of the file stays, which keeps the
    // size the same.
    sameStampRewrite(kTestIni, "[s]\r\nname1=VAL1\r\n");
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "test.ini"));
    EXPECT_EQ(Value("s", "name1"), "VAL1");

    // A flush of a file whose text did not change reads it again, but keeps
    // the parse made of that text.
    std::uint64_t parsed = parses();
    std::uint64_t read = machine().counters().bytesRead;
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "test.ini"));
    EXPECT_EQ(Value("s", "name1"), "VAL1");
    // More bytes read with no new parse means that the text was fetched from disk and found equal
    // to the text already parsed.
    EXPECT_GT(machine().counters().bytesRead, read);
    EXPECT_EQ(parses(), parsed);

    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "missing.ini"));
    EXPECT_FALSE(dir_.exists("C:\\WINDOWS\\MISSING.INI"));
}

TEST_F(Profile, EachSessionStartsWithoutACache) {
    dir_.write(kTestIni, kListFile);
    EXPECT_EQ(Value("s", "name1"), "val1");
    session_.reset();
    session_ = std::make_unique<platform::Session>(dir_.rootString());
    // Taken from the new session's machine, since counts from before the restart belong to the old
    // one. A parse carried over would leave the difference at 0 and not 1.
    std::uint64_t before = parses();
    EXPECT_EQ(Value("s", "name1"), "val1");
    EXPECT_EQ(parses(), before + 1);
}

}  // namespace
