// What a password of the desktop lock may be, and how it is stored.  The login
// field types at most 10 characters and turns letters into capitals, and the
// comparison is exact, so a stored password must be one that can be typed
// there; it is kept only scrambled.
#pragma once

#include <array>
#include <string>

#include "deskward.h"

namespace host {

struct PasswordCheck {
    bool ok = false;
    std::string password;      // the password as it is stored: letters in capitals
    std::string problem;       // why it was refused
    bool capitalised = false;  // some letters were turned into capitals
};

// Checks a password as a person gave it.  Refuses an empty text (unless
// allowEmpty), more than 10 characters, control characters and anything
// outside printable ASCII, and a text whose scrambled form would end early.
PasswordCheck CheckPassword(const std::string& text, bool allowEmpty);

// The Password field of a record for a checked password: scrambled, NUL-filled.
std::array<char, PASSWORD_SIZE> ScrambledField(const std::string& password);

// The scrambled password as hexadecimal digits, two per byte (orvward.ini
// OwnerPassword).
std::string ScrambledHex(const std::string& password);

// A fresh owner password: 8 capitals and digits, none that reads like another
// (no 0, O, 1, I), from the host's random device.
std::string RandomPassword();

// Overwrites a text that held a password before it is released.
void Wipe(std::string& secret);

}  // namespace host
