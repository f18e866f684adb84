// The write-back's own steps, each one made to fail: deskward runs under
// strace, which kills it on entering its Nth call of one kind (pwrite64,
// ftruncate, fsync, fdatasync, rename, renameat, renameat2), or makes that
// call fail with EIO or ENOSPC (a bad host disk, a full one), for every N the
// whole command makes of that call. The disk is then the old one or the new
// one with a clean FAT; a failure leaves it old and says so, never "done".
// Every point is tried with DESKWARD_FULL_FAULTS=1, a sample of them otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>

#include "tests/disk/machine_disk.h"

namespace disktest {
namespace {

bool Full() {
    const char* full = std::getenv("DESKWARD_FULL_FAULTS");
    return full && std::string(full) == "1";
}

// The calls that change a file or make a change last. Kills reach all of
// them; errors only the write-back's own: a call on a file of the working
// machine (the platform's truncation of a file it opens, say) is the start's,
// which meets an error as DOS would and goes on to another outcome.
const std::vector<std::string> kKilledAt = {"pwrite64", "ftruncate", "fsync",    "fdatasync",
                                            "rename",   "renameat",  "renameat2"};
const std::vector<std::string> kFailedAt = {"pwrite64", "ftruncate", "fsync", "rename"};

// The command under strace: only deskward's own process is traced, so the
// Nth call is deskward's Nth (the tools it runs write only a private copy).
std::string Traced(const Command& command, const std::string& disk, const std::string& strace) {
    std::string line = "strace -qq -o /dev/null " + strace;
    for (const std::string& word : DeskwardArgvUnderTrace(On(command, disk)))
        line += " " + Quote(word);
    return line;
}

// How many calls of each kind the whole command makes (strace -c).
std::map<std::string, int> CountCalls(const Command& command, const std::string& disk,
                                      const TempDir& work) {
    std::string kinds;
    for (const std::string& k : kKilledAt) kinds += (kinds.empty() ? "" : ",") + k;
    ToolResult r =
        Shell(Traced(command, disk, "-c -o " + Quote(work / "calls") + " -e trace=" + kinds) +
                  " > /dev/null",
              command.input);
    EXPECT_EQ(r.exitCode, command.exitCode) << r.err;
    std::map<std::string, int> counts;
    std::istringstream table(ReadBytes(work / "calls"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        if (words.size() >= 5 && std::isdigit(static_cast<unsigned char>(words[0][0])) &&
            words.back() != "total")
            counts[words.back()] = std::stoi(words[3]);
    }
    return counts;
}

// Which of the command's calls of one kind (counted from 1) are the
// write-back's: those on no file of the working machine, as strace names the
// files of their descriptors (-y).
std::vector<int> WriteBackCalls(const Command& command, const std::filesystem::path& oldImage,
                                const TempDir& work, const std::string& call) {
    const std::filesystem::path disk = work / ("calls-" + call + ".img");
    const std::filesystem::path trace = work / ("calls-" + call);
    std::filesystem::copy_file(oldImage, disk);
    Shell(Traced(command, disk.string(), "-y -o " + Quote(trace) + " -e trace=" + call) +
              " > /dev/null",
          command.input);
    std::vector<int> calls;
    std::istringstream lines(ReadBytes(trace));
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(call + "(", 0) != 0) continue;
        ++n;
        if (line.find("/machine/C/") == std::string::npos) calls.push_back(n);
    }
    return calls;
}

// The sample of a list of points: all of them with DESKWARD_FULL_FAULTS=1;
// otherwise the first, the last and three spread between them.
std::set<int> Sample(const std::vector<int>& points) {
    std::set<int> sample;
    const int count = static_cast<int>(points.size());
    const int spread = Full() ? count : 5;
    for (int i = 0; i < spread && count > 0; ++i)
        sample.insert(points[static_cast<std::size_t>((static_cast<long>(count - 1) * i) /
                                                      std::max(1, spread - 1))]);
    return sample;
}

// The line of a trace (strace -y) that shows the call a fault was put into
// ("" when the command never reached it).
std::string InjectedCall(const std::string& trace) {
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.find("(INJECTED)") != std::string::npos) return line;
    return "";
}

struct SweepCase {
    const char* name;
    std::vector<Command> before;
    Command command;
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class WriteBackFault : public ::testing::TestWithParam<SweepCase> {};

TEST_P(WriteBackFault, EveryStepCutLeavesTheDiskOldOrNew) {
    DISKTEST_NEEDS_IMAGES();
    if (Shell("strace -qq -o /dev/null true").exitCode != 0)
        GTEST_SKIP() << "strace cannot trace here (no strace, or ptrace not allowed)";
    const SweepCase& c = GetParam();
    TempDir work;
    Volume old = ImageWithHistory(work, c.before, "old.img");
    Volume fresh{work / "new.img", old.offset, old.bytes};
    std::filesystem::copy_file(old.image, fresh.image);
    ToolResult whole = Deskward(On(c.command, fresh.image.string()), c.command.input);
    ASSERT_EQ(whole.exitCode, c.command.exitCode) << whole.err;
    Tree newTree = ReadVolumeTree(fresh);

    std::filesystem::copy_file(old.image, work / "count.img");
    std::map<std::string, int> counts = CountCalls(c.command, (work / "count.img").string(), work);
    ASSERT_GT(counts["rename"] + counts["renameat2"] + counts["pwrite64"], 0)
        << "no write-back call was seen: the sweep would try nothing";

    struct Fault {
        std::string call, how;
        int nth;
    };
    std::vector<Fault> faults;
    for (const auto& [call, count] : counts) {
        std::vector<int> all(static_cast<std::size_t>(std::max(0, count)));
        for (int i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = i + 1;
        for (int n : Sample(all)) faults.push_back({call, "signal=KILL", n});
        if (std::find(kFailedAt.begin(), kFailedAt.end(), call) == kFailedAt.end()) continue;
        for (int n : Sample(WriteBackCalls(c.command, old.image, work, call))) {
            faults.push_back({call, "error=EIO", n});
            if (call == "pwrite64") faults.push_back({call, "error=ENOSPC", n});
        }
    }
    int sawOld = 0, sawNew = 0, metByTheStart = 0;
    for (const Fault& f : faults) {
        const std::string what = f.call + " #" + std::to_string(f.nth) + " " + f.how;
        SCOPED_TRACE(what);
        Volume disk{work / "disk.img", old.offset, old.bytes};
        std::filesystem::remove(disk.image);
        std::filesystem::copy_file(old.image, disk.image);
        const std::filesystem::path trace = work / "fault-trace";
        ToolResult r =
            Shell(Traced(c.command, disk.image.string(),
                         "-y -o " + Quote(trace) + " -e trace=" + f.call + " -e inject=" + f.call +
                             ":" + f.how + ":when=" + std::to_string(f.nth)),
                  c.command.input);
        // The order of the platform's calls can move between runs (a change
        // it finds already made is skipped): an error that met a file of the
        // working machine after all is the start's to meet. The disk is then
        // as the start left it, with a clean FAT, and still a machine.
        if (f.how != "signal=KILL") {
            const std::string hit = InjectedCall(ReadBytes(trace));
            if (hit.find("/machine/C/") != std::string::npos) {
                EXPECT_EQ(FsckProblems(disk), "") << hit;
                EXPECT_EQ(Deskward({"status", disk.image.string()}).exitCode, 0) << hit;
                ++metByTheStart;
                continue;
            }
        }
        bool wasOld = false;
        EXPECT_EQ(OldOrNew(disk, old.image, newTree, &wasOld), "");
        ++(wasOld ? sawOld : sawNew);
        if (f.how != "signal=KILL" && wasOld) {
            // The change did not happen: the command says so.
            EXPECT_NE(r.exitCode, c.command.exitCode) << "a failed write-back reported as done";
            EXPECT_FALSE(r.err.empty());
        }
        ToolResult next = Deskward({"status", disk.image.string()});
        EXPECT_EQ(next.exitCode, 0) << next.err;
    }
    std::cout << c.name << ": " << faults.size() << " faults (" << (Full() ? "all" : "a sample")
              << "), " << sawOld << " left the old disk, " << sawNew << " the new one, "
              << metByTheStart << " met by the start itself\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, WriteBackFault,
                         ::testing::Values(SweepCase{"LockStart", {}, LockStart()},
                                           SweepCase{"OwnerStart", {LockStart()}, OwnerStart()},
                                           SweepCase{"UsersAdd", {LockStart()}, AddAccount()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace disktest
