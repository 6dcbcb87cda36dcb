// The Reed-Solomon engine: the generator and parity against a model written here from the
// definition (shift-and-XOR field products, the generator as a product of its root factors,
// encoding by long division by the generator, symbol by symbol), every codeword vanishing at the
// roots, linearity, against libfec on random messages, and the published check values of the two
// codes in use, packings included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ecc/ReedSolomon.h"
#include "ecc/test_ecc_util.h"

extern "C" {
#include <fec.h>
}

namespace {

using ecc_test::FromHexBytes;

using Bytes = std::vector<uint8_t>;
using Symbols = std::vector<uint16_t>;

constexpr ecc::RsParams kSector9{9, 0x211, 1, 1, 8};   // NAND controller sector code
constexpr ecc::RsParams kTable10{10, 0x409, 1, 1, 8};  // table sectors

// ---- Model ---------------------------------------------------------------------------------

// Carry-less product reduced by the field polynomial, bit by bit.
uint32_t FieldMul(uint32_t a, uint32_t b, const ecc::RsParams& p) {
  uint32_t prod = 0;
  for (uint32_t j = 0; j < 16; ++j)
    if (((b >> j) & 1u) != 0) prod ^= a << j;
  for (uint32_t j = 31; j >= p.m_symbol_bits; --j)
    if (((prod >> j) & 1u) != 0) prod ^= p.m_prim_poly << (j - p.m_symbol_bits);
  return prod;
}

uint32_t FieldPow(uint32_t e, const ecc::RsParams& p) {
  uint32_t v = 1;
  for (uint32_t i = 0; i < e; ++i) v = FieldMul(v, 2, p);
  return v;
}

// g[j] = coefficient of x^j of the product of (x + alpha^(prim * (fcr + i))).
Symbols ModelGenerator(const ecc::RsParams& p) {
  const uint32_t n = (1u << p.m_symbol_bits) - 1u;
  Symbols g{1};
  for (uint32_t i = 0; i < p.m_nroots; ++i) {
    const uint32_t root = FieldPow((p.m_prim * (p.m_fcr + i)) % n, p);
    Symbols next(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      next[j + 1] ^= g[j];
      next[j] ^= static_cast<uint16_t>(FieldMul(g[j], root, p));
    }
    g = next;
  }
  return g;
}

// d(x) * x^r mod g(x), d[0] the highest coefficient; result[i] = coefficient of x^i.
Symbols ModelParity(const Symbols& data, const ecc::RsParams& p) {
  const Symbols g = ModelGenerator(p);
  const uint32_t r = p.m_nroots;
  Symbols work = data;  // work[i] = coefficient of x^(k + r - 1 - i)
  work.resize(data.size() + r, 0);
  for (size_t i = 0; i < data.size(); ++i) {
    const uint32_t c = work[i];
    if (c == 0) continue;
    for (uint32_t j = 0; j <= r; ++j) work[i + j] ^= static_cast<uint16_t>(FieldMul(c, g[r - j], p));
  }
  Symbols parity(r);
  for (uint32_t k = 0; k < r; ++k) parity[k] = work[work.size() - 1 - k];
  return parity;
}

Symbols RandomSymbols(size_t k, uint32_t bits, std::mt19937& rng) {
  Symbols s(k);
  for (auto& v : s) v = static_cast<uint16_t>(rng() & ((1u << bits) - 1u));
  return s;
}

Symbols Encode(const ecc::ReedSolomon& rs, const Symbols& data) {
  Symbols parity(rs.Params().m_nroots);
  rs.Encode(data.data(), data.size(), parity.data());
  return parity;
}

const ecc::RsParams kParamSets[] = {
    kSector9,
    kTable10,
    {8, 0x11D, 0, 1, 16},     // byte symbols, roots from alpha^0
    {8, 0x187, 112, 11, 32},  // spaced roots
    {10, 0x409, 5, 3, 6},
    {8, 0x11D, 1, 1, 40},  // more parity symbols than the row tables serve
};

TEST(ReedSolomon, GeneratorAndParityMatchTheModel) {
  std::mt19937 rng(9);
  for (const ecc::RsParams& p : kParamSets) {
    const ecc::ReedSolomon rs(p);
    EXPECT_EQ(rs.Generator(), ModelGenerator(p)) << p.m_symbol_bits << "/" << p.m_fcr;
    const uint32_t n = (1u << p.m_symbol_bits) - 1u;
    for (size_t k : {size_t{1}, size_t{2}, size_t{17}, size_t{200}, size_t{n - p.m_nroots}}) {
      const Symbols data = RandomSymbols(k, p.m_symbol_bits, rng);
      const Symbols parity = Encode(rs, data);
      EXPECT_EQ(parity, ModelParity(data, p)) << "k " << k;
      // The codeword vanishes at every root of the generator (Horner, highest coefficient first).
      Symbols cw = data;
      for (uint32_t i = p.m_nroots; i-- > 0;) cw.push_back(parity[i]);
      for (uint32_t i = 0; i < p.m_nroots; ++i) {
        const uint32_t x = FieldPow((p.m_prim * (p.m_fcr + i)) % n, p);
        uint32_t v = 0;
        for (uint16_t c : cw) v = FieldMul(v, x, p) ^ c;
        EXPECT_EQ(v, 0u) << "root " << i << " k " << k;
      }
    }
  }
}

TEST(ReedSolomon, ParityIsLinearAndBytesAreSymbols) {
  std::mt19937 rng(4);
  const ecc::ReedSolomon rs(kTable10);
  for (int round = 0; round < 20; ++round) {
    const Symbols a = RandomSymbols(512, 10, rng);
    const Symbols b = RandomSymbols(512, 10, rng);
    Symbols x(512);
    for (size_t i = 0; i < 512; ++i) x[i] = static_cast<uint16_t>(a[i] ^ b[i]);
    const Symbols pa = Encode(rs, a), pb = Encode(rs, b), px = Encode(rs, x);
    for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(px[i], pa[i] ^ pb[i]);
  }
  Bytes bytes(512);
  for (auto& v : bytes) v = static_cast<uint8_t>(rng());
  Symbols as_symbols(bytes.begin(), bytes.end());
  Symbols parity(8);
  rs.EncodeBytes(bytes.data(), bytes.size(), parity.data());
  EXPECT_EQ(parity, Encode(rs, as_symbols));
}

TEST(ReedSolomon, AgreesWithLibfecOnRandomMessages) {
  std::mt19937 rng(21);
  for (const ecc::RsParams& p : kParamSets) {
    const ecc::ReedSolomon rs(p);
    const uint32_t n = (1u << p.m_symbol_bits) - 1u;
    for (size_t k : {size_t{462}, size_t{512}, size_t{100}, size_t{n - p.m_nroots}}) {
      if (k + p.m_nroots > n) continue;
      const int pad = static_cast<int>(n - p.m_nroots - k);
      void* fec = init_rs_int(static_cast<int>(p.m_symbol_bits), static_cast<int>(p.m_prim_poly),
                              static_cast<int>(p.m_fcr), static_cast<int>(p.m_prim),
                              static_cast<int>(p.m_nroots), pad);
      ASSERT_NE(fec, nullptr);
      for (int round = 0; round < 10; ++round) {
        const Symbols data = RandomSymbols(k, p.m_symbol_bits, rng);
        std::vector<unsigned int> fec_data(data.begin(), data.end());
        std::vector<unsigned int> fec_parity(p.m_nroots);
        encode_rs_int(fec, fec_data.data(), fec_parity.data());
        // libfec's parity[0] is the highest parity coefficient.
        const Symbols parity = Encode(rs, data);
        for (uint32_t i = 0; i < p.m_nroots; ++i)
          ASSERT_EQ(parity[i], fec_parity[p.m_nroots - 1 - i]) << "m " << p.m_symbol_bits << " k " << k;
      }
      free_rs_int(fec);
    }
  }
}

// ---- Published check values ----------------------------------------------------------------

TEST(ReedSolomon, TableSectorCodeGivesItsGeneratorAndParityBytes) {
  const ecc::ReedSolomon rs(kTable10);
  const Symbols g = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
  EXPECT_EQ(rs.Generator(), g);
  auto parity_bytes = [&](uint8_t fill) {
    const Bytes sector(512, fill);
    Symbols parity(8);
    rs.EncodeBytes(sector.data(), sector.size(), parity.data());
    Bytes out(10, 0);
    ecc::RsPack(parity.data(), parity.size(), 10, {}, out.data());
    return out;
  };
  EXPECT_EQ(parity_bytes(0x00), Bytes(10, 0));
  EXPECT_EQ(parity_bytes(0xFF), FromHexBytes("3F 27 56 F5 29 D8 61 D9 9D 14 "));
}

TEST(ReedSolomon, ControllerSectorCodeGivesItsTableParities) {
  // Generator coefficients g7..g0 as powers of alpha.
  const ecc::ReedSolomon rs(kSector9);
  const uint32_t g_log[8] = {36, 427, 227, 130, 112, 121, 209, 400};  // g0..g7
  for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(rs.Generator()[j], rs.Exp(g_log[j])) << j;

  auto parity_bytes = [&](const char* signature) {
    Bytes sector(520, 0xFF);
    for (int i = 0; i < 4; ++i) sector[512 + static_cast<size_t>(i)] = static_cast<uint8_t>(signature[i]);
    sector[516] = 0x01;
    // 462 nine-bit symbols of the complemented bytes, a little-endian bit stream.
    Symbols symbols(462);
    ecc::RsUnpack(sector.data(), symbols.size(), 9, {.m_invert = true}, symbols.data());
    Symbols parity(8);
    rs.Encode(symbols.data(), symbols.size(), parity.data());
    Bytes out(9, 0);
    ecc::RsPack(parity.data(), parity.size(), 9, {.m_high_first = true, .m_invert = true}, out.data());
    return out;
  };
  EXPECT_EQ(parity_bytes("Bbt0"), FromHexBytes("C8 7C A1 AC F5 D9 62 B7 EB "));
  EXPECT_EQ(parity_bytes("1tbB"), FromHexBytes("C8 2B 8B C6 30 9A EB 9B 35 "));
}

TEST(ReedSolomon, PackingRoundTripsAndKeepsTheLastByte) {
  std::mt19937 rng(2);
  for (uint32_t bits : {8u, 9u, 10u}) {
    for (uint32_t opts = 0; opts < 32; ++opts) {
      const ecc::RsPacking pack{(opts & 1) != 0, (opts & 2) != 0, (opts & 4) != 0, (opts & 8) != 0,
                                (opts & 16) != 0 ? 3u : 0u};
      const Symbols s = RandomSymbols(7, bits, rng);
      Bytes out((7 * bits + pack.m_lead_bits + 7) / 8 + 1, 0xA5);
      ecc::RsPack(s.data(), s.size(), bits, pack, out.data());
      Symbols back(7);
      ecc::RsUnpack(out.data(), back.size(), bits, pack, back.data());
      EXPECT_EQ(back, s);
      EXPECT_EQ(out.back(), 0xA5);
    }
  }
  // Hand-worked streams of the 9-bit symbols 0x1FF, 0x001, the rest of the last byte kept (FF).
  const Symbols s = {0x1FF, 0x001};
  struct Case {
    ecc::RsPacking pack;
    const char* want;
  } cases[] = {
      // 1 1111 1111 (symbol 0), 0 0000 0001 big-endian.
      {{.m_symbol_msb_first = true, .m_msb_first = true}, "FF 80 7F "},
      // Little-endian: 1FF | 001 << 9 = 0x3FF.
      {{}, "FF 03 FC "},
      // Symbol 1 first, least significant bit first, into bytes from bit 7: 1000 0000 0111 1111 11.
      {{.m_high_first = true, .m_msb_first = true}, "80 7F FF "},
      // Two lead zero bits, then little-endian: 0x3FF << 2.
      {{.m_lead_bits = 2}, "FC 0F F0 "},
  };
  for (const Case& c : cases) {
    Bytes out(3, 0xFF);
    ecc::RsPack(s.data(), s.size(), 9, c.pack, out.data());
    EXPECT_EQ(out, FromHexBytes(c.want)) << c.want;
  }
}

TEST(ReedSolomon, RefusesBadParameters) {
  EXPECT_THROW(ecc::ReedSolomon({2, 0x7, 1, 1, 2}), std::invalid_argument);
  EXPECT_THROW(ecc::ReedSolomon({8, 0x11B, 1, 1, 8}), std::invalid_argument);  // not primitive
  EXPECT_THROW(ecc::ReedSolomon({8, 0x11D, 1, 0, 8}), std::invalid_argument);
  EXPECT_THROW(ecc::ReedSolomon({8, 0x11D, 255, 1, 8}), std::invalid_argument);
  EXPECT_THROW(ecc::ReedSolomon({8, 0x11D, 1, 1, 255}), std::invalid_argument);
  EXPECT_THROW(ecc::ReedSolomon({9, 0x11D, 1, 1, 8}), std::invalid_argument);  // degree 8
}

}  // namespace
