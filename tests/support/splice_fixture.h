// Fixture command "splice DST OFFSET SRC SRCOFFSET LENGTH": copies LENGTH bytes of SRC from
// SRCOFFSET into DST at OFFSET (DST grows with 0xFF where needed). Builds the ROM a part
// must hold after a run from pieces of the files before it.
#pragma once

#include <filesystem>

#include "fixture_commands.h"

namespace vorlex::test {

void spliceFixture(const FixtureArgs& args, const std::filesystem::path& dir);

}  // namespace vorlex::test
