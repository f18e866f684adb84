// A session on a fresh test machine for the USER tests, with a module of
// test resources loaded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/module.h"
#include "platform/core/session.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace usertest {

class SessionTest : public testing::Test {
  protected:
    // machine.ini content, when a test needs one, before the session starts.
    void Start(const std::string& machineIni = "", const RESOURCEENTRY* resources = nullptr) {
        if (!machineIni.empty()) dir.writeMachineIni(machineIni);
        session = std::make_unique<platform::Session>(dir.rootString());
        instance = platform::LoadModule("TESTMOD", resources);
    }
    void TearDown() override { session.reset(); }

    testsupport::MachineDir dir;
    std::unique_ptr<platform::Session> session;
    HINSTANCE instance = 0;
};

}  // namespace usertest
