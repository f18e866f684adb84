// The parsed INI files of one session, trusted as Windows 3.1 trusts them.
//
// WIN.INI is read once and then trusted: a change that reaches the file by any
// other route (a copy through the C runtime or _lwrite) is seen only after the
// flush, WriteProfileString(NULL, NULL, NULL), and a write through the profile
// functions edits the copy in memory and writes it out whole, as Windows does,
// over whatever the other route left there.
//
// Private files are cached one at a time: the one last used is trusted in the
// same way, until it is flushed or another private file is used.  Windows 3.1
// also looks at that file's time again once two seconds have passed; this
// platform never does, so a missing flush shows in every run instead of only
// in those that happen to be fast, and every outcome it gives is one that
// Windows 3.1 gives to a program that runs in less than two seconds.  A file
// that is no longer the trusted one is compared with the disk by its stamp
// (size, modification time, inode and the machine's own last change) when it
// is used again, as Windows reads a file afresh when it changes files.
//
// Reading a file again costs a parse only when its text changed: a flushed or
// rewritten file that holds the same text keeps its parse.  A write leaves
// the document it wrote as the cached one, with no parse.  A new session
// starts with nothing cached.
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

    // The document of a file as this session sees it.  doc is left null when
    // the file is missing or cannot be read.  A write may edit the document in
    // place and then store it.
    Load load(Machine& machine, const std::string& fullPath, IniDocument*& doc);

    // Writes an edited document (the cached one or a new one) to the file and
    // keeps it as the cached copy.  On failure the file is as it was; the cache
    // drops its copy, so that the next call reads the file again.
    bool store(Machine& machine, const std::string& fullPath, IniDocument& doc);

    // The flush of WritePrivateProfileString, for one file or for every file:
    // the next use reads the file from disk again, whatever its stamp says.
    void flush(const std::string& fullPath);
    void flushAll();

  private:
    struct Cached {
        bool exists = false;   // false: the file was missing when last looked at
        bool flushed = false;  // read the file again at the next use
        FileStamp stamp;
        IniDocument doc;
    };
    bool isWinIni(Machine& machine, const std::string& fullPath);
    bool trusted(Machine& machine, const std::string& fullPath, const Cached& cached);
    void use(Machine& machine, const std::string& fullPath);

    std::map<std::string, Cached> files_;
    std::string winIni_;          // the full path of WIN.INI, found on first use
    std::string trustedPrivate_;  // the one private file trusted as it is cached
};

}  // namespace platform::profile
