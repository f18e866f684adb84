// GDI's fonts as the stand-in keeps them: each font made by CreateFontIndirect
// is tracked until DeleteObject, so a test can see a font that was never
// deleted, and its metrics are what the dialog manager and the edit control
// measure with.
#pragma once

#include "windows.h"

namespace platform {

// Fonts made and not yet deleted in this session.
int LiveFontCount();
// The LOGFONT a live font was made from, or nullptr.
const LOGFONT* FontDescription(HFONT font);

// Metrics of a font on the VGA display (96 pixels per inch).  Every character
// is taken to be as wide as the font's average character.  The null handle is
// the system font (8 x 16).
int FontAverageWidth(HFONT font);
int FontHeight(HFONT font);
// The same for a face and point size, as a dialog template names them.
int PointSizeAverageWidth(int pointSize);
int PointSizeHeight(int pointSize);

}  // namespace platform
