// The protection list at the size a real installation reaches: about 2,000
// lines over a tree of 10,000 files, applied and lifted, against half of both
// and against twice the files.  The counters give the cost per line and per file found; a
// list that grows with the tree should cost in proportion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "deskward.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

// A tree of `directories` directories with 20 lines of the list each; every
// line names `perLine` files of its directory through a wildcard, so that
// every file is found by exactly one line.  A list must stay below 64 KB, so
// the lines are kept short: 2,000 of them take about 60 KB.
struct ListMachine {
    ListMachine(int directories, int perLine)
        : lines(directories * 20), files(directories * 20 * perLine) {
        dir.mkdir("C:\\WINDOWS\\ORVANE\\WARD");
        std::string list;
        for (int d = 0; d < directories; ++d) {
            char folder[32];
            std::snprintf(folder, sizeof(folder), "C:\\T\\D%03d", d);
            for (int line = 0; line < 20; ++line) {
                for (int k = 0; k < perLine; ++k) {
                    char file[64];
                    std::snprintf(file, sizeof(file), "%s\\F%02d%02d.TXT", folder, line, k);
                    dir.write(file, "x");
                }
                char text[64];
                std::snprintf(text, sizeof(text), "%s,F%02d??.TXT,READONLY\r\n", folder, line);
                list += text;
            }
        }
        list += "\r\n";
        if (list.size() > 65535) throw std::length_error("the list would pass 64 KB");
        dir.write("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.PRT", list);
        char last[48];
        std::snprintf(last, sizeof(last), "C:\\T\\D%03d\\F19%02d.TXT", directories - 1,
                      perLine - 1);
        lastFile = last;
    }
    testsupport::MachineDir dir;
    int lines;
    int files;
    std::string lastFile;  // the file that the list's last line reaches last
};

ListMachine& MachineFor(const benchmark::State& state) {
    static std::map<std::pair<int, int>, std::unique_ptr<ListMachine>> machines;
    int directories = static_cast<int>(state.range(0));
    int perLine = static_cast<int>(state.range(1));
    auto& machine = machines[{directories, perLine}];
    if (!machine) machine = std::make_unique<ListMachine>(directories, perLine);
    return *machine;
}

void Report(benchmark::State& state, const ListMachine& machine) {
    using benchmark::Counter;
    state.counters["lines"] = machine.lines;
    state.counters["files"] = machine.files;
    state.counters["per_line"] =
        Counter(machine.lines, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["per_file"] =
        Counter(machine.files, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void BM_ApplyProtectionList(benchmark::State& state) {
    ListMachine& machine = MachineFor(state);
    platform::Session session(machine.dir.rootString());
    for (auto _ : state) ApplyProtectionList(1);
    // The whole list was applied, up to its last line.
    if (machine.dir.attributes(machine.lastFile) != 1) state.SkipWithError("not applied");
    Report(state, machine);
}

void BM_LiftProtectionList(benchmark::State& state) {
    ListMachine& machine = MachineFor(state);
    platform::Session session(machine.dir.rootString());
    for (auto _ : state) ApplyProtectionList(0);
    if (machine.dir.attributes(machine.lastFile) != 0) state.SkipWithError("not lifted");
    Report(state, machine);
}

// {directories, files per line}: 1,000 lines over 5,000 files; 2,000 lines over
// 10,000 files (both doubled); 2,000 lines over 20,000 files (files doubled again).
void Shapes(benchmark::internal::Benchmark* b) {
    b->Args({50, 5})->Args({100, 5})->Args({100, 10})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ApplyProtectionList)->Apply(Shapes);
BENCHMARK(BM_LiftProtectionList)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
