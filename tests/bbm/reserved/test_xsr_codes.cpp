// The large-page codes of the reserved-block-area family against their known answers and against
// a bit-by-bit model written from the code's definition: for every data bit its code address A,
// P1(k) the XOR of the bits whose address has bit k set, P0(k) of those with bit k clear. Also the
// small-page spare layout with its page address and code.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/reserved/BBMgr_ADI_XSR.h"
#include "bbm/reserved/BBMgr_GBBM22_ZOLT.h"
#include "bbm/reserved/BBMgr_GBBM2_QRS_RFS121.h"
#include "bbm/reserved/BBMgr_Samsung_GBBM2_XSR.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The parity value V: pair k (bits 2k+1, 2k) = (P1, P0) of address bit a(k) = (k + shift) mod bits.
// `addr` gives the code address of bit j of byte q.
uint32_t ModelV(const Bytes& d, uint32_t bits, uint32_t shift,
                const std::function<uint32_t(uint32_t, uint32_t)>& addr) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < bits; ++k) {
    const uint32_t abit = (k + shift) % bits;
    uint32_t p1 = 0, p0 = 0;
    for (uint32_t q = 0; q < d.size(); ++q)
      for (uint32_t j = 0; j < 8; ++j) {
        const uint32_t bit = (d[q] >> j) & 1u;
        if ((addr(q, j) >> abit) & 1u)
          p1 ^= bit;
        else
          p0 ^= bit;
      }
    v |= (p1 << (2 * k + 1)) | (p0 << (2 * k));
  }
  return v;
}

uint32_t ByteAddr(uint32_t q, uint32_t j) {
  return 8 * q + j;
}
uint32_t Le16Addr(uint32_t q, uint32_t j) {
  return 16 * (q / 2) + 8 * (q % 2) + j;
}
// 32-bit words read big-endian from memory: byte 4w is bits 24..31.
uint32_t Be32Addr(uint32_t q, uint32_t j) {
  return 32 * (q / 4) + 8 * (3 - q % 4) + j;
}

uint32_t Parity(const Bytes& d) {
  uint32_t t = 0;
  for (uint8_t b : d) t ^= static_cast<uint32_t>(__builtin_popcount(b)) & 1u;
  return t;
}

Bytes ModelQrs(const Bytes& d) {
  const uint32_t n = ~ModelV(d, 12, 3, ByteAddr) & 0xFFFFFF;
  // Bytes of EccGen3: LP7..LP0, LP15..LP8, CP5..CP0 LP17 LP16 (V bit 23 first).
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(Parity(d) ? 0xA0 : 0xF0)};
}
Bytes ModelAdi(const Bytes& d, bool x16) {
  const uint32_t n = ~(x16 ? ModelV(d, 12, 4, Le16Addr) : ModelV(d, 12, 3, ByteAddr)) & 0xFFFFFF;
  return {static_cast<uint8_t>(n >> 4), static_cast<uint8_t>(n >> 12),
          static_cast<uint8_t>(((n & 0xF) << 4) | ((n >> 20) & 0xF))};
}
Bytes ModelGenM(const Bytes& d, bool x8) {
  const uint32_t n = ~ModelV(d, 12, x8 ? 3 : 4, Be32Addr) & 0xFFFFFF;
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
}

Bytes Qrs(const Bytes& d) {
  Bytes out(4, 0);
  BBMgr_GBBM2_QRS_RFS121::GetECC(d.data(), out.data());
  return out;
}
Bytes Adi(const Bytes& d, bool x16) {
  Bytes out(3, 0);
  BBMgr_ADI_XSR::GetECC(d.data(), out.data(), x16 ? 2 : 1);
  return out;
}
// ECC_GenM over a byte buffer as the controller holds it: 32-bit words read big-endian.
Bytes GenM(const Bytes& d, uint8_t bw) {
  uint32_t words[128];
  for (uint32_t w = 0; w < 128; ++w)
    words[w] = (uint32_t{d[4 * w]} << 24) | (uint32_t{d[4 * w + 1]} << 16) | (uint32_t{d[4 * w + 2]} << 8) |
               d[4 * w + 3];
  Bytes out(3, 0);
  ECC_GenM(out.data(), words, bw);
  return out;
}

Bytes Sector(int byte = -1, int bit = 0, uint8_t fill = 0x00) {
  Bytes d(512, fill);
  if (byte >= 0) d[static_cast<size_t>(byte)] ^= static_cast<uint8_t>(1u << bit);
  return d;
}

TEST(XsrCodes, KnownAnswers) {
  struct Case {
    Bytes data;
    Bytes qrs, adi8, adi16, genm8, genm0;
  };
  const Bytes kNa;  // not given
  const std::vector<Case> cases = {
      {Sector(),
       {0xFF, 0xFF, 0xFF, 0xF0},
       {0xFF, 0xFF, 0xFF},
       {0xFF, 0xFF, 0xFF},
       {0xFF, 0xFF, 0xFF},
       {0xFF, 0xFF, 0xFF}},
      {Sector(-1, 0, 0xFF),
       {0xFF, 0xFF, 0xFF, 0xF0},
       {0xFF, 0xFF, 0xFF},
       {0xFF, 0xFF, 0xFF},
       {0xFF, 0xFF, 0xFF},
       {0xFF, 0xFF, 0xFF}},
      {Sector(0, 0),
       {0xAA, 0xAA, 0xAA, 0xA0},
       {0xAA, 0xAA, 0xAA},
       {0xAA, 0xAA, 0xAA},
       {0xA5, 0xAA, 0xAA},
       {0xA9, 0xAA, 0x6A}},
      {Sector(0, 1), kNa, {0xAA, 0x6A, 0xAA}, {0xAA, 0x9A, 0xAA}, {0xA5, 0xAA, 0xA6}, {0xA9, 0xAA, 0x69}},
      {Sector(1, 0), kNa, {0xAA, 0xAA, 0x9A}, {0xAA, 0xAA, 0xA6}, {0xA6, 0xAA, 0xAA}, {0xA9, 0xAA, 0xAA}},
      {Sector(3, 0), kNa, kNa, kNa, {0xAA, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA}},
      {Sector(511, 7), kNa, {0x55, 0x55, 0x55}, {0x55, 0x55, 0x55}, {0x5A, 0x55, 0x55}, {0x56, 0x55, 0x95}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (!c.qrs.empty()) {
      EXPECT_EQ(Qrs(c.data), c.qrs) << i;
    }
    if (!c.adi8.empty()) {
      EXPECT_EQ(Adi(c.data, false), c.adi8) << i;
    }
    if (!c.adi16.empty()) {
      EXPECT_EQ(Adi(c.data, true), c.adi16) << i;
    }
    EXPECT_EQ(GenM(c.data, 8), c.genm8) << i;
    EXPECT_EQ(GenM(c.data, 0), c.genm0) << i;
  }
}

TEST(XsrCodes, GenSKnownAnswers) {
  struct Case {
    std::array<uint8_t, 3> in;
    std::array<uint8_t, 2> bw8, bw0;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0xFF, 0xFF}, {0xFF, 0xFF}},
      {{1, 0, 0}, {0xAA, 0xFE}, {0xAA, 0xFE}},
      {{0, 1, 0}, {0xA9, 0xFE}, {0xAA, 0xFD}},
      {{0, 0, 1}, {0xA6, 0xFE}, {0xA9, 0xFE}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 2> out{};
    ECC_GenS(out.data(), c.in.data(), 8);
    EXPECT_EQ(out, c.bw8);
    ECC_GenS(out.data(), c.in.data(), 0);
    EXPECT_EQ(out, c.bw0);
  }
}

// Zero and every one-bit sector: each code equals the model; QRS and ADI x8 are reorderings of
// EccGen3 and ECC_GenM x8 the complement of make_ecc_512.
TEST(XsrCodes, OneBitSweepAgreesWithModel) {
  for (int pos = -1; pos < 4096; ++pos) {
    const Bytes d = pos < 0 ? Sector() : Sector(pos / 8, pos % 8);
    ASSERT_EQ(Qrs(d), ModelQrs(d)) << pos;
    ASSERT_EQ(Adi(d, false), ModelAdi(d, false)) << pos;
    ASSERT_EQ(Adi(d, true), ModelAdi(d, true)) << pos;
    ASSERT_EQ(GenM(d, 8), ModelGenM(d, true)) << pos;
    ASSERT_EQ(GenM(d, 0), ModelGenM(d, false)) << pos;

    EccGen3(d.data(), true);
    const Bytes inv = {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
    const Bytes q = Qrs(d);
    ASSERT_EQ(Bytes(q.begin(), q.begin() + 3), inv) << pos;
    const uint32_t v = inv[0] | (inv[1] << 8) | (inv[2] << 16);
    const uint32_t rot = ((v >> 4) | (v << 20)) & 0xFFFFFF;  // rotated right by 4 bits
    ASSERT_EQ(Adi(d, false), (Bytes{static_cast<uint8_t>(rot), static_cast<uint8_t>(rot >> 8),
                                    static_cast<uint8_t>(rot >> 16)}))
        << pos;
    make_ecc_512(d.data());
    ASSERT_EQ(GenM(d, 8), (Bytes{static_cast<uint8_t>(~ecc_gen[0]), static_cast<uint8_t>(~ecc_gen[1]),
                                 static_cast<uint8_t>(~ecc_gen[2])}))
        << pos;
  }
}

TEST(XsrCodes, GenSSweepAgreesWithModel) {
  for (int pos = -1; pos < 24; ++pos) {
    Bytes in(3, 0);
    if (pos >= 0) in[static_cast<size_t>(pos / 8)] = static_cast<uint8_t>(1u << (pos % 8));
    for (uint8_t bw : {uint8_t{8}, uint8_t{0}}) {
      // bw 0: pair 0 the 16-bit word index, pairs 1..4 the bit of the little-endian word.
      const uint32_t n = ~ModelV(in, 5, bw == 8 ? 3 : 4, ByteAddr) & 0x3FF;
      std::array<uint8_t, 2> out{};
      ECC_GenS(out.data(), in.data(), bw);
      EXPECT_EQ(out[0], static_cast<uint8_t>(n)) << pos;
      EXPECT_EQ(out[1], static_cast<uint8_t>(0xFC | (n >> 8))) << pos;
    }
  }
}

// The 512-byte x8 spare of the control pages: a page address (block x pages per block + page,
// three bytes low first) for the UPCB, LPCB and unlocked-map pages, then FE FF FF, the page's
// EccGen3, 00 00 and FF; the partition page keeps an all-FF spare. The spare is 16 bytes and gets
// 16 bytes exactly.
class SpareProbe : public BBMgr_GBBM22_ZOLT {
 public:
  SpareProbe(uint32_t devBlocks, uint32_t pages, uint32_t rbaStart)
      : BBMgr_GBBM22_ZOLT(devBlocks, devBlocks, pages, 8, 512, 16, nullptr, 8, 0, 0, 0, 0, 0, 0) {
    m_usRBAStartNo = rbaStart;
  }
  using BBMgr_XsrReservedArea::SetSpareAreaValues;
};

TEST(XsrCodes, SmallPageSpareCarriesThePageAddress) {
  struct Case {
    uint32_t devBlocks, pages, rbaStart;
    uint8_t k;      // page index: 0 UPCB, 1 partition, 2 LPCB, 3 unlocked map, 4 locked map, ...
    Bytes address;  // the address bytes the spare begins with; empty: none
  };
  const Case cases[] = {
      {1024, 32, 1000, 0, {0x00, 0x7D, 0x00}},  // RBA start 1000 x 32 = 0x7D00
      {1024, 32, 1000, 2, {0xE0, 0x7F, 0x00}},  // the last block, 1023 x 32 = 0x7FE0
      {1024, 32, 1000, 3, {0x02, 0x7D, 0x00}},  // RBA start x 32 + 2
      {2124, 32, 2100, 0, {0x80, 0x06, 0x01}},  // 2100 x 32 = 0x10680: the third byte
      {1024, 32, 1000, 4, {}},
      {1024, 32, 1000, 5, {}},
      {1024, 32, 1000, 6, {}},
  };
  Bytes page(512);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + (i >> 3));
  const uint32_t v = ModelV(page, 12, 3, ByteAddr);
  const Bytes ecc = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  for (const Case& c : cases) {
    SpareProbe probe(c.devBlocks, c.pages, c.rbaStart);
    Bytes spare(17, 0xFF);
    spare[16] = 0xA5;  // past the spare: never written
    probe.SetSpareAreaValues(page.data(), spare.data(), c.k);
    Bytes want = c.address;
    want.insert(want.end(), {0xFE, 0xFF, 0xFF, ecc[0], ecc[1], ecc[2], 0x00, 0x00});
    want.resize(16, 0xFF);
    want.push_back(0xA5);
    EXPECT_EQ(spare, want) << "page index " << int{c.k} << ", RBA start " << c.rbaStart;
  }
  SpareProbe probe(1024, 32, 1000);
  Bytes spare(16, 0xFF);
  probe.SetSpareAreaValues(page.data(), spare.data(), 1);
  EXPECT_EQ(spare, Bytes(16, 0xFF));
}

}  // namespace
