// deskward status: the lock state of a machine as it stands on disk, read
// through the platform and changing nothing.
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "crt.h"
#include "deskward.h"
#include "dos.h"
#include "host/command_error.h"
#include "host/commands.h"
#include "host/lock_state.h"
#include "host/login_log.h"
#include "host/machine_access.h"
#include "host/program_groups.h"
#include "host/protection_list_text.h"
#include "host/text_layout.h"
#include "host/user_file.h"
#include "host/visible_text.h"

using nlohmann::json;

namespace host {

namespace {

constexpr unsigned kAnyFile = _A_HIDDEN | _A_SYSTEM;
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
    if (standing.exists && standing.size <= 4096)
        return std::string("  (in place, as ") + module + ")";
    return "";
}

std::string DirectoryOf(WORD kind, const std::string& programDir) {
    char dir[PATH_SIZE];
    if (kind == DIR_PROGRAM) return programDir;
    UINT length = kind == DIR_SYSTEM ? GetSystemDirectory(dir, DIR_LIMIT)
                                     : GetWindowsDirectory(dir, DIR_LIMIT);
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
        text << "  " << Visible(FileLine(f)) << (f.exists ? "" : BlockerNote(row->Name)) << "\n";
    }
    FileState dir = LookAt(programDir);
    if (!dir.exists || (dir.attributes & 6) != 6) allProtected = false;
    text << "  " << Visible(FileLine(dir)) << "  (program directory: HS)\n";
    j["files"] = files;
    j["programDirectory"] = FileJson(dir);
    j["allProtected"] = allProtected;
    text << "  "
         << (allProtected ? "All present files are protected."
                          : "Not all of them are protected: the next start protects them.")
         << "\n";
    return j;
}

json ProgramManagerJson() {
    json j;
    json visible = json::array();
    json parked = json::array();
    for (const ProgramGroup& g : ProgramGroups()) {
        json entry{{"key", g.key},
                   {"number", g.number},
                   {"path", g.path},
                   {"title", g.title ? json(*g.title) : json(nullptr)}};
        if (g.parked) {
            parked.push_back(entry);
        } else if (g.title || g.path.find_first_of(":\\.") != std::string::npos) {
            visible.push_back(entry);
        }
    }
    json restrictions = json::object();
    for (const std::string& key : ProfileKeys("Restrictions", "PROGMAN.INI")) {
        restrictions[key] = ProfileValue("Restrictions", key, "PROGMAN.INI");
    }
    j["groups"] = visible;
    j["hiddenGroups"] = parked;
    j["restrictions"] = restrictions;
    return j;
}

json WinIniJson() {
    json j;
    for (const char* key : {"load", "run"}) {
        std::string value = ProfileValue("windows", key, "WIN.INI");
        std::string parkedValue = ProfileValue("OrvaneWard", key, "WIN.INI");
        j["windows"][key] = value;
        j["parked"][key] = parkedValue.empty() ? json(nullptr) : json(parkedValue);
    }
    j["winLck"] = FileJson(LookAt(WindowsPath("WIN.LCK")));
    return j;
}

json DosModulesJson() {
    json j = json::array();
    struct Pair {
        const char* module;
        const char* setAside;
        const char* blocker;
    };
    for (const Pair& pair : {Pair{"WINOLDAP.MOD", "WINOLDAP.LCK", "ORVGATE1.DLL"},
                             Pair{"WINOA386.MOD", "WINOA386.LCK", "ORVGATE2.DLL"}}) {
        FileState module = LookAt(SystemPath(pair.module));
        std::string standing = !module.exists       ? "missing"
                               : module.size > 4096 ? "genuine"
                                                    : "blocker";
        j.push_back({{"module", FileJson(module)},
                     {"standing", standing},
                     {"setAside", FileJson(LookAt(SystemPath(pair.setAside)))},
                     {"blocker", FileJson(LookAt(SystemPath(pair.blocker)))}});
    }
    return j;
}

json ProtectionListJson() {
    json j;
    std::string path;
    std::optional<std::string> bytes;
    try {
        path = ProgramFile("ORVWARD.PRT");
        bytes = ReadFileBytes(path, kListFileLimit);
    } catch (const CommandError&) {
    }
    j["path"] = path;
    j["exists"] = bytes.has_value();
    json lines = json::array();
    if (bytes) {
        std::vector<ProtectionLine> parsed = ParseProtectionList(*bytes);
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            const ProtectionLine& line = parsed[i];
            json entry{{"number", i + 1}, {"text", line.text}, {"value", line.value}};
            if (!line.problem.empty()) {
                entry["problem"] = line.problem;
                lines.push_back(entry);
                continue;
            }
            std::string pattern = line.directory + "\\" + (line.name.empty() ? "*.*" : line.name);
            json files = json::array();
            find_t found{};
            if (pattern.size() <= kListLineLimit &&
                _dos_findfirst(pattern.c_str(), kAnyFile, &found) == 0) {
                do {
                    unsigned a = static_cast<unsigned char>(found.attrib);
                    files.push_back({{"name", found.name},
                                     {"attributes", a},
                                     {"attributeLetters", AttributeLetters(a)}});
                } while (_dos_findnext(&found) == 0);
            }
            entry["files"] = files;
            lines.push_back(entry);
        }
    }
    j["lines"] = lines;
    return j;
}

json LoginEntryJson(const LoginEntry& e) {
    return {{"name", e.name}, {"when", e.when}, {"time", e.iso ? json(*e.iso) : json(nullptr)}};
}

// ---- the text

std::string Quoted(const std::string& text) { return "\"" + Visible(text) + "\""; }

std::string HolderText(const LockAnalysis& a) {
    const LockHolder& h = a.holder;
    if (!h.slot) return "";
    std::string text;
    if (h.name) {
        text = Quoted(*h.name) + " (slot " + std::to_string(*h.slot) + ", " + LevelWords(h.level) +
               ")";
    } else {
        text = "slot " + std::to_string(*h.slot) + ", which holds no account now";
    }
    if (a.since) text += " since " + Visible(a.since->when);
    return text;
}

std::string Headline(const std::string& directory, const LockAnalysis& a) {
    std::string text = "Machine " + Visible(directory) + ": ";
    switch (a.state) {
        case LockState::Locked:
            text += "LOCKED";
            break;
        case LockState::PartlyLocked:
            text += "PARTLY LOCKED";
            break;
        case LockState::Unlocked:
            text += "unlocked";
            break;
    }
    text += "\n";
    std::string holder = HolderText(a);
    bool restricted = a.holder.name && a.holder.level != LEVEL_UNRESTRICTED;
    if (a.state == LockState::Locked) {
        text += "  Held by " + holder + ".\n";
    } else if (a.state == LockState::PartlyLocked) {
        text += restricted ? "  The lock of " + holder + " is not whole.\n"
                           : "  Pieces of a lock are left while the last login, " +
                                 (holder.empty() ? std::string("nobody's") : holder) +
                                 ", asks for none.\n";
    } else if (!holder.empty()) {
        text += restricted ? "  The lock of " + holder + " is gone entirely.\n"
                           : "  Last login: " + holder + ".\n";
    } else {
        text += "  Nobody has logged in yet.\n";
    }
    return text;
}

std::string PiecesText(const LockAnalysis& a) {
    if (a.pieces.empty()) return "";
    std::string text = "The lock, piece by piece:\n";
    for (const LockPiece& p : a.pieces) {
        const char* mark =
            p.asked ? (p.inForce ? "in force     " : "NOT in force ") : "left over    ";
        text += "  " + std::string(mark) + Visible(p.what) + "\n";
        if (!p.detail.empty()) text += "                 " + Visible(p.detail) + "\n";
    }
    return text + "\n";
}

// "  Label:   value, value, ..." with the values carried on under the first.
std::string Row(const std::string& label, const std::vector<std::string>& values,
                const char* none = "none") {
    const std::size_t column = 21;
    std::string head = "  " + label;
    head.resize(column, ' ');
    if (values.empty()) return head + none + "\n";
    std::string text = head, line = head;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string item = values[i] + (i + 1 < values.size() ? "," : "");
        if (line.size() > column && line.size() + 1 + item.size() > kColumns) {
            text += "\n" + std::string(column, ' ');
            line = std::string(column, ' ');
        } else if (line.size() > column) {
            text += " ";
            line += " ";
        }
        text += item;
        line += item;
    }
    return text + "\n";
}

std::string DesktopText(const Desktop& d) {
    std::vector<std::string> shown, hidden, restrictions;
    for (const ShownGroup& g : d.groupsShown) shown.push_back(Visible(g.title));
    for (const ShownGroup& g : d.groupsHidden) hidden.push_back(Visible(g.title));
    for (const auto& [key, value] : d.restrictions)
        restrictions.push_back(Visible(key + "=" + value));
    std::string text = "The desktop a user gets now:\n";
    text += Row("Groups shown:", shown);
    text += Row("Groups hidden:", hidden);
    text += Row("Restrictions:", restrictions);
    text += "  DOS applications:  " + d.dosDetail + "\n";
    text += "  load= in force:    " + (d.load ? Visible(*d.load) : std::string("none")) + "\n";
    text += "  run= in force:     " + (d.run ? Visible(*d.run) : std::string("none")) + "\n";
    text += "  Protection list:   ";
    if (d.protection.empty()) text += "no line applies\n";
    for (std::size_t i = 0; i < d.protection.size(); ++i) {
        const ProtectionSummary& p = d.protection[i];
        if (i > 0) text += "                     ";
        std::string words = p.value == 3   ? "read-only and hidden"
                            : p.value == 2 ? "hidden"
                                           : "read-only";
        text += Visible(p.line) + ": " + std::to_string(p.keeping.size()) + " of " +
                std::to_string(p.matching) + (p.matching == 1 ? " file " : " files ") + words +
                "\n";
    }
    return text + "\n";
}

std::string LoginsText(const std::vector<LoginEntry>& log) {
    std::string text =
        std::string("Last logins (ORVWARD.LOG):") + (log.empty() ? " none" : "") + "\n";
    std::size_t first = log.size() > kLoginsShown ? log.size() - kLoginsShown : 0;
    for (std::size_t i = first; i < log.size(); ++i) {
        text += "  " + Visible(log[i].when) + "  " + Visible(log[i].name) + "\n";
    }
    return text;
}

json AnalysisJson(const LockAnalysis& a) {
    json j;
    j["state"] = LockStateName(a.state);
    json holder = nullptr;
    if (a.holder.slot) {
        holder = {{"slot", *a.holder.slot},
                  {"name", a.holder.name ? json(*a.holder.name) : json(nullptr)},
                  {"level", a.holder.name ? json(a.holder.level) : json(nullptr)},
                  {"levelWords", a.holder.name ? json(LevelWords(a.holder.level)) : json(nullptr)}};
    }
    j["holder"] = holder;
    j["since"] = a.since ? LoginEntryJson(*a.since) : json(nullptr);
    json pieces = json::array();
    for (const LockPiece& p : a.pieces) {
        pieces.push_back({{"id", p.id},
                          {"what", p.what},
                          {"asked", p.asked},
                          {"inForce", p.inForce},
                          {"detail", p.detail.empty() ? json(nullptr) : json(p.detail)}});
    }
    j["pieces"] = pieces;
    const Desktop& d = a.desktop;
    json desktop;
    auto groups = [](const std::vector<ShownGroup>& list) {
        json out = json::array();
        for (const ShownGroup& g : list)
            out.push_back({{"title", g.title}, {"key", g.key}, {"path", g.path}});
        return out;
    };
    desktop["groupsShown"] = groups(d.groupsShown);
    desktop["groupsHidden"] = groups(d.groupsHidden);
    json restrictions = json::object();
    for (const auto& [key, value] : d.restrictions) restrictions[key] = value;
    desktop["restrictions"] = restrictions;
    desktop["dosApplicationsStart"] = d.dosApplicationsStart;
    desktop["dos"] = d.dosDetail;
    desktop["load"] = d.load ? json(*d.load) : json(nullptr);
    desktop["run"] = d.run ? json(*d.run) : json(nullptr);
    json protection = json::array();
    for (const ProtectionSummary& p : d.protection) {
        json keeping = json::array();
        for (const ProtectedFile& f : p.keeping) {
            keeping.push_back(
                {{"path", f.path}, {"attributeLetters", AttributeLetters(f.attributes)}});
        }
        protection.push_back({{"line", p.line},
                              {"attributes", AttributeWords(p.value)},
                              {"matching", p.matching},
                              {"keeping", keeping}});
    }
    desktop["protection"] = protection;
    j["desktop"] = desktop;
    return j;
}

}  // namespace

int StatusExitCode(LockState state) {
    switch (state) {
        case LockState::Unlocked:
            return kExitOk;
        case LockState::Locked:
            return kExitStatusLocked;
        case LockState::PartlyLocked:
            return kExitStatusPartlyLocked;
    }
    return kExitOk;
}

int StatusCommand(const StatusOptions& options) {
    auto held = OpenMachine(options.directory, Access::Look);
    LockAnalysis analysis = AnalyseLock();
    if (options.check) {
        std::cout << LockStateName(analysis.state) << "\n";
        return StatusExitCode(analysis.state);
    }
    std::ostringstream files;
    bool allProtected = false;
    json productFiles = ProductFiles(files, allProtected);
    std::vector<LoginEntry> log = ReadLoginLog();
    if (options.json) {
        json j = AnalysisJson(analysis);
        j["locked"] = analysis.state == LockState::Locked;
        j["partlyLocked"] = analysis.state == LockState::PartlyLocked;
        j["productFiles"] = productFiles;
        j["programManager"] = ProgramManagerJson();
        j["winIni"] = WinIniJson();
        j["dosModules"] = DosModulesJson();
        j["protectionList"] = ProtectionListJson();
        json logins = json::array();
        std::size_t first = log.size() > kLoginsShown ? log.size() - kLoginsShown : 0;
        for (std::size_t i = first; i < log.size(); ++i) logins.push_back(LoginEntryJson(log[i]));
        j["logins"] = logins;
        std::cout << j.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    std::cout << FitColumns(Headline(options.directory, analysis) + "\n" + PiecesText(analysis) +
                            DesktopText(analysis.desktop) + files.str() + "\n" + LoginsText(log));
    return kExitOk;
}

}  // namespace host
