// The session of one start of Windows: module state, clock and task queue.
#include "platform/core/session.h"

#include <cstdio>
#include <cstdlib>

#include "platform/machine/machine.h"

namespace platform {

namespace {
Session* g_current = nullptr;
}

Session::Session(const std::string& machineDirectory) : Session(machineDirectory, OpenMode::Run) {}

Session::Session(const std::string& machineDirectory, OpenMode mode) {
    if (g_current != nullptr) {
        throw std::logic_error("a session is already running");
    }
    machine_ = Machine::open(machineDirectory, mode);  // throws on failure
    g_current = this;
}

Session::~Session() {
    // Module state may refer to the machine, so it goes first.
    tasks_.clear();
    states_.clear();
    machine_.reset();
    g_current = nullptr;
}

Session& Session::current() {
    if (g_current == nullptr) {
        std::fputs("platform: a Windows call was made with no session running\n", stderr);
        std::abort();
    }
    return *g_current;
}

bool Session::active() { return g_current != nullptr; }

std::tm Session::now() const {
    if (hasFixedClock_) return fixedClock_;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

void Session::yield() {
    if (yielding_) return;  // a task that yields does not run the queue again
    yielding_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{yielding_};
    while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
    }
}

}  // namespace platform
