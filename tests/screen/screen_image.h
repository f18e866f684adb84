// Pictures of the screen for the tests: a PNG file read back, or the pixels
// of an X window, and where the default machine's password dialog stands on
// a 640 x 480 screen.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/screen_surface.h"

namespace screentest {

using platform::Box;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row-major from the top
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

// Fails the test (and gives an empty image) when the file is no PNG.
Image ReadPng(const std::string& path);

// The colours that occur in a box.
std::set<std::uint32_t> ColoursIn(const Image& image, const Box& box);
// The box around every pixel of a colour inside a box (empty when none).
Box Extent(const Image& image, const Box& box, std::uint32_t colour);
// Runs of columns of a box that hold a pixel of the colour: one per glyph
// for glyphs that stand apart.
int ColumnRuns(const Image& image, const Box& box, std::uint32_t colour);

inline constexpr std::uint32_t kBlack = 0x000000, kNavy = 0x000080, kSilver = 0xC0C0C0,
                               kGrey = 0x808080, kWhite = 0xFFFFFF, kMaroon = 0x800000;

// The password dialog on a 640 x 480 screen.  Its font, the bold Helvetica of
// 12 pixels, gives base units of 8 x 14; the dialog is 160 x 70 units (320 x
// 122 pixels) in a 4-pixel frame under a caption bar of 19, 328 x 149 in all,
// centred at ((640 - 328) / 2, (460 - 149) / 2 + 20).
namespace dialog {
inline constexpr Box kWindow{156, 175, 484, 324};
inline constexpr Box kCaption{160, 179, 480, 197};  // above the black line at 197
inline constexpr int kClientLeft = 160, kClientTop = 198;
inline constexpr Box kBlackRect{170, 206, 470, 267};    // 5, 5, 150 x 35 units
inline constexpr int kIconLeft = 180, kIconTop = 215;   // 10, 10 units
inline constexpr Box kEdit{294, 224, 454, 245};         // 67, 15, 80 x 12 units
inline constexpr Box kContinue{186, 278, 312, 304};     // 13, 46, 63 x 15 units
inline constexpr Box kExitWindows{336, 278, 462, 304};  // 88, 46, 63 x 15 units
}  // namespace dialog

// Inside a button's bevel: its face, where the label and the focus rectangle are.
Box ButtonFace(const Box& button);
// The thick border of the default button: a second black line inside the border.
bool HasThickBorder(const Image& image, const Box& button);

// A machine made by `deskward init` with the owner password OWNER1.
std::string InitMachine(const std::string& directory);
// Runs a shell command; its exit status.
int Shell(const std::string& command);
std::string Quote(const std::string& word);

}  // namespace screentest
