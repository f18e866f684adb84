// A second host name for a DOS-application module, made on the host beside
// a locked machine's blocker (a lower-case winoldap.mod): the owner's start
// cannot give the genuine module its name back, and status must not call
// that machine unlocked while a blocker stands in a module's place.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;

TEST(ModuleTwin, AGenuineModuleLeftSetAsideIsNotUnlocked) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    std::filesystem::copy_file(m.host("C/WINDOWS/SYSTEM/WINOLDAP.MOD"),
                               m.host("C/WINDOWS/SYSTEM/winoldap.mod"));
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(m.host("C/WINDOWS/SYSTEM/WINOLDAP.LCK")))
        << "the genuine module came back after all: nothing left to show";

    hosttest::RunResult check = Deskward({"status", m.dir(), "--check"});
    EXPECT_EQ(check.exitCode, 4) << check.out;
    EXPECT_EQ(check.out, "partly locked\n");
    hosttest::RunResult text = Deskward({"status", m.dir()});
    EXPECT_NE(text.out.find("left over    DOS applications blocked"), std::string::npos)
        << text.out;
}
