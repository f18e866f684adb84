// Changing a block device as one step.  A device cannot be replaced by a
// rename, so the blocks a command changes go first into a journal on the
// host, flushed, and only then onto the device; the journal goes once the
// device is flushed.  A command killed in between leaves the journal, and the
// next command on that disk settles it before it reads anything.
//
// A journal belongs to its disk, not to the slot the disk sits in: it names
// the disk by the identity of disk_identity.h, and every command on a disk
// looks through all the journals for its own, whatever device the disk is
// now.  A journal of another disk is left where it is for that disk.  The
// disk's own journal is replayed when every block on the device is still the
// old or already the new one; otherwise the disk was changed since by other
// means and the journal is set aside under another name, never deleted.
//
// The journals live in $XDG_STATE_HOME/deskward/journals (by default
// ~/.local/state/deskward/journals, 0700), "disk-IDENTITY-TIME.journal".
// Their format, little-endian:
//   "DWJOURN2", u64 device size, u64 offset and u64 length of the bytes of
//   drive C that the identity covers, u64 identity, u64 record count,
//   per record: u64 offset on the device, u64 length, u64 hash of the old
//   bytes, u64 hash of the new bytes, the new bytes;
//   then u64 hash of everything before it, and "DWJEND\0\0".
// An earlier version wrote "block-MAJOR-MINOR.journal" in the same format
// with "DWJOURN1", no identity fields: such a journal is still settled on the
// device of its number when it fits it, and otherwise left as it is.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/disk/disk_identity.h"

namespace host::disk {

// Where the journals live.  A CommandError (exit 1) when the host gives no
// place for them.
std::string JournalDirectory();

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
// Stale: a journal of this disk whose blocks are neither old nor new on it;
// set aside by a command that changes, left by one that looks.
enum class Journal { None, Replayed, Stale, ReadThrough };

// Settles the disk's journal before a command reads it.  A command that
// changes (`device` open for writing) replays it or sets it aside; one that
// only looks leaves the device and the journal as they are, writes the
// journal's new blocks into its own copy of the volume (which starts at
// `offset` on the device) instead and says in a line that the change is
// pending.
Journal SettleJournal(int device, const std::string& name, bool change, std::uint64_t offset,
                      const std::string& volumeCopy);

}  // namespace host::disk
