// The clock of a scripted start: 09:05 on Saturday, 3 February 1996, so that
// what a start stamps (the login log's "09:05 03/02/96") is the same at every
// run.
#pragma once

#include <ctime>

namespace testsupport {

inline std::tm FixedClock() {
    std::tm clock{};
    clock.tm_year = 96;  // 1996
    clock.tm_mon = 1;
    clock.tm_mday = 3;
    clock.tm_hour = 9;
    clock.tm_min = 5;
    return clock;
}

}  // namespace testsupport
