// deskward status: the lock state of a machine as it stands on disk, read
// through the platform and changing nothing.
#include <strings.h>

#include <cctype>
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
#include "host/status_parts.h"
#include "host/text_layout.h"
#include "host/user_file.h"
#include "host/visible_text.h"
#include "lockdown/lock_definition.h"

using nlohmann::json;

namespace host {

namespace {

// Reports the lock state of one machine as a single word, as JSON or as text. StatusCommand opens
// the machine for looking only and holds the session to its end, because the functions that read
// files and INI values take no session argument. One LockAnalysis feeds both AnalysisJson and the
// text functions, while ProductFiles fills its JSON and its text in one pass. The other JSON
// functions read the disk and the INI files themselves. Names and paths go through Visible for the
// text, but stand unchanged in the JSON.
constexpr unsigned kAnyFile = _A_HIDDEN | _A_SYSTEM;
// Text and JSON both show at most this many logins, taken from the end of the log.
constexpr std::size_t kLoginsShown = 5;

// The letters come in the fixed order RHSAD: 0x07 gives RHS and 0x21 gives RA. With none of the
// five bits set the result is a dash, so the column is never blank.
std::string AttributeLetters(unsigned a) {
    std::string text;
    if (a & _A_RDONLY) text += 'R';
    if (a & _A_HIDDEN) text += 'H';
    if (a & _A_SYSTEM) text += 'S';
    if (a & _A_ARCH) text += 'A';
    if (a & _A_SUBDIR) text += 'D';
    return text.empty() ? "-" : text;
}

// What LookAt found at a path. The attributes mean something only while exists is true, and size
// stays 0 for a directory or when the find call fails.
struct FileState {
    std::string path;
    bool exists = false;
    unsigned attributes = 0;
    std::int32_t size = 0;
};

FileState LookAt(const std::string& path) {
    FileState state;
    state.path = path;
    // An empty path counts as a missing file, so callers can pass on the empty result of
    // JoinOrEmpty without a test of their own.
    if (path.empty()) return state;
    std::optional<unsigned> attributes = FileAttributes(path);
    if (!attributes) return state;
    state.exists = true;
    state.attributes = *attributes;
    find_t found{};
    // A DOS search leaves out hidden and system files unless the mask asks for them, and protected
    // product files carry both attributes. Without kAnyFile their size would stay 0.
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
        // A directory gets no size key at all, rather than a 0 that looks measured.
        if (!(f.attributes & _A_SUBDIR)) j["size"] = f.size;
    }
    return j;
}

std::string UpperName(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string FileLine(const FileState& f, const std::string& missing = "missing") {
    std::string path = f.path;
    if (path.size() < 40) path.resize(40, ' ');
    if (!f.exists) return path + "  " + missing;
    return path + "  " + AttributeLetters(f.attributes);
}

// Where a blocker module stands while it is not under its own name: in the
// place of the Windows module, as a lock puts it, which is no fault.
std::string BlockerPlace(const char* name) {
    for (const MODULEPAIR& pair : ModulePairs) {
        if (strcasecmp(name, pair.Blocker) != 0) continue;
        FileState standing = LookAt(SystemPath(pair.Module));
        if (standing.exists && standing.size <= BLOCKER_MODULE_LIMIT)
            return "in place as " + UpperName(pair.Module);
    }
    return "";
}

// Turns the directory kind of a table row into a path. DIR_PROGRAM gives back the caller's
// directory, DIR_SYSTEM asks for the system directory, and any other kind gets the Windows
// directory.
std::string DirectoryOf(WORD kind, const std::string& programDir) {
    char dir[PATH_SIZE];
    if (kind == DIR_PROGRAM) return programDir;
    UINT length = kind == DIR_SYSTEM ? GetSystemDirectory(dir, DIR_LIMIT)
                                     : GetWindowsDirectory(dir, DIR_LIMIT);
    // Windows returns 0 on failure and the size it needs when the buffer is too small. In both
    // cases the buffer holds no usable path, so the answer is empty.
    if (length == 0 || length >= DIR_LIMIT) return "";
    return dir;
}

// Turns a failed JoinPath into an empty string, which LookAt then reports as missing.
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
        std::string place = f.exists ? "" : BlockerPlace(row->Name);
        if (!place.empty()) entry["inPlaceOf"] = place.substr(place.rfind(' ') + 1);
        files.push_back(entry);
        text << "  " << Visible(place.empty() ? FileLine(f) : FileLine(f, place)) << "\n";
    }
    FileState dir = LookAt(programDir);
    if (!dir.exists || (dir.attributes & 6) != 6) allProtected = false;
    text << "  " << Visible(FileLine(dir)) << "  (program directory: HS)\n";
    FileState badBackup = LookAt(WindowsPath(BAD_BACKUP_FILE));
    if (badBackup.exists) {
        text << "  " << Visible(FileLine(badBackup)) << "  (not a WIN.INI, set aside)\n";
    }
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
    for (const std::string& key : ProfileKeys(RESTRICTIONS_SECTION, PROGMAN_FILE)) {
        restrictions[key] = ProfileValue(RESTRICTIONS_SECTION, key, PROGMAN_FILE);
    }
    j["groups"] = visible;
    j["hiddenGroups"] = parked;
    j["restrictions"] = restrictions;
    return j;
}

json WinIniJson() {
    json j;
    for (const char* key : {"load", "run"}) {
        std::string value = ProfileValue(WINDOWS_SECTION, key, WIN_INI_NAME);
        std::string parkedValue = ProfileValue(PARKING_SECTION, key, WIN_INI_NAME);
        j["windows"][key] = value;
        j["parked"][key] = parkedValue.empty() ? json(nullptr) : json(parkedValue);
    }
    j["winLck"] = FileJson(LookAt(WindowsPath(BACKUP_FILE)));
    // A backup that held no key in [windows], set aside by a start.
    j["badBackup"] = FileJson(LookAt(WindowsPath(BAD_BACKUP_FILE)));
    return j;
}

json DosModulesJson() {
    json j = json::array();
    for (const MODULEPAIR& pair : ModulePairs) {
        FileState module = LookAt(SystemPath(UpperName(pair.Module).c_str()));
        std::string standing = !module.exists                       ? "missing"
                               : module.size > BLOCKER_MODULE_LIMIT ? "genuine"
                                                                    : "blocker";
        j.push_back({{"module", FileJson(module)},
                     {"standing", standing},
                     {"setAside", FileJson(LookAt(SystemPath(UpperName(pair.SetAside).c_str())))},
                     {"blocker", FileJson(LookAt(SystemPath(UpperName(pair.Blocker).c_str())))}});
    }
    return j;
}

json ProtectionListJson() {
    json j;
    std::string path;
    std::optional<std::string> bytes;
    // A CommandError from either call leaves bytes empty, so the list is reported without lines
    // and the rest of the status still appears.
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
            // The number counts the parsed entries from 1.
            json entry{{"number", i + 1}, {"text", line.text}, {"value", line.value}};
            // An entry with a problem is reported with its reason and skips the search, so it has
            // no files key. An empty files array means instead that the entry was sound but no
            // file was found.
            if (!line.problem.empty()) {
                entry["problem"] = line.problem;
                lines.push_back(entry);
                continue;
            }
            // A line without a file name covers its whole directory: C:\DOCS becomes C:\DOCS\*.*.
            std::string pattern = line.directory + "\\" + (line.name.empty() ? "*.*" : line.name);
            json files = json::array();
            find_t found{};
            // The length is tested first, so an overlong pattern never reaches the DOS call and
            // its files array stays empty.
            if (pattern.size() <= kListLineLimit &&
                _dos_findfirst(pattern.c_str(), kAnyFile, &found) == 0) {
                // _dos_findfirst has already filled in the first match, so the body must run
                // before _dos_findnext replaces it.
                do {
                    // Going through unsigned char keeps an attribute byte with its top bit set
                    // from being sign-extended into a huge number where char is signed.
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

// The when text is passed on as it stands; time is null when the entry has no ISO form.
json LoginEntryJson(const LoginEntry& e) {
    return {{"name", e.name}, {"when", e.when}, {"time", e.iso ? json(*e.iso) : json(nullptr)}};
}

// ---- the text

std::string Quoted(const std::string& text) { return "\"" + Visible(text) + "\""; }

std::string Headline(const std::string& directory, const LockAnalysis& a) {
    std::string text = "Machine " + Visible(directory) + ": " + StateHeadlineWord(a.state) + "\n";
    std::string holder = HolderText(a);
    bool restricted = a.holder.name && a.holder.level != LEVEL_UNRESTRICTED;
    if (a.otherLastLogin) {
        text += "  The records disagree: ORVANE.INI UserNo names " + holder +
                ", while the log's last login is " + Quoted(a.otherLastLogin->name) + " at " +
                WhenText(*a.otherLastLogin) + ". The lock is judged against both.\n";
        if (!a.otherMissing.empty()) {
            std::string names;
            for (const std::string& n : a.otherMissing) names += (names.empty() ? "" : ", ") + n;
            text += "  Not in force for " + Quoted(a.otherLastLogin->name) + ": " + Visible(names) +
                    ".\n";
        }
    } else if (a.state == LockState::Locked) {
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
    if (a.protectionLifted) {
        text +=
            "  Its protection list is lifted, as a start that ended at the password prompt "
            "leaves it (every start lifts it before the dialog). The next restricted login "
            "applies it again.\n";
    }
    return text;
}

std::string PiecesText(const LockAnalysis& a) {
    if (a.pieces.empty()) return "";
    std::string text = "The lock, piece by piece:\n";
    for (const LockPiece& p : a.pieces) {
        const char* mark = !p.asked            ? "left over    "
                           : p.inForce         ? "in force     "
                           : p.liftedForPrompt ? "lifted       "
                                               : "NOT in force ";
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
    // Pads the label to the value column; a label too long for it would be cut off.
    head.resize(column, ' ');
    if (values.empty()) return head + none + "\n";
    // text gathers the whole row, while line mirrors only the current output line, so that its
    // size gives the width used so far.
    std::string text = head, line = head;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The comma belongs to the item, so it is counted in the width and never starts a line.
        std::string item = values[i] + (i + 1 < values.size() ? "," : "");
        // The 1 is the blank before the item: with kColumns at 80, a line of 70 takes an item of 9
        // but not one of 10. The first test keeps the first item of a line in place even when it
        // is too long, so no line is left empty.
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
        // The first entry follows the label; later ones are indented to stand under it.
        if (i > 0) text += "                     ";
        // Value 3 combines both attributes and 2 is hidden alone; any other value is worded as
        // read-only.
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
    // The comparison keeps the unsigned subtraction from wrapping on a short log: 7 entries start
    // at index 2, 3 entries at 0.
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
                  {"levelWords", a.holder.name ? json(LevelWords(a.holder.level)) : json(nullptr)},
                  {"inMemory", a.holder.inMemory}};
    }
    j["holder"] = holder;
    j["protectionLifted"] = a.protectionLifted;
    j["recordsDisagree"] = a.otherLastLogin.has_value();
    j["notInForceForLastLogged"] = a.otherMissing;
    j["lastLoggedName"] = a.otherLastLogin ? json(a.otherLastLogin->name)
                          : a.since        ? json(a.since->name)
                                           : json(nullptr);
    j["since"] = a.since ? LoginEntryJson(*a.since) : json(nullptr);
    json pieces = json::array();
    for (const LockPiece& p : a.pieces) {
        pieces.push_back({{"id", p.id},
                          {"what", p.what},
                          {"asked", p.asked},
                          {"inForce", p.inForce},
                          {"partial", p.partial},
                          {"liftedForPrompt", p.liftedForPrompt},
                          {"detail", p.detail.empty() ? json(nullptr) : json(p.detail)}});
    }
    j["pieces"] = pieces;
    const Desktop& d = a.desktop;
    json desktop;
    auto groups = [](const std::vector<ShownGroup>& list) {
        json out = json::array();
        // A group is named alike shown or hidden: "Group2" for number 2,
        // though the lock parks it as GROUP2; "storedKey" is the spelling
        // PROGMAN.INI holds now.
        for (const ShownGroup& g : list) {
            std::string key = g.number >= 0 ? "Group" + std::to_string(g.number) : g.key;
            out.push_back({{"title", g.title},
                           {"key", key},
                           {"storedKey", g.key},
                           {"number", g.number >= 0 ? json(g.number) : json(nullptr)},
                           {"path", g.path}});
        }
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

// The log's own time, and the day in words beside it: "02/01/27" alone does
// not say which number is the day.
std::string WhenText(const LoginEntry& entry) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    std::string text = Visible(entry.when);
    if (!entry.iso) return text;
    int year = std::stoi(entry.iso->substr(0, 4));
    int month = std::stoi(entry.iso->substr(5, 2));
    int day = std::stoi(entry.iso->substr(8, 2));
    if (month < 1 || month > 12) return text;
    return text + " (" + std::to_string(day) + " " + kMonths[month - 1] + " " +
           std::to_string(year) + ")";
}

std::string HolderText(const LockAnalysis& a) {
    const LockHolder& h = a.holder;
    if (!h.slot) return "";
    std::string text;
    if (h.name) {
        text = Quoted(*h.name) + " (slot " + std::to_string(*h.slot) + ", " + LevelWords(h.level) +
               (h.inMemory ? ", held in memory: no user file can be read" : "") + ")";
    } else {
        text = "slot " + std::to_string(*h.slot) + ", which holds no account now";
    }
    if (a.since) text += " since " + WhenText(*a.since);
    return text;
}

std::string StateHeadlineWord(LockState state) {
    switch (state) {
        case LockState::Locked:
            return "LOCKED";
        case LockState::PartlyLocked:
            return "PARTLY LOCKED";
        case LockState::Unlocked:
            return "unlocked";
    }
    return "unlocked";
}

nlohmann::json MachineStatusJson(const LockAnalysis& analysis) {
    std::ostringstream files;
    bool allProtected = false;
    json j = AnalysisJson(analysis);
    j["locked"] = analysis.state == LockState::Locked;
    j["partlyLocked"] = analysis.state == LockState::PartlyLocked;
    j["productFiles"] = ProductFiles(files, allProtected);
    j["programManager"] = ProgramManagerJson();
    j["winIni"] = WinIniJson();
    j["dosModules"] = DosModulesJson();
    j["protectionList"] = ProtectionListJson();
    std::vector<LoginEntry> log = ReadLoginLog();
    json logins = json::array();
    std::size_t first = log.size() > kLoginsShown ? log.size() - kLoginsShown : 0;
    for (std::size_t i = first; i < log.size(); ++i) logins.push_back(LoginEntryJson(log[i]));
    j["logins"] = logins;
    return j;
}

// StatusCommand uses these codes only for --check; its full reports return kExitOk whatever the
// state.
int StatusExitCode(LockState state) {
    switch (state) {
        case LockState::Unlocked:
            return kExitOk;
        case LockState::Locked:
            return kExitStatusLocked;
        case LockState::PartlyLocked:
            return kExitStatusPartlyLocked;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return kExitOk;
}

int StatusCommand(const StatusOptions& options) {
    if (options.directories.size() > 1) return LabStatusCommand(options);
    const std::string& directory = options.directories.front();
    auto held = OpenMachine(directory, Access::Look);
    LockAnalysis analysis = AnalyseLock();
    if (options.check) {
        std::cout << LockStateName(analysis.state) << "\n";
        return StatusExitCode(analysis.state);
    }
    if (options.json) {
        std::cout << MachineStatusJson(analysis).dump(2, ' ', false, json::error_handler_t::replace)
                  << "\n";
        return kExitOk;
    }
    std::ostringstream files;
    bool allProtected = false;
    ProductFiles(files, allProtected);
    std::vector<LoginEntry> log = ReadLoginLog();
    std::cout << FitColumns(Headline(directory, analysis) + "\n" + PiecesText(analysis) +
                            DesktopText(analysis.desktop) + files.str() + "\n" + LoginsText(log));
    return kExitOk;
}

}  // namespace host
