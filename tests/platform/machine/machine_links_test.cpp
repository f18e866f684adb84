// A drive folder is a DOS disk and nothing else: a symbolic link is not there
// to DOS and is never followed, FIFOs, sockets and devices are not there and
// are never opened, and a name such an entry holds is free for DOS to use.
// Each case runs with the kernel's own no-follow calls and with the
// step-by-step ones.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "crt.h"
#include "dos.h"
#include "platform/machine/machine.h"
#include "platform/machine/no_follow.h"
#include "tests/support/bait_files.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Machine;

// Plants symbolic links, FIFOs, sockets and device nodes in a machine's folders, then makes DOS
// calls on their names and checks the error codes and what the host holds afterwards. The fixture
// chooses the way host calls are made before a test body opens its Machine, so each test runs once
// per way. Where a link leads out of the machine, the bait files are recorded after planting and
// before the opening, and compared after the calls, so a read or write that strays through a link
// can show up.
enum class Calls { Kernel, Stepwise };

class HostCalls : public ::testing::TestWithParam<Calls> {
  protected:
    void SetUp() override { platform::UseStepwiseHostCalls(GetParam() == Calls::Stepwise); }
    // The choice outlives the test object, so it is put back here; otherwise a later test in the
    // same program would inherit the stepwise calls.
    void TearDown() override { platform::UseStepwiseHostCalls(false); }
};

void PrintTo(Calls calls, std::ostream* out) {
    *out << (calls == Calls::Kernel ? "Kernel" : "Stepwise");
}

// A parameterized test's name may hold only letters, digits and underscores. PrintToString picks
// up PrintTo above, so its words serve both as name suffix and in failure messages.
std::string CallsName(const ::testing::TestParamInfo<Calls>& info) {
    return ::testing::PrintToString(info.param);
}

// Fails a test that would hang (a FIFO opened for reading with no writer)
// instead of letting it wait for ever.
struct HangGuard {
    // When the timer runs out, SIGALRM's default action ends the whole test program, not just this
    // test. A process has a single alarm timer, so two guards alive at once would disturb each
    // other.
    explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
};

// Asks for hidden, system and directory entries too, so nothing is left out merely for its
// attributes. The search's error is dropped: a failed search shows only through the names, which
// callers compare in the order find gives them.
std::vector<std::string> Names(Machine& m, const std::string& pattern) {
    std::vector<platform::DosEntry> entries;
    m.find(pattern, _A_HIDDEN | _A_SYSTEM | _A_SUBDIR, entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

unsigned OpenAndClose(Machine& m, const std::string& path, int flags) {
    int handle = -1;
    unsigned error = m.openFile(path, flags, 0, handle).error;
    if (error == 0) m.closeFile(handle);
    return error;
}

// One DOS call on a fresh machine and the error it must give: 2 when the last name is not found, 3
// when a directory on the way is not, 0 when the call succeeds. A stamp has no error of its own,
// so its case turns a missing file into 2.
struct LinkCase {
    const char* what;
    std::function<unsigned(Machine&)> run;
    unsigned error;
    // A DOS path that is a plain file or directory of the machine's own
    // afterwards (the link's name taken over), or nullptr.
    const char* ownedAfter;
};

TEST_P(HostCalls, ALinkIsNotThereToDosAndWhatItLeadsToIsNeverReached) {
    const std::vector<LinkCase> cases = {
        {"attributes",
         [](Machine& m) {
             unsigned a;
             return m.getAttributes("C:\\WINDOWS\\WIN.INI", a).error;
         },
         2, nullptr},
        {"set attributes",
         [](Machine& m) { return m.setAttributes("C:\\WINDOWS\\WIN.INI", 7).error; }, 2, nullptr},
        {"read",
         [](Machine& m) {
             std::string c;
             return m.readWholeFile("C:\\WINDOWS\\WIN.INI", c, 1 << 20).error;
         },
         2, nullptr},
        {"stamp", [](Machine& m) { return m.stamp("C:\\WINDOWS\\WIN.INI").exists ? 0u : 2u; }, 2,
         nullptr},
        {"open to read",
         [](Machine& m) { return OpenAndClose(m, "C:\\WINDOWS\\WIN.INI", crt::_O_RDONLY); }, 2,
         nullptr},
        {"open to append",
         [](Machine& m) {
             return OpenAndClose(m, "C:\\WINDOWS\\WIN.INI", crt::_O_WRONLY | crt::_O_APPEND);
         },
         2, nullptr},
        {"delete", [](Machine& m) { return m.removeFile("C:\\WINDOWS\\WIN.INI").error; }, 2,
         nullptr},
        {"rename from",
         [](Machine& m) {
             return m.renameFile("C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\NEW.INI").error;
         },
         2, nullptr},
        {"a link that stays inside",
         [](Machine& m) {
             // INSIDE.INI leads to REAL.INI in the same folder, a file DOS may read under its own
             // name. The answer is still 2, so being a link is what counts, not where it leads.
             unsigned a;
             return m.getAttributes("C:\\WINDOWS\\INSIDE.INI", a).error;
         },
         2, nullptr},
        {"through a directory link",
         [](Machine& m) {
             unsigned a;
             // X.TXT does exist behind the link, so following it would give 0. Error 3 instead of
             // 2 shows that the walk stopped at LINKDIR and did not get as far as the last name.
             return m.getAttributes("C:\\LINKDIR\\X.TXT", a).error;
         },
         3, nullptr},
        {"replace through a directory link",
         [](Machine& m) { return m.replaceFile("C:\\LINKDIR\\X.TXT", "new").error; }, 3, nullptr},
        {"create through a directory link",
         [](Machine& m) {
             return OpenAndClose(m, "C:\\LINKDIR\\N.TXT", crt::_O_WRONLY | crt::_O_CREAT);
         },
         3, nullptr},
        {"directory through a directory link",
         [](Machine& m) { return m.makeDirectory("C:\\LINKDIR\\SUB").error; }, 3, nullptr},
        {"search through a directory link",
         [](Machine& m) {
             // 0x16 is hidden 0x02, system 0x04 and directory 0x10 together, the same mask that
             // Names passes.
             std::vector<platform::DosEntry> e;
             return m.find("C:\\LINKDIR\\*.*", 0x16, e).error;
         },
         3, nullptr},
        // The name is free to DOS: what DOS puts there takes the link's place.
        {"replace",
         [](Machine& m) { return m.replaceFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\n").error; }, 0,
         "C:\\WINDOWS\\WIN.INI"},
        {"create",
         [](Machine& m) {
             // On the host, opening a link with these flags would empty the file it leads to, so
             // the link has to give way to a new file first.
             return OpenAndClose(m, "C:\\WINDOWS\\WIN.INI",
                                 crt::_O_WRONLY | crt::_O_CREAT | crt::_O_TRUNC);
         },
         0, "C:\\WINDOWS\\WIN.INI"},
        {"rename to",
         [](Machine& m) {
             return m.renameFile("C:\\WINDOWS\\REAL.INI", "C:\\WINDOWS\\WIN.INI").error;
         },
         0, "C:\\WINDOWS\\WIN.INI"},
        {"make a directory",
         [](Machine& m) { return m.makeDirectory("C:\\WINDOWS\\WIN.INI").error; }, 0,
         "C:\\WINDOWS\\WIN.INI"},
        {"make a directory where a directory link is",
         [](Machine& m) { return m.makeDirectory("C:\\LINKDIR").error; }, 0, "C:\\LINKDIR"},
    };
    // Each case gets its own machine and bait, because the cases that succeed put something else
    // in the link's place.
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::MachineDir dir;
        testsupport::Bait bait;
        const auto target = bait.file("target.ini", "[windows]\r\nload=BAIT.EXE\r\n", 0600);
        bait.file("dir/X.TXT", "someone else's");
        dir.write("C:\\WINDOWS\\REAL.INI", "[real]\r\n");
        std::filesystem::create_symlink(target, dir.host("C:\\WINDOWS\\WIN.INI"));
        std::filesystem::create_symlink("REAL.INI", dir.host("C:\\WINDOWS\\INSIDE.INI"));
        std::filesystem::create_directory_symlink(bait.root() / "dir", dir.host("C:\\LINKDIR"));
        // Recorded before the machine opens, so that changes made by the opening itself count as
        // well.
        bait.record();
        auto m = Machine::open(dir.rootString());
        EXPECT_EQ(Names(*m, "C:\\WINDOWS\\*.*"),
                  (std::vector<std::string>{".", "..", "REAL.INI", "SYSTEM"}));
        // The root has no . and .. entries, unlike WINDOWS above, and LINKDIR is missing from it.
        EXPECT_EQ(Names(*m, "C:\\*.*"), (std::vector<std::string>{"WINDOWS"}));
        // Runs after both searches, so the call also meets a machine that has already listed these
        // folders.
        EXPECT_EQ(c.run(*m), c.error);
        EXPECT_EQ(bait.changes(), "");
        if (c.ownedAfter != nullptr) {
            // is_symlink looks at the entry itself while exists follows links. Only both together
            // prove that something real now stands under the name.
            EXPECT_FALSE(std::filesystem::is_symlink(dir.host(c.ownedAfter)));
            EXPECT_TRUE(std::filesystem::exists(dir.host(c.ownedAfter)));
        } else {
            // A refused call must leave the link itself alone too: delete and rename report 2 and
            // do not remove or move it.
            EXPECT_TRUE(std::filesystem::is_symlink(dir.host("C:\\WINDOWS\\WIN.INI")));
        }
    }
}

TEST_P(HostCalls, ADirectorySwappedForALinkAfterItWasWalkedToLeadsNowhere) {
    for (const char* swapped : {"C:\\DATA\\SUB", "C:\\DATA"}) {
        SCOPED_TRACE(swapped);
        testsupport::MachineDir dir;
        testsupport::Bait bait;
        dir.write("C:\\DATA\\SUB\\F.TXT", "the machine's");
        // Whichever level is swapped, the rest of the path names a bait file: with SUB swapped the
        // link leads to a folder holding F.TXT, with DATA swapped to one holding SUB/F.TXT.
        bait.file("SUB/F.TXT", "someone else's");
        bait.file("F.TXT", "someone else's");
        auto m = Machine::open(dir.rootString());
        unsigned attrs = 0;
        // Lets the machine walk the path once while it is real. If this failed, the errors
        // expected below would prove nothing about the swap.
        ASSERT_EQ(m->getAttributes("C:\\DATA\\SUB\\F.TXT", attrs).error, 0u);
        // Moved aside from outside, a link to the bait in its place.
        const std::filesystem::path host = dir.host(swapped);
        // The real directory lives on as SUB.old or DATA.old. A machine that held on to it could
        // still reach the file, so error 3 below means that the path is judged as it stands now.
        std::filesystem::rename(host, host.string() + ".old");
        std::filesystem::create_directory_symlink(
            std::string(swapped) == "C:\\DATA" ? bait.root() : bait.root() / "SUB", host);
        bait.record();
        EXPECT_EQ(m->getAttributes("C:\\DATA\\SUB\\F.TXT", attrs).error, 3u);
        EXPECT_EQ(m->setAttributes("C:\\DATA\\SUB\\F.TXT", _A_HIDDEN).error, 3u);
        EXPECT_EQ(m->replaceFile("C:\\DATA\\SUB\\F.TXT", "new").error, 3u);
        EXPECT_EQ(bait.changes(), "");
    }
}

TEST_P(HostCalls, FifosSocketsAndDevicesAreNotThereAndNeverOpened) {
    HangGuard guard(20);
    testsupport::MachineDir dir;
    const std::filesystem::path windows = dir.host("C:\\WINDOWS");
    ASSERT_EQ(::mkfifo((windows / "WIN.INI").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((windows / "PIPE").c_str(), 0644),
              0);  // a directory in the middle of a path
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (windows / "SOCK.INI").string();
    // A longer path would be cut short by the copy below, and the socket would then be bound under
    // another name. The zeroed address supplies the terminating null.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::vector<std::string> special = {"C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\SOCK.INI"};
    // A device node needs the right to make one.
    if (::mknod((windows / "NULL.DEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        // Without the right to make a device node, the test goes on with the FIFO and the socket
        // alone.
        special.push_back("C:\\WINDOWS\\NULL.DEV");
    }
    auto m = Machine::open(dir.rootString());
    EXPECT_EQ(Names(*m, "C:\\WINDOWS\\*.*"), (std::vector<std::string>{".", "..", "SYSTEM"}));
    for (const std::string& path : special) {
        SCOPED_TRACE(path);
        unsigned attrs = 0;
        std::string content;
        EXPECT_EQ(m->getAttributes(path, attrs).error, 2u);
        EXPECT_EQ(m->readWholeFile(path, content, 1 << 20).error, 2u);
        EXPECT_EQ(OpenAndClose(*m, path, crt::_O_RDONLY), 2u);
        // On Linux, opening a FIFO for reading and writing does not wait for a partner, so a wrong
        // open would succeed here instead of setting off the guard.
        EXPECT_EQ(OpenAndClose(*m, path, crt::_O_RDWR), 2u);
        EXPECT_EQ(m->setAttributes(path, _A_HIDDEN).error, 2u);
        EXPECT_FALSE(m->stamp(path).exists);
    }
    // PIPE is in the middle of the path, so this is a missing directory, 3, and not a missing
    // file, 2.
    EXPECT_EQ(m->replaceFile("C:\\WINDOWS\\PIPE\\X.INI", "x").error, 3u);
    // The names are free: a file of DOS's own takes each place.
    EXPECT_EQ(m->replaceFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\n").error, 0u);
    EXPECT_EQ(OpenAndClose(*m, "C:\\WINDOWS\\SOCK.INI", crt::_O_WRONLY | crt::_O_CREAT), 0u);
    EXPECT_EQ(dir.read("C:\\WINDOWS\\WIN.INI"), "[windows]\r\n");
    // The name now belongs to a regular file although the socket is still open: a bound socket
    // outlives the removal of its name.
    EXPECT_TRUE(std::filesystem::is_regular_file(windows / "SOCK.INI"));
    ::close(sock);
}

INSTANTIATE_TEST_SUITE_P(Ways, HostCalls, ::testing::Values(Calls::Kernel, Calls::Stepwise),
                         CallsName);

}  // namespace
