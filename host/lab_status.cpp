// deskward status DIR DIR...: the machines of a lab at a glance, one line
// each in the order given, or one JSON object each, or one state word each
// with the worst of them as the exit code.  Each machine is opened, looked
// at and closed before the next; one that cannot be looked at is named with
// its reason and the others are still shown.
#include <iostream>
#include <nlohmann/json.hpp>

#include "host/command_error.h"
#include "host/commands.h"
#include "host/lock_state.h"
#include "host/machine_access.h"
#include "host/status_parts.h"
#include "host/visible_text.h"

using nlohmann::json;

namespace host {

namespace {

struct MachineLook {
    std::string directory;
    std::optional<LockAnalysis> analysis;  // nothing: it could not be looked at
    json detail;                           // its whole state, for --json
    std::string problem;
    bool busy = false;       // another command holds it
    int exitCode = kExitOk;  // as `status DIR --check` of this machine alone
};

MachineLook Look(const std::string& directory, bool wantJson) {
    MachineLook look;
    look.directory = directory;
    try {
        auto session = OpenMachine(directory, Access::Look);
        look.analysis = AnalyseLock();
        if (wantJson) look.detail = MachineStatusJson(*look.analysis);
        look.exitCode = StatusExitCode(look.analysis->state);
    } catch (const MachineBusy& e) {
        look.problem = e.what();
        look.exitCode = e.exitCode;
        look.busy = true;
    } catch (const CommandError& e) {
        look.problem = e.what();
        look.exitCode = e.exitCode;
    }
    return look;
}

// How bad a machine's state is, for the exit code of several: unlocked, then
// locked, then partly locked, then a machine whose looking failed (1), then
// one that is no machine at all (2).
int Severity(int exitCode) {
    switch (exitCode) {
        case kExitOk:
            return 0;
        case kExitStatusLocked:
            return 1;
        case kExitStatusPartlyLocked:
            return 2;
        case kExitFailed:
            return 3;
        default:
            return 4;
    }
}

std::string Names(const std::vector<const LockPiece*>& pieces) {
    std::string text;
    for (const LockPiece* p : pieces) text += (text.empty() ? "" : ", ") + Visible(p->what);
    return text;
}

// "pc01: LOCKED, held by ... since ...; not in force: ...; left over: ..."
std::string Line(const MachineLook& look) {
    std::string line = Visible(look.directory) + ": ";
    if (look.busy) return line + "busy: " + Visible(look.problem);
    if (!look.analysis) return line + "cannot be looked at: " + Visible(look.problem);
    const LockAnalysis& a = *look.analysis;
    line += StateHeadlineWord(a.state);
    std::string holder = HolderText(a);
    bool restricted = a.holder.name && a.holder.level != LEVEL_UNRESTRICTED;
    if (!holder.empty()) line += (restricted ? ", held by " : ", last login ") + holder;
    if (!a.holder.slot) line += ", nobody has logged in yet";
    if (a.otherLastLogin) {
        line += "; the log's last login is \"" + Visible(a.otherLastLogin->name) + "\"";
    }
    std::vector<const LockPiece*> missing = MissingPieces(a);
    std::vector<const LockPiece*> left = LeftOverPieces(a);
    if (!missing.empty()) line += "; not in force: " + Names(missing);
    if (!left.empty()) line += "; left over: " + Names(left);
    if (a.protectionLifted) line += "; protection list lifted until the next restricted login";
    return line;
}

}  // namespace

int LabStatusCommand(const StatusOptions& options) {
    // A glance at a lab does not stop at a machine that a start holds: it is
    // shown as busy, naming the holder, unless --wait asks to wait for it.
    LockWait wait = MachineWait();
    if (!options.waitAsked) wait.wait = false;
    SetMachineWait(wait);
    int worst = kExitOk;
    json list = json::array();
    for (const std::string& directory : options.directories) {
        MachineLook look = Look(directory, options.json);
        if (Severity(look.exitCode) > Severity(worst)) worst = look.exitCode;
        if (options.json) {
            json entry = look.analysis ? look.detail : json::object();
            entry["path"] = directory;
            if (!look.analysis) {
                entry["state"] = nullptr;
                entry["problem"] = look.problem;
                entry["exitCode"] = look.exitCode;
                entry["busy"] = look.busy;
            }
            list.push_back(entry);
        } else if (options.check) {
            std::cout << Visible(directory) << ": "
                      << (look.analysis                 ? LockStateName(look.analysis->state)
                          : look.busy                   ? "busy"
                          : look.exitCode == kExitUsage ? "no machine"
                                                        : "failed")
                      << "\n";
        } else {
            std::cout << Line(look) << "\n";
        }
    }
    if (options.json) {
        std::cout << list.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    }
    // Without --check a listing that came out whole is done, whatever the
    // states; a machine that could not be looked at still fails the command.
    if (options.check) return worst;
    return Severity(worst) >= Severity(kExitFailed) ? worst : kExitOk;
}

}  // namespace host
