// A loop device over an image file: the block device a real disk in a USB
// adapter would be, for the tests that change a disk through /dev. Made with
// losetup where the machine allows it (root, loop support); otherwise it says
// why not, and the test skips with that reason.
#pragma once

#include <filesystem>
#include <string>

namespace disktest {

// While any loop device of a test program exists, the program holds a lock
// file that every other test program waits for: loop devices are few and
// shared by the machine, and a losetup of another test that tries the device
// a test works on has it open meanwhile (deskward waits a moment for such a
// program, then calls the disk in use).
class LoopDevice {
  public:
    // Attaches the image to the first free loop device, or to `at` (e.g.
    // /dev/loop3) when given.
    explicit LoopDevice(const std::filesystem::path& image, bool readOnly = false,
                        const std::string& at = "");
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attached() const { return !device_.empty(); }
    const std::string& device() const { return device_; }
    // Why no device could be made ("" when one was).
    const std::string& whyNot() const { return whyNot_; }

  private:
    std::string device_;
    std::string whyNot_;
};

// Whether deskward refused to change a block device as a thing it does not do
// (rather than as a fault of the disk), from its one line.
bool RefusedAsUnsupported(const std::string& err);

}  // namespace disktest
