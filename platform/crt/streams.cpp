// Buffered streams: opening, closing, flushing, positioning and their flags.
#include <cstring>

#include "dos.h"
#include "platform/core/session.h"
#include "platform/crt/crt_state.h"
#include "platform/machine/machine.h"

namespace crt {

namespace {
// Opens, closes and positions streams, and switches each one between reading and writing. One
// buffer serves both directions, so PrepareToRead flushes waiting output and PrepareToWrite gives
// up the read-ahead before the other direction starts. Read-ahead leaves the handle's position
// past the program's own, which PrepareToWrite, fseek and ftell correct by readLen - readPos. The
// session's map owns a stream from fopen until fclose.
platform::Machine& M() { return platform::Session::current().machine(); }
}  // namespace

int FlushStream(FILE& s) {
    if (s.writeLen == 0) return 0;
    std::uint32_t done = 0;
    const auto pending = static_cast<std::uint32_t>(s.writeLen);
    auto status = M().writeFile(s.handle, s.buffer.data(), pending, done);
    // What could not be written is lost, as on a full disk; the stream says so
    // through its error flag.
    s.writeLen = 0;
    // A write that succeeds but stores too few bytes is a failure too; its status carries no error
    // to report, so a full disk is reported.
    if (!status || done != pending) {
        s.error = true;
        FailWith(status ? DOSERR_DISK_FULL : status.error);
        return EOF;
    }
    return 0;
}

bool PrepareToRead(FILE& s) {
    if (!s.canRead) {
        s.error = true;
        return false;
    }
    if (s.writeLen > 0 && FlushStream(s) != 0) return false;
    return true;
}

bool PrepareToWrite(FILE& s) {
    if (!s.canWrite) {
        s.error = true;
        return false;
    }
    if (s.readPos < s.readLen) {
        // Writing continues where reading stopped, not after the read-ahead.
        std::int64_t position = 0;
        // With readPos 100 and readLen 512 the handle stands 412 bytes too far on, so it moves
        // back 412 from its current position.
        M().seekFile(s.handle, -static_cast<std::int64_t>(s.readLen - s.readPos), 1, position);
    }
    s.readPos = s.readLen = 0;
    return true;
}

FILE* fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        FailWith(DOSERR_INVALID_FUNCTION);
        return nullptr;
    }
    int flags = 0;
    bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'r':
            flags = plus ? _O_RDWR : _O_RDONLY;
            break;
        case 'w':
            flags = (plus ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_TRUNC;
            break;
        case 'a':
            flags = (plus ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_APPEND;
            break;
        default:
            FailWith(DOSERR_INVALID_FUNCTION);
            return nullptr;
    }
    // The whole mode is checked before the file is opened, so a bad one such as "wx" cannot create
    // or truncate anything.
    for (const char* c = mode + 1; *c != '\0'; ++c) {
        if (*c != '+' && *c != 't' && *c != 'b') {
            FailWith(DOSERR_INVALID_FUNCTION);
            return nullptr;
        }
    }
    int handle = -1;
    auto status = M().openFile(path, flags, 0, handle);
    if (!status) {
        FailWith(status.error);
        return nullptr;
    }
    auto stream = std::make_unique<FILE>();
    stream->handle = handle;
    stream->text = std::strchr(mode, 'b') == nullptr;
    // The low two bits hold one access mode, not a flag for each direction, so each direction is
    // allowed unless the mode is exactly the opposite one.
    stream->canRead = (flags & 3) != _O_WRONLY;
    stream->canWrite = (flags & 3) != _O_RDONLY;
    stream->buffer.resize(kStreamBufferSize);
    if (mode[0] == 'a' && plus) {
        // "a+" takes a trailing Ctrl-Z away first, so that what it appends can
        // be read back; plain "a" leaves it, and appends after it.
        std::int64_t end = 0;
        if (M().seekFile(handle, 0, 2, end) && end > 0) {
            std::int64_t at = 0;
            char last = 0;
            std::uint32_t done = 0;
            if (M().seekFile(handle, end - 1, 0, at) && M().readFile(handle, &last, 1, done) &&
                done == 1 && last == 0x1A) {
                M().setFileSize(handle, static_cast<std::uint32_t>(end - 1));
            }
        }
        // The look at the last byte moved the handle, so reading is set to begin at the start of
        // the file.
        std::int64_t start = 0;
        M().seekFile(handle, 0, 0, start);
    }
    FILE* result = stream.get();
    State().streams[result] = std::move(stream);
    return result;
}

int fclose(FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr) return EOF;
    // A failed flush does not stop the close: the handle is closed and the stream erased in either
    // case, and the result remembers the failure.
    int result = FlushStream(*s);
    if (!M().closeFile(s->handle)) result = EOF;
    State().streams.erase(s);
    return result;
}

int fflush(FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr) return EOF;
    return FlushStream(*s);
}

int fseek(FILE* stream, long offset, int origin) {
    FILE* s = Stream(stream);
    if (s == nullptr || origin < SEEK_SET || origin > SEEK_END) {
        FailWith(DOSERR_INVALID_FUNCTION);
        return -1;
    }
    // Waiting output belongs at the old position, so it has to go out before the handle moves.
    if (FlushStream(*s) != 0) return -1;
    std::int64_t target = offset;
    // The offset counts from the program's position, not the handle's: an offset of 10 with 412
    // bytes unread becomes a move of -402.
    if (origin == SEEK_CUR) target -= static_cast<std::int64_t>(s->readLen - s->readPos);
    s->readPos = s->readLen = 0;
    std::int64_t position = 0;
    auto status = M().seekFile(s->handle, target, origin, position);
    if (!status) return FailWith(status.error);
    s->eof = false;
    return 0;
}

// Works without flushing: a handle at 512 with readPos 100 and readLen 512 gives 100, and a handle
// at 0 with 30 bytes waiting gives 30.
long ftell(FILE* stream) {
    FILE* s = Stream(stream);
    if (s == nullptr) {
        FailWith(DOSERR_INVALID_HANDLE);
        return -1L;
    }
    std::int64_t position = 0;
    auto status = M().seekFile(s->handle, 0, SEEK_CUR, position);
    if (!status) return FailWith(status.error);
    // The raw file position of the next byte the program reads or writes.
    return static_cast<long>(position - static_cast<std::int64_t>(s->readLen - s->readPos) +
                             static_cast<std::int64_t>(s->writeLen));
}

// Reading the last byte does not set eof; a read that then finds nothing more does. A pointer that
// is not open gives 0.
int feof(FILE* stream) {
    FILE* s = Stream(stream);
    return s != nullptr && s->eof ? 1 : 0;
}

int ferror(FILE* stream) {
    FILE* s = Stream(stream);
    return s != nullptr && s->error ? 1 : 0;
}

void clearerr(FILE* stream) {
    if (FILE* s = Stream(stream)) s->eof = s->error = false;
}

}  // namespace crt
