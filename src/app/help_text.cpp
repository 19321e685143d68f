/*
 * Builds the texts an executable prints about itself, as plain strings that need neither a run nor
 * a console. The command help is one fixed literal, not generated from an option table, so a
 * change to a command's letters, limits or exit status has to be made here by hand as well. The
 * version line is put together from the revision and the build's commit.
 */
#include "app/help_text.h"

#include "app/build_commit.h"
#include "app/vorlex.h"

namespace vorlex {

std::string programCommandsHelp() {
    // Adjacent literals join into one string, so each row carries its own newline and no comma may
    // stand between them. Status 1 here also covers a run ended for want of a backup, and 130 is
    // kStatusInterrupted.
    return "Commands, one a run (the letter also after '/' and in capitals):\n"
           "ATI cards (quendrix.cfg names the chips and parallel flash parts):\n"
           "  -p FILE [r]       program adapter 0 from FILE, then verify it and check its checksum\n"
           "  -u FILE [r]       the same without the card-number check, after a y/n confirmation\n"
           "  -pm N FILE [r]    program adapter N, with images up to 128 KiB (lower case only)\n"
           "  -s FILE [KBYTES]  save adapter 0's ROM to FILE: its image length, or KBYTES (at most 128)\n"
           "  -v                show the card's model name and BIOS version\n"
           "  -c                show the ROM checksum\n"
           "  -i                list the ATI adapters: flash part, lock state, ROM size\n"
           "  options, anywhere on the line:\n"
           "  -f                force: program past the boot-card, device, board, version and checksum checks\n"
           "  -d                debug lines\n"
           "  -ps               write the result to errorid.tmp (PASS or the error identifier)\n"
           "  -nw               do not wait for a key after the error banner\n"
           "  -nl               list the error identifiers and stop\n"
           "NVIDIA cards (one option; its file name after it, before it, or right after the letter):\n"
           "  -p FILE           program from FILE (also -pFILE, FILE -p), then compare, show version and CRC-32\n"
           "  -u FILE           the same without the card-number check\n"
           "  -s FILE           save the ROM to FILE (also -sFILE, FILE -s)\n"
           "  -v                show the card's model name and BIOS version\n"
           "  -c                show the ROM checksum\n"
           "  -?                the usage text\n"
           "  An argument beginning with '/' that is longer than two characters is a file name.\n"
           "Exit status: 0 success; 1 failure or usage; 2 the serial ROM already held the image;\n"
           "3 the adapter could not be opened; 130 stopped on an interrupt with the card sound.\n";
}

// The std::string comes first so that each joining + has a string on its left. With the name
// "vorlex" and the commit "abc" the result is "vorlex 1.5 (commit abc)" and a newline.
std::string versionLine(const std::string& executableName) {
    // kRevision is "V1.5": the version without its letter.
    return executableName + " " + (kRevision + 1) + " (commit " + VORLEX_BUILD_COMMIT + ")\n";
}

}  // namespace vorlex
