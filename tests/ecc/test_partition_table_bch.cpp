// The partition-table writers' BCH code in both bit orders: the published check values, random
// sectors against long division by the published generator constants written here, linearity,
// repeated and in-place calls, and the length guard and generator choice of the head encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ecc/Bch.h"
#include "ecc/PartitionTableBch.h"
#include "ecc/test_ecc_util.h"

namespace {

using ecc_test::FromHexBytes;
using ecc_test::kGf13T4;
using ecc_test::kGf13T8;
using ecc_test::Random;

using Bytes = std::vector<uint8_t>;
using Bits = std::vector<int>;

// r[k] = coefficient of x^k of M(x) x^D mod g(x), message bits highest first.
Bits Remainder(const Bits& message, const char* generator) {
  const ecc::BchPoly g = ecc::BchPolyFromHex(generator);
  const auto d = static_cast<size_t>(ecc::BchPolyDegree(g));
  Bits work = message;
  work.resize(message.size() + d, 0);
  for (size_t i = 0; i < message.size(); ++i) {
    if (work[i] == 0) continue;
    for (size_t j = 0; j <= d; ++j)
      work[i + j] ^= static_cast<int>(ecc::BchPolyBit(g, static_cast<uint32_t>(d - j)));
  }
  Bits r(d);
  for (size_t k = 0; k < d; ++k) r[k] = work[work.size() - 1 - k];
  return r;
}

void AppendBits(Bits& bits, uint8_t v, bool lsb_first) {
  for (int j = 0; j < 8; ++j) bits.push_back((v >> (lsb_first ? j : 7 - j)) & 1);
}

// Table pages: pairs exchanged, three spare bytes reversed, bit 0 first; byte i = x^(8i)..x^(8i+7).
Bytes TableReference(const Bytes& sector, const Bytes& spare) {
  Bits bits;
  for (size_t i = 0; i < 512; ++i) AppendBits(bits, sector[i ^ 1u], true);
  for (size_t i = 3; i-- > 0;) AppendBits(bits, spare[i], true);
  const Bits r = Remainder(bits, kGf13T8);
  Bytes out(13, 0);
  for (size_t k = 0; k < 104; ++k) out[k / 8] |= static_cast<uint8_t>(r[k] << (k % 8));
  return out;
}

// Head: bytes in order, bit 7 first; byte i = x^(D-1-8i) .. x^(D-8-8i), highest in bit 7.
Bytes HeadReference(const Bytes& data, const char* generator, size_t bytes) {
  Bits bits;
  for (uint8_t v : data) AppendBits(bits, v, false);
  const Bits r = Remainder(bits, generator);
  Bytes out(bytes, 0);
  for (size_t s = 0; s < r.size() && s / 8 < bytes; ++s)
    out[s / 8] |= static_cast<uint8_t>(r[r.size() - 1 - s] << (7 - s % 8));
  return out;
}

Bytes TableCode(const Bytes& sector, const Bytes& spare) {
  Bytes out(13, 0xEE);
  Ecc_13B_BCH(sector.data(), spare.data(), out.data());
  return out;
}

Bytes HeadCode(const Bytes& data) {
  Bytes out(13, 0xEE);
  EXPECT_EQ(bch_ecc(data.data(), static_cast<int>(data.size()), out.data(), 13, 8), 0);
  return out;
}

Bytes AbcSector() {
  Bytes s(512, 0);
  s[0] = 'a';
  s[1] = 'b';
  s[2] = 'c';
  return s;
}

TEST(PartitionTableBch, PublishedCheckValues) {
  EXPECT_EQ(TableCode(AbcSector(), Bytes(16, 0)), FromHexBytes("7B C0 07 DB 3E 0E 54 52 21 B0 7D 73 4D "));
  EXPECT_EQ(HeadCode(AbcSector()), FromHexBytes("73 8D 2F 17 14 2E 8A 1C EA 1D 9C 56 AF "));
  // Repeat calls give the same bytes.
  EXPECT_EQ(TableCode(AbcSector(), Bytes(16, 0)), FromHexBytes("7B C0 07 DB 3E 0E 54 52 21 B0 7D 73 4D "));
  EXPECT_EQ(HeadCode(AbcSector()), FromHexBytes("73 8D 2F 17 14 2E 8A 1C EA 1D 9C 56 AF "));
  EXPECT_EQ(TableCode(Bytes(512, 0), Bytes(16, 0)), Bytes(13, 0));
}

TEST(PartitionTableBch, RandomSectorsAgreeWithLongDivisionAndAreLinear) {
  std::mt19937 rng(124);
  for (int round = 0; round < 10; ++round) {
    const Bytes a = Random(512, rng), b = Random(512, rng);
    const Bytes sa = Random(16, rng), sb = Random(16, rng);
    Bytes x(512), sx(16);
    for (size_t i = 0; i < 512; ++i) x[i] = static_cast<uint8_t>(a[i] ^ b[i]);
    for (size_t i = 0; i < 16; ++i) sx[i] = static_cast<uint8_t>(sa[i] ^ sb[i]);

    const Bytes ta = TableCode(a, sa), tb = TableCode(b, sb), tx = TableCode(x, sx);
    EXPECT_EQ(ta, TableReference(a, sa));
    const Bytes ha = HeadCode(a), hb = HeadCode(b), hx = HeadCode(x);
    EXPECT_EQ(ha, HeadReference(a, kGf13T8, 13));
    for (size_t i = 0; i < 13; ++i) {
      EXPECT_EQ(tx[i], ta[i] ^ tb[i]);
      EXPECT_EQ(hx[i], ha[i] ^ hb[i]);
    }
    // Only the first three spare bytes are message: the rest of the chunk does not count.
    Bytes other = sa;
    for (size_t i = 3; i < 16; ++i) other[i] = static_cast<uint8_t>(~other[i]);
    EXPECT_EQ(TableCode(a, other), ta);
  }
}

TEST(PartitionTableBch, TableParityWrittenInPlaceBehindItsSpareBytes) {
  std::mt19937 rng(5);
  const Bytes sector = Random(512, rng);
  Bytes chunk = Random(16, rng);
  const Bytes want = TableCode(sector, chunk);
  Ecc_13B_BCH(sector.data(), chunk.data(), chunk.data() + 3);
  EXPECT_EQ(Bytes(chunk.begin() + 3, chunk.end()), want);
}

TEST(PartitionTableBch, HeadEncoderGuardsItsLengthsAndPicksItsGenerator) {
  std::mt19937 rng(8);
  const Bytes data = Random(519, rng);
  Bytes out(32, 0xEE);
  // Only lengths with length * 8 = parity * 8 + 4096 - 13t pass; nothing is written otherwise.
  struct Refused {
    int length, parity, t;
  } refused[] = {{512, 13, 4}, {512, 12, 8}, {511, 13, 8}, {512, 13, 12}, {512, 7, 4}};
  for (const Refused& r : refused) {
    EXPECT_EQ(bch_ecc(data.data(), r.length, out.data(), r.parity, r.t), -1)
        << r.length << " " << r.parity << " " << r.t;
    EXPECT_EQ(out, Bytes(32, 0xEE));
  }
  // t = 0 and t = 16 pass the guard with other lengths and take the t = 4 generator (degree 52):
  // its remainder first, zero bits after.
  ASSERT_EQ(bch_ecc(data.data(), 519, out.data(), 7, 0), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), HeadReference(data, kGf13T4, 7));
  EXPECT_EQ(out[7], 0xEE);
  Bytes wide(32, 0xEE);
  const Bytes first512(data.begin(), data.begin() + 512);
  ASSERT_EQ(bch_ecc(first512.data(), 512, wide.data(), 26, 16), 0);
  EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 26), HeadReference(first512, kGf13T4, 26));
  EXPECT_EQ(wide[26], 0xEE);
}

}  // namespace
