// The states that a lock can be left in between two starts, each made on a
// real machine through the built program, and what `status` and the start's
// report say of them: a leftover after a lock undone by hand, a start that
// ended at the password prompt, accounts held in memory, records that
// disagree, and a piece the owner's start could not take back.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;
using hosttest::RunResult;

namespace {

namespace fs = std::filesystem;

// Removes a section and its keys from an INI file's text.
std::string WithoutSection(const std::string& ini, const std::string& section) {
    std::size_t at = ini.find("[" + section + "]");
    if (at == std::string::npos) return ini;
    std::size_t next = ini.find("\n[", at + 1);
    return ini.substr(0, at) + (next == std::string::npos ? "" : ini.substr(next + 1));
}

// Clears the DOS attributes that the protection list sets on the files of C:\DOS.
void LiftProtectionByHand(const InitedMachine& m) {
    for (const auto& entry : fs::directory_iterator(m.host("C/DOS"))) {
        unsigned a = testsupport::ReadDosAttributes(entry.path());
        testsupport::WriteDosAttributes(entry.path(), a & ~3u);
    }
}

// The text with its line breaks and indents as single spaces: the program
// wraps long lines at 80 columns.
std::string Flat(const std::string& text) {
    std::string flat;
    for (char c : text) {
        bool space = c == ' ' || c == '\n';
        if (space && !flat.empty() && flat.back() == ' ') continue;
        flat += space ? ' ' : c;
    }
    return flat;
}

nlohmann::json Json(const RunResult& r) {
    EXPECT_FALSE(r.out.empty()) << r.err;
    return r.out.empty() ? nlohmann::json() : nlohmann::json::parse(r.out);
}

void LockAsCasualUser(const InitedMachine& m) {
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    ASSERT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 3);
}

}  // namespace

// The first module put back, [Restrictions], WIN.LCK and the protection list
// undone by hand, the second pair still swapped: a blocker is still in place,
// so something of the lock is left, whoever holds it.
TEST(LockStates, ABlockerLeftInPlaceIsAPartLock) {
    InitedMachine m;
    LockAsCasualUser(m);
    m.write(hosttest::kProgman, WithoutSection(m.read(hosttest::kProgman), "Restrictions"));
    fs::rename(m.host("C/WINDOWS/SYSTEM/WINOLDAP.MOD"), m.host("C/WINDOWS/SYSTEM/ORVGATE1.DLL"));
    fs::rename(m.host("C/WINDOWS/SYSTEM/WINOLDAP.LCK"), m.host("C/WINDOWS/SYSTEM/WINOLDAP.MOD"));
    fs::remove(m.host("C/WINDOWS/WIN.LCK"));
    LiftProtectionByHand(m);

    RunResult check = Deskward({"status", m.dir(), "--check"});
    EXPECT_EQ(check.exitCode, 4) << check.out;
    RunResult text = Deskward({"status", m.dir()});
    EXPECT_EQ(text.out.find("gone entirely"), std::string::npos) << text.out;
    EXPECT_NE(Flat(text.out).find("WINOA386.MOD is still a blocker"), std::string::npos)
        << text.out;

    // The owner's start takes it back; the same leftover under an
    // unrestricted last login is a part lock too.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    EXPECT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 0);
    fs::rename(m.host("C/WINDOWS/SYSTEM/WINOA386.MOD"), m.host("C/WINDOWS/SYSTEM/WINOA386.LCK"));
    fs::rename(m.host("C/WINDOWS/SYSTEM/ORVGATE2.DLL"), m.host("C/WINDOWS/SYSTEM/WINOA386.MOD"));
    check = Deskward({"status", m.dir(), "--check"});
    EXPECT_EQ(check.exitCode, 4) << check.out;
}

// A start switched off at the prompt has lifted the protection list, as every
// start does before its dialog: the lock stands otherwise, the list comes back
// at the next restricted login, and both the report and status say so.
TEST(LockStates, AStartThatEndedAtThePromptLeavesTheLockStanding) {
    InitedMachine m;
    LockAsCasualUser(m);
    RunResult start = Deskward({"start", m.dir(), "--json"});
    ASSERT_EQ(start.exitCode, 5) << start.err;
    nlohmann::json report = Json(start);
    ASSERT_TRUE(report["lock"].is_object()) << report.dump();
    EXPECT_EQ(report["lock"]["state"], "locked");
    EXPECT_EQ(report["lock"]["protectionLifted"], true);
    EXPECT_EQ(report["lock"]["holder"]["name"], "Casual User");
    RunResult reportText = Deskward({"start", m.dir()});
    EXPECT_NE(Flat(reportText.out).find("lifted until the next restricted login"),
              std::string::npos)
        << reportText.out;

    RunResult check = Deskward({"status", m.dir(), "--check"});
    EXPECT_EQ(check.exitCode, 3) << check.out;
    RunResult text = Deskward({"status", m.dir()});
    EXPECT_EQ(text.out.find("lack READONLY"), std::string::npos) << text.out;
    EXPECT_NE(Flat(text.out).find("ended at the password prompt"), std::string::npos) << text.out;

    // Lifted by hand only in part is no start's doing: that stays a part lock.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    testsupport::WriteDosAttributes(m.host("C/DOS/QBASIC.EXE"), 0x20);
    EXPECT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 4);
}

// Without a program directory no user file can be read: the start holds the
// default accounts in memory, and Casual User logs in locked.
TEST(LockStates, AccountsHeldInMemoryAreNamedWithTheirLock) {
    InitedMachine m;
    fs::remove_all(m.host("C/WINDOWS/ORVANE/WARD"));
    RunResult start = Deskward({"start", m.dir(), "--keys", "~", "--json"});
    ASSERT_EQ(start.exitCode, 0) << start.err;
    nlohmann::json report = Json(start);
    EXPECT_EQ(report["currentUserName"], "Casual User");
    EXPECT_NE(report["lock"]["state"], "unlocked");
    EXPECT_EQ(report["lock"]["holder"]["inMemory"], true);
    RunResult text = Deskward({"start", m.dir(), "--keys", "~"});
    EXPECT_EQ(text.out.find("none asked for"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Casual User"), std::string::npos) << text.out;

    RunResult status = Deskward({"status", m.dir()});
    EXPECT_EQ(status.out.find("holds no account now"), std::string::npos) << status.out;
    EXPECT_NE(Flat(status.out).find("\"Casual User\" (slot 1, fully restricted, held in memory"),
              std::string::npos)
        << status.out;
}

// UserNo says Casual User while the log's last login is Pupil (as a second
// login leaves a machine whose disk filled up): status says they disagree
// and does not call the lock whole.
TEST(LockStates, RecordsThatDisagreeAreSaid) {
    InitedMachine m;
    ASSERT_EQ(Deskward({"users", m.dir(), "add", "Pupil", "--level", "2", "--restrict", "dos",
                        "--hide-groups", "Games", "--password-stdin"},
                       "PUPIL\n")
                  .exitCode,
              0);
    LockAsCasualUser(m);
    std::string log = m.read("C/WINDOWS/ORVANE/WARD/ORVWARD.LOG");
    std::string name = "Pupil";
    name.resize(30, ' ');
    m.write("C/WINDOWS/ORVANE/WARD/ORVWARD.LOG", log + "\r\n" + name + "\t09:15 03/01/27");

    RunResult check = Deskward({"status", m.dir(), "--check"});
    EXPECT_EQ(check.exitCode, 4) << check.out;
    RunResult text = Deskward({"status", m.dir()});
    EXPECT_NE(text.out.find("disagree"), std::string::npos) << text.out;
    EXPECT_NE(Flat(text.out).find("Not in force for \"Pupil\": Group Games hidden"),
              std::string::npos)
        << text.out;
    nlohmann::json j = Json(Deskward({"status", m.dir(), "--json"}));
    EXPECT_EQ(j["lastLoggedName"], "Pupil");
    EXPECT_EQ(j["recordsDisagree"], true);
    EXPECT_EQ(j["notInForceForLastLogged"], nlohmann::json::array({"Group Games hidden"}));
}

// The owner's start cannot take back a pair whose set-aside module is hidden:
// the blocker stays.  The JSON report carries the leftover the text lists.
TEST(LockStates, TheReportsJsonCarriesWhatItsTextLists) {
    InitedMachine m;
    LockAsCasualUser(m);
    testsupport::WriteDosAttributes(m.host("C/WINDOWS/SYSTEM/WINOA386.LCK"), 0x22);
    RunResult text = Deskward({"start", m.dir(), "--keys", "OWNER1~"});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("DOS applications blocked"), std::string::npos) << text.out;
    nlohmann::json report = Json(Deskward({"start", m.dir(), "--keys", "OWNER1~", "--json"}));
    EXPECT_EQ(report["lock"]["state"], "partly locked");
    ASSERT_EQ(report["lock"]["leftOver"].size(), 1u) << report["lock"].dump();
    EXPECT_EQ(report["lock"]["leftOver"][0]["id"], "dosBlocked");
}

// Later lines of a moved key, kept in [OrvaneWard Lines], whose parked key is
// gone: a leftover of a lock, named as such.
TEST(LockStates, LaterLinesOfAKeyParkedNoMoreAreALeftover) {
    InitedMachine m;
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    ASSERT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 0);
    m.write(hosttest::kProgman,
            m.read(hosttest::kProgman) + "\r\n[OrvaneWard Lines]\r\nGROUP3 2=C:\\X.GRP\r\n");
    RunResult check = Deskward({"status", m.dir(), "--check"});
    EXPECT_EQ(check.exitCode, 4) << check.out;
    nlohmann::json j = Json(Deskward({"status", m.dir(), "--json"}));
    bool named = false;
    for (const auto& piece : j["pieces"]) {
        if (piece["id"] == "laterLines:PROGMAN.INI") {
            named = true;
            EXPECT_NE(piece["detail"].get<std::string>().find("GROUP3 2"), std::string::npos);
        }
    }
    EXPECT_TRUE(named) << j["pieces"].dump();
}
