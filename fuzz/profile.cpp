// Fuzz target: the profile functions on a fuzzed INI file.  The input is the
// file (its length in the first two bytes) and then a sequence of reads and
// writes, each decoded from the bytes that follow: section, key, default or
// value, and a buffer size.  Reads must stay inside the buffer they are given
// and end it with a NUL; writes must leave a file that reads back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "platform/core/session.h"
#include "windows.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MachineDir& machine = fuzzsupport::Machine([](testsupport::MachineDir&) {});
    fuzzsupport::Reader in(data, size);
    std::size_t fileLength = in.word();
    std::string file;
    while (file.size() < fileLength && !in.empty()) file.push_back(static_cast<char>(in.byte()));
    machine.write("C:\\WINDOWS\\FUZZ.INI", file);
    machine.write("C:\\WINDOWS\\WIN.INI", file);

    platform::Session session(machine.rootString());
    for (int op = 0; op < 24 && !in.empty(); ++op) {
        unsigned code = in.byte();
        bool winIni = code & 0x80;
        LPCSTR fileName = "fuzz.ini";
        switch (code % 5) {
            case 0: {  // a string read, with a buffer of exactly the size given
                Arg section = ReadArg(in, 8), key = ReadArg(in, 3), fallback = ReadArg(in, 6);
                std::vector<char> buffer(in.byte() % 80);
                char* out = buffer.empty() ? nullptr : buffer.data();
                UINT bufferSize = static_cast<UINT>(buffer.size());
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
                if (winIni) {
                    GetProfileInt(section.get(), key.get(), fallback);
                } else {
                    GetPrivateProfileInt(section.get(), key.get(), fallback, fileName);
                }
                break;
            }
            case 2:
            case 3: {  // a write: a value, a null value (delete the key) or a null key (the
                       // section)
                Arg section = ReadArg(in, 16), key = ReadArg(in, 6), value = ReadArg(in, 6);
                BOOL written = winIni ? WriteProfileString(section.get(), key.get(), value.get())
                                      : WritePrivateProfileString(section.get(), key.get(),
                                                                  value.get(), fileName);
                // A plain key and value written to a plain section read back as written.
                auto plain = [](const std::string& t, bool value) {
                    if (t.empty() && !value) return false;
                    for (unsigned char c : t) {
                        if (c < 0x21 || c == '=' || c == '[' || c == ']' || c == ';' || c == '"' ||
                            c == '\'' || c > 0x7E)
                            return false;
                    }
                    return true;
                };
                if (written && !section.null && !key.null && !value.null &&
                    plain(section.text, false) && plain(key.text, false) &&
                    plain(value.text, true) && file.size() < 60000) {
                    std::vector<char> back(64);
                    int n =
                        winIni ? GetProfileString(section.get(), key.get(), "\x01", back.data(), 64)
                               : GetPrivateProfileString(section.get(), key.get(), "\x01",
                                                         back.data(), 64, fileName);
                    CheckBuffer(back, n);
                    if (value.text != back.data()) std::abort();
                }
                break;
            }
            case 4:  // flush the cached copy
                if (winIni) {
                    WriteProfileString(nullptr, nullptr, nullptr);
                } else {
                    WritePrivateProfileString(nullptr, nullptr, nullptr, fileName);
                }
                break;
        }
    }
    return 0;
}
