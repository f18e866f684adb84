// Reading and checking the lines of the protection list.
#include "host/protection_list_text.h"

#include <cctype>

namespace host {

namespace {

// The characters DOS allows in a file name besides letters and digits.
bool IsDosNameChar(char c) {
    // isalnum is undefined for negative values, which a plain char can hold.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    static const std::string extra = "!#$%&'()-@^_`{}~";
    return extra.find(c) != std::string::npos;
}

// An 8.3 name ("COMMAND.COM"), or with wildcards an 8.3 pattern ("*.EXE").
bool IsDosName(const std::string& text, bool wildcards) {
    if (text.empty()) return false;
    std::size_t dot = text.find('.');
    // Without a dot, dot is npos and substr takes the whole text as the base.
    std::string base = text.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : text.substr(dot + 1);
    // The base needs 1 to 8 characters, so ".EXE" fails; the extension may be empty, so "README."
    // passes.
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    // Only the first dot splits the name. "A.B.C" leaves the extension "B.C", which is short
    // enough to pass the length test and is caught here.
    if (ext.find('.') != std::string::npos) return false;
    for (char c : base + ext) {
        if (IsDosNameChar(c)) continue;
        if (wildcards && (c == '*' || c == '?')) continue;
        return false;
    }
    return true;
}

// Changes only a to z, whatever the locale; bytes from 0x80 up stay as they are.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Strips blanks and tabs only. Other control characters stay in, so that MakeProtectionLine can
// refuse them.
std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Fields that the commas do not reach keep their empty defaults. The third field takes the rest of
// the line with its commas: "C:\DOS,*.EXE,READONLY,HIDE" gives the attribute field
// "READONLY,HIDE".
void ReadFields(ProtectionLine& line) {
    const std::string& t = line.text;
    std::size_t first = t.find(',');
    if (first == std::string::npos || first == 0) return;
    line.directory = t.substr(0, first);
    std::size_t second = t.find(',', first + 1);
    // With a single comma the directory is set, but name and attributes stay empty, so the value
    // becomes 0.
    if (second == std::string::npos) return;
    line.name = t.substr(first + 1, second - first - 1);
    line.attributeField = t.substr(second + 1);
}

}  // namespace

// Searches for the words anywhere in the field, in capitals only. The pair has to be tried first,
// or READONLY alone would match it. The order inside the pair counts: "HIDE,READONLY" gives 1, not
// 3.
unsigned AttributeValue(const std::string& field) {
    if (field.find("READONLY,HIDE") != std::string::npos) return 3;
    if (field.find("READONLY") != std::string::npos) return 1;
    if (field.find("HIDE") != std::string::npos) return 2;
    return 0;
}

std::string AttributeWords(unsigned value) {
    switch (value) {
        case 3:
            return "READONLY,HIDE";
        case 1:
            return "READONLY";
        case 2:
            return "HIDE";
        default:
            return "none";
    }
}

// Keeps every line, bad ones included, so that index + 1 is the number RemoveLine expects. A CR LF
// at the very end opens no further line: "A\r\nB\r\n" gives two lines, and "A\r\nB" also two, the
// second not terminated.
std::vector<ProtectionLine> ParseProtectionList(const std::string& bytes) {
    std::vector<ProtectionLine> lines;
    std::size_t start = 0;
    bool afterNul = false;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        ProtectionLine line;
        if (end == std::string::npos) {
            line.text = bytes.substr(start);
            line.terminated = false;
            start = bytes.size();
        } else {
            line.text = bytes.substr(start, end - start);
            start = end + 2;
        }
        ReadFields(line);
        line.value = AttributeValue(line.attributeField);
        // Only the first matching problem is kept, so the order decides: what ends or garbles the
        // list comes before what is wrong with a single line. A last line without CR LF that is
        // also too long is reported as unterminated.
        if (afterNul) {
            line.problem = "passed over: it follows a NUL byte, where the list ends";
        } else if (line.text.find('\0') != std::string::npos) {
            line.problem = "damaged: a NUL byte ends the list here";
            afterNul = true;
        } else if (line.text.find_first_of("\r\n") != std::string::npos) {
            // The search above has consumed the CR LF pairs, so a CR or LF still in the text
            // stands alone.
            line.problem = "damaged: a stray CR or LF makes the lines run together";
        } else if (!line.terminated) {
            line.problem = "passed over: the last line has no CR LF";
        } else if (line.text.empty()) {
            line.problem = "passed over: empty";
        } else if (line.text.size() > kListLineLimit) {
            line.problem = "too long: more than 259 characters";
        } else if (line.directory.empty()) {
            line.problem =
                "no directory field: the normal files of the current drive's root get attribute 0";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Returns at the first fault with ok still false; ok and line are set only at the end. " c:\dos ",
// "*.exe" and no attributes give "C:\DOS,*.EXE,READONLY".
NewLineCheck MakeProtectionLine(const std::string& directoryText, const std::string& nameText,
                                const std::optional<std::string>& attributes) {
    NewLineCheck check;
    std::string dir = Upper(Trim(directoryText));
    std::string name = Upper(Trim(nameText));
    for (const std::string* field : {&dir, &name}) {
        for (char c : *field) {
            // A CR LF in a field would make two lines of one, and a NUL would end the list for
            // every line after it.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                check.problem = "the line may not hold control characters";
                return check;
            }
        }
        if (field->find(',') != std::string::npos) {
            check.problem =
                "a comma would split the field: the directory and the name may not hold one";
            return check;
        }
    }
    if (dir.empty()) {
        check.problem = "the directory is empty";
        return check;
    }
    // C:\ is the root of drive C, which the list writes as C:.
    if (dir.size() == 3 && dir[1] == ':' && dir[2] == '\\') dir.resize(2);
    // The length is tested first so that dir[0] and dir[1] exist. "C:DOS", relative to the drive's
    // current directory, fails on its third character.
    if (dir.size() < 2 || !std::isalpha(static_cast<unsigned char>(dir[0])) || dir[1] != ':' ||
        (dir.size() > 2 && dir[2] != '\\')) {
        check.problem =
            "the directory must be a full DOS path with its drive, such as C:\\DOS or C:";
        return check;
    }
    if (dir.size() > 2) {
        if (dir.back() == '\\') {
            check.problem = "the directory may not end in a backslash";
            return check;
        }
        // The components start behind "C:\". A doubled backslash yields an empty component, which
        // IsDosName refuses.
        std::size_t pos = 3;
        while (pos <= dir.size()) {
            std::size_t next = dir.find('\\', pos);
            if (next == std::string::npos) next = dir.size();
            std::string component = dir.substr(pos, next - pos);
            if (component == "." || component == ".." || !IsDosName(component, false)) {
                check.problem =
                    "'" + component + "' is not a DOS directory name (8.3, no wildcards)";
                return check;
            }
            pos = next + 1;
        }
    }
    if (!name.empty()) {
        // IsDosName would refuse these characters too; testing them first gives a message that
        // fits the mistake.
        if (name.find_first_of("\\/:") != std::string::npos) {
            check.problem =
                "the name is a file name or pattern inside the directory, without a directory part";
            return check;
        }
        if (!IsDosName(name, true)) {
            check.problem = "'" + name + "' is not a DOS file name or pattern (8.3, with ? and *)";
            return check;
        }
    }

    // READONLY applies when no attributes are given. Otherwise the value starts at 0 and each word
    // adds its bit.
    unsigned value = 1;
    if (attributes) {
        value = 0;
        std::string words = Upper(*attributes);
        std::size_t pos = 0;
        // The <= gives an empty text, or the end after a trailing comma, one more empty word,
        // which is refused: "HIDE," fails. So attributes that are accepted never leave the value
        // at 0.
        while (pos <= words.size()) {
            std::size_t next = words.find(',', pos);
            if (next == std::string::npos) next = words.size();
            std::string word = Trim(words.substr(pos, next - pos));
            if (word == "READONLY")
                value |= 1;
            else if (word == "HIDE")
                value |= 2;
            else {
                check.problem =
                    "unknown attribute word '" + word + "': give READONLY, HIDE or READONLY,HIDE";
                return check;
            }
            pos = next + 1;
        }
    }

    // AttributeWords puts the words in the order AttributeValue searches for, so "hide,readonly"
    // is written as READONLY,HIDE and reads back as 3.
    std::string line = dir + "," + name + "," + AttributeWords(value);
    // Every path the library builds from the line has to fit its buffers.
    std::size_t joined = dir.size() + 1 + (name.empty() ? 3 : name.size());
    // A file found in the directory may have a full 12-character name even if the pattern is
    // shorter. The directory can thus have 246 characters at most: 246 + 1 + 12 = 259.
    std::size_t found = dir.size() + 1 + kLongestDosName;
    if (line.size() > kListLineLimit || joined > kListLineLimit || found > kListLineLimit) {
        check.problem =
            "the directory is too long: the paths built from it would pass 259 characters";
        return check;
    }
    check.ok = true;
    check.line = line;
    return check;
}

// Ends an unterminated last line first, or the new text would run on from it: "A" and "B" give
// "A\r\nB\r\n".
std::string AppendLine(const std::string& bytes, const std::string& line) {
    std::string result = bytes;
    if (!result.empty() &&
        (result.size() < 2 || result.compare(result.size() - 2, 2, "\r\n") != 0)) {
        result += "\r\n";
    }
    return result + line + "\r\n";
}

std::string RemoveLine(const std::string& bytes, std::size_t lineNumber) {
    std::size_t start = 0;
    for (std::size_t n = 1; start < bytes.size(); ++n) {
        std::size_t end = bytes.find("\r\n", start);
        std::size_t next = end == std::string::npos ? bytes.size() : end + 2;
        if (n == lineNumber) return bytes.substr(0, start) + bytes.substr(next);
        start = next;
    }
    return bytes;
}

}  // namespace host
