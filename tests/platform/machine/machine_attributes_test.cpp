// DOS attributes on the machine, in both stores: what DOS enforces with them,
// the archive bit that writing sets, and that the store keeps them.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <fstream>

#include "crt.h"
#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Session;

// Sets DOS attributes through a Session's machine and checks what they forbid, how they change and
// where they are kept. The parameterized tests run once with extended attributes and once with the
// store file, which is chosen by a machine setting written before the Session opens. The remaining
// tests cover forcing the store by environment variable, the stored text form, a table of rename
// results, and the store's journal after a cut line.
enum class Store { Xattr, File };

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as Store.
void PrintTo(Store store, std::ostream* out) { *out << (store == Store::Xattr ? "xattr" : "file"); }

// A machine whose files carry DOS attributes in the store under test.
class Attributes : public ::testing::TestWithParam<Store> {
  protected:
    // SetUp runs before the test body opens its Session, so the setting is in place by then.
    // Extended attributes are what a machine without the setting uses, so that case writes
    // nothing.
    void SetUp() override {
        if (GetParam() == Store::File) dir.writeMachineIni("[Platform]\nAttributeStore=file\n");
    }
    // Lays out a file with attributes set through the machine (the only way
    // into the file store).
    void layout(Session& session, const std::string& path, unsigned attrs) {
        dir.write(path, "old content");
        // A failing ASSERT returns only from this helper; the calling test carries on.
        ASSERT_EQ(session.machine().setAttributes(path, attrs).error, 0u);
    }
    unsigned attrs(Session& session, const std::string& path) {
        // The start value is no combination a test expects, so a call that leaves it untouched
        // cannot pass for 0.
        unsigned value = 0xFFFF;
        EXPECT_EQ(session.machine().getAttributes(path, value).error, 0u) << path;
        return value;
    }
    testsupport::MachineDir dir;
};

TEST_P(Attributes, ReadOnlyFileCannotBeWrittenOrDeleted) {
    Session session(dir.rootString());
    auto& m = session.machine();
    EXPECT_EQ(m.usesAttributeStore(), GetParam() == Store::File);
    layout(session, "C:\\WINDOWS\\LOCKED.TXT", _A_RDONLY | _A_HIDDEN | _A_SYSTEM);
    int handle = -1;
    EXPECT_EQ(m.openFile("C:\\WINDOWS\\LOCKED.TXT", crt::_O_WRONLY, 0, handle).error, 5u);
    EXPECT_EQ(m.openFile("C:\\WINDOWS\\LOCKED.TXT", crt::_O_RDWR, 0, handle).error, 5u);
    // Truncation must not happen before the refusal; the content check below would show an emptied
    // file.
    EXPECT_EQ(m.openFile("C:\\WINDOWS\\LOCKED.TXT", crt::_O_WRONLY | crt::_O_CREAT | crt::_O_TRUNC,
                         0, handle)
                  .error,
              5u);
    EXPECT_EQ(m.removeFile("C:\\WINDOWS\\LOCKED.TXT").error, 5u);
    EXPECT_EQ(m.replaceFile("C:\\WINDOWS\\LOCKED.TXT", "new").error, 5u);
    EXPECT_EQ(dir.read("C:\\WINDOWS\\LOCKED.TXT"), "old content");
    // Reading is allowed, and so is a rename (which keeps the attributes).
    ASSERT_EQ(m.openFile("C:\\WINDOWS\\LOCKED.TXT", crt::_O_RDONLY, 0, handle).error, 0u);
    EXPECT_EQ(m.closeFile(handle).error, 0u);
    ASSERT_EQ(m.renameFile("C:\\WINDOWS\\LOCKED.TXT", "C:\\LOCKED.BAK").error, 0u);
    // All three bits must survive the move to another directory: 1 + 2 + 4 = 7.
    EXPECT_EQ(attrs(session, "C:\\LOCKED.BAK"), unsigned(_A_RDONLY | _A_HIDDEN | _A_SYSTEM));
    // Lifted, it can go.
    ASSERT_EQ(m.setAttributes("C:\\LOCKED.BAK", 0).error, 0u);
    EXPECT_EQ(m.removeFile("C:\\LOCKED.BAK").error, 0u);
    EXPECT_FALSE(dir.exists("C:\\LOCKED.BAK"));
}

TEST_P(Attributes, WritingSetsTheArchiveBit) {
    Session session(dir.rootString());
    auto& m = session.machine();
    layout(session, "C:\\PLAIN.TXT", 0);
    layout(session, "C:\\HIDDEN.TXT", _A_HIDDEN);
    int handle = -1;
    // Opening for writing alone changes nothing; the write does.
    ASSERT_EQ(m.openFile("C:\\PLAIN.TXT", crt::_O_WRONLY, 0, handle).error, 0u);
    EXPECT_EQ(attrs(session, "C:\\PLAIN.TXT"), 0u);
    std::uint32_t done = 0;
    ASSERT_EQ(m.writeFile(handle, "abc", 3, done).error, 0u);
    m.closeFile(handle);
    EXPECT_EQ(attrs(session, "C:\\PLAIN.TXT"), unsigned(_A_ARCH));
    // A new file, and a replaced one keeping its other bits.
    ASSERT_EQ(m.openFile("C:\\NEW.TXT", crt::_O_WRONLY | crt::_O_CREAT, _A_HIDDEN, handle).error,
              0u);
    m.closeFile(handle);
    // Nothing was written through the handle, so creating the file is enough to set the archive
    // bit: 0x02 asked for, 0x22 found.
    EXPECT_EQ(attrs(session, "C:\\NEW.TXT"), unsigned(_A_HIDDEN | _A_ARCH));
    ASSERT_EQ(m.replaceFile("C:\\HIDDEN.TXT", "replaced").error, 0u);
    EXPECT_EQ(attrs(session, "C:\\HIDDEN.TXT"), unsigned(_A_HIDDEN | _A_ARCH));
    EXPECT_EQ(dir.read("C:\\HIDDEN.TXT"), "replaced");
    // A rename does not set it.
    ASSERT_EQ(m.setAttributes("C:\\NEW.TXT", _A_HIDDEN).error, 0u);
    ASSERT_EQ(m.renameFile("C:\\NEW.TXT", "C:\\NEWER.TXT").error, 0u);
    EXPECT_EQ(attrs(session, "C:\\NEWER.TXT"), unsigned(_A_HIDDEN));
}

TEST_P(Attributes, DirectoryBitsAreNotSettings) {
    Session session(dir.rootString());
    auto& m = session.machine();
    dir.mkdir("C:\\WINDOWS\\ORVANE");
    // Nobody set this bit; it is reported because the path is a directory.
    EXPECT_EQ(attrs(session, "C:\\WINDOWS\\ORVANE"), unsigned(_A_SUBDIR));
    ASSERT_EQ(m.setAttributes("C:\\WINDOWS\\ORVANE", _A_HIDDEN | _A_SYSTEM).error, 0u);
    EXPECT_EQ(attrs(session, "C:\\WINDOWS\\ORVANE"), unsigned(_A_SUBDIR | _A_HIDDEN | _A_SYSTEM));
    if (GetParam() == Store::Xattr) {
        // Read straight from the host, the stored value is 0x06 without the directory bit,
        // although the machine reports 0x16. The file store leaves extended attributes alone, so
        // this holds for one parameter only.
        EXPECT_EQ(dir.attributes("C:\\WINDOWS\\ORVANE"), unsigned(_A_HIDDEN | _A_SYSTEM));
    }
    // Asking for the directory or volume bit on a file changes neither.
    layout(session, "C:\\FILE.TXT", _A_SUBDIR | _A_VOLID | _A_RDONLY);
    // 0x19 was asked for and only 0x01 remains; the call itself succeeds rather than rejecting the
    // extra bits.
    EXPECT_EQ(attrs(session, "C:\\FILE.TXT"), unsigned(_A_RDONLY));
    // Setting 0 clears hidden and system, but the path still reports itself as a directory.
    ASSERT_EQ(m.setAttributes("C:\\WINDOWS\\ORVANE", 0).error, 0u);
    EXPECT_EQ(attrs(session, "C:\\WINDOWS\\ORVANE"), unsigned(_A_SUBDIR));
    // A directory is not a file to delete or open.
    EXPECT_EQ(m.removeFile("C:\\WINDOWS\\ORVANE").error, 5u);
    int handle = -1;
    EXPECT_EQ(m.openFile("C:\\WINDOWS\\ORVANE", crt::_O_RDONLY, 0, handle).error, 5u);
    EXPECT_EQ(m.replaceFile("C:\\WINDOWS\\ORVANE", "x").error, 5u);
}

TEST_P(Attributes, KeptAcrossStartsAndRenames) {
    {
        // The block ends this session before the next one opens, so the later checks see what
        // reached the disk and not what was held in memory.
        Session session(dir.rootString());
        layout(session, "C:\\WINDOWS\\A.TXT", _A_HIDDEN | _A_SYSTEM);
        dir.mkdir("C:\\WINDOWS\\SUB");
        layout(session, "C:\\WINDOWS\\SUB\\B.TXT", _A_RDONLY);
        // B.TXT is never renamed itself, but its path changes with its directory. A store keyed by
        // path has to move the entries below a renamed directory too.
        ASSERT_EQ(session.machine().renameFile("C:\\WINDOWS\\SUB", "C:\\WINDOWS\\SUB2").error, 0u);
        ASSERT_EQ(session.machine().renameFile("C:\\WINDOWS\\A.TXT", "C:\\A.TXT").error, 0u);
    }
    Session session(dir.rootString());
    EXPECT_EQ(attrs(session, "C:\\A.TXT"), unsigned(_A_HIDDEN | _A_SYSTEM));
    EXPECT_EQ(attrs(session, "C:\\WINDOWS\\SUB2\\B.TXT"), unsigned(_A_RDONLY));
    if (GetParam() == Store::File) {
        // Nothing went into extended attributes, and the store is not visible to DOS.
        EXPECT_EQ(testsupport::ReadDosAttributes(dir.host("C:\\A.TXT")), 0u);
        EXPECT_TRUE(std::filesystem::exists(dir.root() / ".dosattrib.store"));
    } else {
        EXPECT_EQ(dir.attributes("C:\\A.TXT"), unsigned(_A_HIDDEN | _A_SYSTEM));
        EXPECT_FALSE(std::filesystem::exists(dir.root() / ".dosattrib.store"));
    }
}

// The generator supplies the last part of each test name, which GoogleTest limits to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, Attributes, ::testing::Values(Store::Xattr, Store::File),
                         [](const auto& info) {
                             return info.param == Store::Xattr ? "Xattr" : "File";
                         });

TEST(AttributeStoreSetting, EnvironmentForcesTheFileStore) {
    testsupport::MachineDir dir;
    ::setenv("DESKWARD_ATTRIBUTE_STORE", "file", 1);
    {
        // No machine setting is written here, so the variable alone selects the store.
        Session session(dir.rootString());
        EXPECT_TRUE(session.machine().usesAttributeStore());
    }
    ::unsetenv("DESKWARD_ATTRIBUTE_STORE");
    // The variable is gone before this session opens, so the same directory falls back to extended
    // attributes. Unsetting it also keeps it from reaching later tests in the process.
    Session session(dir.rootString());
    EXPECT_FALSE(session.machine().usesAttributeStore());
}

TEST(AttributeStoreSetting, XattrFormIsLowerCaseHex) {
    testsupport::MachineDir dir;
    dir.write("C:\\F.TXT", "x");
    Session session(dir.rootString());
    struct Case {
        unsigned asked;
        const char* stored;  // only the settable bits, no leading zeros
    };
    // The settable bits are 0x20 + 4 + 2 + 1 = 0x27, so asking for 0xFF stores 0x27 and drops
    // 0x08, 0x10, 0x40 and 0x80. The cases share one file, so each call must replace the previous
    // value, not add to it.
    for (const Case& c :
         {Case{0x2F & ~0x08, "0x27"}, Case{0, "0x0"}, Case{_A_RDONLY, "0x1"}, Case{_A_ARCH, "0x20"},
          Case{_A_HIDDEN | _A_SYSTEM, "0x6"}, Case{0xFF, "0x27"}}) {
        ASSERT_EQ(session.machine().setAttributes("C:\\F.TXT", c.asked).error, 0u);
        // getxattr does not terminate what it copies. The zeroed buffer and the length one short
        // of its size leave a final NUL for the string comparison.
        char value[16] = {};
        ssize_t n =
            getxattr(dir.host("C:\\F.TXT").c_str(), "user.DOSATTRIB", value, sizeof(value) - 1);
        // This also holds for the case 0: the attribute is written as text and not removed.
        ASSERT_GT(n, 0) << c.stored;
        EXPECT_STREQ(value, c.stored);
    }
}

struct RenameCase {
    const char* from;
    const char* to;
    // A DOS error code: 0 success, 2 file not found, 3 path not found, 5 access denied, 0x11 not
    // the same device.
    unsigned error;
};

void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.from << " to " << c.to; }

class Rename : public ::testing::TestWithParam<RenameCase> {};

TEST_P(Rename, FollowsDos) {
    const auto& c = GetParam();
    testsupport::MachineDir dir;
    // Drive A is mapped to a real host directory, so the move from C to A fails for crossing
    // drives and not for want of a target drive.
    std::filesystem::create_directories(dir.root() / "A");
    dir.writeMachineIni("[Drives]\nA=A\n");
    dir.write("C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "module");
    dir.write("C:\\WINDOWS\\SYSTEM\\ORVGATE1.DLL", "blocker");
    dir.write("C:\\WINDOWS\\RO.TXT", "ro", _A_RDONLY);
    dir.mkdir("C:\\WINDOWS\\DIR");
    Session session(dir.rootString());
    EXPECT_EQ(session.machine().renameFile(c.from, c.to).error, c.error)
        << c.from << " -> " << c.to;
    unsigned attrs = 0;
    // getAttributes serves as an existence test here; the value it delivers is not looked at.
    bool sourceLeft = session.machine().getAttributes(c.from, attrs).error == 0;
    bool targetThere = session.machine().getAttributes(c.to, attrs).error == 0;
    if (c.error == 0) {
        EXPECT_FALSE(sourceLeft);
        EXPECT_TRUE(targetThere);
    } else {
        // The target's presence proves nothing after a failure: in the rename onto WINOLDAP.MOD it
        // existed beforehand. The contents show instead that neither file was moved or
        // overwritten.
        EXPECT_EQ(dir.read("C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD"), "module");
        EXPECT_EQ(dir.read("C:\\WINDOWS\\SYSTEM\\ORVGATE1.DLL"), "blocker");
    }
}

// A file may move to another directory of its drive, but a directory may only be renamed where it
// is, so DIR to C:\DIR gives 5. An existing target also gives 5, while a missing target directory
// and a wild card in the new name both give 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Rename,
    ::testing::Values(
        RenameCase{"C:\\WINDOWS\\SYSTEM\\winoldap.mod", "C:\\WINDOWS\\SYSTEM\\winoldap.lck", 0},
        RenameCase{"C:\\WINDOWS\\SYSTEM\\ORVGATE1.DLL", "C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", 5},
        RenameCase{"C:\\WINDOWS\\SYSTEM\\MISSING.MOD", "C:\\WINDOWS\\SYSTEM\\X.MOD", 2},
        RenameCase{"C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "A:\\WINOLDAP.MOD", 0x11},
        RenameCase{"C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "C:\\WINOLDAP.MOD", 0},
        RenameCase{"C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "C:\\NODIR\\WINOLDAP.MOD", 3},
        RenameCase{"C:\\WINDOWS\\RO.TXT", "C:\\WINDOWS\\RO2.TXT", 0},
        RenameCase{"C:\\WINDOWS\\DIR", "C:\\WINDOWS\\DIR2", 0},
        RenameCase{"C:\\WINDOWS\\DIR", "C:\\DIR", 5},
        RenameCase{"C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "C:\\WINDOWS\\SYSTEM\\*.LCK", 3}));

}  // namespace

namespace {

TEST(AttributeJournal, ManyChangesAndACutLastLine) {
    testsupport::MachineDir dir;
    dir.writeMachineIni("[Platform]\nAttributeStore=file\n");
    for (int i = 0; i < 200; ++i) dir.write("C:\\F" + std::to_string(i) + ".TXT", "x");
    {
        platform::Session session(dir.rootString());
        auto& m = session.machine();
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 200; ++i) {
                // The last round decides what must be found later: (i + 2) % 8. Files made
                // read-only in one round are changed again in the next, so that bit must not block
                // setAttributes.
                unsigned bits = static_cast<unsigned>((i + round) % 8);
                ASSERT_EQ(m.setAttributes("C:\\F" + std::to_string(i) + ".TXT", bits).error, 0u);
            }
        }
        ASSERT_EQ(m.removeFile("C:\\F8.TXT").error, 0u);  // (8+2)%8 = 2: hidden, deletable
    }
    // A crash in the middle of an append leaves a line without its end.
    {
        std::ofstream journal(dir.root() / ".dosattrib.store", std::ios::app | std::ios::binary);
        // The last complete value of F1 is (1 + 2) % 8 = 3. The cut line names the same file
        // without a value and must not displace it.
        journal << "C/F1.TXT\t0x";
    }
    // Taken before the reopening. Of the 600 changes made, only the last for each remaining file
    // still counts, at most 199, which leaves room below the half demanded later.
    auto size = std::filesystem::file_size(dir.root() / ".dosattrib.store");
    platform::Session session(dir.rootString());
    for (int i = 0; i < 200; ++i) {
        // F8.TXT was deleted above, so asking for its attributes would fail.
        if (i == 8) continue;
        unsigned attrs = 0;
        ASSERT_EQ(
            session.machine().getAttributes("C:\\F" + std::to_string(i) + ".TXT", attrs).error, 0u);
        EXPECT_EQ(attrs, static_cast<unsigned>((i + 2) % 8)) << i;
    }
    // Reopened, the journal was compacted to its live entries.
    EXPECT_LT(std::filesystem::file_size(dir.root() / ".dosattrib.store"), size / 2);
    dir.write("C:\\F8.TXT", "new");  // a new file of a deleted one's name starts with none
    // A start value other than 0 shows that the call itself delivered the 0.
    unsigned attrs = 9;
    ASSERT_EQ(session.machine().getAttributes("C:\\F8.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs, 0u);
}

}  // namespace

// A machine whose attributes were kept in its own store (its file system had
// no extended attributes) still has them once extended attributes work: the
// store stays where they are.
TEST(AttributeStoreSetting, AMachineWithAStoreKeepsItWhenExtendedAttributesWork) {
    testsupport::MachineDir dir;
    dir.write("C:\\KEPT.TXT", "x");
    ::setenv("DESKWARD_ATTRIBUTE_STORE", "file", 1);
    {
        Session session(dir.rootString());
        ASSERT_TRUE(session.machine().usesAttributeStore());
        ASSERT_EQ(session.machine().setAttributes("C:\\KEPT.TXT", _A_RDONLY | _A_HIDDEN).error, 0u);
    }
    ::unsetenv("DESKWARD_ATTRIBUTE_STORE");
    Session session(dir.rootString());
    EXPECT_TRUE(session.machine().usesAttributeStore());
    unsigned value = 0;
    ASSERT_EQ(session.machine().getAttributes("C:\\KEPT.TXT", value).error, 0u);
    EXPECT_EQ(value & 0x27u, static_cast<unsigned>(_A_RDONLY | _A_HIDDEN));
}
