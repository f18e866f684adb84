// Test machine directories, laid out on the host.
#include "tests/support/machine_fixture.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// Keeps a temporary host directory that stands for a machine's drives, made by the constructor and
// deleted by the destructor. The methods that take a DOS path turn it into a host path through
// host() before they touch the file system. DOS attributes lie beside a file's content in an
// extended attribute, written as hexadecimal text and parsed back by the two free functions. A
// failure to make the directory, open a file for reading or store an attribute throws.
MachineDir::MachineDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "deskward-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so root_ is taken from it only
    // afterwards.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    std::filesystem::create_directories(root_ / "C" / "WINDOWS" / "SYSTEM");
}

MachineDir::~MachineDir() {
    // The error_code form keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path MachineDir::host(const std::string& dosPath) const {
    std::string path = dosPath;
    std::filesystem::path result = root_;
    std::size_t start = 0;
    // "c:\WINDOWS" becomes C/WINDOWS below the root; a path without a drive is taken to be on C.
    if (path.size() >= 2 && path[1] == ':') {
        result /= std::string(1, static_cast<char>(std::toupper(path[0])));
        start = 2;
    } else {
        result /= "C";
    }
    std::string component;
    for (std::size_t i = start; i <= path.size(); ++i) {
        // The extra round at i == size adds the last component. Empty components, from a leading
        // or doubled separator, are dropped.
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (!component.empty()) result /= component;
            component.clear();
        } else {
            component += path[i];
        }
    }
    return result;
}

void MachineDir::write(const std::string& dosPath, std::string_view content, unsigned attributes) {
    auto file = host(dosPath);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    // Zero stores nothing, so a file rewritten this way keeps the attribute it already had.
    if (attributes != 0) WriteDosAttributes(file, attributes);
}

std::string MachineDir::read(const std::string& dosPath) const {
    std::ifstream in(host(dosPath), std::ios::binary);
    if (!in) throw std::runtime_error("no such file in the test machine: " + dosPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool MachineDir::exists(const std::string& dosPath) const {
    return std::filesystem::exists(host(dosPath));
}

void MachineDir::mkdir(const std::string& dosPath, unsigned attributes) {
    auto dir = host(dosPath);
    std::filesystem::create_directories(dir);
    if (attributes != 0) WriteDosAttributes(dir, attributes);
}

void MachineDir::remove(const std::string& dosPath) { std::filesystem::remove_all(host(dosPath)); }

unsigned MachineDir::attributes(const std::string& dosPath) const {
    return ReadDosAttributes(host(dosPath));
}

void MachineDir::setAttributes(const std::string& dosPath, unsigned attributes) {
    WriteDosAttributes(host(dosPath), attributes);
}

void MachineDir::writeMachineIni(std::string_view content) {
    std::ofstream out(root_ / "machine.ini", std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

unsigned ReadDosAttributes(const std::filesystem::path& hostPath) {
    char value[32] = {};
    ssize_t n = getxattr(hostPath.c_str(), "user.DOSATTRIB", value, sizeof(value) - 1);
    // An absent or empty attribute counts as 0. At most 31 bytes are read, which leaves room for
    // the terminator.
    if (n <= 0) return 0;
    value[n] = '\0';
    return static_cast<unsigned>(std::strtoul(value, nullptr, 16));
}

void WriteDosAttributes(const std::filesystem::path& hostPath, unsigned attributes) {
    char value[16];
    std::snprintf(value, sizeof(value), "0x%x", attributes);
    if (setxattr(hostPath.c_str(), "user.DOSATTRIB", value, std::char_traits<char>::length(value),
                 0) != 0) {
        throw std::runtime_error("cannot set user.DOSATTRIB on " + hostPath.string());
    }
}

std::vector<std::string> HostNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    // Directory iteration has no fixed order, so sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
