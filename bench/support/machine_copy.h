// Copies of machine directories for the benchmarks: every measured start gets
// a machine of its own, laid out afresh with the DOS attributes of the original.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// Copies the machine directory `from` into `to` (created when missing), file
// by file, with each entry's user.DOSATTRIB attribute.
void CopyMachine(const std::filesystem::path& from, const std::filesystem::path& to);

// A temporary directory that is removed with everything in it when it goes.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix = "deskward-bench");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The host path of an entry named case-insensitively below root ("C/WINDOWS/win.ini"
// finds C/WINDOWS/WIN.INI); empty when some component does not exist.
std::filesystem::path FindHostPath(const std::filesystem::path& root, const std::string& relative);

}  // namespace bench
