// Reading machine.ini.  It is the platform's own file, read once when the
// machine is opened: sections and keys match without regard to case, ';'
// starts a comment line, blanks around keys and values are dropped.
#include "platform/machine/machine_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/machine/no_follow.h"

namespace platform {

namespace {

// Moves two indexes inward from the ends. For text that is all blanks they meet, and the result is
// "". The cast to unsigned char matters because isspace is undefined for negative values, which a
// plain char above 127 can have.
std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Works on its own copy, so the caller still has the original spelling for its error messages.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts a decimal number only when it takes up the whole value: "640" uses 3 of 3 characters and
// passes, "640x" uses 3 of 4 and throws. The range spans both signed and unsigned 16-bit values,
// so -1 and 65535 pass but 70000 does not.
int ParseNumber(const std::string& section, const std::string& key, const std::string& value) {
    std::size_t used = 0;
    long number = 0;
    try {
        number = std::stol(value, &used, 10);
    } catch (const std::exception&) {
        // Text without digits (an empty value included) and numbers too big for a long both land
        // here; zero makes the check below refuse them with the same message.
        used = 0;
    }
    if (used == 0 || used != value.size() || number < -32768 || number > 65535) {
        throw std::runtime_error("machine.ini: [" + section + "] " + key + "=" + value +
                                 " is not a number");
    }
    return static_cast<int>(number);
}

// The text of machine.ini; empty when there is none.  Only a regular file is
// read (a link is not followed, a FIFO does not block), and only up to the
// size of an INI file that Windows reads whole.
std::string ReadText(const std::filesystem::path& machineDirectory) {
    constexpr std::size_t kLimit = 64 * 1024;
    const std::filesystem::path path = machineDirectory / "machine.ini";
    struct stat st {};
    Fd fd(OpenRegularFile(AT_FDCWD, path.c_str(), O_RDONLY, st));
    if (!fd) {
        // Saved at once, since later library calls may overwrite errno.
        const int error = errno;
        struct stat there {};
        // ENOENT alone does not prove that the name is free. lstat looks at the name itself
        // without following it, so a missing file gives the defaults while a link or other entry
        // is reported.
        if (error != ENOENT) {
            throw std::runtime_error(std::string("machine.ini cannot be read: ") +
                                     std::strerror(error));
        }
        if (::lstat(path.c_str(), &there) != 0) return {};  // none: every default holds
        if (S_ISLNK(there.st_mode)) {
            throw std::runtime_error("machine.ini is a symbolic link; links are not followed");
        }
        throw std::runtime_error("machine.ini is not a regular file");
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
        // A signal arrived before any data was read; the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            throw std::runtime_error(std::string("machine.ini cannot be read: ") +
                                     std::strerror(errno));
        }
        if (n == 0) break;
        // Checked against the bytes really read, before they are appended, so text never exceeds
        // the limit. Four full buffers make exactly 65536 bytes and are accepted; one byte more
        // throws.
        if (text.size() + static_cast<std::size_t>(n) > kLimit) {
            throw std::runtime_error("machine.ini is larger than 64 KB");
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

// Goes through the text line by line, with the section name carried over until the next header.
// Keys before the first header match no section, and unknown sections and keys are ignored. When a
// key is repeated, the last one wins.
MachineConfig ReadMachineIni(const std::filesystem::path& machineDirectory) {
    MachineConfig config;
    std::istringstream in(ReadText(machineDirectory));
    std::string section, line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string text = Trim(line);
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            std::size_t close = text.find(']');
            if (close == std::string::npos) {
                throw std::runtime_error("machine.ini line " + std::to_string(lineNumber) +
                                         ": section name without ']'");
            }
            // Anything after the bracket is ignored. For "[Drives]" close is 7, so the 6
            // characters from index 1 are taken.
            section = Trim(text.substr(1, close - 1));
            continue;
        }
        // Only the first '=' splits the line, so a value may contain more of them: "a=b=c" gives
        // key "a" and value "b=c".
        std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;  // not a key
        std::string key = Trim(text.substr(0, equals));
        std::string value = Trim(text.substr(equals + 1));
        // Lower-case copies serve the matching only; the messages quote section and key as the
        // user wrote them.
        std::string s = Lower(section), k = Lower(key);
        if (s == "drives") {
            if (k.size() != 1 || !std::isalpha(static_cast<unsigned char>(k[0]))) {
                throw std::runtime_error("machine.ini: [Drives] " + key + " is not a drive letter");
            }
            // The letter is stored in upper case, so "c" and "C" set the same drive. An empty
            // value is kept as an entry too.
            config.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])))] =
                value;
        } else if (s == "windows") {
            // Paths are stored unchecked, and an empty one replaces the default. An empty number
            // throws instead.
            if (k == "directory")
                config.settings.windowsDirectory = value;
            else if (k == "systemdirectory")
                config.settings.systemDirectory = value;
            else if (k == "currentdirectory")
                config.settings.currentDirectory = value;
            else if (k == "debug")
                config.settings.debug = ParseNumber(section, key, value);
            else if (k == "screenwidth")
                config.settings.screenWidth = ParseNumber(section, key, value);
            else if (k == "screenheight")
                config.settings.screenHeight = ParseNumber(section, key, value);
            else if (k == "refuseexit")
                config.settings.refuseExit = ParseNumber(section, key, value);
        } else if (s == "platform") {
            // Unlike an unknown key, an unknown value here stops the reading with an error. An
            // empty value means the same as "xattr".
            if (k == "attributestore") {
                std::string v = Lower(value);
                if (v == "file")
                    config.attributeStore = true;
                else if (v == "xattr" || v.empty())
                    config.attributeStore = false;
                else
                    throw std::runtime_error("machine.ini: [Platform] AttributeStore=" + value +
                                             " (use file or xattr)");
            }
        }
    }
    return config;
}

}  // namespace platform
