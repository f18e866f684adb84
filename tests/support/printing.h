// Printing test parameters: a table's case is named by what it holds, so that
// its test's name is the same at every run and can be run again by that name.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace testsupport {

// The text with every byte outside printable ASCII, and the backslash and
// quote, written as a C escape: "a\r\n\x1a".
inline std::string Escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof(hex), "\\x%02x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

inline std::string Quoted(std::string_view text) { return '"' + Escaped(text) + '"'; }

}  // namespace testsupport
