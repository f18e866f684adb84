// The SendKeys notation: what each form types, and bad input named by position.
#include <gtest/gtest.h>

#include "platform/frontends/frontend.h"

namespace {

using platform::KeyEvent;
using Kind = KeyEvent::Kind;

TEST(KeyNotation, EveryFormOfTheNotation) {
    struct Case {
        const char* text;
        std::vector<KeyEvent> keys;
    };
    // ~ and {ENTER} are the same key, names in braces ignore case, and a plain blank equals
    // {SPACE}. A + makes Tab into ShiftTab but a letter into its capital. In {}} the first closing
    // brace is the key and the second ends the form. Keys without a character carry 0.
    const Case cases[] = {
        {"", {}},
        {"aB1", {{Kind::Char, 'a'}, {Kind::Char, 'B'}, {Kind::Char, '1'}}},
        {"~{ENTER}{enter}", {{Kind::Enter, 0}, {Kind::Enter, 0}, {Kind::Enter, 0}}},
        {"{TAB}+{TAB}", {{Kind::Tab, 0}, {Kind::ShiftTab, 0}}},
        {"{ESC}{BS}{SPACE} {F4}",
         {{Kind::Escape, 0},
          {Kind::Backspace, 0},
          {Kind::Space, 0},
          {Kind::Space, 0},
          {Kind::F4, 0}}},
        {"%c%{F4}", {{Kind::AltChar, 'c'}, {Kind::AltF4, 0}}},
        {"{+}{%}{~}{{}{}}",
         {{Kind::Char, '+'},
          {Kind::Char, '%'},
          {Kind::Char, '~'},
          {Kind::Char, '{'},
          {Kind::Char, '}'}}},
        {"+a", {{Kind::Char, 'A'}}},
        {"%{}}", {{Kind::AltChar, '}'}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ParseKeys(c.text), c.keys) << c.text;
    }
}

TEST(KeyNotation, BadInputNamesItsPosition) {
    struct Case {
        const char* text;
        std::size_t position;
        const char* message;
    };
    // Positions count from 0 and point to where the faulty form begins, not to where the parser
    // noticed: x{TAB is reported at 1, the open brace, and %%a at 0, the first percent sign.
    const Case cases[] = {
        {"ab{FOO}", 2, "unknown key {FOO} at position 2"},
        {"{}", 0, "unknown key {} at position 0"},
        {"x{TAB", 1, "unclosed { at position 1"},
        {"abc%", 3, "lone % at the end, position 3"},
        {"+", 0, "lone + at the end, position 0"},
        {"a}", 1, "unmatched } at position 1"},
        {"%%a", 1, "a key must follow % at position 0"},
        {"%{TAB}", 0, "Alt cannot be held with that key at position 0"},
    };
    for (const Case& c : cases) {
        try {
            platform::ParseKeys(c.text);
            // Reached only when nothing was thrown. Without it, accepting bad input would pass
            // unnoticed.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const platform::KeyNotationError& error) {
            EXPECT_EQ(error.position, c.position) << c.text;
            // The message is searched for, so what() may hold more text around it.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.text << ": " << error.what();
        }
    }
}

}  // namespace
