// wsprintf and wvsprintf: USER's own formatting, as Windows 3.1 has it.  The
// output buffer holds at most 1024 bytes, so at most 1023 characters and the
// NUL are written, however long the result would be.  Win16 widths apply: %d,
// %u and %x take a 16-bit value, %ld, %lu and %lx a 32-bit one.
#include <cstdint>
#include <cstring>

#include "windows.h"

namespace {

// Formats text into the caller's buffer in one pass over the format string. Ordinary characters
// are copied; a % sequence is parsed into flags, width, precision and size, its argument is turned
// into a run of characters, and a common tail adds sign, prefix and padding. Characters are stored
// through Output, which drops those past the limit while parsing goes on, so the returned length
// counts only what was stored.
constexpr std::size_t kLimit = 1024;

struct Output {
    LPSTR buffer;
    std::size_t length = 0;
    void put(char c) {
        // Length stops at 1023, which leaves index 1023 free for the NUL that wvsprintf writes at
        // output[length].
        if (length + 1 < kLimit) buffer[length++] = c;
    }
    void put(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(text[i]);
    }
    void pad(char c, int count) {
        for (int i = 0; i < count; ++i) put(c);
    }
};

}  // namespace

int WINAPI wvsprintf(LPSTR output, LPCSTR format, std::va_list args) {
    if (output == nullptr) return 0;
    Output out{output};
    if (format == nullptr) {
        output[0] = '\0';
        return 0;
    }
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        const char* start = p++;
        bool left = false, zero = false, alternate = false;
        // Flags may come in any order. A leading 0 is taken here as a flag, so %08x sets zero and
        // then reads a width of 8.
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        // -1 means that no precision was given; a point without digits means 0.
        int precision = -1;
        if (*p == '.') {
            precision = 0;
            ++p;
            while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
        }
        bool isLong = false;
        if (*p == 'l' || *p == 'L') {
            isLong = true;
            ++p;
        }
        // A 32-bit value needs at most ten digits. They come out lowest first and are filled in
        // from the end: 42 puts '2' in digits[15] and '4' in digits[14], where text then starts.
        char digits[16];
        std::size_t n = 0;
        const char* text = digits;
        bool negative = false;
        const char* prefix = "";
        switch (*p) {
            case 'd':
            case 'i': {
                // Without l only the low 16 bits count, as a signed number: 40000 prints as
                // -25536.
                std::int32_t value = isLong ? static_cast<std::int32_t>(va_arg(args, int))
                                            : static_cast<std::int16_t>(va_arg(args, int));
                // Subtracting as unsigned gives the right magnitude even for -2147483648, which
                // has no positive 32-bit counterpart.
                std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                                    : static_cast<std::uint32_t>(value);
                negative = value < 0;
                do digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
                while ((magnitude /= 10) != 0);
                text = digits + sizeof digits - n;
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                std::uint32_t value = isLong ? static_cast<std::uint32_t>(va_arg(args, unsigned))
                                             : static_cast<std::uint16_t>(va_arg(args, unsigned));
                unsigned base = *p == 'u' ? 10 : 16;
                const char* set = *p == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                if (alternate && base == 16 && value != 0) prefix = *p == 'X' ? "0X" : "0x";
                do digits[sizeof digits - 1 - n++] = set[value % base];
                while ((value /= base) != 0);
                text = digits + sizeof digits - n;
                break;
            }
            case 'c':
                digits[0] = static_cast<char>(va_arg(args, int));
                n = 1;
                break;
            case 's': {
                const char* s = va_arg(args, const char*);
                text = s ? s : "(null)";
                n = std::strlen(text);
                if (precision >= 0 && static_cast<std::size_t>(precision) < n)
                    n = static_cast<std::size_t>(precision);
                // For a string the precision is only a greatest length. Left set, %.5s of "ab"
                // would get three zeros in front from the digit rule below.
                precision = -1;
                break;
            }
            case '\0':
                // A lone % at the end is written as it stands.
                out.put(start, static_cast<std::size_t>(p - start));
                output[out.length] = '\0';
                return static_cast<int>(out.length);
            default:
                // An unknown type is copied without its %, as Windows does.
                out.put(*p);
                // This continues the outer loop and skips the padding below. %% also comes this
                // way and gives a single percent sign.
                continue;
        }
        // A precision on a number is its least count of digits.
        int zeros = precision > static_cast<int>(n) ? precision - static_cast<int>(n) : 0;
        int body = static_cast<int>(n) + zeros + (negative ? 1 : 0) +
                   static_cast<int>(std::strlen(prefix));
        // Zero fill goes after the sign and prefix, space fill before them. For -42, %06d has a
        // body of 3 and a fill of 3 and gives "-00042", while %6d gives three spaces and "-42".
        int fill = width > body ? width - body : 0;
        bool padZero = zero && !left && *p != 's' && *p != 'c';
        if (!left && !padZero) out.pad(' ', fill);
        if (negative) out.put('-');
        out.put(prefix, std::strlen(prefix));
        if (padZero) out.pad('0', fill);
        out.pad('0', zeros);
        out.put(text, n);
        if (left) out.pad(' ', fill);
    }
    output[out.length] = '\0';
    return static_cast<int>(out.length);
}

int wsprintf(LPSTR output, LPCSTR format, ...) {
    std::va_list args;
    va_start(args, format);
    int result = wvsprintf(output, format, args);
    va_end(args);
    return result;
}
