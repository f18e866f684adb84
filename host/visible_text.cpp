// Texts from a machine made safe to print.
#include "host/visible_text.h"

#include <cstdio>

namespace host {

// Works byte by byte, so a multi-byte character comes out as one escape for each of its bytes.
std::string Visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, 0xE9 would otherwise be negative and sign-extend in the %02X.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else if (byte == '\t') {
            out += "\\t";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        }
    }
    return out;
}

}  // namespace host
