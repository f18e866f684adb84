// The bitmap faces that logical fonts are drawn with, their metrics as
// Windows takes them (the dialog's base units), and what happens without the
// font files.
#include "platform/gdi/font_faces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/session.h"
#include "platform/gdi/fonts.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace {

// Checks how a logical font's height and weight lead to a bitmap face, and how the faces' metrics
// reach GDI's font handles. The first two tests need no session: they go from a LOGFONT to
// ChooseFace and on to FaceFileName and LoadFace, with FontProblem asked for the reason when a
// load fails. The last two start a Session on a machine directory and measure handles from
// CreateFontIndirect, with the font files present and then absent. The absent case works through
// an environment variable, so it has to be put back before the test ends.
LOGFONT Font(int height, int weight) {
    LOGFONT font{};
    font.lfHeight = static_cast<std::int16_t>(height);
    font.lfWeight = static_cast<std::int16_t>(weight);
    std::strncpy(font.lfFaceName, "MS Sans Serif", LF_FACESIZE - 1);
    return font;
}

// A negative height asks for a character height and a positive one for a whole cell, so 13 and -11
// end at the same 12-pixel face. The pair 599 and 600 marks the weight where bold begins.
TEST(FontFaces, TheNearestSizeAndTheWeight) {
    struct Case {
        int height, weight;
        platform::FontFace face;
        const char* file;
    };
    // Heights beyond the range take the nearest end: -40 gives the 24-pixel face and -2 the
    // 8-pixel one. A height midway between two sizes goes up, so -11 takes 12 rather than 10.
    const Case cases[] = {
        {-11, 400, {false, 12}, "helvR12-ISO8859-1.pcf.gz"},  // 8 points, the icon titles
        {-11, 700, {true, 12}, "helvB12-ISO8859-1.pcf.gz"},   // 8 points bold, a dialog's
        {0, 400, {false, 12}, "helvR12-ISO8859-1.pcf.gz"},    // the default size: 8 points
        {13, 400, {false, 12}, "helvR12-ISO8859-1.pcf.gz"},  // a cell of 13: 11 pixels of character
        {-9, 599, {false, 10}, "helvR10-ISO8859-1.pcf.gz"},  // between 8 and 10: the larger
        {-8, 600, {true, 8}, "helvB08-ISO8859-1.pcf.gz"},
        {-15, 400, {false, 14}, "helvR14-ISO8859-1.pcf.gz"},
        {-40, 400, {false, 24}, "helvR24-ISO8859-1.pcf.gz"},
        {-2, 400, {false, 8}, "helvR08-ISO8859-1.pcf.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + "/" + std::to_string(c.weight));
        platform::FontFace face = platform::ChooseFace(Font(c.height, c.weight));
        EXPECT_EQ(face, c.face);
        EXPECT_EQ(platform::FaceFileName(face), c.file);
        EXPECT_NE(platform::LoadFace(face), nullptr) << platform::FontProblem(face);
    }
    EXPECT_EQ(platform::FaceFileName(platform::SystemFace()), "helvB14-ISO8859-1.pcf.gz");
}

// The expected numbers depend on the installed font files, so another edition of the fonts could
// change them without any change in the code.
TEST(FontFaces, MetricsAreTheFontsOwn) {
    struct Case {
        platform::FontFace face;
        int averageWidth, height;
    };
    // The 52 letters of the bold 12-pixel face are 392 pixels wide: (392 / 26 + 1) / 2 = 8.
    const Case cases[] = {
        {{true, 12}, 8, 14},
        {{false, 12}, 7, 14},
        {platform::SystemFace(), 9, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::FaceFileName(c.face));
        const platform::BitmapFont* font = platform::LoadFace(c.face);
        ASSERT_NE(font, nullptr) << platform::FontProblem(c.face);
        EXPECT_EQ(font->averageWidth(), c.averageWidth);
        EXPECT_EQ(font->height(), c.height);
        EXPECT_EQ(font->ascent() + font->descent(), c.height);
        int sum = 0;
        // A string's width is the plain sum of its advances, with no kerning or extra space. The
        // cast keeps characters above 127 from becoming negative indexes.
        for (char ch : std::string("Password"))
            sum += font->glyph(static_cast<unsigned char>(ch)).advance;
        EXPECT_EQ(font->textWidth("Password"), sum);
        const platform::Glyph& a = font->glyph('A');
        int ink = 0;
        for (int y = 0; y < a.rows; ++y)
            for (int x = 0; x < a.width; ++x) ink += a.ink(x, y);
        EXPECT_GT(ink, 5) << "the letter A has ink";
        EXPECT_LE(a.top, font->ascent()) << "and stands within the cell";
        // A character the face lacks is drawn with its default character, never nothing.
        EXPECT_GE(font->glyph(0x81).advance, 0);
    }
}

// A height of -11 with weight 700 chooses the bold 12-pixel face, hence the same 8 by 14 as in the
// metrics test. The session is declared after the directory, so it is destroyed first, while its
// files still exist.
TEST(FontFaces, GdiMeasuresLogicalFontsWithTheirFaces) {
    testsupport::MachineDir dir;
    platform::Session session(dir.rootString());
    LOGFONT dialog = Font(-11, 700);
    HFONT font = CreateFontIndirect(&dialog);
    EXPECT_EQ(platform::FontAverageWidth(font), 8);
    EXPECT_EQ(platform::FontHeight(font), 14);
    // Pointers are compared here: the handle has to lead to the very face that LoadFace returns,
    // not to a second copy.
    EXPECT_EQ(platform::FontBitmap(font), platform::LoadFace({true, 12}));
    EXPECT_EQ(platform::FontAverageWidth(0), 9) << "the System font";
    EXPECT_EQ(platform::FontHeight(0), 16);
    // Only the width differs from the first font, so the 5 below can come only from lfWidth, not
    // from the face, whose average is 8.
    dialog.lfWidth = 5;
    HFONT narrow = CreateFontIndirect(&dialog);
    EXPECT_EQ(platform::FontAverageWidth(narrow), 5) << "a width asked for is the width";
    DeleteObject(font);
    DeleteObject(narrow);
}

TEST(FontFaces, WithoutTheFontFilesTheMetricsAreMsSansSerifs) {
    testsupport::MachineDir empty;
    // The folder is only named and never created, so no font file can be found in it.
    std::string folder = (empty.root() / "no-fonts").string();
    ASSERT_EQ(setenv("DESKWARD_FONT_DIR", folder.c_str(), 1), 0);
    platform::FontFace face{true, 12};
    EXPECT_EQ(platform::LoadFace(face), nullptr);
    std::string problem = platform::FontProblem(face);
    EXPECT_NE(problem.find(folder), std::string::npos) << problem;
    EXPECT_NE(problem.find("xfonts-75dpi"), std::string::npos) << problem;
    {
        // The inner block ends the session before the variable is cleared, so the whole session
        // runs without fonts. The bold dialog font now measures 6 by 13 instead of 8 by 14.
        platform::Session session(empty.rootString());
        LOGFONT dialog = Font(-11, 700);
        HFONT font = CreateFontIndirect(&dialog);
        EXPECT_EQ(platform::FontAverageWidth(font), 6);
        EXPECT_EQ(platform::FontHeight(font), 13);
        EXPECT_EQ(platform::FontAverageWidth(0), 8);
        EXPECT_EQ(platform::FontHeight(0), 16);
        DeleteObject(font);
    }
    // The variable belongs to the whole process, and later tests would lose their fonts if it
    // stayed set. The checks above are EXPECTs, so a failed one still lets control reach this
    // line.
    unsetenv("DESKWARD_FONT_DIR");
    EXPECT_NE(platform::LoadFace(face), nullptr) << "the installed fonts again";
}

}  // namespace
