// Windows and messages: the bubble-help program found by its class, closed by
// its command and gone after; posted messages wait for a yield; text reads
// are bounded; a window's end takes its children.
#include <cstring>
#include <string>
#include <vector>

#include "platform/programs/product_programs.h"
#include "platform/programs/programs.h"
#include "tests/platform/user/user_fixture.h"

namespace {

using usertest::SessionTest;

TEST_F(SessionTest, BubbleHelpIsFoundClosedByItsCommandAndNotFoundAfter) {
    Start();
    platform::ProgramMain main = platform::FindProgram("BALLOON.EXE");
    ASSERT_TRUE(main);
    // Queueing starts nothing by itself. The program's main runs inside session->yield(), which is
    // why the same search fails before the yield and succeeds after it.
    session->queueTask(
        [main] { main("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE /R", SW_SHOWNORMAL); });
    EXPECT_EQ(FindWindow("~ORVBubbleHelp", nullptr), 0) << "it runs only when the loader yields";
    session->yield();

    HWND bubble = FindWindow("~orvbubblehelp", nullptr);  // the class matches without case
    ASSERT_NE(bubble, 0);
    EXPECT_TRUE(IsWindowVisible(bubble));
    // Class and title must both match when a title is given; a null title accepts any.
    EXPECT_EQ(FindWindow("~ORVBubbleHelp", platform::kBubbleHelpTitle), bubble);
    EXPECT_EQ(FindWindow("~ORVBubbleHelp", "another title"), 0);
    EXPECT_EQ(FindWindow("static", nullptr), 0) << "child windows are not top-level";

    SendMessage(bubble, WM_COMMAND, 998, 0);
    EXPECT_TRUE(IsWindow(bubble)) << "only 999 closes it";
    // SendMessage runs the window procedure before it returns, so the window is already gone at
    // the next line and no yield is needed.
    SendMessage(bubble, WM_COMMAND, 999, 0);
    EXPECT_FALSE(IsWindow(bubble));
    EXPECT_EQ(FindWindow("~ORVBubbleHelp", nullptr), 0);
    // The stale handle gives 0 instead of reaching a window procedure.
    EXPECT_EQ(SendMessage(bubble, WM_COMMAND, 999, 0), 0)
        << "a message to a gone window is dropped";
}

// FindProgram gives an empty result for a name it has no program for, so its result must be tested
// before it is called.
TEST_F(SessionTest, ProgramsWithAndWithoutStandIns) {
    Start();
    EXPECT_TRUE(platform::FindProgram("ORVHOST.EXE"));
    EXPECT_FALSE(platform::FindProgram("ORVGATE1.DLL"));
    EXPECT_FALSE(platform::FindProgram("NOTEPAD.EXE"));
    // The lookup of ORVHOST.EXE above must not have started it; only calling the result does.
    EXPECT_FALSE(platform::ShellStarted());
    // Called directly, not through the session's queue, so its effect can be checked at once. The
    // command line must be kept exactly as passed.
    platform::FindProgram("ORVHOST.EXE")("C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE", SW_SHOWNORMAL);
    EXPECT_TRUE(platform::ShellStarted());
    EXPECT_EQ(platform::ShellCommandLine(), "C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE");
}

// A window procedure is a plain function with no pointer to the test, so the record has to be
// global. SetUp empties it for each test.
std::vector<std::string> g_received;

// Records only creation, destruction and WM_USER, then passes every message on, so recording does
// not replace the default handling.
LRESULT CALLBACK RecordingWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) g_received.push_back("create");
    // The control number is still readable during WM_DESTROY and tells the windows apart: 0 for
    // the fixture's top-level window, the given number for a child.
    if (msg == WM_DESTROY) g_received.push_back("destroy " + std::to_string(GetDlgCtrlID(hwnd)));
    if (msg == WM_USER)
        g_received.push_back("user " + std::to_string(wParam) + " " + std::to_string(lParam));
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class WindowsTest : public SessionTest {
  protected:
    void SetUp() override {
        Start();
        // Must come before CreateWindow, which sends WM_CREATE before it returns. Every test in
        // this fixture therefore begins with one "create" in the record.
        g_received.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingWndProc;
        wc.lpszClassName = "Recorder";
        ASSERT_NE(RegisterClass(&wc), 0);
        EXPECT_EQ(RegisterClass(&wc), 0) << "a class is registered once";
        // Registered as Recorder and created as RECORDER: class names match without regard to
        // case.
        window = CreateWindow("RECORDER", "Title", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, 0, 0, 0,
                              nullptr);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a
        // null window.
        ASSERT_NE(window, 0);
    }
    HWND window = 0;
};

TEST_F(WindowsTest, PostedMessagesWaitForTheNextYield) {
    EXPECT_TRUE(PostMessage(window, WM_USER, 7, 0x12345678));
    EXPECT_EQ(g_received, (std::vector<std::string>{"create"}));
    session->yield();
    // 305419896 is 0x12345678 in decimal, which shows that both halves of the 32-bit lParam
    // survive the queue.
    EXPECT_EQ(g_received, (std::vector<std::string>{"create", "user 7 305419896"}));
    // An unknown handle is refused when posting, not silently dropped at the yield.
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));
}

// The window exists when the message is posted and not when it is delivered. The yield must
// discard the message, so no "user 1 0" follows the destruction.
TEST_F(WindowsTest, PostedMessageToAWindowDestroyedMeanwhileIsDropped) {
    PostMessage(window, WM_USER, 1, 0);
    DestroyWindow(window);
    session->yield();
    EXPECT_EQ(g_received, (std::vector<std::string>{"create", "destroy 0"}));
}

TEST_F(WindowsTest, DestroyingAWindowDestroysItsChildrenAfterIt) {
    // For a child window the menu argument carries the control number, here 42.
    HWND child =
        CreateWindow("recorder", "", WS_CHILD | WS_VISIBLE, 1, 1, 10, 10, window, 42, 0, nullptr);
    ASSERT_NE(child, 0);
    EXPECT_EQ(GetParent(child), window);
    EXPECT_EQ(GetDlgCtrlID(child), 42);
    EXPECT_TRUE(DestroyWindow(window));
    // The parent hears WM_DESTROY before its child does, so a parent's handler can still use its
    // children.
    EXPECT_EQ(g_received,
              (std::vector<std::string>{"create", "create", "destroy 0", "destroy 42"}));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(DestroyWindow(window));
}

// The size counts the NUL: 4 leaves room for ABC and returns 3, while 1 leaves room for the NUL
// alone and returns 0.
TEST_F(WindowsTest, TextReadsAreBoundedToTheBuffer) {
    ASSERT_TRUE(SetWindowText(window, "ABCDEF"));
    struct Case {
        int size;
        const char* text;
        int result;
    };
    for (const Case& c : {Case{7, "ABCDEF", 6}, Case{4, "ABC", 3}, Case{1, "", 0}}) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetWindowText(window, buffer, c.size), c.result);
        EXPECT_STREQ(buffer, c.text);
        // The largest size is 7 and the buffer has 8 bytes, so this index is valid in every case.
        EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the size";
    }
    char untouched = 'x';
    // With size 0 there is no room even for the NUL, so nothing at all may be written.
    EXPECT_EQ(GetWindowText(window, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
}

// Visibility depends on the window's own state and its parent's, while EnableWindow reports
// whether the window was disabled before the call.
TEST_F(WindowsTest, VisibilityEnablingAndFocus) {
    HWND child = CreateWindow("edit", "", WS_CHILD, 1, 1, 10, 10, window, 5, 0, nullptr);
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(child, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(child));
    // The child's own state is not changed here; it stops being visible only because its parent is
    // hidden.
    ShowWindow(window, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child)) << "a hidden parent hides its children";
    EXPECT_FALSE(EnableWindow(child, FALSE)) << "it was enabled";
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE)) << "it was disabled";
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    DestroyWindow(child);
    // Destroying the window with the focus leaves no stale handle behind: the focus becomes 0.
    EXPECT_EQ(GetFocus(), 0);
}

// 0x7777 is not the handle of a window. A child needs an existing parent, even when its class is
// known.
TEST_F(WindowsTest, UnknownClassOrParentMakesNoWindow) {
    EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(CreateWindow("edit", "", WS_CHILD, 0, 0, 1, 1, 0x7777, 0, 0, nullptr), 0);
}

}  // namespace
