// One start of Windows on one machine: the state that the stand-in's modules
// share while a program runs, and the ways a start can end early.
//
// A Session is made by the host program (or a test) around one call of a
// library's LibMain.  Each module of the platform keeps its own state in the
// session through state<T>(), so a new session is a freshly booted Windows.
#pragma once

#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "windows.h"

namespace platform {

class Machine;
enum class OpenMode;

// Windows ended during the start (ExitWindows that every application accepted).
struct WindowsEnded {
    bool restart;  // EW_RESTARTWINDOWS
};

// The machine was switched off: the keys ran out at a prompt, or an injected
// power cut was reached.  Nothing after it runs.
struct PoweredOff {
    std::string reason;
};

// A program start that WinExec made, in order.
struct Launch {
    std::string commandLine;
    UINT showCommand;
    UINT result;  // WinExec's result
};

class Session {
  public:
    // Opens the machine directory; throws std::runtime_error with a clear message
    // when it cannot be opened (missing directory, bad machine.ini, missing drive folder).
    explicit Session(const std::string& machineDirectory);
    // The same, in a mode of the machine's own: OpenMode::LookOnly for a
    // session that only looks and changes nothing on the host.
    Session(const std::string& machineDirectory, OpenMode mode);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The session that the Windows API calls act on; aborts when there is none.
    static Session& current();
    static bool active();

    Machine& machine() { return *machine_; }

    // Per-module state, made on first use and destroyed with the session.
    template <class T>
    T& state() {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) {
            it = states_.emplace(std::type_index(typeid(T)), std::make_shared<Holder<T>>()).first;
        }
        return static_cast<Holder<T>*>(it->second.get())->value;
    }

    // ---- KERNEL state that the start report shows.
    UINT errorMode = 0;
    int criticalErrorPrompts = 0;  // DOS critical errors that would have asked the user
    std::string debugOutput;       // everything written with OutputDebugString
    std::vector<Launch> launches;

    // ---- The clock that DOS and the C runtime read.  Unset: the host's local time.
    void setClock(const std::tm& localTime) {
        fixedClock_ = localTime;
        hasFixedClock_ = true;
    }
    std::tm now() const;

    // ---- Cooperative multitasking: tasks run only when the loading task yields.
    void queueTask(std::function<void()> task) { tasks_.push_back(std::move(task)); }
    // Runs every queued task, including tasks queued while they run.
    void yield();
    bool hasPendingTasks() const { return !tasks_.empty(); }

  private:
    struct HolderBase {
        virtual ~HolderBase() = default;
    };
    template <class T>
    struct Holder : HolderBase {
        T value;
    };

    std::unique_ptr<Machine> machine_;
    std::map<std::type_index, std::shared_ptr<HolderBase>> states_;
    std::deque<std::function<void()>> tasks_;
    std::tm fixedClock_{};
    bool hasFixedClock_ = false;
    bool yielding_ = false;
};

}  // namespace platform
