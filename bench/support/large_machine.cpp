// Lays out the benchmarks' machines: the large one, made from nothing but the
// default machine's programs, and the default one as `deskward init` leaves it.
#include "bench/support/large_machine.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bench/support/machine_copy.h"
#include "deskward.h"
#include "host/group_file.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// Creates missing parent directories and replaces any earlier content as a whole.
void WriteHostFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file of `size` bytes whose content says what it stands for.
std::string Filler(const std::string& what, std::size_t size) {
    // The loop may run past `size` by part of a word and the resize cuts that off: "AB" at size 7
    // grows to "AB AB AB " and ends as "AB AB A".
    std::string content;
    content.reserve(size);
    while (content.size() < size) content += what + " ";
    content.resize(size);
    return content;
}

// Writes the file unless the default machine brought it already.
void EnsureHostFile(const fs::path& file, const std::string& content) {
    if (!fs::exists(file)) WriteHostFile(file, content);
}

// Gives two capital digits per byte and stops at the first zero byte: "OWNER" would become
// "4F574E4552".
std::string Hex(const char* bytes) {
    std::string text;
    char digits[3];
    for (const char* p = bytes; *p != '\0'; ++p) {
        // Without the cast a byte above 127 could be sign-extended, and 0xE4 would print as
        // FFFFFFE4, of which the buffer keeps only "FF".
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(*p));
        text += digits;
    }
    return text;
}

// The field starts as zeros and at most PASSWORD_SIZE - 1 characters are copied, so it ends in a
// zero even when a longer password is cut. UserFile prepares the passwords of its records in the
// same way.
std::string ScrambledHex(const std::string& password) {
    char field[PASSWORD_SIZE] = {};
    std::strncpy(field, password.c_str(), PASSWORD_SIZE - 1);
    ScramblePassword(field);
    return Hex(field);
}

// Sets one key of an INI file held as text, in the form Windows writes.
std::string SetIniKey(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Carriage returns are removed here and "\r\n" is put back after every line at the end, so
        // text with mixed line ends comes out uniform.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    std::string header = lower(section);
    header.insert(header.begin(), '[');
    header.push_back(']');
    // The line count stands for "section not found", as no valid index can equal it.
    std::size_t sectionLine = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The search goes on after a match, so when a section occurs twice the last one is used.
        // The whole line must equal the header, apart from case.
        if (lower(lines[i]) == header) sectionLine = i;
    }
    std::string entry = key + "=" + value;
    // A missing section is added at the end of the text, with the key as its only line.
    if (sectionLine == lines.size()) {
        lines.push_back(std::string(1, '[').append(section).append("]"));
        lines.push_back(entry);
    } else {
        std::size_t i = sectionLine + 1;
        bool replaced = false;
        // Looks no further than the next section header, so that a key of the same name in another
        // section stays as it is.
        for (; i < lines.size() && (lines[i].empty() || lines[i][0] != '['); ++i) {
            // A line without '=' is compared as a whole, because find returns npos and substr then
            // takes everything. The first match is replaced in place, which keeps the order of the
            // keys.
            std::string name = lines[i].substr(0, lines[i].find('='));
            if (lower(name) == lower(key)) {
                lines[i] = entry;
                replaced = true;
                break;
            }
        }
        // A new key goes directly below the header, ahead of any blank line that closes the
        // section. Keys added one after another therefore end up in reverse order.
        if (!replaced) lines.insert(lines.begin() + static_cast<long>(sectionLine) + 1, entry);
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// As with the reader in floor.cpp, a file that can't be opened gives an empty string.
std::string ReadHostFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The machine's Windows directory on the host (C/WINDOWS, however it is spelled).
fs::path WindowsDir(const fs::path& machine) {
    // An empty path means that no such directory exists in any spelling. Only then is one made,
    // with its SYSTEM directory, so the machine never gets a second Windows directory that differs
    // in case alone.
    fs::path found = FindHostPath(machine, "C/WINDOWS");
    if (found.empty()) {
        found = machine / "C" / "WINDOWS";
        fs::create_directories(found / "SYSTEM");
    }
    return found;
}

// Returns the existing entry in its own spelling, or else the path where a new one belongs.
// Writing through this path replaces a "win.ini" instead of putting a "WIN.INI" beside it.
fs::path InDir(const fs::path& dir, const std::string& name) {
    fs::path found = FindHostPath(dir, name);
    return found.empty() ? dir / name : found;
}

// Puts the owner password into orvward.ini, as `deskward init` does.
void AddOwnerPassword(const fs::path& windows,
                      const std::vector<std::pair<std::string, std::string>>& more) {
    fs::path ini = InDir(windows, "ORVWARD.INI");
    // A missing file counts as empty text, and SetIniKey then creates the section. Other keys of
    // an existing file survive, since each call changes a single key.
    std::string text = fs::exists(ini) ? ReadHostFile(ini) : std::string();
    text = SetIniKey(text, SETTINGS_SECTION, OWNER_PASSWORD_KEY, ScrambledHex(kOwnerPassword));
    for (const auto& [key, value] : more) text = SetIniKey(text, SETTINGS_SECTION, key, value);
    WriteHostFile(ini, text);
}

void CopyDefaultMachine(const fs::path& directory) {
    fs::path defaults = DESKWARD_DEFAULT_MACHINE_DIR;
    // Without the default machine the large one can still be laid out: the callers make the
    // directories that they need, and EnsureHostFile fills in the programs.
    if (fs::exists(defaults)) CopyMachine(defaults, directory);
    fs::create_directories(directory / "C");
}

// ---- The large machine's files.

std::string WinIni(int bytes) {
    // `bytes` steers only the application sections at the end. The parts before them are written
    // in full even for a small target; the fonts and extensions alone take 120 * 41 + 200 * 37 =
    // 12,320 bytes.
    std::string ini =
        "[windows]\r\n"
        "load=C:\\TOOLS\\CLOCK.EXE C:\\TOOLS\\NETWATCH.EXE\r\n"
        "run=C:\\TOOLS\\REMIND.EXE\r\n"
        "Beep=yes\r\nSpooler=yes\r\nNullPort=None\r\ndevice=HP LaserJet III,HPPCL5A,LPT1:\r\n"
        "BorderWidth=3\r\nKeyboardSpeed=31\r\nCursorBlinkRate=530\r\nDoubleClickSpeed=452\r\n"
        "Programs=com exe bat pif\r\nDocuments=\r\nDeviceNotSelectedTimeout=15\r\n"
        "TransmissionRetryTimeout=45\r\nswapdisk=\r\nNetWarn=1\r\n"
        "\r\n[Desktop]\r\nPattern=(None)\r\nWallpaper=(None)\r\nGridGranularity=0\r\n"
        "\r\n[intl]\r\nsLanguage=enu\r\nsCountry=United States\r\niCountry=1\r\n"
        "\r\n[ports]\r\nLPT1:=\r\nLPT2:=\r\nCOM1:=9600,n,8,1,x\r\nCOM2:=9600,n,8,1,x\r\nFILE:=\r\n";
    // The bulk of a well-used WIN.INI: fonts, file associations and the
    // sections that applications add over the years.
    ini += "\r\n[fonts]\r\n";
    for (int i = 0; i < 120; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "Font Family %03d (TrueType)=FONT%04d.FOT\r\n", i, i);
        ini += line;
    }
    ini += "\r\n[Extensions]\r\n";
    for (int i = 0; i < 200; ++i) {
        char line[96];
        // Each extension occurs twice, as a rule with different viewers: X05 comes from i = 5 with
        // VIEWER05 and from i = 105 with VIEWER31.
        std::snprintf(line, sizeof line, "X%02d=C:\\APPS\\VIEWER%02d\\VIEW.EXE ^.X%02d\r\n",
                      i % 100, i % 37, i % 100);
        ini += line;
    }
    // The size is tested before each section and before each key, so the text passes `bytes` by
    // less than one printed line and always ends on a whole line. The last section may have fewer
    // than 12 keys.
    for (int app = 0; static_cast<int>(ini.size()) < bytes; ++app) {
        char line[128];
        std::snprintf(line, sizeof line, "\r\n[Application %03d]\r\n", app);
        ini += line;
        for (int key = 0; key < 12 && static_cast<int>(ini.size()) < bytes; ++key) {
            std::snprintf(line, sizeof line,
                          "Setting%02d=C:\\APPS\\APP%03d\\DATA\\SETTING%02d.DAT\r\n", key, app,
                          key);
            ini += line;
        }
    }
    return ini;
}

std::string GroupFileName(int group, int groups) {
    if (group == groups) return "STARTUP.GRP";
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", group % 1000);
    return std::string("GROUP") + digits + ".GRP";
}

// For two groups the list reads Group1=C:\WINDOWS\GROUP001.GRP and Group2=C:\WINDOWS\STARTUP.GRP,
// followed by "Order= 1 2".
std::string ProgmanIni(int groups) {
    std::string ini =
        "[Settings]\r\nWindow=60 28 565 388 1\r\nSaveSettings=1\r\nMinOnRun=0\r\n"
        "AutoArrange=1\r\n\r\n[Groups]\r\n";
    for (int g = 1; g <= groups; ++g) {
        ini.append("Group").append(std::to_string(g)).append("=C:\\WINDOWS\\");
        ini.append(GroupFileName(g, groups)).append("\r\n");
    }
    ini += "Order=";
    for (int g = 1; g <= groups; ++g) ini.append(" ").append(std::to_string(g));
    ini += "\r\n";
    return ini;
}

void WriteGroups(const fs::path& windows, const LargeMachineShape& shape) {
    for (int g = 1; g <= shape.groups; ++g) {
        bool startup = g == shape.groups;
        host::GroupFile group;
        group.name = startup ? "StartUp" : "Group " + std::to_string(g);
        for (int i = 0; i < shape.itemsPerGroup; ++i) {
            char title[40];
            char command[96];
            std::snprintf(title, sizeof title, "Program %d.%d", g, i);
            if (startup) {
                // The remainder keeps the number at two digits, so the name fits the eight
                // characters that DOS allows.
                std::snprintf(command, sizeof command, "C:\\TOOLS\\START%02d.EXE /Q", i % 100);
            } else {
                std::snprintf(command, sizeof command, "C:\\APPS\\APP%03d\\PROG%02d.EXE", g,
                              i % 100);
            }
            host::GroupItem item;
            item.name = title;
            item.command = command;
            // Places the icons in rows of six: item 7 stands in column 1 of row 1, at x = 80 and y
            // = 70.
            item.x = static_cast<std::int16_t>(10 + 70 * (i % 6));
            item.y = static_cast<std::int16_t>(10 + 60 * (i / 6));
            group.items.push_back(item);
        }
        WriteHostFile(windows / GroupFileName(g, shape.groups), host::WriteGroupFile(group));
    }
}

// The protected tree and the list over it.  Every directory is covered by a
// wild-card line, every tenth directory also by a line for the directory
// itself, and single files by lines of their own until the list is full.
std::string ProtectionList(const LargeMachineShape& shape) {
    std::string list;
    char line[160];
    for (int d = 0; d < shape.treeDirectories; ++d) {
        std::snprintf(line, sizeof line, "C:\\SHARED\\PROJECTS\\P%03d,*.*,READONLY\r\n", d);
        list += line;
        // Picks directories 9, 19, 29 and so on. The empty field between the commas makes the line
        // apply to the directory and not to files in it.
        if (d % 10 == 9) {
            std::snprintf(line, sizeof line, "C:\\SHARED\\PROJECTS\\P%03d,,HIDE\r\n", d);
            list += line;
        }
    }
    for (int n = 0;; ++n) {
        // Goes through all directories before returning to the first, so the single-file lines
        // spread evenly over the tree however early the list fills up.
        int d = n % shape.treeDirectories;
        // Each further round moves 7 files on. With 100 files per directory, 7 shares no factor
        // with the count, so a directory's files all get a turn before one repeats. With 100
        // directories, n = 205 gives directory 5 and file 2 * 7 + 5 = 19.
        int f = (n / shape.treeDirectories * 7 + d) % shape.filesPerDirectory;
        std::snprintf(line, sizeof line,
                      "C:\\SHARED\\PROJECTS\\P%03d,FILE%04d.%s,READONLY,HIDE\r\n", d, f,
                      f % 10 == 0 ? "EXE" : "DAT");
        // Tested before the append, so no line is cut and no single-file line takes the list past
        // listBytes. At the default shape the directory lines use 4,110 bytes, which leaves room
        // for 1,151 lines of 52 bytes.
        if (list.size() + std::strlen(line) > static_cast<std::size_t>(shape.listBytes)) break;
        // On a small tree the files run out first; going on would repeat lines.
        if (n >= shape.treeFiles()) break;
        list += line;
    }
    return list;
}

void WriteTree(const fs::path& machine, const LargeMachineShape& shape) {
    for (int d = 0; d < shape.treeDirectories; ++d) {
        char dir[32];
        std::snprintf(dir, sizeof dir, "P%03d", d);
        fs::path folder = machine / "C" / "SHARED" / "PROJECTS" / dir;
        fs::create_directories(folder);
        for (int f = 0; f < shape.filesPerDirectory; ++f) {
            char name[32];
            // Names and extensions must follow the same pattern as in ProtectionList, every tenth
            // file an EXE, or the list would name files that don't exist.
            std::snprintf(name, sizeof name, "FILE%04d.%s", f, f % 10 == 0 ? "EXE" : "DAT");
            WriteHostFile(folder / name, Filler(name, 256));
        }
    }
}

// The user file, byte for byte: the header, then 99 records.
std::string UserFile(const LargeMachineShape& shape, LoginAccount& login) {
    std::string file =
        "OrvaneWard V2.0\nConfiguration File\nHolds user accounts - do not hand edit\n" +
        std::string(47, ' ') + "\n\n";
    file.push_back('\0');
    // The records follow directly after the header, so a text of another length would shift every
    // one of them.
    if (file.size() != USER_FILE_HEADER_SIZE) throw std::logic_error("user file header size");
    // At least two accounts are needed: slot 0 is the owner and the last filled slot is the login
    // account. With one, the owner would be given the restrictions of the login account.
    int accounts = std::clamp(shape.accounts, 2, USER_SLOTS);
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        USERRECORD record;
        // The record is written as raw bytes, so padding and unused fields must be zero too. Slots
        // past the last account stay zero throughout.
        std::memset(&record, 0, sizeof record);
        if (slot < accounts) {
            std::string password;
            // The owner keeps the zeros of the memset as level and restrictions, and has the same
            // password as the one put into the INI file.
            if (slot == 0) {
                std::snprintf(record.Name, sizeof record.Name, "Computer Owner");
                password = kOwnerPassword;
            } else {
                std::snprintf(record.Name, sizeof record.Name, "Pupil %02d of the evening class",
                              slot);
                char text[PASSWORD_SIZE];
                std::snprintf(text, sizeof text, "PW%02d", slot);
                password = text;
                record.Level = static_cast<WORD>(slot % 3 == 0 ? LEVEL_FLAGS : LEVEL_FULL);
                record.RestrictControl = 1;
                record.RestrictDos = static_cast<WORD>(slot % 2);
                record.SuppressLoad = 1;
                record.SuppressRun = 1;
                // Groups count from 1 here as well, so GroupHidden[0] stays unused. The pattern
                // alternates between accounts: slot 1 hides groups 2, 4, 6 and slot 2 hides groups
                // 1, 3, 5.
                for (int g = 1; g <= shape.groups && g < GROUP_SLOTS; ++g) {
                    record.GroupHidden[g] = static_cast<BYTE>((g + slot) % 2);
                }
            }
            // Runs after the general settings and overrides them. With 99 accounts this is slot
            // 98, whose password is "PW98".
            if (slot == accounts - 1) {
                // The account of the benchmarks: everything that the lock can do.
                record.Level = LEVEL_FULL;
                record.HideStartupGroup = 0;
                for (int g = 1; g <= shape.groups && g < GROUP_SLOTS; ++g)
                    record.GroupHidden[g] = 1;
                login.slot = slot;
                login.password = password;
            }
            // `login` has taken the plain password by now; only the record's copy is scrambled.
            // The cleared record leaves a zero after a shortened password.
            std::strncpy(record.Password, password.c_str(), PASSWORD_SIZE - 1);
            ScramblePassword(record.Password);
        }
        // The file takes its layout from USERRECORD as it lies in memory, so a change to the
        // struct or its packing changes the format. The size check after the loop catches a change
        // in length.
        file.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    if (file.size() != USER_FILE_SIZE) throw std::logic_error("user file size");
    return file;
}

}  // namespace

LargeMachineShape LargeMachineShape::ForScale(double scale) {
    auto scaled = [scale](int value) {
        // Rounds to the nearest whole number but never below 1: at scale 0.01 the 40 groups would
        // round to 0 and become 1.
        return std::max(1, static_cast<int>(std::lround(value * scale)));
    };
    LargeMachineShape shape;
    // One below GROUP_SLOTS, because group numbers start at 1 and the highest must still be a
    // valid index into GroupHidden.
    shape.groups = std::min(scaled(40), GROUP_SLOTS - 1);
    // A group file holds each item's icon and must stay below 64 KB, which
    // leaves room for about 80 items: Program Manager's own practical limit.
    shape.itemsPerGroup = std::min(scaled(50), 75);
    shape.winIniBytes = scaled(60 * 1024);
    shape.listBytes = std::min(scaled(64000), 64000);
    shape.treeDirectories = scaled(100);
    // Stays fixed so that the number of files grows in step with the scale: scale 2 gives 200
    // directories and 20,000 files, where scaling both would give 40,000.
    shape.filesPerDirectory = 100;
    // UserFile raises a result of 1 to 2, as it needs an owner and a login account.
    shape.accounts = std::min(scaled(99), USER_SLOTS);
    return shape;
}

LoginAccount MakeLargeMachine(const fs::path& directory, const LargeMachineShape& shape) {
    // Comes first, so that the lookups below find the names as the default machine spells them and
    // its real programs are kept.
    CopyDefaultMachine(directory);
    fs::path windows = WindowsDir(directory);
    fs::path system = FindHostPath(windows, "SYSTEM");
    if (system.empty()) system = windows / "SYSTEM";
    fs::path program = windows / "ORVANE" / "WARD";
    // Uses an existing product directory in its own spelling; the path set above serves only when
    // there is none.
    if (fs::path found = FindHostPath(windows, "ORVANE/WARD"); !found.empty()) program = found;
    fs::create_directories(program);

    // Windows' own files: what the start reads and the lock changes.
    WriteHostFile(InDir(windows, "WIN.INI"), WinIni(shape.winIniBytes));
    WriteHostFile(InDir(windows, "PROGMAN.INI"), ProgmanIni(shape.groups));
    WriteGroups(windows, shape);
    EnsureHostFile(InDir(system, "WINOLDAP.MOD"), Filler("WINOLDAP", 25 * 1024));
    EnsureHostFile(InDir(system, "WINOA386.MOD"), Filler("WINOA386", 35 * 1024));
    EnsureHostFile(InDir(system, "ORVGATE1.DLL"), Filler("ORVGATE1", 2048));
    EnsureHostFile(InDir(system, "ORVGATE2.DLL"), Filler("ORVGATE2", 2048));
    EnsureHostFile(InDir(system, "DESKWARD.BIN"), Filler("DESKWARD", 30 * 1024));
    EnsureHostFile(InDir(system, "ORV_GTH.DLL"), Filler("ORV_GTH", 8 * 1024));

    // The product's directory.
    for (const char* name : {"ORVWARD.EXE", "ORVGATE.EXE", "ORVGT.EXE", "ORVHOST.EXE",
                             "POWEROFF.EXE", "BALLOON.EXE", "ORV_BAL.DLL", "ORVWDBAL.HLP"}) {
        EnsureHostFile(InDir(program, name), Filler(name, 16 * 1024));
    }
    LoginAccount login;
    // UserFile also fills `login` while it builds the records, so this call must come before the
    // return.
    WriteHostFile(InDir(program, "ORVWARD.CFG"), UserFile(shape, login));
    WriteHostFile(InDir(program, "ORVWARD.PRT"), ProtectionList(shape));
    // Edits the INI file and doesn't replace it, so settings from the default machine remain
    // unless they are named here.
    AddOwnerPassword(windows, {{"Printer", "1"}, {"BubbleHelp", "1"}, {"MSOFFICE", "0"}});

    WriteTree(directory, shape);
    return login;
}

LoginAccount MakeDefaultMachine(const fs::path& directory) {
    CopyDefaultMachine(directory);
    AddOwnerPassword(WindowsDir(directory), {});
    // Nothing here writes a user file, so this account is valid only if the copied machine's file
    // holds it.
    return LoginAccount{1, ""};
}

}  // namespace bench
