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

namespace host {

namespace {

constexpr std::uint32_t kBlockerLimit = 4096;  // a module this small is a blocker, not Windows'
constexpr unsigned kAnyFile = _A_HIDDEN | _A_SYSTEM;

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

std::optional<LockHolder> HolderOf(int slot) {
    LockHolder holder;
    holder.slot = slot;
    std::optional<UserFile> file;
    try {
        file = LoadUserFileOfMachine();
    } catch (const CommandError&) {
    }
    if (file && slot >= 0 && slot < USER_SLOTS && !SlotIsFree(file->records[slot])) {
        holder.record = file->records[slot];
        holder.name = RecordName(holder.record);
        holder.level = holder.record.Level;
    }
    return holder;
}

std::optional<int> LastLoginSlot() {
    char userNo[16];
    GetPrivateProfileString(SETTINGS_SECTION, "UserNo", "", userNo, sizeof(userNo), FAMILY_FILE);
    if (userNo[0] == '\0') return std::nullopt;
    char* end = nullptr;
    long slot = std::strtol(userNo, &end, 10);
    if (end == userNo) return std::nullopt;
    return static_cast<int>(slot);
}

// A key stands in the section, whatever its value (an empty one too).
bool KeyStands(const char* section, const char* key, const char* file) {
    char probe[2];
    for (const char* absent : {"a", "b"}) {
        if (GetPrivateProfileString(section, key, absent, probe, sizeof(probe), file) != 1 ||
            probe[0] != absent[0]) {
            return true;
        }
    }
    return false;
}

// Where the lock records the former state of each [Restrictions] key it
// changes, and the key there that marks a machine on which every lock records
// ("0" while the lock of the earlier version, which recorded nothing, is
// being taken away).
constexpr const char* kRecordSection = "OrvaneWard Restrictions";
constexpr const char* kRecordMarker = "Recorded";

struct Analyser {
    LockAnalysis result;
    bool restricted = false;  // the holder is an account with a lock of its own

    // Whether a [Restrictions] key that holds a lock's value may be a lock's.
    // Where every lock records what it changes, only a key with a record is:
    // one without is the administrator's, whatever its value.  Elsewhere the
    // earlier version may have left it.
    bool lockMayHaveSet(const char* key) const {
        bool everyLockRecords = KeyStands(kRecordSection, kRecordMarker, "PROGMAN.INI") &&
                                ProfileValue(kRecordSection, kRecordMarker, "PROGMAN.INI") != "0";
        return !everyLockRecords || KeyStands(kRecordSection, key, "PROGMAN.INI");
    }

    LockPiece& add(const std::string& id, const std::string& what, bool asked, bool inForce,
                   const std::string& detail = "") {
        result.pieces.push_back({id, what, asked, inForce, detail});
        return result.pieces.back();
    }

    void programManager() {
        std::string noSave = ProfileValue("Restrictions", "NoSaveSettings", "PROGMAN.INI");
        std::string edit = ProfileValue("Restrictions", "EditLevel", "PROGMAN.INI");
        std::string noRun = ProfileValue("Restrictions", "NoRun", "PROGMAN.INI");
        std::vector<std::string> missing;
        if (noSave != "1") missing.push_back("NoSaveSettings=1");
        if (edit != "4") missing.push_back("EditLevel=4");
        if (noRun != "1") missing.push_back("NoRun=1");
        bool inForce = missing.empty();
        std::string detail;
        for (const std::string& m : missing) detail += (detail.empty() ? "missing: " : ", ") + m;
        // Keys of these names that an administrator set by hand are no lock.
        bool lockValues = inForce && (lockMayHaveSet("NoSaveSettings") ||
                                      lockMayHaveSet("EditLevel") || lockMayHaveSet("NoRun"));
        if (restricted || lockValues) {
            add("programManager", "Program Manager restricted (no Run, no saving, no editing)",
                restricted, inForce, detail);
        }
        struct Tool {
            const char* key;
            const char* what;
            bool asked;
        };
        const USERRECORD& r = result.holder.record;
        bool full = result.holder.level == LEVEL_FULL;
        bool flags = result.holder.level == LEVEL_FLAGS;
        // The lock writes Control only for a flag of exactly 1, the others for
        // any value but 0.
        const Tool tools[] = {
            {"Control", "Control Panel restricted", full || (flags && r.RestrictControl == 1)},
            {"WinSetup", "Windows Setup restricted", full || (flags && r.RestrictWinSetup != 0)},
            {"WinFile", "File Manager restricted", full || (flags && r.RestrictWinFile != 0)},
            {"DOS", "MS-DOS Prompt restricted", full || (flags && r.RestrictDos != 0)},
        };
        for (const Tool& tool : tools) {
            bool asked = restricted && tool.asked;
            bool inForce = ProfileValue("Restrictions", tool.key, "PROGMAN.INI") == "1";
            if (asked || (inForce && lockMayHaveSet(tool.key))) {
                add(std::string("tool:") + tool.key,
                    std::string(tool.what) + " (" + tool.key + "=1)", asked, inForce);
            }
        }
    }

    void groups(const std::vector<ProgramGroup>& all) {
        const USERRECORD& r = result.holder.record;
        for (const ProgramGroup& g : all) {
            if (!g.parked && !g.title && g.path.find_first_of(":\\.") == std::string::npos)
                continue;
            bool asked = restricted && ((g.startup && r.HideStartupGroup) ||
                                        (g.number >= 0 && r.GroupHidden[g.number] != 0));
            if (!asked && !g.parked) continue;
            add("group:" + Upper(g.key), "Group " + GroupLabel(g) + " hidden", asked, g.parked,
                g.parked ? "" : "still in [Groups] as " + g.key);
        }
    }

    void winIniLine(const char* key, bool askedByFlag) {
        std::string inForce = ProfileValue("windows", key, "WIN.INI");
        std::string parked = ProfileValue("OrvaneWard", key, "WIN.INI");
        bool asked = restricted && askedByFlag;
        if (!asked && parked.empty()) return;
        std::string id = std::string("winIni:") + key;
        std::string what = std::string("WIN.INI ") + key + "= moved aside";
        add(id, what, asked, inForce.empty(),
            inForce.empty() ? "" : std::string(key) + "=" + inForce + " is in force");
    }

    void dosModules() {
        std::optional<std::uint32_t> standard = SystemFileSize("WINOLDAP.MOD");
        std::optional<std::uint32_t> enhanced = SystemFileSize("WINOA386.MOD");
        bool genuineStandard = standard && *standard > kBlockerLimit;
        bool genuineEnhanced = enhanced && *enhanced > kBlockerLimit;
        bool blockerStandard = standard && *standard <= kBlockerLimit;
        bool blockerEnhanced = enhanced && *enhanced <= kBlockerLimit;
        Desktop& d = result.desktop;
        d.dosApplicationsStart = genuineStandard || genuineEnhanced;
        std::vector<std::string> genuine, blocked;
        (genuineStandard ? genuine : blocked).push_back("WINOLDAP.MOD");
        (genuineEnhanced ? genuine : blocked).push_back("WINOA386.MOD");
        auto list = [](const std::vector<std::string>& names) {
            std::string text;
            for (const auto& n : names) text += (text.empty() ? "" : " and ") + n;
            return text;
        };
        if (genuine.empty()) {
            d.dosDetail = "blocked: " + list(blocked) + (blocked.size() > 1 ? " are" : " is") +
                          " not Windows' own";
        } else if (blocked.empty()) {
            d.dosDetail = "start: WINOLDAP.MOD and WINOA386.MOD are Windows' own";
        } else {
            d.dosDetail =
                "start: " + list(genuine) + " is Windows' own, " + list(blocked) + " is not";
        }
        bool asked = restricted &&
                     (result.holder.level == LEVEL_FULL ||
                      (result.holder.level == LEVEL_FLAGS && result.holder.record.RestrictDos));
        // Asked for, the piece stands only when neither module runs DOS
        // applications; left over, one blocker in a module's place is a piece
        // of a lock (a genuine module set aside that did not come back).
        bool inForce = asked ? !d.dosApplicationsStart : (blockerStandard || blockerEnhanced);
        if (asked || blockerStandard || blockerEnhanced) {
            add("dosBlocked", "DOS applications blocked", asked, inForce,
                inForce ? ""
                        : list(genuine) + (genuine.size() > 1 ? " are" : " is") +
                              " Windows' own module");
        }
    }

    void winIniBackup() {
        bool safeguard = GetPrivateProfileInt(SETTINGS_SECTION, "Printer", 0, SETTINGS_FILE) != 0;
        unsigned attributes = 0;
        bool present = _dos_getfileattr(WindowsPath("WIN.LCK"), &attributes) == 0;
        // A WIN.LCK without a key in [windows] is no WIN.INI: the next start
        // sets it aside instead of putting it back.
        char windowsKeys[5];
        bool whole =
            present && GetPrivateProfileString("windows", NULL, "", windowsKeys, 5, "WIN.LCK") != 0;
        bool asked = restricted && safeguard;
        if (asked || present) {
            add("winLck", "WIN.INI kept in its backup WIN.LCK", asked, whole,
                whole     ? ""
                : present ? "WIN.LCK holds no key in [windows]: it is no WIN.INI"
                          : "there is no WIN.LCK");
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
            if (restricted && summary.matching > 0) {
                std::size_t open = summary.matching - summary.keeping.size();
                add("protection:" + line.text, "Protection list line " + line.text + " applied",
                    true, open == 0,
                    open == 0 ? ""
                              : std::to_string(open) + " of " + std::to_string(summary.matching) +
                                    " files lack " + AttributeWords(line.value));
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
            ShownGroup s{GroupLabel(g), g.key, g.path};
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
        std::istringstream in(ProfileValue("Settings", "Order", "PROGMAN.INI"));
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

        for (const std::string& key : ProfileKeys("Restrictions", "PROGMAN.INI")) {
            d.restrictions.emplace_back(key, ProfileValue("Restrictions", key, "PROGMAN.INI"));
        }
        std::string load = ProfileValue("windows", "load", "WIN.INI");
        std::string run = ProfileValue("windows", "run", "WIN.INI");
        if (!load.empty()) d.load = load;
        if (!run.empty()) d.run = run;
    }

    void decide() {
        bool anyInForce = false, allAsked = true, anyAsked = false;
        for (const LockPiece& p : result.pieces) {
            if (p.inForce) anyInForce = true;
            if (p.asked) {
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

LockAnalysis AnalyseLock(std::optional<int> holderSlot) {
    Analyser a;
    if (!holderSlot) holderSlot = LastLoginSlot();
    if (holderSlot) {
        if (auto holder = HolderOf(*holderSlot)) a.result.holder = *holder;
    }
    a.restricted = a.result.holder.name.has_value() && a.result.holder.level != LEVEL_UNRESTRICTED;
    if (a.result.holder.name) {
        std::vector<LoginEntry> log = ReadLoginLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->name == *a.result.holder.name) {
                a.result.since = *it;
                break;
            }
        }
    }
    std::vector<ProgramGroup> groups = ProgramGroups();
    a.programManager();
    a.groups(groups);
    a.winIniLine("load", a.result.holder.record.SuppressLoad != 0);
    a.winIniLine("run", a.result.holder.record.SuppressRun != 0);
    a.dosModules();
    a.winIniBackup();
    a.protection();
    a.desktop(groups);
    a.decide();
    return a.result;
}

std::vector<const LockPiece*> MissingPieces(const LockAnalysis& analysis) {
    std::vector<const LockPiece*> missing;
    for (const LockPiece& p : analysis.pieces) {
        if (p.asked && !p.inForce) missing.push_back(&p);
    }
    return missing;
}

}  // namespace host
