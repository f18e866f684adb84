// The session's cache of INI files against a file that changes while it is
// being read: what was read is never trusted later under a stamp that does
// not belong to it.
#include "platform/kernel/profile/profile_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::DosStatus;
using platform::FileStamp;
using platform::Machine;

// A machine that hands every call to a real one, and lets a test act between
// the calls the profile functions make: right after a stamp is taken, or
// right after a whole file is read.
class SteppedMachine final : public Machine {
  public:
    explicit SteppedMachine(std::unique_ptr<Machine> inner) : inner_(std::move(inner)) {}

    std::function<void(const std::string& path)> afterStamp = [](const std::string&) {};
    std::function<void(const std::string& path)> afterRead = [](const std::string&) {};

    const platform::MachineSettings& settings() const override { return inner_->settings(); }
    const std::filesystem::path& directory() const override { return inner_->directory(); }
    DosStatus fullPath(const std::string& p, std::string& full) const override {
        return inner_->fullPath(p, full);
    }
    DosStatus hostPath(const std::string& p, std::filesystem::path& host, bool must) override {
        return inner_->hostPath(p, host, must);
    }
    DosStatus getAttributes(const std::string& p, unsigned& a) override {
        return inner_->getAttributes(p, a);
    }
    DosStatus setAttributes(const std::string& p, unsigned a) override {
        return inner_->setAttributes(p, a);
    }
    DosStatus find(const std::string& p, unsigned mask,
                   std::vector<platform::DosEntry>& entries) override {
        return inner_->find(p, mask, entries);
    }
    FileStamp stamp(const std::string& p) override {
        FileStamp stamp = inner_->stamp(p);
        afterStamp(p);
        return stamp;
    }
    DosStatus readWholeFile(const std::string& p, std::string& content,
                            std::uint64_t limit) override {
        DosStatus status = inner_->readWholeFile(p, content, limit);
        afterRead(p);
        return status;
    }
    DosStatus replaceFile(const std::string& p, const std::string& content, std::uint64_t tail,
                          FileStamp* written) override {
        return inner_->replaceFile(p, content, tail, written);
    }
    DosStatus openFile(const std::string& p, int flags, unsigned attributes, int& handle) override {
        return inner_->openFile(p, flags, attributes, handle);
    }
    DosStatus readFile(int h, void* b, std::uint32_t n, std::uint32_t& done) override {
        return inner_->readFile(h, b, n, done);
    }
    DosStatus writeFile(int h, const void* b, std::uint32_t n, std::uint32_t& done) override {
        return inner_->writeFile(h, b, n, done);
    }
    DosStatus seekFile(int h, std::int64_t offset, int origin, std::int64_t& at) override {
        return inner_->seekFile(h, offset, origin, at);
    }
    DosStatus closeFile(int h) override { return inner_->closeFile(h); }
    DosStatus setFileSize(int h, std::uint32_t size) override {
        return inner_->setFileSize(h, size);
    }
    std::string handlePath(int h) const override { return inner_->handlePath(h); }
    DosStatus removeFile(const std::string& p) override { return inner_->removeFile(p); }
    DosStatus renameFile(const std::string& from, const std::string& to) override {
        return inner_->renameFile(from, to);
    }
    DosStatus makeDirectory(const std::string& p) override { return inner_->makeDirectory(p); }
    platform::FsCounters& counters() override { return inner_->counters(); }
    void setFault(const platform::FaultPlan& plan) override { inner_->setFault(plan); }
    void setDriveNotReady(char drive, bool notReady) override {
        inner_->setDriveNotReady(drive, notReady);
    }
    bool usesAttributeStore() const override { return inner_->usesAttributeStore(); }
    void limitRoom(std::uint64_t freeBytes, std::uint32_t clusterBytes) override {
        inner_->limitRoom(freeBytes, clusterBytes);
    }

  private:
    std::unique_ptr<Machine> inner_;
};

std::string ValueIn(platform::profile::ProfileCache& cache, Machine& m, const std::string& path) {
    platform::profile::IniDocument* doc = nullptr;
    if (cache.load(m, path, doc) != platform::profile::ProfileCache::Load::Found) return "<none>";
    const std::string* value = doc->value("s", "k");
    return value == nullptr ? "<missing>" : *value;
}

TEST(ProfileCache, AFileChangedWhileItWasReadIsReadAgainWhenNextLookedAt) {
    enum class When { AfterTheFirstStamp, AfterTheRead };
    struct Case {
        const char* what;
        When when;
        const char* firstValue;  // what the first load may see: the text it read
    };
    for (const Case& c : {Case{"changed before the read", When::AfterTheFirstStamp, "2"},
                          Case{"changed after the read", When::AfterTheRead, "1"}}) {
        SCOPED_TRACE(c.what);
        testsupport::MachineDir dir;
        dir.write("C:\\WINDOWS\\A.INI", "[s]\r\nk=1\r\n");
        dir.write("C:\\WINDOWS\\B.INI", "[s]\r\nk=b\r\n");
        SteppedMachine m(Machine::open(dir.rootString()));
        const std::string a = "C:\\WINDOWS\\A.INI";
        bool changed = false;
        // Changed from outside once, in the middle of the first load: a
        // longer text, so that no stamp of the file can stay the same.
        auto change = [&](const std::string& path) {
            if (changed || path != a) return;
            changed = true;
            dir.write(a, "[s]\r\nk=2\r\nmore=yes\r\n");
        };
        (c.when == When::AfterTheFirstStamp ? m.afterStamp : m.afterRead) = change;
        platform::profile::ProfileCache cache;
        EXPECT_EQ(ValueIn(cache, m, a), c.firstValue);
        ASSERT_TRUE(changed);
        // Another private file used: A.INI is no longer trusted as cached,
        // and its stamp decides.  The file holds k=2 and has not changed
        // since the load's last look at it.
        EXPECT_EQ(ValueIn(cache, m, "C:\\WINDOWS\\B.INI"), "b");
        EXPECT_EQ(ValueIn(cache, m, a), "2");
    }
}

}  // namespace
