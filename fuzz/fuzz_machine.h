// Shared by the fuzz targets: one small machine directory per fuzzing process,
// made on first use and removed when the process ends, and the fuzzer's bytes
// taken apart into the pieces a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/machine_fixture.h"

namespace fuzzsupport {

// The process's machine: C:\, C:\WINDOWS and C:\WINDOWS\SYSTEM, laid out by
// `lay` the first time it is asked for.
template <class Lay>
testsupport::MachineDir& Machine(Lay lay) {
    static std::unique_ptr<testsupport::MachineDir> machine = [&] {
        auto made = std::make_unique<testsupport::MachineDir>();
        lay(*made);
        return made;
    }();
    return *machine;
}

// Reads the fuzzer's bytes front to back: bytes, 16-bit numbers and texts of
// a length given by the byte before them; past the end everything reads as 0.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned word() {
        unsigned low = byte();
        return low | (static_cast<unsigned>(byte()) << 8);
    }
    std::string text(std::size_t limit) {
        std::size_t length = byte() % (limit + 1);
        std::string out;
        while (out.size() < length && !empty()) out.push_back(static_cast<char>(byte()));
        return out;
    }
    std::string rest() {
        std::string out(reinterpret_cast<const char*>(data_ + at_), at_ < size_ ? size_ - at_ : 0);
        at_ = size_;
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzzsupport
