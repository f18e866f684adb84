// Builds user files and orvward.ini texts for the tests of the accounts, the
// login and whole starts: records as the product's account program writes
// them, passwords scrambled.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "deskward.h"

namespace systemtest {

// Copies at most capacity - 1 characters of text into a zeroed field.
inline void CopyField(char* field, std::size_t capacity, const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), capacity - 1));
}

inline USERRECORD MakeAccount(const std::string& name, const std::string& plainPassword,
                              WORD level) {
    USERRECORD record;
    std::memset(&record, 0, sizeof(record));
    CopyField(record.Name, NAME_SIZE, name);
    CopyField(record.Password, PASSWORD_SIZE, plainPassword);
    ScramblePassword(record.Password);
    record.Level = level;
    return record;
}

inline std::string UserFileHeaderText() {
    return std::string(
               "OrvaneWard V2.0\nConfiguration File\nHolds user accounts - do not hand edit\n") +
           std::string(47, ' ') + "\n\n" + std::string(1, '\0');
}

// A whole user file: the header, then the given records in slots 0, 1, ...,
// then free slots up to 99.
inline std::string UserFileWith(const std::vector<USERRECORD>& records) {
    std::string file = UserFileHeaderText();
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        USERRECORD record;
        std::memset(&record, 0, sizeof(record));
        if (slot < static_cast<int>(records.size()))
            record = records[static_cast<std::size_t>(slot)];
        file.append(reinterpret_cast<const char*>(&record), sizeof(record));
    }
    return file;
}

// The scrambled form of a password as hexadecimal digits: the OwnerPassword setting.
inline std::string OwnerPasswordSetting(const std::string& plain) {
    char field[PASSWORD_SIZE] = {};
    CopyField(field, PASSWORD_SIZE, plain);
    ScramblePassword(field);
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < std::strlen(field); ++i) {
        unsigned char b = static_cast<unsigned char>(field[i]);
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

inline constexpr const char* kUserFilePath = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG";
inline constexpr const char* kLogPath = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.LOG";
inline constexpr const char* kSettingsPath = "C:\\WINDOWS\\ORVWARD.INI";

}  // namespace systemtest
