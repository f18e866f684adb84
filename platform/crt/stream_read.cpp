// Reading from buffered streams.  In text mode CR LF reads as LF, a CR that no
// LF follows is kept, and a Ctrl-Z ends the file.
#include <cstring>

#include "platform/core/session.h"
#include "platform/crt/crt_state.h"
#include "platform/machine/machine.h"

namespace crt {

namespace {

// Serves fgetc, fgets and fread from the stream's buffer, which PeekRaw refills from the machine
// once readPos has caught up with readLen. GetChar takes bytes out one at a time, translates them
// in text mode and sets eof, while a binary fread copies whole runs. Each public function resolves
// the pointer with Stream and then calls PrepareToRead, because pending output may still occupy
// the same buffer.
constexpr char kCtrlZ = 0x1A;

// The next raw byte, reading ahead a buffer's worth when needed; EOF at the end.
int PeekRaw(FILE& s) {
    if (s.readPos == s.readLen) {
        std::uint32_t done = 0;
        auto status = platform::Session::current().machine().readFile(
            s.handle, s.buffer.data(), static_cast<std::uint32_t>(s.buffer.size()), done);
        s.readPos = 0;
        s.readLen = status ? done : 0;
        if (!status) {
            s.error = true;
            FailWith(status.error);
            return EOF;
        }
        if (done == 0) return EOF;
    }
    // Without the cast a byte of 0xFF could come out negative and be taken for EOF.
    return static_cast<unsigned char>(s.buffer[s.readPos]);
}

}  // namespace

int GetChar(FILE& s) {
    if (s.eof) return EOF;
    int c = PeekRaw(s);
    if (c == EOF) {
        s.eof = true;
        return EOF;
    }
    if (s.text && c == kCtrlZ) {
        s.eof = true;  // stays in front of the Ctrl-Z
        return EOF;
    }
    ++s.readPos;
    if (s.text && c == '\r') {
        // The CR is already consumed, so this peek may refill the buffer; a CR LF pair split
        // across two refills is still joined. Any other byte stays unread for the next call.
        if (PeekRaw(s) == '\n') {
            ++s.readPos;
            return '\n';
        }
    }
    return c;
}

int fgetc(FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr || !PrepareToRead(*s)) return EOF;
    return GetChar(*s);
}

char* fgets(char* buffer, int size, FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr || buffer == nullptr || size <= 0 || !PrepareToRead(*s)) return nullptr;
    int count = 0;
    while (count < size - 1) {
        int c = GetChar(*s);
        if (c == EOF) break;
        buffer[count++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[count] = '\0';
    // A size of 1 has room for the NUL alone, so it gives an empty string rather than nullptr.
    if (count == 0 && size > 1) return nullptr;
    if (s->error) return nullptr;
    return buffer;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr || buffer == nullptr || size == 0 || count == 0 || !PrepareToRead(*s))
        return 0;
    if (count > SIZE_MAX / size) count = SIZE_MAX / size;
    std::size_t total = size * count;
    char* out = static_cast<char*>(buffer);
    std::size_t got = 0;
    if (!s->text) {
        while (got < total) {
            if (s->readPos == s->readLen && PeekRaw(*s) == EOF) {
                s->eof = true;
                break;
            }
            std::size_t take = std::min(total - got, s->readLen - s->readPos);
            std::memcpy(out + got, s->buffer.data() + s->readPos, take);
            s->readPos += take;
            got += take;
        }
    } else {
        while (got < total) {
            int c = GetChar(*s);
            if (c == EOF) break;
            out[got++] = static_cast<char>(c);
        }
    }
    // Only whole items count: 10 bytes with a size of 4 return 2, though the last 2 bytes are
    // consumed as well.
    return got / size;
}

}  // namespace crt
