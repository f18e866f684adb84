// Benchmarks of the profile functions on a 64 KB INI file: a read of one key
// from an unchanged file (which must cost no parse), a write of one key (also
// into a file that reaches 16 KB past what Windows reads), and beside it the
// floor of that write: the same bytes replaced durably and atomically by a
// plain host program (a new file, fdatasync, rename).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/session.h"
#include "platform/kernel/profile/ini_document.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace {

constexpr const char* kLargeIni = "C:\\WINDOWS\\LARGE.INI";

// Many sections of many keys, just under the 64 KB that Windows reads; the
// key that the benchmarks use sits in the last section.  The file's text
// with the counter at `counter`.
std::string LargeIni(int counter = 0) {
    std::string text;
    for (int section = 0;; ++section) {
        std::string block = "[Section" + std::to_string(section) + "]\r\n";
        for (int key = 0; key < 20; ++key) {
            block += "Key" + std::to_string(key) + "=value of key " + std::to_string(key) + "\r\n";
        }
        block += "\r\n";
        if (text.size() + block.size() + 64 > platform::profile::kReadLimit) break;
        text += block;
    }
    text += "[Last]\r\nWanted=the value\r\nCounter=" + std::to_string(counter) + "\r\n";
    return text;
}

// The same with 16 KB more past the limit, which Windows does not read but
// every write must keep as it is.
std::string LargerThanTheLimit() {
    std::string text = LargeIni();
    text += "\r\n[Past]\r\n";
    for (int key = 0; text.size() < platform::profile::kReadLimit + 16 * 1024; ++key) {
        text += "Key" + std::to_string(key) + "=past what Windows reads\r\n";
    }
    return text;
}

struct BenchMachine {
    testsupport::MachineDir dir;
    platform::Session session{dir.rootString()};
    explicit BenchMachine(const std::string& text = LargeIni()) { dir.write(kLargeIni, text); }
};

// The write that the benchmarks time: one key of the last section, a digit
// that changes at every call, so that the file keeps its size.
bool WriteCounter(int value) {
    std::string text = std::to_string(value % 10);
    return WritePrivateProfileString("Last", "Counter", text.c_str(), "large.ini") != FALSE;
}

// What a plain program does to replace a file durably: the new bytes in a new
// file of the same directory, on disk, then renamed over the old one.
bool HostReplace(const std::filesystem::path& target, const std::string& text) {
    const std::filesystem::path temp = target.parent_path() / "replace.tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fdatasync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ok && std::rename(temp.c_str(), target.c_str()) == 0;
}

void AddCounters(benchmark::State& state, const platform::FsCounters& before,
                 const platform::FsCounters& after) {
    auto perIteration = [&](std::uint64_t value) {
        return benchmark::Counter(static_cast<double>(value), benchmark::Counter::kAvgIterations);
    };
    state.counters["iniParses/iter"] = perIteration(after.iniParses - before.iniParses);
    state.counters["bytesRead/iter"] = perIteration(after.bytesRead - before.bytesRead);
    state.counters["bytesWritten/iter"] = perIteration(after.bytesWritten - before.bytesWritten);
    state.counters["stats/iter"] = perIteration(after.stats - before.stats);
}

void BM_ReadOneKeyFromUnchanged64KB(benchmark::State& state) {
    BenchMachine machine;
    char buffer[260];
    GetPrivateProfileString("Last", "Wanted", "", buffer, sizeof buffer, "large.ini");  // warm
    const platform::FsCounters before = machine.session.machine().counters();
    for (auto _ : state) {
        int length =
            GetPrivateProfileString("last", "wanted", "", buffer, sizeof buffer, "large.ini");
        benchmark::DoNotOptimize(length);
    }
    AddCounters(state, before, machine.session.machine().counters());
}
BENCHMARK(BM_ReadOneKeyFromUnchanged64KB);

void BM_WriteOneKeyInto64KB(benchmark::State& state) {
    BenchMachine machine;
    const platform::FsCounters before = machine.session.machine().counters();
    int value = 0;
    for (auto _ : state) {
        if (!WriteCounter(++value)) state.SkipWithError("the write failed");
    }
    AddCounters(state, before, machine.session.machine().counters());
}
BENCHMARK(BM_WriteOneKeyInto64KB)->Unit(benchmark::kMicrosecond);

void BM_WriteOneKeyInto80KB(benchmark::State& state) {
    BenchMachine machine(LargerThanTheLimit());
    const platform::FsCounters before = machine.session.machine().counters();
    int value = 0;
    for (auto _ : state) {
        if (!WriteCounter(++value)) state.SkipWithError("the write failed");
    }
    AddCounters(state, before, machine.session.machine().counters());
}
BENCHMARK(BM_WriteOneKeyInto80KB)->Unit(benchmark::kMicrosecond);

void BM_HostDurableReplace64KB(benchmark::State& state) {
    testsupport::MachineDir dir;
    dir.write(kLargeIni, LargeIni());
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) texts.push_back(LargeIni(i));
    const std::filesystem::path target = dir.host(kLargeIni);
    int value = 0;
    for (auto _ : state) {
        if (!HostReplace(target, texts[static_cast<std::size_t>(++value % 10)])) {
            state.SkipWithError("the replace failed");
        }
    }
}
BENCHMARK(BM_HostDurableReplace64KB)->Unit(benchmark::kMicrosecond);

// The write and its floor side by side in one loop, in turns, so that the
// load of the machine and the state of the disk weigh on all alike, with the
// machine's own replace of the same bytes between them (what the profile
// functions add is the difference to that; what the machine adds to the host
// the rest).  The time is the profile write's; `ratio` is its time over the
// host replace's, `machine_ratio` the machine replace's over the host's.
void BM_WriteAgainstHostReplace64KB(benchmark::State& state) {
    BenchMachine machine;
    constexpr const char* kOtherIni = "C:\\WINDOWS\\OTHER.INI";  // the machine replace's own
    machine.dir.write(kOtherIni, LargeIni());
    testsupport::MachineDir hostDir;
    hostDir.write(kLargeIni, LargeIni());
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) texts.push_back(LargeIni(i));
    const std::filesystem::path target = hostDir.host(kLargeIni);
    using Clock = std::chrono::steady_clock;
    Clock::duration profileTime{}, machineTime{}, hostTime{};
    int value = 0;
    for (auto _ : state) {
        ++value;
        const std::string& text = texts[static_cast<std::size_t>(value % 10)];
        Clock::time_point t0 = Clock::now();
        bool written = WriteCounter(value);
        Clock::time_point t1 = Clock::now();
        bool replacedByMachine =
            static_cast<bool>(machine.session.machine().replaceFile(kOtherIni, text));
        Clock::time_point t2 = Clock::now();
        bool replaced = HostReplace(target, text);
        Clock::time_point t3 = Clock::now();
        if (!written || !replacedByMachine || !replaced) state.SkipWithError("a write failed");
        profileTime += t1 - t0;
        machineTime += t2 - t1;
        hostTime += t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    auto us = [&](Clock::duration d) {
        return benchmark::Counter(std::chrono::duration<double, std::micro>(d).count(),
                                  benchmark::Counter::kAvgIterations);
    };
    auto over = [](Clock::duration a, Clock::duration b) {
        return std::chrono::duration<double>(a).count() / std::chrono::duration<double>(b).count();
    };
    state.counters["profile_us"] = us(profileTime);
    state.counters["machine_us"] = us(machineTime);
    state.counters["host_us"] = us(hostTime);
    state.counters["ratio"] = over(profileTime, hostTime);
    state.counters["machine_ratio"] = over(machineTime, hostTime);
}
BENCHMARK(BM_WriteAgainstHostReplace64KB)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
