// The PCI functions under a sysfs root as "vorlex --list" sees them, through files any user
// may read: each function's config file (an ordinary user gets its first 64 bytes, root the
// whole header), the driver it is bound to and its resource table. Nothing is mapped or
// written, and neither /dev/mem nor root is needed.
#pragma once

#include <string>
#include <vector>

#include "app/device_list.h"

namespace vorlex::linuxhw {

// Every function under pciRoot/devices, every domain; nothing when the directory cannot be read.
std::vector<SurveyedFunction> surveyPciFunctions(const std::string& pciRoot);

}  // namespace vorlex::linuxhw
