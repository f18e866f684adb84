// A file's own DOS attributes through a lock and its lift, as a user sees
// them with the built program: the protection list gives its files the
// line's attributes while locked, and the owner's next start gives each file
// back exactly what it had, archive bit included.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;

namespace {

const std::string kDos = "C/DOS/";

std::map<std::string, unsigned> DosAttributes(const InitedMachine& m) {
    std::map<std::string, unsigned> now;
    for (const char* name : {"XCOPY.EXE", "FDISK.EXE", "FORMAT.COM", "QBASIC.EXE", "README.TXT"}) {
        now[name] = m.attributes(kDos + name);
    }
    return now;
}

TEST(OwnerAttributes, TheLiftGivesEachListedFileBackWhatItHad) {
    InitedMachine m("OWNER1");
    // The owner's own choices before any lock: XCOPY.EXE read-only, FDISK.EXE
    // read-only with its archive bit, FORMAT.COM hidden with its archive bit.
    testsupport::WriteDosAttributes(m.host(kDos + "XCOPY.EXE"), 0x01);
    testsupport::WriteDosAttributes(m.host(kDos + "FDISK.EXE"), 0x21);
    testsupport::WriteDosAttributes(m.host(kDos + "FORMAT.COM"), 0x22);
    const std::map<std::string, unsigned> before = DosAttributes(m);
    ASSERT_EQ(before.at("QBASIC.EXE"), 0x20u) << "a copied file carries its archive bit";

    // Casual User locks: the lines' attributes stand as the list sets them.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    std::map<std::string, unsigned> locked = DosAttributes(m);
    EXPECT_EQ(locked.at("XCOPY.EXE"), 0x01u);
    EXPECT_EQ(locked.at("FDISK.EXE"), 0x01u);
    EXPECT_EQ(locked.at("QBASIC.EXE"), 0x01u);
    // Already hidden, FORMAT.COM is not found by the lock's search: it keeps
    // its own attributes (the earlier lift found it and cleared them all).
    EXPECT_EQ(locked.at("FORMAT.COM"), 0x22u);
    EXPECT_EQ(locked.at("README.TXT"), 0x20u);

    // A line added while locked was never applied: the lift leaves its file.
    ASSERT_EQ(Deskward({"protect", m.dir(), "add", "C:\\DOS", "README.TXT", "READONLY"}).exitCode,
              0);

    // The owner's start: every file as it was before the lock.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    EXPECT_EQ(DosAttributes(m), before);
    EXPECT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 0);

    // And again, through a second lock and lift.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    EXPECT_EQ(DosAttributes(m).at("README.TXT"), 0x01u);
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    EXPECT_EQ(DosAttributes(m), before);
}

}  // namespace
