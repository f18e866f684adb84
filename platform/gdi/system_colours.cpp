// The system colours of the session: WIN.INI [colors], read once, and
// Windows 3.1's default colour scheme for the keys that are missing.
#include "platform/gdi/system_colours.h"

#include <cctype>

#include "platform/core/session.h"

namespace platform {

namespace {

// Holds the display colours in one array per session, filled from the profile's [colors] section,
// with the table below supplying what is missing or malformed. GetSysColor loads the array on
// first use and then answers from it. LoadSystemColours may also be called directly, and reads the
// whole section again each time. The index a caller passes is also the position in the table and
// in the array, so the table's order must not change.
struct ColourEntry {
    const char* key;
    COLORREF standard;
};

// In the order of the COLOR_ indices.
constexpr ColourEntry kColours[kSystemColourCount] = {
    {"Scrollbar", RGB(192, 192, 192)},     {"Background", RGB(192, 192, 192)},
    {"ActiveTitle", RGB(0, 0, 128)},       {"InactiveTitle", RGB(255, 255, 255)},
    {"Menu", RGB(255, 255, 255)},          {"Window", RGB(255, 255, 255)},
    {"WindowFrame", RGB(0, 0, 0)},         {"MenuText", RGB(0, 0, 0)},
    {"WindowText", RGB(0, 0, 0)},          {"TitleText", RGB(255, 255, 255)},
    {"ActiveBorder", RGB(192, 192, 192)},  {"InactiveBorder", RGB(192, 192, 192)},
    {"AppWorkspace", RGB(255, 255, 255)},  {"Hilight", RGB(0, 0, 128)},
    {"HilightText", RGB(255, 255, 255)},   {"ButtonFace", RGB(192, 192, 192)},
    {"ButtonShadow", RGB(128, 128, 128)},  {"GrayText", RGB(128, 128, 128)},
    {"ButtonText", RGB(0, 0, 0)},          {"InactiveTitleText", RGB(0, 0, 0)},
    {"ButtonHilight", RGB(255, 255, 255)},
};

struct ColourState {
    bool loaded = false;
    COLORREF colours[kSystemColourCount] = {};
};

ColourState& State() { return Session::current().state<ColourState>(); }

// One decimal number of 0 to 255, and where it ends.
bool ParseComponent(const char*& p, int& value) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p - '0');
        // Tested after each digit, so value never passes 2559 and a long run of digits cannot
        // overflow it.
        if (value > 255) return false;
        ++p;
    }
    return true;
}

void SkipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t') ++p;
}

}  // namespace

bool ParseColourValue(const char* text, COLORREF& colour) {
    if (text == nullptr) return false;
    const char* p = text;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        SkipBlanks(p);
        if (!ParseComponent(p, rgb[i])) return false;
        // The numbers stand apart, separated by blanks.
        if (i < 2 && *p != ' ' && *p != '\t') return false;
    }
    SkipBlanks(p);
    // Blanks at the end are accepted, a fourth number is not: "0 0 128 " passes and "0 0 128 7"
    // fails. The caller's colour is written only after this test, so a failure leaves it as it
    // was.
    if (*p != '\0') return false;
    colour = RGB(rgb[0], rgb[1], rgb[2]);
    return true;
}

const char* SystemColourKey(int index) {
    return index >= 0 && index < kSystemColourCount ? kColours[index].key : nullptr;
}

void LoadSystemColours() {
    ColourState& state = State();
    for (int i = 0; i < kSystemColourCount; ++i) {
        char value[64];
        GetProfileString("colors", kColours[i].key, "", value, sizeof value);
        COLORREF colour;
        // Each key falls back on its own; one bad value does not discard the others.
        state.colours[i] = ParseColourValue(value, colour) ? colour : kColours[i].standard;
    }
    state.loaded = true;
}

}  // namespace platform

COLORREF WINAPI GetSysColor(int index) {
    // An index out of range gives 0, which is also plain black, so a caller cannot tell the two
    // apart.
    if (index < 0 || index >= platform::kSystemColourCount) return 0;
    if (!platform::State().loaded) platform::LoadSystemColours();
    return platform::State().colours[index];
}
