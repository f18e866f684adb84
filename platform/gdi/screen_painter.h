// The screen as Windows 3.1 with the three-dimensional controls shows it:
// the desktop in its background colour, then every visible top-level window
// from the oldest to the newest, each with its frame, its caption bar, its
// client area and its controls.  The colours are the system colours
// (system_colours.h), the text is drawn in the bitmap fonts (font_faces.h).
#pragma once

namespace platform {

// Paints the current state of USER's windows into the session's screen.
// Throws std::runtime_error when the fonts cannot be read.
void RedrawScreen();

// Throws std::runtime_error, saying which font and why, when the fonts that
// the screen is drawn with cannot be read.
void RequireScreenFonts();

}  // namespace platform
