// Loop devices through losetup.
#include "tests/disk/loop_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/disk/disk_tools.h"

namespace disktest {

namespace {

// The lock of the loop devices, shared by every LoopDevice of this process.
int lockHolders = 0;
int lockFd = -1;

void HoldLoopLock() {
    if (lockHolders++ > 0) return;
    lockFd = ::open("/tmp/deskward-disk-tests-loop.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
}

void ReleaseLoopLock() {
    if (--lockHolders > 0) return;
    if (lockFd >= 0) ::close(lockFd);
    lockFd = -1;
}

}  // namespace

LoopDevice::LoopDevice(const std::filesystem::path& image, bool readOnly, const std::string& at) {
    HoldLoopLock();
    ToolResult made = Shell(std::string("losetup ") + (at.empty() ? "-f " : Quote(at) + " ") +
                            "--show " + (readOnly ? "-r " : "") + Quote(image));
    if (made.exitCode != 0 || made.out.rfind("/dev/", 0) != 0) {
        whyNot_ = "losetup could not make a loop device here (exit " +
                  std::to_string(made.exitCode) + "): " + made.err;
        return;
    }
    device_ = made.out.substr(0, made.out.find('\n'));
}

LoopDevice::~LoopDevice() {
    if (!device_.empty()) Shell("losetup -d " + Quote(device_));
    ReleaseLoopLock();
}

bool RefusedAsUnsupported(const std::string& err) {
    return err.find("not supported") != std::string::npos;
}

}  // namespace disktest
