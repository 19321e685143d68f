// The simulated PC's PCI functions as "--list" sees them: their configuration headers, read
// without a bus cycle or a write, and the size of their expansion ROM windows. There is no
// kernel, so no driver is bound.
#pragma once

#include <vector>

#include "app/device_list.h"
#include "sim/machine.h"

namespace vorlex::sim {

std::vector<SurveyedFunction> surveyMachine(Machine& machine);

}  // namespace vorlex::sim
