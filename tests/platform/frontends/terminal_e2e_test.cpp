// The terminal frontend in a real terminal: tmux runs dialog_demo, the test
// types into it and reads the screen back.  It checks the caption, the mask
// characters (and that the typed text is shown nowhere), the button states,
// a redraw on resize, and that the terminal is restored on each way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Returns what the command writes to standard output. The exit status is dropped, and a command
// that could not be started looks like one that printed nothing, so callers judge by the text
// alone.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so each quote in
// the text closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Owns one tmux server with a single window that runs the demo, and a temporary directory for the
// stty output. The constructor starts both and the destructor removes them, so each object is good
// for one run of the demo.
class TerminalSession {
  public:
    explicit TerminalSession(const std::string& arguments) {
        static std::atomic<int> counter{0};
        // The process number keeps test programs running at the same time apart, and the counter
        // separates the sessions within one program.
        socket_ = "deskward-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        dir_ = fs::temp_directory_path() / socket_;
        fs::create_directories(dir_);
        std::string demo = (fs::path(DESKWARD_BINARY).parent_path() / "dialog_demo").string();
        // bash, because it goes on after a child that ended itself on Ctrl+C.
        std::string script = "LANG=C.UTF-8 " + Quote(demo) + " " + arguments +
                             "; echo EXIT=$?; stty -a > " + Quote((dir_ / "stty").string()) +
                             "; sleep 60";
        // The script is quoted twice, once for bash -c and once for the shell that starts tmux. -f
        // /dev/null keeps the user's tmux settings out, and -d needs no terminal of its own. In
        // the script, the echo must come directly after the demo, since any command between them
        // would replace $?. The sleep keeps the window open so that the final screen can still be
        // read.
        Shell("tmux -L " + socket_ + " -f /dev/null new-session -d -x 80 -y 24 " +
              Quote("bash -c " + Quote(script)) + " 2>&1");
    }
    ~TerminalSession() {
        Shell("tmux -L " + socket_ + " kill-server 2>/dev/null");
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(dir_, ec);
    }
    // With escapes, the capture keeps the colour and attribute sequences, which the tests need to
    // tell greyed labels from normal ones.
    std::string screen(bool escapes = false) {
        return Shell("tmux -L " + socket_ + " capture-pane -p" + (escapes ? " -e" : "") +
                     " -t 0 2>/dev/null");
    }
    // The text is not quoted, so tmux reads it as key names such as Tab or M-c. Text to be typed
    // goes through literal, where -l makes even the word Enter plain letters.
    void keys(const std::string& tmuxKeys) {
        Shell("tmux -L " + socket_ + " send-keys -t 0 " + tmuxKeys);
    }
    void literal(const std::string& text) {
        Shell("tmux -L " + socket_ + " send-keys -l -t 0 " + Quote(text));
    }
    void resize(int cols, int rows) {
        Shell("tmux -L " + socket_ + " resize-window -t 0 -x " + std::to_string(cols) + " -y " +
              std::to_string(rows));
    }
    void interrupt() { keys("C-c"); }
    // Waits until the screen holds the text (and, with a second text, that too).
    bool waitFor(const std::string& text, int milliseconds = 5000) {
        // The demo draws in its own time, so the screen is polled every 50 ms until the deadline.
        // A steady clock is not moved by changes to the system time.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string stty() {
        // The file appears only after the demo has ended, and the redirection creates it empty
        // before stty writes to it. So the loop waits for content, not for the file, for about 5
        // seconds (100 times 50 ms), and returns an empty text if none comes.
        for (int i = 0; i < 100; ++i) {
            std::ifstream in(dir_ / "stty");
            std::stringstream content;
            content << in.rdbuf();
            if (!content.str().empty()) return content.str();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

  private:
    std::string socket_;
    fs::path dir_;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The line of the screen holding a text.
std::string LineWith(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line)) {
        if (Contains(line, text)) return line;
    }
    return "";
}

// A restored terminal reads lines again and echoes what is typed.
void ExpectRestored(TerminalSession& terminal) {
    std::string modes = terminal.stty();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_FALSE(modes.empty()) << "stty did not run after the demo";
    // stty prints a mode that is off with a minus sign, as in -icanon, so the leading blank is
    // what shows it is on. The blank after echo also keeps echoe and echok from matching.
    EXPECT_TRUE(Contains(modes, " icanon")) << modes;
    EXPECT_TRUE(Contains(modes, " echo ")) << modes;
    EXPECT_FALSE(Contains(terminal.screen(), "Dialog Demo")) << "the dialog stayed on the screen";
}

class TerminalEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        // Without tmux the tests are skipped, but a missing demo program fails them, since it can
        // be built.
        if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        fs::path demo = fs::path(DESKWARD_BINARY).parent_path() / "dialog_demo";
        ASSERT_TRUE(fs::exists(demo)) << "build the dialog_demo target first: " << demo;
    }
};

TEST_F(TerminalEndToEnd, DrawsTheDialogMasksTheFieldAndShowsButtonStates) {
    TerminalSession terminal("");
    ASSERT_TRUE(terminal.waitFor("Dialog Demo")) << terminal.screen();
    std::string screen = terminal.screen();
    EXPECT_TRUE(Contains(screen, "Password"));
    EXPECT_TRUE(Contains(screen, "OrvaneWard Help")) << "the bubble help stands beside the dialog";
    // OK starts disabled: its label is greyed, Cancel's is not.  (The mnemonics
    // are underlined, so the labels are split by attributes in this capture.)
    std::string buttons = LineWith(terminal.screen(true), "ancel  ");
    // This sequence selects bright black, which terminals show as grey.
    EXPECT_TRUE(Contains(buttons, "\033[90m")) << buttons;

    terminal.literal("secret");
    // Six typed letters give six mask characters. Waiting for them also makes sure that the keys
    // have arrived before the screen is searched for the text itself.
    ASSERT_TRUE(terminal.waitFor("******")) << terminal.screen();
    screen = terminal.screen();
    // Capitals are searched for too, in case the field changes the case of what is typed.
    EXPECT_FALSE(Contains(screen, "SECRET"));
    EXPECT_FALSE(Contains(screen, "secret"));
    EXPECT_FALSE(Contains(LineWith(terminal.screen(true), "ancel  "), "\033[90m"))
        << "OK is enabled now";

    // The focus goes from the field to OK and then to Cancel, and the brackets move with it.
    terminal.keys("Tab");
    ASSERT_TRUE(terminal.waitFor("[OK]")) << "the focused button shows its focus rectangle\n"
                                          << terminal.screen();
    terminal.keys("Tab");
    ASSERT_TRUE(terminal.waitFor("[Cancel]")) << terminal.screen();
    EXPECT_FALSE(Contains(terminal.screen(), "[OK]"));

    terminal.resize(60, 22);
    ASSERT_TRUE(terminal.waitFor("Dialog Demo")) << terminal.screen();
    EXPECT_TRUE(Contains(terminal.screen(), "[Cancel]")) << "drawn again at the new size";

    terminal.keys("BTab");  // back to OK, which Enter presses
    ASSERT_TRUE(terminal.waitFor("[OK]"));
    terminal.keys("Enter");
    ASSERT_TRUE(terminal.waitFor("EXIT=0")) << terminal.screen();
    // The result is 1 for OK, where Cancel gives 2, and only the length of the typed text is
    // printed.
    EXPECT_TRUE(Contains(terminal.screen(), "dialog ended with 1, 6 characters typed"));
    ExpectRestored(terminal);
}

TEST_F(TerminalEndToEnd, EscapeAndAltKeysReachTheDialog) {
    struct Case {
        const char* keys;
        const char* result;
    };
    // M- is tmux's notation for Alt. All three keys cancel, giving result 2 and a normal exit.
    // Each case needs its own session because the demo ends with the first key.
    for (const Case& c : {Case{"Escape", "dialog ended with 2"}, Case{"M-c", "dialog ended with 2"},
                          Case{"M-F4", "dialog ended with 2"}}) {
        SCOPED_TRACE(c.keys);
        TerminalSession terminal("");
        ASSERT_TRUE(terminal.waitFor("Dialog Demo"));
        terminal.keys(c.keys);
        ASSERT_TRUE(terminal.waitFor("EXIT=0")) << terminal.screen();
        EXPECT_TRUE(Contains(terminal.screen(), c.result));
        ExpectRestored(terminal);
    }
}

TEST_F(TerminalEndToEnd, TerminalRestoredWhenWindowsEndsOrTheProgramFails) {
    struct Case {
        const char* arguments;
        const char* exit;
        const char* message;
    };
    // The argument chooses how the demo ends once Enter is pressed. Both ways skip the normal
    // result but must still put the terminal back before the message is printed, or it would not
    // be left on the screen.
    for (const Case& c : {Case{"--exit-windows", "EXIT=3", "Windows ended"},
                          Case{"--throw", "EXIT=1", "the demo failed on purpose"}}) {
        SCOPED_TRACE(c.arguments);
        TerminalSession terminal(c.arguments);
        ASSERT_TRUE(terminal.waitFor("Dialog Demo"));
        terminal.literal("x");
        ASSERT_TRUE(terminal.waitFor("*"));
        terminal.keys("Enter");
        ASSERT_TRUE(terminal.waitFor(c.exit)) << terminal.screen();
        EXPECT_TRUE(Contains(terminal.screen(), c.message));
        ExpectRestored(terminal);
    }
}

TEST_F(TerminalEndToEnd, CtrlCRestoresTheTerminalAndExits130) {
    TerminalSession terminal("--flat");
    ASSERT_TRUE(terminal.waitFor("Dialog Demo"));
    terminal.literal("abc");
    ASSERT_TRUE(terminal.waitFor("***"));
    terminal.interrupt();
    // 130 is 128 plus 2, the number of SIGINT, which is how a shell reports a program ended by
    // Ctrl+C.
    ASSERT_TRUE(terminal.waitFor("EXIT=130")) << terminal.screen();
    EXPECT_FALSE(Contains(terminal.screen(), "ABC"));
    ExpectRestored(terminal);
}

}  // namespace
