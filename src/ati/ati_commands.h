// The commands of the ATI path.
#pragma once

namespace vorlex {

struct Run;

// "-p", "-u" (mode 0) and "-pm" (mode 1): program an adapter's flash ROM from a BIOS image.
int ComLnProgram(Run& run, const char* num, const char* fn, const char* rb, int mac);
// "-s": save an adapter's ROM to a file.
int ComLnSave(Run& run, const char* num, const char* fn, const char* kb);
// "-i": list every ATI adapter with its flash part, lock state and ROM size. The index of
// the active adapter, 9 when none is active, 1 when there is none or a serial part stayed
// busy.
int ComLnInfo(Run& run);
// "-v": model name and BIOS version of adapter 0. 0 when shown, 1 when it could not be.
int ComTLInfo(Run& run);
// "-c": ROM checksum of adapter 0. 0 when shown, 1 when it could not be.
int ComTLChecksum(Run& run);

}  // namespace vorlex
