// A machine as `deskward init` makes it, bait outside it, and the whole starts
// that an attempt on the machine is tried with: a start of the restricted
// Casual User (which locks, the StartUp group hidden among the rest), then the
// owner's start (which gives everything back), and `status` after them.  A
// start that would hang fails the test instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "host/start.h"
#include "tests/support/bait_files.h"

namespace securitytest {

inline constexpr const char* kOwnerPassword = "OWNER1";

struct StartResult {
    host::StartOutcome outcome;   // of the last start
    std::uint64_t bytesRead = 0;  // the most read from the machine's files in one start
    int starts = 0;               // Windows restarted before the dialog: more than one
};

class AttackedMachine {
  public:
    AttackedMachine();  // the default machine, with kOwnerPassword as the owner's
    ~AttackedMachine();
    AttackedMachine(const AttackedMachine&) = delete;
    AttackedMachine& operator=(const AttackedMachine&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The host path of a DOS path on drive C ("C:\\WINDOWS\\WIN.INI").
    std::filesystem::path host(const std::string& dosPath) const;
    std::string read(const std::string& dosPath) const;
    // DOS attributes as the machine sees them (~0u when it cannot say).
    unsigned attributes(const std::string& dosPath) const;
    testsupport::Bait& bait() { return bait_; }

    // One start with these keys (SendKeys notation), each failed after
    // `seconds`; a start that Windows restarts before the dialog is followed
    // by the next, as a machine would boot again.
    StartResult start(const std::string& keys, unsigned seconds = 60);
    StartResult casualStart() { return start("~"); }
    StartResult ownerStart() { return start(std::string(kOwnerPassword) + "~"); }
    // `deskward status --json` on the machine: its exit code, and what it said.
    int status(std::string& said);

  private:
    static int Quietly(const std::function<int()>& command, std::string& said);

    std::filesystem::path root_;
    testsupport::Bait bait_;
};

}  // namespace securitytest
