#include "bbm/bbt/ImxNfcEcc.h"

#include <cstring>

#include "ecc/LineColumnParity.h"
#include "ecc/ReedSolomon.h"

namespace imx_nfc {
namespace {

constexpr uint32_t kSymbols = 462;

const ecc::ReedSolomon& SectorCode() {
  static const ecc::ReedSolomon rs({9, 0x211, 1, 1, 8});
  return rs;
}

}  // namespace

void ComputeNFC_ECC_IMX35(const uint8_t* page_p, uint32_t offset, uint8_t* out_p) {
  uint8_t sector[kParityAt + 1];
  std::memcpy(sector, page_p + offset, kParityAt);
  sector[kParityAt] = 0xFF;
  uint16_t symbols[kSymbols];
  ecc::RsUnpack(sector, kSymbols, 9, {.m_invert = true}, symbols);
  uint16_t parity[8];
  SectorCode().Encode(symbols, kSymbols, parity);
  std::memset(out_p, 0, kParityBytes);
  ecc::RsPack(parity, 8, 9, {.m_high_first = true, .m_invert = true}, out_p);
}

uint32_t make_ecc_512byte(const uint8_t* data_p) {
  const ecc::LcpSums s = ecc::LineColumnParity<512>(data_p);
  // Address bits 0..2: the bit in the byte; 3..11: the byte index.
  const uint32_t code = s.Pairs(4, 8) | s.Pairs(0, 3) << 16 | s.Pairs(3, 1) << 22;
  return ~code & 0xFFFFFFu;
}

uint32_t make_ecc_3byte(const uint8_t* data_p) {
  const ecc::LcpSums s = ecc::LineColumnParity(data_p, 3);
  const uint32_t code = s.Pairs(4, 1) | s.Pairs(0, 3) << 2 | s.Pairs(3, 1) << 8;
  return ~code & 0x3FFu;
}

void PlaceHammingCodes(uint8_t* s_p, uint32_t main_code, uint32_t spare_code) {
  s_p[6] = static_cast<uint8_t>(main_code);
  s_p[7] = static_cast<uint8_t>(main_code >> 8);
  s_p[8] = static_cast<uint8_t>(main_code >> 16);
  s_p[9] = static_cast<uint8_t>(spare_code);
  s_p[10] = static_cast<uint8_t>((spare_code >> 8) & 0x03u);
}

void ComputeECC_V1(const uint8_t* data_p, uint8_t* out_p) {
  const ecc::LcpSums s = ecc::LineColumnParity<512>(data_p);
  uint32_t w0 = 0;
  uint32_t w1 = 0;
  for (uint32_t k = 0; k < 9; ++k) {
    w0 |= s.P0(3 + k) << k;
    w1 |= s.P1(3 + k) << k;
  }
  for (uint32_t m = 0; m < 3; ++m) {
    w0 |= s.P0(m) << (9 + m);
    w1 |= s.P1(m) << (9 + m);
  }
  w0 = ~w0 & 0xFFFu;
  w1 = ~w1 & 0xFFFu;
  out_p[0] = static_cast<uint8_t>(w0 >> 8);
  out_p[1] = static_cast<uint8_t>(w0);
  out_p[2] = static_cast<uint8_t>(w1 >> 8);
  out_p[3] = static_cast<uint8_t>(w1);
}

}  // namespace imx_nfc
