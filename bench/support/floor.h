// The floor of a start: what a plain program with no platform in between needs
// to do the same file work.  It reads every input of the start once, lists each
// directory that the start searches once, and writes every file that the start
// changed once (its new content, its new DOS attributes, or its removal).  What
// changed is found by comparing the machine before and after a real start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Every entry of a machine directory, by its path relative to the machine.
struct MachineSnapshot {
    struct Entry {
        bool directory = false;
        std::string content;
        unsigned attributes = 0;
    };
    std::map<std::string, Entry> entries;
};

MachineSnapshot TakeSnapshot(const std::filesystem::path& machine);

struct FloorPlan {
    std::vector<std::string> reads;                            // input files, read whole
    std::vector<std::string> listings;                         // directories searched
    std::vector<std::pair<std::string, std::string>> writes;   // new or changed content
    std::vector<std::pair<std::string, unsigned>> attributes;  // changed DOS attributes
    std::vector<std::string> removals;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
};

// The plan for a machine laid out as `before` whose start left it as `after`.
FloorPlan PlanFloor(const MachineSnapshot& before, const MachineSnapshot& after);

// Does the plan's work on a copy of the `before` machine.
void RunFloor(const std::filesystem::path& machine, const FloorPlan& plan);

}  // namespace bench
