/*
 * Fills the spare area of a page from its main area in one of two layouts. SetSpare picks the
 * layout and finds the spare behind the main area; the layout functions place the codes, which all
 * derive from the same line and column parities. The main area has to be final before the call,
 * and so do the spare bytes that a sum or a segment code covers.
 */
#include "bbm/fs/MtkSpareCodes.h"

#include "ecc/LineColumnParity.h"
#include "platform/bus/ByteOrder.h"

namespace mtk_spare {

namespace {
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSegmentBytes = 16;

// The even parity E(k) (bits whose address has bit k = 0) and odd parity O(k) of levels
// 0..levels-1, as two bit masks.
struct Parities {
  uint32_t even = 0;
  uint32_t odd = 0;
};
// The number of levels is the number of bits in a bit address: 512 bytes are 4,096 = 2^12 bits and
// need 12, 256 bytes need 11 and 8 bytes need 6.
Parities ParitiesOf(const uint8_t* data, uint32_t n, uint32_t levels) {
  const ecc::LcpSums s = ecc::LineColumnParity(data, n, ecc::kLcpBytes);
  Parities p;
  for (uint32_t k = 0; k < levels; ++k) {
    p.even |= s.P0(k) << k;
    p.odd |= s.P1(k) << k;
  }
  return p;
}
}  // namespace

void GetECCVal(const uint8_t* sector, uint8_t ecc[4]) {
  const Parities p = ParitiesOf(sector, kSectorBytes, 12);
  ecc[0] = static_cast<uint8_t>(p.even);
  ecc[1] = static_cast<uint8_t>(p.even >> 8 & 0x0Fu);
  ecc[2] = static_cast<uint8_t>(p.odd);
  ecc[3] = static_cast<uint8_t>(p.odd >> 8 & 0x0Fu);
}

// The parities are stored inverted, unlike in GetECCVal. Even bits 4..10 go to byte 0, even bits
// 0..3 to the high half of byte 1, odd bits 8..10 to its low three bits and odd bits 0..7 to byte
// 2. All-zero data has zero parities and gives 7F F7 FF.
void make_ecc_256_ECC2(uint8_t ecc[3], const uint8_t* data) {
  const Parities p = ParitiesOf(data, 256, 11);
  const uint32_t e = ~p.even;
  const uint32_t o = ~p.odd;
  ecc[0] = static_cast<uint8_t>(e >> 4 & 0x7Fu);
  ecc[1] = static_cast<uint8_t>((o >> 8 & 0x07u) | (e & 0x0Fu) << 4);
  ecc[2] = static_cast<uint8_t>(o);
}

void make_ecc_8_ECC2(uint8_t ecc[2], const uint8_t* data) {
  const ecc::LcpSums s = ecc::LineColumnParity(data, 8, ecc::kLcpBytes);
  const Parities p = ParitiesOf(data, 8, 6);
  ecc[0] = static_cast<uint8_t>((~p.even & 0x3Fu) | (s.m_parity ^ 1u) << 6);
  ecc[1] = static_cast<uint8_t>((~p.odd & 0x3Fu) | 0x40u);
}

void SetSpareAreaValues(const MtkSpareLayout& l, const uint8_t* page, uint8_t* spare, bool header,
                        uint32_t value) {
  const bool large = l.LargePage();
  const uint32_t sectors = l.Sectors(header);
  for (uint32_t i = 0; i < sectors; ++i) {
    uint32_t at;
    if (header) {
      at = large ? 16 * i + 8 : 0;
    } else {
      at = large ? 44 + 4 * i : 8;
    }
    GetECCVal(page + kSectorBytes * i, spare + at);
  }
  if (header) {
    if (l.header_value) plat::StoreLe32(spare + (large ? 4 : 12), value);
    return;
  }
  uint32_t sum = 0;
  // Runs after the codes are stored because it sums them too. With 64 spare bytes k ends at 60, so
  // 31 words are added and the result goes to bytes 62 and 63.
  for (uint32_t k = 0; k + 2 < l.spare_bytes; k += 2) sum += plat::LoadLe16(spare + k);
  plat::StoreLe16(spare + l.spare_bytes - 2, static_cast<uint16_t>(sum));
}

void SetSpareAreaValues_Ver2(const MtkSpareLayout& l, const uint8_t* page, uint8_t* spare, bool header) {
  const uint32_t sectors = l.Sectors(header);
  for (uint32_t i = 0; i < sectors; ++i) {
    uint8_t* seg = spare + (l.LargePage() ? kSegmentBytes * i : 0);
    const uint8_t* sector = page + kSectorBytes * i;
    make_ecc_256_ECC2(seg + 8, sector);
    make_ecc_256_ECC2(seg + 11, sector + 256);
    // Reads segment bytes 0..7 as the caller left them, so they must be filled in beforehand.
    if (header) make_ecc_8_ECC2(seg + 14, seg);
  }
}

void SetSpare(const MtkSpareLayout& l, uint8_t* page, bool header, uint32_t value) {
  // Any version other than 2 selects layout 1; layout 2 ignores the value.
  if (l.version == 2) {
    SetSpareAreaValues_Ver2(l, page, page + l.main_bytes, header);
  } else {
    SetSpareAreaValues(l, page, page + l.main_bytes, header, value);
  }
}

}  // namespace mtk_spare
