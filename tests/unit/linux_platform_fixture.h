// A Linux platform on a fake PCI tree, with its screen, keys and refusals captured.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "platform/linux/linux_platform.h"

namespace vorlex::testing {

// Runs the Linux platform against files in place of hardware and a terminal. options() points its
// paths at the fake tree and passes the descriptors of two temporary files, one holding the keys
// and one taking the screen output. open() builds the platform from these options, screen() reads
// back what it wrote, and its reports collect in refusals. The platform is handed a callback into
// this object and descriptors it owns, so it must be destroyed before the fixture.
class LinuxPlatformFixture {
public:
    explicit LinuxPlatformFixture(std::string keys = {});
    ~LinuxPlatformFixture();

    FakePciTree tree;
    linuxhw::LinuxPlatformOptions options();
    // Opens the platform on the tree as it stands; null with the reason in whyNot.
    std::unique_ptr<linuxhw::LinuxPlatform> open(std::string& whyNot);
    std::unique_ptr<linuxhw::LinuxPlatform> open();

    std::string screen() const;
    std::vector<std::string> refusals;

private:
    std::FILE* screen_ = nullptr;
    std::FILE* keys_ = nullptr;
};

inline LinuxPlatformFixture::LinuxPlatformFixture(std::string keys)
    : screen_(std::tmpfile()), keys_(std::tmpfile()) {
    if (screen_ == nullptr || keys_ == nullptr) throw std::runtime_error("tmpfile failed");
    std::fwrite(keys.data(), 1, keys.size(), keys_);
    // The platform reads through the bare descriptor, past stdio's buffer, so the bytes must be in
    // the file and its offset back at 0.
    std::fflush(keys_);
    std::rewind(keys_);
}

inline LinuxPlatformFixture::~LinuxPlatformFixture() {
    std::fclose(screen_);
    std::fclose(keys_);
}

inline linuxhw::LinuxPlatformOptions LinuxPlatformFixture::options() {
    linuxhw::LinuxPlatformOptions o;
    o.pciRoot = tree.pciRoot();
    o.memoryDevice = tree.memoryFile();
    o.lockdownFile = tree.lockdownFile();
    o.iomemFile = tree.iomemFile();
    o.lockDirectory = tree.lockDirectory();
    o.inputFd = fileno(keys_);
    o.outputFd = fileno(screen_);
    o.terminalOutput = false;
    o.speakerConsoles = {};
    o.report = [this](const std::string& line) { refusals.push_back(line); };
    return o;
}

inline std::unique_ptr<linuxhw::LinuxPlatform> LinuxPlatformFixture::open(std::string& whyNot) {
    return linuxhw::LinuxPlatform::open(options(), whyNot);
}

inline std::unique_ptr<linuxhw::LinuxPlatform> LinuxPlatformFixture::open() {
    std::string why;
    auto platform = open(why);
    if (!platform) throw std::runtime_error("the platform did not open: " + why);
    return platform;
}

inline std::string LinuxPlatformFixture::screen() const {
    std::string text;
    std::fflush(screen_);
    // Opening the /proc entry gives a separate file offset, so reading from the start does not
    // move the place where the platform writes next.
    std::FILE* again = std::fopen(("/proc/self/fd/" + std::to_string(fileno(screen_))).c_str(), "rb");
    if (again == nullptr) return text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, again)) > 0) text.append(buffer, got);
    std::fclose(again);
    return text;
}

}  // namespace vorlex::testing
