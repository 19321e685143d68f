// Working state of the ATI path: adapter table, open adapter, drivers.
#pragma once

namespace vorlex {

struct AtiState {};

}  // namespace vorlex
