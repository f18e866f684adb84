// The SendKeys notation of key scripts: a character types itself, {NAME}
// names a key, ~ is Enter, + holds Shift (only before {TAB}) and % holds Alt.
#include <strings.h>

#include "platform/frontends/frontend.h"

namespace platform {

namespace {

using Kind = KeyEvent::Kind;

struct NamedKey {
    const char* name;
    Kind kind;
    char ch;
};

// Names without regard to case, as SendKeys reads them.
constexpr NamedKey kNamedKeys[] = {
    {"ENTER", Kind::Enter, 0},    {"TAB", Kind::Tab, 0},      {"ESC", Kind::Escape, 0},
    {"ESCAPE", Kind::Escape, 0},  {"BS", Kind::Backspace, 0}, {"BACKSPACE", Kind::Backspace, 0},
    {"BKSP", Kind::Backspace, 0}, {"SPACE", Kind::Space, 0},  {"F4", Kind::F4, 0},
    {"+", Kind::Char, '+'},       {"%", Kind::Char, '%'},     {"~", Kind::Char, '~'},
    {"{", Kind::Char, '{'},       {"}", Kind::Char, '}'},     {"^", Kind::Char, '^'},
};

// One key at position i: a character, ~ or a {NAME}.  Moves i past it.
KeyEvent ReadKey(const std::string& text, std::size_t& i) {
    std::size_t start = i;
    char c = text[i];
    if (c == '~') {
        ++i;
        return {Kind::Enter, 0};
    }
    if (c == '}') {
        throw KeyNotationError(
            start, "unmatched } at position " + std::to_string(start) + " (type it as {}})");
    }
    if (c != '{') {
        ++i;
        if (c == ' ') return {Kind::Space, 0};
        return {Kind::Char, c};
    }
    // {}} and {{} name the braces themselves; any other name ends at the next }.
    std::size_t close = i + 2 <= text.size() ? text.find('}', i + 2) : std::string::npos;
    if (i + 1 < text.size() && text[i + 1] == '}' && !(i + 2 < text.size() && text[i + 2] == '}')) {
        close = i + 1;
    }
    if (close == std::string::npos) {
        throw KeyNotationError(start, "unclosed { at position " + std::to_string(start));
    }
    std::string name = text.substr(i + 1, close - i - 1);
    i = close + 1;
    for (const NamedKey& key : kNamedKeys) {
        if (strcasecmp(key.name, name.c_str()) == 0) return {key.kind, key.ch};
    }
    throw KeyNotationError(start,
                           "unknown key {" + name + "} at position " + std::to_string(start));
}

}  // namespace

std::vector<KeyEvent> ParseKeys(const std::string& text) {
    std::vector<KeyEvent> keys;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '+' || c == '%') {
            std::size_t start = i;
            if (i + 1 >= text.size()) {
                throw KeyNotationError(start, std::string("lone ") + c + " at the end, position " +
                                                  std::to_string(start) +
                                                  " (a key must follow it)");
            }
            ++i;
            if (text[i] == '+' || text[i] == '%') {
                throw KeyNotationError(i, std::string("a key must follow ") + c + " at position " +
                                              std::to_string(start));
            }
            KeyEvent key = ReadKey(text, i);
            if (c == '+') {
                // Shift matters to the dialog only with Tab; a shifted letter is its capital.
                if (key.kind == Kind::Tab) {
                    keys.push_back({Kind::ShiftTab, 0});
                } else if (key.kind == Kind::Char) {
                    keys.push_back({Kind::Char, static_cast<char>(std::toupper(
                                                    static_cast<unsigned char>(key.ch)))});
                } else {
                    keys.push_back(key);
                }
            } else {
                if (key.kind == Kind::F4) {
                    keys.push_back({Kind::AltF4, 0});
                } else if (key.kind == Kind::Char) {
                    keys.push_back({Kind::AltChar, key.ch});
                } else {
                    throw KeyNotationError(start, "Alt cannot be held with that key at position " +
                                                      std::to_string(start));
                }
            }
            continue;
        }
        keys.push_back(ReadKey(text, i));
    }
    return keys;
}

}  // namespace platform
