// The tests' own disks, made and read with the real tools.
#include "tests/host/image_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/shell_quote.h"

namespace disktest {

namespace fs = std::filesystem;

Shell Sh(const std::string& line) {
    Shell result;
    const std::string full = "(" + line + ") 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string MustSh(const std::string& line) {
    Shell r = Sh(line);
    EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.out;
    return r.out;
}

std::string Q(const std::string& word) { return testsupport::ShellQuote(word); }

void MakeBareFat(const fs::path& image, int megabytes, int bits) {
    MustSh("rm -f " + Q(image) + " && truncate -s " + std::to_string(megabytes) + "M " + Q(image) +
           " && mkfs.fat -F " + std::to_string(bits) + " " + Q(image) + " >/dev/null");
}

void MakeMbrDisk(const fs::path& image, int megabytes, const std::string& table) {
    MustSh("rm -f " + Q(image) + " && truncate -s " + std::to_string(megabytes) + "M " + Q(image) +
           " && printf 'label: dos\\n" + table + "' | sfdisk -q " + Q(image));
}

void FormatAt(const fs::path& image, std::uint64_t startSector, std::uint64_t sectors, int bits) {
    const fs::path part = image.string() + ".part";
    MustSh("truncate -s " + std::to_string(sectors * 512) + " " + Q(part) + " && mkfs.fat -F " +
           std::to_string(bits) + " -h " + std::to_string(startSector) + " " + Q(part) +
           " >/dev/null && dd if=" + Q(part) + " of=" + Q(image) + " bs=512 seek=" +
           std::to_string(startSector) + " conv=notrunc status=none && rm -f " + Q(part));
}

void CopyDefaultMachineOnto(const std::string& mtoolsImage, const fs::path& scratch) {
    const fs::path machine = scratch / "made";
    MustSh("rm -rf " + Q(machine) + " && printf 'OWNER1\\n' | " + Q(DESKWARD_BINARY) + " init " +
           Q(machine) + " --owner-password-stdin >/dev/null");
    MustSh("cd " + Q(machine / "C") + " && mcopy -s -m -i " + Q(mtoolsImage) + " * ::/");
}

bool FsckClean(const fs::path& image, std::uint64_t offset, std::string* report) {
    const fs::path part = image.string() + ".check";
    Shell r =
        Sh("dd if=" + Q(image) + " of=" + Q(part) + " bs=512 skip=" + std::to_string(offset / 512) +
           " status=none && fsck.fat -n " + Q(part) + "; rc=$?; rm -f " + Q(part) + "; exit $rc");
    if (report != nullptr) *report = r.out;
    return r.exitCode == 0;
}

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Bytes(const fs::path& file, std::uint64_t offset, std::uint64_t length) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string out(length, '\0');
    in.read(out.data(), std::streamsize(length));
    out.resize(std::size_t(in.gcount()));
    return out;
}

bool HoldsWorkFolder(const fs::path& tmp) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec)) {
        if (entry.path().filename().string().rfind("deskward-disk-", 0) == 0) return true;
    }
    return false;
}

LoopDevicesHeld::LoopDevicesHeld()
    : fd_(::open("/tmp/deskward-disk-tests-loop.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

LoopDevicesHeld::~LoopDevicesHeld() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace disktest
