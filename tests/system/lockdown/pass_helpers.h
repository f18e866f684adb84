// The passes called whole on small machines, as the moves and the
// restriction record are tried: the lock of an account or the unlock, with a
// fault planned, the changes a pass makes, a power cut before each of them in
// turn, and the lines of a key read from a file's text as they stand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lockdown_fixture.h"
#include "machine_layout.h"

namespace lockdowntest {
inline const std::string kPlainWinIni = "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n";
inline const std::string kPlainProgman = "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n";

// The values of every line of a key in the first section of a name, read
// from the file's text in file order as the profile functions read a line
// (names without regard to case, blanks trimmed); they see only the first.
inline std::vector<std::string> LinesOf(const std::string& text, const std::string& section,
                                        const std::string& key) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto trim = [](const std::string& s) {
        std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    std::vector<std::string> values;
    bool inSection = false, seen = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(at, end - at));
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (!line.empty() && line[0] == '[') {
            bool named = lower(trim(line.substr(1, line.find(']') - 1))) == lower(section);
            inSection = named && !seen;
            seen = seen || named;
        } else if (inSection && line.find('=') != std::string::npos &&
                   lower(trim(line.substr(0, line.find('=')))) == lower(key)) {
            values.push_back(trim(line.substr(line.find('=') + 1)));
        }
    }
    return values;
}

// The lines of the first section of a name that read as keys, trimmed, as
// they stand; nothing when there is no such section.
inline std::vector<std::string> KeyLinesIn(const std::string& text, const std::string& section) {
    std::vector<std::string> lines;
    const std::size_t header = text.find("[" + section + "]");
    if (header == std::string::npos) return lines;
    std::size_t at = text.find('\n', header);
    while (at != std::string::npos && at + 1 < text.size() && text[at + 1] != '[') {
        std::size_t end = text.find_first_of("\r\n", at + 1);
        std::string line = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        if (line.find('=') != std::string::npos) lines.push_back(line);
        at = text.find('\n', at + 1);
    }
    return lines;
}

// No key of the lock is left in the file: nothing parked in [OrvaneWard], no
// later line kept, and no record of a [Restrictions] key: the record section
// holds its lasting marker at most.
inline void ExpectNothingParked(const std::string& text) {
    EXPECT_EQ(text.find("[OrvaneWard Lines]"), std::string::npos) << text;
    for (const std::string& line : KeyLinesIn(text, "OrvaneWard Restrictions"))
        EXPECT_EQ(line, "Recorded=1") << text;
    std::size_t at = text.find("[OrvaneWard]");
    if (at == std::string::npos) return;
    std::size_t end = text.find('[', at + 1);
    std::string section = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    EXPECT_EQ(section.find('='), std::string::npos) << text;
}

// An account that hides groups 1 and 4 and moves load= and run= aside.
inline USERRECORD HidingAccount() {
    USERRECORD record{};
    record.Level = LEVEL_FLAGS;
    record.GroupHidden[1] = record.GroupHidden[4] = 1;
    record.SuppressLoad = record.SuppressRun = 1;
    return record;
}

// One pass on the machine, as the account in slot 0 when it is the lock; what
// it traced, when the machine runs the debugging version of Windows.
inline std::string Pass(testsupport::MachineDir& m, USERRECORD* record,
                        const platform::FaultPlan& plan = platform::FaultPlan{}) {
    platform::Session session(m.rootString());
    session.machine().setFault(plan);
    InitLibraryData();
    UserTable[0] = record;
    CurrentUser = 0;
    try {
        if (record != nullptr) {
            LockDesktop();
        } else {
            UnlockDesktop(2);
        }
    } catch (const platform::PoweredOff&) {
    }
    InitLibraryData();
    return session.debugOutput;
}
inline std::string Lock(testsupport::MachineDir& m, USERRECORD record,
                        const platform::FaultPlan& plan = {}) {
    return Pass(m, &record, plan);
}
inline std::string Unlock(testsupport::MachineDir& m, const platform::FaultPlan& plan = {}) {
    return Pass(m, nullptr, plan);
}

// How many changes the lock of `record` makes on a copy of the machine, or the
// unlock when it is null.
inline std::uint64_t ChangesOf(const testsupport::MachineDir& m, const USERRECORD* record) {
    testsupport::MachineDir dry;
    std::filesystem::copy(m.root(), dry.root(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    platform::Session session(dry.rootString());
    USERRECORD account = record != nullptr ? *record : HidingAccount();
    InitLibraryData();
    UserTable[0] = &account;
    CurrentUser = 0;
    std::uint64_t before = session.machine().counters().changes;
    if (record != nullptr) {
        LockDesktop();
    } else {
        UnlockDesktop(2);
    }
    InitLibraryData();
    return session.machine().counters().changes - before;
}

using Lay = std::function<void(testsupport::MachineDir&)>;

// How many changes each pass makes on a machine laid out by `lay`: the lock
// of `record`, and the unlock after it.
struct PassChanges {
    std::uint64_t lock = 0;
    std::uint64_t unlock = 0;
};
inline PassChanges ChangesOfPasses(const Lay& lay, const USERRECORD& record) {
    testsupport::MachineDir probe;
    lay(probe);
    PassChanges changes;
    changes.lock = ChangesOf(probe, &record);
    Lock(probe, record);
    changes.unlock = ChangesOf(probe, nullptr);
    return changes;
}

// The power goes off before each change of a pass in turn, on a machine laid
// out afresh by `lay` each time: the first `changes.lock` changes of the lock
// of `record`, then the first `changes.unlock` of the unlock after a whole
// lock.  A sound unlock follows, and `check` looks at the machine after it.
inline void AtEachPowerCut(const Lay& lay, const USERRECORD& record, const PassChanges& changes,
                           const std::function<void(testsupport::MachineDir&)>& check) {
    platform::FaultPlan cut;
    cut.kind = platform::FaultPlan::Kind::PowerCut;
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint64_t last = pass == 0 ? changes.lock : changes.unlock;
        for (cut.atChange = 1; cut.atChange <= last; ++cut.atChange) {
            SCOPED_TRACE((pass == 0 ? "lock" : "unlock") + std::string(" cut before change ") +
                         std::to_string(cut.atChange));
            testsupport::MachineDir m;
            lay(m);
            if (pass == 0) {
                Lock(m, record, cut);
            } else {
                Lock(m, record);
                Unlock(m, cut);
            }
            Unlock(m);
            check(m);
        }
    }
}

// A [Restrictions] key of PROGMAN.INI as the profile functions read it.
inline std::string RestrictionValue(testsupport::MachineDir& m, const std::string& key) {
    platform::Session session(m.rootString());
    char value[64];
    GetPrivateProfileString("Restrictions", key.c_str(), kMissing, value, sizeof(value),
                            "PROGMAN.INI");
    return value;
}

// The [Restrictions] lines of Program Manager's keys, and of NoFileMenu,
// which no lock writes, are those of `before`; no tool key stands, whoever
// set it.
inline void ExpectRestrictionsAsIn(const std::string& now, const std::string& before) {
    for (const char* key : {"NoSaveSettings", "EditLevel", "NoRun", "NoClose", "NoFileMenu"}) {
        EXPECT_EQ(LinesOf(now, "Restrictions", key), LinesOf(before, "Restrictions", key))
            << key << "\n"
            << now;
    }
    for (const char* key : {"Control", "WinSetup", "WinFile", "DOS"})
        EXPECT_EQ(LinesOf(now, "Restrictions", key), std::vector<std::string>{}) << key << now;
}

}  // namespace lockdowntest
