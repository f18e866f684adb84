// deskward status: the lock as it stands on disk after a restricted login and
// after the owner's login, read without changing anything.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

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
    for (const char* key :
         {"NoSaveSettings", "EditLevel", "NoRun", "Control", "WinSetup", "WinFile", "DOS"}) {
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
    EXPECT_EQ(FileAttributesIn(*ListLine(unlocked, "C:\\DOS,*.EXE,READONLY"), "QBASIC.EXE") & 1u,
              0u);
    EXPECT_EQ(FileAttributesIn(*ListLine(unlocked, "C:\\DOS,FORMAT.COM,HIDE"), "FORMAT.COM") & 2u,
              0u);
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

// The state by exit code and in words, for a machine unlocked, locked, and
// locked and then tampered with (the restriction keys deleted, the genuine
// module put back by hand): each piece is judged as it stands.
TEST(Status, TheStateIsWorkedOutFromTheMachineAsItStands) {
    InitedMachine m("OWNER1");
    struct Expect {
        const char* name;
        int exitCode;
        const char* word;
        const char* headline;
    };
    auto check = [&](const Expect& e) {
        hosttest::RunResult r = Deskward({"status", m.dir(), "--check"});
        EXPECT_EQ(r.exitCode, e.exitCode) << e.name << ": " << r.out << r.err;
        EXPECT_EQ(r.out, std::string(e.word) + "\n") << e.name;
        hosttest::RunResult text = Deskward({"status", m.dir()});
        EXPECT_EQ(text.exitCode, 0) << e.name;
        EXPECT_NE(text.out.find(e.headline), std::string::npos) << e.name << ":\n" << text.out;
        std::istringstream lines(text.out);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
        nlohmann::json j = Status(m);
        EXPECT_EQ(j["state"], e.word) << e.name;
        EXPECT_EQ(j["locked"], std::string(e.word) == "locked") << e.name;
    };
    check({"fresh", 0, "unlocked", "unlocked"});
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    check({"locked", 3, "locked", "Held by \"Casual User\" (slot 1, fully restricted) since"});

    // Tampering: [Restrictions] gone, the genuine module back under its name.
    std::string progman = m.read(hosttest::kProgman);
    std::size_t at = progman.find("[Restrictions]");
    ASSERT_NE(at, std::string::npos);
    std::size_t next = progman.find("\n[", at + 1);
    m.write(hosttest::kProgman,
            progman.substr(0, at) + (next == std::string::npos ? "" : progman.substr(next + 1)));
    std::filesystem::rename(m.host("C/WINDOWS/SYSTEM/WINOLDAP.MOD"),
                            m.host("C/WINDOWS/SYSTEM/ORVGATE1.DLL"));
    std::filesystem::rename(m.host("C/WINDOWS/SYSTEM/WINOLDAP.LCK"),
                            m.host("C/WINDOWS/SYSTEM/WINOLDAP.MOD"));
    check({"tampered", 4, "partly locked", "PARTLY LOCKED"});
    nlohmann::json j = Status(m);
    std::map<std::string, bool> inForce;
    for (const auto& piece : j["pieces"]) inForce[piece["id"]] = piece["inForce"];
    EXPECT_FALSE(inForce["programManager"]);
    EXPECT_FALSE(inForce["tool:Control"]);
    EXPECT_TRUE(inForce["winLck"]);
    EXPECT_FALSE(inForce["dosBlocked"]) << "WINOLDAP.MOD is Windows' own again";
    EXPECT_EQ(j["desktop"]["dosApplicationsStart"], true);

    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    check({"owner", 0, "unlocked", "Last login: \"Computer Owner\""});
    EXPECT_EQ(Status(m)["since"]["time"].get<std::string>().size(), 16u) << "YYYY-MM-DDTHH:MM";
}

TEST(Status, TheDesktopShowsTheGroupsInProgramManagersOrder) {
    InitedMachine m("OWNER1");
    nlohmann::json j = Status(m);
    std::vector<std::string> titles;
    for (const auto& g : j["desktop"]["groupsShown"]) titles.push_back(g["title"]);
    // [Settings] Order= 1 5 3 2 4
    EXPECT_EQ(titles, (std::vector<std::string>{"Main", "Applications", "Games", "Accessories",
                                                "StartUp"}));
}

// A name read from the machine never reaches the terminal raw.
TEST(Status, ControlCharactersFromTheMachineAreShownAsEscapes) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(Deskward({"users", m.dir(), "change", "1", "--name", "Evil"}).exitCode, 0);
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    std::string cfg = m.read(hosttest::kUserFile);
    std::size_t at = cfg.find("Evil");
    ASSERT_NE(at, std::string::npos);
    cfg.replace(at, 4, "E\x1b]0;x\x07");
    m.write(hosttest::kUserFile, cfg);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status", m.dir()}, {"users", m.dir()}}) {
        hosttest::RunResult r = Deskward(args);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << args[0];
        EXPECT_NE(r.out.find("E\\x1B]0;x\\x07"), std::string::npos) << args[0] << ":\n" << r.out;
    }
}

// Once this version has started the machine, keys that no lock recorded are
// the administrator's, whatever their values: the machine is unlocked, the
// keys are shown as they stand, and a restricted login and the owner's after
// it leave them as they were.  Before that, such keys may be the lock of the
// earlier version, which the next start takes away: they count as a lock.
TEST(Status, TheAdministratorsOwnRestrictionsAreNoLock) {
    InitedMachine m("OWNER1");
    const std::string progman = m.read(hosttest::kProgman);
    // A machine whose PROGMAN.INI never had this version's marker (made or
    // last locked by the earlier version): the pattern may be that version's
    // lock.
    const std::string marker = "\r\n[OrvaneWard Restrictions]\r\nRecorded=1\r\n";
    const std::size_t at = progman.find(marker);
    ASSERT_NE(at, std::string::npos) << "a new machine carries the marker";
    m.write(hosttest::kProgman, hosttest::WithAdministratorsRestrictions(
                                    progman.substr(0, at) + progman.substr(at + marker.size())));
    hosttest::RunResult before = Deskward({"status", m.dir(), "--check"});
    EXPECT_EQ(before.exitCode, 4) << before.out;

    // A machine made by this version says so from the start, and one started
    // once by it from then on.
    InitedMachine fresh("OWNER1");
    fresh.write(hosttest::kProgman,
                hosttest::WithAdministratorsRestrictions(fresh.read(hosttest::kProgman)));
    EXPECT_EQ(Deskward({"status", fresh.dir(), "--check"}).exitCode, 0);

    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    m.write(hosttest::kProgman,
            hosttest::WithAdministratorsRestrictions(m.read(hosttest::kProgman)));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        hosttest::RunResult check = Deskward({"status", m.dir(), "--check"});
        EXPECT_EQ(check.exitCode, 0) << check.out;
        EXPECT_EQ(check.out, "unlocked\n");
        nlohmann::json j = Status(m);
        EXPECT_TRUE(j["pieces"].empty()) << j["pieces"].dump();
        const auto& restrictions = j["programManager"]["restrictions"];
        for (const auto& [key, value] : std::map<std::string, std::string>{
                 {"NoSaveSettings", "1"}, {"EditLevel", "4"}, {"NoRun", "1"}}) {
            EXPECT_EQ(restrictions.value(key, ""), value) << key;
        }
        // A tool key is the lock's alone: the one set by hand stands until
        // the first unlock takes it away, and no lock gives it back.
        EXPECT_EQ(restrictions.value("Control", ""), round == 0 ? "1" : "");

        ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
        EXPECT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 3);
        ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    }
}

// A group is named alike whether it is shown or parked by a lock; the key as
// PROGMAN.INI spells it now stands beside it.
TEST(Status, HiddenAndShownGroupsAreNamedAlike) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(
        Deskward({"users", m.dir(), "add", "Pupil", "--hide-groups", "Games", "--password-stdin"},
                 "PUPIL\n")
            .exitCode,
        0);
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "PUPIL~"}).exitCode, 0);
    nlohmann::json desktop = Status(m)["desktop"];
    ASSERT_EQ(desktop["groupsHidden"].size(), 1u) << desktop.dump();
    EXPECT_EQ(desktop["groupsHidden"][0]["key"], "Group3");
    EXPECT_EQ(desktop["groupsHidden"][0]["storedKey"], "GROUP3");
    EXPECT_EQ(desktop["groupsHidden"][0]["number"], 3);
    for (const auto& g : desktop["groupsShown"]) {
        EXPECT_EQ(g["key"], "Group" + std::to_string(g["number"].get<int>())) << g.dump();
    }
}

// The text gives the day in words beside the log's own time, and a blocker
// in the place of the Windows module, as a lock puts it, is no alarm.
TEST(Status, TheTextSaysTheDayAndWhereABlockerStands) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    hosttest::RunResult r = Deskward({"status", m.dir()});
    std::string flat;
    for (char c : r.out) {
        if ((c == ' ' || c == '\n') && !flat.empty() && flat.back() == ' ') continue;
        flat += c == '\n' ? ' ' : c;
    }
    EXPECT_TRUE(std::regex_search(flat, std::regex(R"(since \d\d:\d\d \d\d/\d\d/\d\d \(\d{1,2} )"
                                                   R"((January|February|March|April|May|June|July|)"
                                                   R"(August|September|October|November|December) )"
                                                   R"(\d{4}\))")))
        << r.out;
    std::istringstream lines(r.out);
    int blockers = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(".DLL") == std::string::npos || line.find("ORVGATE") == std::string::npos)
            continue;
        ++blockers;
        EXPECT_EQ(line.find("missing"), std::string::npos) << line;
        EXPECT_NE(line.find("in place as WINO"), std::string::npos) << line;
    }
    EXPECT_EQ(blockers, 2) << r.out;
}
