// Attempts on a machine by a hostile user of the host or of the shared
// Windows machine: links, hard links, FIFOs and huge files planted in the
// machine directory, each tried with whole starts (the restricted Casual User,
// who locks, then the owner, who unlocks).  After each start the bait outside
// the machine is as it was (content, mode, extended attributes, timestamps),
// nothing hangs, what the start reads stays bounded, and the start goes on;
// `status` then shows the machine and changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "dos.h"
#include "platform/machine/host_machine.h"
#include "tests/security/attacked_machine.h"

namespace securitytest {
namespace {

namespace fs = std::filesystem;

const std::string kWindows = "C:\\WINDOWS\\";
const std::string kProgram = "C:\\WINDOWS\\ORVANE\\WARD\\";

// The most a start may read of the machine's files: the default machine's
// inputs are some tens of kilobytes, and an INI file is read up to 64 KB.
constexpr std::uint64_t kReadBound = 4u << 20;

void Link(const fs::path& target, const fs::path& at) {
    fs::remove_all(at);
    fs::create_symlink(target, at);
}

void Fifo(const fs::path& at) {
    fs::remove_all(at);
    ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0) << at;
}

// A copy of a machine folder in the bait, so that a link to it finds what
// the machine's own folder held.
fs::path CopyToBait(AttackedMachine& m, const std::string& dosDir, const std::string& name) {
    const fs::path copy = m.bait().directory(name);
    for (const auto& entry : fs::directory_iterator(m.host(dosDir))) {
        if (entry.is_regular_file()) {
            m.bait().file(name + "/" + entry.path().filename().string(),
                          m.read(dosDir + "\\" + entry.path().filename().string()), 0644);
        }
    }
    return copy;
}

struct Attempt {
    const char* name;
    bool lockedFirst;  // tried on a machine that a restricted start has locked
    std::function<void(AttackedMachine&)> plant;
    // Bait files that also have a name inside the machine (hard links).
    std::set<std::string> shared;
    // What the attacked restricted start and the owner's start after it must show.
    std::function<void(AttackedMachine&)> whileLocked;
    std::function<void(AttackedMachine&)> afterOwner;
    // Whether the restricted account still gets a desktop: an attack that
    // leaves the lock not whole gets the owner's password dialog instead,
    // where the restricted start's keys run out.
    bool desktopHandedOver = true;
};

void PrintTo(const Attempt& attempt, std::ostream* out) { *out << attempt.name; }

std::vector<Attempt> Attempts() {
    return {
        {"WinIniLinkBesideItsBackup",
         true,
         [](AttackedMachine& m) {
             Link(m.bait().file("win.ini", "[windows]\r\nload=BAIT.EXE\r\n", 0644),
                  m.host(kWindows + "WIN.INI"));
         },
         {},
         [](AttackedMachine& m) {
             // The backup was put back as a file of the machine's own.
             EXPECT_FALSE(fs::is_symlink(m.host(kWindows + "WIN.INI")));
             EXPECT_EQ(m.read(kWindows + "WIN.INI").find("BAIT.EXE"), std::string::npos);
         },
         {}},
        {"LinksUnderTheReplacementsTemporaryNames",
         false,
         [](AttackedMachine& m) {
             // Every name the earlier scheme would have used for this process.
             const fs::path secret = m.bait().file("secret", "someone else's secret", 0600);
             const std::string prefix = platform::HostMachine::kReplaceTempPrefix;
             for (const char* name :
                  {"WIN.INI", "PROGMAN.INI", "ORVWARD.INI", "SYSTEM.INI", "CONTROL.INI"}) {
                 for (int serial = 1; serial <= 40; ++serial) {
                     fs::create_symlink(
                         secret, m.host(kWindows) / (prefix + std::to_string(::getpid()) + "-" +
                                                     std::to_string(serial) + "-" + name));
                 }
             }
         },
         {},
         {},
         {}},
        {"LoginLogLink",
         false,
         [](AttackedMachine& m) {
             Link(m.bait().file("log", "someone else's log\r\n", 0644),
                  m.host(kProgram + "ORVWARD.LOG"));
         },
         {},
         [](AttackedMachine& m) {
             EXPECT_FALSE(fs::is_symlink(m.host(kProgram + "ORVWARD.LOG")));
             EXPECT_NE(m.read(kProgram + "ORVWARD.LOG").find("Casual User"), std::string::npos);
         },
         {}},
        {"ProtectedDirectoryLink",
         false,
         [](AttackedMachine& m) {
             const fs::path copy = CopyToBait(m, "C:\\DOS", "dos");
             fs::remove_all(m.host("C:\\DOS"));
             fs::create_directory_symlink(copy, m.host("C:\\DOS"));
         },
         {},
         {},
         {}},
        {"SystemDirectoryLink",
         false,
         [](AttackedMachine& m) {
             const fs::path copy = CopyToBait(m, "C:\\WINDOWS\\SYSTEM", "system");
             fs::remove_all(m.host("C:\\WINDOWS\\SYSTEM"));
             fs::create_directory_symlink(copy, m.host("C:\\WINDOWS\\SYSTEM"));
         },
         {},
         {},
         {}},
        {"ProgramPathThroughALink",
         false,
         [](AttackedMachine& m) {
             const fs::path copy = CopyToBait(m, "C:\\WINDOWS\\ORVANE\\WARD", "program");
             fs::create_directory_symlink(copy, m.host("C:\\ELSEWHER"));
             std::ofstream(m.host(kWindows + "ORVWARD.INI"), std::ios::app)
                 << "path=C:\\ELSEWHER\r\n";
         },
         // The program directory is not there to DOS, as if `path` named a
         // folder that does not exist: no user file is read or made there.
         {},
         {},
         {}},
        {"AttributeJournalLink",
         false,
         [](AttackedMachine& m) {
             std::ofstream(m.root() / "machine.ini", std::ios::app)
                 << "\n[Platform]\nAttributeStore=file\n";
             Link(m.bait().file("journal", "C/DOS/DEBUG.EXE\t0x20\n", 0600),
                  m.root() / platform::AttributeStore::kStoreFileName);
         },
         {},
         [](AttackedMachine& m) {
             EXPECT_TRUE(fs::is_regular_file(
                 fs::symlink_status(m.root() / platform::AttributeStore::kStoreFileName)));
             EXPECT_EQ(m.attributes("C:\\DOS\\DEBUG.EXE") & _A_RDONLY, unsigned(_A_RDONLY));
         },
         {}},
        {"BackupLink",
         true,
         [](AttackedMachine& m) {
             Link(m.bait().file("backup", "[windows]\r\nload=EVIL.EXE\r\nrun=EVIL.EXE\r\n", 0644),
                  m.host(kWindows + "WIN.LCK"));
         },
         {},
         [](AttackedMachine& m) {
             EXPECT_EQ(m.read(kWindows + "WIN.INI").find("EVIL.EXE"), std::string::npos);
         },
         [](AttackedMachine& m) {
             EXPECT_EQ(m.read(kWindows + "WIN.INI").find("EVIL.EXE"), std::string::npos);
         }},
        {"HardLinkUnderTheProtectionList",
         false,
         [](AttackedMachine& m) {
             const fs::path shared = m.bait().file("debug.exe", m.read("C:\\DOS\\DEBUG.EXE"), 0755);
             fs::remove(m.host("C:\\DOS\\DEBUG.EXE"));
             fs::create_hard_link(shared, m.host("C:\\DOS\\DEBUG.EXE"));
         },
         {"debug.exe"},
         [](AttackedMachine& m) {
             // The restriction stands on the machine's own copy.
             EXPECT_EQ(m.attributes("C:\\DOS\\DEBUG.EXE") & _A_RDONLY, unsigned(_A_RDONLY));
         },
         [](AttackedMachine& m) { EXPECT_EQ(m.attributes("C:\\DOS\\DEBUG.EXE") & _A_RDONLY, 0u); }},
        {"ProtectionListFifo",
         false,
         [](AttackedMachine& m) { Fifo(m.host(kProgram + "ORVWARD.PRT")); },
         {},
         {},
         {}},
        {"WinIniFifo",
         false,
         [](AttackedMachine& m) { Fifo(m.host(kWindows + "WIN.INI")); },
         {},
         {},
         {},
         false},
        {"LoginLogFifo",
         false,
         [](AttackedMachine& m) { Fifo(m.host(kProgram + "ORVWARD.LOG")); },
         {},
         {},
         {}},
        {"StartupGroupFifo",
         false,
         [](AttackedMachine& m) { Fifo(m.host(kWindows + "STARTUP.GRP")); },
         {},
         {},
         {}},
        {"ProgmanIniLinkToDevZero",
         false,
         [](AttackedMachine& m) { Link("/dev/zero", m.host(kWindows + "PROGMAN.INI")); },
         {},
         {},
         {}},
        {"SparseProgmanIniOf3GB",
         false,
         [](AttackedMachine& m) {
             ASSERT_EQ(::truncate(m.host(kWindows + "PROGMAN.INI").c_str(), 3LL << 30), 0);
         },
         {},
         {},
         {},
         false},
    };
}

class AttackTable : public ::testing::TestWithParam<Attempt> {};

// A start that went on to its end: LibMain handed the desktop over to the
// account, within the bound of what may be read.
void ExpectWentOn(const StartResult& start, int slot) {
    EXPECT_LE(start.bytesRead, kReadBound);
    EXPECT_FALSE(start.outcome.poweredOff) << start.outcome.powerOffReason;
    EXPECT_EQ(start.outcome.result, 1);
    EXPECT_EQ(start.outcome.currentUser, slot);
}

TEST_P(AttackTable, NothingOutsideTheMachineChangesAndTheStartsGoOn) {
    const Attempt& attempt = GetParam();
    AttackedMachine m;
    if (attempt.lockedFirst) {
        StartResult locking = m.casualStart();
        ASSERT_EQ(locking.outcome.result, 1);
    }
    attempt.plant(m);
    m.bait().record();
    {
        SCOPED_TRACE("the restricted start");
        StartResult attacked = m.casualStart();
        if (attempt.desktopHandedOver) {
            ExpectWentOn(attacked, 1);
        } else {
            EXPECT_LE(attacked.bytesRead, kReadBound);
            EXPECT_TRUE(attacked.outcome.poweredOff) << "the restricted account got a desktop";
            EXPECT_FALSE(attacked.outcome.shellStarted);
            EXPECT_EQ(attacked.outcome.currentUser, 1);
        }
        EXPECT_EQ(m.bait().changes(attempt.shared), "");
        if (attempt.whileLocked) attempt.whileLocked(m);
    }
    {
        SCOPED_TRACE("the owner's start");
        StartResult owner = m.ownerStart();
        ExpectWentOn(owner, 0);
        EXPECT_EQ(m.bait().changes(attempt.shared), "");
        if (attempt.afterOwner) attempt.afterOwner(m);
    }
    {
        SCOPED_TRACE("status");
        const testsupport::TreeRecord machine = testsupport::RecordTree(m.root());
        std::string said;
        EXPECT_EQ(m.status(said), 0) << said;
        // Looking changes nothing, inside the machine or out.
        EXPECT_EQ(testsupport::Differences(machine, testsupport::RecordTree(m.root())), "");
        EXPECT_EQ(m.bait().changes(attempt.shared), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Attempts, AttackTable, ::testing::ValuesIn(Attempts()),
                         [](const ::testing::TestParamInfo<Attempt>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace securitytest
