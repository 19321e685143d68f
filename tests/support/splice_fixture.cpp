/*
 * Copies a byte range of one file into another in memory and writes the whole destination back,
 * starting from nothing if it does not exist.
 */
#include "splice_fixture.h"

#include <stdexcept>

#include "image_builder.h"

namespace vorlex::test {

void spliceFixture(const FixtureArgs& args, const std::filesystem::path& dir) {
    if (args.words.size() != 5)
        throw std::runtime_error("splice needs DST OFFSET SRC SRCOFFSET LENGTH");
    const auto destination = dir / args.words[0];
    const auto offset = FixtureArgs::number(args.words[1]);
    const Bytes source = readFile(dir / args.words[2]);
    const auto from = FixtureArgs::number(args.words[3]);
    const auto length = FixtureArgs::number(args.words[4]);
    if (from + length > source.size()) throw std::runtime_error("splice reads past the end of " + args.words[2]);
    Bytes data = std::filesystem::exists(destination) ? readFile(destination) : Bytes{};
    // With 2 bytes present, offset 4 and length 2, the data grows to 6 and bytes 2 and 3 stay
    // 0xFF.
    if (data.size() < offset + length) data.resize(offset + length, 0xFF);
    for (std::uint64_t i = 0; i < length; ++i) data[offset + i] = source[from + i];
    writeFile(destination, data);
}

}  // namespace vorlex::test
