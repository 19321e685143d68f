// "--list": every display controller of the machine, one row each, with what the program
// makes of it: its link (the capability vendor detection looks for), the kernel driver bound,
// its ROM BAR size, whether the program supports it and which card it would work on. Built
// from configuration reads the executable made beforehand; nothing is mapped or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"

namespace vorlex {

// One PCI function as the executable found it.
struct SurveyedFunction {
    std::uint16_t domain = 0;
    std::uint8_t bus = 0;
    std::uint8_t device = 0;
    std::uint8_t function = 0;
    // As much of the configuration header as could be read (an ordinary user sees 64 bytes).
    std::vector<std::uint8_t> config;
    // The kernel driver bound: empty for none, nothing where there is no kernel to ask.
    std::optional<std::string> driver;
    // The size of the expansion ROM window, 0 for none.
    std::uint64_t romBarSize = 0;
};

// The card the program would work on, the listing's "*": vendor detection decides the path,
// and that path's commands pick the card (on the ATI path by the chip entries of the
// quendrix.cfg the listing reads). Nothing when the program would work on no card.
std::optional<SurveyedFunction> cardTheProgramWouldUse(const std::vector<SurveyedFunction>& functions,
                                                       const ProgramSetup& setup);

// The listing's text: a line naming the quendrix.cfg read (the current directory's, else the
// installed one of setup), a header, one row per display controller in bus order, and a line
// on the card the program would work on.
std::string listDisplayControllers(const std::vector<SurveyedFunction>& functions, const ProgramSetup& setup);

}  // namespace vorlex
