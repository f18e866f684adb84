// The parsed INI files of one session.  Every use revalidates a cached file
// against the file on disk by its stamp (size, modification time, inode), so a
// change made by any other route is seen at the next call, while an unchanged
// file is parsed only once, also across flushes and rewrites of the same text.
// Writes go to disk atomically through the machine, and the cache then holds
// what was written.
#pragma once

#include <map>
#include <string>

#include "platform/kernel/profile/ini_document.h"
#include "platform/machine/machine.h"

namespace platform::profile {

// The full DOS path of a profile file: a bare name lives in the Windows
// directory, a name with a drive or a directory is resolved by the machine.
// False when there is no usable name.
bool ResolveProfilePath(Machine& machine, const char* fileName, std::string& fullPath);

class ProfileCache {
  public:
    enum class Load { Found, Missing, Unreadable };

    // The document of a file as it stands on disk now.  doc is left null when
    // the file is missing or cannot be read.  A write may edit the document in
    // place and then store it.
    Load load(Machine& machine, const std::string& fullPath, IniDocument*& doc);

    // Writes an edited document (the cached one or a new one) to the file and
    // keeps it as the cached copy.  On failure the file is as it was; the cache
    // drops its copy, so that the next call reads the file again.
    bool store(Machine& machine, const std::string& fullPath, IniDocument& doc);

    // The flush of WritePrivateProfileString, for one file or for every file:
    // the next use reads the file from disk again, whatever its stamp says.
    // Whenever a file is read again, its parse is kept when the text read is
    // the very text it was made from, so a flushed or rewritten file whose
    // text is unchanged costs a read and no new parse.
    void forget(const std::string& fullPath);
    void forgetAll();

  private:
    struct Cached {
        FileStamp stamp;
        IniDocument doc;
        std::string text;     // what doc was parsed from or written as
        bool reread = false;  // flushed: compare the file's text before trusting the stamp
    };
    std::map<std::string, Cached> files_;
};

}  // namespace platform::profile
