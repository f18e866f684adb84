// Makes the benchmarks' large machine in a directory, for measurements that
// run the `deskward` program itself (peak memory with /usr/bin/time -v):
//   bench_make_large_machine DIR [--scale S]
// It prints the password of the benchmark account, to be typed at the prompt.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/large_machine.h"

int main(int argc, char** argv) {
    CLI::App app{"Makes the large machine of the DESKWARD benchmarks"};
    std::string directory;
    double scale = 1.0;
    app.add_option("DIR", directory, "the new machine directory (must not exist or be empty)")
        ->required();
    app.add_option("--scale", scale, "sizes relative to the large machine (0.5: half, 2: double)")
        ->check(CLI::Range(0.01, 10.0));
    CLI11_PARSE(app, argc, argv);

    std::filesystem::path dir(directory);
    if (std::filesystem::exists(dir) && !std::filesystem::is_empty(dir)) {
        std::fprintf(stderr, "bench_make_large_machine: %s exists and is not empty\n",
                     directory.c_str());
        return 2;
    }
    try {
        bench::LargeMachineShape shape = bench::LargeMachineShape::ForScale(scale);
        bench::LoginAccount login = bench::MakeLargeMachine(dir, shape);
        std::printf("made %s: %d groups of %d items, %d files in the protected tree, %d accounts\n",
                    directory.c_str(), shape.groups, shape.itemsPerGroup, shape.treeFiles(),
                    shape.accounts);
        std::printf("benchmark account: slot %d, password %s\n", login.slot,
                    login.password.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_make_large_machine: %s\n", error.what());
        return 1;
    }
    return 0;
}
