// The terminal's life around a modal dialog (ncurses set up and restored,
// signals that must not leave the terminal in raw mode) and its keys.
#include "platform/frontends/terminal_frontend.h"

#include <curses.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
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
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        throw std::runtime_error("the terminal frontend needs a terminal on standard input and output");
    }
    InstallHandlers();
    if (initscr() == nullptr) {
        RemoveHandlers();
        throw std::runtime_error("the terminal cannot be set up");
    }
    g_screenActive = 1;
    active_ = true;
    // cbreak, not raw: Ctrl+C still interrupts.  Typed characters are never echoed.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(50);
    if (has_colors()) {
        start_color();
        use_default_colors();
    }
}

KeyEvent TerminalFrontend::waitForKey(HWND dialog) {
    if (!active_) open(dialog);
    using Kind = KeyEvent::Kind;
    for (;;) {
        PaintScreen(dialog);
        int ch = getch();
        switch (ch) {
            case ERR: continue;
            case KEY_RESIZE: continue;  // drawn again for the new size
            case '\r':
            case '\n':
            case KEY_ENTER: return {Kind::Enter, 0};
            case '\t': return {Kind::Tab, 0};
            case KEY_BTAB: return {Kind::ShiftTab, 0};
            case KEY_BACKSPACE:
            case 127:
            case 8: return {Kind::Backspace, 0};
            case ' ': return {Kind::Space, 0};
            case KEY_F(4): return {Kind::F4, 0};
            case kAltF4: return {Kind::AltF4, 0};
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
    RemoveHandlers();
}

}  // namespace platform
