// Writes an initramfs for the test guest: an uncompressed "newc" archive, which the kernel
// unpacks into its root file system before it runs /init.
//
//   make_initramfs OUTPUT MANIFEST
//
// Each manifest line is one entry, fields separated by spaces:
//   dir  GUEST_PATH MODE
//   file GUEST_PATH MODE HOST_PATH
//   slink GUEST_PATH TARGET
//   nod  GUEST_PATH MODE c|b MAJOR MINOR
// MODE is octal permission bits. Parent directories must come before what they hold.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fields of a newc header, in order, each eight hexadecimal digits after the magic.
struct Entry {
    std::string name;
    std::uint32_t mode = 0;
    std::uint32_t rdevMajor = 0;
    std::uint32_t rdevMinor = 0;
    std::string data;
};

constexpr const char* kNewcMagic = "070701";
constexpr std::size_t kAlignment = 4;

void pad(std::string& out) {
    while (out.size() % kAlignment != 0) out.push_back('\0');
}

void append(std::string& out, const Entry& entry, std::uint32_t inode) {
    char header[6 + 13 * 8 + 1];
    const std::uint32_t nameSize = static_cast<std::uint32_t>(entry.name.size() + 1);
    std::snprintf(header, sizeof header, "%s%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X",
                  kNewcMagic, inode, entry.mode, 0u, 0u, 1u, 0u,
                  static_cast<std::uint32_t>(entry.data.size()), 0u, 0u, entry.rdevMajor,
                  entry.rdevMinor, nameSize, 0u);
    out += header;
    out += entry.name;
    out.push_back('\0');
    pad(out);
    out += entry.data;
    pad(out);
}

bool readHostFile(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Archive names carry no leading slash.
std::string archiveName(const std::string& guestPath) {
    return guestPath.size() > 1 && guestPath[0] == '/' ? guestPath.substr(1) : guestPath;
}

bool parseLine(const std::string& line, Entry& entry, std::string& whyNot) {
    std::istringstream fields(line);
    std::string kind, path, mode;
    fields >> kind >> path;
    entry.name = archiveName(path);
    if (kind == "slink") {
        std::string target;
        fields >> target;
        entry.mode = S_IFLNK | 0777;
        entry.data = target;
        return !target.empty() || (whyNot = "a link without target", false);
    }
    fields >> mode;
    const std::uint32_t permissions = static_cast<std::uint32_t>(std::stoul(mode, nullptr, 8));
    if (kind == "dir") {
        entry.mode = S_IFDIR | permissions;
        return true;
    }
    if (kind == "file") {
        std::string host;
        fields >> host;
        entry.mode = S_IFREG | permissions;
        return readHostFile(host, entry.data) || (whyNot = "cannot read " + host, false);
    }
    if (kind == "nod") {
        std::string type;
        fields >> type >> entry.rdevMajor >> entry.rdevMinor;
        entry.mode = (type == "b" ? S_IFBLK : S_IFCHR) | permissions;
        return true;
    }
    whyNot = "unknown entry kind \"" + kind + "\"";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_initramfs OUTPUT MANIFEST\n";
        return 2;
    }
    std::ifstream manifest(argv[2]);
    if (!manifest) {
        std::cerr << "make_initramfs: cannot read " << argv[2] << "\n";
        return 2;
    }
    std::string archive;
    std::uint32_t inode = 1;
    std::string line;
    for (int number = 1; std::getline(manifest, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        Entry entry;
        std::string whyNot;
        try {
            if (!parseLine(line, entry, whyNot)) {
                std::cerr << "make_initramfs: " << argv[2] << ":" << number << ": " << whyNot << "\n";
                return 2;
            }
        } catch (const std::exception&) {
            std::cerr << "make_initramfs: " << argv[2] << ":" << number << ": bad mode\n";
            return 2;
        }
        append(archive, entry, inode++);
    }
    append(archive, Entry{"TRAILER!!!", 0, 0, 0, {}}, 0);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    if (!out) {
        std::cerr << "make_initramfs: cannot write " << argv[1] << "\n";
        return 2;
    }
    return 0;
}
