// The report of one start, as text and as JSON.
#include "host/report.h"

#include <strings.h>

#include <sstream>

#include "deskward.h"
#include "host/command_error.h"
#include "host/group_file.h"
#include "host/machine_access.h"
#include "host/program_groups.h"
#include "host/user_file.h"
#include "host/visible_text.h"
#include "platform/frontends/frontend.h"

namespace host {

// The switch has no default, so a compiler can warn when a state is added. The return after it
// covers values outside the enumeration.
const char* WindowsStateName(WindowsState state) {
    switch (state) {
        case WindowsState::Running:
            return "running";
        case WindowsState::Exited:
            return "exited";
        case WindowsState::Restart:
            return "restart";
    }
    return "running";
}

namespace {

// Empty both when the dialog gave no result and when its result is neither button; callers that
// must tell these apart look at dialog itself.
std::optional<std::string> ButtonName(const std::optional<int>& dialog) {
    if (!dialog) return std::nullopt;
    switch (*dialog) {
        case IDC_CONTINUE:
            return "Continue";
        case IDC_EXITWINDOWS:
            return "Exit Windows";
        default:
            return std::nullopt;
    }
}

// The buttons are tried before -1, the value a Windows dialog call returns when it could not
// create the dialog. Any other result is shown as a number.
std::string DialogText(const std::optional<int>& dialog) {
    if (!dialog) return "still waiting when the start ended";
    if (auto name = ButtonName(dialog)) return "ended with " + *name;
    if (*dialog == -1) return "could not be shown";
    return "ended with the value " + std::to_string(*dialog);
}

// An unlisted value keeps its number in the text, so nothing is lost in the report.
std::string ShowCommandName(UINT show) {
    switch (show) {
        case SW_HIDE:
            return "hidden";
        case SW_SHOWNORMAL:
            return "normal";
        case SW_SHOWMINIMIZED:
            return "minimized";
        case SW_SHOWMAXIMIZED:
            return "maximized";
        case SW_SHOW:
            return "shown";
        case SW_MINIMIZE:
            return "minimized, not active";
        case SW_SHOWMINNOACTIVE:
            return "minimized, not active";
        default:
            return "show command " + std::to_string(show);
    }
}

// The codes are those of ExitCodeFor, and the two have to change together. An unlisted code gives
// an empty text, and ReportText then leaves out the brackets.
std::string ExitCodeText(int code) {
    switch (code) {
        case 0:
            return "the desktop was handed over";
        case 1:
            return "the load failed";
        case 3:
            return "Windows ended";
        case 4:
            return "Windows was asked to restart";
        case 5:
            return "the machine was switched off at the password prompt";
        default:
            return "";
    }
}

bool SameTitle(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Program Manager starts, when it comes up, the items of the group that
// [Settings] Startup= names by its title ("StartUp" without the key), if it
// shows that group.
std::vector<ProgramManagerStart> StartupItems() {
    std::string title = ProfileValue("Settings", "Startup", "PROGMAN.INI");
    if (title.empty()) title = "StartUp";
    std::vector<ProgramManagerStart> items;
    for (const ProgramGroup& group : ProgramGroups()) {
        // A parked group is one Program Manager does not show, and a group whose title could not
        // be read cannot be matched with the setting.
        if (group.parked || !group.title || !SameTitle(*group.title, title)) continue;
        std::optional<std::string> bytes;
        // A group file that cannot be read leaves bytes empty and is treated like an unsound one,
        // so the rest of the report is still made. Only CommandError is caught; other exceptions
        // go on to the caller.
        try {
            bytes = ReadFileBytes(group.path, kGroupFileLimit);
        } catch (const CommandError&) {
        }
        std::optional<GroupFile> file = bytes ? ReadGroupFile(*bytes) : std::nullopt;
        // An unusable file does not end the search; a later group with the same title may still
        // serve.
        if (!file) continue;
        for (const GroupItem& item : file->items) {
            if (!item.emptySlot) items.push_back({*group.title, item.name, item.command});
        }
        // The first usable group with the title decides, even when it has no items.
        break;
    }
    return items;
}

// Reads report.account without a test, so it may be called only when the account is set. Slot 2
// with the name GUEST gives: slot 2, "GUEST".
std::string AccountText(const StartReport& report) {
    std::string text = "slot " + std::to_string(*report.account);
    if (report.currentUserName) text += ", \"" + Visible(*report.currentUserName) + "\"";
    return text;
}

std::string PieceLines(const std::vector<const LockPiece*>& pieces) {
    std::string text;
    for (const LockPiece* p : pieces) {
        text += "                  " + Visible(p->what) +
                (p->detail.empty() ? "" : ": " + Visible(p->detail)) + "\n";
    }
    return text;
}

std::string LockText(const StartReport& report) {
    const LockAnalysis& lock = *report.lock;
    std::vector<const LockPiece*> missing = MissingPieces(lock);
    std::vector<const LockPiece*> left = LeftOverPieces(lock);
    bool restricted = lock.holder.name && lock.holder.level != LEVEL_UNRESTRICTED;
    std::string text;
    if (!report.loggedIn) {
        // Nobody logged in at this start: say what it left.
        std::string holder = lock.holder.name ? "\"" + Visible(*lock.holder.name) + "\"" : "";
        if (lock.state == LockState::Locked) {
            text = "Lock:             LOCKED, as " + holder + "'s login left it";
        } else if (lock.state == LockState::PartlyLocked) {
            text = "Lock:             PARTLY LOCKED";
        } else {
            text = "Lock:             none: the whole desktop";
        }
        if (lock.protectionLifted)
            text += "; its protection list lifted until the next restricted login";
        text += "\n";
        if (lock.state == LockState::PartlyLocked) {
            if (!missing.empty()) text += "  not in force:\n" + PieceLines(missing);
            if (!left.empty()) text += "  left over:\n" + PieceLines(left);
        }
        return text;
    }
    if (restricted && missing.empty()) {
        text = "Lock:             in force, every piece the account asks for\n";
    } else if (restricted) {
        text = "Lock:             NOT whole; these could not be applied:\n" + PieceLines(missing);
    } else if (left.empty()) {
        text = "Lock:             none: the whole desktop\n";
    } else {
        text = "Lock:             none asked for, but pieces of one are left:\n" + PieceLines(left);
    }
    if (lock.holder.inMemory) {
        text +=
            "                  (the account as the start held it in memory: no user file "
            "can be read)\n";
    }
    return text;
}

}  // namespace

void CollectAfterStart(StartReport& report) {
    std::optional<int> dialog = platform::LastDialogResult();
    if (dialog && (*dialog == IDC_CONTINUE || *dialog == IDC_EXITWINDOWS)) {
        // The account as the start held it: the user file's, or, when none
        // could be read, the one the start held in memory.
        LockHolder holder = HolderOf(CurrentUser);
        report.account = CurrentUser;
        report.currentUserName = holder.name;
        if (*dialog == IDC_CONTINUE) {
            report.loggedIn = true;
            report.lock = AnalyseLockOf(holder);
            report.leftToProgramManager = StartupItems();
            return;
        }
    } else if (dialog) {
        // Nobody could log in (the dialog was not shown): the start locked
        // with the strictest restrictions it knows.
        LockHolder strictest;
        strictest.name = "nobody (the strictest lock)";
        strictest.record = *CurrentRecord();
        strictest.level = strictest.record.Level;
        report.lock = AnalyseLockOf(strictest);
        return;
    }
    // The start ended before a login, or at Exit Windows: the lock as it
    // left it, against the last login before it.
    report.lock = AnalyseLock();
}

std::string ReportText(const StartReport& report) {
    const StartOutcome& o = report.outcome;
    std::ostringstream out;
    out << "Password dialog:  " << DialogText(o.dialog) << "\n";
    if (report.account && o.dialog && *o.dialog == IDC_EXITWINDOWS) {
        out << "Exit Windows by:  " << AccountText(report) << "\n";
    } else if (report.account) {
        out << "Logged in:        " << AccountText(report) << "\n";
    } else {
        out << "Logged in:        nobody\n";
    }
    out << "Launched:         ";
    if (o.launched.empty()) out << "nothing\n";
    for (std::size_t i = 0; i < o.launched.size(); ++i) {
        out << (i == 0 ? "" : "                  ") << Visible(o.launched[i].commandLine) << "  ("
            << ShowCommandName(o.launched[i].showCommand) << ")\n";
    }
    if (!report.leftToProgramManager.empty()) {
        out << "Left to Program Manager (its " << Visible(report.leftToProgramManager.front().group)
            << " group):\n";
        for (const ProgramManagerStart& p : report.leftToProgramManager) {
            out << "                  " << Visible(p.commandLine) << "\n";
        }
    }
    out << "Shell:            " << (o.shellStarted ? "took over the desktop" : "not started")
        << "\n";
    if (report.lock) out << LockText(report);
    out << "LibMain:          ";
    if (o.result) {
        out << (*o.result == 1 ? "returned 1: loaded"
                               : "returned " + std::to_string(*o.result) + ": the load failed")
            << "\n";
    } else {
        out << "did not return\n";
    }
    out << "Windows:          " << WindowsStateName(o.windows) << "\n";
    if (o.poweredOff) out << "Switched off:     " << o.powerOffReason << "\n";
    out << "Critical-error prompts: " << o.criticalErrorPrompts << "\n";
    if (!o.debugOutput.empty()) {
        out << "Debug output:\n";
        std::string line;
        for (char c : o.debugOutput) {
            if (c == '\n' || c == '\r') {
                if (!line.empty()) out << "  " << Visible(line) << "\n";
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty()) out << "  " << Visible(line) << "\n";
    }
    out << "Exit code:        " << report.exitCode;
    std::string meaning = ExitCodeText(report.exitCode);
    if (!meaning.empty()) out << " (" << meaning << ")";
    out << "\n";
    return out.str();
}

nlohmann::json ReportJson(const StartReport& report) {
    using nlohmann::json;
    const StartOutcome& o = report.outcome;
    json j;
    j["result"] = o.result ? json(*o.result) : json(nullptr);
    j["dialog"] = o.dialog ? json(*o.dialog) : json(nullptr);
    std::optional<std::string> button = ButtonName(o.dialog);
    j["dialogButton"] = button ? json(*button) : json(nullptr);
    j["currentUser"] = report.account ? json(*report.account) : json(nullptr);
    j["currentUserName"] = report.currentUserName ? json(*report.currentUserName) : json(nullptr);
    json launched = json::array();
    for (const auto& launch : o.launched) {
        launched.push_back({{"commandLine", launch.commandLine},
                            {"showCommand", launch.showCommand},
                            {"show", ShowCommandName(launch.showCommand)},
                            {"result", launch.result}});
    }
    j["launched"] = launched;
    json left = json::array();
    for (const ProgramManagerStart& p : report.leftToProgramManager) {
        left.push_back({{"group", p.group}, {"item", p.item}, {"commandLine", p.commandLine}});
    }
    j["leftToProgramManager"] = left;
    if (report.lock) {
        auto pieces = [](const std::vector<const LockPiece*>& list) {
            json out = json::array();
            for (const LockPiece* p : list) {
                out.push_back({{"id", p->id},
                               {"what", p->what},
                               {"detail", p->detail.empty() ? json(nullptr) : json(p->detail)}});
            }
            return out;
        };
        const LockHolder& h = report.lock->holder;
        json holder = nullptr;
        if (h.slot || h.name) {
            holder = {{"slot", h.slot ? json(*h.slot) : json(nullptr)},
                      {"name", h.name ? json(*h.name) : json(nullptr)},
                      {"level", h.name ? json(h.level) : json(nullptr)},
                      {"inMemory", h.inMemory}};
        }
        j["lock"] = {{"state", LockStateName(report.lock->state)},
                     {"holder", holder},
                     {"afterLogin", report.loggedIn},
                     {"notApplied", pieces(MissingPieces(*report.lock))},
                     {"leftOver", pieces(LeftOverPieces(*report.lock))},
                     {"protectionLifted", report.lock->protectionLifted}};
    } else {
        j["lock"] = nullptr;
    }
    j["windows"] = WindowsStateName(o.windows);
    j["debugOutput"] = o.debugOutput;
    j["criticalErrorPrompts"] = o.criticalErrorPrompts;
    j["shellStarted"] = o.shellStarted;
    j["poweredOff"] = o.poweredOff;
    j["powerOffReason"] = o.poweredOff ? json(o.powerOffReason) : json(nullptr);
    j["exitCode"] = report.exitCode;
    return j;
}

}  // namespace host
