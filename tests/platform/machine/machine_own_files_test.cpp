// The files the machine keeps for itself: the temporaries of a replacement
// (made exclusively, under names no one can predict), the sweep of their
// leftovers (its own regular files only, no link followed), the attribute
// journal (a regular file of its own, read only so far), and machine.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/attribute_store.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/machine.h"
#include "tests/support/bait_files.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::FaultPlan;
using platform::Machine;

// Puts links, FIFOs, directories, hard links and oversized files under names the machine uses for
// itself, and checks what it removes, refuses, reads or replaces. Opening the machine does much of
// the work: it sweeps leftovers, reads the attribute journal and judges machine.ini. Tests
// therefore lay everything out first, record the bait if they compare it, and open last. Real
// leftovers come from a replacement cut off by a simulated loss of power.
const std::string kPrefix = platform::HostMachine::kReplaceTempPrefix;

struct HangGuard {
    explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
};

// Lists one folder as the host sees it, including names that are not 8.3 and that DOS would not
// show. A set makes the host's listing order irrelevant.
std::set<std::string> HostNames(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename());
    return names;
}

// The temporary a replacement leaves when the power goes off at its rename.
std::string LeftoverOfACutReplacement(testsupport::MachineDir& dir) {
    // On a second call this set holds the first leftover, which the opening then sweeps, so the
    // only name not in it is the new temporary. Were the same name used again, nothing would be
    // new and the result would be empty.
    const auto before = HostNames(dir.host("C:\\WINDOWS"));
    {
        platform::Session session(dir.rootString());
        // Armed after the opening, so that the fault strikes the replacement and not the sweep.
        session.machine().setFault({FaultPlan::Kind::PowerCut, 2, 0});
        EXPECT_THROW(session.machine().replaceFile("C:\\WINDOWS\\WIN.INI", "new"),
                     platform::PoweredOff);
    }
    for (const std::string& name : HostNames(dir.host("C:\\WINDOWS"))) {
        if (before.count(name) == 0) return name;
    }
    return "";
}

TEST(OwnFiles, ATemporaryNameCannotBePredictedAndALinkPlantedUnderOneIsNeverFollowed) {
    testsupport::MachineDir dir;
    testsupport::Bait bait;
    dir.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
    const auto target = bait.file("secret", "someone else's", 0600);
    // Every name the earlier scheme would have used (process id and a serial).
    for (int serial = 1; serial <= 50; ++serial) {
        // A scheme counting from 1 in this process would run into one of these links at its very
        // first replacement and could write through it into the bait.
        std::filesystem::create_symlink(
            target, dir.host("C:\\WINDOWS") / (kPrefix + std::to_string(::getpid()) + "-" +
                                               std::to_string(serial) + "-WIN.INI"));
    }
    bait.record();
    const std::string first = LeftoverOfACutReplacement(dir);
    const std::string second = LeftoverOfACutReplacement(dir);  // the first is swept at the open
    for (const std::string& name : {first, second}) {
        // 16 digits of the random part and the 8 characters of -WIN.INI.
        ASSERT_EQ(name.size(), kPrefix.size() + 16 + 8) << name;
        EXPECT_EQ(name.compare(0, kPrefix.size(), kPrefix), 0) << name;
        // The first character that is not a lower-case hexadecimal digit must be the dash right
        // after the 16 digits, so a shorter or longer random part fails.
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", kPrefix.size()), kPrefix.size() + 16);
        EXPECT_EQ(name.substr(kPrefix.size() + 16), "-WIN.INI");
    }
    EXPECT_NE(first, second);
    {
        auto m = Machine::open(dir.rootString());
        // Twenty replacements would use serials 1 to 20 of the earlier scheme, all of them
        // planted. The last one writes run=19, which is what the file must hold below.
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(
                m->replaceFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nrun=" + std::to_string(i))
                    .error,
                0u);
        }
    }
    EXPECT_EQ(dir.read("C:\\WINDOWS\\WIN.INI"), "[windows]\r\nrun=19");
    EXPECT_EQ(bait.changes(), "");
}

TEST(OwnFiles, TheSweepRemovesItsOwnLeftoversOnlyAndFollowsNothing) {
    HangGuard guard(20);
    testsupport::MachineDir dir;
    testsupport::Bait bait;
    // Three levels down, so the sweep has to go through the whole tree and not just the drive's
    // root.
    const auto deep = dir.host("C:\\DATA\\SUB\\DEEPER");
    std::filesystem::create_directories(deep);
    const std::string hex = "0123456789abcdef";
    // One leftover of each form: 16 hexadecimal digits, or two numbers, then the dash and the name
    // of the file being replaced.
    const std::vector<std::string> leftovers = {kPrefix + hex + "-A.INI", kPrefix + "1-2-B.INI"};
    const std::vector<std::string> kept = {
        kPrefix + "0123456789abcdeX-A.INI",  // not 16 hexadecimal digits
        kPrefix + hex,                       // nothing it stood in for
        kPrefix + "1-B.INI",                 // the earlier form needs two numbers
        "x" + kPrefix + hex + "-A.INI",
        "KEEP.INI",
    };
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the machine opens.
    for (const std::string& name : leftovers) std::ofstream(deep / name) << "x";
    for (const std::string& name : kept) std::ofstream(deep / name) << "x";
    // Not regular files under the machine's own pattern: a link, a FIFO, a directory.
    const auto target = bait.file("target", "someone else's");
    // The names of these three fit the pattern fully, so only their kind can save them from the
    // sweep.
    std::filesystem::create_symlink(target, deep / (kPrefix + "fedcba9876543210-L.INI"));
    ASSERT_EQ(::mkfifo((deep / (kPrefix + "fedcba9876543210-F.INI")).c_str(), 0644), 0);
    std::filesystem::create_directory(deep / (kPrefix + "fedcba9876543210-D.INI"));
    // A directory link leading out, to a folder holding a file of the pattern.
    bait.file("elsewhere/" + kPrefix + hex + "-C.INI", "someone else's");
    // If the sweep went through OUT, it would find a name it recognises and delete it, and the
    // bait would show the loss.
    std::filesystem::create_directory_symlink(bait.root() / "elsewhere", dir.host("C:\\OUT"));
    // The attribute store's leftovers, in the machine directory.
    std::ofstream(dir.root() / ".dosattrib.store.new") << "x";
    std::ofstream(dir.root() / (std::string(platform::AttributeStore::kCompactionPrefix) + hex))
        << "x";
    // A file that is not the machine's own must outlast the sweep.
    std::ofstream(dir.root() / "notes.txt") << "x";
    bait.record();
    { platform::Session session(dir.rootString()); }
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({kPrefix + "fedcba9876543210-L.INI", kPrefix + "fedcba9876543210-F.INI",
                     kPrefix + "fedcba9876543210-D.INI"});
    EXPECT_EQ(HostNames(deep), expected);
    EXPECT_EQ(HostNames(dir.root()), (std::set<std::string>{"C", "notes.txt"}));
    EXPECT_EQ(bait.changes(), "");
    // Opened only to look, the machine sweeps nothing.
    std::ofstream(deep / leftovers[0]) << "x";
    // The first leftover was swept above and has just been written again. This machine is dropped
    // at once, and the file must still be there.
    Machine::open(dir.rootString(), platform::OpenMode::LookOnly);
    EXPECT_TRUE(std::filesystem::exists(deep / leftovers[0]));
}

// What holds the attribute journal's name, and the bait it may lead to.
enum class Journal { Link, HardLink, Fifo, Sparse };

class JournalName : public ::testing::TestWithParam<Journal> {};

void PrintTo(Journal j, std::ostream* out) {
    *out << (j == Journal::Link       ? "Link"
             : j == Journal::HardLink ? "HardLink"
             : j == Journal::Fifo     ? "Fifo"
                                      : "Sparse");
}

TEST_P(JournalName, TheJournalIsARegularFileOfItsOwnAndReadOnlySoFar) {
    HangGuard guard(20);
    testsupport::MachineDir dir;
    testsupport::Bait bait;
    // Has the machine keep attributes in the journal file this test is about.
    dir.writeMachineIni("[Platform]\nAttributeStore=file\n");
    dir.write("C:\\A.TXT", "a");
    const std::filesystem::path journal = dir.root() / platform::AttributeStore::kStoreFileName;
    // A journal record: the path from the machine directory, a tab and the attributes. Whether
    // A.TXT shows 7 below thus tells whether this text was read.
    const auto target = bait.file("journal", "C/A.TXT\t0x7\n", 0600);
    switch (GetParam()) {
        case Journal::Link:
            std::filesystem::create_symlink(target, journal);
            break;
        case Journal::HardLink:
            // This is the bait file itself under a second name. Reading it is allowed, but a
            // change has to go into a new file, as writing in place would alter the bait.
            std::filesystem::create_hard_link(target, journal);
            break;
        case Journal::Fifo:
            ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
            break;
        case Journal::Sparse:
            std::ofstream(journal) << "C/A.TXT\t0x7\n";
            // Stretches the file to 3 GB without filling the disk; the record stays at its start,
            // within the part that is read. LL is needed because 3 << 30 does not fit in a 32-bit
            // int.
            ASSERT_EQ(::truncate(journal.c_str(), 3LL << 30), 0);
            break;
    }
    // The compaction's temporary, as the earlier scheme named it.
    std::filesystem::create_symlink(target, dir.root() / ".dosattrib.store.new");
    bait.record();
    {
        auto m = Machine::open(dir.rootString());
        // One byte past the limit is enough to learn that a file is too long, so no more than that
        // may be read.
        EXPECT_LE(m->counters().bytesRead, platform::AttributeStore::kStoreLimit + 1);
        unsigned attrs = 0;
        ASSERT_EQ(m->getAttributes("C:\\A.TXT", attrs).error, 0u);
        // Only a journal of the machine's own is read: a hard link's is.
        EXPECT_EQ(attrs,
                  GetParam() == Journal::HardLink || GetParam() == Journal::Sparse ? 7u : 0u);
        // This change makes the machine write its journal, after which the name must belong to a
        // regular file of its own, whatever held it before.
        ASSERT_EQ(m->setAttributes("C:\\A.TXT", _A_HIDDEN).error, 0u);
    }
    EXPECT_EQ(bait.changes({"journal"}), "");
    struct stat st {};
    // lstat reports a link as a link, where stat would describe its target. A link count of 1 then
    // shows that the hard link to the bait is gone, and the size that the sparse tail is.
    ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_LT(st.st_size, 1 << 20);
    // A new machine has only the disk to go by, so finding hidden alone, and not the planted 7,
    // proves that the change was saved.
    auto m = Machine::open(dir.rootString());
    unsigned attrs = 0;
    ASSERT_EQ(m->getAttributes("C:\\A.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs, unsigned(_A_HIDDEN));
}

INSTANTIATE_TEST_SUITE_P(Holders, JournalName,
                         ::testing::Values(Journal::Link, Journal::HardLink, Journal::Fifo,
                                           Journal::Sparse),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST(OwnFiles, MachineIniIsARegularFileOfAtMost64KB) {
    HangGuard guard(20);
    testsupport::Bait bait;
    // A valid machine.ini, so the refusal of the link comes from its kind and not from what it
    // says.
    const auto target = bait.file("machine.ini", "[Drives]\nC=C\n");
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> lay;
        const char* message;  // "" opens
    };
    const std::vector<Case> cases = {
        {"a link",
         [&](const std::filesystem::path& p) { std::filesystem::create_symlink(target, p); },
         "symbolic link"},
        {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "not a regular file"},
        {"a directory",
         [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
         "not a regular file"},
        {"too large",
         [](const std::filesystem::path& p) {
             // 10 characters of section header, 70000 semicolons and a line end make 70011 bytes,
             // over the 65536 allowed. The text is only a comment, so nothing but its size is
             // wrong.
             std::ofstream(p) << "[Windows]\n" << std::string(70000, ';') << "\n";
         },
         "larger than 64 KB"},
        {"64 KB of comment",
         [](const std::filesystem::path& p) {
             // 1 + 65534 + 1 is exactly 65536 bytes, the largest size that still opens.
             std::ofstream(p) << ";" << std::string(65534, ' ') << "\n";
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::MachineDir dir;
        c.lay(dir.root() / "machine.ini");
        // Stays empty when the machine opens, which is what an empty message in the table stands
        // for.
        std::string error;
        try {
            Machine::open(dir.rootString());
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        if (*c.message == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

}  // namespace
