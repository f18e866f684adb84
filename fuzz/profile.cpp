// Fuzz target: the profile functions on a fuzzed INI file.  The input is the
// file (its length in the first two bytes) and then a sequence of operations,
// each decoded from the bytes that follow: reads and writes (section, key,
// default or value, and a buffer size), flushes, the file moved so that it
// reaches past the 64 KB that Windows reads, rewrites of the file behind the
// platform's back, and long values.
//
// What must hold: reads stay inside the buffer they are given and end it with
// a NUL; a write that reports success reads back whole; and whenever the
// session's copy of a file is meant to match the disk, it reads exactly as a
// fresh read of the file on disk would (the document a write leaves is never
// parsed again, so this is what shows a wrong one).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "platform/core/session.h"
#include "platform/kernel/profile/ini_document.h"
#include "platform/kernel/profile/profile_cache.h"
#include "windows.h"

namespace {

using platform::profile::IniDocument;
using platform::profile::kReadLimit;

constexpr const char* kFuzzIni = "C:\\WINDOWS\\FUZZ.INI";
constexpr const char* kWinIni = "C:\\WINDOWS\\WIN.INI";

// A text of the input, or a null pointer when its selector byte says so.
struct Arg {
    bool null = false;
    std::string text;
    LPCSTR get() const { return null ? nullptr : text.c_str(); }
};

Arg ReadArg(fuzzsupport::Reader& in, unsigned nullOneIn) {
    Arg arg;
    arg.null = in.byte() % nullOneIn == 0;
    arg.text = in.text(40);
    return arg;
}

void CheckBuffer(const std::vector<char>& buffer, int result) {
    if (buffer.empty()) return;
    if (result < 0 || static_cast<std::size_t>(result) >= buffer.size()) std::abort();
    if (buffer[static_cast<std::size_t>(result)] != '\0') std::abort();
}

std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) {
        names.push_back(list.substr(at, list.find('\0', at) - at));
    }
    return names;
}

// The session's copy of a file reads as a fresh read of the disk.
void CheckAgainstDisk(platform::Session& session, const char* dosPath) {
    platform::Machine& machine = session.machine();
    std::string fullPath;
    if (!platform::profile::ResolveProfilePath(machine, dosPath, fullPath)) std::abort();
    IniDocument* cached = nullptr;
    session.state<platform::profile::ProfileCache>().load(machine, fullPath, cached);
    std::string disk;
    const bool exists = machine.stamp(fullPath).exists;
    if (exists && !machine.readWholeFile(fullPath, disk, kReadLimit + 1)) std::abort();
    if ((cached != nullptr) != exists) std::abort();
    if (cached == nullptr) return;
    if (!cached->sameText(disk)) std::abort();
    IniDocument fresh = IniDocument::parse(disk);
    std::string sections, freshSections;
    cached->listSections(sections);
    fresh.listSections(freshSections);
    if (sections != freshSections) std::abort();
    for (const std::string& section : Names(freshSections)) {
        std::string keys, freshKeys;
        cached->listKeys(section, keys);
        fresh.listKeys(section, freshKeys);
        if (keys != freshKeys) std::abort();
        for (const std::string& key : Names(freshKeys)) {
            const std::string* value = cached->value(section, key);
            const std::string* freshValue = fresh.value(section, key);
            if (value == nullptr || freshValue == nullptr || *value != *freshValue) std::abort();
            std::string_view number, freshNumber;
            cached->numberText(section, key, number);
            fresh.numberText(section, key, freshNumber);
            if (number != freshNumber) std::abort();
        }
    }
}

// Comment lines, exactly `size` bytes of them (size 0, or 3 and more).
std::string Filler(std::size_t size) {
    std::string out;
    while (size > 0) {
        std::size_t line = size < 64 ? size : 64;
        if (size - line > 0 && size - line < 3) line -= 3;
        out += ';' + std::string(line - 3, 'f') + "\r\n";
        size -= line;
    }
    return out;
}

// A plain key or value: one that reads back exactly as it is written.
bool Plain(const std::string& text, bool value) {
    if (text.empty() && !value) return false;
    for (unsigned char c : text) {
        if (c < 0x21 || c == '=' || c == '[' || c == ']' || c == ';' || c == '"' || c == '\'' ||
            c > 0x7E)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MachineDir& machine = fuzzsupport::Machine([](testsupport::MachineDir&) {});
    fuzzsupport::Reader in(data, size);
    std::size_t fileLength = in.word();
    std::string file;
    while (file.size() < fileLength && !in.empty()) file.push_back(static_cast<char>(in.byte()));
    machine.write(kFuzzIni, file);
    machine.write(kWinIni, file);

    platform::Session session(machine.rootString());
    for (int op = 0; op < 24 && !in.empty(); ++op) {
        unsigned code = in.byte();
        const bool winIni = code & 0x80;
        const char* dosPath = winIni ? kWinIni : kFuzzIni;
        LPCSTR fileName = winIni ? "win.ini" : "fuzz.ini";
        switch (code % 8) {
            case 0: {  // a string read, with a buffer of exactly the size given
                Arg section = ReadArg(in, 8), key = ReadArg(in, 3), fallback = ReadArg(in, 6);
                std::vector<char> buffer(in.byte() % 80);
                char* out = buffer.empty() ? nullptr : buffer.data();
                int bufferSize = static_cast<int>(buffer.size());
                fallback.null = false;  // Windows 3.1 never takes a null default
                int result = winIni
                                 ? GetProfileString(section.get(), key.get(), fallback.get(), out,
                                                    bufferSize)
                                 : GetPrivateProfileString(section.get(), key.get(), fallback.get(),
                                                           out, bufferSize, fileName);
                CheckBuffer(buffer, result);
                break;
            }
            case 1: {
                Arg section = ReadArg(in, 255), key = ReadArg(in, 255);
                int fallback = static_cast<int>(in.word());
                GetPrivateProfileInt(section.get(), key.get(), fallback, fileName);
                break;
            }
            case 2:
            case 3:
            case 7: {  // a write: a value, a null value (delete the key) or a null key (the
                       // section); code 7 repeats the value to some kilobytes
                Arg section = ReadArg(in, 16), key = ReadArg(in, 6), value = ReadArg(in, 6);
                if (code % 8 == 7 && !value.text.empty()) {
                    const std::size_t target = (in.byte() + 1u) * 256u;
                    std::string longer;
                    while (longer.size() < target) longer += value.text;
                    value.text = longer;
                }
                BOOL written =
                    WritePrivateProfileString(section.get(), key.get(), value.get(), fileName);
                CheckAgainstDisk(session, dosPath);
                if (written && !section.null && !key.null && !value.null &&
                    Plain(section.text, false) && Plain(key.text, false) &&
                    Plain(value.text, true)) {
                    std::vector<char> back(value.text.size() + 2);
                    int n = GetPrivateProfileString(section.get(), key.get(), "\x01", back.data(),
                                                    static_cast<int>(back.size()), fileName);
                    CheckBuffer(back, n);
                    if (value.text != back.data()) std::abort();
                }
                break;
            }
            case 4:  // flush the cached copy
                WritePrivateProfileString(nullptr, nullptr, nullptr, fileName);
                CheckAgainstDisk(session, dosPath);
                break;
            case 5: {  // the file moved so that its text begins some bytes before the limit
                const std::size_t before = in.word() % 4096;
                std::string text = Filler(kReadLimit - before) + file;
                machine.write(dosPath, text);
                WritePrivateProfileString(nullptr, nullptr, nullptr, fileName);
                CheckAgainstDisk(session, dosPath);
                break;
            }
            case 6: {  // a rewrite behind the platform's back, then a write before the flush
                std::string text = machine.read(dosPath);
                text.resize(text.size() * (in.byte() % 4) / 3);
                machine.write(dosPath, text);
                if (WritePrivateProfileString("fuzz", "k", "v", fileName)) {
                    CheckAgainstDisk(session, dosPath);
                }
                WritePrivateProfileString(nullptr, nullptr, nullptr, fileName);
                CheckAgainstDisk(session, dosPath);
                break;
            }
        }
    }
    return 0;
}
