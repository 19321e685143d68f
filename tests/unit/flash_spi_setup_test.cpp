// Serial parts sample their data input with the level it held before the rising edge: a
// driver that changes the data bit in the same step as it raises the clock gives the part
// the previous bit, as a part whose set-up time is not met would take it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "flash_test_bench.h"

namespace vorlex::sim {
namespace {

using testing::PartBench;
using Bytes = std::vector<std::uint8_t>;

struct IdInstruction {
    const char* part;
    Bytes instruction;  // sent before the answer
    Bytes answer;       // what the part clocks back when the instruction is sent cleanly
};

void PrintTo(const IdInstruction& c, std::ostream* out) { *out << c.part; }

const std::vector<IdInstruction> kIdentifications = {
    {"AT25F512", {0x15}, {0x1F, 0x40}},
    {"AT25F1024", {0x15}, {0x1F, 0x60}},
    {"M25P05", {0xAB, 0, 0, 0}, {0x05, 0x05}},
    {"M25P10", {0xAB, 0, 0, 0}, {0x10, 0x10}},
    {"SST25VF512", {0xAB, 0, 0, 0}, {0xBF, 0x48}},
    {"SST45LF010", {0xAB, 0, 0, 0}, {0xBF, 0x42}},
    {"PM25LV512", {0xAB, 0, 0, 0}, {0x9D, 0x7B}},
    {"PM25LV010", {0xAB, 0, 0, 0}, {0x9D, 0x7C}},
    {"ICE25P05", {0xAB, 0, 0, 0}, {0x9D, 0x01}},
};

// One byte sent with each data bit put on the line in the same step as the rising edge.
void sendWithDataOnTheEdge(SerialFlash& s, std::uint8_t out) {
    for (int bit = 7; bit >= 0; --bit) {
        const bool level = ((out >> bit) & 1) != 0;
        s.setPins(true, true, level);
        s.setPins(true, false, level);
    }
}

class DataSetUp : public ::testing::TestWithParam<IdInstruction> {};

TEST_P(DataSetUp, ABitChangedWithTheRisingEdgeIsNotTheBitSampled) {
    const IdInstruction& c = GetParam();
    PartBench bench(c.part);
    SerialFlash& s = bench.serial();
    s.setPins(false, false, false);
    s.setPins(true, false, false);
    for (std::uint8_t b : c.instruction) sendWithDataOnTheEdge(s, b);
    Bytes late;
    for (std::size_t i = 0; i < c.answer.size(); ++i) late.push_back(spiTransferByte(s, 0));
    s.setPins(false, false, false);
    // The part took each byte one bit late: no identification instruction, a floating line.
    EXPECT_EQ(late, Bytes(c.answer.size(), 0xFF));
    // The same instruction with the data set while the clock is low is answered.
    EXPECT_EQ(bench.frame(c.instruction, c.answer.size()), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, DataSetUp, ::testing::ValuesIn(kIdentifications),
                         [](const auto& test) { return std::string(test.param.part); });

}  // namespace
}  // namespace vorlex::sim
