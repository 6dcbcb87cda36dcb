// The spare area of the pages the MTK file-system schemes build themselves: a line/column parity
// code per 512-byte sector and, by page kind, a 32-bit value or a 16-bit sum over the spare.
//
// Layout 1: a 4-byte code per sector (GetECCVal). Header form: on a 2,048-byte page the value at
// spare 4 (LE32) and sector i's code at spare 16i + 8; on a small page the code at spare 0 and the
// value at spare 12. Normal form: sector i's code at spare 44 + 4i (2,048-byte page) or spare 8
// (small page), then the sum of all little-endian 16-bit spare words but the last, modulo 65536,
// into the last two spare bytes.
// Layout 2: per sector the 16-byte segment at spare 16i (the whole spare on a small page) gets
// the 3-byte codes of the sector's two halves at bytes 8 and 11 (make_ecc_256_ECC2), and in the
// header form the 2-byte code of segment bytes 0..7 at bytes 14 (make_ecc_8_ECC2). Segment bytes
// 0..7 are left as they are; no value and no sum are written.
//
// A page is a 2,048-byte page when its main area holds 2,048 bytes (main words x bytes per word),
// on 8- and 16-bit devices alike; every other size is a small page of one sector. Spare bytes the
// layout does not name keep what the buffer held. On 16-bit devices the codes are computed over,
// and stored into, the page buffer's bytes in buffer order, as on 8-bit devices.
#pragma once

#include <cstdint>

namespace mtk_spare {

// Codes of one unit, in the bit order of the MTK controllers (bit address a = 8 x byte + bit).
void GetECCVal(const uint8_t* sector, uint8_t ecc[4]);        // 512 bytes -> 4 bytes
void make_ecc_256_ECC2(uint8_t ecc[3], const uint8_t* data);  // 256 bytes -> 3 bytes
void make_ecc_8_ECC2(uint8_t ecc[2], const uint8_t* data);    // 8 bytes -> 2 bytes

// How one scheme fills the spare of its pages.
struct MtkSpareLayout {
  uint32_t main_bytes = 2048;   // main area of a page
  uint32_t spare_bytes = 64;    // spare area of a page
  uint32_t version = 1;         // 1 or 2
  uint32_t header_sectors = 4;  // sectors the header form codes on a 2,048-byte page
  bool header_value = true;     // false: the header form of layout 1 writes no value

  bool LargePage() const { return main_bytes == 2048; }
  uint32_t Sectors(bool header) const { return LargePage() ? (header ? header_sectors : 4u) : 1u; }
  // The smallest spare the layout writes into.
  uint32_t SpareNeeded() const { return LargePage() ? 64u : 16u; }
};

// Layout 1 and 2 on the page at `page` (main area followed by the spare).
void SetSpareAreaValues(const MtkSpareLayout& l, const uint8_t* page, uint8_t* spare, bool header,
                        uint32_t value);
void SetSpareAreaValues_Ver2(const MtkSpareLayout& l, const uint8_t* page, uint8_t* spare, bool header);
// The layout the scheme's version selects, on a page buffer whose spare follows its main area.
void SetSpare(const MtkSpareLayout& l, uint8_t* page, bool header, uint32_t value);

}  // namespace mtk_spare
