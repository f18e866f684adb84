// Reading the end of the login log.
#include "host/login_log.h"

#include <cstdio>

#include "crt.h"
#include "host/command_error.h"
#include "host/machine_access.h"

namespace host {

namespace {

// The length test comes first, so a range that runs past the end of the text is simply not digits
// and no character outside it is read.
bool Digits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Checks nothing itself: both characters must already have passed Digits. "07" gives 0 * 10 + 7 =
// 7.
int Number(const std::string& text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Opened in binary so that seek offsets and byte counts agree; the carriage returns this leaves in
// are dropped by ReadLoginLog. A failed open, seek or read gives an empty text, the same as an
// empty log.
std::string TailOfLog(const std::string& path) {
    int file = crt::_open(path.c_str(), crt::_O_RDONLY | crt::_O_BINARY);
    if (file == -1) return "";
    long size = crt::_lseek(file, 0, SEEK_END);
    // A log of 70000 bytes is read from 70000 - 65536 = 4464. A failed seek gives size -1, hence
    // start 0, and the size test below then skips the read.
    long start = size > kLogTailBytes ? size - kLogTailBytes : 0;
    std::string bytes;
    if (size > 0 && crt::_lseek(file, start, SEEK_SET) == start) {
        bytes.resize(static_cast<std::size_t>(size - start));
        int got = crt::_read(file, bytes.data(), static_cast<unsigned>(bytes.size()));
        // Cut to what was really read, or the zero bytes from the first resize would be parsed as
        // log text.
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    crt::_close(file);
    // A tail that begins inside an entry loses that entry: it is incomplete.
    if (start > 0) {
        std::size_t lineEnd = bytes.find('\n');
        bytes.erase(0, lineEnd == std::string::npos ? bytes.size() : lineEnd + 1);
    }
    return bytes;
}

}  // namespace

std::optional<std::string> LogTimeToIso(const std::string& when) {
    // HH:MM DD/MM/YY
    if (when.size() < 14 || !Digits(when, 0, 2) || when[2] != ':' || !Digits(when, 3, 2) ||
        when[5] != ' ' || !Digits(when, 6, 2) || when[8] != '/' || !Digits(when, 9, 2) ||
        when[11] != '/' || !Digits(when, 12, 2)) {
        return std::nullopt;
    }
    int hour = Number(when, 0), minute = Number(when, 3);
    int day = Number(when, 6), month = Number(when, 9), year = Number(when, 12);
    if (hour > 23 || minute > 59 || day < 1 || day > 31 || month < 1 || month > 12)
        return std::nullopt;
    // 80 becomes 1980 and 79 becomes 2079.
    year += year >= 80 ? 1900 : 2000;
    char iso[64];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d", year, month, day, hour, minute);
    return std::string(iso);
}

std::vector<LoginEntry> ReadLoginLog() {
    std::string path;
    try {
        path = ProgramFile("ORVWARD.LOG");
    } catch (const CommandError&) {
        // A path too long to build counts as having no log.
        return {};
    }
    std::string bytes = TailOfLog(path);
    std::vector<LoginEntry> entries;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        // A last line without a line feed still becomes an entry; at then passes the size and the
        // loop ends.
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        LoginEntry entry;
        std::size_t tab = line.find('\t');
        // Without a tab, substr gets npos and takes the whole line as the name; when stays empty
        // and iso holds nothing.
        entry.name = line.substr(0, tab);
        while (!entry.name.empty() && entry.name.back() == ' ') entry.name.pop_back();
        if (tab != std::string::npos) entry.when = line.substr(tab + 1);
        // Converted from the log's own text, before tabs turn into spaces; only the first 14
        // characters count, so a stamp behind them does no harm.
        entry.iso = LogTimeToIso(entry.when);
        for (char& c : entry.when) {
            if (c == '\t') c = ' ';  // a time stamp after the entry
        }
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace host
