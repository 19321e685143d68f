// --verify FILE: the card's part compared with a file, which only reads the card: a whole-part
// image over the whole part, a shorter file (a BIOS image, a -s save) over its own length.
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "recovery/card_choice.h"
#include "recovery/part_comparison.h"
#include "recovery/recovery.h"
#include "recovery/whole_file.h"
#include "recovery/whole_part.h"

namespace vorlex {
namespace {

std::string byteCount(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// The line on the HDCP kilobyte: whether it matches too, as far as the file holds it.
std::string protectedKilobyteLine(const ByteRange& kilobyte, const Differences& differences, std::uint32_t compared,
                                  int digits) {
    const std::string lead = "HDCP kilobyte " + rangeText(kilobyte, digits) + ": ";
    if (compared <= kilobyte.first) return lead + "past the end of the file, not compared";
    bool differs = false;
    for (const ByteRange& r : differences.ranges)
        differs = differs || (r.first <= kilobyte.last && r.last >= kilobyte.first);
    const std::string verdict = differs ? "different" : "identical";
    if (compared > kilobyte.last) return lead + verdict;
    return lead + verdict + " over the " + byteCount(compared - kilobyte.first) +
           " the file holds of it, the rest not compared";
}

}  // namespace

int verifyCard(Platform& platform, const RecoveryRequest& request) {
    Run run(platform, request.setup);
    std::optional<CardAddress> named;
    if (!readNamedCard(run, request.card, named)) return kVerifyFileUnusable;
    // The file is taken before the card is touched.
    std::vector<std::uint8_t> file;
    if (!readWholeFile(run, request.file, file, "it was not compared",
                       "there is nothing to compare the part with")) return kVerifyFileUnusable;
    const std::optional<CardAddress> card = chooseCard(run, named);
    if (!card) return kVerifyNotCompared;
    const std::optional<WholePart> part = readWholePart(run, *card);
    if (!part) return kVerifyNotCompared;
    const auto partSize = static_cast<std::uint32_t>(part->bytes.size());
    const std::string partText = part->partName + " (" + byteCount(partSize) + ") of " + cardText(*part);
    if (file.size() > partSize) {
        ceprintf(run, "vorlex: \"%s\" holds %s, more than the %s: it cannot be that part's contents, and was not "
                      "compared.\n",
                 request.file.c_str(), byteCount(file.size()).c_str(), partText.c_str());
        return kVerifyFileUnusable;
    }

    const auto compared = static_cast<std::uint32_t>(file.size());
    file.resize(partSize);  // past the file's end nothing is compared
    const Differences differences = findDifferences(part->bytes, file, 0, compared);
    const char* verdict = differences.none() ? "Identical" : "Different";
    if (compared == partSize)
        cprintf(run, "%s: %s and the whole %s\n", verdict, request.file.c_str(), partText.c_str());
    else
        cprintf(run, "%s: %s (%s) and the first %s of the %s; the rest of the part was not compared\n", verdict,
                request.file.c_str(), byteCount(compared).c_str(), byteCount(compared).c_str(), partText.c_str());
    const int digits = offsetDigits(partSize);
    if (part->protectedKilobyte)
        cprintf(run, "%s\n", protectedKilobyteLine(*part->protectedKilobyte, differences, compared, digits).c_str());
    platform.consoleFlush();
    for (const std::string& line : differenceLines(differences, digits)) ceprintf(run, "vorlex: %s\n", line.c_str());
    return differences.none() ? kVerifyIdentical : kVerifyDifferent;
}

}  // namespace vorlex
