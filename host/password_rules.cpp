// Checking, scrambling and making passwords.
#include "host/password_rules.h"

#include <cstring>
#include <random>

namespace host {

// Sets password only together with ok; a refusal fills problem instead. An allowed empty text is
// ok with an empty password.
PasswordCheck CheckPassword(const std::string& text, bool allowEmpty) {
    PasswordCheck check;
    if (text.empty()) {
        if (!allowEmpty) {
            check.problem = "the password is empty";
            return check;
        }
        check.ok = true;
        return check;
    }
    // The last byte of the field is kept for the closing NUL.
    if (text.size() > PASSWORD_SIZE - 1) {
        check.problem = "the password has more than 10 characters; the login field takes 10";
        return check;
    }
    // Read as unsigned, because a signed char from 0x80 on would be negative and be reported as a
    // control character.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            check.problem = "the password holds a control character, which cannot be typed";
            return check;
        }
        if (c >= 0x80) {
            check.problem =
                "the password holds a character outside plain ASCII, which cannot be typed";
            return check;
        }
    }
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
            check.capitalised = true;
        }
    }
    // A byte that scrambles to 0 would end the stored text early; the rules
    // above already keep such bytes out, and this makes sure of it.
    std::array<char, PASSWORD_SIZE> field = ScrambledField(upper);
    if (std::strlen(field.data()) != upper.size()) {
        Wipe(upper);
        check.problem = "the password cannot be stored: part of it would be lost";
        return check;
    }
    check.ok = true;
    check.password = std::move(upper);
    return check;
}

std::array<char, PASSWORD_SIZE> ScrambledField(const std::string& password) {
    std::array<char, PASSWORD_SIZE> field{};
    // A longer text is cut to the field, so the zeroed last byte still ends the string when
    // ScramblePassword gets it. CheckPassword refuses such a text beforehand.
    std::size_t length = password.size() < PASSWORD_SIZE - 1 ? password.size() : PASSWORD_SIZE - 1;
    std::memcpy(field.data(), password.data(), length);
    ScramblePassword(field.data());
    return field;
}

std::string ScrambledHex(const std::string& password) {
    static const char digits[] = "0123456789ABCDEF";
    std::array<char, PASSWORD_SIZE> field = ScrambledField(password);
    std::string hex;
    // Stops at the first NUL, so a shorter password gives fewer digits, two for each scrambled
    // byte.
    for (std::size_t i = 0; i < PASSWORD_SIZE - 1 && field[i] != '\0'; ++i) {
        // Unsigned, so that the shift gives an index from 0 to 15; a byte 0x9C becomes "9C".
        unsigned char b = static_cast<unsigned char>(field[i]);
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

std::string RandomPassword() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device;
    // Both bounds are inclusive and sizeof counts the closing NUL: 33 - 2 = 31 is the index of the
    // last of the 32 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string password;
    for (int i = 0; i < 8; ++i) password += alphabet[pick(device)];
    return password;
}

void Wipe(std::string& secret) {
    // Writing through volatile keeps the compiler from dropping the zeroing as useless. It must
    // precede clear, which sets the size to 0.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = '\0';
    secret.clear();
}

}  // namespace host
