/*
 * Builds map sectors in a caller's 512-byte buffer, with no state of its own.
 */
#include "bbm/fs/HiffsMapSector.h"

#include <cstring>

#include "platform/bus/ByteOrder.h"

namespace hiffs {

uint32_t Checksum(const uint8_t* p, uint32_t bytes) {
  uint32_t sum = 0;
  for (uint32_t k = 0; k + 4 <= bytes; k += 4) sum += plat::LoadLe32(p + k);
  return sum;
}

void WriteMapSector(uint8_t* out, uint32_t sequence, uint32_t page_index, const uint32_t* entries,
                    uint32_t count) {
  std::memset(out, 0, kSectorBytes);
  plat::StoreLe32(out, 0x5DB3C70Eu);
  plat::StoreLe32(out + 4, sequence);
  plat::StoreLe32(out + 8, page_index);
  for (uint32_t k = 0; k < kEntriesPerSector; ++k) {
    // Page index 1 starts at entry 120; the 64-bit index cannot wrap for a large page index.
    const uint64_t i = uint64_t{page_index} * kEntriesPerSector + k;
    plat::StoreLe32(out + 12 + 4 * k, i < count ? entries[i] : kNoEntry);
  }
  // Last, since the sum covers everything before it, including the zeros left at 492..507.
  plat::StoreLe32(out + 508, Checksum(out, 508));
}

}  // namespace hiffs
