// Reading, making and writing the user file.
#include "host/user_file.h"

#include <cstring>

#include "host/command_error.h"
#include "host/machine_access.h"

namespace host {

// Turns the user file's bytes into a UserFile and back, and supplies the default content when a
// machine has no file. LoadUserFileOfMachine reads and parses, a caller edits the records, and
// SaveUserFile serializes the whole value again. Records are copied as raw memory, so the layout
// of USERRECORD is the file format. SaveUserFile writes to the value's own path, which loading and
// MakeDefaultUserFile fill in but ParseUserFile does not.
std::array<char, USER_FILE_HEADER_SIZE> StandardUserFileHeader() {
    static const char text[] =
        "OrvaneWard V2.0\n"
        "Configuration File\n"
        "Holds user accounts - do not hand edit\n"
        "                                               \n"
        "\n";
    // The array size counts the closing NUL. A text of another length would shift the start of the
    // first record.
    static_assert(sizeof(text) == USER_FILE_HEADER_SIZE, "the header is 123 characters and a NUL");
    std::array<char, USER_FILE_HEADER_SIZE> header{};
    std::memcpy(header.data(), text, sizeof(text));
    return header;
}

UserFile ParseUserFile(const std::string& bytes) {
    UserFile file;
    file.sizeOnDisk = bytes.size();
    std::size_t headerBytes = bytes.size() < file.header.size() ? bytes.size() : file.header.size();
    std::memcpy(file.header.data(), bytes.data(), headerBytes);
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        // Records follow the header without gaps: slot 2 starts at 124 + 2 * 158 = 440.
        std::size_t offset =
            USER_FILE_HEADER_SIZE + static_cast<std::size_t>(slot) * sizeof(USERRECORD);
        if (offset >= bytes.size()) break;
        std::size_t available = bytes.size() - offset;
        // A record cut off by the end of the file is taken in part: with 300 bytes, slot 1 starts
        // at 282 and gets 18 bytes, and the loop ends at slot 2.
        std::size_t take = available < sizeof(USERRECORD) ? available : sizeof(USERRECORD);
        std::memcpy(&file.records[slot], bytes.data() + offset, take);
    }
    return file;
}

std::string SerializeUserFile(const UserFile& file) {
    std::string bytes(file.header.data(), file.header.size());
    // Free slots are written too, so a record's position keeps giving its slot number.
    bytes.append(reinterpret_cast<const char*>(file.records.data()),
                 file.records.size() * sizeof(USERRECORD));
    return bytes;
}

std::optional<UserFile> LoadUserFileOfMachine() {
    std::string path = ProgramFile("ORVWARD.CFG");
    std::optional<std::string> bytes = ReadFileBytes(path, USER_FILE_SIZE);
    if (!bytes) return std::nullopt;
    UserFile file = ParseUserFile(*bytes);
    file.path = path;
    return file;
}

UserFile MakeDefaultUserFile() {
    // The same reading of the setting as the library's own creation of the file.
    std::array<char, PASSWORD_SIZE> ownerPassword{};
    if (!ReadInitialOwnerPassword(ownerPassword.data())) {
        throw Failure(
            "this machine has no user file yet and no owner password setting to make one; "
            "start it once (deskward start) or set it up with deskward init");
    }
    UserFile file;
    file.path = ProgramFile("ORVWARD.CFG");
    file.header = StandardUserFileHeader();
    USERRECORD& owner = file.records[0];
    std::strcpy(owner.Name, "Computer Owner");
    // The setting's bytes go into the record as they were read, with no scrambling step here.
    std::memcpy(owner.Password, ownerPassword.data(), sizeof(owner.Password));
    owner.Level = LEVEL_UNRESTRICTED;
    USERRECORD& casual = file.records[1];
    std::strcpy(casual.Name, "Casual User");
    casual.Level = LEVEL_FULL;
    casual.RestrictControl = casual.RestrictWinSetup = casual.RestrictWinFile = casual.RestrictDos =
        1;
    return file;
}

void SaveUserFile(const UserFile& file) {
    // Bytes past the records are not the product's: they stay as they are on disk.
    ReplaceFileBytes(file.path, SerializeUserFile(file), USER_FILE_SIZE);
}

// The length is bounded by the field, so a name that fills it without a NUL does not run on into
// the next field.
std::string RecordName(const USERRECORD& record) {
    return std::string(record.Name, strnlen(record.Name, sizeof(record.Name)));
}

bool SlotIsFree(const USERRECORD& record) { return record.Name[0] == '\0'; }

// A slot out of range, a missing file, a free slot and a CommandError while loading all give the
// same empty result; exceptions of other types pass through.
std::optional<std::string> AccountName(int slot) {
    if (slot < 0 || slot >= USER_SLOTS) return std::nullopt;
    std::optional<UserFile> file;
    try {
        file = LoadUserFileOfMachine();
    } catch (const CommandError&) {
        return std::nullopt;
    }
    if (!file || SlotIsFree(file->records[slot])) return std::nullopt;
    return RecordName(file->records[slot]);
}

}  // namespace host
