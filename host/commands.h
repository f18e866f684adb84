// The commands of the host program `deskward`, each a function that does the
// work of one command line.  They print their results on standard output and
// fail with a CommandError (message and exit code); command_line.cpp wires
// them to the options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

// ---- init
enum class OwnerPasswordSource { Random, Option, Stdin };
struct InitOptions {
    std::string directory;
    std::string image;      // --image: a new disk image instead of a directory
    std::string imageSize;  // --size, for --image
    OwnerPasswordSource source = OwnerPasswordSource::Random;
    std::string ownerPassword;  // for Option
};
int InitCommand(InitOptions& options);

// ---- start
struct StartCommandOptions;
int StartCommand(const StartCommandOptions& options);

// ---- status
struct StatusOptions {
    std::string directory;
    bool json = false;
    bool check = false;  // only the state: one word, and the exit code says it
};
int StatusCommand(const StatusOptions& options);

// ---- users
enum class PasswordSource { Keep, Terminal, Stdin, None };
struct AccountOptions {
    std::optional<std::string> name;  // change: the new name
    std::optional<int> level;
    std::optional<std::vector<std::string>> restrict;
    std::optional<bool> hideStartup;
    std::optional<bool> suppressLoad;
    std::optional<bool> suppressRun;
    std::optional<std::vector<std::string>> hideGroups;
    PasswordSource password = PasswordSource::Keep;
    bool force = false;
};
int UsersListCommand(const std::string& directory, bool json);
int UsersAddCommand(const std::string& directory, const std::string& name, AccountOptions options);
int UsersChangeCommand(const std::string& directory, const std::string& account,
                       AccountOptions options);
int UsersRemoveCommand(const std::string& directory, const std::string& account, bool force);
// The owner's password: the owner setting from which a start makes the user
// file, and the password of slot 0 when the user file is there.
int UsersOwnerPasswordCommand(const std::string& directory, PasswordSource source);

// ---- protect
int ProtectListCommand(const std::string& directory, bool json);
int ProtectAddCommand(const std::string& directory, const std::string& dir, const std::string& name,
                      const std::optional<std::string>& attributes);
int ProtectRemoveCommand(const std::string& directory, int lineNumber);

// The command line of the program: parses argv, runs the command, prints a
// one-line error on failure and returns the exit code.
int RunCommandLine(int argc, char** argv);

}  // namespace host
