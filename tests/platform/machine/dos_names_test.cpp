// DOS 8.3 names: which host names DOS sees, in what form, and which
// characters a name may hold.
#include "platform/machine/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* host;
    const char* dos;  // nullptr: not a DOS name
};

TEST(DosNames, HostNamesAndTheirDosForm) {
    for (const NameCase& c : {
             NameCase{"WIN.INI", "WIN.INI"},
             NameCase{"win.ini", "WIN.INI"},
             NameCase{"Progman.Ini", "PROGMAN.INI"},
             NameCase{"README", "README"},
             NameCase{"ABCDEFGH.XYZ", "ABCDEFGH.XYZ"},
             NameCase{"a-b_c~1.$$$", "A-B_C~1.$$$"},
             NameCase{"\xe9t\xe9.txt", "\xe9T\xe9.TXT"},  // code-page letters stay as they are
             NameCase{"ABCDEFGHI.TXT", nullptr},          // base too long
             NameCase{"README.TEXT", nullptr},            // extension too long
             NameCase{"README.", nullptr},                // a dot with no extension
             NameCase{".hidden", nullptr},                // no base
             NameCase{"A.B.C", nullptr},
             NameCase{"", nullptr},
             NameCase{".", nullptr},
             NameCase{"..", nullptr},
             NameCase{"TWO WORD", nullptr},
             NameCase{"A+B.TXT", nullptr},
             NameCase{"A,B", nullptr},
             NameCase{"A;B", nullptr},
             NameCase{"A=B", nullptr},
             NameCase{"A[1]", nullptr},
             NameCase{"A|B", nullptr},
             NameCase{"A\"B", nullptr},
             NameCase{"A:B", nullptr},
             NameCase{"A<B>", nullptr},
             NameCase{"A*", nullptr},
             NameCase{"A?", nullptr},
             NameCase{"A\\B", nullptr},
             NameCase{"TAB\tX", nullptr},
         }) {
        std::string dos = "unchanged";
        bool valid = platform::ToDosName(c.host, dos);
        EXPECT_EQ(valid, c.dos != nullptr) << c.host;
        if (c.dos != nullptr) {
            EXPECT_EQ(dos, c.dos) << c.host;
        }
    }
}

TEST(DosNames, CharactersOfNames) {
    std::string allowed, refused;
    for (int c = 0; c < 256; ++c) {
        (platform::IsDosNameChar(static_cast<unsigned char>(c)) ? allowed : refused)
            .push_back(static_cast<char>(c));
    }
    // Refused: the control characters and the blank, and the separators and
    // wild cards of DOS.
    std::string expected;
    for (int c = 0; c <= ' '; ++c) expected.push_back(static_cast<char>(c));
    expected += "\"*+,./:;<=>?[\\]|";
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(allowed.size(), 256u - expected.size());
}

}  // namespace
