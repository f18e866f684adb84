// Changing a block device as one step.  A device cannot be replaced by a
// rename, so the blocks a command changes go first into a journal on the
// host, flushed, and only then onto the device; the journal goes once the
// device is flushed.  A command killed in between leaves the journal, and the
// next command on the device settles it before it reads anything: it replays
// the journal when every block on the device is still the old or already the
// new one, and discards it otherwise (or when it is incomplete, in which case
// the device was never touched).
//
// The journal lives in $XDG_STATE_HOME/deskward/journals (by default
// ~/.local/state/deskward/journals, 0700), one file per device number,
// "block-MAJOR-MINOR.journal".  Its format, little-endian:
//   "DWJOURN1", u64 device size, u64 record count,
//   per record: u64 offset on the device, u64 length, u64 hash of the old
//   bytes, u64 hash of the new bytes, the new bytes;
//   then u64 hash of everything before it, and "DWJEND\0\0".
// The hashes are 64-bit FNV-1a: they tell old from new, they guard nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace host::disk {

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Where the journal of the device open as `device` lives.  A CommandError
// (exit 1) when the host gives no place for it.
std::string JournalPath(int device);

// Writes the ranges of `volume` (offsets in the volume) onto the device at
// `offset` through the journal.  Failure is a CommandError (exit 1); the
// device is then old, or new once the journal is settled.
void WriteThroughJournal(int device, const std::string& name, std::uint64_t offset,
                         const std::string& volume, const Ranges& ranges);

// The first step of WriteThroughJournal: the journal written whole and
// flushed, the device not touched yet.  Returns the journal's path.  (Apart,
// so that a test can stop a command between the steps.)
std::string WriteJournal(int device, const std::string& name, std::uint64_t offset,
                         const std::string& volume, const Ranges& ranges);

// What was found of an earlier command's journal.
enum class Journal { None, Replayed, Discarded, ReadThrough };

// Settles the device's journal before a command reads it.  A command that
// changes (`device` open for writing) replays or discards it on the device;
// one that only looks leaves the device and the journal as they are and
// writes the journal's new blocks into its own copy of the volume (which
// starts at `offset` on the device) instead.
Journal SettleJournal(int device, const std::string& name, bool change, std::uint64_t offset,
                      const std::string& volumeCopy);

}  // namespace host::disk
