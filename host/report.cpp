// The report of one start, as text and as JSON.
#include "host/report.h"

#include <sstream>

#include "deskward.h"

namespace host {

const char* WindowsStateName(WindowsState state) {
    switch (state) {
        case WindowsState::Running: return "running";
        case WindowsState::Exited: return "exited";
        case WindowsState::Restart: return "restart";
    }
    return "running";
}

namespace {

std::string DialogText(const std::optional<int>& dialog) {
    if (!dialog) return "never ended";
    switch (*dialog) {
        case IDC_CONTINUE: return "Continue (125)";
        case IDC_EXITWINDOWS: return "Exit Windows (147)";
        case -1: return "could not be shown (-1)";
        default: return "ended with " + std::to_string(*dialog);
    }
}

std::string ExitCodeText(int code) {
    switch (code) {
        case 0: return "the desktop was handed over";
        case 1: return "the load failed";
        case 3: return "Windows ended";
        case 4: return "Windows was asked to restart";
        case 5: return "the machine was switched off at the password prompt";
        default: return "";
    }
}

std::string AccountText(const StartReport& report) {
    std::string text = "slot " + std::to_string(report.outcome.currentUser);
    if (report.currentUserName) text += ", \"" + *report.currentUserName + "\"";
    return text;
}

}  // namespace

std::string ReportText(const StartReport& report) {
    const StartOutcome& o = report.outcome;
    std::ostringstream out;
    out << "Password dialog:  " << DialogText(o.dialog) << "\n";
    if (o.dialog && *o.dialog == IDC_CONTINUE) {
        out << "Logged in:        " << AccountText(report) << "\n";
    } else if (o.dialog && *o.dialog == IDC_EXITWINDOWS) {
        out << "Exit Windows by:  " << AccountText(report) << "\n";
    } else {
        out << "Logged in:        nobody\n";
    }
    out << "Launched:        ";
    if (o.launched.empty()) out << " nothing";
    for (std::size_t i = 0; i < o.launched.size(); ++i) {
        out << (i == 0 ? " " : "                  ") << o.launched[i].commandLine
            << "  (show command " << o.launched[i].showCommand << ")\n";
    }
    if (o.launched.empty()) out << "\n";
    out << "Shell:            " << (o.shellStarted ? "took over the desktop" : "not started") << "\n";
    out << "LibMain:          ";
    if (o.result) {
        out << *o.result << (*o.result == 1 ? " (loaded)" : " (the load failed)") << "\n";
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
                if (!line.empty()) out << "  " << line << "\n";
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty()) out << "  " << line << "\n";
    }
    out << "Exit code:        " << report.exitCode;
    std::string meaning = ExitCodeText(report.exitCode);
    if (!meaning.empty()) out << " (" << meaning << ")";
    out << "\n";
    return out.str();
}

nlohmann::json ReportJson(const StartReport& report) {
    const StartOutcome& o = report.outcome;
    nlohmann::json j;
    j["result"] = o.result ? nlohmann::json(*o.result) : nlohmann::json(nullptr);
    j["dialog"] = o.dialog ? nlohmann::json(*o.dialog) : nlohmann::json(nullptr);
    j["currentUser"] = o.currentUser;
    j["currentUserName"] =
        report.currentUserName ? nlohmann::json(*report.currentUserName) : nlohmann::json(nullptr);
    nlohmann::json launched = nlohmann::json::array();
    for (const auto& launch : o.launched) {
        launched.push_back({{"commandLine", launch.commandLine},
                            {"showCommand", launch.showCommand},
                            {"result", launch.result}});
    }
    j["launched"] = launched;
    j["windows"] = WindowsStateName(o.windows);
    j["debugOutput"] = o.debugOutput;
    j["criticalErrorPrompts"] = o.criticalErrorPrompts;
    j["shellStarted"] = o.shellStarted;
    j["poweredOff"] = o.poweredOff;
    j["powerOffReason"] = o.poweredOff ? nlohmann::json(o.powerOffReason) : nlohmann::json(nullptr);
    j["exitCode"] = report.exitCode;
    return j;
}

}  // namespace host
