// The ground for the lockdown routines called one by one: a small test
// machine laid out by the case, then a running session on it with one account
// in slot 0 as CurrentUser.  Checks read the machine back from the host side,
// or through the profile functions of the running session.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "deskward.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace lockdowntest {

inline constexpr const char* kProgramDir = "C:\\WINDOWS\\ORVANE\\WARD";
inline constexpr const char* kListPath = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.PRT";
inline constexpr const char* kSettingsPath = "C:\\WINDOWS\\ORVWARD.INI";
inline constexpr const char* kWinIniPath = "C:\\WINDOWS\\WIN.INI";
inline constexpr const char* kWinLckPath = "C:\\WINDOWS\\WIN.LCK";
inline constexpr const char* kProgmanPath = "C:\\WINDOWS\\PROGMAN.INI";
inline constexpr const char* kSystemDir = "C:\\WINDOWS\\SYSTEM";
// What Profile() gives for a key that is not there.
inline constexpr const char* kMissing = "<missing>";

class LockdownTest : public testing::Test {
  protected:
    LockdownTest() {
        std::memset(&account, 0, sizeof(account));
        m.mkdir("C:\\WINDOWS\\ORVANE");
        m.mkdir(kProgramDir);
    }
    ~LockdownTest() override {
        InitLibraryData();
        session.reset();
    }

    // Opens the session once the machine is laid out; the account of the case
    // is the one logged in.
    void Boot() {
        InitLibraryData();
        session.reset();
        session = std::make_unique<platform::Session>(m.rootString());
        InitLibraryData();
        UserTable[0] = &account;
        CurrentUser = 0;
    }

    // orvward.ini [OrvaneWard] with these lines ("Printer=1" ...).
    void Settings(const std::string& lines) { m.write(kSettingsPath, "[OrvaneWard]\r\n" + lines); }

    // A profile value through the running session; kMissing when absent.
    std::string Profile(const std::string& file, const std::string& section,
                        const std::string& key) {
        char value[4096];
        GetPrivateProfileString(section.c_str(), key.c_str(), kMissing, value, sizeof(value),
                                file.c_str());
        return value;
    }
    // The key names of a section, in file order.
    std::vector<std::string> Keys(const std::string& file, const std::string& section) {
        char list[8192];
        int length =
            GetPrivateProfileString(section.c_str(), NULL, "", list, sizeof(list), file.c_str());
        std::vector<std::string> keys;
        for (int at = 0; at < length; at += static_cast<int>(std::strlen(list + at)) + 1) {
            keys.emplace_back(list + at);
        }
        return keys;
    }
    // DOS attributes without the directory bit.
    unsigned Attributes(const std::string& dosPath) const { return m.attributes(dosPath) & ~0x10u; }

    // Fault injection at the Nth change from now.
    void PlanFault(platform::FaultPlan::Kind kind, std::uint64_t atChange,
                   unsigned dosError = 0x27) {
        platform::FaultPlan plan;
        plan.kind = kind;
        plan.atChange = atChange;
        plan.dosError = dosError;
        session->machine().setFault(plan);
    }
    std::vector<std::string> Launched() const {
        std::vector<std::string> lines;
        for (const platform::Launch& launch : session->launches)
            lines.push_back(launch.commandLine);
        return lines;
    }

    testsupport::MachineDir m;
    std::unique_ptr<platform::Session> session;
    USERRECORD account;
};

}  // namespace lockdowntest
