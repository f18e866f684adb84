// A small machine with the product installed, and whole starts on it through
// host::RunStart with scripted keys and a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "deskward.h"
#include "host/start.h"
#include "platform/frontends/frontend.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/user_file_builder.h"

namespace systemtest {

// In capitals, because the password field turns typed letters into capitals and a stored password
// in small letters could never match.
inline constexpr const char* kOwner = "ORCHID7";
inline constexpr const char* kFamilyFile = "C:\\WINDOWS\\ORVANE.INI";
inline constexpr const char* kProgramDir = "C:\\WINDOWS\\ORVANE\\WARD";

// Each test gets its own fixture object and so its own machine m, but several starts within one
// test share that machine and its files. The static helpers take a machine, for tests that need a
// new one for each case.
class StartTest : public testing::Test {
  protected:
    void SetUp() override { Layout(m); }
    // The files of a machine with the product installed and no user file yet.
    static void Layout(testsupport::MachineDir& machine) {
        machine.write("C:\\WINDOWS\\WIN.INI",
                      "[windows]\r\nload=NOTEPAD.EXE\r\nrun=\r\nBeep=yes\r\n");
        machine.write("C:\\WINDOWS\\PROGMAN.INI", "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n");
        machine.write("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE", "MZ bubble help");
        machine.write("C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE", "MZ shell");
        WriteSettings(machine);
    }
    // The extra lines go after OwnerPassword in the same section, so each must be a complete line
    // with its own line end, such as "Printer=1\r\n".
    static void WriteSettings(testsupport::MachineDir& machine,
                              const std::string& extraLines = "") {
        machine.write(kSettingsPath, "[OrvaneWard]\r\nOwnerPassword=" +
                                         OwnerPasswordSetting(kOwner) + "\r\n" + extraLines);
    }
    void WriteSettings(const std::string& extraLines = "") { WriteSettings(m, extraLines); }
    host::StartOutcome Start(const std::string& keys,
                             std::function<void(platform::Session&)> beforeLoad = {}) {
        return StartOn(m, keys, std::move(beforeLoad));
    }
    // In the keys "~" is Enter, "%" is Alt with the next key, and names stand in braces.
    // beforeLoad gets the session before the product is loaded, which is the place to set faults
    // or queue tasks.
    static host::StartOutcome StartOn(testsupport::MachineDir& machine, const std::string& keys,
                                      std::function<void(platform::Session&)> beforeLoad = {}) {
        host::StartOptions options;
        options.frontend = host::Frontend::Keys;
        options.keys = platform::ParseKeys(keys);
        options.clock = testsupport::FixedClock();
        options.beforeLoad = std::move(beforeLoad);
        return host::RunStart(machine.rootString(), options);
    }
    std::string ReadOr(const std::string& dosPath, const std::string& otherwise = "<none>") {
        return m.exists(dosPath) ? m.read(dosPath) : otherwise;
    }
    // The name is padded to 30 columns: "Casual User" has 11 characters and gets 19 spaces. It
    // must not be longer than 30, since the subtraction is unsigned. The time is that of the fixed
    // clock.
    static std::string LogLine(const std::string& name) {
        return "\r\n" + name + std::string(30 - name.size(), ' ') + "\t09:05 03/02/96";
    }

    testsupport::MachineDir m;
};

}  // namespace systemtest
