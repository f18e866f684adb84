// The DOS date and time (functions 2Ah and 2Ch), from the session's clock.
#include "dos.h"
#include "platform/core/session.h"

void _dos_getdate(struct dosdate_t* date) {
    if (date == nullptr) return;
    std::tm now = platform::Session::current().now();
    std::tm normal = now;
    normal.tm_hour = 12;  // midday: no change of summer time moves it to another day
    normal.tm_isdst = -1;
    std::mktime(&normal);  // works out the day of the week of a set clock
    date->day = static_cast<unsigned char>(now.tm_mday);
    date->month = static_cast<unsigned char>(now.tm_mon + 1);
    date->year = static_cast<unsigned int>(now.tm_year + 1900);
    date->dayofweek = static_cast<unsigned char>(normal.tm_wday);
}

void _dos_gettime(struct dostime_t* time) {
    if (time == nullptr) return;
    std::tm now = platform::Session::current().now();
    time->hour = static_cast<unsigned char>(now.tm_hour);
    time->minute = static_cast<unsigned char>(now.tm_min);
    time->second = static_cast<unsigned char>(now.tm_sec);
    time->hsecond = 0;
}
