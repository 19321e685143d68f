// The reports' reading of an image in memory, made once here with the program's own code.
#include "nv/rom_interpretation.h"

namespace vorlex {

template TX_NVBOOL romSizeFromHeader(Host&, const oprom::ImageView&, DWORD*);
template void copyRomBytes(const oprom::ImageView&, BYTE*, DWORD, int);
template void printModelVersionAndSignOn(Host&, const oprom::ImageView&);
template void printFillUnusedChecksum(Host&, const oprom::ImageView&);

}  // namespace vorlex
