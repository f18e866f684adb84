// deskward status: the lock state of a machine as it stands on disk, read
// through the platform and changing nothing.
#include <cstring>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "crt.h"
#include "deskward.h"
#include "dos.h"
#include "host/command_error.h"
#include "host/commands.h"
#include "host/machine_access.h"
#include "host/program_groups.h"
#include "host/protection_list_text.h"
#include "host/user_file.h"

using nlohmann::json;

namespace host {

namespace {

constexpr unsigned kAnyFile = _A_HIDDEN | _A_SYSTEM;
constexpr std::size_t kFilesShownPerLine = 12;
constexpr std::size_t kLoginsShown = 5;

std::string AttributeLetters(unsigned a) {
    std::string text;
    if (a & _A_RDONLY) text += 'R';
    if (a & _A_HIDDEN) text += 'H';
    if (a & _A_SYSTEM) text += 'S';
    if (a & _A_ARCH) text += 'A';
    if (a & _A_SUBDIR) text += 'D';
    return text.empty() ? "-" : text;
}

struct FileState {
    std::string path;
    bool exists = false;
    unsigned attributes = 0;
    std::int32_t size = 0;
};

FileState LookAt(const std::string& path) {
    FileState state;
    state.path = path;
    if (path.empty()) return state;
    std::optional<unsigned> attributes = FileAttributes(path);
    if (!attributes) return state;
    state.exists = true;
    state.attributes = *attributes;
    find_t found{};
    if (!(*attributes & _A_SUBDIR) && _dos_findfirst(path.c_str(), kAnyFile, &found) == 0) {
        state.size = found.size;
    }
    return state;
}

json FileJson(const FileState& f) {
    json j{{"path", f.path}, {"exists", f.exists}};
    if (f.exists) {
        j["attributes"] = f.attributes;
        j["attributeLetters"] = AttributeLetters(f.attributes);
        if (!(f.attributes & _A_SUBDIR)) j["size"] = f.size;
    }
    return j;
}

std::string FileLine(const FileState& f) {
    std::string path = f.path;
    if (path.size() < 40) path.resize(40, ' ');
    if (!f.exists) return path + "  missing";
    return path + "  " + AttributeLetters(f.attributes);
}

// Where a blocker module stands while it is missing under its own name.
std::string BlockerNote(const char* name) {
    const char* module = std::strcmp(name, "ORVGATE1.DLL") == 0   ? "WINOLDAP.MOD"
                         : std::strcmp(name, "ORVGATE2.DLL") == 0 ? "WINOA386.MOD"
                                                                  : nullptr;
    if (module == nullptr) return "";
    FileState standing = LookAt(SystemPath(module));
    if (standing.exists && standing.size <= 4096) return std::string("  (in place, as ") + module + ")";
    return "";
}

std::string DirectoryOf(WORD kind, const std::string& programDir) {
    char dir[PATH_SIZE];
    if (kind == DIR_PROGRAM) return programDir;
    UINT length = kind == DIR_SYSTEM ? GetSystemDirectory(dir, DIR_LIMIT) : GetWindowsDirectory(dir, DIR_LIMIT);
    if (length == 0 || length >= DIR_LIMIT) return "";
    return dir;
}

std::string JoinOrEmpty(const std::string& dir, const char* name) {
    char path[PATH_SIZE];
    if (!JoinPath(path, dir.c_str(), name)) return "";
    return path;
}

// ---- the parts of the state

json ProductFiles(std::ostringstream& text, bool& allProtected) {
    json j;
    std::string programDir;
    try {
        programDir = ProgramDirectory();
    } catch (const CommandError&) {
    }
    json files = json::array();
    allProtected = true;
    text << "Product files (R read-only, H hidden, S system, A archive; protected: RHS):\n";
    for (const FILEROW* row = ProgramFileTable; row->Name != NULL; ++row) {
        FileState f = LookAt(JoinOrEmpty(DirectoryOf(row->DirKind, programDir), row->Name));
        if (f.path.empty()) f.path = row->Name;
        bool isProtected = f.exists && (f.attributes & 7) == 7;
        if (f.exists && !isProtected) allProtected = false;
        json entry = FileJson(f);
        entry["name"] = row->Name;
        entry["protected"] = isProtected;
        files.push_back(entry);
        text << "  " << FileLine(f) << (f.exists ? "" : BlockerNote(row->Name)) << "\n";
    }
    FileState dir = LookAt(programDir);
    if (!dir.exists || (dir.attributes & 6) != 6) allProtected = false;
    text << "  " << FileLine(dir) << "  (the program directory; protected: HS)\n";
    j["files"] = files;
    j["programDirectory"] = FileJson(dir);
    j["allProtected"] = allProtected;
    text << "  " << (allProtected ? "All present files are protected." : "Not all of them are protected: the next start protects them.")
         << "\n";
    return j;
}

json ProgramManager(std::ostringstream& text, bool& locked) {
    json j;
    std::vector<ProgramGroup> groups = ProgramGroups();
    json visible = json::array();
    json parked = json::array();
    text << "Program Manager (PROGMAN.INI):\n";
    std::string visibleText, parkedText;
    for (const ProgramGroup& g : groups) {
        json entry{{"key", g.key}, {"number", g.number}, {"path", g.path},
                   {"title", g.title ? json(*g.title) : json(nullptr)}};
        std::string label = GroupLabel(g);
        if (g.parked) {
            parked.push_back(entry);
            parkedText += (parkedText.empty() ? "" : ", ") + label + " [" + g.key + "]";
        } else if (g.title || g.path.find_first_of(":\\.") != std::string::npos) {
            visible.push_back(entry);
            visibleText += (visibleText.empty() ? "" : ", ") + label;
        }
    }
    if (!parked.empty()) locked = true;
    text << "  Groups shown:   " << (visibleText.empty() ? "none" : visibleText) << "\n";
    text << "  Groups hidden:  " << (parkedText.empty() ? "none" : parkedText) << "\n";
    json restrictions = json::object();
    std::string restrictionText;
    for (const std::string& key : ProfileKeys("Restrictions", "PROGMAN.INI")) {
        std::string value = ProfileValue("Restrictions", key, "PROGMAN.INI");
        restrictions[key] = value;
        restrictionText += (restrictionText.empty() ? "" : ", ") + key + "=" + value;
    }
    if (!restrictions.empty()) locked = true;
    text << "  Restrictions:   " << (restrictionText.empty() ? "none" : restrictionText) << "\n";
    j["groups"] = visible;
    j["hiddenGroups"] = parked;
    j["restrictions"] = restrictions;
    return j;
}

json WinIni(std::ostringstream& text, bool& locked) {
    json j;
    text << "WIN.INI:\n";
    for (const char* key : {"load", "run"}) {
        char value[PATH_SIZE];
        char parkedValue[PATH_SIZE];
        GetProfileString("windows", key, "", value, sizeof(value));
        GetProfileString("OrvaneWard", key, "", parkedValue, sizeof(parkedValue));
        j["windows"][key] = value;
        j["parked"][key] = parkedValue[0] ? json(parkedValue) : json(nullptr);
        if (parkedValue[0]) locked = true;
        text << "  [windows] " << key << "=" << value;
        if (parkedValue[0]) text << "    moved aside: " << parkedValue;
        text << "\n";
    }
    FileState lck = LookAt(WindowsPath("WIN.LCK"));
    j["winLck"] = FileJson(lck);
    if (lck.exists) locked = true;
    text << "  Backup WIN.LCK: " << (lck.exists ? "present, " + AttributeLetters(lck.attributes) : "none") << "\n";
    return j;
}

json DosModules(std::ostringstream& text, bool& locked) {
    json j = json::array();
    text << "DOS applications (system directory):\n";
    struct Pair {
        const char* module;
        const char* setAside;
        const char* blocker;
    };
    for (const Pair& pair : {Pair{"WINOLDAP.MOD", "WINOLDAP.LCK", "ORVGATE1.DLL"},
                             Pair{"WINOA386.MOD", "WINOA386.LCK", "ORVGATE2.DLL"}}) {
        FileState module = LookAt(SystemPath(pair.module));
        FileState setAside = LookAt(SystemPath(pair.setAside));
        FileState blocker = LookAt(SystemPath(pair.blocker));
        std::string standing = !module.exists ? "missing" : module.size > 4096 ? "genuine" : "blocker";
        if (standing == "blocker") locked = true;
        j.push_back({{"module", FileJson(module)},
                     {"standing", standing},
                     {"setAside", FileJson(setAside)},
                     {"blocker", FileJson(blocker)}});
        text << "  " << pair.module << ": " << standing;
        if (module.exists) text << " (" << module.size << " bytes)";
        text << "; " << pair.setAside << ": "
             << (setAside.exists ? std::to_string(setAside.size) + " bytes" : "none") << "; " << pair.blocker
             << ": " << (blocker.exists ? std::to_string(blocker.size) + " bytes" : "none") << "\n";
    }
    return j;
}

json ProtectionList(std::ostringstream& text) {
    json j;
    std::string path;
    std::optional<std::string> bytes;
    try {
        path = ProgramFile("ORVWARD.PRT");
        bytes = ReadFileBytes(path);
    } catch (const CommandError&) {
    }
    j["path"] = path;
    j["exists"] = bytes.has_value();
    json lines = json::array();
    text << "Protection list " << path << ":" << (bytes ? "" : " none") << "\n";
    if (!bytes) {
        j["lines"] = lines;
        return j;
    }
    std::vector<ProtectionLine> parsed = ParseProtectionList(*bytes);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const ProtectionLine& line = parsed[i];
        json entry{{"number", i + 1}, {"text", line.text}, {"value", line.value}};
        text << "  " << (i + 1) << "  " << line.text << "  (" << AttributeWords(line.value) << ")\n";
        if (!line.problem.empty()) {
            entry["problem"] = line.problem;
            text << "       " << line.problem << "\n";
            lines.push_back(entry);
            continue;
        }
        std::string pattern = line.directory + "\\" + (line.name.empty() ? "*.*" : line.name);
        json files = json::array();
        find_t found{};
        std::size_t count = 0;
        if (pattern.size() <= kListLineLimit && _dos_findfirst(pattern.c_str(), kAnyFile, &found) == 0) {
            do {
                ++count;
                files.push_back({{"name", found.name},
                                 {"attributes", static_cast<unsigned char>(found.attrib)},
                                 {"attributeLetters", AttributeLetters(static_cast<unsigned char>(found.attrib))}});
                if (count <= kFilesShownPerLine) {
                    text << "       " << found.name << "  " << AttributeLetters(static_cast<unsigned char>(found.attrib))
                         << "\n";
                }
            } while (_dos_findnext(&found) == 0);
        }
        if (count == 0) text << "       no file matches\n";
        if (count > kFilesShownPerLine) text << "       ... and " << (count - kFilesShownPerLine) << " more\n";
        entry["files"] = files;
        lines.push_back(entry);
    }
    j["lines"] = lines;
    return j;
}

json LastLogins(std::ostringstream& text) {
    json j = json::array();
    std::string path;
    try {
        path = ProgramFile("ORVWARD.LOG");
    } catch (const CommandError&) {
    }
    std::vector<std::string> entries;
    if (!path.empty()) {
        if (crt::FILE* log = crt::fopen(path.c_str(), "r")) {
            char buffer[512];
            std::string line;
            while (crt::fgets(buffer, sizeof(buffer), log) != nullptr) {
                line += buffer;
                if (!line.empty() && line.back() == '\n') {
                    line.pop_back();
                    if (!line.empty()) entries.push_back(line);
                    line.clear();
                }
            }
            if (!line.empty()) entries.push_back(line);
            crt::fclose(log);
        }
    }
    text << "Last logins (ORVWARD.LOG):" << (entries.empty() ? " none" : "") << "\n";
    std::size_t first = entries.size() > kLoginsShown ? entries.size() - kLoginsShown : 0;
    for (std::size_t i = first; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        std::size_t tab = e.find('\t');
        std::string name = e.substr(0, tab);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        std::string when = tab == std::string::npos ? "" : e.substr(tab + 1);
        for (char& c : when) {
            if (c == '\t') c = ' ';
        }
        j.push_back({{"name", name}, {"when", when}});
        text << "  " << when << "  " << name << "\n";
    }
    char userNo[16];
    GetPrivateProfileString(SETTINGS_SECTION, "UserNo", "", userNo, sizeof(userNo), FAMILY_FILE);
    if (userNo[0]) {
        int slot = std::atoi(userNo);
        std::optional<std::string> name = AccountName(slot);
        text << "  Last account logged in: slot " << slot << (name ? " (" + *name + ")" : std::string()) << "\n";
    }
    return j;
}

}  // namespace

int StatusCommand(const std::string& directory, bool json) {
    auto session = OpenMachine(directory);
    std::ostringstream text;
    bool locked = false;
    bool allProtected = false;
    nlohmann::json j;
    j["productFiles"] = ProductFiles(text, allProtected);
    j["programManager"] = ProgramManager(text, locked);
    j["winIni"] = WinIni(text, locked);
    j["dosModules"] = DosModules(text, locked);
    j["protectionList"] = ProtectionList(text);
    j["logins"] = LastLogins(text);
    j["locked"] = locked;
    if (json) {
        std::cout << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << "Machine " << directory << ": "
                  << (locked ? "LOCKED (a restricted account's lock is in force until the next start)"
                             : "unlocked")
                  << "\n\n"
                  << text.str();
    }
    return kExitOk;
}

}  // namespace host
