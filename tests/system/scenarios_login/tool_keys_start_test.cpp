// The product's tool keys of PROGMAN.INI [Restrictions] through whole starts:
// they are the lock's alone.  One set by hand does not come back after a
// lock, and stands neither during the owner's sessions nor during those of
// an account that does not ask for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "start_machine.h"

namespace systemtest {
namespace {

using ToolKeysTest = StartTest;

const char* const kToolKeys[] = {"Control", "WinSetup", "WinFile", "DOS"};

// The tool keys that stand in PROGMAN.INI now, each as "KEY=value".
std::vector<std::string> ToolKeysIn(const std::string& progman) {
    std::vector<std::string> standing;
    for (const char* key : kToolKeys) {
        const std::string line = std::string("\r\n") + key + "=";
        std::size_t at = progman.find(line);
        if (at == std::string::npos) continue;
        std::size_t end = progman.find("\r\n", at + 2);
        standing.push_back(progman.substr(at + 2, end - at - 2));
    }
    return standing;
}

TEST_F(ToolKeysTest, OneSetByHandIsTakenAwayAndNeverComesBack) {
    USERRECORD pupil = MakeAccount("Pupil", "PUPIL", LEVEL_FLAGS);
    pupil.RestrictWinFile = 1;
    m.write(kUserFilePath, UserFileWith({MakeAccount("Computer Owner", kOwner, 0), pupil,
                                         MakeAccount("Casual User", "", LEVEL_FULL)}));
    m.write("C:\\WINDOWS\\PROGMAN.INI",
            "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n\r\n[Restrictions]\r\nNoClose=1\r\n"
            "DOS=1\r\nControl=0\r\n");
    struct Step {
        const char* who;
        std::string keys;
        std::vector<std::string> tools;  // what stands once the start is over
    };
    const Step steps[] = {
        {"the owner", std::string(kOwner) + "~", {}},
        {"Casual User", "~", {"Control=1", "WinSetup=1", "WinFile=1", "DOS=1"}},
        {"the owner", std::string(kOwner) + "~", {}},
        {"Pupil, who may not open File Manager", "PUPIL~", {"WinFile=1"}},
        {"the owner", std::string(kOwner) + "~", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("a start of ") + step.who);
        host::StartOutcome outcome = Start(step.keys);
        ASSERT_EQ(host::ExitCodeFor(outcome), 0);
        const std::string progman = m.read("C:\\WINDOWS\\PROGMAN.INI");
        EXPECT_EQ(ToolKeysIn(progman), step.tools) << progman;
        // The administrator's own Program Manager key is back after every
        // lock, as it always was.
        if (step.tools.empty()) {
            EXPECT_NE(progman.find("\r\nNoClose=1"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace systemtest
