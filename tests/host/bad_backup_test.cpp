// A WIN.LCK that is no WIN.INI, as the built program meets it: emptied while
// the machine is locked, it never replaces WIN.INI, and status names it both
// while it stands as the backup and once a start has set it aside.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;

TEST(BadBackup, AnEmptyWinLckLeavesWinIniWholeAndStatusNamesIt) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    const std::string lockedWinIni = m.read(hosttest::kWinIni);
    ASSERT_NE(lockedWinIni.find("[windows]"), std::string::npos);
    m.write("C/WINDOWS/WIN.LCK", "");

    // While it stands, the backup is not counted as a piece in force.
    hosttest::RunResult before = Deskward({"status", m.dir()});
    EXPECT_NE(before.out.find("NOT in force WIN.INI kept in its backup WIN.LCK"), std::string::npos)
        << before.out;
    EXPECT_NE(before.out.find("WIN.LCK holds no key in [windows]"), std::string::npos);

    hosttest::RunResult owner = Deskward({"start", m.dir(), "--keys", "OWNER1~"});
    EXPECT_EQ(owner.exitCode, 0) << owner.out << owner.err;
    const std::string winIni = m.read(hosttest::kWinIni);
    EXPECT_NE(winIni.find("[windows]"), std::string::npos) << "WIN.INI lost: " << winIni;
    EXPECT_EQ(hosttest::IniValue(winIni, "windows", "load"), "C:\\WINDOWS\\PRINTMAN.EXE");
    EXPECT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 0);

    hosttest::RunResult after = Deskward({"status", m.dir()});
    EXPECT_NE(after.out.find("C:\\WINDOWS\\WINLCK.BAD"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("WINLCK.BAD                     -  (not a WIN.INI, set aside)"),
              std::string::npos);
    nlohmann::json j = nlohmann::json::parse(Deskward({"status", m.dir(), "--json"}).out);
    EXPECT_EQ(j["winIni"]["badBackup"]["exists"], true);
    EXPECT_EQ(j["winIni"]["badBackup"]["size"], 0);
    EXPECT_EQ(j["winIni"]["winLck"]["exists"], false);
}
