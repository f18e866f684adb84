// The record of the attributes the protection list changed: what a cut at
// any point of the lock or of the lift leaves, and that the lift then still
// gives every file back what it had; and a lock that cannot write the record
// changes nothing.
#include <map>
#include <string>

#include "lockdown_fixture.h"
#include "platform/core/session.h"

namespace lockdowntest {
namespace {

constexpr const char* kRecord = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.ATR";
constexpr const char* kNewRecord = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.AT$";

// Files with attributes of their own, and a list over them.
const std::map<std::string, unsigned> kOwn = {
    {"C:\\DATA\\A.TXT", 0x20}, {"C:\\DATA\\B.EXE", 0x21}, {"C:\\DATA\\C.EXE", 0x01},
    {"C:\\DATA\\H.TXT", 0x22}, {"C:\\DATA", 0x00},        {"C:\\DATA\\SUB", 0x20},
};
const std::map<std::string, unsigned> kLocked = {
    {"C:\\DATA\\A.TXT", 0x03}, {"C:\\DATA\\B.EXE", 0x03}, {"C:\\DATA\\C.EXE", 0x03},
    {"C:\\DATA\\H.TXT", 0x22}, {"C:\\DATA", 0x03},        {"C:\\DATA\\SUB", 0x01},
};

class AttributeRecordTest : public LockdownTest {
  protected:
    void Lay() {
        m.mkdir("C:\\DATA");
        m.mkdir("C:\\DATA\\SUB");
        for (const auto& [path, attributes] : kOwn) {
            if (path.find('.') != std::string::npos)
                m.write(path, "x", attributes);
            else
                m.setAttributes(path, attributes);
        }
        m.write(kListPath, "C:\\DATA,,READONLY,HIDE\r\nC:\\DATA\\SUB,,READONLY\r\n");
    }
    void RemoveIfThere(const std::string& path) {
        if (!m.exists(path)) return;
        m.setAttributes(path, 0);
        m.remove(path);
    }
    std::map<std::string, unsigned> Now() {
        std::map<std::string, unsigned> now;
        for (const auto& entry : kOwn) now[entry.first] = Attributes(entry.first);
        return now;
    }
};

TEST_F(AttributeRecordTest, TheLiftGivesBackWhatTheLockChanged) {
    Lay();
    Boot();
    ApplyProtectionList(1);
    EXPECT_EQ(Now(), kLocked);
    EXPECT_EQ(Attributes(kRecord) & 7u, 7u) << "the record is protected like the product's files";
    // Written while locked: the archive bit the write set stays set.
    m.setAttributes("C:\\DATA\\C.EXE", 0x23);
    ApplyProtectionList(0);
    std::map<std::string, unsigned> expected = kOwn;
    expected["C:\\DATA\\C.EXE"] = 0x21;
    EXPECT_EQ(Now(), expected);
    EXPECT_EQ(m.read(kRecord), "") << "emptied once everything is back";
    EXPECT_FALSE(m.exists(kNewRecord));
}

TEST_F(AttributeRecordTest, APathGoneSinceTheLockIsPassedOver) {
    Lay();
    Boot();
    ApplyProtectionList(1);
    m.setAttributes("C:\\DATA\\C.EXE", 0);
    m.remove("C:\\DATA\\C.EXE");
    ApplyProtectionList(0);
    EXPECT_EQ(Attributes("C:\\DATA\\B.EXE"), 0x21u);
    EXPECT_EQ(m.read(kRecord), "");
}

// What a cut leaves of the record, as the lock writes it: the lift uses what
// it can trust, and every file ends as it was before the lock.
TEST_F(AttributeRecordTest, EveryCutStateOfTheRecordLiftsToTheFilesOwn) {
    struct Case {
        const char* name;
        bool keepRecord;        // ORVWARD.ATR as the lock left it
        std::string newRecord;  // what stands as ORVWARD.AT$ ("-": nothing)
        bool applied;           // whether the attributes were changed yet
    };
    const std::string whole = "32,C:\\DATA\\A.TXT\n33,C:\\DATA\\B.EXE\n1,C:\\DATA\\C.EXE\n";
    for (const Case& c : {
             Case{"a new record being written beside the old", true, "32,C:\\DATA\\A.T", true},
             Case{"the new record whole, the old one deleted", false, "whole", true},
             Case{"a first record cut short, nothing changed yet", false,
                  "32,C:\\DATA\\A.TXT\n1,C:\\DA", false},
         }) {
        SCOPED_TRACE(c.name);
        m.remove(kListPath);
        Lay();
        Boot();
        if (c.applied) ApplyProtectionList(1);
        session.reset();
        if (!c.keepRecord) RemoveIfThere(kRecord);
        if (c.newRecord == "whole") {
            m.write(kNewRecord, whole);
        } else if (c.newRecord != "-") {
            m.write(kNewRecord, c.newRecord);
        }
        Boot();
        ApplyProtectionList(0);
        if (c.applied && c.newRecord == "whole") {
            // The new record names the files; the directories keep the lock's.
            EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 0x20u);
            EXPECT_EQ(Attributes("C:\\DATA\\B.EXE"), 0x21u);
            EXPECT_EQ(Attributes("C:\\DATA\\C.EXE"), 0x01u);
        } else {
            EXPECT_EQ(Now(), kOwn);
        }
        EXPECT_FALSE(m.exists(kNewRecord));
        EXPECT_TRUE(m.exists(kRecord));
        session.reset();
        RemoveIfThere(kRecord);
        for (const auto& [path, attributes] : kOwn) m.setAttributes(path, attributes);
    }
}

// A power cut at any change of the lock's list work, then the next start's
// lift: every file has its own attributes again.
TEST_F(AttributeRecordTest, APowerCutAnywhereInTheLockLeavesNothingLost) {
    Lay();
    Boot();
    const std::uint64_t before = session->machine().counters().changes;
    ApplyProtectionList(1);
    const std::uint64_t changes = session->machine().counters().changes - before;
    ASSERT_GT(changes, 6u);
    for (std::uint64_t at = 1; at <= changes; ++at) {
        SCOPED_TRACE(at);
        session.reset();
        RemoveIfThere(kRecord);
        RemoveIfThere(kNewRecord);
        for (const auto& [path, attributes] : kOwn) m.setAttributes(path, attributes);
        Boot();
        PlanFault(platform::FaultPlan::Kind::PowerCut, at);
        EXPECT_THROW(ApplyProtectionList(1), platform::PoweredOff);
        Boot();
        ApplyProtectionList(0);
        EXPECT_EQ(Now(), kOwn);
    }
}

// Without room for the record the lock changes no attribute (one it could
// not give back would be lost) and says so: the lock is not whole.
TEST_F(AttributeRecordTest, ALockThatCannotRecordChangesNothing) {
    Lay();
    m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
    Boot();
    PlanFault(platform::FaultPlan::Kind::DiskFull, 1);
    ApplyProtectionList(1);
    EXPECT_EQ(Now(), kOwn);
    EXPECT_NE(session->debugOutput.find("Not applied: protection list, former attributes not "
                                        "recorded: "),
              std::string::npos)
        << session->debugOutput;
}

}  // namespace
}  // namespace lockdowntest
