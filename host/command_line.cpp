// The command line of `deskward`: its commands, their options and help texts,
// and the mapping of failures onto one-line messages and exit codes.
#include <algorithm>
#include <iostream>

#include <CLI/CLI.hpp>

#include "host/command_error.h"
#include "host/commands.h"
#include "host/start_options.h"

namespace host {

namespace {

const char kFooter[] =
    "Exit codes of start: 0 the desktop was handed over, 1 the load failed, 2 bad usage or a\n"
    "machine that cannot be opened, 3 Windows ended, 4 Windows was asked to restart, 5 the keys\n"
    "ran out at the password prompt.  Every other command: 0 done, 1 failed, 2 bad usage.";

const char kKeysHelp[] =
    "Keys use the SendKeys notation: a character types itself; ~ or {ENTER} is Enter; {TAB},\n"
    "+{TAB}, {ESC}, {BS}, {SPACE}, {F4}; % before a key holds Alt (%x, %{F4}); {+} {%} {~} {{} {}}\n"
    "type those characters.  Example: --keys \"~\" logs in the account without a password.";

// The account options shared by `users add` and `users change`.
struct AccountFlags {
    std::string name;
    int level = 1;
    std::vector<std::string> restrict;
    bool hideStartup = false;
    bool suppressLoad = false;
    bool suppressRun = false;
    std::vector<std::string> hideGroups;
    bool passwordTerminal = false;
    bool passwordStdin = false;
    bool noPassword = false;
    bool force = false;
    CLI::Option* nameOption = nullptr;
    CLI::Option* levelOption = nullptr;
    CLI::Option* restrictOption = nullptr;
    CLI::Option* hideStartupOption = nullptr;
    CLI::Option* suppressLoadOption = nullptr;
    CLI::Option* suppressRunOption = nullptr;
    CLI::Option* hideGroupsOption = nullptr;
    CLI::Option* passwordTerminalOption = nullptr;
    CLI::Option* passwordStdinOption = nullptr;
    CLI::Option* noPasswordOption = nullptr;

    void addTo(CLI::App* command, bool changing) {
        if (changing) {
            nameOption = command->add_option("--name", name, "Give the account a new name");
        }
        levelOption = command->add_option(
            "--level", level,
            changing ? "0 unrestricted, 1 fully restricted, 2 restricted as the flags say"
                     : "0 unrestricted, 1 fully restricted (default), 2 restricted as the flags say");
        levelOption->check(CLI::Range(0, 2));
        restrictOption = command->add_option(
            "--restrict", restrict,
            "At level 2: the tools to restrict, a list of control,winsetup,winfile,dos (or all, none)");
        restrictOption->delimiter(',');
        hideStartupOption = command->add_flag(
            "--hide-startup,!--no-hide-startup", hideStartup,
            "Take the Startup group away and do not start its programs");
        suppressLoadOption = command->add_flag("--suppress-load,!--no-suppress-load", suppressLoad,
                                               "Move the load= line of WIN.INI aside while the account works");
        suppressRunOption = command->add_flag("--suppress-run,!--no-suppress-run", suppressRun,
                                              "Move the run= line of WIN.INI aside while the account works");
        hideGroupsOption = command->add_option(
            "--hide-groups", hideGroups,
            "Program Manager groups to hide, by name or number, comma-separated (none: hide none)");
        hideGroupsOption->delimiter(',');
        passwordTerminalOption = command->add_flag(
            "--password", passwordTerminal,
            changing ? "Set a new password, typed at the terminal without echo"
                     : "Type the password at the terminal without echo (the default)");
        passwordStdinOption = command->add_flag("--password-stdin", passwordStdin,
                                                "Read the password from the first line of standard input");
        noPasswordOption = command->add_flag("--no-password", noPassword,
                                             "The account has no password: Continue logs it in at once");
        passwordTerminalOption->excludes(passwordStdinOption)->excludes(noPasswordOption);
        passwordStdinOption->excludes(noPasswordOption);
        command->add_flag("--force", force,
                          "Allow what the checks refuse: no level-0 account left, or one without a password");
    }

    AccountOptions options(bool changing) const {
        AccountOptions o;
        if (nameOption && nameOption->count()) o.name = name;
        if (levelOption->count()) o.level = level;
        if (restrictOption->count()) o.restrict = restrict;
        if (hideStartupOption->count()) o.hideStartup = hideStartup;
        if (suppressLoadOption->count()) o.suppressLoad = suppressLoad;
        if (suppressRunOption->count()) o.suppressRun = suppressRun;
        if (hideGroupsOption->count()) o.hideGroups = hideGroups;
        if (passwordStdin) {
            o.password = PasswordSource::Stdin;
        } else if (noPassword) {
            o.password = PasswordSource::None;
        } else if (passwordTerminal || !changing) {
            o.password = PasswordSource::Terminal;
        }
        o.force = force;
        return o;
    }
};

}  // namespace

int RunCommandLine(int argc, char** argv) {
    CLI::App app{"DESKWARD: the desktop lock for shared Windows 3.1 machines, played on a machine directory.",
                 "deskward"};
    app.footer(kFooter);
    app.require_subcommand(1);

    // ---- init
    InitOptions init;
    bool ownerStdin = false;
    CLI::App* initCommand = app.add_subcommand(
        "init", "Make a new machine from the built-in default machine");
    initCommand->add_option("DIR", init.directory, "The new machine's directory (missing or empty)")
        ->required();
    auto* ownerOption = initCommand->add_option(
        "--owner-password", init.ownerPassword,
        "The owner's initial password (1 to 10 characters; letters become capitals).  Without it a "
        "random one is made and shown once");
    auto* ownerStdinOption = initCommand->add_flag(
        "--owner-password-stdin", ownerStdin,
        "Read the owner's initial password from the first line of standard input");
    ownerOption->excludes(ownerStdinOption);

    // ---- start
    StartCommandOptions start;
    CLI::App* startCommand = app.add_subcommand("start", "Start Windows once on a machine and report what happened");
    startCommand->footer(std::string(kKeysHelp) + "\n\n" + kFooter);
    AddStartOptions(*startCommand, start);

    // ---- status
    std::string statusDirectory;
    bool statusJson = false;
    CLI::App* statusCommand = app.add_subcommand("status", "Show the lock state of a machine as it stands on disk");
    statusCommand->add_option("DIR", statusDirectory, "The machine's directory")->required();
    statusCommand->add_flag("--json", statusJson, "Print the state as JSON");

    // ---- users
    std::string usersDirectory;
    bool usersJson = false;
    CLI::App* usersCommand = app.add_subcommand("users", "List and edit the accounts of a machine");
    usersCommand->add_option("DIR", usersDirectory, "The machine's directory")->required();
    usersCommand->require_subcommand(0, 1);
    usersCommand->add_flag("--json", usersJson, "Print the list as JSON");
    CLI::App* usersList = usersCommand->add_subcommand("list", "List the accounts (the default)");
    usersList->add_flag("--json", usersJson, "Print the list as JSON");

    AccountFlags addFlags;
    CLI::App* usersAdd = usersCommand->add_subcommand("add", "Add an account in the first free slot");
    usersAdd->add_option("NAME", addFlags.name, "The account's name (1 to 30 characters)")->required();
    addFlags.addTo(usersAdd, false);

    AccountFlags changeFlags;
    std::string changeAccount;
    CLI::App* usersChange = usersCommand->add_subcommand("change", "Change an account");
    usersChange->add_option("ACCOUNT", changeAccount, "The account, by name or slot number")->required();
    changeFlags.addTo(usersChange, true);

    std::string removeAccount;
    bool removeForce = false;
    CLI::App* usersRemove = usersCommand->add_subcommand("remove", "Remove an account: its slot becomes free");
    usersRemove->add_option("ACCOUNT", removeAccount, "The account, by name or slot number")->required();
    usersRemove->add_flag("--force", removeForce, "Allow removing the last unrestricted account");

    // ---- protect
    std::string protectDirectory;
    bool protectJson = false;
    CLI::App* protectCommand = app.add_subcommand(
        "protect", "List and edit the protection list: files made read-only or hidden while a restricted account works");
    protectCommand->add_option("DIR", protectDirectory, "The machine's directory")->required();
    protectCommand->require_subcommand(0, 1);
    protectCommand->add_flag("--json", protectJson, "Print the list as JSON");
    CLI::App* protectList = protectCommand->add_subcommand("list", "List the lines (the default)");
    protectList->add_flag("--json", protectJson, "Print the list as JSON");
    std::string protectDir;
    std::string protectName;
    std::string protectAttributes;
    CLI::App* protectAdd = protectCommand->add_subcommand("add", "Add a line at the end of the list");
    protectAdd->add_option("DIRECTORY", protectDir, "A DOS directory such as C:\\DOS, or a drive such as C:")
        ->required();
    protectAdd->add_option("NAME-OR-PATTERN", protectName,
                           "A file name or pattern in it (*.EXE); \"\" for the directory itself and all its files")
        ->required();
    auto* attributesOption = protectAdd->add_option(
        "ATTRIBUTES", protectAttributes, "READONLY (the default), HIDE, or READONLY,HIDE");
    int protectLine = 0;
    CLI::App* protectRemove = protectCommand->add_subcommand("remove", "Remove line N (as list numbers it)");
    protectRemove->add_option("N", protectLine, "The line's number")->required()->check(CLI::PositiveNumber);

    // A word that names no command would otherwise read as a missing one.
    const std::vector<std::string> commands{"init", "start", "status", "users", "protect"};
    if (argc > 1 && argv[1][0] != '-' &&
        std::find(commands.begin(), commands.end(), argv[1]) == commands.end()) {
        std::cerr << "deskward: unknown command '" << argv[1]
                  << "' (the commands: init, start, status, users, protect; see deskward --help)\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::cerr << "deskward: " << e.what() << " (see deskward --help)\n";
        return kExitUsage;
    }

    try {
        if (initCommand->parsed()) {
            if (ownerStdin) init.source = OwnerPasswordSource::Stdin;
            else if (ownerOption->count()) init.source = OwnerPasswordSource::Option;
            return InitCommand(init);
        }
        if (startCommand->parsed()) {
            return StartCommand(start);
        }
        if (statusCommand->parsed()) return StatusCommand(statusDirectory, statusJson);
        if (usersCommand->parsed()) {
            if (usersAdd->parsed()) {
                return UsersAddCommand(usersDirectory, addFlags.name, addFlags.options(false));
            }
            if (usersChange->parsed()) {
                return UsersChangeCommand(usersDirectory, changeAccount, changeFlags.options(true));
            }
            if (usersRemove->parsed()) return UsersRemoveCommand(usersDirectory, removeAccount, removeForce);
            return UsersListCommand(usersDirectory, usersJson);
        }
        if (protectCommand->parsed()) {
            if (protectAdd->parsed()) {
                std::optional<std::string> attributes;
                if (attributesOption->count()) attributes = protectAttributes;
                return ProtectAddCommand(protectDirectory, protectDir, protectName, attributes);
            }
            if (protectRemove->parsed()) return ProtectRemoveCommand(protectDirectory, protectLine);
            return ProtectListCommand(protectDirectory, protectJson);
        }
    } catch (const CommandError& e) {
        std::cerr << "deskward: " << e.what() << "\n";
        return e.exitCode;
    } catch (const std::exception& e) {
        std::cerr << "deskward: " << e.what() << "\n";
        return kExitFailed;
    }
    return kExitUsage;
}

}  // namespace host
