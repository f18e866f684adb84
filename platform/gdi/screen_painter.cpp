// The desktop and the top-level windows: frames, caption bars and client areas.
//
// - A dialog frame (DS_MODALFRAME) is four pixels.  Plain, it is a black line,
//   two lines in the caption colour and another black line; with the 3-D look
//   it is raised and grey: an outer edge of face and black, an inner edge of
//   highlight and shadow, then face.
// - A thin border (WS_BORDER, and WS_CAPTION without a modal frame) is one
//   pixel in the window-frame colour.
// - The caption bar fills the frame's width, 18 pixels in the active or
//   inactive caption colour above a black line; the title is centred in it,
//   in the System font and the caption-text colour.  With WS_SYSMENU the
//   system-menu box stands at its left: a square of face with the bar that
//   stands for the menu, a black line beside it.
// - The active window is the one that holds the focus.
#include "platform/gdi/screen_painter.h"

#include <stdexcept>

#include "platform/ctl3d/ctl3d_registry.h"
#include "platform/gdi/control_painter.h"
#include "platform/gdi/drawing.h"
#include "platform/gdi/font_faces.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/screen_surface.h"
#include "platform/gdi/system_colours.h"
#include "platform/gdi/vga_palette.h"
#include "platform/user/window_table.h"

namespace platform {

namespace {

// The caption bar is 19 pixels below the top frame: 18 of colour and a line.
constexpr int kCaptionColour = 18;

std::uint8_t Sys(int index) { return VgaColourOf(GetSysColor(index)); }

Box BoxOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

HWND TopLevelOf(HWND hwnd) {
    for (Window* w = LookupWindow(hwnd); w != nullptr; w = LookupWindow(w->parent)) {
        if (w->parent == 0) return w->hwnd;
    }
    return 0;
}

void PaintFrame(ScreenSurface& screen, const Window& window, const Box& box, bool threeD,
                bool active) {
    int frame = ClientOffsetX(window);
    if (frame >= 4) {
        if (threeD) {
            EdgeRing(screen, box, Sys(COLOR_BTNFACE), Sys(COLOR_WINDOWFRAME));
            EdgeRing(screen, box.inset(1, 1), Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_BTNSHADOW));
            FrameRing(screen, box.inset(2, 2), Sys(COLOR_BTNFACE));
            FrameRing(screen, box.inset(3, 3), Sys(COLOR_BTNFACE));
        } else {
            std::uint8_t band = Sys(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
            FrameRing(screen, box, Sys(COLOR_WINDOWFRAME));
            FrameRing(screen, box.inset(1, 1), band);
            FrameRing(screen, box.inset(2, 2), band);
            FrameRing(screen, box.inset(3, 3), Sys(COLOR_WINDOWFRAME));
        }
    } else if (frame == 1) {
        FrameRing(screen, box, Sys(COLOR_WINDOWFRAME));
    }
}

void PaintSystemMenuBox(ScreenSurface& screen, const Box& bar) {
    Box square{bar.left, bar.top, bar.left + kCaptionColour, bar.bottom};
    screen.fill(square, Sys(COLOR_BTNFACE));
    screen.vertical(square.right, bar.top, bar.bottom, Sys(COLOR_WINDOWFRAME));
    // The bar: a white line of three rows in a black outline, with a shadow.
    Box outline{square.left + 3, square.top + 7, square.right - 3, square.top + 12};
    screen.fill(outline, Sys(COLOR_WINDOWFRAME));
    screen.fill(outline.inset(1, 1), Sys(COLOR_BTNHIGHLIGHT));
    screen.horizontal(outline.left + 1, outline.right + 1, outline.bottom, Sys(COLOR_BTNSHADOW));
    screen.vertical(outline.right, outline.top + 1, outline.bottom, Sys(COLOR_BTNSHADOW));
}

void PaintCaption(ScreenSurface& screen, const Window& window, const Box& box, bool active) {
    int frame = ClientOffsetX(window);
    Box bar{box.left + frame, box.top + frame, box.right - frame, box.top + frame + kCaptionColour};
    screen.fill(bar, Sys(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    screen.horizontal(bar.left, bar.right, bar.bottom, Sys(COLOR_WINDOWFRAME));
    Box title = bar;
    if (window.style & WS_SYSMENU) {
        PaintSystemMenuBox(screen, bar);
        title.left += kCaptionColour + 1;
    }
    const BitmapFont* font = FontBitmap(0);
    if (font == nullptr) return;
    Box saved = screen.clip();
    screen.setClip(saved.intersect(title));
    int width = font->textWidth(window.text);
    int x = title.left + (title.width() - width) / 2;
    int top = title.top + (title.height() - font->height()) / 2;
    DrawLine(screen, *font, x, top, window.text,
             Sys(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT), false);
    screen.setClip(saved);
}

void PaintWindow(ScreenSurface& screen, const Window& window, HWND focus) {
    Box box = BoxOf(window.rect);
    bool threeD = window.isDialog && Ctl3dActive(window.instance);
    bool active = TopLevelOf(focus) == window.hwnd;
    screen.setClip(box);
    PaintFrame(screen, window, box, threeD, active);
    if ((window.style & WS_CAPTION) == WS_CAPTION) PaintCaption(screen, window, box, active);

    int frame = ClientOffsetX(window);
    Box client{box.left + frame, box.top + ClientOffsetY(window), box.right - frame,
               box.bottom - frame};
    screen.setClip(box.intersect(client));
    if (window.isDialog) {
        // Dialogs are erased with the window colour, or the face under the 3-D look.
        screen.fill(client, Sys(threeD ? COLOR_BTNFACE : COLOR_WINDOW));
    } else if (const WindowClass* cls = ClassOf(window)) {
        if (cls->background > 0 && cls->background <= kSystemColourCount) {
            screen.fill(client, Sys(cls->background - 1));
        }
    }
    ControlPaint paint{screen, client.left, client.top, threeD, focus};
    for (HWND child : window.children) {
        const Window* control = LookupWindow(child);
        if (control == nullptr || !IsWindowVisible(child)) continue;
        PaintControl(paint, *control);
    }
    screen.resetClip();
}

}  // namespace

void RequireScreenFonts() {
    // The System font of the captions and the 8-point faces of dialogs.
    for (FontFace face : {SystemFace(), FontFace{true, 12}, FontFace{false, 12}}) {
        if (LoadFace(face) == nullptr) throw std::runtime_error(FontProblem(face));
    }
}

void RedrawScreen() {
    RequireScreenFonts();
    ScreenSurface& screen = Screen();
    screen.resetClip();
    screen.fill(screen.bounds(), Sys(COLOR_BACKGROUND));
    HWND focus = GetFocus();
    for (HWND hwnd : TopLevelWindows()) {
        const Window* window = LookupWindow(hwnd);
        if (window == nullptr || !IsWindowVisible(hwnd)) continue;
        PaintWindow(screen, *window, focus);
    }
}

}  // namespace platform
