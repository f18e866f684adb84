// The screen in a real X window, under Xvfb: the window is found by its
// class, xdotool types into it as a person would, the picture in the window
// is the screen, an exposed window is drawn again, and the start ends as the
// keys say.  Each test brings its own Xvfb and is skipped, saying why, only
// when Xvfb or xdotool cannot be run here.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/screen/screen_image.h"
#include "tests/support/machine_fixture.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with other headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using namespace screentest;
namespace d = screentest::dialog;
using Clock = std::chrono::steady_clock;

// An Xvfb server of the test's own, on the first free display number.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) {
            problem_ = "no pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && poll(&p, 1, 100) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            problem_ = "Xvfb could not be started (is Debian's xvfb installed?)";
            return;
        }
        display_ = ":" + number;
    }
    ~Xvfb() { stop(); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    const std::string& display() const { return display_; }
    const std::string& problem() const { return problem_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string problem_;
};

class WindowTest : public testing::Test {
  protected:
    void SetUp() override {
        if (Shell("command -v xdotool > /dev/null") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        if (!xvfb.problem().empty()) GTEST_SKIP() << xvfb.problem();
        machine = InitMachine((temp.root() / "machine").string());
    }

    std::string Env() const { return "DISPLAY=" + xvfb.display() + " "; }
    // Starts `deskward start` in the background; the exit code lands in a file.
    void Start(const std::string& arguments) {
        exitFile = (temp.root() / "exit").string();
        std::filesystem::remove(exitFile);
        Shell("( " + Env() + Quote(DESKWARD_BINARY) + " start " + Quote(machine) + " " + arguments +
              " > " + Quote((temp.root() / "out").string()) + " 2>&1 < /dev/null; echo $? > " +
              Quote(exitFile) + " ) &");
    }
    // The window, once it is on the screen.
    std::string FindWindow() {
        std::string idFile = (temp.root() / "window").string();
        Shell(Env() + "timeout 20 xdotool search --sync --onlyvisible --class deskward > " +
              Quote(idFile) + " 2>/dev/null");
        std::ifstream in(idFile);
        std::string id;
        in >> id;
        return id;
    }
    void Xdotool(const std::string& arguments) {
        EXPECT_EQ(Shell(Env() + "xdotool " + arguments), 0) << "xdotool " << arguments;
    }
    int WaitForExit() {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            std::ifstream in(exitFile);
            int code = -1;
            if (in >> code) return code;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "deskward start did not end";
        return -1;
    }
    std::string Output() const {
        std::ifstream in(temp.root() / "out");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    Xvfb xvfb;
    testsupport::MachineDir temp;
    std::string machine;
    std::string exitFile;
};

// What the window shows, read back from the server.
Image WindowPicture(Display* display, ::Window window) {
    Image image;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return image;
    XImage* x = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.resize(static_cast<std::size_t>(image.width * image.height));
    for (int y = 0; y < image.height; ++y)
        for (int px = 0; px < image.width; ++px)
            image.rgb[static_cast<std::size_t>(y * image.width + px)] = static_cast<std::uint32_t>(
                XGetPixel(x, px, y) & 0xFFFFFF);  // a 24-bit TrueColor server
    XDestroyImage(x);
    return image;
}

// Waits until the window shows the dialog with this many mask characters.
bool ShowsMasks(Display* display, ::Window window, int masks, Image& picture) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        picture = WindowPicture(display, window);
        if (picture.width == 640 &&
            ColumnRuns(picture, d::kEdit.inset(2, 2), kBlack) == masks + 1 &&
            ColoursIn(picture, d::kCaption).count(kNavy)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(WindowTest, TheOwnerTypesThePasswordAndLeavesWindows) {
    Start("--window");
    std::string id = FindWindow();
    ASSERT_FALSE(id.empty()) << "no window appeared:\n" << Output();
    Xdotool("windowfocus --sync " + id);
    Xdotool("type --delay 20 OWNER1");

    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    ::Window window = static_cast<::Window>(std::stoul(id));
    Image picture;
    EXPECT_TRUE(ShowsMasks(display, window, 6, picture))
        << "the window never showed six mask characters";
    EXPECT_EQ(picture.height, 480);
    EXPECT_TRUE(HasThickBorder(picture, d::kContinue));
    EXPECT_EQ(ColoursIn(picture, ButtonFace(d::kExitWindows)),
              (std::set<std::uint32_t>{kSilver, kBlack}))
        << "Exit Windows is enabled for the owner";

    // Covered and uncovered, the window is drawn again.
    ::Window cover =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    XMapRaised(display, cover);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XUnmapWindow(display, cover);
    XDestroyWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(ShowsMasks(display, window, 6, picture))
        << "the exposed window was not drawn again";
    XCloseDisplay(display);

    // Alt+F4 asks the dialog to close, which it refuses; Alt+X is Exit Windows.
    Xdotool("key alt+F4");
    Xdotool("key alt+x");
    EXPECT_EQ(WaitForExit(), 3) << Output();
    EXPECT_NE(Output().find("Windows ended"), std::string::npos) << Output();
}

TEST_F(WindowTest, ARestrictedAccountLogsInAndTheDesktopIsLocked) {
    ASSERT_EQ(Shell("echo PUPIL | " + Quote(DESKWARD_BINARY) + " users " + Quote(machine) +
                    " add Pupil --level 1 --password-stdin > /dev/null"),
              0);
    // No --window: with DISPLAY set the window is the default.
    Start("");
    std::string id = FindWindow();
    ASSERT_FALSE(id.empty()) << "no window appeared:\n" << Output();
    Xdotool("windowfocus --sync " + id);
    Xdotool("type --delay 20 pupil");
    Xdotool("key Return");
    EXPECT_EQ(WaitForExit(), 0) << Output();
    EXPECT_NE(Output().find("Pupil"), std::string::npos) << Output();

    std::string status = (temp.root() / "status.json").string();
    Shell("env -u DISPLAY " + Quote(DESKWARD_BINARY) + " status " + Quote(machine) + " --json > " +
          Quote(status));
    std::ifstream in(status);
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"locked\": true"), std::string::npos) << json;
    std::ifstream progman(std::filesystem::path(machine) / "C/WINDOWS/PROGMAN.INI");
    std::string restrictions((std::istreambuf_iterator<char>(progman)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(restrictions.find("[Restrictions]"), std::string::npos) << restrictions;
}

TEST_F(WindowTest, ClosingTheWindowSwitchesTheMachineOffAtThePrompt) {
    Start("--window");
    std::string id = FindWindow();
    ASSERT_FALSE(id.empty()) << "no window appeared:\n" << Output();
    // What a window manager sends when its close button is pressed.
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(std::stoul(id));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_EQ(WaitForExit(), 5) << Output();
    EXPECT_NE(Output().find("the window was closed"), std::string::npos) << Output();
}

// Another client destroys the window (as xdotool windowclose does): the start
// does not wait for keys that can no longer come.
TEST_F(WindowTest, AWindowDestroyedByAnotherClientSwitchesTheMachineOff) {
    Start("--window");
    std::string id = FindWindow();
    ASSERT_FALSE(id.empty()) << "no window appeared:\n" << Output();
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    XDestroyWindow(display, static_cast<::Window>(std::stoul(id)));
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_EQ(WaitForExit(), 5) << Output();
    EXPECT_NE(Output().find("the window was destroyed"), std::string::npos) << Output();
}

TEST_F(WindowTest, ADisplayThatGoesAwaySwitchesTheMachineOff) {
    Start("--window");
    ASSERT_FALSE(FindWindow().empty()) << "no window appeared:\n" << Output();
    xvfb.stop();
    EXPECT_EQ(WaitForExit(), 5) << Output();
    EXPECT_NE(Output().find("the X display was lost at the password prompt"), std::string::npos)
        << Output();
}

TEST(WindowChoice, ADisplayThatCannotBeOpened) {
    testsupport::MachineDir temp;
    std::string machine = InitMachine((temp.root() / "machine").string());
    std::string out = (temp.root() / "out").string();
    // Asked for: a clear error before anything runs.
    EXPECT_EQ(Shell("DISPLAY=:987 " + Quote(DESKWARD_BINARY) + " start " + Quote(machine) +
                    " --window > " + Quote(out) + " 2>&1 < /dev/null"),
              2);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("':987' cannot be opened"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(machine) /
                                         "C/WINDOWS/ORVANE/WARD/ORVWARD.CFG"))
        << "the start never began";
    // The default: said, and the start goes on without a window (here: no
    // terminal and no keys, so the prompt waits for keys that never come).
    EXPECT_EQ(Shell("DISPLAY=:987 " + Quote(DESKWARD_BINARY) + " start " + Quote(machine) + " > " +
                    Quote(out) + " 2>&1 < /dev/null"),
              5);
    std::ifstream again(out);
    text.assign((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no window: the X display ':987' cannot be opened"), std::string::npos)
        << text;
}

}  // namespace
