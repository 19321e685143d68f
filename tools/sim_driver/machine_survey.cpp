/*
 * Visits function 0 of every slot on all 256 buses, in bus and then slot order, and gathers a
 * record of each function present.
 */
#include "machine_survey.h"

namespace vorlex::sim {
namespace {

constexpr int kBuses = 256;
constexpr int kSlotsPerBus = 32;
constexpr int kHeaderBytes = 256;
constexpr int kDwordBytes = 4;

}  // namespace

std::vector<SurveyedFunction> surveyMachine(Machine& machine) {
    std::vector<SurveyedFunction> functions;
    for (int bus = 0; bus < kBuses; ++bus) {
        for (int slot = 0; slot < kSlotsPerBus; ++slot) {
            // The low three bits hold the function number, so slot 2 is asked for as 0x10.
            const PciFunction* f = machine.function(static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(slot << 3));
            if (f == nullptr) continue;
            SurveyedFunction s;
            s.bus = static_cast<std::uint8_t>(bus);
            s.device = static_cast<std::uint8_t>(slot);
            for (int reg = 0; reg < kHeaderBytes; reg += kDwordBytes) {
                const std::uint32_t value = f->configRead(static_cast<std::uint8_t>(reg), kDwordBytes);
                // Low byte first: 0x12345678 is stored as 78 56 34 12, which makes a byte's index
                // its register offset.
                for (int i = 0; i < kDwordBytes; ++i) s.config.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
            s.romBarSize = f->romSize();
            functions.push_back(std::move(s));
        }
    }
    return functions;
}

}  // namespace vorlex::sim
