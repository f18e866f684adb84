// Working out the lock of a machine from what stands on disk.
#include "host/lock_state.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "dos.h"
#include "host/command_error.h"
#include "host/machine_access.h"
#include "host/program_groups.h"
#include "host/protection_list_text.h"
#include "host/user_file.h"
#include "lockdown/lock_definition.h"
#include "lockdown/profile_keys.h"

namespace host {

namespace {

// DOS searches pass over hidden and system files unless these bits are given, and a lock may well
// have set them.
constexpr unsigned kAnyFile = _A_HIDDEN | _A_SYSTEM;

// Only ASCII letters change, whatever the locale, so ids built from the result are the same on
// each host.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The size of a file in the system directory, or nothing when it is not there.
std::optional<std::uint32_t> SystemFileSize(const char* name) {
    find_t found{};
    if (_dos_findfirst(SystemPath(name), kAnyFile, &found) != 0) return std::nullopt;
    return found.size;
}

bool IsBlocker(const std::optional<std::uint32_t>& size) {
    return size && static_cast<long>(*size) <= BLOCKER_MODULE_LIMIT;
}

// The slot of the last login, from UserNo in the family file. The number is not checked against
// USER_SLOTS here; HolderOf does that before it indexes the records.
std::optional<int> LastLoginSlot() {
    char userNo[16];
    GetPrivateProfileString(SETTINGS_SECTION, "UserNo", "", userNo, sizeof(userNo), FAMILY_FILE);
    if (userNo[0] == '\0') return std::nullopt;
    char* end = nullptr;
    long slot = std::strtol(userNo, &end, 10);
    // Only text without a leading number is refused: "7 x" gives 7, "x" gives nothing.
    if (end == userNo) return std::nullopt;
    return static_cast<int>(slot);
}

// The tools by their key's index in ToolKeys, for a person.
const char* const kToolWords[TOOL_KEY_COUNT] = {
    "Control Panel restricted", "Windows Setup restricted", "File Manager restricted",
    "MS-DOS Prompt restricted"};

struct Analyser {
    LockAnalysis result;
    bool restricted = false;  // the holder is an account with a lock of its own

    // Whether a [Restrictions] key that holds a lock's value may be a lock's.
    // Where every lock records what it changes, only a key with a record is:
    // one without is the administrator's, whatever its value.  Elsewhere the
    // earlier version may have left it.
    bool lockMayHaveSet(const char* key) const {
        bool everyLockRecords =
            ProfileKeyExists(RESTRICTIONS_RECORD_SECTION, RECORD_MARKER_KEY, PROGMAN_FILE) &&
            ProfileValue(RESTRICTIONS_RECORD_SECTION, RECORD_MARKER_KEY, PROGMAN_FILE) !=
                MARKER_TAKING_UNRECORDED;
        return !everyLockRecords ||
               ProfileKeyExists(RESTRICTIONS_RECORD_SECTION, key, PROGMAN_FILE);
    }

    // The returned reference lasts only until the next add, which may move the vector's elements.
    LockPiece& add(const std::string& id, const std::string& what, bool asked, bool inForce,
                   const std::string& detail = "") {
        result.pieces.push_back({id, what, asked, inForce, detail});
        return result.pieces.back();
    }

    void programManager() {
        // Program Manager's keys that the lock writes (NoClose it deletes);
        // keys of these names that an administrator set by hand are no lock.
        std::vector<std::string> missing;
        bool anyMayBeLocks = false;
        for (const RESTRICTIONKEY& key : ProgramManagerKeys) {
            if (key.LockValue == nullptr) continue;
            bool stands =
                ProfileValue(RESTRICTIONS_SECTION, key.Key, PROGMAN_FILE) == key.LockValue;
            if (!stands) missing.push_back(std::string(key.Key) + "=" + key.LockValue);
            if (stands && lockMayHaveSet(key.Key)) anyMayBeLocks = true;
        }
        bool inForce = missing.empty();
        std::string detail;
        for (const std::string& m : missing) detail += (detail.empty() ? "missing: " : ", ") + m;
        if (restricted || anyMayBeLocks) {
            add("programManager", "Program Manager restricted (no Run, no saving, no editing)",
                restricted, inForce, detail)
                .partial = !inForce && anyMayBeLocks;
        }
        const USERRECORD& r = result.holder.record;
        for (int tool = 0; tool < TOOL_KEY_COUNT; ++tool) {
            const char* key = ToolKeys[tool];
            bool asked = restricted && AccountAsksForTool(&r, tool);
            bool inForce = ProfileValue(RESTRICTIONS_SECTION, key, PROGMAN_FILE) == TOOL_KEY_VALUE;
            if (asked || (inForce && lockMayHaveSet(key))) {
                add(std::string("tool:") + key,
                    std::string(kToolWords[tool]) + " (" + key + "=" + TOOL_KEY_VALUE + ")", asked,
                    inForce);
            }
        }
    }

    void groups(const std::vector<ProgramGroup>& all) {
        const USERRECORD& r = result.holder.record;
        for (const ProgramGroup& g : all) {
            if (!g.parked && !g.title && g.path.find_first_of(":\\.") == std::string::npos)
                continue;
            bool asked = restricted && GroupHiding(&r, GroupNumber(g.key.c_str()),
                                                   g.startup ? TRUE : FALSE) != GROUP_SHOWN;
            if (!asked && !g.parked) continue;
            add("group:" + Upper(g.key), "Group " + GroupLabel(g) + " hidden", asked, g.parked,
                g.parked ? "" : "still in [Groups] as " + g.key);
        }
    }

    void winIniLine(const char* key, bool askedByFlag) {
        std::string inForce = ProfileValue(WINDOWS_SECTION, key, WIN_INI_NAME);
        std::string parked = ProfileValue(PARKING_SECTION, key, WIN_INI_NAME);
        bool asked = restricted && askedByFlag;
        if (!asked && parked.empty()) return;
        std::string id = std::string("winIni:") + key;
        std::string what = std::string("WIN.INI ") + key + "= moved aside";
        add(id, what, asked, inForce.empty(),
            inForce.empty() ? "" : std::string(key) + "=" + inForce + " is in force");
    }

    // A key that the lock moved aside with more than one line keeps its later
    // lines in [OrvaneWard Lines] of the same file, each under its parked
    // key's name and its number.  Lines whose parked key stands are part of
    // that piece; lines of a key parked no more are a lock's leftover, and
    // the next unlock still has to take them back.
    void laterLines(const char* file) {
        std::vector<std::string> orphans;
        for (const std::string& entry : ProfileKeys(LATER_LINES_SECTION, file)) {
            char parked[PATH_SIZE];
            bool belongs = ParkedKeyOfLaterLine(entry.c_str(), parked) &&
                           ProfileKeyExists(PARKING_SECTION, parked, file);
            if (!belongs) orphans.push_back(entry);
        }
        if (orphans.empty()) return;
        std::string detail = "kept lines of keys parked no more:";
        for (const std::string& o : orphans) detail += " " + o + (&o == &orphans.back() ? "" : ",");
        add(std::string("laterLines:") + file,
            std::string("Later lines of moved keys kept in ") + file + " [" + LATER_LINES_SECTION +
                "]",
            false, true, detail);
    }

    void dosModules() {
        const std::string standardName = Upper(ModulePairs[0].Module);
        const std::string enhancedName = Upper(ModulePairs[1].Module);
        std::optional<std::uint32_t> standard = SystemFileSize(ModulePairs[0].Module);
        std::optional<std::uint32_t> enhanced = SystemFileSize(ModulePairs[1].Module);
        bool blockerStandard = IsBlocker(standard);
        bool blockerEnhanced = IsBlocker(enhanced);
        bool genuineStandard = standard && !blockerStandard;
        bool genuineEnhanced = enhanced && !blockerEnhanced;
        Desktop& d = result.desktop;
        d.dosApplicationsStart = genuineStandard || genuineEnhanced;
        std::vector<std::string> genuine, blocked;
        (genuineStandard ? genuine : blocked).push_back(standardName);
        (genuineEnhanced ? genuine : blocked).push_back(enhancedName);
        auto list = [](const std::vector<std::string>& names) {
            std::string text;
            for (const auto& n : names) text += (text.empty() ? "" : " and ") + n;
            return text;
        };
        if (genuine.empty()) {
            d.dosDetail = "blocked: " + list(blocked) + (blocked.size() > 1 ? " are" : " is") +
                          " not Windows' own";
        } else if (blocked.empty()) {
            d.dosDetail = "start: " + standardName + " and " + enhancedName + " are Windows' own";
        } else {
            d.dosDetail =
                "start: " + list(genuine) + " is Windows' own, " + list(blocked) + " is not";
        }
        bool asked = restricted && AccountBlocksDos(&result.holder.record);
        bool inForce = !d.dosApplicationsStart;
        if (asked || blockerStandard || blockerEnhanced) {
            std::string detail;
            if (!inForce) {
                detail =
                    list(genuine) + (genuine.size() > 1 ? " are" : " is") + " Windows' own module";
                if (blockerStandard) detail += "; " + standardName + " is still a blocker";
                if (blockerEnhanced) detail += "; " + enhancedName + " is still a blocker";
            }
            // One blocker of the two is still a piece of a lock: the
            // unlock must take it back, and DOS applications of that mode
            // do not start.
            add("dosBlocked", "DOS applications blocked", asked, inForce, detail).partial =
                !inForce && (blockerStandard || blockerEnhanced);
        }
    }

    void winIniBackup() {
        bool safeguard =
            GetPrivateProfileInt(SETTINGS_SECTION, SAFEGUARD_KEY, 0, SETTINGS_FILE) != 0;
        unsigned attributes = 0;
        bool present = _dos_getfileattr(WindowsPath(BACKUP_FILE), &attributes) == 0;
        // A backup without a key in [windows] is no WIN.INI: the next start
        // sets it aside instead of putting it back.
        char windowsKeys[5];
        bool whole = present && GetPrivateProfileString(WINDOWS_SECTION, NULL, "", windowsKeys,
                                                        sizeof windowsKeys, BACKUP_FILE) != 0;
        bool asked = restricted && safeguard;
        if (asked || present) {
            add("winLck", std::string("WIN.INI kept in its backup ") + BACKUP_FILE, asked, whole,
                whole     ? ""
                : present ? std::string(BACKUP_FILE) + " holds no key in [" + WINDOWS_SECTION +
                                "]: it is no WIN.INI"
                          : std::string("there is no ") + BACKUP_FILE);
        }
    }

    void protection() {
        std::optional<std::string> bytes;
        try {
            bytes = ReadFileBytes(ProgramFile("ORVWARD.PRT"), kListFileLimit);
        } catch (const CommandError&) {
        }
        if (!bytes) return;
        for (const ProtectionLine& line : ParseProtectionList(*bytes)) {
            if (!line.problem.empty() || line.value == 0) continue;
            ProtectionSummary summary;
            summary.line = line.text;
            summary.value = line.value;
            std::string pattern = line.directory + "\\" + (line.name.empty() ? "*.*" : line.name);
            find_t found{};
            // With the WIN.INI safeguard on the lock leaves WIN.INI as it is
            // (the safeguard must copy it back): no line counts it.
            bool safeguard =
                GetPrivateProfileInt(SETTINGS_SECTION, "Printer", 0, SETTINGS_FILE) != 0;
            if (pattern.size() <= kListLineLimit &&
                _dos_findfirst(pattern.c_str(), kAnyFile, &found) == 0) {
                do {
                    std::string path = line.directory + "\\" + found.name;
                    if (safeguard && strcasecmp(path.c_str(), WindowsPath("WIN.INI")) == 0)
                        continue;
                    unsigned attributes = static_cast<unsigned char>(found.attrib);
                    ++summary.matching;
                    if ((attributes & line.value) == line.value) {
                        summary.keeping.push_back({line.directory + "\\" + found.name, attributes});
                    }
                } while (_dos_findnext(&found) == 0);
            }
            if (restricted && AccountAppliesProtectionList(&result.holder.record) &&
                summary.matching > 0) {
                std::size_t open = summary.matching - summary.keeping.size();
                add("protection:" + line.text, "Protection list line " + line.text + " applied",
                    true, open == 0,
                    open == 0 ? ""
                              : std::to_string(open) + " of " + std::to_string(summary.matching) +
                                    (summary.matching == 1 ? " file lacks " : " files lack ") +
                                    AttributeWords(line.value));
            }
            result.desktop.protection.push_back(summary);
        }
    }

    void desktop(const std::vector<ProgramGroup>& all) {
        Desktop& d = result.desktop;
        std::vector<ShownGroup> shown;
        std::vector<int> numbers;
        for (const ProgramGroup& g : all) {
            if (!g.title && g.path.find_first_of(":\\.") == std::string::npos) continue;
            ShownGroup s{GroupLabel(g), g.key, g.path, g.number};
            if (g.parked) {
                d.groupsHidden.push_back(s);
            } else {
                shown.push_back(s);
                numbers.push_back(g.number);
            }
        }
        // Program Manager lays its group windows out in the order of [Settings]
        // Order=, a list of group numbers; groups it does not name come last.
        std::vector<int> order;
        std::istringstream in(ProfileValue("Settings", "Order", PROGMAN_FILE));
        for (int n; in >> n;) order.push_back(n);
        std::vector<std::size_t> index(shown.size());
        for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
        auto rank = [&](std::size_t i) {
            auto at = std::find(order.begin(), order.end(), numbers[i]);
            return at == order.end() ? order.size() : static_cast<std::size_t>(at - order.begin());
        };
        std::stable_sort(index.begin(), index.end(),
                         [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
        for (std::size_t i : index) d.groupsShown.push_back(shown[i]);

        for (const std::string& key : ProfileKeys(RESTRICTIONS_SECTION, PROGMAN_FILE)) {
            d.restrictions.emplace_back(key, ProfileValue(RESTRICTIONS_SECTION, key, PROGMAN_FILE));
        }
        std::string load = ProfileValue(WINDOWS_SECTION, "load", WIN_INI_NAME);
        std::string run = ProfileValue(WINDOWS_SECTION, "run", WIN_INI_NAME);
        if (!load.empty()) d.load = load;
        if (!run.empty()) d.run = run;
    }

    // The first pass of every start lifts the whole protection list before
    // the password dialog; a start that ended there (switched off, Ctrl+C,
    // the window closed) leaves no line whole and the rest of the lock
    // standing.  (A file may keep a line's attribute that it had of its own.)
    // The next restricted login applies the list again, and until a start
    // runs, nobody has the desktop.  A list lifted by hand only in part keeps
    // a line whole, and stays a part lock.
    void liftedByAStart() {
        bool anyList = false, otherAsked = false;
        for (const LockPiece& p : result.pieces) {
            if (!p.asked) continue;
            bool line = p.id.rfind("protection:", 0) == 0;
            if (line && p.inForce) return;
            if (!line && !p.inForce) return;
            (line ? anyList : otherAsked) = true;
        }
        if (!anyList || !otherAsked) return;
        result.protectionLifted = true;
        for (LockPiece& p : result.pieces) {
            if (p.id.rfind("protection:", 0) == 0) {
                p.liftedForPrompt = true;
                p.detail =
                    "lifted, as a start that ended at the password prompt leaves it; the next "
                    "restricted login applies it again";
            }
        }
    }

    void decide() {
        liftedByAStart();
        bool anyInForce = false, allAsked = true, anyAsked = false;
        for (const LockPiece& p : result.pieces) {
            if (p.inForce || p.partial) anyInForce = true;
            if (p.asked && !p.liftedForPrompt) {
                anyAsked = true;
                if (!p.inForce) allAsked = false;
            }
        }
        if (restricted && anyAsked && allAsked) {
            result.state = LockState::Locked;
        } else if (anyInForce) {
            result.state = LockState::PartlyLocked;
        } else {
            result.state = LockState::Unlocked;
        }
    }
};

}  // namespace

const char* LockStateName(LockState state) {
    switch (state) {
        case LockState::Unlocked:
            return "unlocked";
        case LockState::Locked:
            return "locked";
        case LockState::PartlyLocked:
            return "partly locked";
    }
    // Reached only by a value outside the enumeration; it gives the function a result on every
    // path.
    return "unlocked";
}

std::string LevelWords(int level) {
    switch (level) {
        case LEVEL_UNRESTRICTED:
            return "unrestricted";
        case LEVEL_FULL:
            return "fully restricted";
        case LEVEL_FLAGS:
            return "restricted by its flags";
        default:
            return "level " + std::to_string(level);
    }
}

LockHolder HolderOf(int slot) {
    LockHolder holder;
    holder.slot = slot;
    if (slot < 0 || slot >= USER_SLOTS) return holder;
    std::optional<UserFile> file;
    try {
        file = LoadUserFileOfMachine();
    } catch (const CommandError&) {
    }
    if (!file) {
        // A start that reads no user file holds the accounts a new user file
        // would hold, and locks by them.
        try {
            file = MakeDefaultUserFile();
            holder.inMemory = true;
        } catch (const CommandError&) {
        }
    }
    if (file && !SlotIsFree(file->records[slot])) {
        holder.record = file->records[slot];
        holder.name = RecordName(holder.record);
        holder.level = holder.record.Level;
    }
    return holder;
}

LockAnalysis AnalyseLockOf(const LockHolder& holder) {
    Analyser a;
    a.result.holder = holder;
    a.restricted = holder.name.has_value() && AccountIsLocked(&holder.record);
    if (holder.name) {
        std::vector<LoginEntry> log = ReadLoginLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->name == *holder.name) {
                a.result.since = *it;
                break;
            }
        }
    }
    std::vector<ProgramGroup> groups = ProgramGroups();
    a.programManager();
    a.groups(groups);
    a.winIniLine("load", AccountMovesLoad(&holder.record) != FALSE);
    a.winIniLine("run", AccountMovesRun(&holder.record) != FALSE);
    a.laterLines(PROGMAN_FILE);
    a.laterLines(WIN_INI_NAME);
    a.dosModules();
    a.winIniBackup();
    a.protection();
    a.desktop(groups);
    a.decide();
    return a.result;
}

LockAnalysis AnalyseLock(std::optional<int> holderSlot) {
    if (holderSlot) return AnalyseLockOf(HolderOf(*holderSlot));
    std::optional<int> slot = LastLoginSlot();
    LockAnalysis analysis = slot ? AnalyseLockOf(HolderOf(*slot)) : AnalyseLockOf(LockHolder{});
    // UserNo and the log are written one after the other at a login; a disk
    // that filled up between them leaves them naming two accounts.  Neither
    // is picked silently: the lock is whole only if it is whole for both.
    std::vector<LoginEntry> log = ReadLoginLog();
    if (log.empty() || !analysis.holder.name || *analysis.holder.name == log.back().name) {
        return analysis;
    }
    analysis.otherLastLogin = log.back();
    std::optional<UserFile> file;
    try {
        file = LoadUserFileOfMachine();
    } catch (const CommandError&) {
    }
    for (int other = 0; file && other < USER_SLOTS; ++other) {
        if (SlotIsFree(file->records[other]) || RecordName(file->records[other]) != log.back().name)
            continue;
        LockAnalysis against = AnalyseLockOf(HolderOf(other));
        for (const LockPiece* p : MissingPieces(against)) analysis.otherMissing.push_back(p->what);
        if (against.state != analysis.state) analysis.state = LockState::PartlyLocked;
        break;
    }
    return analysis;
}

std::vector<const LockPiece*> LeftOverPieces(const LockAnalysis& analysis) {
    std::vector<const LockPiece*> left;
    for (const LockPiece& p : analysis.pieces) {
        if (!p.asked && (p.inForce || p.partial)) left.push_back(&p);
    }
    return left;
}

std::vector<const LockPiece*> MissingPieces(const LockAnalysis& analysis) {
    std::vector<const LockPiece*> missing;
    for (const LockPiece& p : analysis.pieces) {
        if (p.asked && !p.inForce && !p.liftedForPrompt) missing.push_back(&p);
    }
    return missing;
}

}  // namespace host
