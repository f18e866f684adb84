// deskward protect: list, add and remove lines of the machine's protection list.
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dos.h"
#include "host/command_error.h"
#include "host/commands.h"
#include "host/lock_state.h"
#include "host/machine_access.h"
#include "host/protection_list_text.h"
#include "host/text_layout.h"
#include "windows.h"

namespace host {

namespace {

// Writes each control byte as \x and two hex digits, so a NUL or a stray CR in a damaged line is
// shown without upsetting the listing: byte 0x0D comes out as \x0D. Bytes from 0x80 up pass
// unchanged, and a backslash is not doubled, so the result is for reading and cannot be turned
// back into bytes.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative, pass the test below 0x20
        // and index digits out of range.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int ProtectListCommand(const std::string& directory, bool json) {
    auto held = OpenMachine(directory, Access::Look);
    std::string path = ProgramFile("ORVWARD.PRT");
    std::optional<std::string> bytes = ReadFileBytes(path, kListFileLimit);
    std::vector<ProtectionLine> lines =
        bytes ? ParseProtectionList(*bytes) : std::vector<ProtectionLine>{};
    if (json) {
        nlohmann::json j;
        j["path"] = path;
        j["exists"] = bytes.has_value();
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            list.push_back(
                {{"number", i + 1},
                 {"text", lines[i].text},
                 {"directory", lines[i].directory},
                 {"name", lines[i].name},
                 {"attributes", lines[i].attributeField},
                 {"value", lines[i].value},
                 {"problem", lines[i].problem.empty() ? nlohmann::json(nullptr)
                                                      : nlohmann::json(lines[i].problem)}});
        }
        j["lines"] = list;
        std::cout << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    std::ostringstream out;
    if (!bytes) {
        out << "No protection list (" << path << " does not exist).\n";
        std::cout << FillProse(out.str());
        return kExitOk;
    }
    out << "Protection list " << path << ", " << lines.size() << " line"
        << (lines.size() == 1 ? "" : "s") << ":\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ProtectionLine& line = lines[i];
        out << "  " << (i + 1) << "  " << Printable(line.text) << "\n";
        if (!line.problem.empty()) {
            out << "       " << line.problem << "\n";
            continue;
        }
        out << "       "
            << (line.name.empty() ? line.directory + "\\*.*" : line.directory + "\\" + line.name)
            << " -> " << AttributeWords(line.value);
        if (line.name.empty() && line.directory.size() > 2) out << " (and the directory itself)";
        out << "\n";
    }
    std::cout << FillProse(out.str());
    return kExitOk;
}

int ProtectAddCommand(const std::string& directory, const std::string& dir, const std::string& name,
                      const std::optional<std::string>& attributes) {
    NewLineCheck check = MakeProtectionLine(dir, name, attributes);
    if (!check.ok) throw UsageError("the line is refused: " + check.problem);
    auto held = OpenMachine(directory, Access::Change);
    std::string path = ProgramFile("ORVWARD.PRT");
    std::string bytes = ReadFileBytes(path, kListFileLimit).value_or("");
    std::vector<ProtectionLine> lines = ParseProtectionList(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text == check.line) {
            throw UsageError("the line " + check.line + " is in the list already (line " +
                             std::to_string(i + 1) + ")");
        }
    }
    bool completed = !lines.empty() && !lines.back().terminated;
    std::string updated = AppendLine(bytes, check.line);
    if (updated.size() > kListSizeLimit) {
        throw UsageError(
            "the line is refused: the list would reach 64 KB, more than the library reads");
    }
    std::ostringstream out;
    ReplaceFileBytes(path, updated);
    out << "Added line " << (lines.size() + 1) << ": " << check.line << "\n";
    if (completed) {
        out << "The last line before it had no CR LF, so the library passed it over; it now "
               "ends with one and is applied too.\n";
    }
    std::string target = check.line.substr(0, check.line.find(','));
    if (target.size() > 2 && !FileAttributes(target)) {
        out << "Note: " << target
            << " does not exist on this machine; the line does nothing until it does.\n";
    }
    held.finish();
    std::cout << FillProse(out.str());
    return kExitOk;
}

int ProtectRemoveCommand(const std::string& directory, int lineNumber) {
    auto held = OpenMachine(directory, Access::Change);
    std::string path = ProgramFile("ORVWARD.PRT");
    std::optional<std::string> bytes = ReadFileBytes(path, kListFileLimit);
    if (!bytes) throw UsageError("there is no protection list on this machine");
    std::vector<ProtectionLine> lines = ParseProtectionList(*bytes);
    if (lineNumber < 1 || static_cast<std::size_t>(lineNumber) > lines.size()) {
        throw UsageError("there is no line " + std::to_string(lineNumber) + "; the list has " +
                         std::to_string(lines.size()));
    }
    std::ostringstream out;
    ReplaceFileBytes(path, RemoveLine(*bytes, static_cast<std::size_t>(lineNumber)));
    out << "Removed line " << lineNumber << ": " << Printable(lines[lineNumber - 1].text) << "\n";
    // The next start lifts only what the list names then.
    if (AnalyseLock().state != LockState::Unlocked) {
        out << "Note: the machine is locked now; files this line protected keep their attributes, "
               "because the next start lifts only what the list still names.\n";
    }
    held.finish();
    std::cout << FillProse(out.str());
    return kExitOk;
}

}  // namespace host
