// deskward status: the lock as it stands on disk after a restricted login and
// after the owner's login, read without changing anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;

namespace {

nlohmann::json Status(const InitedMachine& m) {
    auto before = hosttest::TakeSnapshot(m.dir());
    hosttest::RunResult r = Deskward({"status", m.dir(), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Looking changes nothing: not a byte, not an attribute.
    EXPECT_EQ(hosttest::TakeSnapshot(m.dir()), before);
    return nlohmann::json::parse(r.out);
}

const nlohmann::json* ListLine(const nlohmann::json& status, const std::string& text) {
    for (const auto& line : status["protectionList"]["lines"]) {
        if (line["text"] == text) return &line;
    }
    return nullptr;
}

unsigned FileAttributesIn(const nlohmann::json& line, const std::string& name) {
    for (const auto& file : line["files"]) {
        if (file["name"] == name) return file["attributes"];
    }
    ADD_FAILURE() << name << " not found";
    return 0;
}

}  // namespace

TEST(Status, AFreshMachineIsUnlockedAndUnprotected) {
    InitedMachine m;
    nlohmann::json s = Status(m);
    EXPECT_EQ(s["locked"], false);
    EXPECT_EQ(s["productFiles"]["allProtected"], false);
    EXPECT_TRUE(s["programManager"]["hiddenGroups"].empty());
    EXPECT_EQ(s["programManager"]["groups"].size(), 5u);
    EXPECT_EQ(s["dosModules"][0]["standing"], "genuine");
    EXPECT_TRUE(s["logins"].empty());
    // The product's user file is not there until the first start.
    bool sawUserFile = false;
    for (const auto& file : s["productFiles"]["files"]) {
        if (file["name"] == "ORVWARD.CFG") {
            sawUserFile = true;
            EXPECT_EQ(file["exists"], false);
        }
    }
    EXPECT_TRUE(sawUserFile);
}

TEST(Status, ShowsTheLockOfARestrictedLoginAndItsUndoingByTheOwner) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);

    nlohmann::json locked = Status(m);
    EXPECT_EQ(locked["locked"], true);
    EXPECT_EQ(locked["productFiles"]["allProtected"], true);
    EXPECT_EQ(locked["productFiles"]["programDirectory"]["attributes"].get<unsigned>() & 6u, 6u);
    const auto& restrictions = locked["programManager"]["restrictions"];
    for (const char* key : {"NoSaveSettings", "EditLevel", "NoRun", "Control", "WinSetup", "WinFile", "DOS"}) {
        EXPECT_TRUE(restrictions.contains(key)) << key;
    }
    EXPECT_EQ(locked["dosModules"][0]["standing"], "blocker");
    EXPECT_EQ(locked["dosModules"][1]["standing"], "blocker");
    EXPECT_EQ(locked["dosModules"][0]["setAside"]["exists"], true);
    EXPECT_EQ(locked["winIni"]["winLck"]["exists"], true);
    EXPECT_EQ(locked["winIni"]["winLck"]["attributes"], 7);
    const nlohmann::json* exeLine = ListLine(locked, "C:\\DOS,*.EXE,READONLY");
    ASSERT_NE(exeLine, nullptr);
    EXPECT_EQ(FileAttributesIn(*exeLine, "QBASIC.EXE") & 1u, 1u);
    const nlohmann::json* hideLine = ListLine(locked, "C:\\DOS,FORMAT.COM,HIDE");
    ASSERT_NE(hideLine, nullptr);
    EXPECT_EQ(FileAttributesIn(*hideLine, "FORMAT.COM") & 2u, 2u);
    ASSERT_EQ(locked["logins"].size(), 1u);
    EXPECT_EQ(locked["logins"][0]["name"], "Casual User");

    // The owner's start takes the lock back and locks nothing.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    nlohmann::json unlocked = Status(m);
    EXPECT_EQ(unlocked["locked"], false);
    EXPECT_TRUE(unlocked["programManager"]["restrictions"].empty());
    EXPECT_EQ(unlocked["dosModules"][0]["standing"], "genuine");
    EXPECT_EQ(unlocked["winIni"]["winLck"]["exists"], false);
    EXPECT_EQ(unlocked["winIni"]["windows"]["load"], "C:\\WINDOWS\\PRINTMAN.EXE");
    EXPECT_EQ(FileAttributesIn(*ListLine(unlocked, "C:\\DOS,*.EXE,READONLY"), "QBASIC.EXE") & 1u, 0u);
    EXPECT_EQ(FileAttributesIn(*ListLine(unlocked, "C:\\DOS,FORMAT.COM,HIDE"), "FORMAT.COM") & 2u, 0u);
    EXPECT_EQ(unlocked["productFiles"]["allProtected"], true);
    ASSERT_EQ(unlocked["logins"].size(), 2u);
    EXPECT_EQ(unlocked["logins"][1]["name"], "Computer Owner");
}

TEST(Status, TextNamesTheStateAtAGlance) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    hosttest::RunResult r = Deskward({"status", m.dir()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("LOCKED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("in force     DOS applications blocked"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Casual User"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("OWNER1"), std::string::npos);
}

TEST(Status, AMissingMachineIsExitCode2) {
    testsupport::MachineDir temp;
    hosttest::RunResult r = Deskward({"status", (temp.root() / "none").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no machine"), std::string::npos) << r.err;
}
