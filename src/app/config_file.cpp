#include "app/config_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {
namespace {

constexpr int kMaxWordLength = 127;
constexpr int kDescLength = 15;
constexpr int kRefLength = 7;
// A configuration is a few kilobytes; a "quendrix.cfg" without end (/dev/zero) must not be
// read forever, so no more than this is read of it.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

bool isWordEnd(int c) { return c == ' ' || c == '\n' || c == ';' || c == EOF; }

// The free-format field scan: white space of every kind (tabs and line ends included) comes
// before a field; a field that does not convert stops the entry, leaving the character that
// did not fit unread.
class FieldScanner {
public:
    explicit FieldScanner(FILE* file) : file_(file) {}

    bool hex(std::uint32_t& value) { return number(16, value); }

    bool dec(std::int32_t& value) {
        std::uint32_t magnitude = 0;
        bool negative = false;
        if (!digits(10, magnitude, negative, INT_MAX)) return false;
        value = negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
        return true;
    }

    // A run of non-blank characters: the first 127 are kept, the rest read and dropped.
    bool word(char* out) {
        skipSpace();
        int c = std::fgetc(file_);
        if (c == EOF) return false;
        int length = 0;
        while (c != EOF && !std::isspace(c)) {
            if (length < kMaxWordLength) out[length++] = static_cast<char>(c);
            c = std::fgetc(file_);
        }
        if (c != EOF) std::ungetc(c, file_);
        out[length] = '\0';
        return true;
    }

private:
    void skipSpace() {
        int c;
        while ((c = std::fgetc(file_)) != EOF && std::isspace(c)) {
        }
        if (c != EOF) std::ungetc(c, file_);
    }

    static int digitValue(int c, int base) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        return v < base ? v : -1;
    }

    bool number(int base, std::uint32_t& value) {
        bool negative = false;
        std::uint32_t magnitude = 0;
        if (!digits(base, magnitude, negative, UINT32_MAX)) return false;
        value = negative ? 0u - magnitude : magnitude;
        return true;
    }

    // Optional sign, for hexadecimal an optional 0x, then digits; a value too large for its
    // field saturates at limit.
    bool digits(int base, std::uint32_t& magnitude, bool& negative, std::uint32_t limit) {
        skipSpace();
        int c = std::fgetc(file_);
        if (c == '-' || c == '+') {
            negative = c == '-';
            c = std::fgetc(file_);
        }
        bool any = false;
        if (base == 16 && c == '0') {
            any = true;  // the 0 counts as a digit even when no x follows
            c = std::fgetc(file_);
            if (c == 'x' || c == 'X') c = std::fgetc(file_);
        }
        std::uint64_t total = 0;
        for (int d; (d = digitValue(c, base)) >= 0; c = std::fgetc(file_)) {
            any = true;
            total = total * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
            if (total > limit) total = static_cast<std::uint64_t>(limit) + 1;
        }
        if (c != EOF) std::ungetc(c, file_);
        if (!any) return false;
        magnitude = total > limit ? limit : static_cast<std::uint32_t>(total);
        return true;
    }

    FILE* file_;
};

// Copies at most maxLength characters of text and always terminates.
void copyCut(char* dest, const char* text, std::size_t maxLength) {
    const std::size_t length = strnlen(text, maxLength);
    std::memcpy(dest, text, length);
    dest[length] = '\0';
}

void copyDesc(char* dest, const char* word) { copyCut(dest, word, kDescLength); }

// "asic" and "asic_sf": id, idmask, description, flreg, flmask, flval.
void readAsic(Run& run, FieldScanner& scan, const char* keyword) {
    ConfigState& c = run.config;
    std::uint32_t id = 0, idmask = 0, flreg = 0, flmask = 0, flval = 0;
    char desc[kMaxWordLength + 1] = {};
    if (!(scan.hex(id) && scan.hex(idmask) && scan.word(desc) && scan.hex(flreg) &&
          scan.hex(flmask) && scan.hex(flval)))
        return;
    if (c.nasic >= kMaxAsics) return;
    ASICINFO& a = c.asicinfo[c.nasic];
    a = ASICINFO{};
    copyCut(a.ref, keyword, kRefLength);
    a.idmask = static_cast<WORD>(idmask);
    a.id = static_cast<WORD>(id & idmask);
    copyDesc(a.desc, desc);
    a.flreg = static_cast<WORD>(flreg);
    a.flmask = flmask;
    a.flval = flval;
    dprintf(run, "%d: %s %x %x %s %x %x %x\n", c.nasic,
            strcasecmp(keyword, "asic") == 0 ? "asic" : "asic_sf", a.id, a.idmask, a.desc, a.flreg,
            a.flmask, a.flval);
    ++c.nasic;
}

void readRom(Run& run, FieldScanner& scan) {
    ConfigState& c = run.config;
    std::uint32_t id = 0, size = 0;
    std::int32_t segsize = 0;
    char desc[kMaxWordLength + 1] = {};
    if (!(scan.hex(id) && scan.word(desc) && scan.hex(size) && scan.dec(segsize))) return;
    if (c.nrom >= kMaxRoms) return;
    ROMINFO& r = c.rominfo[c.nrom];
    r = ROMINFO{};
    r.id = static_cast<WORD>(id);
    copyDesc(r.desc, desc);
    r.size = size;
    r.segsize = static_cast<DWORD>(segsize);
    dprintf(run, "rom %x %s %x %d\n", r.id, r.desc, r.size, static_cast<int>(r.segsize));
    ++c.nrom;
}

// "init_reg": reg, and, or, and2, or2 into the last ASIC defined.
void readInitReg(Run& run, FieldScanner& scan) {
    ConfigState& c = run.config;
    std::uint32_t reg = 0, andMask = 0, orValue = 0, and2 = 0, or2 = 0;
    if (!(scan.hex(reg) && scan.hex(andMask) && scan.hex(orValue) && scan.hex(and2) && scan.hex(or2)))
        return;
    if (c.nasic < 1) return;
    ASICINFO& a = c.asicinfo[c.nasic - 1];
    if (a.ninit >= kMaxInitRegs) return;
    a.initreg[a.ninit] = static_cast<WORD>(reg);
    a.initand[a.ninit] = andMask;
    a.initor[a.ninit] = orValue;
    a.initand2[a.ninit] = and2;
    a.initor2[a.ninit] = or2;
    dprintf(run, "init_reg %x %x %x %x %x\n", a.initreg[a.ninit], andMask, orValue, and2, or2);
    ++a.ninit;
}

// "end_reg", "wr_en" and "wr_dis": reg, and, or into one list of the last ASIC defined.
void readRegList(Run& run, FieldScanner& scan, const char* name, WORD ASICINFO::*count, int limit,
                 WORD* (*regs)(ASICINFO&), DWORD* (*ands)(ASICINFO&), DWORD* (*ors)(ASICINFO&)) {
    ConfigState& c = run.config;
    std::uint32_t reg = 0, andMask = 0, orValue = 0;
    if (!(scan.hex(reg) && scan.hex(andMask) && scan.hex(orValue))) return;
    if (c.nasic < 1) return;
    ASICINFO& a = c.asicinfo[c.nasic - 1];
    WORD& n = a.*count;
    if (n >= limit) return;
    regs(a)[n] = static_cast<WORD>(reg);
    ands(a)[n] = andMask;
    ors(a)[n] = orValue;
    dprintf(run, "%s %x %x %x\n", name, regs(a)[n], andMask, orValue);
    ++n;
}

void readCount(FieldScanner& scan, WORD& target) {
    std::int32_t value = 0;
    if (scan.dec(value)) target = static_cast<WORD>(value);
}

}  // namespace

void nextline(FILE* file) {
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
}

int nextword(Run& run, FILE* file) {
    char* buf = run.config.linebuf;
    int c;
    for (;;) {
        c = std::fgetc(file);
        if (c == ' ' || c == '\n') continue;
        if (c == ';') {
            nextline(file);
            continue;
        }
        break;
    }
    if (c == EOF) return -1;
    int length = 0;
    while (!isWordEnd(c)) {
        if (length < kMaxWordLength) buf[length++] = static_cast<char>(c);
        c = std::fgetc(file);
    }
    if (c == ';') nextline(file);
    buf[length] = '\0';
    return length;
}

namespace {

// Every entry of the file, from its current position to its end.
void readEntries(Run& run, FILE* file) {
    ConfigState& c = run.config;
    c.delaycount = 1;
    c.errorcount = 1;
    FieldScanner scan(file);
    while (nextword(run, file) >= 0) {
        const char* w = c.linebuf;
        if (strcasecmp(w, "asic") == 0 || strcasecmp(w, "asic_sf") == 0) {
            char keyword[kRefLength + 1];
            copyCut(keyword, w, kRefLength);
            readAsic(run, scan, keyword);
        } else if (strcasecmp(w, "rom") == 0) {
            readRom(run, scan);
        } else if (strcasecmp(w, "init_reg") == 0) {
            readInitReg(run, scan);
        } else if (strcasecmp(w, "end_reg") == 0) {
            readRegList(run, scan, "end_reg", &ASICINFO::nend, kMaxEndRegs,
                        [](ASICINFO& a) { return a.endreg; }, [](ASICINFO& a) { return a.endand; },
                        [](ASICINFO& a) { return a.endor; });
        } else if (strcasecmp(w, "wr_en") == 0) {
            readRegList(run, scan, "wr_en", &ASICINFO::nenable, kMaxEnableRegs,
                        [](ASICINFO& a) { return a.enreg; }, [](ASICINFO& a) { return a.enand; },
                        [](ASICINFO& a) { return a.enor; });
        } else if (strcasecmp(w, "wr_dis") == 0) {
            readRegList(run, scan, "wr_dis", &ASICINFO::ndisable, kMaxDisableRegs,
                        [](ASICINFO& a) { return a.disreg; }, [](ASICINFO& a) { return a.disand; },
                        [](ASICINFO& a) { return a.disor; });
        } else if (strcasecmp(w, "repeat") == 0) {
            readCount(scan, c.errorcount);
        } else if (strcasecmp(w, "delay") == 0) {
            readCount(scan, c.delaycount);
        }
        nextline(file);
    }
    if (c.errorcount == 0) c.errorcount = 1;
}

}  // namespace

void readconfig(Run& run, FILE* file) {
    // The entries are read from a copy of the file's first kMaxConfigBytes, taken in blocks
    // so that a file of a few kilobytes costs only its own size.
    constexpr std::size_t kReadBlock = 16 * 1024;
    std::vector<char> text;
    std::size_t length = 0;
    while (length < kMaxConfigBytes) {
        text.resize(std::min(length + kReadBlock, kMaxConfigBytes));
        const std::size_t got = std::fread(text.data() + length, 1, text.size() - length, file);
        length += got;
        if (got == 0 || length < text.size()) break;
    }
    if (length == 0) {
        readEntries(run, file);  // already at its end: no entries, the defaults
        return;
    }
    FILE* bounded = fmemopen(text.data(), length, "r");
    if (bounded == nullptr) {
        run.config.delaycount = 1;  // no memory for the stream: no entries, the defaults
        run.config.errorcount = 1;
        return;
    }
    readEntries(run, bounded);
    std::fclose(bounded);
}

}  // namespace vorlex
