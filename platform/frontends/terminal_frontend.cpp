// The terminal's life around a modal dialog (ncurses set up and restored,
// signals that must not leave the terminal in raw mode) and its keys.
#include "platform/frontends/terminal_frontend.h"

#include <curses.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <stdexcept>

namespace platform {

namespace {

volatile sig_atomic_t g_screenActive = 0;
struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};
struct sigaction g_oldHup {};

// Ctrl+C and the other ends of a program restore the terminal before it goes.
void RestoreAndExit(int signal) {
    if (g_screenActive) {
        endwin();
        g_screenActive = 0;
    }
    _exit(signal == SIGINT ? 130 : 128 + signal);
}

void InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = RestoreAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_oldInt);
    sigaction(SIGTERM, &action, &g_oldTerm);
    sigaction(SIGHUP, &action, &g_oldHup);
}

void RemoveHandlers() {
    sigaction(SIGINT, &g_oldInt, nullptr);
    sigaction(SIGTERM, &g_oldTerm, nullptr);
    sigaction(SIGHUP, &g_oldHup, nullptr);
}

// Alt+F4 as xterm and its kin report it (F4 with the Alt modifier).
constexpr int kAltF4 = KEY_F(52);

}  // namespace

TerminalFrontend::~TerminalFrontend() { close(0); }

void TerminalFrontend::open(HWND /*dialog*/) {
    if (active_) return;
    std::setlocale(LC_ALL, "");
    tty_ = std::fopen("/dev/tty", "r+");
    if (tty_ == nullptr) throw std::runtime_error("there is no terminal to show the dialog on");
    InstallHandlers();
    screen_ = newterm(nullptr, tty_, tty_);
    if (screen_ == nullptr) {
        RemoveHandlers();
        std::fclose(tty_);
        tty_ = nullptr;
        throw std::runtime_error("the terminal cannot be set up");
    }
    set_term(static_cast<SCREEN*>(screen_));
    g_screenActive = 1;
    active_ = true;
    // cbreak, not raw: Ctrl+C still interrupts.  Typed characters are never echoed.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(50);
    // NO_COLOR (no-color.org): any value but an empty one asks for no colours.
    const char* noColor = std::getenv("NO_COLOR");
    if (has_colors() && (noColor == nullptr || noColor[0] == '\0')) {
        start_color();
        use_default_colors();
    }
}

KeyEvent TerminalFrontend::waitForKey(HWND dialog) {
    if (!active_) open(dialog);
    using Kind = KeyEvent::Kind;
    for (;;) {
        PaintScreen(dialog, fileno(tty_));
        int ch = getch();
        switch (ch) {
            case ERR:
                continue;
            case KEY_RESIZE:
                continue;  // drawn again for the new size
            case '\r':
            case '\n':
            case KEY_ENTER:
                return {Kind::Enter, 0};
            case '\t':
                return {Kind::Tab, 0};
            case KEY_BTAB:
                return {Kind::ShiftTab, 0};
            case KEY_BACKSPACE:
            case 127:
            case 8:
                return {Kind::Backspace, 0};
            case ' ':
                return {Kind::Space, 0};
            case KEY_F(4):
                return {Kind::F4, 0};
            case kAltF4:
                return {Kind::AltF4, 0};
            case 27: {
                // Escape alone, or the prefix that a terminal sends for Alt.
                timeout(80);
                int next = getch();
                timeout(-1);
                if (next == ERR) return {Kind::Escape, 0};
                if (next == KEY_F(4)) return {Kind::AltF4, 0};
                if (next >= 0 && next < 128 && std::isalnum(next)) {
                    return {Kind::AltChar, static_cast<char>(std::tolower(next))};
                }
                continue;  // an escape sequence we do not know
            }
            default:
                if (ch >= 32 && ch < 127) return {Kind::Char, static_cast<char>(ch)};
                continue;
        }
    }
}

void TerminalFrontend::close(HWND /*dialog*/) noexcept {
    if (!active_) return;
    active_ = false;
    endwin();
    g_screenActive = 0;
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    std::fclose(tty_);
    tty_ = nullptr;
    RemoveHandlers();
}

std::string TerminalProblem(const DIALOGTEMPLATE& dialog) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') return "TERM is not set, so the dialog cannot be drawn";
    if (std::string(term) == "dumb")
        return "the terminal is a dumb one (TERM=dumb) and cannot draw the dialog";
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return "there is no terminal to show the dialog on";
    int status = 0;
    bool known = setupterm(term, tty, &status) == OK && status == 1;
    bool moves = known && tigetstr(const_cast<char*>("cup")) != nullptr &&
                 tigetstr(const_cast<char*>("cup")) != reinterpret_cast<char*>(-1);
    if (known) del_curterm(cur_term);
    struct winsize size {};
    bool sized = ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
    ::close(tty);
    if (!known) return std::string("the terminal type '") + term + "' is unknown here";
    if (!moves) return std::string("the terminal type '") + term + "' cannot place the cursor";
    if (sized && !DialogFits(dialog, size.ws_row, size.ws_col)) {
        int needRows = 0, needColumns = 0;
        std::string needs = DialogNeeds(dialog, needRows, needColumns)
                                ? ", which needs at least " + std::to_string(needColumns) + "x" +
                                      std::to_string(needRows)
                                : "";
        return "the terminal (" + std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row) +
               ") is too small for the dialog" + needs + "; make it larger";
    }
    return "";
}

}  // namespace platform
