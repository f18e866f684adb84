// Drawing the screen for the screenshot, and writing it.
#include "platform/frontends/screen_capture.h"

#include "platform/core/session.h"
#include "platform/gdi/screen_painter.h"
#include "platform/gdi/system_colours.h"

namespace platform {

ScreenCapture::ScreenCapture(const std::string& path) : file_(path) {
    RequireScreenFonts();
    Screen();  // a display size that cannot be drawn is known now
    // The colours are those that WIN.INI held when Windows started.
    LoadSystemColours();
}

void ScreenCapture::draw() {
    if (!frozen_) RedrawScreen();
}

void ScreenCapture::freeze() {
    draw();
    frozen_ = true;
}

void ScreenCapture::finish() {
    draw();
    file_.write(Screen());
}

KeyEvent CapturingFrontend::waitForKey(HWND dialog) {
    capture_.draw();
    try {
        return inner_->waitForKey(dialog);
    } catch (const PoweredOff&) {
        capture_.freeze();
        throw;
    }
}

}  // namespace platform
