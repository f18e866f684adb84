// A small machine directory for a test: lays out just the files a case needs,
// with their DOS attributes, and reads them back from the host side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class MachineDir {
  public:
    // A fresh temporary machine with C:\, C:\WINDOWS and C:\WINDOWS\SYSTEM.
    MachineDir();
    ~MachineDir();
    MachineDir(const MachineDir&) = delete;
    MachineDir& operator=(const MachineDir&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string rootString() const { return root_.string(); }

    // The host path of a DOS path such as "C:\\WINDOWS\\WIN.INI", its components
    // taken as spelled (drive folder = the drive letter).
    std::filesystem::path host(const std::string& dosPath) const;

    void write(const std::string& dosPath, std::string_view content, unsigned attributes = 0);
    std::string read(const std::string& dosPath) const;
    bool exists(const std::string& dosPath) const;
    void mkdir(const std::string& dosPath, unsigned attributes = 0);
    void remove(const std::string& dosPath);

    // DOS attributes as stored in user.DOSATTRIB (0 when absent).
    unsigned attributes(const std::string& dosPath) const;
    void setAttributes(const std::string& dosPath, unsigned attributes);

    void writeMachineIni(std::string_view content);

  private:
    std::filesystem::path root_;
};

// The names of what a host folder holds, sorted.
std::vector<std::string> HostNames(const std::filesystem::path& dir);

// Reads or writes the user.DOSATTRIB extended attribute of a host file.
unsigned ReadDosAttributes(const std::filesystem::path& hostPath);
void WriteDosAttributes(const std::filesystem::path& hostPath, unsigned attributes);

}  // namespace testsupport
