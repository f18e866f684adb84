// The command line of `deskward`: its commands, their options and help texts,
// and the mapping of failures onto one-line messages and exit codes.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "host/command_error.h"
#include "host/commands.h"
#include "host/help_format.h"
#include "host/machine_access.h"
#include "host/start_options.h"

#ifndef DESKWARD_VERSION
// Used only when the build passes no version of its own; the string is joined to "deskward " for
// --version, so it must stay a string literal.
#define DESKWARD_VERSION "0"
#endif

namespace host {

namespace {

const char kOtherExitCodes[] =
    "Exit codes: 0 done, 1 the work failed, 2 bad usage or refused input, or a machine that "
    "another command holds (see --wait).";

const char kStartNotes[] =
    "Keys use the SendKeys notation: a character types itself; ~ or {ENTER} is Enter; {TAB}, "
    "+{TAB} (Shift+Tab), {ESC}, {BS}, {SPACE}, {F4}; % before a key holds Alt (%x, %{F4}); "
    "{+} {%} {~} {{} {}} type those characters.\n"
    "\n"
    "Without --keys or --keys-file the screen is shown in a window when DISPLAY is set; otherwise, "
    "or with --terminal, the dialog is drawn on the terminal (/dev/tty), also while the report "
    "goes "
    "to a file or a pipe. With no terminal either, the machine is switched off at the prompt (exit "
    "code 5).\n"
    "\n"
    "Exit codes:\n"
    "  0    the desktop was handed over\n"
    "  1    the load failed\n"
    "  2    bad usage, a directory that is not a machine, or a machine that another command "
    "holds (see --wait)\n"
    "  3    Windows ended (Exit Windows)\n"
    "  4    Windows was asked to restart\n"
    "  5    the keys ran out while the password dialog was waiting\n"
    "  130  interrupted with Ctrl+C at the dialog (nothing after the dialog ran)";

const char kStatusNotes[] =
    "The state is worked out from the machine as it stands: each piece of the lock that the "
    "account of the last login asks for, in force or not. Looking changes nothing.\n"
    "\n"
    "Exit codes (with --check): 0 unlocked, 3 locked, 4 partly locked (a piece of a lock in "
    "force while another is not, or left over); 1 the work failed, 2 bad usage or a directory that "
    "is not a machine, or a machine that another command holds (see --wait). Without --check: 0, 1 "
    "or 2.";

// Edit distance, for the command that a misspelt word most likely meant.
std::size_t Distance(const std::string& a, const std::string& b) {
    // One row of the edit-distance table is enough: after round i, row[j] is the number of edits
    // between the first i characters of a and the first j of b. "ls" against "list" ends at 2, the
    // two inserted letters.
    std::vector<std::size_t> row(b.size() + 1);
    // From an empty prefix of a, the first j characters of b take j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the value up and to the left, which the one-row table is about to overwrite.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            // The cheapest of dropping a[i - 1], inserting b[j - 1], or pairing the two, which
            // costs nothing when they are equal. At this point row[j] still belongs to the
            // previous round and row[j - 1] already to this one.
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The old row[j] becomes the diagonal of the next column, so it had to be saved before
            // the assignment above.
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Returns a tail for an error message, or an empty string when nothing is near enough, so callers
// can append it without a test. Among the users subcommands "ls" is two edits from "list" and gets
// a suggestion; a word three edits from its nearest name gets none.
std::string Suggestion(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    std::size_t bestDistance = 3;  // more than two edits away is no likely slip
    for (const std::string& name : names) {
        std::size_t d = Distance(word, name);
        // The strict comparison keeps the earlier name on a tie, so the order in which commands
        // and options are declared decides.
        if (d < bestDistance) best = name, bestDistance = d;
    }
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

// With a filter, get_subcommands returns the declared subcommands that pass it, here all of them.
// Without one it returns those met on the command line, which is what Deepest relies on; the two
// calls are not interchangeable.
std::vector<std::string> SubcommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        names.push_back(sub->get_name());
    }
    return names;
}

// CLI11 stores long names without their dashes. They are put back so that the distance is measured
// against the word as typed, such as "--forse". Positional arguments have no long name and so add
// nothing.
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
    }
    return names;
}

// Joins the names with ", " and puts no separator before the first; an empty list gives an empty
// string.
std::string List(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

// The command that the parse had reached when it failed.
const CLI::App* Deepest(const CLI::App& app) {
    // Walks down the subcommands parsed so far: for "users DIR add --x" it goes from the program
    // to users and then to add. Taking the front is enough because each level accepts at most one
    // subcommand. The pointer refers into app and is valid only as long as app is.
    const CLI::App* at = &app;
    for (;;) {
        std::vector<CLI::App*> parsed = at->get_subcommands();
        if (parsed.empty()) return at;
        at = parsed.front();
    }
}

// A parse error in the words of this program, pointing to the right help.
std::string ParseErrorText(const CLI::ParseError& error, const CLI::App& root, int argc,
                           char** argv) {
    // Errors are reported in terms of the innermost command reached, so that the syntax and the
    // --help hint fit what the user was typing.
    const CLI::App* command = Deepest(root);
    std::string path = CommandPath(*command);
    std::string help = " (see '" + path + " --help')";
    std::string what = error.what();
    // CLI11's own wording for leftover words, recognised by prefix. If the library worded it
    // differently, extra would stay empty and the error would fall through to the general message
    // at the end.
    const std::string unexpected = "The following argument was not expected: ";
    const std::string unexpectedMany = "The following arguments were not expected: ";
    std::string extra;
    if (what.rfind(unexpected, 0) == 0) extra = what.substr(unexpected.size());
    if (what.rfind(unexpectedMany, 0) == 0) extra = what.substr(unexpectedMany.size());
    if (!extra.empty()) {
        // The first word that the command could not place, in the order typed.
        std::string word = extra.substr(0, extra.find(' '));
        // The leftover list holds whole words, so it is preferred to the text cut at the first
        // space, which would shorten an argument that contains one. The words may be held by the
        // innermost command or by the root, hence the second try.
        std::vector<std::string> left = command->remaining();
        if (left.empty()) left = root.remaining();
        if (!left.empty()) word = left.front();
        // A leading dash makes the word an option, and it is compared with the options of this
        // command alone.
        if (word.rfind("-", 0) == 0) {
            return path + ": unknown option '" + word + "'" +
                   Suggestion(word, OptionNames(*command)) + help;
        }
        // A command with subcommands takes the word for a misspelt one: "users DIR ad" is an
        // unknown command. One without, such as "users DIR add NAME more", has simply been given
        // too much.
        std::vector<std::string> subs = SubcommandNames(*command);
        if (!subs.empty()) {
            return path + ": unknown command '" + word + "' (the commands: " + List(subs) + ")" +
                   Suggestion(word, subs) + help;
        }
        return path + ": one argument too many: '" + word + "'; the syntax is '" +
               UsageLine(*command) + "'" + help;
    }
    if (error.get_name() == "RequiredError") {
        // The message starts with the name of what is missing, so "DIR is required" yields "DIR".
        std::string name = what.substr(0, what.find(' '));
        return path + ": " + name + " is missing; the syntax is '" + UsageLine(*command) + "'" +
               help;
    }
    if (error.get_name() == "ArgumentMismatch") {
        return path + ": " + what + help;
    }
    (void)argc;
    (void)argv;
    // Other errors, such as two options that exclude each other, keep the library's wording
    // between this program's prefix and help hint.
    return path + ": " + what + help;
}

// ---- value checks of our own, so that every refusal reads as this program's

int LevelValue(const std::string& text) {
    // Comparing the whole text refuses forms that a number parser would take, such as "01" or
    // "+1". The digits are consecutive characters, so '2' - '0' is 2.
    if (text == "0" || text == "1" || text == "2") return text[0] - '0';
    throw UsageError(
        "--level is 0 (unrestricted), 1 (fully restricted) or 2 (restricted as the "
        "flags say), not '" +
        text + "'");
}

// At most five digits keeps the value at or below 99999, so std::stoi can neither overflow nor
// meet a character it cannot read.
int LineNumberValue(const std::string& text) {
    bool digits = !text.empty() && text.size() <= 5 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    int value = digits ? std::stoi(text) : 0;
    if (value < 1)
        throw UsageError(
            "N is the number of a line as 'protect DIR list' shows it (1, 2, ...), not '" + text +
            "'");
    return value;
}

// --partition N, on every command that opens an existing machine: which FAT
// partition of a disk is drive C.
struct DiskFlags {
    int partition = 0;

    void addTo(CLI::App* command) {
        command
            ->add_option("--partition", partition,
                         "On a disk: the FAT partition that is drive C, by its number as fdisk "
                         "shows it (1-4 primary, 5 on logical); default the first in DOS's "
                         "order")
            ->type_name("N")
            ->check(CLI::Range(1, 64).description(""));
    }
};

// --wait SECONDS and --no-wait, on every command that opens a machine: how long
// it waits for a machine that another command holds.
struct WaitFlags {
    std::optional<std::string> seconds;
    bool noWait = false;

    void addTo(CLI::App* command) {
        auto* waitOption = command
                               ->add_option_function<std::string>(
                                   "--wait", [this](const std::string& v) { seconds = v; },
                                   "While another command holds the machine, wait for it up to "
                                   "this many seconds (default 30), then refuse")
                               ->type_name("SECONDS");
        auto* noWaitFlag = command->add_flag(
            "--no-wait", noWait,
            "Refuse at once (exit code 2) while another command holds the machine");
        waitOption->excludes(noWaitFlag);
    }

    LockWait value() const {
        LockWait wait;
        if (noWait) wait.wait = false;
        if (seconds) {
            const std::string& text = *seconds;
            bool digits = !text.empty() && text.size() <= 5 &&
                          text.find_first_not_of("0123456789") == std::string::npos;
            long value = digits ? std::stol(text) : -1;
            if (value < 0 || value > kLongestWait) {
                throw UsageError("--wait is a whole number of seconds from 0 to " +
                                 std::to_string(kLongestWait) + ", not '" + text + "'");
            }
            wait.limit = std::chrono::seconds(value);
        }
        return wait;
    }

    static constexpr long kLongestWait = 86400;  // a day
};

// The account options shared by `users add` and `users change`.
struct AccountFlags {
    // Holds the positional NAME for add and the value of --name for change; empty means that no
    // new name was given.
    std::string name;
    // In the optional fields an unset value means the option was not typed, which differs from any
    // value it can carry. The level stays text until options() checks it.
    std::optional<std::string> level;
    std::optional<std::vector<std::string>> restrict;
    // Three states: unset when neither form was typed, true for --NAME and false for --no-NAME.
    std::optional<bool> hideStartup, suppressLoad, suppressRun;
    std::optional<std::vector<std::string>> hideGroups;
    bool passwordTerminal = false;
    bool passwordStdin = false;
    bool noPassword = false;
    bool force = false;

    // Registers an on and an off form that write to the same optional. The lambdas keep a
    // reference to it, so the field must still exist when the parser runs them.
    void flag(CLI::App* command, const std::string& name, std::optional<bool>& value,
              const std::string& what) {
        command->add_flag_function(
            "--" + name, [&value](std::int64_t) { value = true; }, what);
        command->add_flag_function(
            "--no-" + name, [&value](std::int64_t) { value = false; }, "Undo --" + name);
    }

    // The callbacks capture this and the flags are bound to members, so the object must neither
    // move nor go away between this call and the end of the parse. `changing` is true for change,
    // which alone gets --name, and false for add.
    void addTo(CLI::App* command, bool changing) {
        if (changing) {
            command
                ->add_option_function<std::string>(
                    "--name", [this](const std::string& v) { name = v; },
                    "Give the account a new name")
                ->type_name("NAME");
        }
        command
            ->add_option_function<std::string>(
                "--level", [this](const std::string& v) { level = v; },
                changing ? "0 unrestricted, 1 fully restricted, 2 restricted as the flags say"
                         : "0 unrestricted, 1 fully restricted (the default), 2 restricted as the "
                           "flags say")
            ->type_name("LEVEL");
        // The delimiter splits one argument into several values: "dos,winfile" arrives as two
        // strings. The words themselves are not checked here but passed on as typed.
        command
            ->add_option_function<std::vector<std::string>>(
                "--restrict", [this](const std::vector<std::string>& v) { restrict = v; },
                "At level 2: the tools to restrict, a comma-separated list of control, winsetup, "
                "winfile, dos (or all, none)")
            ->type_name("TOOLS")
            ->delimiter(',');
        flag(command, "hide-startup", hideStartup,
             "Take the StartUp group away and do not start its programs");
        flag(command, "suppress-load", suppressLoad,
             "Move the load= line of WIN.INI aside while the account works");
        flag(command, "suppress-run", suppressRun,
             "Move the run= line of WIN.INI aside while the account works");
        command
            ->add_option_function<std::vector<std::string>>(
                "--hide-groups", [this](const std::vector<std::string>& v) { hideGroups = v; },
                "Program Manager groups to hide, by title or number, comma-separated (none: hide "
                "none)")
            ->type_name("GROUPS")
            ->delimiter(',');
        auto* terminal = command->add_flag(
            "--password", passwordTerminal,
            changing ? "Set a new password, typed at the terminal without echo"
                     : "Type the password at the terminal without echo (the default)");
        auto* stdinFlag =
            command->add_flag("--password-stdin", passwordStdin,
                              "Read the password from the first line of standard input");
        auto* none = command->add_flag("--no-password", noPassword,
                                       "The account has no password: Continue logs it in at once");
        // These calls cover all three pairs, so a successful parse leaves at most one password
        // source set.
        terminal->excludes(stdinFlag)->excludes(none);
        stdinFlag->excludes(none);
        command->add_flag(
            "--force", force,
            "Allow what the checks refuse: no level-0 account left, or one without a password");
    }

    // Turns the parsed flags into what the account commands take. Call it only after the parse,
    // and inside the block that catches CommandError, since a bad --level throws from here.
    // `changing` must match the value given to addTo.
    AccountOptions options(bool changing) const {
        AccountOptions o;
        // For add the name travels as a separate argument, so it is not repeated in the options.
        if (changing && !name.empty()) o.name = name;
        if (level) o.level = LevelValue(*level);
        o.restrict = restrict;
        o.hideStartup = hideStartup;
        o.suppressLoad = suppressLoad;
        o.suppressRun = suppressRun;
        o.hideGroups = hideGroups;
        // Without a password flag, add falls to the terminal, while change leaves o.password as
        // AccountOptions initialises it.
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

// Standard output that could not take the whole output (a full disk, a
// closed pipe) is a failure: a report that did not arrive must not look done.
int CheckedExit(int code) {
    // Output may still sit in the stream's buffer, and a full disk shows only when it is written
    // out; testing the stream without the flush could miss the failure.
    std::cout.flush();
    if (!std::cout) {
        // Read before anything is printed, because writing to standard error may change errno. It
        // can be 0 here, and then the message has no reason attached.
        int error = errno;
        std::cerr << "deskward: cannot write the output"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string())
                  << "\n";
        // Only success is turned into a failure: 0 becomes 1, but a 3 from status --check stays 3.
        return code == kExitOk ? kExitFailed : code;
    }
    return code;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    CLI::App app{
        "DESKWARD, the desktop lock for shared Windows 3.1 machines, played on a machine "
        "directory: make machines, start Windows on them, look at and edit their lock.",
        "deskward"};
    app.formatter(HelpFormatter());
    app.set_version_flag("--version", std::string("deskward ") + DESKWARD_VERSION);
    app.require_subcommand(1);
    app.footer("See 'deskward COMMAND --help' for the options and exit codes of a command.");

    // ---- init
    InitOptions init;
    bool ownerStdin = false;
    std::optional<std::string> ownerPassword;
    CLI::App* initCommand =
        app.add_subcommand("init", "Make a new machine from the built-in default machine");
    initCommand->footer(
        std::string("The new machine's directory can be read only by its owner: it holds "
                    "scrambled passwords, and the scramble is a file format, not a cipher.\n\n") +
        kOtherExitCodes);
    auto* initDirectory = initCommand->add_option("DIR", init.directory,
                                                  "The new machine's directory (missing or empty)");
    auto* initImage = initCommand->add_option(
        "--image", init.image,
        "Make a new raw disk image instead (an MBR and one FAT16 partition holding drive C), for "
        "an emulator or a real disk");
    initImage->type_name("FILE")->excludes(initDirectory);
    initCommand
        ->add_option("--size", init.imageSize, "The new image's size (default 64M; 16M to 2047M)")
        ->type_name("SIZE")
        ->needs(initImage);
    auto* ownerOption = initCommand->add_option_function<std::string>(
        "--owner-password", [&ownerPassword](const std::string& v) { ownerPassword = v; },
        "The owner's initial password (1 to 10 characters; letters become capitals). Other users "
        "of "
        "the host can read it in the process list: prefer --owner-password-stdin");
    ownerOption->type_name("PW");
    auto* ownerStdinOption = initCommand->add_flag(
        "--owner-password-stdin", ownerStdin,
        "Read the owner's initial password from the first line of standard input");
    ownerOption->excludes(ownerStdinOption);
    WaitFlags waitFlags;
    DiskFlags diskFlags;
    waitFlags.addTo(initCommand);

    // ---- start
    StartCommandOptions start;
    CLI::App* startCommand =
        app.add_subcommand("start", "Start Windows once on a machine and report what happened");
    startCommand->footer(kStartNotes);
    AddStartOptions(*startCommand, start);
    waitFlags.addTo(startCommand);
    diskFlags.addTo(startCommand);

    // ---- status
    StatusOptions status;
    CLI::App* statusCommand = app.add_subcommand(
        "status", "Show the lock of a machine as it stands, and the desktop a user gets");
    statusCommand->footer(kStatusNotes);
    statusCommand->add_option("DIR", status.directory, "The machine's directory")->required();
    auto* statusJson = statusCommand->add_flag("--json", status.json, "Print the state as JSON");
    auto* statusCheck = statusCommand->add_flag(
        "--check", status.check,
        "Print only the state (unlocked, locked, partly locked) and say it by the exit code");
    statusJson->excludes(statusCheck);
    waitFlags.addTo(statusCommand);
    diskFlags.addTo(statusCommand);

    // ---- users
    std::string usersDirectory;
    bool usersJson = false;
    CLI::App* usersCommand = app.add_subcommand("users", "List and edit the accounts of a machine");
    usersCommand->footer(kOtherExitCodes);
    usersCommand->add_option("DIR", usersDirectory, "The machine's directory")->required();
    usersCommand->require_subcommand(0, 1);
    usersCommand->add_flag("--json", usersJson, "Print the list as JSON");
    CLI::App* usersList = usersCommand->add_subcommand("list", "List the accounts (the default)");
    usersList->add_flag("--json", usersJson, "Print the list as JSON");

    AccountFlags addFlags;
    CLI::App* usersAdd =
        usersCommand->add_subcommand("add", "Add an account in the first free slot");
    usersAdd->add_option("NAME", addFlags.name, "The account's name (1 to 30 characters)")
        ->required();
    addFlags.addTo(usersAdd, false);

    AccountFlags changeFlags;
    std::string changeAccount;
    CLI::App* usersChange = usersCommand->add_subcommand("change", "Change an account");
    usersChange->add_option("ACCOUNT", changeAccount, "The account, by name or slot number")
        ->required();
    changeFlags.addTo(usersChange, true);

    std::string removeAccount;
    bool removeForce = false;
    CLI::App* usersRemove =
        usersCommand->add_subcommand("remove", "Remove an account: its slot becomes free");
    usersRemove->add_option("ACCOUNT", removeAccount, "The account, by name or slot number")
        ->required();
    usersRemove->add_flag("--force", removeForce, "Allow removing the last unrestricted account");

    bool ownerFromStdin = false;
    CLI::App* usersOwner =
        usersCommand->add_subcommand("owner-password",
                                     "Set the owner's password: the setting a start makes the user "
                                     "file from, and Computer Owner's "
                                     "(slot 0) when the user file is there");
    usersOwner->add_flag("--password-stdin", ownerFromStdin,
                         "Read the password from the first line of standard input");
    for (CLI::App* command :
         {usersCommand, usersList, usersAdd, usersChange, usersRemove, usersOwner}) {
        command->footer(kOtherExitCodes);
        waitFlags.addTo(command);
        diskFlags.addTo(command);
    }

    // ---- protect
    std::string protectDirectory;
    bool protectJson = false;
    CLI::App* protectCommand = app.add_subcommand("protect",
                                                  "List and edit the protection list: files made "
                                                  "read-only or hidden for a restricted account");
    protectCommand->footer(kOtherExitCodes);
    protectCommand->add_option("DIR", protectDirectory, "The machine's directory")->required();
    protectCommand->require_subcommand(0, 1);
    protectCommand->add_flag("--json", protectJson, "Print the list as JSON");
    CLI::App* protectList = protectCommand->add_subcommand("list", "List the lines (the default)");
    protectList->add_flag("--json", protectJson, "Print the list as JSON");
    std::string protectDir;
    std::string protectName;
    std::optional<std::string> protectAttributes;
    CLI::App* protectAdd =
        protectCommand->add_subcommand("add", "Add a line at the end of the list");
    protectAdd
        ->add_option("DIRECTORY", protectDir,
                     "A DOS directory such as C:\\DOS, or a drive such as C:")
        ->required();
    protectAdd
        ->add_option(
            "NAME", protectName,
            "A file name or pattern in it (*.EXE); \"\" for the directory itself and all its files")
        ->required();
    protectAdd->add_option_function<std::string>(
        "ATTRIBUTES", [&protectAttributes](const std::string& v) { protectAttributes = v; },
        "READONLY (the default), HIDE, or READONLY,HIDE");
    std::string protectLine;
    CLI::App* protectRemove =
        protectCommand->add_subcommand("remove", "Remove line N (as list numbers it)");
    protectRemove->add_option("N", protectLine, "The line's number")->required();
    for (CLI::App* command : {protectCommand, protectList, protectAdd, protectRemove}) {
        command->footer(kOtherExitCodes);
        waitFlags.addTo(command);
        diskFlags.addTo(command);
    }

    // A first word that names no command would otherwise read as a missing one.
    std::vector<std::string> commands = SubcommandNames(app);
    if (argc > 1 && argv[1][0] != '-' &&
        std::find(commands.begin(), commands.end(), argv[1]) == commands.end()) {
        std::cerr << "deskward: unknown command '" << argv[1]
                  << "' (the commands: " << List(commands) << ")" << Suggestion(argv[1], commands)
                  << " (see 'deskward --help')\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return CheckedExit(app.exit(e));  // --help, --version
        std::cerr << ParseErrorText(e, app, argc, argv) << "\n";
        return kExitUsage;
    }

    try {
        SetMachineWait(waitFlags.value());
        SetDiskPartition(diskFlags.partition);
        if (initCommand->parsed()) {
            if (init.directory.empty() && init.image.empty()) {
                throw UsageError("init needs the new machine's directory DIR, or --image FILE");
            }
            if (ownerStdin) {
                init.source = OwnerPasswordSource::Stdin;
            } else if (ownerPassword) {
                init.source = OwnerPasswordSource::Option;
                init.ownerPassword = *ownerPassword;
            }
            return CheckedExit(InitCommand(init));
        }
        if (startCommand->parsed()) return CheckedExit(StartCommand(start));
        if (statusCommand->parsed()) return CheckedExit(StatusCommand(status));
        if (usersCommand->parsed()) {
            if (usersAdd->parsed()) {
                return CheckedExit(
                    UsersAddCommand(usersDirectory, addFlags.name, addFlags.options(false)));
            }
            if (usersChange->parsed()) {
                return CheckedExit(
                    UsersChangeCommand(usersDirectory, changeAccount, changeFlags.options(true)));
            }
            if (usersRemove->parsed()) {
                return CheckedExit(UsersRemoveCommand(usersDirectory, removeAccount, removeForce));
            }
            if (usersOwner->parsed()) {
                return CheckedExit(UsersOwnerPasswordCommand(
                    usersDirectory,
                    ownerFromStdin ? PasswordSource::Stdin : PasswordSource::Terminal));
            }
            return CheckedExit(UsersListCommand(usersDirectory, usersJson));
        }
        if (protectCommand->parsed()) {
            if (protectAdd->parsed()) {
                return CheckedExit(ProtectAddCommand(protectDirectory, protectDir, protectName,
                                                     protectAttributes));
            }
            if (protectRemove->parsed()) {
                return CheckedExit(
                    ProtectRemoveCommand(protectDirectory, LineNumberValue(protectLine)));
            }
            return CheckedExit(ProtectListCommand(protectDirectory, protectJson));
        }
    } catch (const CommandError& e) {
        std::cout.flush();
        std::cerr << "deskward: " << e.what() << "\n";
        return e.exitCode;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "deskward: " << e.what() << "\n";
        return kExitFailed;
    }
    return kExitUsage;
}

}  // namespace host
