/*
 * Writes the parity of a unit directly behind its 520 protected bytes, using one coder built on
 * first use; the first 8 spare bytes must be final before the call.
 */
#include "bbm/fs/MtkV310Bch.h"

#include "ecc/Bch.h"

namespace mtk_v310 {

namespace {
constexpr uint32_t kProtectedBytes = 520;  // 512 data bytes and the first 8 spare bytes

const ecc::Bch& Code() {
  static const ecc::Bch code(13, 0x201B, 4);
  return code;
}
constexpr ecc::BchInput kInput{true, false, false};
constexpr ecc::BchPacking kPacking{true, false, false, 0, false, false, false, false};
}  // namespace

void make_ecc_512_4bit_v31(uint8_t* unit) {
  Code().Encode(unit, kProtectedBytes, kInput, kPacking, unit + kProtectedBytes);
}

}  // namespace mtk_v310
