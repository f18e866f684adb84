// Benchmarks of whole starts and of each pass of a start, on the default
// machine and on the large machine at half, full and double size, with the
// host file-system work that the platform counts and the floor that a plain
// program needs for the same file work.  See bench/README.md for the figures.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/floor.h"
#include "bench/support/large_machine.h"
#include "bench/support/machine_copy.h"
#include "deskward.h"
#include "host/start.h"
#include "platform/core/session.h"
#include "platform/frontends/frontend.h"
#include "platform/machine/directory_watch.h"
#include "platform/machine/machine.h"
#include "tests/support/fixed_clock.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Hands the session's counters out when the session closes: module state goes
// before the machine does, so the machine is still there to be read.
struct CountersProbe {
    platform::Machine* machine = nullptr;
    platform::FsCounters* out = nullptr;
    ~CountersProbe() {
        if (machine != nullptr && out != nullptr) *out = machine->counters();
    }
};

// The processor time this process spent in its own code and in the host's
// kernel, in seconds.
struct CpuTimes {
    double user = 0;
    double system = 0;
    static CpuTimes now() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
        return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
    }
    CpuTimes operator-(const CpuTimes& other) const {
        return {user - other.user, system - other.system};
    }
    CpuTimes& operator+=(const CpuTimes& other) {
        user += other.user;
        system += other.system;
        return *this;
    }
};

struct StartRun {
    host::StartOutcome outcome;
    platform::FsCounters counters;
    double seconds = 0;
    CpuTimes cpu;
};

StartRun TimedStart(const fs::path& machine, const bench::LoginAccount& login) {
    StartRun run;
    host::StartOptions options;
    options.keys = platform::ParseKeys(login.password + "{ENTER}");
    options.clock = testsupport::FixedClock();
    options.beforeLoad = [&run](platform::Session& session) {
        CountersProbe& probe = session.state<CountersProbe>();
        probe.machine = &session.machine();
        probe.out = &run.counters;
    };
    const CpuTimes cpu = CpuTimes::now();
    Clock::time_point begin = Clock::now();
    run.outcome = host::RunStart(machine.string(), options);
    run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    run.cpu = CpuTimes::now() - cpu;
    return run;
}

// A machine stands idle between its last change and the next start of
// Windows; a copy made a moment ago would have every directory freshly
// changed, which no real start sees.
void LetTheMachineSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// What went wrong with a start that should have logged the account in and
// handed the desktop over; empty when nothing did.
std::string StartProblem(const StartRun& run, const bench::LoginAccount& login) {
    const host::StartOutcome& o = run.outcome;
    if (o.poweredOff) return "the start was cut off: " + o.powerOffReason;
    if (o.windows != host::WindowsState::Running) return "Windows ended during the start";
    if (!o.result || *o.result != 1) return "LibMain did not return 1";
    if (!o.dialog || *o.dialog != IDC_CONTINUE)
        return "the password dialog did not end with Continue";
    if (o.currentUser != login.slot) {
        return "slot " + std::to_string(o.currentUser) + " logged in, not " +
               std::to_string(login.slot);
    }
    return {};
}

// One machine of the suite, made on first use: the machine as made ("fresh"),
// the same machine after a start of the benchmark account ("locked", the
// steady state of a shared machine), and the floor of a start from each.
struct Suite {
    std::string name;
    std::function<bench::LoginAccount(const fs::path&)> make;

    bool ready = false;
    std::string problem;
    std::unique_ptr<bench::ScratchDir> dir;
    fs::path fresh, locked;
    bench::LoginAccount login;
    bench::FloorPlan floorFresh, floorLocked;

    void prepare() {
        if (ready) return;
        ready = true;
        try {
            build();
        } catch (const std::exception& error) {
            problem = error.what();
        }
    }

    void build() {
        dir = std::make_unique<bench::ScratchDir>("deskward-bench-" + name);
        fresh = dir->path() / "fresh";
        locked = dir->path() / "locked";
        login = make(fresh);
        bench::CopyMachine(fresh, locked);
        LetTheMachineSettle();
        StartRun first = TimedStart(locked, login);
        problem = StartProblem(first, login);
        if (!problem.empty()) return;
        bench::MachineSnapshot freshSnapshot = bench::TakeSnapshot(fresh);
        bench::MachineSnapshot lockedSnapshot = bench::TakeSnapshot(locked);
        floorFresh = bench::PlanFloor(freshSnapshot, lockedSnapshot);

        bench::ScratchDir again("deskward-bench-relock");
        bench::CopyMachine(locked, again.path());
        LetTheMachineSettle();
        StartRun second = TimedStart(again.path(), login);
        problem = StartProblem(second, login);
        if (!problem.empty()) return;
        floorLocked = bench::PlanFloor(lockedSnapshot, bench::TakeSnapshot(again.path()));
    }
};

std::vector<std::unique_ptr<Suite>>& Suites() {
    static std::vector<std::unique_ptr<Suite>> suites;
    return suites;
}

Suite* AddSuite(const std::string& name, std::function<bench::LoginAccount(const fs::path&)> make) {
    Suites().push_back(std::make_unique<Suite>());
    Suites().back()->name = name;
    Suites().back()->make = std::move(make);
    return Suites().back().get();
}

// Per-iteration averages of the counted host file-system work.
void ReportCounters(benchmark::State& state, const platform::FsCounters& total) {
    auto average = [&state](std::uint64_t value) {
        return benchmark::Counter(static_cast<double>(value), benchmark::Counter::kAvgIterations);
    };
    state.counters["opens"] = average(total.opens);
    state.counters["reads"] = average(total.reads);
    state.counters["bytesRead"] = average(total.bytesRead);
    state.counters["writes"] = average(total.writes);
    state.counters["bytesWritten"] = average(total.bytesWritten);
    state.counters["renames"] = average(total.renames);
    state.counters["deletes"] = average(total.deletes);
    state.counters["attrChanges"] = average(total.attributeChanges);
    state.counters["creates"] = average(total.creates);
    state.counters["iniParses"] = average(total.iniParses);
    state.counters["dirScans"] = average(total.directoryScans);
    state.counters["stats"] = average(total.stats);
    state.counters["dirOpens"] = average(total.directoryOpens);
    state.counters["syncs"] = average(total.syncs);
    state.counters["hostCalls"] = average(total.hostCalls);
    state.counters["watchReads"] = average(total.watchReads);
}

void Add(platform::FsCounters& total, const platform::FsCounters& more) {
    total.opens += more.opens;
    total.reads += more.reads;
    total.bytesRead += more.bytesRead;
    total.writes += more.writes;
    total.bytesWritten += more.bytesWritten;
    total.renames += more.renames;
    total.deletes += more.deletes;
    total.attributeChanges += more.attributeChanges;
    total.creates += more.creates;
    total.changes += more.changes;
    total.iniParses += more.iniParses;
    total.directoryScans += more.directoryScans;
    total.stats += more.stats;
    total.directoryOpens += more.directoryOpens;
    total.syncs += more.syncs;
    total.hostCalls += more.hostCalls;
    total.watchReads += more.watchReads;
}

platform::FsCounters Difference(const platform::FsCounters& after,
                                const platform::FsCounters& before) {
    platform::FsCounters d;
    d.opens = after.opens - before.opens;
    d.reads = after.reads - before.reads;
    d.bytesRead = after.bytesRead - before.bytesRead;
    d.writes = after.writes - before.writes;
    d.bytesWritten = after.bytesWritten - before.bytesWritten;
    d.renames = after.renames - before.renames;
    d.deletes = after.deletes - before.deletes;
    d.attributeChanges = after.attributeChanges - before.attributeChanges;
    d.creates = after.creates - before.creates;
    d.changes = after.changes - before.changes;
    d.iniParses = after.iniParses - before.iniParses;
    d.directoryScans = after.directoryScans - before.directoryScans;
    d.stats = after.stats - before.stats;
    d.directoryOpens = after.directoryOpens - before.directoryOpens;
    d.syncs = after.syncs - before.syncs;
    d.hostCalls = after.hostCalls - before.hostCalls;
    d.watchReads = after.watchReads - before.watchReads;
    return d;
}

// Two copies of a machine for one iteration, made and left to settle
// outside the measured time.
struct TwoCopies {
    bench::ScratchDir first;
    bench::ScratchDir second;
    TwoCopies(const fs::path& source, const char* firstName, const char* secondName)
        : first(firstName), second(secondName) {
        bench::CopyMachine(source, first.path());
        bench::CopyMachine(source, second.path());
        LetTheMachineSettle();
    }
};

// Makes the suite's machines on first use; false (the benchmark skipped) when
// they could not be made.
bool Ready(benchmark::State& state, Suite* suite) {
    suite->prepare();
    if (suite->problem.empty()) return true;
    state.SkipWithError(("the machine could not be started: " + suite->problem).c_str());
    return false;
}

// A whole start through LibMain, the keys typed at once; the floor of the
// same start is measured in the same iteration on a second copy.
void BM_Start(benchmark::State& state, Suite* suite, bool fromLocked) {
    if (!Ready(state, suite)) return;
    const fs::path& source = fromLocked ? suite->locked : suite->fresh;
    const bench::FloorPlan& floor = fromLocked ? suite->floorLocked : suite->floorFresh;
    platform::FsCounters total;
    double startSeconds = 0;
    double floorSeconds = 0;
    CpuTimes cpu;
    for (auto _ : state) {
        TwoCopies copies(source, "deskward-bench-start", "deskward-bench-floor");
        const bench::ScratchDir& forStart = copies.first;
        const bench::ScratchDir& forFloor = copies.second;

        StartRun run = TimedStart(forStart.path(), suite->login);
        if (std::string problem = StartProblem(run, suite->login); !problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        Clock::time_point begin = Clock::now();
        bench::RunFloor(forFloor.path(), floor);
        double floorTime = std::chrono::duration<double>(Clock::now() - begin).count();

        state.SetIterationTime(run.seconds);
        startSeconds += run.seconds;
        floorSeconds += floorTime;
        cpu += run.cpu;
        Add(total, run.counters);
    }
    ReportCounters(state, total);
    double iterations = static_cast<double>(state.iterations());
    state.counters["user_ms"] = cpu.user * 1e3 / iterations;
    state.counters["sys_ms"] = cpu.system * 1e3 / iterations;
    state.counters["floor_ms"] = floorSeconds * 1e3 / iterations;
    state.counters["ratio"] = floorSeconds > 0 ? startSeconds / floorSeconds : 0;
    // The files whose DOS attributes a lock sets (what the floor of a fresh
    // start writes), and the host calls of the start for each of them.
    const double files = static_cast<double>(suite->floorFresh.attributes.size());
    state.counters["protected"] = files;
    state.counters["callsPerFile"] =
        files > 0 ? static_cast<double>(total.hostCalls) / iterations / files : 0;
}

// The same start with the machine's directories watched and without (by
// stamps alone), side by side: each iteration makes both on two copies of the
// machine, in turns, so that the load of the host weighs on both alike.  The
// time is the watched start's; `stamps_ms` the other's, `gain_ms` the
// difference, and the host calls of each.
void BM_WatchPair(benchmark::State& state, Suite* suite, bool fromLocked) {
    if (!Ready(state, suite)) return;
    const fs::path& source = fromLocked ? suite->locked : suite->fresh;
    double watchedSeconds = 0;
    double stampsSeconds = 0;
    std::uint64_t watchedCalls = 0;
    std::uint64_t stampsCalls = 0;
    std::uint64_t watchReads = 0;
    std::uint64_t watchedStats = 0;
    std::uint64_t stampsStats = 0;
    bool watchedFirst = true;
    for (auto _ : state) {
        TwoCopies copies(source, "deskward-bench-watched", "deskward-bench-stamps");
        const bench::ScratchDir& forWatched = copies.first;
        const bench::ScratchDir& forStamps = copies.second;
        StartRun watched;
        StartRun stamps;
        for (bool watching : {watchedFirst, !watchedFirst}) {
            platform::UseDirectoryWatch(watching);
            StartRun run =
                TimedStart(watching ? forWatched.path() : forStamps.path(), suite->login);
            (watching ? watched : stamps) = std::move(run);
        }
        platform::UseDirectoryWatch(true);
        watchedFirst = !watchedFirst;
        for (const StartRun* run : {&watched, &stamps}) {
            if (std::string problem = StartProblem(*run, suite->login); !problem.empty()) {
                state.SkipWithError(problem.c_str());
                return;
            }
        }
        if (watched.counters.watchReads == 0 || stamps.counters.watchReads != 0) {
            state.SkipWithError("the host cannot watch, or the watch could not be turned off");
            return;
        }
        state.SetIterationTime(watched.seconds);
        watchedSeconds += watched.seconds;
        stampsSeconds += stamps.seconds;
        watchedCalls += watched.counters.hostCalls;
        stampsCalls += stamps.counters.hostCalls;
        watchReads += watched.counters.watchReads;
        watchedStats += watched.counters.stats;
        stampsStats += stamps.counters.stats;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["watched_ms"] = watchedSeconds * 1e3 / iterations;
    state.counters["stamps_ms"] = stampsSeconds * 1e3 / iterations;
    state.counters["gain_ms"] = (stampsSeconds - watchedSeconds) * 1e3 / iterations;
    state.counters["watchedCalls"] = static_cast<double>(watchedCalls) / iterations;
    state.counters["stampsCalls"] = static_cast<double>(stampsCalls) / iterations;
    state.counters["watchReads"] = static_cast<double>(watchReads) / iterations;
    state.counters["watchedStats"] = static_cast<double>(watchedStats) / iterations;
    state.counters["stampsStats"] = static_cast<double>(stampsStats) / iterations;
}

enum class Pass { Unlock1, Protect, Unlock2, Lock };

const char* PassName(Pass pass) {
    switch (pass) {
        case Pass::Unlock1:
            return "UnlockDesktop1";
        case Pass::Protect:
            return "ProtectProgramFiles";
        case Pass::Unlock2:
            return "UnlockDesktop2";
        case Pass::Lock:
            return "LockDesktop";
    }
    return "";
}

void RunPass(Pass pass) {
    switch (pass) {
        case Pass::Unlock1:
            UnlockDesktop(1);
            break;
        case Pass::Protect:
            SetErrorMode(1);
            ProtectProgramFiles();
            SetErrorMode(0);
            break;
        case Pass::Unlock2:
            UnlockDesktop(2);
            break;
        case Pass::Lock:
            LockDesktop();
            break;
    }
}

// One pass of a start, run directly in a session on the locked machine: the
// passes before it run untimed first, in the order of a start, so that each
// finds the machine as a start would leave it for that pass.
void BM_Pass(benchmark::State& state, Suite* suite, Pass measured) {
    if (!Ready(state, suite)) return;
    platform::FsCounters total;
    CpuTimes cpu;
    for (auto _ : state) {
        bench::ScratchDir copy("deskward-bench-pass");
        bench::CopyMachine(suite->locked, copy.path());
        LetTheMachineSettle();
        platform::Session session(copy.path().string());
        session.setClock(testsupport::FixedClock());
        InitLibraryData();
        if (!AllocUserTable()) {
            state.SkipWithError("the user table could not be allocated");
            return;
        }
        LoadUserFile();
        CurrentUser = static_cast<short>(suite->login.slot);
        for (Pass pass : {Pass::Unlock1, Pass::Protect, Pass::Unlock2, Pass::Lock}) {
            if (pass != measured) {
                RunPass(pass);
                continue;
            }
            platform::FsCounters before = session.machine().counters();
            const CpuTimes cpuBefore = CpuTimes::now();
            Clock::time_point begin = Clock::now();
            RunPass(pass);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
            cpu += CpuTimes::now() - cpuBefore;
            Add(total, Difference(session.machine().counters(), before));
            break;
        }
        FreeUserTable();
        // The Startup items that the lock started would run at the next yield;
        // they are not part of the pass.
    }
    ReportCounters(state, total);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["user_ms"] = cpu.user * 1e3 / iterations;
    state.counters["sys_ms"] = cpu.system * 1e3 / iterations;
}

// Collects the runs for the summary printed after the tables.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    struct Figures {
        double ms = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figures> figures;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // "Start/large/fresh/iterations:3/manual_time" is "Start/large/fresh" here.
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find("/iterations:"));
            Figures f;
            f.ms = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
            figures[name] = f;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

const SummaryReporter::Figures* Figure(const SummaryReporter& reporter, const std::string& prefix) {
    for (const auto& [name, figures] : reporter.figures) {
        if (name.rfind(prefix, 0) == 0) return &figures;
    }
    return nullptr;
}

void PrintSummary(const SummaryReporter& reporter) {
    bool anyStart = false;
    for (const auto& [name, f] : reporter.figures)
        anyStart = anyStart || name.rfind("Start/", 0) == 0;
    if (!anyStart) return;
    std::printf("\nSummary (ms per start; floor and ratio from the same run)\n");
    std::printf("%-22s %10s %10s %8s %10s %10s %12s %10s %12s\n", "start", "ms", "floor ms",
                "ratio", "iniParses", "attrChg", "bytesWritten", "hostCalls", "callsPerFile");
    for (const auto& [name, f] : reporter.figures) {
        if (name.rfind("Start/", 0) != 0) continue;
        auto counter = [&f](const char* key) {
            auto it = f.counters.find(key);
            return it == f.counters.end() ? 0.0 : it->second;
        };
        std::printf("%-22s %10.2f %10.2f %8.2f %10.0f %10.0f %12.0f %10.0f %12.2f\n",
                    name.c_str() + 6, f.ms, counter("floor_ms"), counter("ratio"),
                    counter("iniParses"), counter("attrChanges"), counter("bytesWritten"),
                    counter("hostCalls"), counter("callsPerFile"));
    }
    bool headed = false;
    for (const char* what : {"Start/large-half/fresh|Start/large-double/fresh",
                             "Start/large-half/locked|Start/large-double/locked"}) {
        std::string pair = what;
        std::string half = pair.substr(0, pair.find('|'));
        std::string twice = pair.substr(pair.find('|') + 1);
        const SummaryReporter::Figures* a = Figure(reporter, half);
        const SummaryReporter::Figures* b = Figure(reporter, twice);
        if (a == nullptr || b == nullptr || a->ms <= 0) continue;
        if (!headed) {
            std::printf(
                "\nGrowth from the half-size to the double-size large machine (4x the size)\n");
            headed = true;
        }
        std::printf("  %-8s time x%.2f", half.substr(half.rfind('/') + 1).c_str(), b->ms / a->ms);
        for (const char* key : {"opens", "bytesRead", "bytesWritten", "attrChanges", "stats",
                                "hostCalls", "iniParses"}) {
            double x = a->counters.count(key) ? a->counters.at(key) : 0;
            double y = b->counters.count(key) ? b->counters.at(key) : 0;
            if (x > 0) std::printf("  %s x%.2f", key, y / x);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    AddSuite("default", [](const fs::path& dir) { return bench::MakeDefaultMachine(dir); });
    struct Sized {
        const char* name;
        double scale;
    };
    for (Sized sized :
         {Sized{"large-half", 0.5}, Sized{"large", 1.0}, Sized{"large-double", 2.0}}) {
        double scale = sized.scale;
        AddSuite(sized.name, [scale](const fs::path& dir) {
            return bench::MakeLargeMachine(dir, bench::LargeMachineShape::ForScale(scale));
        });
    }

    // Whole starts, and the same starts with the watch and without it.
    struct Starts {
        const char* prefix;
        void (*run)(benchmark::State&, Suite*, bool);
        int largeIterations;
    };
    for (const Starts& starts :
         {Starts{"Start/", BM_Start, 3}, Starts{"Watch/", BM_WatchPair, 4}}) {
        for (const std::unique_ptr<Suite>& owned : Suites()) {
            for (bool fromLocked : {false, true}) {
                Suite* suite = owned.get();
                std::string name =
                    starts.prefix + suite->name + (fromLocked ? "/locked" : "/fresh");
                benchmark::RegisterBenchmark(name.c_str(), starts.run, suite, fromLocked)
                    ->UseManualTime()
                    ->Iterations(suite->name == "default" ? 30 : starts.largeIterations)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    for (const std::unique_ptr<Suite>& owned : Suites()) {
        for (Pass pass : {Pass::Unlock1, Pass::Protect, Pass::Unlock2, Pass::Lock}) {
            Suite* suite = owned.get();
            std::string name = "Pass/" + suite->name + "/" + PassName(pass);
            // A fixed count: a pass can take well under a millisecond, while
            // every iteration lays a machine out afresh and lets it settle.
            benchmark::RegisterBenchmark(name.c_str(), BM_Pass, suite, pass)
                ->UseManualTime()
                ->Iterations(suite->name == "default" ? 20 : 3)
                ->Unit(benchmark::kMillisecond);
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
