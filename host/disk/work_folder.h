// The private folder a command on a disk works in: made 0700 under the
// temporary directory, and removed when the command ends, however it ends.
// A small helper process waits for the command's end (the close of a pipe, so
// a crash, Ctrl+C at the dialog or SIGKILL ends it too) and then removes the
// folder and any replacement image the command left half made.
#pragma once

#include <sys/types.h>

#include <string>

namespace host::disk {

class WorkFolder {
  public:
    // Makes the folder; failure is a CommandError (exit 1) naming `forWhat`.
    explicit WorkFolder(const std::string& forWhat);
    ~WorkFolder();  // removes the folder now
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& path() const { return path_; }

    // A file outside the folder that the helper removes too if the command
    // dies before it says otherwise (a replacement image before its rename).
    void removeIfLeft(const std::string& file);
    void keep(const std::string& file);  // it was renamed into place: leave its name be

  private:
    void tell(char what, const std::string& file);
    std::string path_;
    int pipe_ = -1;
    pid_t helper_ = -1;
};

}  // namespace host::disk
