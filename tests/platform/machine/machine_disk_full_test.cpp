// A full disk (FaultPlan::Kind::DiskFull): from the planned change on, what
// needs space fails with 0x27 and changes nothing, and what does not (a
// delete, a rename in place, attributes, a truncation, a write inside the
// file) goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crt.h"
#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::FaultPlan;
using platform::Machine;
using platform::Session;
using testsupport::HostNames;

// C:\A.TXT holding "old", an empty C:\SUB, and A.TXT open for reading and
// writing at its start before the disk fills up.
struct FullDisk {
    FullDisk() {
        dir.write("C:\\A.TXT", "old");
        dir.mkdir("C:\\SUB");
        session.emplace(dir.rootString());
        EXPECT_EQ(machine().openFile("C:\\A.TXT", crt::_O_RDWR, 0, handle).error, 0u);
    }
    Machine& machine() { return session->machine(); }
    std::optional<std::string> a() const {
        if (!dir.exists("C:\\A.TXT")) return std::nullopt;
        return dir.read("C:\\A.TXT");
    }
    testsupport::MachineDir dir;
    std::optional<Session> session;
    int handle = -1;
};

unsigned Write(Machine& m, int handle, std::int64_t at, const std::string& text) {
    std::int64_t position = 0;
    if (unsigned error = m.seekFile(handle, at, 0, position).error) return error;
    std::uint32_t done = 0;
    platform::DosStatus status =
        m.writeFile(handle, text.data(), static_cast<std::uint32_t>(text.size()), done);
    if (status.error != 0 && done != 0) ADD_FAILURE() << "a refused write wrote " << done;
    return status.error;
}

TEST(DiskFull, RefusesOnlyWhatNeedsSpace) {
    using Names = std::vector<std::string>;
    const Names untouched{"A.TXT", "SUB", "WINDOWS"};
    struct Case {
        const char* what;
        std::function<unsigned(FullDisk&)> run;
        unsigned error;                // 0 or disk full
        std::optional<std::string> a;  // C:\A.TXT afterwards (nullopt: gone)
        Names names;                   // C:\ on the host afterwards
        unsigned attributes = 0;       // of C:\A.TXT afterwards
    };
    const Case cases[] = {
        // Needs space: refused, nothing changes.
        {"new file",
         [](FullDisk& d) {
             int h = -1;
             return d.machine().openFile("C:\\NEW.TXT", crt::_O_WRONLY | crt::_O_CREAT, 0, h).error;
         },
         0x27, "old", untouched},
        {"new directory", [](FullDisk& d) { return d.machine().makeDirectory("C:\\NEWDIR").error; },
         0x27, "old", untouched},
        {"replace a file",
         [](FullDisk& d) { return d.machine().replaceFile("C:\\A.TXT", "n").error; }, 0x27, "old",
         untouched},
        {"replace a missing file",
         [](FullDisk& d) { return d.machine().replaceFile("C:\\B.TXT", "n").error; }, 0x27, "old",
         untouched},
        {"move into another directory",
         [](FullDisk& d) { return d.machine().renameFile("C:\\A.TXT", "C:\\SUB\\A.TXT").error; },
         0x27, "old", untouched},
        {"append", [](FullDisk& d) { return Write(d.machine(), d.handle, 3, "more"); }, 0x27, "old",
         untouched},
        {"write across the end", [](FullDisk& d) { return Write(d.machine(), d.handle, 1, "LDX"); },
         0x27, "old", untouched},
        {"write past the end", [](FullDisk& d) { return Write(d.machine(), d.handle, 9, "x"); },
         0x27, "old", untouched},
        {"extend", [](FullDisk& d) { return d.machine().setFileSize(d.handle, 10).error; }, 0x27,
         "old", untouched},
        // Needs no space: goes through on a full disk.
        {"write inside the file", [](FullDisk& d) { return Write(d.machine(), d.handle, 1, "LD"); },
         0, "oLD", untouched, _A_ARCH},
        {"cut", [](FullDisk& d) { return d.machine().setFileSize(d.handle, 1).error; }, 0, "o",
         untouched, _A_ARCH},
        {"truncate on open",
         [](FullDisk& d) {
             int h = -1;
             return d.machine().openFile("C:\\A.TXT", crt::_O_WRONLY | crt::_O_TRUNC, 0, h).error;
         },
         0, "", untouched, _A_ARCH},
        {"delete", [](FullDisk& d) { return d.machine().removeFile("C:\\A.TXT").error; }, 0,
         std::nullopt, Names{"SUB", "WINDOWS"}},
        {"rename in place",
         [](FullDisk& d) { return d.machine().renameFile("C:\\A.TXT", "C:\\Z.TXT").error; }, 0,
         std::nullopt, Names{"SUB", "WINDOWS", "Z.TXT"}},
        {"attributes",
         [](FullDisk& d) { return d.machine().setAttributes("C:\\A.TXT", _A_HIDDEN).error; }, 0,
         "old", untouched, _A_HIDDEN},
    };
    for (const Case& c : cases) {
        FullDisk d;
        d.machine().setFault({FaultPlan::Kind::DiskFull, 1});
        EXPECT_EQ(c.run(d), c.error) << c.what;
        d.machine().closeFile(d.handle);
        EXPECT_EQ(d.a(), c.a) << c.what;
        EXPECT_EQ(HostNames(d.dir.root() / "C"), c.names) << c.what;
        EXPECT_TRUE(HostNames(d.dir.root() / "C" / "SUB").empty()) << c.what;
        if (c.a) {
            EXPECT_EQ(d.dir.attributes("C:\\A.TXT"), c.attributes) << c.what;
        }
    }
}

TEST(DiskFull, FillsUpAtTheNthChangeOfAnyKind) {
    FullDisk d;
    Machine& m = d.machine();
    m.setFault({FaultPlan::Kind::DiskFull, 3, DOSERR_WRITE_PROTECT});
    EXPECT_EQ(m.setAttributes("C:\\A.TXT", _A_ARCH).error, 0u);  // 1: needs no space
    EXPECT_EQ(m.makeDirectory("C:\\ONE").error, 0u);             // 2: still room
    EXPECT_EQ(m.makeDirectory("C:\\TWO").error, unsigned(DOSERR_WRITE_PROTECT));  // 3: full
    EXPECT_EQ(m.removeFile("C:\\SUB\\..\\A.TXT").error, 0u);                      // 4
    EXPECT_EQ(m.makeDirectory("C:\\TWO").error, unsigned(DOSERR_WRITE_PROTECT));  // 5: still full
    EXPECT_EQ(m.counters().changes, 5u);
    m.closeFile(d.handle);
    EXPECT_EQ(HostNames(d.dir.root() / "C"), (std::vector<std::string>{"ONE", "SUB", "WINDOWS"}));
    // Space again once the fault is lifted.
    m.setFault({});
    EXPECT_EQ(m.makeDirectory("C:\\TWO").error, 0u);
}

TEST(DiskFull, AReplacementWrittenBeforeTheDiskFilledStillTakesItsPlace) {
    // The new copy is change 1; the rename over the old file, change 2, needs
    // no space, so a disk that fills up there does not stop it.
    testsupport::MachineDir dir;
    dir.write("C:\\WIN.INI", "old", _A_HIDDEN);
    Session session(dir.rootString());
    session.machine().setFault({FaultPlan::Kind::DiskFull, 2});
    EXPECT_EQ(session.machine().replaceFile("C:\\WIN.INI", "new").error, 0u);
    EXPECT_EQ(dir.read("C:\\WIN.INI"), "new");
    EXPECT_EQ(dir.attributes("C:\\WIN.INI"), unsigned(_A_HIDDEN | _A_ARCH));
    EXPECT_EQ(session.machine().replaceFile("C:\\WIN.INI", "newer").error,
              unsigned(DOSERR_DISK_FULL));
    EXPECT_EQ(dir.read("C:\\WIN.INI"), "new");
    EXPECT_EQ(HostNames(dir.root() / "C"), (std::vector<std::string>{"WIN.INI", "WINDOWS"}));
}

TEST(DiskFull, TheOtherFailKindsKeepTheirGeneralFailure) {
    // 0 as the planned error picks the kind's own: a failing disk is not full.
    for (FaultPlan::Kind kind : {FaultPlan::Kind::FailOne, FaultPlan::Kind::FailFromOn}) {
        testsupport::MachineDir dir;
        dir.write("C:\\A.TXT", "a");
        Session session(dir.rootString());
        session.machine().setFault({kind, 1});
        EXPECT_EQ(session.machine().removeFile("C:\\A.TXT").error,
                  unsigned(DOSERR_GENERAL_FAILURE));
        EXPECT_TRUE(dir.exists("C:\\A.TXT"));
    }
}

}  // namespace
