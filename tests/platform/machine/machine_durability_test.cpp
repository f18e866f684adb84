// When a replacement's new content is synced before it takes the old one's
// place: always, except where the file system keeps a replacement whole
// through a crash by itself (in memory, or ext4 ordering a replacement's data
// before its rename).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/machine/durability.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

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
        auto before = m->counters().syncs;
        EXPECT_EQ(m->replaceFile("C:\\WINDOWS\\OLD.INI", "[new]\r\n").error, 0u);
        syncs.replacing = m->counters().syncs - before;
        before = m->counters().syncs;
        EXPECT_EQ(m->replaceFile("C:\\WINDOWS\\NEW.INI", "[new]\r\n").error, 0u);
        syncs.creating = m->counters().syncs - before;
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
