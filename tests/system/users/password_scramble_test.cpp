// The password scramble: the table of known scrambles, where a 0 ends the
// text, what lies past position 9, and the round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "deskward.h"

namespace {

std::string Scrambled(std::string text) {
    text.resize(16, '\0');
    ScramblePassword(text.data());
    return text;
}

std::string Unscrambled(std::string text) {
    text.resize(16, '\0');
    UnscramblePassword(text.data());
    return text;
}

struct ScrambleCase {
    const char* what;
    std::string plain;
    std::string scrambled;  // the first bytes of the 16-byte buffer afterwards
    bool comesBack;         // unscrambling the stored text gives the plain text again
};

TEST(PasswordScramble, KnownScramblesAndWhatComesBack) {
    const ScrambleCase cases[] = {
        {"abc", "abc", "\x9E\x9E\x9E", true},
        {"capitals", "OWNER", std::string("\xB0\xA9\xB3\xBD\xB1"), true},
        {"empty text", "", std::string(3, '\0'), true},
        // 0xFF at position 0 scrambles to 0 and so ends the text there: such a
        // password is stored as an empty text.  The following bytes are
        // scrambled all the same (tested before the change).
        {"0xFF first",
         "\xFF"
         "A",
         std::string("\x00\xBF", 2), false},
        // 0x01 at position 2 becomes 0 as well.
        {"0x01 at position 2",
         "AB\x01"
         "C",
         std::string("\xBE\xBE\x00\xBF", 4), false},
        // Control characters wrap modulo 256: 0x02 at position 9 gives 0xFD + 9,
        // and the unscramble undoes the wrap.
        {"wrap at position 9", "AAAAAAAAA\x02",
         std::string("\xBE\xBF\xC0\xC1\xC2\xC3\xC4\xC5\xC6\x06"), true},
        {"wrap at position 5", std::string("AAAAA\x01", 6),
         std::string("\xBE\xBF\xC0\xC1\xC2\x03", 6), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string result = Scrambled(c.plain);
        EXPECT_EQ(result.substr(0, c.scrambled.size()), c.scrambled);
        // What is stored is the text up to its first 0.
        std::string stored(result.c_str());
        EXPECT_EQ(std::string(Unscrambled(stored).c_str()) == c.plain, c.comesBack);
    }
}

TEST(PasswordScramble, OnlyPositionsZeroToNineChange) {
    const std::string plain = "ABCDEFGHIJKLMN";
    std::string scrambled = Scrambled(plain);
    std::string unscrambled = Unscrambled(plain);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_NE(scrambled[i], plain[i]) << i;
        EXPECT_NE(unscrambled[i], plain[i]) << i;
    }
    EXPECT_EQ(scrambled.substr(10, 4), "KLMN");
    EXPECT_EQ(unscrambled.substr(10, 4), "KLMN");
}

TEST(PasswordScramble, StopsAtTheFirstZeroAndLeavesWhatFollows) {
    std::string text("AB\0CD", 5);
    text.resize(16, '\0');
    ScramblePassword(text.data());
    EXPECT_EQ(text.substr(2, 3), std::string("\0CD", 3));
    std::string again("\x9E\0CD", 4);
    again.resize(16, '\0');
    UnscramblePassword(again.data());
    EXPECT_EQ(again.substr(0, 4), std::string("a\0CD", 4));
}

TEST(PasswordScramble, RoundTripOfEveryPrintablePasswordShape) {
    // Every printable character at every position, in texts of 1 to 10 characters.
    for (int length = 1; length <= 10; ++length) {
        for (int c = 0x20; c < 0x7F; ++c) {
            for (int position = 0; position < length; ++position) {
                std::string plain(static_cast<std::size_t>(length), 'Q');
                plain[static_cast<std::size_t>(position)] = static_cast<char>(c);
                std::string scrambled = Scrambled(plain);
                ASSERT_EQ(std::strlen(scrambled.c_str()), plain.size()) << plain;
                std::string back = Unscrambled(scrambled);
                ASSERT_EQ(std::string(back.c_str()), plain);
            }
        }
    }
}

}  // namespace
