// One program command's hold on an adapter: the adapter opened for programming, the image
// file while it is read, and the checks the parallel and the serial command share before
// the part is touched. Leaving the command by any way (a return, or the end of the run
// from deep inside) closes the file and the adapter, ROM writes disabled first.
#pragma once

#include <cstdio>

#include "app/file_problem.h"
#include "app/flashrom.h"
#include "platform/window_view.h"

namespace vorlex {

struct Run;

class ProgramSession {
public:
    // anum indexes the adapter table; info is the adapter's definition.
    ProgramSession(Run& run, int anum, ASICINFO* info);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    BYTE bus() const { return bus_; }
    BYTE device() const { return device_; }
    ASICINFO* definition() const { return info_; }
    RegView reg() const { return reg_; }
    ByteView rom() const { return rom_; }

    // The boot card of several adapters is flashed only with "-f": false, with the two
    // lines that say so, when it is refused.
    bool bootCardAllowed();

    // Opens the adapter for programming: null, or the reason it did not open (not printed).
    const char* openAdapter();
    // ROM writes enabled on the open adapter.
    void enableWrites();
    // ROM writes disabled when they are enabled, then the adapter closed; nothing when it is
    // not open.
    void closeAdapter();

    // The image file of the command, opened before the card was touched (the session closes
    // it); false when it could not be opened or is not a file the command takes.
    bool takeImage(const char* fileName, ImageFile image);
    // The line on standard error after the command's own "File open error.": the file and
    // what stands at its name, or the system's reason.
    void explainOpenFailure() const;
    // Chooses the file's image for this adapter (its offset and size in the state): false,
    // with the mismatch line, when the card number does not fit. Ends the run on a file
    // that is no BIOS image at all.
    bool imageFitsCard();
    // Reads up to count bytes of the chosen image into `into` and closes the file. The count
    // read; 0 when count is 0 or the file cannot be positioned at the image.
    DWORD readImage(BYTE* into, DWORD count);
    // The line on standard error after the command's own read error text, when the image
    // read gave got of the wanted bytes: the system's reason, or that the file ended.
    void explainShortRead(DWORD got, DWORD wanted) const;

    // Right before the part is erased or written: its first partSize bytes, through the open
    // adapter's ROM window, kept as its backup; the run ends here, the card as it was found,
    // when the backup cannot be written (see app/flash_progress.h).
    void backupBeforeErase(DWORD partSize);

    // The image's PCI data structure (its offset kept as PCIpointer): false when the image
    // has none, or when its device ID would lie past the `readable` bytes of the image.
    // Otherwise device is the image's device ID, and the device match of the state is set
    // when it fits the adapter's ASIC (it is never cleared).
    bool readImageDevice(const BYTE* image, DWORD readable, WORD& device);

private:
    Run& run_;
    int anum_;
    BYTE bus_;
    BYTE device_;
    ASICINFO* info_;
    RegView reg_;
    ByteView rom_;
    bool open_ = false;
    std::FILE* file_ = nullptr;
    const char* fileName_ = "";
    ImageFile refused_;  // the image when it could not be taken, for the line that says why
    int readError_ = 0;
    bool streamError_ = false;
};

}  // namespace vorlex
