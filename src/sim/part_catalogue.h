// The flash parts the simulator models, by the names machine files use (upper case, as the
// part is marked). One row a part; behaviour lives in one model per family.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlex::sim {

enum class PartFamily {
    ParallelByteProgram,  // JEDEC byte program after chip erase
    ParallelPageWrite,    // 128-byte page write with software data protection
    Serial,               // SPI
};

struct PartSpec {
    std::string_view name;
    PartFamily family;
    std::uint32_t size;
    std::uint8_t maker;   // JEDEC maker code (parallel parts)
    std::uint8_t device;  // JEDEC device code (parallel parts)
    std::optional<int> atiStrap;  // ATI ROM strap code by default (serial parts)
};

const std::vector<PartSpec>& partCatalogue();
// The row of a part, or null for a name the catalogue does not hold.
const PartSpec* findPart(std::string_view name);

}  // namespace vorlex::sim
