// Loop devices through losetup.
#include "tests/disk/loop_device.h"

#include "tests/disk/disk_tools.h"

namespace disktest {

LoopDevice::LoopDevice(const std::filesystem::path& image, bool readOnly) {
    ToolResult made =
        Shell(std::string("losetup -f --show ") + (readOnly ? "-r " : "") + Quote(image));
    if (made.exitCode != 0 || made.out.rfind("/dev/", 0) != 0) {
        whyNot_ = "losetup could not make a loop device here (exit " +
                  std::to_string(made.exitCode) + "): " + made.err;
        return;
    }
    device_ = made.out.substr(0, made.out.find('\n'));
}

LoopDevice::~LoopDevice() {
    if (!device_.empty()) Shell("losetup -d " + Quote(device_));
}

bool RefusedAsUnsupported(const std::string& err) {
    return err.find("not supported") != std::string::npos;
}

}  // namespace disktest
