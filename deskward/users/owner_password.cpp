// The initial owner password, an installation setting: orvward.ini
// [OrvaneWard] OwnerPassword holds it already scrambled, as two hexadecimal
// digits per byte.  The plain password is never stored anywhere; the
// installation scrambles it once and the library only ever sees the scramble.
#include <cstring>

#include "deskward.h"

// Room for more than 20 digits, so that a longer value is seen and refused
// rather than cut to a valid-looking one.
#define OWNER_SETTING_SIZE 32

static int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// TRUE when a scrambled password unscrambles to a text of its own length,
// one character at least: no byte of it ends the plain text early, so nobody
// gets in with a shorter (or an empty) password than the one meant.  The text
// must also be one the login field can produce: no control characters and no
// small letters, which the field turns into capitals as they are typed.
static BOOL IsWholePassword(LPCSTR scrambled) {
    char plain[PASSWORD_SIZE];
    std::memcpy(plain, scrambled, PASSWORD_SIZE);
    plain[PASSWORD_SIZE - 1] = '\0';
    std::size_t scrambledLength = std::strlen(plain);
    UnscramblePassword(plain);
    std::size_t plainLength = std::strlen(plain);
    BOOL typeable = TRUE;
    for (std::size_t i = 0; i < plainLength; ++i) {
        unsigned char c = (unsigned char)plain[i];
        if (c < 0x20 || c == 0x7F || (c >= 'a' && c <= 'z')) typeable = FALSE;
    }
    WipeText(plain, PASSWORD_SIZE);
    return scrambledLength >= 1 && plainLength == scrambledLength && typeable;
}

BOOL ReadInitialOwnerPassword(LPSTR scrambled) {
    char setting[OWNER_SETTING_SIZE];
    std::memset(scrambled, 0, PASSWORD_SIZE);
    GetPrivateProfileString(SETTINGS_SECTION, OWNER_PASSWORD_KEY, "", setting, OWNER_SETTING_SIZE,
                            SETTINGS_FILE);
    std::size_t digits = std::strlen(setting);
    BOOL valid = digits >= 2 && digits <= 2 * (PASSWORD_SIZE - 1) && digits % 2 == 0;
    for (std::size_t i = 0; valid && i < digits; i += 2) {
        int high = HexDigitValue(setting[i]);
        int low = HexDigitValue(setting[i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            valid = FALSE;
        } else {
            scrambled[i / 2] = (char)(high * 16 + low);
        }
    }
    if (valid) valid = IsWholePassword(scrambled);
    if (!valid) std::memset(scrambled, 0, PASSWORD_SIZE);
    WipeText(setting, OWNER_SETTING_SIZE);
    return valid;
}
