// When a replacement's new content is synced before it takes the old one's
// place: always, except where the file system keeps a replacement whole
// through a crash by itself (in memory, or ext4 ordering a replacement's data
// before its rename).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/durability.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

// Each file that reached the disk through fdatasync, and whether the name it
// was written for held it already when it did: the sync must come before the
// rename that gives it the name.
struct Synced {
    ino_t inode = 0;
    bool named = false;
};
std::vector<Synced> g_synced;
std::string g_syncedName;  // the host path of the name being replaced

}  // namespace

// Every fdatasync of this test program comes here before it goes to the
// host: what the tests count is the call itself, not only the machine's
// decision to make it.
extern "C" int fdatasync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        struct stat name {};
        const bool named = !g_syncedName.empty() && ::stat(g_syncedName.c_str(), &name) == 0 &&
                           name.st_ino == st.st_ino && name.st_dev == st.st_dev;
        g_synced.push_back({st.st_ino, named});
    }
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

using platform::Durability;

TEST(Durability, Ext4OptionsTellWhetherReplacementsAreOrdered) {
    struct Case {
        const char* options;
        bool ordered;
    };
    for (const Case& c : {
             Case{"rw\ndelalloc\nbarrier\nauto_da_alloc\nuser_xattr\ndata=ordered\n", true},
             Case{"rw\nauto_da_alloc\ndata=journal\n", true},
             // Blocks written back as unwritten extents, made written only
             // once the data is on the disk, in a commit that may come after
             // the rename's: a renamed file may come back as zeros.  (A
             // journal of the data itself needs no such care.)
             Case{"rw\ndioread_nolock\ndelalloc\nauto_da_alloc\ndata=ordered\n", false},
             Case{"rw\ndioread_nolock\nauto_da_alloc\ndata=journal\n", true},
             // Data written back in any order: a renamed file may come back empty.
             Case{"rw\nauto_da_alloc\ndata=writeback\n", false},
             Case{"rw\nnoauto_da_alloc\ndata=ordered\n", false},
             // No journal at all lists no data mode.
             Case{"rw\ndelalloc\nauto_da_alloc\nuser_xattr\n", false},
             Case{"", false},
             // Only whole lines count.
             Case{"rw\nauto_da_alloc_x\ndata=ordered\n", false},
         }) {
        EXPECT_EQ(Durability::Ext4OrdersReplacements(c.options), c.ordered) << c.options;
    }
}

// The syncs of replacing an existing file and of writing a new one on a
// machine made under `tmp`.
struct Syncs {
    std::uint64_t replacing = 0;
    std::uint64_t creating = 0;
    Durability::Kind kind = Durability::Kind::Plain;
};

Syncs SyncsUnder(const std::optional<std::string>& tmp) {
    const char* old = std::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    if (tmp) ::setenv("TMPDIR", tmp->c_str(), 1);
    Syncs syncs;
    {
        testsupport::MachineDir dir;
        if (tmp) {
            saved ? ::setenv("TMPDIR", saved->c_str(), 1) : ::unsetenv("TMPDIR");
        }
        dir.write("C:\\WINDOWS\\OLD.INI", "[old]\r\n");
        const int fd = ::open(dir.host("C:\\WINDOWS").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Durability durability;
        syncs.kind = durability.kindOf(fd);
        ::close(fd);
        auto m = platform::Machine::open(dir.rootString());
        // A replacement, with the syncs the machine counted, checked against
        // the calls it made: one for each sync counted, of the very file that
        // holds the name afterwards, made before the name was its.
        auto replace = [&](const std::string& dosPath) {
            SCOPED_TRACE(dosPath);
            g_synced.clear();
            g_syncedName = dir.host(dosPath).string();
            const auto before = m->counters().syncs;
            EXPECT_EQ(m->replaceFile(dosPath, "[new]\r\n").error, 0u);
            const std::uint64_t counted = m->counters().syncs - before;
            g_syncedName.clear();
            EXPECT_EQ(g_synced.size(), counted) << "syncs made against syncs counted";
            struct stat now {};
            EXPECT_EQ(::stat(dir.host(dosPath).c_str(), &now), 0);
            for (const Synced& synced : g_synced) {
                EXPECT_EQ(synced.inode, now.st_ino) << "another file was synced";
                EXPECT_FALSE(synced.named) << "synced only after it took the name";
            }
            return counted;
        };
        syncs.replacing = replace("C:\\WINDOWS\\OLD.INI");
        syncs.creating = replace("C:\\WINDOWS\\NEW.INI");
        EXPECT_EQ(dir.read("C:\\WINDOWS\\OLD.INI"), "[new]\r\n");
        EXPECT_EQ(dir.read("C:\\WINDOWS\\NEW.INI"), "[new]\r\n");
    }
    return syncs;
}

TEST(Durability, AReplacementIsSyncedUnlessTheFileSystemKeepsItWhole) {
    // The file system the tests run on, whatever its kind.
    const Syncs here = SyncsUnder(std::nullopt);
    switch (here.kind) {
        case Durability::Kind::Volatile:
            EXPECT_EQ(here.replacing, 0u);
            EXPECT_EQ(here.creating, 0u);
            break;
        case Durability::Kind::OrderedReplace:
            EXPECT_EQ(here.replacing, 0u);
            EXPECT_EQ(here.creating, 1u);  // a new name gets no care from ext4
            break;
        case Durability::Kind::Plain:
            EXPECT_EQ(here.replacing, 1u);
            EXPECT_EQ(here.creating, 1u);
            break;
    }
    // A file system in memory, where the host has one.
    struct statfs fs {};
    if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) {
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    }
    const Syncs memory = SyncsUnder(std::string("/dev/shm"));
    EXPECT_EQ(memory.kind, Durability::Kind::Volatile);
    EXPECT_EQ(memory.replacing, 0u);
    EXPECT_EQ(memory.creating, 0u);
}

}  // namespace
