/*
 * Lists PCI functions by walking the devices directory under a sysfs root. An entry whose name
 * parses as an address gets its header, driver name and ROM window size from the files beside it.
 * What cannot be read is left empty or 0, so one unreadable file does not drop the function from
 * the list.
 */
#include "front_end/linux_pci_survey.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/linux/sysfs_tree.h"

namespace vorlex::linuxhw {
namespace {

constexpr std::streamsize kHeaderBytes = 256;

// "0000:01:00.0" into its parts; false for any other name.
bool parseFunctionName(const std::string& name, SurveyedFunction& f) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    char end = 0;
    // The final %c catches trailing text: 0000:01:00.0 converts four fields, while 0000:01:00.0x
    // converts five and is refused.
    if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &device, &function, &end) != 4) return false;
    f.domain = static_cast<std::uint16_t>(domain);
    f.bus = static_cast<std::uint8_t>(bus);
    f.device = static_cast<std::uint8_t>(device);
    f.function = static_cast<std::uint8_t>(function);
    return true;
}

std::vector<std::uint8_t> readHeader(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kHeaderBytes));
    if (!in) return {};
    in.read(reinterpret_cast<char*>(bytes.data()), kHeaderBytes);
    // Shrinks the buffer to what was really read, so callers must check the size before using a
    // header field.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string driverOf(const std::filesystem::path& directory) {
    std::error_code error;
    // The driver entry is a link whose last path component is the driver's name. An unbound
    // function has no link and gives an empty string.
    const std::filesystem::path target = std::filesystem::read_symlink(directory / "driver", error);
    return error ? std::string() : target.filename().string();
}

std::uint64_t romWindowSize(const std::filesystem::path& directory) {
    std::ifstream in(directory / "resource");
    if (!in) return 0;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto table = parseResourceTable(text);
    // A table too short to have a ROM entry counts as no window, like a missing or unparsable one.
    if (!table || table->size() <= static_cast<std::size_t>(kRomResourceIndex)) return 0;
    return (*table)[kRomResourceIndex].size();
}

}  // namespace

std::vector<SurveyedFunction> surveyPciFunctions(const std::string& pciRoot) {
    std::vector<SurveyedFunction> functions;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(pciRoot + "/devices", error)) {
        SurveyedFunction f;
        if (!parseFunctionName(entry.path().filename().string(), f)) continue;
        f.config = readHeader(entry.path() / "config");
        f.driver = driverOf(entry.path());
        f.romBarSize = romWindowSize(entry.path());
        functions.push_back(std::move(f));
    }
    return functions;
}

}  // namespace vorlex::linuxhw
