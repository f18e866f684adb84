// The README's examples run as written.  Every line of its `sh` blocks that
// runs build/bin/deskward is run, in the README's order, in an empty folder
// that holds only build/bin/deskward (the built program): the machines they
// use are the ones the README itself makes.  A line ends with the exit code
// its comment names ("# exit 3", "# exit 0, 3 or 4"), else with 0.  A line that
// asks at the terminal (the dialog, a password typed twice) runs in a real
// terminal and is answered there.  The other lines name the project's scripts
// and tools, which must exist.  So an example that no longer runs, or no longer
// ends as the README says, fails here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/host/cli_runner.h"
#include "tests/host/tmux_session.h"

namespace fs = std::filesystem;

namespace {

struct Example {
    int line = 0;         // where it starts in README.md
    std::string command;  // continuation lines joined
};

// The lines of the README's ```sh blocks, continuation lines joined.
std::vector<Example> ShellExamples(const std::string& readme) {
    std::vector<Example> examples;
    std::istringstream in(readme);
    bool inside = false;
    int number = 0;
    Example pending;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            inside = !inside && line == "```sh";
            continue;
        }
        if (!inside || line.empty()) continue;
        if (pending.command.empty()) pending.line = number;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending.command += line;
            continue;
        }
        pending.command += line;
        examples.push_back(pending);
        pending = Example{};
    }
    return examples;
}

// The command without its comment (a # that starts a word, outside quotes),
// and the comment.
std::pair<std::string, std::string> SplitComment(const std::string& line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '#' && (i == 0 || line[i - 1] == ' ')) {
            return {line.substr(0, i), line.substr(i + 1)};
        }
    }
    return {line, ""};
}

// The exit codes a comment names: "exit 3" or "exit 0, 3 or 4"; {0} when it
// names none.
std::set<int> ExpectedExitCodes(const std::string& comment) {
    std::smatch match;
    if (!std::regex_search(comment, match, std::regex(R"(exit (\d+((, | or )\d+)*))"))) return {0};
    std::set<int> codes;
    std::string list = match[1];
    std::regex number(R"(\d+)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number);
         it != std::sregex_iterator(); ++it) {
        codes.insert(std::stoi(it->str()));
    }
    return codes;
}

std::vector<std::string> Words(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// What a line asks at the terminal, when its standard input is the terminal.
enum class Asks { Nothing, Dialog, PasswordTwice };

Asks WhatItAsks(const std::string& command) {
    std::size_t program = command.find("build/bin/deskward");
    // Standard input from a pipe or a file: nothing is asked at the terminal.
    if (command.rfind('|', program) != std::string::npos ||
        command.find('<', program) != std::string::npos) {
        return Asks::Nothing;
    }
    std::vector<std::string> words = Words(command.substr(program));
    if (words.size() < 2) return Asks::Nothing;
    if (words[1] == "start" && !Has(words, "--keys") && !Has(words, "--keys-file"))
        return Asks::Dialog;
    if (words[1] != "users" || Has(words, "--password-stdin") || Has(words, "--no-password"))
        return Asks::Nothing;
    if (Has(words, "add") || Has(words, "owner-password") ||
        (Has(words, "change") && Has(words, "--password"))) {
        return Asks::PasswordTwice;
    }
    return Asks::Nothing;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// A line that asks nothing, run by the shell in the folder.
Outcome RunPlain(const fs::path& folder, const std::string& command) {
    fs::path output = folder / ".example-output";
    std::string line = "cd " + hosttest::Tmux::Quote(folder.string()) + " && unset DISPLAY && ( " +
                       command + " ) < /dev/null > " + hosttest::Tmux::Quote(output.string()) +
                       " 2>&1";
    int status = std::system(("bash -c " + hosttest::Tmux::Quote(line)).c_str());
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(output)};
    fs::remove(output);
    return outcome;
}

// A line that asks at the terminal, run in tmux and answered as a person
// would: Enter at the dialog (Casual User logs in), a password twice.
Outcome RunAtTheTerminal(const fs::path& folder, const std::string& command, Asks asks) {
    fs::path exitFile = folder / ".example-exit";
    std::string line = "cd " + hosttest::Tmux::Quote(folder.string()) + " && unset DISPLAY && " +
                       command + "; echo $? > " + hosttest::Tmux::Quote(exitFile.string()) +
                       "; sleep 60";
    hosttest::Tmux tmux("bash -c " + hosttest::Tmux::Quote(line));
    if (asks == Asks::Dialog) {
        tmux.WaitFor("Exit Windows");
        tmux.SendKeys("Enter");
    } else {
        tmux.WaitFor("Password for");
        tmux.SendKeys("R E A D M E 1 Enter");
        tmux.WaitFor("Type it again");
        tmux.SendKeys("R E A D M E 1 Enter");
    }
    Outcome outcome{hosttest::WaitForExit(exitFile.string()), tmux.Screen()};
    fs::remove(exitFile);
    return outcome;
}

// The program a line of the project's own tools names is there: a script of
// the source tree, a program of the build, or a tool on the PATH.
void ExpectToolsExist(const Example& example) {
    std::string command = SplitComment(example.command).first;
    const fs::path source = DESKWARD_SOURCE_DIR;
    const fs::path build = fs::path(DESKWARD_BINARY).parent_path().parent_path();
    std::size_t at = 0;
    while (at < command.size()) {
        std::size_t end = command.find("&&", at);
        std::vector<std::string> words =
            Words(command.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? command.size() : end + 2;
        if (words.empty()) continue;
        const std::string& tool = words.front();
        if (tool.rfind("build/", 0) == 0) {
            EXPECT_TRUE(fs::exists(build / fs::path(tool).lexically_relative("build")))
                << "README.md:" << example.line << ": " << tool << " is not built";
        } else if (tool.find('/') != std::string::npos) {
            EXPECT_TRUE(fs::exists(source / tool))
                << "README.md:" << example.line << ": no " << tool;
        } else {
            int found = std::system(
                ("command -v " + hosttest::Tmux::Quote(tool) + " > /dev/null 2>&1").c_str());
            EXPECT_EQ(found, 0) << "README.md:" << example.line << ": " << tool
                                << " is not installed";
        }
    }
}

TEST(Readme, EveryExampleRunsAsWritten) {
    if (!hosttest::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    std::vector<Example> examples =
        ShellExamples(Slurp(fs::path(DESKWARD_SOURCE_DIR) / "README.md"));
    testsupport::MachineDir temp;
    const fs::path folder = temp.root() / "checkout";
    fs::create_directories(folder / "build" / "bin");
    fs::create_symlink(DESKWARD_BINARY, folder / "build" / "bin" / "deskward");

    int ran = 0;
    for (const Example& example : examples) {
        auto [command, comment] = SplitComment(example.command);
        if (command.find("build/bin/deskward") == std::string::npos) {
            ExpectToolsExist(example);
            continue;
        }
        SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.command);
        std::vector<std::string> words = Words(command);
        // A password belongs on standard input, never on the command line.
        EXPECT_FALSE(Has(words, "--owner-password")) << "a password on the command line";
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i] != "--keys") continue;
            EXPECT_EQ(words[i + 1].find_first_of(
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                      std::string::npos)
                << "--keys " << words[i + 1] << " types a password on the command line";
        }
        Asks asks = WhatItAsks(command);
        Outcome outcome = asks == Asks::Nothing ? RunPlain(folder, command)
                                                : RunAtTheTerminal(folder, command, asks);
        std::set<int> expected = ExpectedExitCodes(comment);
        EXPECT_TRUE(expected.count(outcome.exitCode)) << "exit code " << outcome.exitCode << ":\n"
                                                      << outcome.output;
        ++ran;
    }
    EXPECT_GT(ran, 0) << "no sh block of the README runs deskward";
}

// The reading of the README itself: what a block holds, its comments and the
// exit codes they name, and which lines ask at the terminal.
TEST(Readme, ExamplesAreReadAsTheyAreMeant) {
    std::vector<Example> examples = ShellExamples(
        "text\n```sh\na --x \\\n    --y   # exit 3\n\nb '#not' # exit 0, 3 or 4\n```\n```\nnot "
        "sh\n```\n```sh\nc\n```\n");
    ASSERT_EQ(examples.size(), 3u);
    EXPECT_EQ(examples[0].line, 3);
    EXPECT_EQ(examples[0].command, "a --x     --y   # exit 3");
    EXPECT_EQ(ExpectedExitCodes(SplitComment(examples[0].command).second), (std::set<int>{3}));
    EXPECT_EQ(SplitComment(examples[1].command).first, "b '#not' ");
    EXPECT_EQ(ExpectedExitCodes(SplitComment(examples[1].command).second),
              (std::set<int>{0, 3, 4}));
    EXPECT_EQ(ExpectedExitCodes(" the list"), (std::set<int>{0}));
    EXPECT_EQ(examples[2].command, "c");

    struct Case {
        const char* command;
        Asks asks;
    };
    const Case cases[] = {
        {"build/bin/deskward start M", Asks::Dialog},
        {"build/bin/deskward start M --keys \"~\"", Asks::Nothing},
        {"printf '~' | build/bin/deskward start M --keys-file -", Asks::Nothing},
        {"build/bin/deskward start M < /dev/null", Asks::Nothing},
        {"build/bin/deskward users M add Pupil --level 2", Asks::PasswordTwice},
        {"build/bin/deskward users M add Pupil --no-password", Asks::Nothing},
        {"build/bin/deskward users M change Pupil --password", Asks::PasswordTwice},
        {"build/bin/deskward users M change Pupil --level 1", Asks::Nothing},
        {"build/bin/deskward users M owner-password", Asks::PasswordTwice},
        {"printf 'P\\n' | build/bin/deskward users M owner-password --password-stdin",
         Asks::Nothing},
        {"build/bin/deskward users M", Asks::Nothing},
    };
    for (const Case& c : cases) EXPECT_EQ(WhatItAsks(c.command), c.asks) << c.command;
}

}  // namespace
