// Matching logical fonts to the bitmap faces, and reading each face once.
#include "platform/gdi/font_faces.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#ifndef DESKWARD_FONT_DIR
#define DESKWARD_FONT_DIR "/usr/share/fonts/X11/75dpi"
#endif

namespace platform {

namespace {

// The pixel sizes in which the face is made.
constexpr int kSizes[] = {8, 10, 12, 14, 18, 24};

// The nearest size; of two equally near, the larger.
int NearestSize(int charHeight) {
    int best = kSizes[0];
    for (int size : kSizes) {
        int distance = std::abs(size - charHeight);
        int bestDistance = std::abs(best - charHeight);
        if (distance <= bestDistance) best = size;
    }
    return best;
}

struct LoadedFace {
    std::unique_ptr<BitmapFont> font;
    std::string problem;
};

// Fonts are host files that never change while the program runs, so they are
// kept for the whole process rather than for one session.
std::map<std::string, LoadedFace>& Faces() {
    static std::map<std::string, LoadedFace> faces;
    return faces;
}

LoadedFace& Lookup(const FontFace& face) {
    std::string path = FontDirectory() + "/" + FaceFileName(face);
    auto [it, inserted] = Faces().try_emplace(path);
    if (inserted) {
        try {
            it->second.font = BitmapFont::Load(path);
        } catch (const std::exception& e) {
            it->second.problem = std::string(e.what()) +
                                 " (the bitmap fonts come with the Debian package xfonts-75dpi)";
        }
    }
    return it->second;
}

}  // namespace

FontFace ChooseFace(const LOGFONT& font) {
    FontFace face;
    face.bold = font.lfWeight >= 600;
    // A negative height is the character height, a positive one the cell
    // height (whose leading is about 2 pixels in 13), 0 the default 8 points.
    int charHeight = 11;
    if (font.lfHeight < 0) charHeight = -font.lfHeight;
    if (font.lfHeight > 0) charHeight = (font.lfHeight * 11 + 6) / 13;
    face.pixelSize = NearestSize(charHeight);
    return face;
}

FontFace SystemFace() { return FontFace{true, 14}; }

std::string FaceFileName(const FontFace& face) {
    char name[64];
    std::snprintf(name, sizeof name, "helv%s%02d-ISO8859-1.pcf.gz", face.bold ? "B" : "R",
                  face.pixelSize);
    return name;
}

std::string FontDirectory() {
    const char* fromEnvironment = std::getenv("DESKWARD_FONT_DIR");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
    return DESKWARD_FONT_DIR;
}

const BitmapFont* LoadFace(const FontFace& face) { return Lookup(face).font.get(); }

std::string FontProblem(const FontFace& face) { return Lookup(face).problem; }

}  // namespace platform
