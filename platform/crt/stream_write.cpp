// Writing to buffered streams.  In text mode each LF is written as CR LF.
// Formatted output is formatted into a string of its own size first, so no
// length of output can overrun anything.
#include <cstdio>
#include <string>

#include "platform/crt/crt_state.h"

namespace crt {

namespace {

int PutRaw(FILE& s, char c) {
    if (s.writeLen == s.buffer.size() && FlushStream(s) != 0) return EOF;
    s.buffer[s.writeLen++] = c;
    return static_cast<unsigned char>(c);
}

// Writes a run of characters; false when a write failed on the way.
bool PutText(FILE& s, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (PutChar(s, static_cast<unsigned char>(text[i])) == EOF) return false;
    }
    return true;
}

}  // namespace

int PutChar(FILE& s, int c) {
    if (s.text && c == '\n' && PutRaw(s, '\r') == EOF) return EOF;
    return PutRaw(s, static_cast<char>(c));
}

int fputc(int c, FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr || !PrepareToWrite(*s)) return EOF;
    return PutChar(*s, c & 0xFF);
}

int fputs(const char* text, FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr || text == nullptr || !PrepareToWrite(*s)) return EOF;
    return PutText(*s, text, std::char_traits<char>::length(text)) ? 0 : EOF;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr || buffer == nullptr || size == 0 || count == 0 || !PrepareToWrite(*s))
        return 0;
    if (count > SIZE_MAX / size) return 0;
    const char* in = static_cast<const char*>(buffer);
    std::size_t total = size * count, put = 0;
    while (put < total && PutChar(*s, static_cast<unsigned char>(in[put])) != EOF) ++put;
    return put / size;
}

int vfprintf(FILE* stream, const char* format, std::va_list args) {
    FILE* s = Stream(stream);
    if (s == nullptr || format == nullptr || !PrepareToWrite(*s)) return -1;
    std::va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return -1;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return PutText(*s, text.data(), text.size()) ? length : -1;
}

int fprintf(FILE* stream, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int result = vfprintf(stream, format, args);
    va_end(args);
    return result;
}

}  // namespace crt
