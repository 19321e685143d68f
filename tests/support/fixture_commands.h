// The commands of an end-to-end case's "fixtures" file: one a line, "NAME FILE ARGS...",
// each building a binary file in the case's scratch directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlex::test {

// The words of one fixture line after the command name, with key=value options split off.
struct FixtureArgs {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;

    // A number written in decimal or with 0x; throws on anything else.
    static std::uint64_t number(const std::string& text);
    std::uint64_t option(const std::string& key, std::uint64_t fallback) const;
    bool has(const std::string& key) const { return options.count(key) != 0; }
};

using FixtureCommand = void (*)(const FixtureArgs& args, const std::filesystem::path& dir);

// Every command by name. Add new ones here.
const std::map<std::string, FixtureCommand>& fixtureCommands();

// Runs one line; throws std::runtime_error naming the problem.
void runFixtureLine(const std::string& line, const std::filesystem::path& dir);

}  // namespace vorlex::test
