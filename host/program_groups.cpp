// Finding the groups of Program Manager and their titles.
#include "host/program_groups.h"

#include <cstring>
#include <vector>

#include "host/group_file.h"
#include "host/machine_access.h"
#include "lockdown/lock_definition.h"
#include "windows.h"

namespace host {

int GroupNumberOfKey(const std::string& key) {
    int value = GroupNumber(key.c_str());
    return value >= 0 && value < 100 ? value : -1;
}

std::vector<std::string> ProfileKeys(const char* section, const char* file) {
    // Grows until the whole list fits: a cut list ends its last key short.
    for (int size = 4096; size <= 1 << 20; size *= 4) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        // With a NULL key the call returns the names of all keys, each ended by a NUL.
        int length = GetPrivateProfileString(section, NULL, "", buffer.data(), size, file);
        // A cut list reports size - 2, so 4094 of 4096 means trying again with 16384. A list that
        // just fits is read again too, which costs only time.
        if (length >= size - 2) continue;
        std::vector<std::string> keys;
        for (int at = 0; at < length;) {
            std::string key(buffer.data() + at);
            at += static_cast<int>(key.size()) + 1;
            if (!key.empty()) keys.push_back(key);
        }
        return keys;
    }
    // A list that does not fit in 1 MB counts as empty.
    return {};
}

std::string ProfileValue(const char* section, const std::string& key, const char* file) {
    for (int size = 1024; size <= 1 << 20; size *= 4) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        int length = GetPrivateProfileString(section, key.c_str(), "", buffer.data(), size, file);
        // A single value that was cut reports size - 1, one more than a key list does, hence the
        // different test.
        if (length < size - 1) return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    return "";
}

std::vector<ProgramGroup> ProgramGroups() {
    std::vector<ProgramGroup> groups;
    for (const char* section : {GROUPS_SECTION, PARKING_SECTION}) {
        for (const std::string& key : ProfileKeys(section, PROGMAN_FILE)) {
            ProgramGroup group;
            group.key = key;
            group.number = GroupNumberOfKey(key);
            group.path = ProfileValue(section, key, PROGMAN_FILE);
            group.parked = std::strcmp(section, PARKING_SECTION) == 0;
            group.startup = IsStartupGroupFile(group.path.c_str()) != FALSE;
            // "Order" is Program Manager's own key, not a group.
            if (!group.path.empty() && group.path.find_first_of(":\\.") != std::string::npos) {
                std::optional<std::string> bytes;
                try {
                    bytes = ReadFileBytes(group.path, kGroupFileLimit);
                } catch (const std::exception&) {
                }
                if (bytes) group.title = GroupTitle(*bytes);
            }
            groups.push_back(group);
        }
    }
    return groups;
}

std::string GroupLabel(const ProgramGroup& group) {
    if (group.title) return *group.title;
    return group.key + " (" + group.path + ")";
}

std::string GroupNumberLabel(const std::vector<ProgramGroup>& groups, int number) {
    for (const ProgramGroup& group : groups) {
        // A match without a title is passed over, so a later group with the same number, perhaps a
        // parked one, can still supply the name.
        if (group.number == number && group.title) return *group.title;
    }
    return "group " + std::to_string(number);
}

}  // namespace host
