/*
 * Finds out whether a configured part can be written through the ROM window. romEntryRefusal tests
 * the entry's size and then its pages, while romPagesRefusal tests the pages alone for a given
 * length. An empty string means no objection, which is also the answer for an id without an entry;
 * otherwise the string is a complete message line.
 */
#include "ati/rom_entry.h"

#include <algorithm>
#include <cstdio>

#include "app/run.h"

namespace vorlex {
namespace {

// "quendrix.cfg: rom b5bf SST39SF020: " and the reason.
std::string entryLine(const ROMINFO& entry, const char* reason) {
    char line[160];
    std::snprintf(line, sizeof line, "quendrix.cfg: rom %04x %s: %s\n", entry.id, entry.desc, reason);
    return line;
}

std::string pagesRefusal(const ROMINFO& entry, DWORD length) {
    if (entry.segsize == 0) return {};  // byte-programmed: no pages
    char reason[120];
    // The page size is read as a signed decimal number and stored as it came.
    const auto pageSize = static_cast<std::int32_t>(entry.segsize);
    // Tested before the page arithmetic, which takes the size as unsigned: -1 would count there as
    // a page of 0xFFFFFFFF bytes.
    if (pageSize < 0) {
        std::snprintf(reason, sizeof reason, "page size %d is negative", static_cast<int>(pageSize));
        return entryLine(entry, reason);
    }
    if (pageCoverEnd(length, entry.segsize) > kRomWindowSize) {
        std::snprintf(reason, sizeof reason, "pages of %d bytes reach past the %#x bytes the ROM window shows",
                      static_cast<int>(pageSize), kRomWindowSize);
        return entryLine(entry, reason);
    }
    return {};
}

}  // namespace

// The pointer leads into the configuration's own table, and the first entry with the id wins.
const ROMINFO* romEntry(Run& run, WORD id) {
    for (int i = 0; i < run.config.nrom; ++i)
        if (run.config.rominfo[static_cast<std::size_t>(i)].id == id) return &run.config.rominfo[static_cast<std::size_t>(i)];
    return nullptr;
}

std::uint64_t pageCoverEnd(DWORD length, DWORD pageSize) {
    if (pageSize == 0) return length;
    // Rounds up to whole pages: 1000 bytes in pages of 256 make 4 pages, ending at 1024. The
    // 64-bit sum and product keep a huge page size from wrapping to a small end.
    const std::uint64_t pages = (static_cast<std::uint64_t>(length) + pageSize - 1) / pageSize;
    return pages * pageSize;
}

std::string romEntryRefusal(Run& run, WORD id, DWORD length) {
    const ROMINFO* entry = romEntry(run, id);
    if (entry == nullptr) return {};
    if (entry->size > kRomWindowSize) {
        char reason[120];
        std::snprintf(reason, sizeof reason, "size %#x is larger than the %#x bytes the ROM window shows",
                      entry->size, kRomWindowSize);
        return entryLine(*entry, reason);
    }
    // An image shorter than the part is still tested over the part's full size.
    return pagesRefusal(*entry, std::max(length, entry->size));
}

std::string romPagesRefusal(Run& run, WORD id, DWORD length) {
    const ROMINFO* entry = romEntry(run, id);
    return entry == nullptr ? std::string() : pagesRefusal(*entry, length);
}

}  // namespace vorlex
