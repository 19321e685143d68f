// Working state of the NVIDIA path.
#pragma once

namespace vorlex {

struct NvState {};

}  // namespace vorlex
