// A machine with the product installed and a running session on it, with the
// library's data as a load leaves it and UserTable allocated: the ground on
// which the routines of the accounts and the login are called one by one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "deskward.h"
#include "platform/core/session.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/user_file_builder.h"

namespace systemtest {

inline constexpr const char* kOwnerPassword = "ORCHID7";

class LibraryTest : public testing::Test {
  protected:
    // The settings file with the owner password and any further lines.  Written
    // while Windows runs, it is flushed, as the program that changes it would.
    void WriteSettings(const std::string& extraLines = "") {
        m.write(kSettingsPath, "[OrvaneWard]\r\nOwnerPassword=" +
                                   OwnerPasswordSetting(kOwnerPassword) + "\r\n" + extraLines);
        if (session) WritePrivateProfileString(NULL, NULL, NULL, kSettingsPath);
    }
    void SetUp() override {
        m.mkdir("C:\\WINDOWS\\ORVANE");
        m.mkdir("C:\\WINDOWS\\ORVANE\\WARD");
        WriteSettings();
    }
    // Opens the session once the machine is laid out.
    void Boot() {
        session = std::make_unique<platform::Session>(m.rootString());
        InitLibraryData();
        ASSERT_EQ(AllocUserTable(), 1);
    }
    void TearDown() override {
        if (session) FreeUserTable();
        session.reset();
    }
    std::string Record(int slot) const {
        return std::string(reinterpret_cast<const char*>(UserTable[slot]), sizeof(USERRECORD));
    }
    static std::string Bytes(const USERRECORD& record) {
        return std::string(reinterpret_cast<const char*>(&record), sizeof(USERRECORD));
    }

    testsupport::MachineDir m;
    std::unique_ptr<platform::Session> session;
};

}  // namespace systemtest
