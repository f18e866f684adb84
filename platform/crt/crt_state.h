// The C runtime's state for one session: its open streams, the text or binary
// mode of low-level handles, and errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "crt.h"

namespace crt {

// A buffered stream over one of the machine's handles.  The buffer holds raw
// file bytes: read ahead (readPos..readLen) or waiting to be written (writeLen),
// never both at once.
struct FILE {
    int handle = -1;
    bool text = true;
    bool canRead = false;
    bool canWrite = false;
    bool eof = false;
    bool error = false;
    std::vector<char> buffer;
    std::size_t readPos = 0;
    std::size_t readLen = 0;
    std::size_t writeLen = 0;
};

// BUFSIZ of the Microsoft C runtime for DOS.
constexpr std::size_t kStreamBufferSize = 512;

struct LowLevelHandle {
    bool text = true;
    bool readOnlyOnClose = false;  // created without _S_IWRITE
};

struct CrtState {
    std::map<FILE*, std::unique_ptr<FILE>> streams;
    std::map<int, LowLevelHandle> handles;
    int errnoValue = 0;
};

CrtState& State();
// The stream behind a pointer, or nullptr for one that is not open.
FILE* Stream(FILE* stream);
// Sets errno from a DOS error and returns -1.
int FailWith(unsigned dosError);
// errno values of the Microsoft C runtime.
constexpr int kEINVAL = 22, kENOENT = 2, kEACCES = 13, kEBADF = 9, kEMFILE = 24, kENOMEM = 12,
              kEXDEV = 18, kENOSPC = 28, kEEXIST = 17;
int ErrnoFromDosError(unsigned dosError);

// Stream internals shared by the reading and writing functions.
int FlushStream(FILE& stream);      // 0 or EOF
bool PrepareToRead(FILE& stream);   // false: not readable
bool PrepareToWrite(FILE& stream);  // false: not writable
int GetChar(FILE& stream);          // one character, text-translated
int PutChar(FILE& stream, int c);   // c or EOF

}  // namespace crt
