// A terminal for the tests that a person would type into: one tmux server of
// the test's own (its own socket) with one window running a command.
#pragma once

#include <string>

namespace hosttest {

class Tmux {
  public:
    explicit Tmux(const std::string& command, int columns = 80, int rows = 24);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    static bool Available();

    // Keys in tmux's send-keys words ("O W N E R 1 Enter", "M-x", "C-c").
    void SendKeys(const std::string& keys);
    std::string Screen();
    // Waits until the screen shows a text; the screen as it was last seen.
    // A screen that never shows it is a test failure.
    std::string WaitFor(const std::string& text);

    static std::string Quote(const std::string& word);

  private:
    void Run(const std::string& arguments);
    std::string socket_;
};

// Waits for the exit code that a command run in tmux writes to a file
// ("...; echo $? > FILE"); -1 and a test failure when it never comes.
int WaitForExit(const std::string& exitFile);

}  // namespace hosttest
