// Typical datasheet figures of the parts the flash-path benchmarks program (the rows of
// the parts' datasheets as the project keeps them, "≈" figures taken from a sister part),
// and the time a whole job takes on the part itself: its physical limit.
#pragma once

#include <cstdint>

namespace vorlex::bench {

struct PartTimes {
    double chipEraseUs = 0;  // 0: the job needs no erase
    double byteProgramUs = 0;
    std::uint32_t pageBytes = 0;  // 0: programmed a byte at a time
    double pageProgramUs = 0;
};

constexpr double kMs = 1000.0;  // microseconds in a millisecond
constexpr double kS = 1000.0 * kMs;

inline constexpr PartTimes kSst39sf010{.chipEraseUs = 70 * kMs, .byteProgramUs = 14};
inline constexpr PartTimes kSst29ee512{.pageBytes = 128, .pageProgramUs = 5 * kMs};
inline constexpr PartTimes kSst39vf512{.chipEraseUs = 70 * kMs, .byteProgramUs = 14};
// Only the maximum write cycle (10 ms) is given; no erase is needed.
inline constexpr PartTimes kAt29c512{.pageBytes = 128, .pageProgramUs = 10 * kMs};
inline constexpr PartTimes kAt25f512{.chipEraseUs = 2 * kS, .byteProgramUs = 60};
inline constexpr PartTimes kM25p05{.chipEraseUs = 2 * kS, .pageBytes = 128, .pageProgramUs = 3 * kMs};
inline constexpr PartTimes kM25p10{.chipEraseUs = 2 * kS, .pageBytes = 128, .pageProgramUs = 3 * kMs};
inline constexpr PartTimes kSst25vf512{.chipEraseUs = 70 * kMs, .byteProgramUs = 14};
inline constexpr PartTimes kSst45lf010{.chipEraseUs = 70 * kMs, .byteProgramUs = 14};
inline constexpr PartTimes kPm25lv512{.chipEraseUs = 40 * kMs, .pageBytes = 256, .pageProgramUs = 2 * kMs};
inline constexpr PartTimes kPm25lv010{.chipEraseUs = 40 * kMs, .pageBytes = 256, .pageProgramUs = 2 * kMs};
// Page program replaces the bytes: no erase is needed.
inline constexpr PartTimes kIce25p05{.pageBytes = 256, .pageProgramUs = 2 * kMs};

// Erase plus programming at the part's typical figures: of the bytes the part programmed, or
// of the pages they fill.
constexpr double datasheetMicroseconds(const PartTimes& t, std::uint64_t bytesProgrammed) {
    if (t.pageBytes == 0) return t.chipEraseUs + t.byteProgramUs * static_cast<double>(bytesProgrammed);
    const std::uint64_t pages = (bytesProgrammed + t.pageBytes - 1) / t.pageBytes;
    return t.chipEraseUs + t.pageProgramUs * static_cast<double>(pages);
}

}  // namespace vorlex::bench
