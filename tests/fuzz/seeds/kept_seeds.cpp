/*
 * Reads listings into records, prints candidates in the same form, and joins the records with a
 * target's candidates into a corpus. parseKeptSeeds judges only the form of a line; duplicates,
 * unknown names and chooser mismatches wait for keptCorpus, which has the candidates to compare
 * with. keptCorpus takes the regression and optional names from TargetSeeds, not from the marks
 * parsed out of the listing.
 */
#include "kept_seeds.h"

#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

namespace vorlex::fuzz {
namespace {

constexpr const char* kRegressionWord = "regression";
constexpr const char* kOptionalWord = "optional";

// "0xN" or "0xNN".
std::optional<std::uint8_t> chooserOf(const std::string& word) {
    constexpr std::size_t kPrefix = 2;
    constexpr std::size_t kMostDigits = 2;
    // The length limits keep the number within a byte: "0x" has no digits and "0x1FF" has three,
    // so both are refused before the conversion.
    if (word.size() <= kPrefix || word.size() > kPrefix + kMostDigits || word.compare(0, kPrefix, "0x") != 0) return std::nullopt;
    for (std::size_t i = kPrefix; i < word.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(word[i]))) return std::nullopt;
    return static_cast<std::uint8_t>(std::stoul(word.substr(kPrefix), nullptr, 16));
}

// Pads to two digits, so 10 becomes "0x0A", a form that chooserOf reads back.
std::string hexByte(std::uint8_t value) {
    static const char* const kDigits = "0123456789ABCDEF";
    return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

}  // namespace

std::vector<KeptSeed> parseKeptSeeds(const std::string& text, const std::string& origin) {
    std::vector<KeptSeed> kept;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Counted before notes and blank lines are skipped, so that an error names the line as an
        // editor shows it.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // A line of spaces alone is not empty above but yields no words, and fields[0] below needs
        // one.
        if (fields.empty()) continue;
        KeptSeed seed;
        seed.name = fields[0];
        std::size_t next = 1;
        // The chooser may be left out, so a mark in second place means there is none; any other
        // word there must be a byte.
        if (next < fields.size() && fields[next] != kRegressionWord && fields[next] != kOptionalWord) {
            seed.chooser = chooserOf(fields[next]);
            if (!seed.chooser) throw std::runtime_error(origin + ":" + std::to_string(number) + ": \"" + fields[next] + "\" is not a byte 0x00 to 0xFF");
            ++next;
        }
        // Marks may come in either order. The loop stops at the first other word, which leaves
        // next short of the end for the check below.
        for (; next < fields.size(); ++next) {
            if (fields[next] == kRegressionWord) seed.regression = true;
            else if (fields[next] == kOptionalWord) seed.optional = true;
            else break;
        }
        if (next != fields.size()) throw std::runtime_error(origin + ":" + std::to_string(number) + ": \"" + fields[next] + "\" after the seed's name, chooser and marks");
        kept.push_back(std::move(seed));
    }
    return kept;
}

std::string candidateListing(const TargetSeeds& seeds) {
    std::string listing;
    for (const auto& [name, data] : seeds.candidates) {
        // A blank in a name would split it into several fields when the listing is read back, and
        // a leading '#' would turn its line into a note.
        if (name.empty() || name[0] == '#' || name.find_first_of(" \t\r\n") != std::string::npos)
            throw std::runtime_error("the seed name \"" + name + "\" cannot be listed");
        std::vector<std::string> fields{name};
        if (seeds.chooserFirst) fields.push_back(hexByte(data.at(0)));
        if (seeds.regressions.count(name)) fields.emplace_back(kRegressionWord);
        if (seeds.optional.count(name)) fields.emplace_back(kOptionalWord);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i != 0) listing.push_back(' ');
            listing.append(fields[i]);
        }
        listing.push_back('\n');
    }
    return listing;
}

SeedSet keptCorpus(const std::string& target, const TargetSeeds& seeds, const std::vector<KeptSeed>& kept) {
    SeedSet corpus;
    std::set<std::string> listed;
    for (const KeptSeed& seed : kept) {
        if (!listed.insert(seed.name).second) throw std::runtime_error(target + " lists the seed " + seed.name + " twice");
        if (seeds.chooserFirst != seed.chooser.has_value())
            throw std::runtime_error(target + "'s seed " + seed.name + (seeds.chooserFirst ? " needs its chooser byte" : " has no chooser byte"));
        const auto found = seeds.candidates.find(seed.name);
        if (found == seeds.candidates.end()) {
            // The name is already in listed, so a regression seed skipped here still passes the
            // last check.
            if (seeds.optional.count(seed.name)) continue;
            throw std::runtime_error(target + " keeps the seed " + seed.name + ", which the tests no longer give");
        }
        // Works on a copy because the candidates are const. The chooser replaces the first byte
        // rather than going before it: 05 AA BB with chooser 0x02 becomes 02 AA BB.
        test::Bytes data = found->second;
        if (seed.chooser) data.at(0) = *seed.chooser;
        corpus[seed.name] = std::move(data);
    }
    // Needs the complete set of listed names, so it follows the loop.
    for (const std::string& name : seeds.regressions)
        if (!listed.count(name)) throw std::runtime_error(target + " must keep the seed " + name + ": it once showed a fault");
    return corpus;
}

}  // namespace vorlex::fuzz
