// Program Manager group files (.GRP, the Windows 3.x format) for the
// benchmark machines: a group's title and its items' titles and command lines.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct GroupItem {
    std::string title;
    std::string commandLine;
};

// The bytes of a group file holding these items, in order.
std::string GroupFileBytes(const std::string& title, const std::vector<GroupItem>& items);

}  // namespace bench
