// Reads and writes at a position of a disk or file, whole: the loops around
// pread and pwrite that every part of the disk code needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host::disk {

// Reads up to `count` bytes at `at`, fewer only at the end of the file:
// the bytes read, or SIZE_MAX (errno set) when a read fails.
std::size_t ReadUpTo(int fd, void* buffer, std::size_t count, std::uint64_t at);

// Reads `length` bytes at `at`, all of them or false.
bool ReadAt(int fd, std::string& out, std::uint64_t length, std::uint64_t at);

// Writes `length` bytes at `at`, all of them or false (errno set).
bool WriteAt(int fd, const void* data, std::size_t length, std::uint64_t at);

}  // namespace host::disk
