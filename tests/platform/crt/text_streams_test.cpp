// Buffered streams in text and binary mode: line ends, Ctrl-Z, long lines,
// appending, and errors reported through the error flag.
#include <gtest/gtest.h>

#include <string>

#include "crt.h"
#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/printing.h"

namespace {

using platform::Session;

// Reads a whole stream with fgets in pieces of a given buffer size.
std::vector<std::string> ReadPieces(const char* path, const char* mode, int size) {
    std::vector<std::string> pieces;
    crt::FILE* f = crt::fopen(path, mode);
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return pieces;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    while (crt::fgets(buffer.data(), size, f) != nullptr) pieces.emplace_back(buffer.data());
    EXPECT_TRUE(crt::feof(f));
    EXPECT_FALSE(crt::ferror(f));
    crt::fclose(f);
    return pieces;
}

struct ReadCase {
    const char* raw;
    const char* mode;
    std::vector<std::string> lines;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << testsupport::Quoted(c.raw) << " mode " << c.mode;
}

class TextRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextRead, TranslatesAsTheRuntimeDoes) {
    const auto& c = GetParam();
    testsupport::MachineDir dir;
    dir.write("C:\\IN.TXT", c.raw);
    Session session(dir.rootString());
    EXPECT_EQ(ReadPieces("C:\\IN.TXT", c.mode, 260), c.lines) << c.raw;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextRead,
    ::testing::Values(ReadCase{"a\r\nb\r\n", "r", {"a\n", "b\n"}},
                      ReadCase{"a\nb", "r", {"a\n", "b"}},    // lone LF, last line open
                      ReadCase{"a\rb\r\n", "r", {"a\rb\n"}},  // lone CR kept
                      ReadCase{"a\r", "r", {"a\r"}},          // CR at the very end
                      ReadCase{"a\r\nb\x1A"
                               "c\r\n",
                               "r",
                               {"a\n", "b"}},  // Ctrl-Z ends the file
                      ReadCase{"\x1A"
                               "abc",
                               "rt",
                               {}},
                      ReadCase{"a\r\nb\x1A"
                               "c",
                               "rb",
                               {"a\r\n",
                                "b\x1A"
                                "c"}}));  // binary: as stored

TEST(TextStreams, CrLfSplitAcrossTheBufferStillReadsAsLf) {
    testsupport::MachineDir dir;
    std::string raw(511, 'x');
    raw += "\r\nend";  // CR is the last byte of the first 512-byte read
    dir.write("C:\\IN.TXT", raw);
    Session session(dir.rootString());
    EXPECT_EQ(ReadPieces("C:\\IN.TXT", "r", 1000),
              (std::vector<std::string>{std::string(511, 'x') + "\n", "end"}));
}

TEST(TextStreams, LongLineIsReadInPiecesOf259) {
    testsupport::MachineDir dir;
    std::string line(600, 'L');
    dir.write("C:\\LONG.TXT", line + "\r\nnext\r\n");
    Session session(dir.rootString());
    auto pieces = ReadPieces("C:\\LONG.TXT", "r", 260);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], std::string(259, 'L'));
    EXPECT_EQ(pieces[1], std::string(259, 'L'));
    EXPECT_EQ(pieces[2], std::string(82, 'L') + "\n");
    EXPECT_EQ(pieces[3], "next\n");
    // Written back piece after piece, the line arrives whole.
    crt::FILE* out = crt::fopen("C:\\COPY.TXT", "w");
    ASSERT_NE(out, nullptr);
    for (const auto& p : pieces) EXPECT_GE(crt::fputs(p.c_str(), out), 0);
    EXPECT_EQ(crt::fclose(out), 0);
    EXPECT_EQ(dir.read("C:\\COPY.TXT"), line + "\r\nnext\r\n");
}

TEST(TextStreams, FgetsSizeLimits) {
    testsupport::MachineDir dir;
    dir.write("C:\\IN.TXT", "abc\r\n");
    Session session(dir.rootString());
    crt::FILE* f = crt::fopen("C:\\IN.TXT", "r");
    ASSERT_NE(f, nullptr);
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(crt::fgets(buffer, 0, f), nullptr);
    EXPECT_EQ(buffer[0], '#');
    ASSERT_NE(crt::fgets(buffer, 2, f), nullptr);
    EXPECT_STREQ(buffer, "a");
    ASSERT_NE(crt::fgets(buffer, 4, f), nullptr);
    EXPECT_STREQ(buffer, "bc\n");
    EXPECT_EQ(buffer[3], '\0');
    EXPECT_EQ(crt::fgets(buffer, 4, f), nullptr);
    crt::fclose(f);
}

TEST(TextStreams, WritingTurnsLfIntoCrLf) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    crt::FILE* f = crt::fopen("C:\\OUT.TXT", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fputs("one\ntwo", f), 0);
    EXPECT_EQ(crt::fprintf(f, "\n%-6s|%d\n", "ab", 42), 11);
    EXPECT_EQ(crt::fputc('\n', f), '\n');
    EXPECT_EQ(crt::fwrite("x\ny", 1, 3, f), 3u);
    EXPECT_EQ(crt::fclose(f), 0);
    EXPECT_EQ(dir.read("C:\\OUT.TXT"), "one\r\ntwo\r\nab    |42\r\n\r\nx\r\ny");
    // Binary mode writes bytes as they are.
    f = crt::fopen("C:\\OUT.BIN", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fwrite("a\nb\0c", 1, 5, f), 5u);
    crt::fclose(f);
    EXPECT_EQ(dir.read("C:\\OUT.BIN"), std::string("a\nb\0c", 5));
}

TEST(TextStreams, FprintfHasNoFixedLimit) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    crt::FILE* f = crt::fopen("C:\\BIG.TXT", "wb");
    ASSERT_NE(f, nullptr);
    std::string big(5000, 'z');
    EXPECT_EQ(crt::fprintf(f, "[%s]", big.c_str()), 5002);
    crt::fclose(f);
    EXPECT_EQ(dir.read("C:\\BIG.TXT"), "[" + big + "]");
}

TEST(TextStreams, AppendModes) {
    testsupport::MachineDir dir;
    dir.write("C:\\A.TXT", "old\r\n\x1A");
    dir.write("C:\\APLUS.TXT", "old\r\n\x1A");
    Session session(dir.rootString());
    // "a" keeps the Ctrl-Z and writes after it, so a text read stops before.
    crt::FILE* f = crt::fopen("C:\\A.TXT", "a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fputs("\nnew", f), 0);
    crt::fclose(f);
    EXPECT_EQ(dir.read("C:\\A.TXT"), "old\r\n\x1A\r\nnew");
    EXPECT_EQ(ReadPieces("C:\\A.TXT", "r", 260), (std::vector<std::string>{"old\n"}));
    // "a+" takes the Ctrl-Z away first.
    f = crt::fopen("C:\\APLUS.TXT", "a+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fputs("new\n", f), 0);
    crt::fclose(f);
    EXPECT_EQ(dir.read("C:\\APLUS.TXT"), "old\r\nnew\r\n");
    // Every write of "a" lands at the end, even after a seek; a missing file is created.
    f = crt::fopen("C:\\LOG.TXT", "a");
    ASSERT_NE(f, nullptr);
    crt::fputs("one", f);
    crt::fseek(f, 0, SEEK_SET);
    crt::fputs("two", f);
    crt::fclose(f);
    EXPECT_EQ(dir.read("C:\\LOG.TXT"), "onetwo");
}

TEST(TextStreams, ReadWriteModesAndPositions) {
    testsupport::MachineDir dir;
    dir.write("C:\\RW.TXT", "line1\r\nline2\r\n");
    Session session(dir.rootString());
    crt::FILE* f = crt::fopen("C:\\RW.TXT", "r+");
    ASSERT_NE(f, nullptr);
    char buffer[32];
    ASSERT_NE(crt::fgets(buffer, sizeof(buffer), f), nullptr);
    EXPECT_EQ(crt::ftell(f), 7);          // the raw position, after CR LF
    EXPECT_EQ(crt::fputs("LINE", f), 0);  // lands after what was read
    EXPECT_EQ(crt::fseek(f, 0, SEEK_SET), 0);
    ASSERT_NE(crt::fgets(buffer, sizeof(buffer), f), nullptr);
    ASSERT_NE(crt::fgets(buffer, sizeof(buffer), f), nullptr);
    EXPECT_STREQ(buffer, "LINE2\n");
    EXPECT_EQ(crt::fgetc(f), EOF);
    EXPECT_TRUE(crt::feof(f));
    crt::clearerr(f);
    EXPECT_FALSE(crt::feof(f));
    crt::fclose(f);
    // "w+" empties; "r" on a missing file fails with ENOENT; a bad mode with EINVAL.
    f = crt::fopen("C:\\RW.TXT", "w+");
    ASSERT_NE(f, nullptr);
    crt::fclose(f);
    EXPECT_EQ(dir.read("C:\\RW.TXT"), "");
    EXPECT_EQ(crt::fopen("C:\\NONE.TXT", "r"), nullptr);
    EXPECT_EQ(crt::errno_value(), 2);
    EXPECT_EQ(crt::fopen("C:\\RW.TXT", "x"), nullptr);
    EXPECT_EQ(crt::errno_value(), 22);
    // A stream open for reading refuses writes and says so.
    f = crt::fopen("C:\\RW.TXT", "r");
    EXPECT_EQ(crt::fputs("x", f), EOF);
    EXPECT_TRUE(crt::ferror(f));
    crt::fclose(f);
    EXPECT_EQ(crt::fclose(f), EOF);  // no longer open
}

TEST(TextStreams, ReadOnlyFileCannotBeOpenedForWriting) {
    testsupport::MachineDir dir;
    dir.write("C:\\RO.TXT", "x", _A_RDONLY);
    Session session(dir.rootString());
    for (const char* mode : {"w", "a", "r+", "w+", "a+"}) {
        EXPECT_EQ(crt::fopen("C:\\RO.TXT", mode), nullptr) << mode;
        EXPECT_EQ(crt::errno_value(), 13) << mode;
    }
    EXPECT_EQ(dir.read("C:\\RO.TXT"), "x");
}

TEST(TextStreams, FullDiskSetsTheErrorFlag) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    crt::FILE* f = crt::fopen("C:\\OUT.TXT", "w");
    ASSERT_NE(f, nullptr);
    session.machine().setFault({platform::FaultPlan::Kind::FailFromOn, 1, DOSERR_DISK_FULL});
    std::string line(100, 'a');
    line += '\n';
    int failedAt = -1;
    for (int i = 0; i < 20 && failedAt < 0; ++i) {
        if (crt::fputs(line.c_str(), f) == EOF) failedAt = i;
    }
    EXPECT_GE(failedAt, 0);  // the buffer filled, and its write failed
    EXPECT_TRUE(crt::ferror(f));
    EXPECT_EQ(crt::errno_value(), 28);
    crt::fclose(f);
    EXPECT_EQ(dir.read("C:\\OUT.TXT"), "");  // nothing reached the disk
    // Small output fails at the close.
    session.machine().setFault({});
    f = crt::fopen("C:\\SMALL.TXT", "w");
    ASSERT_NE(f, nullptr);
    session.machine().setFault({platform::FaultPlan::Kind::FailOne, 1, DOSERR_DISK_FULL});
    EXPECT_EQ(crt::fputs("short\n", f), 0);
    EXPECT_EQ(crt::fflush(f), EOF);
    EXPECT_TRUE(crt::ferror(f));
    crt::clearerr(f);
    EXPECT_EQ(crt::fputs("again\n", f), 0);
    EXPECT_EQ(crt::fclose(f), 0);
    EXPECT_EQ(dir.read("C:\\SMALL.TXT"), "again\r\n");
}

}  // namespace
