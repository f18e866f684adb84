// A device's changes through its journal: stopped between any two steps,
// the next command finds the device old or new, never in between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/disk/device_journal.h"
#include "tests/host/image_tools.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using host::disk::Journal;

// A file stands in for the device (the journal code treats both alike), with
// HOME in the test's folder so that the journal lands there.
class DeviceJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", temp_.root().c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
        device_ = (temp_.root() / "device").string();
        volume_ = (temp_.root() / "volume").string();
        old_ = Pattern('o');
        fresh_ = old_;
        for (std::uint64_t at : {kOffset + 0, kOffset + 8192, kOffset + 40960}) {
            fresh_.replace(at, 4096, std::string(4096, 'n'));
        }
        Write(device_, old_);
        Write(volume_, fresh_.substr(kOffset));
        fd_ = ::open(device_.c_str(), O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        ::close(fd_);
        ::setenv("HOME", oldHome_.c_str(), 1);
    }
    static std::string Pattern(char c) {
        std::string s(kSize, c);
        for (std::size_t i = 0; i < s.size(); i += 97) s[i] = char('a' + i % 26);
        return s;
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    host::disk::Ranges ranges() const { return {{0, 4096}, {8192, 4096}, {40960, 4096}}; }
    std::string device() const { return disktest::Bytes(device_); }

    static constexpr std::uint64_t kOffset = 4096;
    static constexpr std::size_t kSize = 65536;
    testsupport::MachineDir temp_;
    std::string oldHome_;
    std::string device_;
    std::string volume_;
    std::string old_;
    std::string fresh_;
    int fd_ = -1;
};

TEST_F(DeviceJournal, AChangeGoesInWholeAndLeavesNoJournal) {
    host::disk::WriteThroughJournal(fd_, "dev", kOffset, volume_, ranges());
    EXPECT_TRUE(device() == fresh_);
    EXPECT_TRUE(fs::is_empty(host::disk::JournalDirectory()));
    EXPECT_EQ(fs::status(host::disk::JournalDirectory()).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

// Stopped after the journal and after each block written: the next command
// that changes finishes it; one that looks reads the new volume and leaves
// the device and the journal be.
TEST_F(DeviceJournal, ACommandStoppedAfterItsJournalIsFinishedByTheNext) {
    for (std::size_t written = 0; written <= 3; ++written) {
        Write(device_, old_);
        const std::string journal =
            host::disk::WriteJournal(fd_, "dev", kOffset, volume_, ranges());
        std::string partial = old_;
        for (std::size_t i = 0; i < written; ++i) {
            const auto [at, length] = ranges()[i];
            partial.replace(kOffset + at, length, fresh_.substr(kOffset + at, length));
        }
        Write(device_, partial);

        const std::string copy = (temp_.root() / "copy").string();
        Write(copy, partial.substr(kOffset));
        EXPECT_EQ(host::disk::SettleJournal(fd_, "dev", false, kOffset, copy),
                  Journal::ReadThrough);
        EXPECT_TRUE(disktest::Bytes(copy) == fresh_.substr(kOffset)) << written;
        EXPECT_TRUE(device() == partial) << written;
        EXPECT_TRUE(fs::exists(journal));

        EXPECT_EQ(host::disk::SettleJournal(fd_, "dev", true, kOffset, ""), Journal::Replayed);
        EXPECT_TRUE(device() == fresh_) << written << " blocks written";
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(host::disk::SettleJournal(fd_, "dev", true, kOffset, ""), Journal::None);
    }
}

// A journal cut short or damaged cannot say whose it is: it is kept and the
// device left as it is.  One whose disk is there but whose blocks are
// neither old nor new (the disk changed since by other means) is set aside
// under another name, never deleted.
TEST_F(DeviceJournal, AJournalThatDoesNotFitTheDeviceIsKeptOrSetAside) {
    struct Case {
        const char* name;
        std::function<void(const std::string& journal)> spoil;
        Journal settled;
    };
    const Case cases[] = {
        {"cut short", [](const std::string& j) { fs::resize_file(j, fs::file_size(j) - 9); },
         Journal::None},
        {"a byte changed",
         [](const std::string& j) {
             std::fstream f(j, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(40);
             f.put('X');
         },
         Journal::None},
        {"the device changed since",
         [this](const std::string&) {
             std::string other = old_;
             other[kOffset + 8192 + 5] = '!';
             Write(device_, other);
         },
         Journal::Stale},
    };
    for (const Case& c : cases) {
        fs::remove_all(host::disk::JournalDirectory());
        Write(device_, old_);
        const std::string journal =
            host::disk::WriteJournal(fd_, "dev", kOffset, volume_, ranges());
        c.spoil(journal);
        const std::string kept = disktest::Bytes(journal);
        const std::string before = device();
        // A look neither replays nor moves it.
        const std::string copy = (temp_.root() / "copy").string();
        Write(copy, before.substr(kOffset));
        EXPECT_EQ(host::disk::SettleJournal(fd_, "dev", false, kOffset, copy), c.settled) << c.name;
        EXPECT_TRUE(disktest::Bytes(copy) == before.substr(kOffset)) << c.name;
        EXPECT_TRUE(disktest::Bytes(journal) == kept) << c.name;
        EXPECT_EQ(host::disk::SettleJournal(fd_, "dev", true, kOffset, ""), c.settled) << c.name;
        EXPECT_TRUE(device() == before) << c.name;
        const std::string aside = journal + ".set-aside";
        if (c.settled == Journal::Stale) {
            EXPECT_FALSE(fs::exists(journal)) << c.name;
            EXPECT_TRUE(disktest::Bytes(aside) == kept) << c.name;
            // Set aside once: the next command finds nothing of its own.
            EXPECT_EQ(host::disk::SettleJournal(fd_, "dev", true, kOffset, ""), Journal::None);
        } else {
            EXPECT_TRUE(disktest::Bytes(journal) == kept) << c.name;
            EXPECT_FALSE(fs::exists(aside)) << c.name;
        }
    }
}

// The journal goes with the disk: the same bytes at another place (another
// device number) find it and are finished by it, while another disk — alike
// but for one byte outside what the change writes — neither takes it nor
// throws it away.
TEST_F(DeviceJournal, AJournalIsItsDisksWhereverItIsAndNoOtherDisks) {
    Write(device_, old_);
    const std::string journal = host::disk::WriteJournal(fd_, "dev", kOffset, volume_, ranges());
    std::string partial = old_;
    partial.replace(kOffset, 4096, fresh_.substr(kOffset, 4096));
    Write(device_, partial);

    const std::string otherPath = (temp_.root() / "other").string();
    std::string other = partial;
    other[kOffset + 20000] ^= 1;
    Write(otherPath, other);
    const int o = ::open(otherPath.c_str(), O_RDWR);
    ASSERT_GE(o, 0);
    EXPECT_EQ(host::disk::SettleJournal(o, "other", true, kOffset, ""), Journal::None);
    ::close(o);
    EXPECT_TRUE(disktest::Bytes(otherPath) == other);
    EXPECT_TRUE(fs::exists(journal));

    const std::string movedPath = (temp_.root() / "moved").string();
    Write(movedPath, partial);
    const int m = ::open(movedPath.c_str(), O_RDWR);
    ASSERT_GE(m, 0);
    EXPECT_EQ(host::disk::SettleJournal(m, "moved", true, kOffset, ""), Journal::Replayed);
    ::close(m);
    EXPECT_TRUE(disktest::Bytes(movedPath) == fresh_);
    EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
