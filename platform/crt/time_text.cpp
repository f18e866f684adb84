// The date and the time as text, from the session's clock.
#include "crt.h"
#include "platform/core/session.h"

namespace crt {

namespace {

// Writes "AA?BB?CC" and its NUL: each field two digits, so always 9 bytes.
char* ThreeFields(char* buffer, int a, int b, int c, char separator) {
    const int fields[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        unsigned value = static_cast<unsigned>(fields[i] < 0 ? 0 : fields[i]) % 100;
        buffer[i * 3] = static_cast<char>('0' + value / 10);
        buffer[i * 3 + 1] = static_cast<char>('0' + value % 10);
        if (i < 2) buffer[i * 3 + 2] = separator;
    }
    buffer[8] = '\0';
    return buffer;
}

}  // namespace

char* _strdate(char* buffer) {
    std::tm now = platform::Session::current().now();
    return ThreeFields(buffer, now.tm_mon + 1, now.tm_mday, now.tm_year + 1900, '/');
}

char* _strtime(char* buffer) {
    std::tm now = platform::Session::current().now();
    return ThreeFields(buffer, now.tm_hour, now.tm_min, now.tm_sec, ':');
}

}  // namespace crt
