// Benchmarks of the profile functions on a 64 KB INI file: a read of one key
// from an unchanged file (which must cost no parse) and a write of one key.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/core/session.h"
#include "platform/kernel/profile/ini_document.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace {

// Many sections of many keys, just under the 64 KB that Windows reads; the
// key that the benchmarks use sits in the last section.
std::string LargeIni() {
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
    text += "[Last]\r\nWanted=the value\r\nCounter=0\r\n";
    return text;
}

struct BenchMachine {
    testsupport::MachineDir dir;
    platform::Session session{dir.rootString()};
    BenchMachine() { dir.write("C:\\WINDOWS\\LARGE.INI", LargeIni()); }
};

void BM_ReadOneKeyFromUnchanged64KB(benchmark::State& state) {
    BenchMachine machine;
    char buffer[260];
    GetPrivateProfileString("Last", "Wanted", "", buffer, sizeof buffer, "large.ini");  // warm
    auto& counters = machine.session.machine().counters();
    std::uint64_t parsesBefore = counters.iniParses;
    for (auto _ : state) {
        int length =
            GetPrivateProfileString("last", "wanted", "", buffer, sizeof buffer, "large.ini");
        benchmark::DoNotOptimize(length);
    }
    state.counters["iniParses/iter"] = benchmark::Counter(
        static_cast<double>(counters.iniParses - parsesBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadOneKeyFromUnchanged64KB);

void BM_WriteOneKeyInto64KB(benchmark::State& state) {
    BenchMachine machine;
    auto& counters = machine.session.machine().counters();
    std::uint64_t parsesBefore = counters.iniParses;
    std::uint64_t bytesBefore = counters.bytesWritten;
    int value = 0;
    for (auto _ : state) {
        std::string text = std::to_string(++value % 10);  // the file keeps its size
        BOOL ok = WritePrivateProfileString("Last", "Counter", text.c_str(), "large.ini");
        if (!ok) state.SkipWithError("the write failed");
    }
    state.counters["iniParses/iter"] = benchmark::Counter(
        static_cast<double>(counters.iniParses - parsesBefore), benchmark::Counter::kAvgIterations);
    state.counters["bytesWritten/iter"] =
        benchmark::Counter(static_cast<double>(counters.bytesWritten - bytesBefore),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WriteOneKeyInto64KB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
