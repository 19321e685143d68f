// Fixture commands for NVIDIA images (see fixture_commands.h):
//   makerblock FILE OFFSET [level=L] [name=TEXT] [name2=TEXT] [letter=C] [number=N] [card=N] [third=C]
//   bmp FILE OFFSET version=V bios=0xAABBCCDD      (bios: the four version bytes, +13 first)
//   bit FILE OFFSET data=OFFSET [fillers=N]
//   container FILE SLOT=IMAGE...                   (for example 1=a.rom 3=b.rom)
#pragma once

#include <filesystem>

#include "fixture_commands.h"

namespace vorlex::test {

void makerBlockFixture(const FixtureArgs& args, const std::filesystem::path& dir);
void bmpFixture(const FixtureArgs& args, const std::filesystem::path& dir);
void bitFixture(const FixtureArgs& args, const std::filesystem::path& dir);
void containerFixture(const FixtureArgs& args, const std::filesystem::path& dir);

}  // namespace vorlex::test
