#include "sim/part_catalogue.h"

namespace vorlex::sim {

namespace {
constexpr std::uint32_t k64K = 0x10000;
constexpr std::uint32_t k128K = 0x20000;
using F = PartFamily;
}  // namespace

const std::vector<PartSpec>& partCatalogue() {
    static const std::vector<PartSpec> parts = {
        {"SST39SF010", F::ParallelByteProgram, k128K, 0xBF, 0xB5, {}},
        {"SST39VF512", F::ParallelByteProgram, k64K, 0xBF, 0xD4, {}},
        {"SST39VF010", F::ParallelByteProgram, k128K, 0xBF, 0xD5, {}},
        {"AT49F512", F::ParallelByteProgram, k64K, 0x1F, 0x03, {}},
        {"AT49F010", F::ParallelByteProgram, k128K, 0x1F, 0x17, {}},
        {"AT49F001", F::ParallelByteProgram, k128K, 0x1F, 0x05, {}},
        {"AT49F001T", F::ParallelByteProgram, k128K, 0x1F, 0x04, {}},
        {"AM29LV010", F::ParallelByteProgram, k128K, 0x01, 0x6E, {}},
        {"AM29LV001T", F::ParallelByteProgram, k128K, 0x01, 0xED, {}},
        {"AM29LV001B", F::ParallelByteProgram, k128K, 0x01, 0x6D, {}},
        {"W39L010", F::ParallelByteProgram, k128K, 0xDA, 0x31, {}},
        {"PM39LV010", F::ParallelByteProgram, k128K, 0x9D, 0x1C, {}},
        {"A290011", F::ParallelByteProgram, k128K, 0x37, 0xA1, {}},
        {"SST29EE010", F::ParallelPageWrite, k128K, 0xBF, 0x07, {}},
        {"SST29LE010", F::ParallelPageWrite, k128K, 0xBF, 0x08, {}},
        {"SST29EE512", F::ParallelPageWrite, k64K, 0xBF, 0x5D, {}},
        {"SST29LE512", F::ParallelPageWrite, k64K, 0xBF, 0x3D, {}},
        {"AT29C512", F::ParallelPageWrite, k64K, 0x1F, 0x5D, {}},
        {"AT29LV512", F::ParallelPageWrite, k64K, 0x1F, 0x3D, {}},
        {"W29EE011", F::ParallelPageWrite, k128K, 0xDA, 0xC1, {}},
        {"AT25F512", F::Serial, k64K, 0x1F, 0x40, 9},
        {"AT25F1024", F::Serial, k128K, 0x1F, 0x60, 5},
        {"M25P05", F::Serial, k64K, 0x05, 0x05, 6},
        {"M25P10", F::Serial, k128K, 0x10, 0x10, {}},
        {"SST25VF512", F::Serial, k64K, 0xBF, 0x48, 7},
        {"SST45LF010", F::Serial, k128K, 0xBF, 0x42, {}},
        {"PM25LV512", F::Serial, k64K, 0x9D, 0x7B, 10},
        {"PM25LV010", F::Serial, k128K, 0x9D, 0x7C, 15},
        {"ICE25P05", F::Serial, k64K, 0x9D, 0x01, 10},
    };
    return parts;
}

const PartSpec* findPart(std::string_view name) {
    for (const PartSpec& part : partCatalogue())
        if (part.name == name) return &part;
    return nullptr;
}

}  // namespace vorlex::sim
