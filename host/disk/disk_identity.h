// What tells one disk from another for a journal of changed blocks: the
// device's size and a hash of its partition table sector and of drive C's
// boot sector, FATs and root directory.  Disks cloned from one image agree in
// their boot sectors, but their FATs and directories part as soon as they are
// used; and a change stopped half-way leaves all of this as it was except the
// blocks it was writing, which the hash leaves out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace host::disk {

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// 64-bit FNV-1a: tells old bytes from new, guards nothing.
std::uint64_t BlockHash(const char* data, std::size_t size,
                        std::uint64_t hash = 1469598103934665603ull);
inline std::uint64_t BlockHash(const std::string& s) { return BlockHash(s.data(), s.size()); }

// The bytes of drive C (which starts at `offset` on the device) that name
// the disk: its reserved sectors, FATs and root directory, as its boot sector
// gives them; 64 KiB for a volume whose boot sector says nothing sensible.
std::uint64_t IdentityLength(int device, std::uint64_t offset, std::uint64_t deviceSize);

// The hash of the device's first sector and of `length` bytes at `offset`,
// with the bytes of `skipped` (offset, length on the device) left out.  False
// when the device cannot be read there.
bool DiskIdentity(int device, std::uint64_t offset, std::uint64_t length, const Ranges& skipped,
                  std::uint64_t& identity);

// The size of the open device (or file), in bytes.
std::uint64_t DeviceSize(int device);

}  // namespace host::disk
