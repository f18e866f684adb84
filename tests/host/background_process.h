// A program that a test runs beside itself: started with a pipe on its
// standard input and files for its output, so the test can keep it waiting,
// read what it said, and end it (with SIGKILL, as a crash would) when done.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/machine_fixture.h"

namespace hosttest {

class BackgroundProcess {
  public:
    // argv[0] is looked up on the PATH; `environment` entries ("NAME=value")
    // are added to the test's own, and DISPLAY is left out.
    explicit BackgroundProcess(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment = {});
    ~BackgroundProcess();  // kills it if it still runs
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    void writeInput(const std::string& text);
    void closeInput();
    // Its exit code once it ended (-1 when a signal ended it).
    int wait();
    // Whether it ended within the time; its exit code then in `code`.
    bool waitFor(std::chrono::milliseconds limit, int& code);
    void kill();
    std::string out() const;
    std::string err() const;
    // Waits until its standard error holds `text`; false after the limit.
    bool waitForErr(const std::string& text, std::chrono::milliseconds limit) const;

  private:
    testsupport::MachineDir scratch_;
    pid_t pid_ = -1;
    int input_ = -1;
    bool reaped_ = false;
    int code_ = -1;
};

}  // namespace hosttest
