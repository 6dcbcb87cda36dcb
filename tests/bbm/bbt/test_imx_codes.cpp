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

#include "bbm/bbt/BbtModel.h"
#include "bbm/bbt/ImxNfcEcc.h"
#include "bbm/bbt/LinuxBbtTable.h"

namespace {

using namespace bbt_model;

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
  auto model = [](const uint8_t* d) { return ModelMecc(d); };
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
