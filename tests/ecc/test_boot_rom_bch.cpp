// The boot-ROM page code: its published check values, its field, root and generator tables,
// linearity, repeated calls, and random pages against two references written here: long division
// by the published generator constant, bit by bit, and the code's own bit-serial remainder
// routine as its definition gives it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ecc/Bch.h"
#include "ecc/Monahans_BCH.h"
#include "ecc/test_ecc_util.h"
#include "platform/ose/ose.h"

namespace {

using ecc_test::FromHexBytes;
using ecc_test::Random;

using Bytes = std::vector<uint8_t>;

constexpr size_t kPage = 2080;
constexpr const char* kGenerator = "0x1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741";

Bytes Ecc(const Bytes& page) {
  Bytes out(30, 0xEE);
  CalBootRomEcc(page.data(), out.data());
  return out;
}

// The message coefficients, x^16879 first: data[0] bit 0, bit 1, .., data[2079] bit 7.
std::vector<int> MessageHighFirst(const Bytes& page) {
  std::vector<int> bits;
  for (uint8_t b : page)
    for (int k = 0; k < 8; ++k) bits.push_back((b >> k) & 1);
  return bits;
}

// Parity bytes from remainder coefficients r[0..239]: bit k of ecc[j] is r[8j + 7 - k].
Bytes PackRemainder(const std::vector<int>& r) {
  Bytes out(30, 0);
  for (int j = 0; j < 30; ++j)
    for (int k = 0; k < 8; ++k)
      out[static_cast<size_t>(j)] |= static_cast<uint8_t>(r[static_cast<size_t>(8 * j + 7 - k)] << k);
  return out;
}

// Reference 1: long division of M(x) x^240 by the published generator constant.
Bytes ByLongDivision(const Bytes& page) {
  const ecc::BchPoly g = ecc::BchPolyFromHex(kGenerator);
  std::vector<int> work = MessageHighFirst(page);
  const size_t msg = work.size();
  work.resize(msg + 240, 0);
  for (size_t i = 0; i < msg; ++i) {
    if (work[i] == 0) continue;
    for (uint32_t j = 0; j <= 240; ++j) work[i + j] ^= static_cast<int>(ecc::BchPolyBit(g, 240 - j));
  }
  std::vector<int> r(240);
  for (size_t k = 0; k < 240; ++k) r[k] = work[work.size() - 1 - k];
  return PackRemainder(r);
}

// Reference 2: the bit-serial register of the code's definition, over msg[i] = coefficient of
// x^i with the generator's bits gen[0..240].
void DefinitionRemainder(const int* msg, int msgDeg, const int* gen, int genDeg, int* rem) {
  for (int j = 0; j < genDeg; ++j) rem[j] = 0;
  if (msgDeg < genDeg) {
    for (int j = 0; j <= msgDeg; ++j) rem[j] = msg[j];
    return;
  }
  for (int k = 0; k < genDeg; ++k) rem[genDeg - 1 - k] = msg[msgDeg - k];
  for (int cur = msgDeg - genDeg; cur >= 0; --cur) {
    const int fb = rem[genDeg - 1];
    for (int j = genDeg - 1; j >= 1; --j) rem[j] = gen[j] != 0 ? rem[j - 1] ^ fb : rem[j - 1];
    rem[0] = msg[cur] ^ fb;
  }
}

std::vector<int> MessageArray(const Bytes& page) {
  // m[i] = coefficient of x^i: x^(16879 - 8j - k) is bit k of data[j]; x^0..x^239 zero.
  std::vector<int> m(BCH::kCodeBits, 0);
  for (size_t j = 0; j < kPage; ++j)
    for (int k = 0; k < 8; ++k)
      m[static_cast<size_t>(16879 - 8 * static_cast<int>(j) - k)] = (page[j] >> k) & 1;
  return m;
}

Bytes ByDefinition(const Bytes& page) {
  const ecc::BchPoly g = ecc::BchPolyFromHex(kGenerator);
  std::vector<int> gen(241);
  for (uint32_t i = 0; i <= 240; ++i) gen[i] = static_cast<int>(ecc::BchPolyBit(g, i));
  const std::vector<int> m = MessageArray(page);
  std::vector<int> r(240);
  DefinitionRemainder(m.data(), 16879, gen.data(), 240, r.data());
  return PackRemainder(r);
}

TEST(BootRomBch, PublishedCheckValues) {
  Bytes one(kPage, 0);
  one[0] = 0x01;
  Bytes abc(kPage, 0);
  abc[0] = 'a';
  abc[1] = 'b';
  abc[2] = 'c';
  struct Case {
    const char* name;
    Bytes page;
    const char* want;
  } cases[] = {
      {"zeros", Bytes(kPage, 0x00),
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"x^16879", one,
       "00 55 0B AE 78 36 A7 5C 39 F8 C5 A7 94 29 B7 FD 80 E0 1D 57 27 ED D6 AE 04 31 E1 ED E9 F3"},
      {"ones", Bytes(kPage, 0xFF),
       "FC 87 5C 7F 5D A4 ED 53 9F 01 99 E8 14 12 E8 CF D7 1B 5D 58 12 3E F8 C1 6F 6C BE 08 C4 ED"},
      {"abc", abc,
       "09 DB 07 89 4A 62 8D 34 47 F6 C2 4D CA 7B C3 3D ED C0 16 F7 30 46 FC 31 4F 67 7F 02 41 9B"},
  };
  for (const Case& c : cases) {
    const Bytes want = FromHexBytes(std::string(c.want) + " ");
    EXPECT_EQ(Ecc(c.page), want) << c.name;
    EXPECT_EQ(Ecc(c.page), want) << c.name << " (second call)";
  }
  // The last message bit alone: the remainder of x^240 is the generator's low 240 coefficients.
  Bytes last(kPage, 0);
  last[kPage - 1] = 0x80;
  std::vector<int> low(240);
  const ecc::BchPoly g = ecc::BchPolyFromHex(kGenerator);
  for (uint32_t i = 0; i < 240; ++i) low[i] = static_cast<int>(ecc::BchPolyBit(g, i));
  EXPECT_EQ(Ecc(last), PackRemainder(low));
}

TEST(BootRomBch, TablesAndGeneratorAreTheCodesOwn) {
  ose::Runtime runtime;  // captures the debug channel
  const auto bch = std::make_unique<BCH>();
  EXPECT_EQ(runtime.DebugText().find("BCH constructor error!"), std::string::npos);

  const auto& exp = BCH::exp2IntConversionTable;
  for (int e = 0; e < 15; ++e) EXPECT_EQ(exp[static_cast<size_t>(e)], 1 << e);
  EXPECT_EQ(exp[15], 3);
  EXPECT_EQ(exp[32766], 16385);
  EXPECT_EQ(exp[32767], 0);
  EXPECT_EQ(bch->int2ExpConversionTable[0], 32767);
  for (int e : {0, 1, 15, 1000, 32766})
    EXPECT_EQ(bch->int2ExpConversionTable[exp[static_cast<size_t>(e)]], e);

  const auto& root = BCH::root;
  const int head[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                      18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 36};
  for (size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(root[i], head[i]) << i;
  EXPECT_EQ(root[237], 30720);
  EXPECT_EQ(root[238], 30721);
  EXPECT_EQ(root[239], 31744);
  for (size_t i = 1; i < root.size(); ++i) EXPECT_LT(root[i - 1], root[i]);

  const ecc::BchPoly g = ecc::BchPolyFromHex(kGenerator);
  int terms = 0;
  for (int i = 0; i <= 240; ++i) {
    EXPECT_EQ(bch->generatorPoly[i], static_cast<int>(ecc::BchPolyBit(g, static_cast<uint32_t>(i)))) << i;
    terms += bch->generatorPoly[i];
  }
  EXPECT_EQ(terms, 139);
  EXPECT_EQ(bch->generatorPoly[0], 1);
  EXPECT_EQ(bch->generatorPoly[240], 1);

  // Log-form arithmetic: alpha^a alpha^b = alpha^(a+b); alpha^0 + alpha^15 = alpha^1 (1 + 3 = 2).
  EXPECT_EQ(bch->multiply(32766, 2), 1);
  EXPECT_EQ(bch->multiply(32767, 5), 32767);
  EXPECT_EQ(bch->add(0, 15), 1);
  EXPECT_EQ(bch->add(7, 7), 32767);
  EXPECT_EQ(bch->add(7, 32767), 7);
}

TEST(BootRomBch, RandomPagesAgreeWithBothReferencesAndAreLinear) {
  std::mt19937 rng(15);
  for (int round = 0; round < 6; ++round) {
    const Bytes a = Random(kPage, rng);
    const Bytes b = Random(kPage, rng);
    Bytes x(kPage);
    for (size_t i = 0; i < kPage; ++i) x[i] = static_cast<uint8_t>(a[i] ^ b[i]);
    const Bytes ea = Ecc(a);
    EXPECT_EQ(ea, ByLongDivision(a));
    EXPECT_EQ(ea, ByDefinition(a));
    const Bytes eb = Ecc(b), ex = Ecc(x);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(ex[i], ea[i] ^ eb[i]);
  }
}

TEST(BootRomBch, ClassRemainderAndEncodeMatchTheEntry) {
  std::mt19937 rng(16);
  const auto bch = std::make_unique<BCH>();
  const Bytes page = Random(kPage, rng);
  std::vector<int> m = MessageArray(page);
  for (int i = 0; i < 240; ++i) m[static_cast<size_t>(i)] = 1;  // encode clears them
  std::vector<int> r(240, 7);
  bch->encode(m.data(), r.data());
  EXPECT_EQ(PackRemainder(r), Ecc(page));
  // A message shorter than the generator is its own remainder.
  const int short_msg[3] = {1, 0, 1};
  std::vector<int> rem(240, 9);
  bch->findRemainderGF2(short_msg, 2, bch->generatorPoly, 240, rem.data());
  EXPECT_EQ(rem[0], 1);
  EXPECT_EQ(rem[1], 0);
  EXPECT_EQ(rem[2], 1);
  for (size_t i = 3; i < rem.size(); ++i) EXPECT_EQ(rem[i], 0);
}

}  // namespace
