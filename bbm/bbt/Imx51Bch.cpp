#include "bbm/bbt/Imx51Bch.h"

#include "ecc/Bch.h"

namespace imx51_bch {
namespace {

constexpr const char* kGenerator104 =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011"
    "111101010001";
constexpr const char* kGenerator52 = "11010101011000011101010111000010000011000100101000101";

// Words low byte first from bit 15 down: the byte pairs exchanged, most significant bit first.
constexpr ecc::BchInput kInput = {.m_lsb_first = false, .m_invert = true, .m_swap16 = true};

ecc::BchPacking Packing(uint32_t fill_bits) {
  ecc::BchPacking pack;
  pack.m_high_first = true;
  pack.m_msb_first = true;
  pack.m_invert = true;
  pack.m_pad_bits = fill_bits;
  pack.m_pad_ones = true;
  pack.m_swap16 = true;
  return pack;
}

}  // namespace

void ECC_Skip_MX51_14BYTE(const uint8_t* data_p, uint8_t* ecc_p) {
  static const ecc::Bch code(ecc::BchPolyFromBitText(kGenerator104));
  static const ecc::BchPacking pack = Packing(8);
  code.Encode(data_p, kMx51DataBytes, kInput, pack, ecc_p);
}

void ECC_Skip_iMX51_8BYTE(const uint8_t* data_p, uint8_t* ecc_p) {
  static const ecc::Bch code(ecc::BchPolyFromBitText(kGenerator52));
  static const ecc::BchPacking pack = Packing(12);
  code.Encode(data_p, k2KDataBytes, kInput, pack, ecc_p);
}

}  // namespace imx51_bch
