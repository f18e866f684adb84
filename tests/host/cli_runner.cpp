// Running the deskward program and reading its machines from the host side.
#include "tests/host/cli_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/shell_quote.h"

namespace hosttest {

namespace {

// Runs the deskward program through the shell for host-side tests and gives them plain text and
// values to check. Deskward passes input and collects output through files in a scratch directory;
// InitedMachine uses it to set up a machine directory whose files tests then read and write
// directly. TakeSnapshot records a whole directory tree, and the INI helpers share SectionLines to
// pick values and keys out of a file's text.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The carriage return is in the set because getline leaves it at the end of a CRLF line.
std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string Quote(const std::string& word) { return testsupport::ShellQuote(word); }

// Binary mode keeps CRLF and other bytes as they are on disk. A file that can't be opened reads as
// an empty string.
std::string ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// Runs deskward after `prefix` (a program that runs it in its own way, or
// nothing).
RunResult RunDeskward(const std::string& prefix, const std::vector<std::string>& args,
                      const std::string& input) {
    testsupport::MachineDir scratch;  // a temporary directory for the streams
    auto in = scratch.root() / "stdin";
    auto out = scratch.root() / "stdout";
    auto err = scratch.root() / "stderr";
    {
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    // Without --window or --terminal a start would open a window whenever the
    // tests run on a desktop: the program runs as it would with no display.
    std::string command = prefix + "env -u DISPLAY " + Quote(DESKWARD_BINARY);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command +=
        " < " + Quote(in.string()) + " > " + Quote(out.string()) + " 2> " + Quote(err.string());
    int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadHostFile(out);
    result.err = ReadHostFile(err);
    return result;
}

}  // namespace

RunResult Deskward(const std::vector<std::string>& args, const std::string& input) {
    return RunDeskward("", args, input);
}

RunResult DeskwardAsNobody(const std::vector<std::string>& args, const std::string& input) {
    // The streams stay this user's: the shell opens them before setpriv runs.
    return RunDeskward("setpriv --reuid=65534 --regid=65534 --clear-groups ", args, input);
}

InitedMachine::InitedMachine(const std::string& ownerPassword) : password_(ownerPassword) {
    dir_ = (temp_.root() / "machine").string();
    RunResult r = Deskward({"init", dir_, "--owner-password-stdin"}, ownerPassword + "\n");
    // ADD_FAILURE marks the test as failed but lets it run on; the fatal assertions return from
    // the function and can't be used in a constructor.
    if (r.exitCode != 0) {
        ADD_FAILURE() << "deskward init failed (" << r.exitCode << "): " << r.err;
    }
}

std::string InitedMachine::read(const std::string& relative) const {
    return ReadHostFile(host(relative));
}

void InitedMachine::write(const std::string& relative, const std::string& content) const {
    std::ofstream f(host(relative), std::ios::binary | std::ios::trunc);
    f << content;
}

unsigned InitedMachine::attributes(const std::string& relative) const {
    return testsupport::ReadDosAttributes(host(relative));
}

Snapshot TakeSnapshot(const std::filesystem::path& root) {
    Snapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        Entry e;
        e.directory = entry.is_directory();
        if (!e.directory) e.bytes = ReadHostFile(entry.path());
        e.attributes = testsupport::ReadDosAttributes(entry.path());
        // Paths relative to root are the keys, so snapshots of trees in different places can be
        // compared. A directory has an entry too, with empty bytes.
        snapshot[std::filesystem::relative(entry.path(), root).string()] = e;
    }
    return snapshot;
}

static std::vector<std::pair<std::string, std::string>> SectionLines(const std::string& content,
                                                                     const std::string& section) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream in(content);
    std::string line;
    bool inside = false;
    bool seen = false;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            std::size_t close = t.find(']');
            bool match =
                close != std::string::npos && Lower(t.substr(1, close - 1)) == Lower(section);
            // Only the first section of that name counts: seen stays set, so a later one with the
            // same name is skipped.
            inside = match && !seen;
            if (match) seen = true;
            continue;
        }
        if (!inside || t.empty() || t.front() == ';') continue;
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". Repeated keys
        // are all kept, in file order.
        pairs.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
    }
    return pairs;
}

std::string IniValue(const std::string& content, const std::string& section,
                     const std::string& key) {
    for (const auto& [k, v] : SectionLines(content, section)) {
        // The first of several equal keys wins. An empty value comes back as "", which keeps it
        // apart from "<missing>".
        if (Lower(k) == Lower(key)) return v;
    }
    return "<missing>";
}

std::vector<std::string> IniKeys(const std::string& content, const std::string& section) {
    std::vector<std::string> keys;
    for (const auto& pair : SectionLines(content, section)) keys.push_back(pair.first);
    return keys;
}

std::string WithAdministratorsRestrictions(std::string progman) {
    const std::string policy = "NoSaveSettings=1\r\nEditLevel=4\r\nNoRun=1\r\nControl=1\r\n";
    std::size_t at = progman.find("[Restrictions]\r\n");
    if (at == std::string::npos) return progman + "\r\n[Restrictions]\r\n" + policy;
    // The heading with its CRLF is 16 characters long, so the policy lands right below it, ahead
    // of entries already there; IniValue then finds the policy's values first. The search needs
    // this exact spelling and a CRLF.
    return progman.insert(at + 16, policy);
}

}  // namespace hosttest
