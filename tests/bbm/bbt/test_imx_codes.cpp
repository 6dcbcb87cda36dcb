// The i.MX NAND-controller codes that the table schemes write: the Reed-Solomon sector parity
// against a shift-register model written here from its definition (its own log and exp tables,
// one 9-bit symbol at a time) and its two published table spares; the Hamming spare codes
// against a bit-level model (every check bit the complement of the XOR of the bits it covers) on
// zero, all-ones and every single-bit sector, and their published values; the MECC code against
// its own bit model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "bbm/bbt/ImxNfcEcc.h"
#include "bbm/bbt/LinuxBbtTable.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Reed-Solomon model: GF(2^9), x^9 + x^4 + 1, the eight-register encoder ----
struct RsModel {
  uint32_t exp[511];
  uint32_t log[512];
  RsModel() {
    uint32_t v = 1;
    for (uint32_t i = 0; i < 511; ++i) {
      exp[i] = v;
      v <<= 1;
      if ((v & 0x200u) != 0) v ^= 0x211u;
    }
    log[0] = 0;
    for (uint32_t i = 1; i < 511; ++i) log[exp[i]] = i;
    log[1] = 511;
  }
  uint32_t E(uint32_t f, uint32_t x) const { return exp[(f + x) % 511]; }

  std::array<uint8_t, 9> Parity(const uint8_t* sector) const {
    Bytes in(sector, sector + 520);
    in[519] = 0xFF;
    for (uint8_t& b : in) b = static_cast<uint8_t>(~b);
    auto bit = [&](uint32_t s) { return (in[s / 8] >> (s % 8)) & 1u; };
    const uint32_t g[8] = {36, 427, 227, 130, 112, 121, 209, 400};  // g0..g7 as powers of alpha
    uint32_t r[8] = {};
    for (uint32_t k = 0; k < 462; ++k) {
      uint32_t s = 0;
      for (uint32_t j = 0; j < 9; ++j) s |= bit(9 * k + j) << j;
      const uint32_t f = log[s ^ r[7]];
      if (f == 0) {
        for (int i = 7; i > 0; --i) r[i] = r[i - 1];
        r[0] = 0;
        continue;
      }
      for (int i = 7; i > 0; --i) r[i] = r[i - 1] ^ E(f, g[i]);
      r[0] = E(f, g[0]);
    }
    std::array<uint8_t, 9> out{};
    uint32_t pos = 0;
    for (int i = 7; i >= 0; --i) {
      for (uint32_t j = 0; j < 9; ++j, ++pos)
        if ((r[i] >> j & 1u) != 0) out[pos / 8] = static_cast<uint8_t>(out[pos / 8] | (1u << (pos % 8)));
    }
    for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
    return out;
  }
};

std::array<uint8_t, 9> Encoder(const uint8_t* page, uint32_t offset) {
  std::array<uint8_t, 9> out{};
  imx_nfc::ComputeNFC_ECC_IMX35(page, offset, out.data());
  return out;
}

TEST(ImxRsParity, KnownTableSparesAndTheModel) {
  const RsModel model;
  const uint8_t primary[9] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
  const uint8_t mirror[9] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
  const char* sigs[2] = {"Bbt0", "1tbB"};
  const uint8_t* want[2] = {primary, mirror};
  for (int c = 0; c < 2; ++c) {
    Bytes sector(528, 0xFF);
    std::copy(sigs[c], sigs[c] + 4, sector.begin() + 512);
    sector[516] = 0x01;
    const auto p = Encoder(sector.data(), 0);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), want[c])) << sigs[c];
    EXPECT_EQ(p, model.Parity(sector.data())) << sigs[c];
  }
  EXPECT_TRUE(std::equal(primary, primary + 9, linux_bbt::kPrimarySpare + 7));
  EXPECT_TRUE(std::equal(mirror, mirror + 9, linux_bbt::kMirrorSpare + 7));

  // Random sectors at every sector offset of a 2112-byte page; byte 519 never counts.
  std::mt19937 rng(7);
  Bytes page(2112);
  for (int round = 0; round < 20; ++round) {
    for (uint8_t& b : page) b = static_cast<uint8_t>(rng());
    for (uint32_t s = 0; s < 4; ++s) {
      const auto p = Encoder(page.data(), 528 * s);
      EXPECT_EQ(p, model.Parity(page.data() + 528 * s)) << round << "/" << s;
      page[528 * s + 519] ^= 0x5A;
      EXPECT_EQ(Encoder(page.data(), 528 * s), p);
    }
  }
  // An all-0xFF sector is all zero after inversion: every symbol equals R7 (feedback zero), the
  // registers only shift, and the complemented parity is all ones.
  Bytes ff(528, 0xFF);
  const auto p = Encoder(ff.data(), 0);
  EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0xFF; }));
}

// ---- Hamming model: each check bit the complement of the XOR of the bits it covers ----
uint32_t Bit(const uint8_t* d, uint32_t i, uint32_t j) {
  return d[i] >> j & 1u;
}
uint32_t ModelColumns(const uint8_t* d, uint32_t n) {
  // CP0..CP5: bits 0,2,4,6 / 1,3,5,7 / 0,1,4,5 / 2,3,6,7 / 0..3 / 4..7.
  const uint8_t masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
  uint32_t out = 0;
  for (uint32_t c = 0; c < 6; ++c) {
    uint32_t x = 1;
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = 0; j < 8; ++j)
        if ((masks[c] >> j & 1u) != 0) x ^= Bit(d, i, j);
    out |= x << c;
  }
  return out;
}
uint32_t ModelLine(const uint8_t* d, uint32_t n, uint32_t k, uint32_t b) {
  uint32_t x = 1;
  for (uint32_t i = 0; i < n; ++i)
    if ((i >> k & 1u) == b)
      for (uint32_t j = 0; j < 8; ++j) x ^= Bit(d, i, j);
  return x;
}
uint32_t Model512(const uint8_t* d) {
  uint32_t code = 0;
  for (uint32_t k = 1; k <= 8; ++k)
    code |= ModelLine(d, 512, k, 0) << (2 * k - 2) | ModelLine(d, 512, k, 1) << (2 * k - 1);
  code |= ModelColumns(d, 512) << 16;
  code |= ModelLine(d, 512, 0, 0) << 22 | ModelLine(d, 512, 0, 1) << 23;
  return code;
}
uint32_t Model3(const uint8_t* d) {
  return ModelLine(d, 3, 1, 0) | ModelLine(d, 3, 1, 1) << 1 | ModelColumns(d, 3) << 2 |
         ModelLine(d, 3, 0, 0) << 8 | ModelLine(d, 3, 0, 1) << 9;
}

TEST(ImxHamming, MainCodeVectorsAndEverySingleBit) {
  Bytes d(512, 0xFF);
  EXPECT_EQ(imx_nfc::make_ecc_512byte(d.data()), 0xFFFFFFu);
  std::fill(d.begin(), d.end(), 0);
  EXPECT_EQ(imx_nfc::make_ecc_512byte(d.data()), 0xFFFFFFu);
  EXPECT_EQ(Model512(d.data()), 0xFFFFFFu);
  d[0] = 0x01;
  EXPECT_EQ(imx_nfc::make_ecc_512byte(d.data()), 0xAAAAAAu);
  d[0] = 0;
  d[511] = 0x80;
  EXPECT_EQ(imx_nfc::make_ecc_512byte(d.data()), 0x555555u);
  d[511] = 0;
  // Every single-bit sector: the model, and one member of each of the 12 pairs changed.
  const uint32_t zero = imx_nfc::make_ecc_512byte(d.data());
  for (uint32_t i = 0; i < 512; ++i) {
    for (uint32_t j = 0; j < 8; ++j) {
      d[i] = static_cast<uint8_t>(1u << j);
      const uint32_t c = imx_nfc::make_ecc_512byte(d.data());
      ASSERT_EQ(c, Model512(d.data())) << i << "." << j;
      ASSERT_EQ(__builtin_popcount(c ^ zero), 12) << i << "." << j;
      d[i] = 0;
    }
  }
  std::mt19937 rng(3);
  for (int r = 0; r < 10; ++r) {
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(imx_nfc::make_ecc_512byte(d.data()), Model512(d.data()));
  }
}

TEST(ImxHamming, SpareCodeVectorsAndPlacement) {
  struct Case {
    uint8_t in[3];
    uint32_t code;
    uint8_t s9, s10;
  } cases[] = {{{0xFF, 0xFF, 0xFF}, 0x3FF, 0xFF, 0x03},
               {{'B', 'b', 't'}, 0x1AA, 0xAA, 0x01},
               {{'1', 't', 'b'}, 0x30C, 0x0C, 0x03}};
  for (const Case& c : cases) {
    EXPECT_EQ(imx_nfc::make_ecc_3byte(c.in), c.code);
    EXPECT_EQ(Model3(c.in), c.code);
    uint8_t s[11];
    std::fill(s, s + 11, 0xFF);
    imx_nfc::PlaceHammingCodes(s, 0x123456, imx_nfc::make_ecc_3byte(c.in));
    EXPECT_EQ(s[6], 0x56);
    EXPECT_EQ(s[7], 0x34);
    EXPECT_EQ(s[8], 0x12);
    EXPECT_EQ(s[9], c.s9);
    EXPECT_EQ(s[10], c.s10);
  }
  std::mt19937 rng(5);
  for (int r = 0; r < 200; ++r) {
    const uint8_t in[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng())};
    EXPECT_EQ(imx_nfc::make_ecc_3byte(in), Model3(in));
    uint8_t s[11] = {};
    imx_nfc::PlaceHammingCodes(s, 0, 0xFFFFFFFFu);
    EXPECT_EQ(s[10], 0x03);  // never any of its six high bits
  }
}

TEST(ImxMecc, ModelOfItsWordsAndAllOnes) {
  auto model = [](const uint8_t* d) {
    const uint8_t masks[2][3] = {{0x55, 0x33, 0x0F}, {0xAA, 0xCC, 0xF0}};
    uint32_t w[2] = {};
    for (uint32_t side = 0; side < 2; ++side) {
      for (uint32_t k = 0; k < 9; ++k) w[side] |= (ModelLine(d, 512, k, side) ^ 1u) << k;
      for (uint32_t m = 0; m < 3; ++m) {
        uint32_t x = 0;
        for (uint32_t i = 0; i < 512; ++i)
          x ^= static_cast<uint32_t>(__builtin_parity(d[i] & masks[side][m]));
        w[side] |= x << (9 + m);
      }
      w[side] = ~w[side] & 0xFFFu;
    }
    return std::array<uint8_t, 4>{static_cast<uint8_t>(w[0] >> 8), static_cast<uint8_t>(w[0]),
                                  static_cast<uint8_t>(w[1] >> 8), static_cast<uint8_t>(w[1])};
  };
  Bytes d(512, 0xFF);
  std::array<uint8_t, 4> out{};
  imx_nfc::ComputeECC_V1(d.data(), out.data());
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0x0F, 0xFF, 0x0F, 0xFF}));
  std::mt19937 rng(11);
  for (int r = 0; r < 20; ++r) {
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
    imx_nfc::ComputeECC_V1(d.data(), out.data());
    EXPECT_EQ(out, model(d.data()));
  }
}

}  // namespace
