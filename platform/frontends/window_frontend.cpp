// The X11 window: Xlib's display, one window, an image of the screen, and
// the key events turned into the dialog manager's keys.
#include "platform/frontends/window_frontend.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/core/session.h"
#include "platform/frontends/frontend.h"
#include "platform/gdi/screen_painter.h"
#include "platform/gdi/screen_surface.h"
#include "platform/gdi/system_colours.h"
#include "platform/gdi/vga_palette.h"
#include "platform/machine/machine.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with other headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

namespace platform {

struct WindowFrontend::Display {
    ::Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    Atom deleteWindow = 0;
    XIOErrorHandler previousHandler = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
    unsigned long pixels[kVgaColours] = {};
    bool coloursAllocated[kVgaColours] = {};

    ~Display() {
        destroyWindow();
        if (display != nullptr) {
            Colormap colours = DefaultColormap(display, DefaultScreen(display));
            for (int i = 0; i < kVgaColours; ++i) {
                if (coloursAllocated[i]) XFreeColors(display, colours, &pixels[i], 1, 0);
            }
            XCloseDisplay(display);
            XSetIOErrorHandler(previousHandler);
            XSetErrorHandler(previousErrorHandler);
        }
    }
    void destroyWindow() {
        if (image != nullptr) XDestroyImage(image);  // frees the pixel data too
        image = nullptr;
        if (gc != nullptr) XFreeGC(display, gc);
        gc = nullptr;
        if (window != 0) {
            XDestroyWindow(display, window);
            XFlush(display);
        }
        window = 0;
    }
};

namespace {

std::string DisplayName() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

// The pixel values of the 16 colours in the display's default colour map.
void AllocateColours(WindowFrontend::Display& x) {
    Colormap colours = DefaultColormap(x.display, DefaultScreen(x.display));
    for (int i = 0; i < kVgaColours; ++i) {
        XColor colour{};
        // Xlib takes 16 bits a channel; 257 spreads 8 bits over the full range, so 0xFF becomes
        // 0xFFFF and 0x80 becomes 0x8080.
        colour.red = static_cast<unsigned short>(((kVgaPalette[i] >> 16) & 0xFF) * 257);
        colour.green = static_cast<unsigned short>(((kVgaPalette[i] >> 8) & 0xFF) * 257);
        colour.blue = static_cast<unsigned short>((kVgaPalette[i] & 0xFF) * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        if (XAllocColor(x.display, colours, &colour)) {
            x.pixels[i] = colour.pixel;
            // Only cells marked here are freed by the destructor; the black and white fallbacks
            // were not allocated.
            x.coloursAllocated[i] = true;
        } else {
            // A full colour map: black or white, whichever is nearer.
            bool light = (kVgaPalette[i] & 0x808080) != 0 || i == kVgaSilver;
            x.pixels[i] = light ? WhitePixel(x.display, DefaultScreen(x.display))
                                : BlackPixel(x.display, DefaultScreen(x.display));
        }
    }
}

// The screen surface into the window's image, and onto the window.
void ShowScreen(WindowFrontend::Display& x) {
    // Needs the window and image of open(), which have this surface's size. XPutPixel packs each
    // value for the display's depth and byte order.
    const ScreenSurface& screen = Screen();
    for (int y = 0; y < screen.height(); ++y) {
        for (int px = 0; px < screen.width(); ++px)
            XPutPixel(x.image, px, y, x.pixels[screen.at(px, y)]);
    }
    XPutImage(x.display, x.window, x.gc, x.image, 0, 0, 0, 0, static_cast<unsigned>(screen.width()),
              static_cast<unsigned>(screen.height()));
    XFlush(x.display);
}

// A key press as the dialog manager takes it; false for keys it has no use for.
bool Translate(XKeyEvent& event, KeyEvent& key) {
    using Kind = KeyEvent::Kind;
    char text[8] = {};
    KeySym symbol = NoSymbol;
    // The symbol names the key with Shift applied, and the text holds its characters; the last
    // byte of the buffer stays zero.
    int length = XLookupString(&event, text, sizeof text - 1, &symbol, nullptr);
    bool alt = (event.state & Mod1Mask) != 0;
    bool control = (event.state & ControlMask) != 0;
    bool shift = (event.state & ShiftMask) != 0;
    // Named keys are settled before the text is looked at, so Control does not stop them:
    // Control+Enter is still Enter.
    switch (symbol) {
        case XK_Tab:
            key = {shift ? Kind::ShiftTab : Kind::Tab, 0};
            return true;
        // Many keyboard maps send this symbol for Shift+Tab, others XK_Tab with the Shift bit;
        // both end as ShiftTab.
        case XK_ISO_Left_Tab:
            key = {Kind::ShiftTab, 0};
            return true;
        case XK_Return:
        case XK_KP_Enter:
            key = {Kind::Enter, 0};
            return true;
        case XK_Escape:
            key = {Kind::Escape, 0};
            return true;
        case XK_BackSpace:
            key = {Kind::Backspace, 0};
            return true;
        case XK_F4:
            key = {alt ? Kind::AltF4 : Kind::F4, 0};
            return true;
        default:
            break;
    }
    if (length != 1 || control) return false;
    unsigned char ch = static_cast<unsigned char>(text[0]);
    if (alt) {
        if (!std::isalnum(ch)) return false;
        // Lower case makes Alt+P and Alt+Shift+P the same key, 'p'.
        key = {Kind::AltChar, static_cast<char>(std::tolower(ch))};
        return true;
    }
    if (ch == ' ') {
        key = {Kind::Space, 0};
        return true;
    }
    // What passes is printable ASCII, 33 to 126 once the space is taken out; an accented letter
    // such as 0xE9 is ignored.
    if (ch < 32 || ch >= 127) return false;
    key = {Kind::Char, static_cast<char>(ch)};
    return true;
}

// Xlib ends the program when the connection to the display is lost, and the
// handler may not return.  The start cannot go on without its screen: it
// ends as a machine switched off at the prompt does (exit code 5), saying why.
int DisplayLost(::Display*) {
    static const char message[] = "deskward: the X display was lost at the password prompt\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    // _exit runs no destructors or exit handlers, so nothing tries to use the dead connection
    // again.
    _exit(5);
}

// Another client may destroy the window (xdotool windowclose, a window
// manager's kill): drawing into it then fails with an error about its id,
// which Xlib's default handler would end the program for.  Such an error is
// noted, and the start ends as when the window is closed.
::Window g_ourWindow = 0;
bool g_windowGone = false;
XErrorHandler g_otherErrors = nullptr;

int WindowError(::Display* display, XErrorEvent* error) {
    if (g_ourWindow != 0 && error->resourceid == g_ourWindow &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        g_windowGone = true;
        return 0;
    }
    return g_otherErrors != nullptr ? g_otherErrors(display, error) : 0;
}

}  // namespace

// Tries a connection and closes it again; the constructor opens its own. The reason is written
// only when problem is not null.
bool DisplayAvailable(std::string* problem) {
    std::string name = DisplayName();
    if (name.empty()) {
        if (problem) *problem = "DISPLAY is not set";
        return false;
    }
    ::Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        if (problem) *problem = "the X display '" + name + "' cannot be opened";
        return false;
    }
    XCloseDisplay(display);
    return true;
}

WindowFrontend::WindowFrontend() : x_(std::make_unique<Display>()) {
    std::string name = DisplayName();
    if (name.empty()) throw std::runtime_error("DISPLAY is not set, so no window can be opened");
    RequireScreenFonts();
    Screen();
    LoadSystemColours();
    x_->display = XOpenDisplay(name.c_str());
    if (x_->display != nullptr) {
        x_->previousHandler = XSetIOErrorHandler(DisplayLost);
        x_->previousErrorHandler = XSetErrorHandler(WindowError);
        g_otherErrors = x_->previousErrorHandler;
    }
    if (x_->display == nullptr)
        throw std::runtime_error("the X display '" + name + "' cannot be opened");
    AllocateColours(*x_);
}

// Defined here because the header only declares Display, and unique_ptr needs the complete type to
// delete it.
WindowFrontend::~WindowFrontend() = default;

void WindowFrontend::open(HWND /*dialog*/) {
    if (x_->window != 0) return;
    ::Display* display = x_->display;
    int screenNumber = DefaultScreen(display);
    const ScreenSurface& screen = Screen();
    unsigned width = static_cast<unsigned>(screen.width()),
             height = static_cast<unsigned>(screen.height());
    x_->window =
        XCreateSimpleWindow(display, RootWindow(display, screenNumber), 0, 0, width, height, 0,
                            BlackPixel(display, screenNumber), x_->pixels[kVgaSilver]);
    std::string title = "DESKWARD: " + Session::current().machine().directory().string();
    XStoreName(display, x_->window, title.c_str());
    XClassHint classHint{};
    char resName[] = "deskward", resClass[] = "Deskward";
    classHint.res_name = resName;
    classHint.res_class = resClass;
    XSetClassHint(display, x_->window, &classHint);
    // The screen has one size: the window is neither larger nor smaller.
    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr) {
        size->flags = PMinSize | PMaxSize;
        size->min_width = size->max_width = static_cast<int>(width);
        size->min_height = size->max_height = static_cast<int>(height);
        XSetWMNormalHints(display, x_->window, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints != nullptr) {
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(display, x_->window, hints);
        XFree(hints);
    }
    x_->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, x_->window, &x_->deleteWindow, 1);
    XSelectInput(display, x_->window, ExposureMask | KeyPressMask | StructureNotifyMask);
    x_->gc = XCreateGC(display, x_->window, 0, nullptr);
    int depth = DefaultDepth(display, screenNumber);
    Visual* visual = DefaultVisual(display, screenNumber);
    x_->image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             width, height, 32, 0);
    if (x_->image == nullptr) {
        x_->destroyWindow();
        throw std::runtime_error("the window's image cannot be made");
    }
    x_->image->data = static_cast<char*>(
        std::calloc(static_cast<std::size_t>(x_->image->bytes_per_line), height));
    if (x_->image->data == nullptr) {
        x_->destroyWindow();
        throw std::runtime_error("the window's image cannot be made");
    }
    g_ourWindow = x_->window;
    g_windowGone = false;
    XMapWindow(display, x_->window);
    XFlush(display);
}

KeyEvent WindowFrontend::waitForKey(HWND dialog) {
    if (x_->window == 0) open(dialog);
    RedrawScreen();
    ShowScreen(*x_);
    for (;;) {
        XEvent event;
        XNextEvent(x_->display, &event);
        bool destroyed = event.type == DestroyNotify && event.xdestroywindow.window == x_->window;
        if (destroyed || g_windowGone) {
            // It is gone already: nothing of it is to be destroyed again.
            x_->window = 0;
            g_ourWindow = 0;
            throw PoweredOff{"the window was destroyed at the password prompt"};
        }
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) ShowScreen(*x_);
                break;
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            case ClientMessage:
                if (static_cast<Atom>(event.xclient.data.l[0]) == x_->deleteWindow) {
                    throw PoweredOff{"the window was closed at the password prompt"};
                }
                break;
            case KeyPress: {
                KeyEvent key;
                if (Translate(event.xkey, key)) return key;
                break;
            }
            default:
                break;
        }
    }
}

// The connection and colours stay, so a later waitForKey() can open a window again.
void WindowFrontend::close(HWND /*dialog*/) noexcept { x_->destroyWindow(); }

}  // namespace platform
