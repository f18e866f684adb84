// Runs the built `deskward` program as a user would, and looks at the machines
// it makes: their files, bytes and DOS attributes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/machine_fixture.h"

namespace hosttest {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A word for the shell, quoted.
std::string Quote(const std::string& word);
// The bytes of a host file (empty when it cannot be read).
std::string ReadHostFile(const std::filesystem::path& path);

// Runs deskward with the arguments (each passed as one word) and the text on
// standard input.
RunResult Deskward(const std::vector<std::string>& args, const std::string& input = "");
// The same as the user nobody (uid 65534): for a test that runs as root and
// needs the program to meet what another user may not read.
RunResult DeskwardAsNobody(const std::vector<std::string>& args, const std::string& input = "");

// A machine made by `deskward init` in a fresh temporary directory, with a
// known owner password.
class InitedMachine {
  public:
    explicit InitedMachine(const std::string& ownerPassword = "OWNER1");
    const std::string& dir() const { return dir_; }
    const std::string& ownerPassword() const { return password_; }
    std::filesystem::path host(const std::string& relative) const {
        return std::filesystem::path(dir_) / relative;
    }
    std::string read(const std::string& relative) const;
    void write(const std::string& relative, const std::string& content) const;
    unsigned attributes(const std::string& relative) const;

  private:
    testsupport::MachineDir temp_;
    std::string dir_;
    std::string password_;
};

// Every file and directory below a directory: its bytes and its DOS attributes.
struct Entry {
    std::string bytes;
    unsigned attributes = 0;
    bool directory = false;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;
Snapshot TakeSnapshot(const std::filesystem::path& root);

// The value of a key of an INI file on the host (first match; case-insensitive
// section and key), or "<missing>".
std::string IniValue(const std::string& content, const std::string& section,
                     const std::string& key);
// The keys of a section, in order.
std::vector<std::string> IniKeys(const std::string& content, const std::string& section);

// PROGMAN.INI with the [Restrictions] keys an administrator set by hand for
// everybody: just what a lock sets (no Run, no saving, no editing), and
// Control=1.
std::string WithAdministratorsRestrictions(std::string progman);

// Relative host paths of the default machine's important files.
inline const char* kUserFile = "C/WINDOWS/ORVANE/WARD/ORVWARD.CFG";
inline const char* kProtectionList = "C/WINDOWS/ORVANE/WARD/ORVWARD.PRT";
inline const char* kProgman = "C/WINDOWS/PROGMAN.INI";
inline const char* kWinIni = "C/WINDOWS/WIN.INI";
inline const char* kSettings = "C/WINDOWS/ORVWARD.INI";

}  // namespace hosttest
