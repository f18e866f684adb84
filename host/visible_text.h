// Texts read from a machine (account names, log lines, group titles, INI
// values) as they may be printed to a terminal: control characters and the
// bytes a terminal could take for control sequences are shown as escapes, so
// a name can never move the cursor, change colours or retitle the window.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Printable ASCII stays as it is; a tab becomes "\t", other bytes below 0x20,
// DEL and every byte from 0x80 on become "\xNN"; a backslash stays a backslash.
std::string Visible(std::string_view text);

}  // namespace host
