// How a modal dialog meets a person: keys from a script (the SendKeys notation),
// the terminal (ncurses), or nothing at all (a dialog cannot then be created).
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// One key press of the SendKeys notation.
struct KeyEvent {
    enum class Kind { Char, Enter, Tab, ShiftTab, Escape, Backspace, Space, F4, AltChar, AltF4 };
    Kind kind = Kind::Char;
    char ch = 0;  // for Char and AltChar
    bool operator==(const KeyEvent&) const = default;
};

struct KeyNotationError : std::runtime_error {
    KeyNotationError(std::size_t position, const std::string& message)
        : std::runtime_error(message), position(position) {}
    std::size_t position;  // 0-based offset in the key text
};

// Parses the notation: a character types itself; {ENTER} or ~, {TAB}, +{TAB},
// {ESC}, {BS}, {SPACE}, {F4}; % before a key holds Alt; {+} {%} {~} {{} {}} type
// those characters.  Throws KeyNotationError naming the position of bad input.
std::vector<KeyEvent> ParseKeys(const std::string& text);

// Chooses the frontend for the dialogs of the current session.
void UseKeysFrontend(std::vector<KeyEvent> keys);
void UseTerminalFrontend();
void UseNoFrontend();

// What the last DialogBox of the session ended with (EndDialog value), if any.
std::optional<int> LastDialogResult();

}  // namespace platform
