// The default machine under attack, and its starts.
#include "tests/security/attacked_machine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "host/commands.h"
#include "platform/core/session.h"
#include "platform/frontends/frontend.h"
#include "platform/machine/machine.h"
#include "tests/support/fixed_clock.h"

namespace securitytest {

namespace {

// Fails a start that would hang (a FIFO opened and read with nobody writing)
// instead of letting the test wait for ever: SIGALRM ends the program.
struct HangGuard {
    explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
};

}  // namespace

AttackedMachine::AttackedMachine() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "deskward-attacked-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = std::filesystem::path(templ) / "machine";
    host::InitOptions options;
    options.directory = root_.string();
    options.source = host::OwnerPasswordSource::Option;
    options.ownerPassword = kOwnerPassword;
    // The Casual User's lock hides the StartUp group (Group4=), so that a
    // restricted start reads STARTUP.GRP and starts its programs itself.
    host::AccountOptions casual;
    casual.hideGroups = std::vector<std::string>{"4"};
    std::string said;
    if (Quietly([&] { return host::InitCommand(options); }, said) != 0 ||
        Quietly([&] { return host::UsersChangeCommand(root_.string(), "Casual User", casual); },
                said) != 0) {
        throw std::runtime_error("the machine could not be made: " + said);
    }
}

int AttackedMachine::Quietly(const std::function<int()>& command, std::string& said) {
    // What a command tells a person is no part of the test's output.
    std::ostringstream quiet;
    std::streambuf* shown = std::cout.rdbuf(quiet.rdbuf());
    int code = -1;
    try {
        code = command();
    } catch (const std::exception& e) {
        quiet << e.what();
    }
    std::cout.rdbuf(shown);
    said = quiet.str();
    return code;
}

int AttackedMachine::status(std::string& said) {
    HangGuard guard(60);
    host::StatusOptions options;
    options.directories = {root_.string()};
    options.json = true;
    return Quietly([&] { return host::StatusCommand(options); }, said);
}

AttackedMachine::~AttackedMachine() {
    std::error_code ec;
    std::filesystem::remove_all(root_.parent_path(), ec);
}

std::filesystem::path AttackedMachine::host(const std::string& dosPath) const {
    std::filesystem::path path = root_ / "C";
    std::string component;
    for (std::size_t i = 3; i <= dosPath.size(); ++i) {
        if (i == dosPath.size() || dosPath[i] == '\\') {
            if (!component.empty()) path /= component;
            component.clear();
        } else {
            component += dosPath[i];
        }
    }
    return path;
}

std::string AttackedMachine::read(const std::string& dosPath) const {
    std::ifstream in(host(dosPath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned AttackedMachine::attributes(const std::string& dosPath) const {
    auto machine = platform::Machine::open(root_.string(), platform::OpenMode::LookOnly);
    unsigned value = 0;
    return machine->getAttributes(dosPath, value) ? value : ~0u;
}

StartResult AttackedMachine::start(const std::string& keys, unsigned seconds) {
    StartResult result;
    // Windows restarted before the dialog (WIN.INI found damaged and put
    // back) comes up again and the same keys are typed, up to three starts.
    for (int attempt = 0; attempt < 3; ++attempt) {
        host::StartOptions options;
        options.keys = platform::ParseKeys(keys);
        options.clock = testsupport::FixedClock();
        std::uint64_t read = 0;
        options.afterStart = [&](platform::Session& session) {
            read = session.machine().counters().bytesRead;
        };
        HangGuard guard(seconds);
        result.outcome = host::RunStart(root_.string(), options);
        result.bytesRead = std::max(result.bytesRead, read);
        ++result.starts;
        if (!(result.outcome.windows == host::WindowsState::Restart && !result.outcome.dialog)) {
            break;
        }
    }
    return result;
}

}  // namespace securitytest
