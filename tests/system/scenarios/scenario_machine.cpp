// Lays out the scenario machine and reads it back.
#include "scenario_machine.h"

#include <cstdio>
#include <cstring>

#include "deskward.h"
#include "host/group_file.h"
#include "platform/core/session.h"
#include "platform/frontends/frontend.h"
#include "tests/support/user_file_builder.h"

namespace scenariotest {

// Builds the disk that the scenario tests start from, runs whole starts on it with typed keys, and
// reads the result back as maps that can be compared. LayMachine comes first; each start then
// works on the same directory, so whatever one start leaves behind is what the next one finds.
// ReadDisk takes INI sections through the profile functions, but modules and attributes straight
// from the files. Module contents begin with a name of their own, so a renamed file still shows
// where it came from.
const char* const kWinIni =
    "[windows]\r\n"
    "load=C:\\TOOLS\\NAG.EXE\r\n"
    "run=C:\\WINDOWS\\CLOCK.EXE\r\n"
    "Beep=yes\r\n"
    "Spooler=yes\r\n"
    "device=HP LaserJet III,HPPCL5A,LPT1:\r\n"
    "\r\n"
    "[Desktop]\r\n"
    "Pattern=(None)\r\n"
    "Wallpaper=(None)\r\n"
    "\r\n"
    "[intl]\r\n"
    "sCountry=United Kingdom\r\n"
    "iCountry=44\r\n";

// Order= stands inside [Groups], so ReadDisk returns an ORDER key beside the GROUPn keys. The
// accounts hide groups by these numbers: 3 is Games and 4 is StartUp.
const char* const kProgmanIni =
    "[Settings]\r\n"
    "Window=60 28 565 388 1\r\n"
    "SaveSettings=1\r\n"
    "MinOnRun=0\r\n"
    "AutoArrange=1\r\n"
    "\r\n"
    "[Groups]\r\n"
    "Group1=C:\\WINDOWS\\MAIN.GRP\r\n"
    "Group2=C:\\WINDOWS\\ACCESSOR.GRP\r\n"
    "Group3=C:\\WINDOWS\\GAMES.GRP\r\n"
    "Group4=C:\\WINDOWS\\STARTUP.GRP\r\n"
    "Group5=C:\\WINDOWS\\APPLICAT.GRP\r\n"
    "Order= 1 5 3 2 4\r\n";

// The values are DOS attribute bits: 1 read-only, 2 hidden, 3 both. They follow from the rules
// LayMachine writes to ORVWARD.PRT, so the two must change together; the rule for C:\GAMES without
// a pattern marks the directory as well as its files.
const std::map<std::string, unsigned> kListed = {
    {"C:\\DATA\\LETTER.DOC", 3},
    {"C:\\DATA\\BUDGET.DOC", 3},
    {"C:\\GAMES\\CHESS.EXE", 2},
    {"C:\\GAMES\\TETRIS.EXE", 2},
    {"C:\\GAMES", 2},
    {"C:\\TOOLS\\EDIT.COM", 1},
};

namespace {

// The name must hold no space, because ReadDisk takes it from offset 3 up to the next one. The
// filler depends on position: after the 12 bytes of "MZ winoldap " it starts with 'a' + 12, an m.
std::string Module(const std::string& name, std::size_t size) {
    std::string bytes = "MZ " + name + " ";
    while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
    bytes.resize(size);
    return bytes;
}

std::string Group(const std::string& title, const std::vector<std::string>& commands) {
    host::GroupFile group;
    group.name = title;
    for (const std::string& command : commands) {
        host::GroupItem item;
        // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole
        // command becomes the name. Arguments stay in it, as in "MSOFFICE.EXE /s".
        item.name = command.substr(command.find_last_of('\\') + 1);
        item.command = command;
        group.items.push_back(item);
    }
    return host::WriteGroupFile(group);
}

std::string UserFile() {
    USERRECORD owner =
        systemtest::MakeAccount("Computer Owner", kOwnerPassword, LEVEL_UNRESTRICTED);
    USERRECORD casual = systemtest::MakeAccount("Casual User", "", LEVEL_FULL);
    casual.RestrictControl = casual.RestrictWinSetup = casual.RestrictWinFile = casual.RestrictDos =
        1;
    USERRECORD pupil = systemtest::MakeAccount("Pupil", kPupilPassword, LEVEL_FLAGS);
    pupil.RestrictControl = pupil.RestrictDos = 1;
    pupil.SuppressLoad = pupil.SuppressRun = 1;
    pupil.GroupHidden[3] = pupil.GroupHidden[4] = 1;  // Games, and the Startup group by its byte
    USERRECORD guest = systemtest::MakeAccount("Guest", kGuestPassword, LEVEL_FULL);
    guest.HideStartupGroup = 1;
    guest.SuppressLoad = guest.SuppressRun = 1;
    std::memset(guest.GroupHidden, 1, sizeof(guest.GroupHidden));

    // The place in this list is the user number a start reports: the scenarios expect 0 for the
    // owner and 2 for the pupil, so a new account belongs at the end.
    return systemtest::UserFileWith({owner, casual, pupil, guest});
}

// A NULL key asks for the key names, each ended by a NUL: for load and run, the names start at
// offsets 0 and 5. A key without a value gets an empty entry while a missing key gets none, and
// checks rely on that difference. A repeated key still makes one entry, so duplicates have to be
// counted in the file's text.
std::map<std::string, std::string> Section(const char* file, const char* section) {
    std::map<std::string, std::string> values;
    char list[16384];
    // Longer values are cut to 4095 characters here, so a very long one cannot be compared whole
    // through this map.
    char value[4096];
    int length = GetPrivateProfileString(section, NULL, "", list, sizeof(list), file);
    for (int at = 0; at < length; at += static_cast<int>(std::strlen(list + at)) + 1) {
        std::string key = list + at;
        GetPrivateProfileString(section, key.c_str(), "", value, sizeof(value), file);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        values[key] = value;
    }
    return values;
}

// The tests compare the whole module map, so a name added here is needed in both UnlockedModules
// and LockedModules.
const char* const kModuleNames[] = {"WINOLDAP.MOD", "WINOLDAP.LCK", "WINOA386.MOD",
                                    "WINOA386.LCK", "ORVGATE1.DLL", "ORVGATE2.DLL"};

}  // namespace

void LayMachine(testsupport::MachineDir& m, const MachineShape& shape) {
    const std::string win = "C:\\WINDOWS\\";
    const std::string sys = "C:\\WINDOWS\\SYSTEM\\";
    const std::string ward = "C:\\WINDOWS\\ORVANE\\WARD\\";
    m.write(win + "WIN.INI", shape.winIni.empty() ? kWinIni : shape.winIni);
    m.write(win + "PROGMAN.INI", shape.progmanIni.empty() ? kProgmanIni : shape.progmanIni);
    m.write(win + "SYSTEM.INI", "[boot]\r\nshell=progman.exe\r\n");
    // The safeguard is switched by the Printer key. The owner's password is stored here as well as
    // in the user file, because a start without that file makes it from this setting.
    m.write(win + "ORVWARD.INI",
            std::string("[OrvaneWard]\r\nPrinter=") + (shape.safeguard ? "1" : "0") +
                "\r\nBubbleHelp=1\r\nMSOFFICE=0\r\n" + OWNER_PASSWORD_KEY + "=" +
                systemtest::OwnerPasswordSetting(kOwnerPassword) + "\r\n");
    m.write(win + "MAIN.GRP",
            Group("Main", {"PROGMAN.EXE", "CONTROL.EXE", "WINFILE.EXE", "DOSPRMPT.PIF"}));
    m.write(win + "ACCESSOR.GRP", Group("Accessories", {"WRITE.EXE", "NOTEPAD.EXE", "CALC.EXE"}));
    m.write(win + "GAMES.GRP", Group("Games", {"SOL.EXE", "WINMINE.EXE"}));
    m.write(win + "STARTUP.GRP",
            Group("StartUp", {"c:\\windows\\clock.exe", "C:\\MSOFFICE\\MSOFFICE.EXE /s"}));
    m.write(win + "APPLICAT.GRP", Group("Applications", {"C:\\TOOLS\\EDIT.COM"}));
    for (const char* program :
         {"PROGMAN.EXE", "CONTROL.EXE", "WINFILE.EXE", "CLOCK.EXE", "NOTEPAD.EXE"}) {
        m.write(win + program, std::string("MZ ") + program);
    }
    m.write("C:\\MSOFFICE\\MSOFFICE.EXE", "MZ office");

    m.write(sys + "WINOLDAP.MOD", Module("winoldap", 5120));
    m.write(sys + "WINOA386.MOD", Module("winoa386", 6144));
    m.write(sys + "ORVGATE1.DLL", Module("orvgate1", 2048));
    // The missing-blocker scenario writes this file back by hand at the same size, 12 bytes of
    // header and 2036 of filler, so a change of size here has to be made there too.
    m.write(sys + "ORVGATE2.DLL", Module("orvgate2", 2048));
    m.write(sys + "DESKWARD.BIN", Module("deskward", 9000));
    m.write(sys + "ORV_GTH.DLL", Module("orvgth", 3000));
    for (const char* file : {"ORVWARD.EXE", "ORVGATE.EXE", "ORVGT.EXE", "ORVHOST.EXE",
                             "POWEROFF.EXE", "BALLOON.EXE", "ORV_BAL.DLL", "ORVWDBAL.HLP"}) {
        m.write(ward + file, std::string("MZ ") + file);
    }
    m.write(ward + "ORVWARD.PRT",
            "C:\\DATA,*.DOC,READONLY,HIDE\r\n"
            "C:\\GAMES,,HIDE\r\n"
            "C:\\TOOLS,EDIT.COM,READONLY\r\n"
            "\r\n");
    if (shape.writeUserFile) m.write(ward + "ORVWARD.CFG", UserFile());

    m.write("C:\\DATA\\LETTER.DOC", "Dear parents, the lab opens at nine.\r\n", 0x20);
    m.write("C:\\DATA\\BUDGET.DOC", "Budget: paper, toner, floppies.\r\n", 0x20);
    m.write("C:\\DATA\\NOTES.TXT", "not named by the list\r\n", 0x20);
    m.write("C:\\GAMES\\CHESS.EXE", "MZ chess");
    m.write("C:\\GAMES\\TETRIS.EXE", "MZ tetris");
    m.write("C:\\TOOLS\\EDIT.COM", "edit");
    m.write("C:\\TOOLS\\NAG.EXE", "MZ nag");
    m.write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nWIN\r\n");
}

namespace {

host::StartOptions StartWithKeys(const std::string& keys) {
    host::StartOptions options;
    options.frontend = host::Frontend::Keys;
    options.keys = platform::ParseKeys(keys);
    // A fixed clock keeps starts alike from run to run. tm_mon counts from 0, so 2 is March, and
    // tm_year counts from 1900.
    std::tm clock{};
    clock.tm_year = 96;
    clock.tm_mon = 2;
    clock.tm_mday = 11;
    clock.tm_hour = 8;
    options.clock = clock;
    return options;
}

}  // namespace

// The machine is const only as an object: the start changes the files under its root.
host::StartOutcome Start(const testsupport::MachineDir& m, const std::string& keys) {
    return host::RunStart(m.rootString(), StartWithKeys(keys));
}

// A scenario searches for a change number by repeating this start on freshly laid machines, which
// works only while equal starts make their changes in the same order.
host::StartOutcome StartWithFault(const testsupport::MachineDir& m, const std::string& keys,
                                  const platform::FaultPlan& plan) {
    host::StartOptions options = StartWithKeys(keys);
    // The fault has to be set on the session the start creates for itself, hence the hook. The
    // plan is captured by value, so the hook does not depend on the caller's object.
    options.beforeLoad = [plan](platform::Session& session) { session.machine().setFault(plan); };
    return host::RunStart(m.rootString(), options);
}

DiskState ReadDisk(testsupport::MachineDir& m) {
    DiskState state;
    // Section takes no machine, so this session must exist before the first call: it is what ties
    // the profile functions to this disk.
    platform::Session session(m.rootString());
    state.groups = Section("PROGMAN.INI", "Groups");
    state.parkedGroups = Section("PROGMAN.INI", "OrvaneWard");
    state.restrictions = Section("PROGMAN.INI", "Restrictions");
    state.windows = Section("win.ini", "windows");
    state.parkedWin = Section("win.ini", "OrvaneWard");
    for (const char* name : kModuleNames) {
        std::string path = std::string("C:\\WINDOWS\\SYSTEM\\") + name;
        // A missing file is recorded as an empty string rather than left out, since the expected
        // maps name all six modules.
        if (!m.exists(path)) {
            state.modules[name] = "";
            continue;
        }
        std::string bytes = m.read(path);
        // For "MZ winoldap ..." the next space is at 11, so 8 characters from offset 3 give
        // winoldap. A file shorter than 3 bytes would make substr throw.
        state.modules[name] = bytes.substr(3, bytes.find(' ', 3) - 3);
    }
    // The mask drops the archive bit 0x20 that the documents are laid with and the directory bit
    // 0x10 of C:\GAMES, leaving values that compare directly with kListed.
    for (const auto& [path, value] : kListed) state.listed[path] = m.attributes(path) & 0x0F;
    return state;
}

std::map<std::string, std::string> UnlockedModules() {
    return {{"WINOLDAP.MOD", "winoldap"}, {"WINOLDAP.LCK", ""},
            {"WINOA386.MOD", "winoa386"}, {"WINOA386.LCK", ""},
            {"ORVGATE1.DLL", "orvgate1"}, {"ORVGATE2.DLL", "orvgate2"}};
}

// Locking moves the blockers rather than copying them: each takes the .MOD name, the real module
// waits under .LCK, and the two ORVGATE names are empty.
std::map<std::string, std::string> LockedModules() {
    return {{"WINOLDAP.MOD", "orvgate1"}, {"WINOLDAP.LCK", "winoldap"},
            {"WINOA386.MOD", "orvgate2"}, {"WINOA386.LCK", "winoa386"},
            {"ORVGATE1.DLL", ""},         {"ORVGATE2.DLL", ""}};
}

}  // namespace scenariotest
