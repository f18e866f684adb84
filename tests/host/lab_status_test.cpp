// deskward status with several machines: a lab at a glance, one line, one
// JSON object or one state word each, in the order given; and a folder of
// machines that is no machine itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::RunResult;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A lab folder: pc1 unlocked, pc2 locked by Casual User, pc3 locked and then
// WIN.LCK deleted by hand (partly locked), and a folder of notes.
class Lab : public ::testing::Test {
  protected:
    void SetUp() override {
        lab_ = temp_.root() / "lab";
        for (const char* name : {"pc1", "pc2", "pc3"}) {
            ASSERT_EQ(
                Deskward({"init", machine(name), "--owner-password-stdin"}, "OWNER1\n").exitCode,
                0);
        }
        fs::create_directories(lab_ / "notes");
        ASSERT_EQ(Deskward({"start", machine("pc2"), "--keys", "~"}).exitCode, 0);
        ASSERT_EQ(Deskward({"start", machine("pc3"), "--keys", "~"}).exitCode, 0);
        fs::remove(lab_ / "pc3/C/WINDOWS/WIN.LCK");
    }
    std::string machine(const std::string& name) const { return (lab_ / name).string(); }
    std::vector<std::string> all() const {
        return {machine("pc3"), machine("notes"), machine("pc1"), machine("pc2")};
    }

    testsupport::MachineDir temp_;
    fs::path lab_;
};

}  // namespace

TEST_F(Lab, OneLineEachInTheOrderGiven) {
    std::vector<std::string> args = {"status"};
    for (const std::string& m : all()) args.push_back(m);
    RunResult r = Deskward(args);
    EXPECT_EQ(r.exitCode, 2) << "a folder that is no machine fails the listing";
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0].rfind(machine("pc3") + ": PARTLY LOCKED, held by \"Casual User\"", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("not in force: WIN.INI kept in its backup WIN.LCK"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(machine("notes") + ": cannot be looked at: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], machine("pc1") + ": unlocked, nobody has logged in yet");
    EXPECT_EQ(lines[3].rfind(machine("pc2") + ": LOCKED, held by \"Casual User\" (slot 1, fully "
                                              "restricted) since ",
                             0),
              0u)
        << lines[3];

    // The machines alone: a listing that came out whole is done.
    EXPECT_EQ(Deskward({"status", machine("pc1"), machine("pc2")}).exitCode, 0);
}

TEST_F(Lab, CheckExitsWithTheWorstState) {
    struct Case {
        std::vector<std::string> machines;
        int exitCode;
    };
    const Case cases[] = {
        {{"pc1", "pc1"}, 0},
        {{"pc1", "pc2"}, 3},
        {{"pc2", "pc3", "pc1"}, 4},
        {{"pc3", "notes", "pc2"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"status", "--check"};
        for (const std::string& m : c.machines) args.push_back(machine(m));
        RunResult r = Deskward(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), c.machines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(machine(c.machines[i]) + ": ", 0), 0u) << lines[i];
        }
    }
    RunResult r = Deskward({"status", "--check", machine("pc2"), machine("notes")});
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{machine("pc2") + ": locked",
                                                      machine("notes") + ": no machine"}));
}

TEST_F(Lab, JsonIsAListWithEachMachinesPath) {
    std::vector<std::string> args = {"status", "--json"};
    for (const std::string& m : all()) args.push_back(m);
    auto before = hosttest::TakeSnapshot(lab_);
    RunResult r = Deskward(args);
    EXPECT_EQ(hosttest::TakeSnapshot(lab_), before) << "looking changes nothing";
    nlohmann::json list = nlohmann::json::parse(r.out);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 4u);
    const char* states[] = {"partly locked", nullptr, "unlocked", "locked"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i]["path"], all()[i]);
        if (states[i] == nullptr) {
            EXPECT_TRUE(list[i]["state"].is_null());
            EXPECT_EQ(list[i]["exitCode"], 2);
        } else {
            EXPECT_EQ(list[i]["state"], states[i]);
            EXPECT_TRUE(list[i].contains("pieces"));
        }
    }
}

// The lab's folder itself is no machine: the refusal says so and names the
// machines it holds, not a drive of a machine.ini that is not there.
TEST_F(Lab, AFolderOfMachinesNamesWhatItHolds) {
    RunResult r = Deskward({"status", lab_.string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.find("[Drives]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("holds 3 machines: pc1, pc2, pc3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("deskward status " + lab_.string() + "/*"), std::string::npos) << r.err;
    RunResult empty = Deskward({"status", machine("notes")});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_NE(empty.err.find("neither a machine.ini nor a drive folder C"), std::string::npos)
        << empty.err;
}

// A machine that another command holds is shown as busy at once, naming the
// holder, and the others are still looked at.
TEST_F(Lab, AMachineHeldByAnotherCommandIsShownBusy) {
    int fd = open(machine("pc2").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    RunResult r = Deskward({"status", "--check", machine("pc1"), machine("pc2")});
    close(fd);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{machine("pc1") + ": unlocked", machine("pc2") + ": busy"}));
}

// Only a machine that another command holds is busy: one whose name (or the
// reason it cannot be looked at) happens to read like a holder's is not.
TEST_F(Lab, AMachineIsBusyOnlyWhenAnotherCommandHoldsIt) {
    const std::string odd = (lab_ / "still busy, held by nobody").string();
    RunResult check = Deskward({"status", "--check", odd, machine("pc1")});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_EQ(Lines(check.out),
              (std::vector<std::string>{odd + ": no machine", machine("pc1") + ": unlocked"}));
    RunResult json = Deskward({"status", "--json", odd, machine("pc1")});
    nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["busy"], false) << list[0].dump();
}
