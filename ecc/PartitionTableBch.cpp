// The partition-table writers' BCH code (see PartitionTableBch.h).

#include "ecc/PartitionTableBch.h"

#include <algorithm>
#include <array>

#include "ecc/Bch.h"

namespace {

constexpr uint32_t kFieldBits = 13;
constexpr uint32_t kFieldPoly = 0x201B;
constexpr size_t kSectorBytes = 512;

// The engine of one t of the field, built on first use.
const ecc::Bch& Code(uint32_t t) {
  // All three engines are built on the first call, whichever t it asks for, and stay until the
  // program ends, so the returned reference remains valid.
  static const ecc::Bch code4(kFieldBits, kFieldPoly, 4);
  static const ecc::Bch code8(kFieldBits, kFieldPoly, 8);
  static const ecc::Bch code12(kFieldBits, kFieldPoly, 12);
  return t == 8 ? code8 : t == 12 ? code12 : code4;
}

}  // namespace

void Ecc_13B_BCH(const uint8_t* sector_p, const uint8_t* spare_p, uint8_t* parity_p) {
  const ecc::Bch& code = Code(8);
  const uint8_t tail[3] = {spare_p[2], spare_p[1], spare_p[0]};
  // One register runs through both updates, so the tail continues the message where the sector
  // stops; the pair swap applies to the sector alone, whose 512 bytes are whole pairs.
  ecc::Bch::Reg reg = code.Begin();
  code.Update(reg, sector_p, kSectorBytes, {.m_lsb_first = true, .m_swap16 = true});
  code.Update(reg, tail, sizeof(tail), {.m_lsb_first = true});
  code.Pack(reg, {.m_high_first = false, .m_msb_first = false}, parity_p);
}

int bch_ecc(const uint8_t* data, int length, uint8_t* parity, int parity_bytes, int t) {
  if (length < 0 || parity_bytes < 0 || length * 8 != parity_bytes * 8 + 4096 - 13 * t) return -1;
  const ecc::Bch& code = Code(static_cast<uint32_t>(t));
  // The remainder, highest coefficient first, zero-filled to whole bytes.
  const ecc::BchPacking pack{.m_pad_bits = (8 - code.Degree() % 8) % 8};
  // The whole remainder goes into a local buffer first, because the caller's parity may be
  // shorter: for t = 8 the 104 bits fill 13 bytes, and min(have, want) of them are copied.
  std::array<uint8_t, ecc::Bch::kMaxDegree / 8 + 1> packed{};
  code.Encode(data, static_cast<size_t>(length), {}, pack, packed.data());
  const size_t have = code.PackedBytes(pack);
  const auto want = static_cast<size_t>(parity_bytes);
  std::copy_n(packed.begin(), std::min(have, want), parity);
  if (want > have) std::fill(parity + have, parity + want, uint8_t{0});
  return 0;
}
