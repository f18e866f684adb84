// The DOS C runtime that a Windows 3.1 program of ours calls: buffered streams
// in text and binary mode, the low-level file functions, and the date and time
// as text.  It lives in namespace crt so that it never shadows the host's C
// library; the names and semantics are those of the Microsoft C runtime.
//
// Text mode: on reading, CR LF becomes LF and a Ctrl-Z (1Ah) ends the file; a CR
// not followed by LF is kept.  On writing, each LF is written as CR LF.
#pragma once

#include <cstdarg>
#include <cstddef>

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif
#ifndef EOF
#define EOF (-1)
#endif

namespace crt {

struct FILE;  // a stream of the stand-in's runtime

FILE* fopen(const char* path, const char* mode);  // "r" "w" "a" "r+" "w+" "a+", "t"/"b"
int fclose(FILE* stream);
char* fgets(char* buffer, int size, FILE* stream);
int fputs(const char* text, FILE* stream);
int fprintf(FILE* stream, const char* format, ...);
int vfprintf(FILE* stream, const char* format, std::va_list args);
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream);
int fgetc(FILE* stream);
int fputc(int c, FILE* stream);
int fflush(FILE* stream);
int fseek(FILE* stream, long offset, int origin);
long ftell(FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);
void clearerr(FILE* stream);

// Low-level I/O.
constexpr int _O_RDONLY = 0x0000;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_APPEND = 0x0008;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_TRUNC = 0x0200;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_TEXT = 0x4000;
constexpr int _O_BINARY = 0x8000;
constexpr int _S_IWRITE = 0x0080;  // a new file is writable
constexpr int _S_IREAD = 0x0100;   // a new file is readable (always, in DOS)

int _open(const char* path, int oflag, int pmode = _S_IREAD | _S_IWRITE);
int _read(int handle, void* buffer, unsigned count);
int _write(int handle, const void* buffer, unsigned count);
long _lseek(int handle, long offset, int origin);
int _close(int handle);
int remove(const char* path);
int rename(const char* oldName, const char* newName);

// "MM/DD/YY" and "HH:MM:SS" (24-hour); each needs 9 bytes.
char* _strdate(char* buffer);
char* _strtime(char* buffer);

// errno of the last failing call (DOS-style values: ENOENT 2, EACCES 13, ENOSPC 28 ...).
int& errno_value();

}  // namespace crt
