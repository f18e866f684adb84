// The user file ORVWARD.CFG as the host program edits it: the 124-byte header
// and 99 account records of 158 bytes, read and written byte for byte.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "deskward.h"

namespace host {

struct UserFile {
    std::string path;  // DOS path of the file
    std::array<char, USER_FILE_HEADER_SIZE> header{};
    std::array<USERRECORD, USER_SLOTS> records{};
    std::size_t sizeOnDisk = 0;  // 0 when the file was made afresh
};

// The header text the library writes: five lines, each ended by LF, and a NUL.
std::array<char, USER_FILE_HEADER_SIZE> StandardUserFileHeader();

// Parses the bytes of a user file (at most its first USER_FILE_SIZE bytes
// count, as for the library).  A short file fills the records as far as it
// reaches; what it does not reach stays zero (free slots).
UserFile ParseUserFile(const std::string& bytes);
// The bytes of a user file.
std::string SerializeUserFile(const UserFile& file);

// Reads the machine's user file (needs a session).  Nothing when it is missing.
std::optional<UserFile> LoadUserFileOfMachine();
// Makes the user file as the library does at its first start: "Computer Owner"
// in slot 0 with the owner password of the installation (already scrambled in
// orvward.ini), "Casual User" in slot 1 with no password.  A CommandError when
// the machine has no usable owner password setting.
UserFile MakeDefaultUserFile();
// Writes it back atomically, keeping the file's DOS attributes and whatever
// follows the records on disk.
void SaveUserFile(const UserFile& file);

// A record's name as text (bounded by the field).
std::string RecordName(const USERRECORD& record);
bool SlotIsFree(const USERRECORD& record);

// The name of the account in a slot of the machine's user file, or nothing
// (needs a session; never reads the password).
std::optional<std::string> AccountName(int slot);

}  // namespace host
