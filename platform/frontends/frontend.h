// How a modal dialog meets a person: keys from a script (the SendKeys notation),
// the terminal (ncurses), a window on the X display (the screen as GDI draws
// it), or nothing at all (a dialog cannot then be created).  Whatever the
// frontend, the screen can also be written to a PNG file at the end.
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
// Opens the X display that DISPLAY names; throws std::runtime_error, saying
// why, when it cannot be opened or the screen's fonts cannot be read.
void UseWindowFrontend();
void UseNoFrontend();

// Whether the X display that DISPLAY names can be opened now; when not, and
// problem is given, why.
bool DisplayAvailable(std::string* problem = nullptr);

// Asks for the screen as a PNG file at the end of the start; called after the
// frontend is chosen.  The screen is drawn each time a dialog waits for a key.
// Throws std::runtime_error when the file cannot be written or the fonts
// cannot be read.
void CaptureScreenTo(const std::string& pngPath);
// Writes the screen asked for: as it stood when the keys ran out at a prompt
// (the machine was switched off there), otherwise as it stands now.  Does
// nothing when no screenshot was asked for; throws std::runtime_error when
// the file cannot be written.
void FinishScreenCapture();

// What the last DialogBox of the session ended with (EndDialog value), if any.
std::optional<int> LastDialogResult();

}  // namespace platform
