// The listings of kept seeds and the corpus they give: each seed behind its own chooser, so
// that a kept input does not change when the tests add candidates; a listing that names a
// seed the tests no longer give, or leaves out a regression input, stops the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "kept_seeds.h"
#include "seed_directory.h"
#include "sim_harness.h"

namespace vorlex::fuzz {
namespace {

using test::Bytes;

// Checks how a listing of kept seeds is parsed, matched against a target's candidates and turned
// into a corpus, and how that corpus is written to a directory. Most tests pass a short listing
// through parseKeptSeeds and hand the result to keptCorpus, which either returns the seeds or
// throws. Two sets of candidates serve them: here the first byte of each seed is its chooser, 0x00
// to 0x02 in turn, while plainCandidates has no choosers but has a regression input and optional
// seeds.
TargetSeeds chosenCandidates() {
    TargetSeeds seeds;
    seeds.chooserFirst = true;
    seeds.candidates = {{"a.card.rom", {0x00, 0x55, 0xAA}}, {"b.new.rom", {0x01, 0x10}}, {"c.new.rom", {0x02, 0x20, 0x21}}};
    return seeds;
}

// installed-y.bin is named as optional but is not among the candidates, which stands for a seed
// that could not be built on this machine.
TargetSeeds plainCandidates() {
    TargetSeeds seeds;
    seeds.candidates = {{"case-one", bytesOf("asic 5157")}, {"found-fault", bytesOf("rom b5bf")}, {"installed-x.bin", {0x55, 0xAA}}};
    seeds.regressions = {"found-fault"};
    seeds.optional = {"installed-x.bin", "installed-y.bin"};
    return seeds;
}

TEST(KeptSeeds, ReadsNamesChoosersAndMarks) {
    // The note and the empty line yield no entry, and leading spaces or a tab between words do not
    // matter. A chooser may have one hex digit or two, in either case: 0xA gives 0x0A.
    const auto kept = parseKeptSeeds("# note\n\nb.new.rom 0xA\n  c.new.rom\t0xff regression\nx optional\ny regression optional\n", "list");
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].name, "b.new.rom");
    EXPECT_EQ(kept[0].chooser, std::uint8_t{0x0A});
    EXPECT_FALSE(kept[0].regression);
    EXPECT_EQ(kept[1].chooser, std::uint8_t{0xFF});
    EXPECT_TRUE(kept[1].regression);
    EXPECT_FALSE(kept[2].chooser.has_value());
    EXPECT_TRUE(kept[2].optional);
    EXPECT_FALSE(kept[2].regression);
    EXPECT_TRUE(kept[3].regression && kept[3].optional);
}

TEST(KeptSeeds, RefusesLinesOfAnyOtherFormNamingTheLine) {
    // 0x100 is one more than a byte holds. The last three lines are made of valid words, but with
    // a second chooser, an unknown word after a mark, or a chooser after the mark.
    for (const char* line : {"a 0x100", "a 0x", "a 0xG1", "a 12", "a 0x-1", "a 0x12 0x13", "a regression extra", "a optional 0x12"}) {
        try {
            parseKeptSeeds(std::string("# first\n") + line + "\n", "kept/t.seeds");
            ADD_FAILURE() << "accepted \"" << line << "\"";
        } catch (const std::runtime_error& e) {
            // The bad line follows a comment, so the expected 2 also shows that skipped lines are
            // counted.
            EXPECT_NE(std::string(e.what()).find("kept/t.seeds:2:"), std::string::npos) << e.what();
        }
    }
}

TEST(KeptSeeds, EachSeedKeepsItsOwnChooserWhateverTheCandidatesTakeInTurn) {
    TargetSeeds seeds = chosenCandidates();
    // A candidate added before them shifts the choosers the candidates take in turn.
    seeds.candidates["b.new.rom"][0] = 0x07;
    // The listed chooser replaces the first byte: b.new.rom gets 0x01 back in place of 0x07, and
    // c.new.rom gets 0x30 in place of 0x02. The bytes after it stay, and a.card.rom, which is not
    // listed, is left out.
    const SeedSet corpus = keptCorpus("ati_rom", seeds, parseKeptSeeds("b.new.rom 0x01\nc.new.rom 0x30\n", "list"));
    EXPECT_EQ(corpus, (SeedSet{{"b.new.rom", {0x01, 0x10}}, {"c.new.rom", {0x30, 0x20, 0x21}}}));
}

TEST(KeptSeeds, TheListingOfAllCandidatesGivesThemAllBack) {
    for (const TargetSeeds& seeds : {chosenCandidates(), plainCandidates()}) {
        const std::string listing = candidateListing(seeds);
        // A round trip: the listing written from the candidates must parse and select the very
        // same bytes, for targets with and without a chooser.
        EXPECT_EQ(keptCorpus("t", seeds, parseKeptSeeds(listing, "all")), seeds.candidates) << listing;
    }
    EXPECT_EQ(candidateListing(chosenCandidates()), "a.card.rom 0x00\nb.new.rom 0x01\nc.new.rom 0x02\n");
    EXPECT_EQ(candidateListing(plainCandidates()), "case-one\nfound-fault regression\ninstalled-x.bin optional\n");
}

TEST(KeptSeeds, LeavesOutOnlyAnOptionalSeedThatCouldNotBeBuilt) {
    // The listing carries no marks, so it is the target's own optional list that lets
    // installed-y.bin be dropped without an error.
    const SeedSet corpus = keptCorpus("oprom", plainCandidates(), parseKeptSeeds("found-fault\ninstalled-x.bin\ninstalled-y.bin\n", "list"));
    EXPECT_EQ(corpus, (SeedSet{{"found-fault", bytesOf("rom b5bf")}, {"installed-x.bin", {0x55, 0xAA}}}));
}

TEST(KeptSeeds, StopsOnAListingThatNoLongerFitsTheCandidates) {
    // Each row breaks one rule. The other plainCandidates rows list found-fault, so that a missing
    // regression input cannot be what stops them.
    const struct {
        const char* what;
        TargetSeeds seeds;
        const char* listing;
        const char* message;
    } cases[] = {
        {"a seed the tests no longer give", plainCandidates(), "found-fault\ncase-two\n", "keeps the seed case-two, which the tests no longer give"},
        {"a regression input left out", plainCandidates(), "case-one\n", "must keep the seed found-fault"},
        {"a seed listed twice", plainCandidates(), "found-fault\ncase-one\ncase-one\n", "lists the seed case-one twice"},
        {"no chooser on a target that takes one", chosenCandidates(), "a.card.rom\n", "needs its chooser byte"},
        {"a chooser on a target that takes none", plainCandidates(), "found-fault 0x01\n", "has no chooser byte"},
    };
    for (const auto& c : cases) {
        try {
            keptCorpus("t", c.seeds, parseKeptSeeds(c.listing, "list"));
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& e) {
            // Matching the message shows that the intended rule stopped the corpus and not some
            // other error of the same type.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(SeedDirectory, HoldsExactlyTheSeedsGivenAndNothingOfAnEarlierCorpus) {
    const test::ScratchDir scratch;
    const auto dir = scratch.path() / "corpus" / "ati_rom";
    writeSeedDirectory(dir, {{"old-seed", {0x01}}, {"kept", {0x02, 0x03}}});
    // The second write drops old-seed, shortens kept from two bytes to one and adds a seed without
    // bytes, which must still become a file.
    writeSeedDirectory(dir, {{"kept", {0x04}}, {"new", {}}});
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"kept", "new"}));
    EXPECT_EQ(test::readFile(dir / "kept"), Bytes{0x04});
    EXPECT_EQ(std::filesystem::file_size(dir / "new"), 0u);
}

}  // namespace
}  // namespace vorlex::fuzz
