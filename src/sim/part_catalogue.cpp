/*
 * Holds the table of simulated flash parts and a lookup by exact part name. The table is built on
 * the first call and then shared by reference, so the lookup hands out pointers into that one
 * table, not copies. A row sets just the fields its part needs, and a field left out keeps the
 * default from PartSpec, where 0 or false means the part lacks that feature. The family decides
 * which fields matter: parallel rows carry an unlock address mask, page EEPROM rows add load and
 * idle limits, and serial rows name a dialect.
 */
#include "sim/part_catalogue.h"

namespace vorlex::sim {

namespace {
// Sizes are in bytes, not bits: 0x10000 is 65536 bytes, the capacity of the parts marked 512,
// since 512 Kbit divided by 8 is 64 KiB.
constexpr std::uint32_t k64K = 0x10000;
constexpr std::uint32_t k128K = 0x20000;
// The time fields of PartSpec count microseconds, so a row writes 70 * kMs for 70 ms and gets
// 70000. A bare number such as 14 is already microseconds.
constexpr std::uint32_t kMs = 1000;  // microseconds
// A 32-bit count of microseconds reaches about 4294 seconds; the longest time in the table, 10 *
// kS, is 10000000 and fits easily.
constexpr std::uint32_t kS = 1000 * kMs;
// Page size of the page-write rows. A 128 KiB part has 131072 / 128 = 1024 such pages, so at 5 ms
// a page the write cycles of a full image add up to about 5.1 seconds. The serial rows give their
// own page sizes as plain numbers.
constexpr std::uint32_t kEepromPage = 128;
using F = PartFamily;
using D = SerialDialect;

// Chip erase opcodes of the serial makers.
constexpr std::uint8_t kChipErase60 = 0x60;
// The AT25F rows use this opcode; they are otherwise of the Standard dialect, which is why the
// opcode is a field of the row and not part of the dialect.
constexpr std::uint8_t kChipErase62 = 0x62;
// Shared by the M25P, PM25LV and ICE25P05 rows. SST45LF010 takes none of these three constants:
// its opcode field stays 0, and its erase belongs to the Sst45 dialect.
constexpr std::uint8_t kChipEraseC7 = 0xC7;
}  // namespace

// Figures are the datasheets' typical values. Where a datasheet gives only a range or a
// sister part's figure, the row says which was taken.
const std::vector<PartSpec>& partCatalogue() {
    // Being a function-local static, the table is initialised once, even when several threads make
    // the first call together. Designated initialisers must follow the order in which PartSpec
    // declares its fields, so moving a field there breaks rows here. A device code alone does not
    // single out a part: 0x5D stands in both the SST29EE512 and AT29C512 rows, and only the maker,
    // 0xBF or 0x1F, tells them apart. Strap codes repeat too: PM25LV512 and ICE25P05 both have 10.
    static const std::vector<PartSpec> parts = {
        // Parallel, byte program after chip erase.
        {.name = "SST39SF010", .family = F::ParallelByteProgram, .size = k128K, .maker = 0xBF, .device = 0xB5,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 14, .chipEraseUs = 70 * kMs},
        {.name = "SST39VF512", .family = F::ParallelByteProgram, .size = k64K, .maker = 0xBF, .device = 0xD4,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 14, .chipEraseUs = 70 * kMs},
        {.name = "SST39VF010", .family = F::ParallelByteProgram, .size = k128K, .maker = 0xBF, .device = 0xD5,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 14, .chipEraseUs = 70 * kMs},
        {.name = "AT49F512", .family = F::ParallelByteProgram, .size = k64K, .maker = 0x1F, .device = 0x03,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 10, .chipEraseUs = 10 * kS},
        {.name = "AT49F010", .family = F::ParallelByteProgram, .size = k128K, .maker = 0x1F, .device = 0x17,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 50, .chipEraseUs = 10 * kS},
        {.name = "AT49F001", .family = F::ParallelByteProgram, .size = k128K, .maker = 0x1F, .device = 0x05,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 50, .chipEraseUs = 10 * kS},
        {.name = "AT49F001T", .family = F::ParallelByteProgram, .size = k128K, .maker = 0x1F, .device = 0x04,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 50, .chipEraseUs = 10 * kS},
        {.name = "AM29LV010", .family = F::ParallelByteProgram, .size = k128K, .maker = 0x01, .device = 0x6E,
         .commandAddressMask = kDecodeA10toA0, .byteProgramUs = 9, .chipEraseUs = 1 * kS},
        {.name = "AM29LV001T", .family = F::ParallelByteProgram, .size = k128K, .maker = 0x01, .device = 0xED,
         .commandAddressMask = kDecodeA10toA0, .byteProgramUs = 9, .chipEraseUs = 1 * kS},
        {.name = "AM29LV001B", .family = F::ParallelByteProgram, .size = k128K, .maker = 0x01, .device = 0x6D,
         .commandAddressMask = kDecodeA10toA0, .byteProgramUs = 9, .chipEraseUs = 1 * kS},
        {.name = "W39L010", .family = F::ParallelByteProgram, .size = k128K, .maker = 0xDA, .device = 0x31,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 20, .chipEraseUs = 100 * kMs},
        {.name = "PM39LV010", .family = F::ParallelByteProgram, .size = k128K, .maker = 0x9D, .device = 0x1C,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 20, .chipEraseUs = 100 * kMs},
        {.name = "A290011", .family = F::ParallelByteProgram, .size = k128K, .maker = 0x37, .device = 0xA1,
         .commandAddressMask = kDecodeA14toA0, .byteProgramUs = 35, .chipEraseUs = 2 * kS},

        // Parallel, 128-byte page write with software data protection.
        {.name = "SST29EE010", .family = F::ParallelPageWrite, .size = k128K, .maker = 0xBF, .device = 0x07,
         .commandAddressMask = kDecodeA14toA0, .pageSize = kEepromPage, .pageProgramUs = 5 * kMs,
         .byteLoadLimitUs = 100, .writeStartIdleUs = 100},
        {.name = "SST29LE010", .family = F::ParallelPageWrite, .size = k128K, .maker = 0xBF, .device = 0x08,
         .commandAddressMask = kDecodeA14toA0, .pageSize = kEepromPage, .pageProgramUs = 5 * kMs,
         .byteLoadLimitUs = 100, .writeStartIdleUs = 100},
        {.name = "SST29EE512", .family = F::ParallelPageWrite, .size = k64K, .maker = 0xBF, .device = 0x5D,
         .commandAddressMask = kDecodeA14toA0, .pageSize = kEepromPage, .pageProgramUs = 5 * kMs,
         .byteLoadLimitUs = 100, .writeStartIdleUs = 100},
        {.name = "SST29LE512", .family = F::ParallelPageWrite, .size = k64K, .maker = 0xBF, .device = 0x3D,
         .commandAddressMask = kDecodeA14toA0, .pageSize = kEepromPage, .pageProgramUs = 5 * kMs,
         .byteLoadLimitUs = 100, .writeStartIdleUs = 100},
        {.name = "AT29C512", .family = F::ParallelPageWrite, .size = k64K, .maker = 0x1F, .device = 0x5D,
         .commandAddressMask = kDecodeA14toA0, .pageSize = kEepromPage, .pageProgramUs = 10 * kMs,
         .byteLoadLimitUs = 150, .writeStartIdleUs = 150},
        {.name = "AT29LV512", .family = F::ParallelPageWrite, .size = k64K, .maker = 0x1F, .device = 0x3D,
         .commandAddressMask = kDecodeA14toA0, .pageSize = kEepromPage, .pageProgramUs = 20 * kMs,
         .byteLoadLimitUs = 150, .writeStartIdleUs = 150},
        {.name = "W29EE011", .family = F::ParallelPageWrite, .size = k128K, .maker = 0xDA, .device = 0xC1,
         .commandAddressMask = kDecodeA14toA0, .pageSize = kEepromPage, .pageProgramUs = 10 * kMs,
         .chipEraseUs = 50 * kMs, .byteLoadLimitUs = 200, .writeStartIdleUs = 300},

        // Serial (SPI).
        {.name = "AT25F512", .family = F::Serial, .size = k64K, .maker = 0x1F, .device = 0x40, .atiStrap = 9,
         .pageSize = 128, .byteProgramUs = 60, .chipEraseUs = 2 * kS, .dialect = D::Standard,
         .chipEraseOpcode = kChipErase62, .answersRdid15 = true},
        // Byte program 20-60 us: the lower figure, the datasheet's typical one.
        {.name = "AT25F1024", .family = F::Serial, .size = k128K, .maker = 0x1F, .device = 0x60, .atiStrap = 5,
         .pageSize = 256, .byteProgramUs = 20, .chipEraseUs = 2 * kS, .dialect = D::Standard,
         .chipEraseOpcode = kChipErase62, .answersRdid15 = true},
        {.name = "M25P05", .family = F::Serial, .size = k64K, .maker = 0x05, .device = 0x05, .atiStrap = 6,
         .pageSize = 128, .pageProgramUs = 3 * kMs, .chipEraseUs = 2 * kS, .dialect = D::Standard,
         .chipEraseOpcode = kChipEraseC7, .statusWriteUs = 5 * kMs, .answersRes = true},
        {.name = "M25P10", .family = F::Serial, .size = k128K, .maker = 0x10, .device = 0x10, .atiStrap = {},
         .pageSize = 128, .pageProgramUs = 3 * kMs, .chipEraseUs = 2 * kS, .dialect = D::Standard,
         .chipEraseOpcode = kChipEraseC7, .statusWriteUs = 5 * kMs, .answersRes = true},
        {.name = "SST25VF512", .family = F::Serial, .size = k64K, .maker = 0xBF, .device = 0x48, .atiStrap = 7,
         .byteProgramUs = 14, .chipEraseUs = 70 * kMs, .dialect = D::Standard,
         .chipEraseOpcode = kChipErase60, .answersRes = true, .answersReadId90 = true,
         .idFromAddress = true, .statusWriteNeedsEwsr = true, .protectedAtPowerUp = true,
         .autoAddressIncrement = true},
        {.name = "SST45LF010", .family = F::Serial, .size = k128K, .maker = 0xBF, .device = 0x42, .atiStrap = {},
         .byteProgramUs = 14, .chipEraseUs = 70 * kMs, .dialect = D::Sst45, .answersRes = true},
        {.name = "PM25LV512", .family = F::Serial, .size = k64K, .maker = 0x9D, .device = 0x7B, .atiStrap = 10,
         .pageSize = 256, .pageProgramUs = 2 * kMs, .chipEraseUs = 40 * kMs, .dialect = D::Standard,
         .chipEraseOpcode = kChipEraseC7, .answersRes = true},
        {.name = "PM25LV010", .family = F::Serial, .size = k128K, .maker = 0x9D, .device = 0x7C, .atiStrap = 15,
         .pageSize = 256, .pageProgramUs = 2 * kMs, .chipEraseUs = 40 * kMs, .dialect = D::Standard,
         .chipEraseOpcode = kChipEraseC7, .answersRes = true},
        // Chip erase time not given for this part: the figure of its PM25LV sisters.
        {.name = "ICE25P05", .family = F::Serial, .size = k64K, .maker = 0x9D, .device = 0x01, .atiStrap = 10,
         .pageSize = 256, .pageProgramUs = 2 * kMs, .chipEraseUs = 40 * kMs, .dialect = D::Standard,
         .chipEraseOpcode = kChipEraseC7, .answersRes = true, .keepsWriteLatch = true,
         .programReplaces = true},
    };
    // The vector is const and never grows after this point, so references and row addresses taken
    // from it hold until static objects are destroyed at exit.
    return parts;
}

// Scans the rows in order and compares the whole name, case included: "AT49F001" does not match
// the AT49F001T row, and a lower-case spelling finds nothing. The caller does not own the row and
// must not delete it.
const PartSpec* findPart(std::string_view name) {
    // The loop variable has to be a reference. With a copy, the address returned below would point
    // at a local that is gone once the function returns.
    for (const PartSpec& part : partCatalogue())
        if (part.name == name) return &part;
    // An empty name ends here too, since every row has one.
    return nullptr;
}

}  // namespace vorlex::sim
