// The BCH engine: generators from the field against published constants, the table-driven
// remainder against long division over GF(2) written here from the definition (every input
// order, both steps, messages in pieces), linearity, the packings against hand-worked bytes and
// against published check values of codes built on the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ecc/Bch.h"
#include "ecc/test_ecc_util.h"

namespace {

using ecc_test::FromHexBytes;
using ecc_test::kGf13T4;
using ecc_test::kGf13T8;
using ecc_test::Random;

using Bytes = std::vector<uint8_t>;
using Bits = std::vector<uint8_t>;  // one coefficient per entry

constexpr const char* kGf14T4 = "0x1B98B3A06375B75";
constexpr const char* kGf15T16 = "0x1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741";
// Generators given as '0'/'1' texts, character i = coefficient of x^i.
constexpr const char* kText104 =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011"
    "111101010001";
constexpr const char* kText52 = "11010101011000011101010111000010000011000100101000101";

// ---- Reference: the message bits in the order they enter, and long division ------------------

Bits MessageBits(const Bytes& data, const ecc::BchInput& in) {
  Bits bits;
  for (size_t i = 0; i < data.size(); ++i) {
    size_t at = in.m_swap16 ? (i ^ 1u) : i;
    if (at >= data.size()) at = i;
    uint32_t v = data[at];
    if (in.m_invert) v ^= 0xFFu;
    for (int j = 0; j < 8; ++j)
      bits.push_back(static_cast<uint8_t>((v >> (in.m_lsb_first ? j : 7 - j)) & 1u));
  }
  return bits;
}

// Coefficients r[0..D-1] of m(x) * x^D mod g(x); message bits highest coefficient first.
Bits LongDivision(const Bits& message, const ecc::BchPoly& g) {
  const int d = ecc::BchPolyDegree(g);
  Bits work = message;
  work.resize(message.size() + static_cast<size_t>(d), 0);
  for (size_t i = 0; i < message.size(); ++i) {
    if (work[i] == 0) continue;
    for (int j = 0; j <= d; ++j)
      work[i + static_cast<size_t>(j)] ^=
          static_cast<uint8_t>(ecc::BchPolyBit(g, static_cast<uint32_t>(d - j)));
  }
  Bits r(static_cast<size_t>(d));
  for (int k = 0; k < d; ++k) r[static_cast<size_t>(k)] = work[work.size() - 1 - static_cast<size_t>(k)];
  return r;
}

Bits ToBits(const ecc::BchPoly& p, uint32_t n) {
  Bits b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(ecc::BchPolyBit(p, i));
  return b;
}

int Weight(const ecc::BchPoly& p) {
  int w = 0;
  for (uint64_t v : p) w += std::popcount(v);
  return w;
}

// ---- Generators ---------------------------------------------------------------------------

TEST(Bch, GeneratorsFromTheFieldEqualThePublishedConstants) {
  struct Case {
    uint32_t m, poly, t;
    const char* hex;
    int degree;
  } cases[] = {
      {13, 0x201B, 8, kGf13T8, 104},
      {13, 0x201B, 4, kGf13T4, 52},
      {14, 0x5803, 4, kGf14T4, 56},
      {15, 0x8003, 16, kGf15T16, 240},
  };
  for (const Case& c : cases) {
    const ecc::BchPoly g = ecc::BchGenerator(c.m, c.poly, c.t);
    EXPECT_EQ(ToBits(g, 600), ToBits(ecc::BchPolyFromHex(c.hex), 600)) << c.hex;
    EXPECT_EQ(ecc::BchPolyDegree(g), c.degree);
    EXPECT_EQ(ecc::Bch(g).Degree(), static_cast<uint32_t>(c.degree));
  }
  // The boot-ROM code's generator: 139 terms, constant term and x^240 present.
  const ecc::BchPoly g15 = ecc::BchGenerator(15, 0x8003, 16);
  EXPECT_EQ(Weight(g15), 139);
  EXPECT_EQ(ecc::BchPolyBit(g15, 0), 1u);
  EXPECT_EQ(ecc::BchPolyBit(g15, 240), 1u);
  // t = 12 over GF(2^13): six minimal polynomials of degree 13, and a multiple of t = 4's.
  const ecc::BchPoly g12 = ecc::BchGenerator(13, 0x201B, 12);
  EXPECT_EQ(ecc::BchPolyDegree(g12), 156);
  const ecc::Bch code4(ecc::BchPolyFromHex(kGf13T4));
  // g12 = g4 * q, so g12 (as a message times x^52 is g12 * x^52) leaves no remainder by g4.
  Bytes g12_bytes(20, 0);
  for (uint32_t i = 0; i <= 156; ++i)
    if (ecc::BchPolyBit(g12, i) != 0) g12_bytes[19 - i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  ecc::Bch::Reg reg = code4.Begin();
  code4.Update(reg, g12_bytes.data(), g12_bytes.size());
  EXPECT_EQ(Weight(code4.Remainder(reg)), 0);
}

TEST(Bch, PolynomialTextsAndBadParameters) {
  EXPECT_EQ(ToBits(ecc::BchPolyFromHex("0x1B"), 8), ToBits(ecc::BchPolyFromBitText("11011"), 8));
  EXPECT_EQ(ecc::BchPolyDegree(ecc::BchPolyFromBitText(kText104)), 104);
  EXPECT_EQ(ecc::BchPolyDegree(ecc::BchPolyFromBitText(kText52)), 52);
  EXPECT_EQ(ecc::BchPolyDegree(ecc::BchPoly{}), -1);
  EXPECT_THROW(ecc::BchPolyFromHex("12G"), std::invalid_argument);
  EXPECT_THROW(ecc::BchPolyFromBitText("0102"), std::invalid_argument);
  EXPECT_THROW(ecc::BchGenerator(16, 0x1100B, 4), std::invalid_argument);
  EXPECT_THROW(ecc::BchGenerator(13, 0x201B, 0), std::invalid_argument);
  EXPECT_THROW(ecc::BchGenerator(4, 0x1F, 1), std::invalid_argument);          // x^4+..+1 has order 5
  EXPECT_THROW(ecc::Bch(ecc::BchPolyFromHex("0x83")), std::invalid_argument);  // degree 7
  const ecc::Bch code(ecc::BchPolyFromHex(kGf13T4));
  ecc::BchPacking pack;
  pack.m_pad_bits = ecc::Bch::kMaxPadBits + 1;
  uint8_t out[64];
  EXPECT_THROW(code.Pack(code.Begin(), pack, out), std::invalid_argument);
}

// ---- Remainder ----------------------------------------------------------------------------

TEST(Bch, RandomMessagesMatchLongDivisionForEveryInputOrderAndStep) {
  std::mt19937 rng(3);
  const ecc::BchPoly generators[] = {
      ecc::BchPolyFromHex(kGf13T8),      ecc::BchPolyFromHex(kGf13T4),      ecc::BchPolyFromHex(kGf14T4),
      ecc::BchPolyFromHex(kGf15T16),     ecc::BchPolyFromBitText(kText104), ecc::BchPolyFromBitText(kText52),
      ecc::BchGenerator(13, 0x201B, 12), ecc::BchGenerator(10, 0x409, 3),  // degrees 156, 30
      ecc::BchGenerator(15, 0x8003, 34),                                   // degree 510
      ecc::BchPolyFromHex("0x1ABC"),                                       // degree 12
  };
  const size_t lengths[] = {0, 1, 2, 3, 5, 8, 31, 64, 513, 515, 521, 528};
  for (const ecc::BchPoly& g : generators) {
    const ecc::Bch word_step(g);
    const ecc::Bch byte_step(g, ecc::BchStep::kByte);
    const uint32_t d = word_step.Degree();
    for (size_t n : lengths) {
      for (uint32_t opts = 0; opts < 8; ++opts) {
        const ecc::BchInput in{(opts & 1) != 0, (opts & 2) != 0, (opts & 4) != 0};
        const Bytes data = Random(n, rng);
        const Bits want = LongDivision(MessageBits(data, in), g);
        for (const ecc::Bch* code : {&word_step, &byte_step}) {
          ecc::Bch::Reg reg = code->Begin();
          code->Update(reg, data.data(), n, in);
          ASSERT_EQ(ToBits(code->Remainder(reg), d), want)
              << "degree " << d << " n " << n << " opts " << opts;
        }
      }
    }
  }
}

// The register widths the list above leaves out: five, six and seven words (degrees 300, 360,
// 390), with three words (156) beside them; both steps, every input order, lengths that end
// on an eight-byte step, a four-byte step and single bytes.
TEST(Bch, RegisterWidthsOfThreeToSevenWordsMatchLongDivision) {
  std::mt19937 rng(13);
  for (uint32_t t : {12u, 20u, 24u, 26u}) {
    const ecc::BchPoly g = ecc::BchGenerator(t == 12 ? 13 : 15, t == 12 ? 0x201B : 0x8003, t);
    const ecc::Bch word_step(g);
    const ecc::Bch byte_step(g, ecc::BchStep::kByte);
    for (size_t n : {size_t{16}, size_t{519}, size_t{1036}}) {
      for (uint32_t opts = 0; opts < 8; ++opts) {
        const ecc::BchInput in{(opts & 1) != 0, (opts & 2) != 0, (opts & 4) != 0};
        const Bytes data = Random(n, rng);
        const Bits want = LongDivision(MessageBits(data, in), g);
        for (const ecc::Bch* code : {&word_step, &byte_step}) {
          ecc::Bch::Reg reg = code->Begin();
          code->Update(reg, data.data(), n, in);
          ASSERT_EQ(ToBits(code->Remainder(reg), code->Degree()), want)
              << "degree " << code->Degree() << " n " << n << " opts " << opts;
        }
      }
    }
  }
}

TEST(Bch, MessageInPiecesEqualsTheWholeAndTheCodeIsLinear) {
  std::mt19937 rng(5);
  const ecc::Bch code(ecc::BchPolyFromHex(kGf15T16));
  const ecc::BchPacking pack{};
  for (int round = 0; round < 20; ++round) {
    const Bytes a = Random(2080, rng);
    const Bytes b = Random(2080, rng);
    Bytes x(2080);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<uint8_t>(a[i] ^ b[i]);
    uint8_t pa[30], pb[30], px[30], pieces[30];
    const ecc::BchInput in{true, false, false};
    code.Encode(a.data(), a.size(), in, pack, pa);
    code.Encode(b.data(), b.size(), in, pack, pb);
    code.Encode(x.data(), x.size(), in, pack, px);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(px[i], pa[i] ^ pb[i]);
    // Random cut points; the 16-bit pair exchange needs even cuts to keep its pairs.
    ecc::Bch::Reg reg = code.Begin();
    size_t at = 0;
    while (at < a.size()) {
      const size_t len = std::min(a.size() - at, size_t{rng() % 300});
      code.Update(reg, a.data() + at, len, in);
      at += len;
    }
    code.Pack(reg, pack, pieces);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(pieces[i], pa[i]);
  }
}

// ---- Packing ------------------------------------------------------------------------------

TEST(Bch, PackingOptionsPlaceTheBitsAsDefined) {
  // g = x^12 + 0xABC; the message m(x) = 1 leaves r = 0xABC (x^11 .. x^0 = 1010 1011 1100).
  const ecc::Bch code(ecc::BchPolyFromHex("0x1ABC"));
  const uint8_t one = 0x01;
  ecc::Bch::Reg reg = code.Begin();
  code.Update(reg, &one, 1);
  struct Case {
    const char* name;
    ecc::BchPacking pack;
    Bytes want;  // the output starts as 55 55 55
  } cases[] = {
      // The last byte's uncovered bits keep the output's value (0x55 here).
      {"high first, msb first", {}, {0xAB, 0xC5}},
      {"high first, msb first, 4 zero pad bits", {.m_pad_bits = 4}, {0xAB, 0xC0}},
      {"pad ones in front", {.m_pad_bits = 4, .m_pad_ones = true, .m_pad_front = true}, {0xFA, 0xBC}},
      {"inverted, pad ones after", {.m_invert = true, .m_pad_bits = 4, .m_pad_ones = true}, {0x54, 0x3F}},
      // x^0 first into bit 0 up: 0xABC as a little-endian number.
      {"low first, lsb first", {.m_high_first = false, .m_msb_first = false}, {0xBC, 0x5A}},
      // x^0 first into bit 7 down: the bit-reversed order.
      {"low first, msb first", {.m_high_first = false}, {0x3D, 0x55}},
      // x^11 first into bit 0 up.
      {"high first, lsb first", {.m_msb_first = false}, {0xD5, 0x53}},
      {"reversed bytes", {.m_pad_bits = 4, .m_reverse_bytes = true}, {0xC0, 0xAB}},
      {"swapped pairs", {.m_pad_bits = 4, .m_swap16 = true}, {0xC0, 0xAB}},
      {"reversed and swapped", {.m_pad_bits = 4, .m_reverse_bytes = true, .m_swap16 = true}, {0xAB, 0xC0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(code.PackedBytes(c.pack), c.want.size()) << c.name;
    Bytes out(3, 0x55);
    code.Pack(reg, c.pack, out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.want.size())), c.want) << c.name;
    EXPECT_EQ(out[c.want.size()], 0x55) << c.name << ": wrote past the packed bytes";
  }
}

// The packing written from its definition, bit by bit: the stream of the remainder coefficients
// (x^(D-1) or x^0 first, complemented or not) with the fill bits before or after it; stream bit
// s to stream byte s / 8, bit 7 - s % 8 or s % 8; stream byte k to output byte k, or to the
// mirrored position when the bytes are reversed, then to its partner in the 16-bit pair (a last
// odd byte stays). Bits of the last stream byte past the stream keep the output's value.
Bytes PackByDefinition(const Bits& coef, const ecc::BchPacking& pack, const Bytes& before) {
  const size_t d = coef.size();
  Bits stream;
  const Bits pad(pack.m_pad_bits, pack.m_pad_ones ? 1 : 0);
  if (pack.m_pad_front) stream = pad;
  for (size_t s = 0; s < d; ++s)
    stream.push_back(static_cast<uint8_t>(coef[pack.m_high_first ? d - 1 - s : s] ^ (pack.m_invert ? 1 : 0)));
  if (!pack.m_pad_front) stream.insert(stream.end(), pad.begin(), pad.end());
  const size_t bytes = (stream.size() + 7) / 8;
  Bytes out = before;
  for (size_t s = 0; s < stream.size(); ++s) {
    size_t at = s / 8;
    if (pack.m_reverse_bytes) at = bytes - 1 - at;
    if (pack.m_swap16 && (at ^ 1u) < bytes) at ^= 1u;
    const auto mask = static_cast<uint8_t>(1u << (pack.m_msb_first ? 7 - s % 8 : s % 8));
    out[at] = static_cast<uint8_t>(stream[s] != 0 ? out[at] | mask : out[at] & ~mask);
  }
  return out;
}

TEST(Bch, EveryPackingOfEveryRegisterWidthMatchesTheDefinition) {
  std::mt19937 rng(9);
  // Degrees 12 .. 512: one to eight register words, with and without unused low bits.
  const ecc::BchPoly generators[] = {
      ecc::BchPolyFromHex("0x1ABC"),
      ecc::BchPolyFromHex(kGf13T4),
      ecc::BchPolyFromHex(kGf14T4),
      ecc::BchPolyFromHex("0x1D5D5D5D5D5D5D5D5"),  // degree 64
      ecc::BchPolyFromHex(kGf13T8),
      ecc::BchPolyFromHex("0x1" + std::string(31, 'B') + "7"),  // degree 128
      ecc::BchGenerator(13, 0x201B, 12),                        // degree 156
      ecc::BchPolyFromHex(kGf15T16),
      ecc::BchGenerator(15, 0x8003, 20),                        // degree 300
      ecc::BchGenerator(15, 0x8003, 26),                        // degree 390
      ecc::BchGenerator(15, 0x8003, 34),                        // degree 510
      ecc::BchPolyFromHex("0x1" + std::string(127, '6') + "5"),  // degree 512
  };
  const uint32_t pad_counts[] = {0, 1, 4, 7, 8, 12, 63, 64, 65, ecc::Bch::kMaxPadBits};
  for (const ecc::BchPoly& g : generators) {
    const ecc::Bch code(g);
    const uint32_t d = code.Degree();
    ecc::Bch::Reg reg = code.Begin();
    const Bytes data = Random(100, rng);
    code.Update(reg, data.data(), data.size());
    const Bits coef = ToBits(code.Remainder(reg), d);
    for (uint32_t pad : pad_counts) {
      for (uint32_t opts = 0; opts < 128; ++opts) {
        const ecc::BchPacking pack{.m_high_first = (opts & 1) != 0,
                                   .m_msb_first = (opts & 2) != 0,
                                   .m_invert = (opts & 4) != 0,
                                   .m_pad_bits = pad,
                                   .m_pad_ones = (opts & 8) != 0,
                                   .m_pad_front = (opts & 16) != 0,
                                   .m_reverse_bytes = (opts & 32) != 0,
                                   .m_swap16 = (opts & 64) != 0};
        const size_t bytes = code.PackedBytes(pack);
        ASSERT_EQ(bytes, (d + pad + 7) / 8);
        const Bytes before = Random(bytes + 2, rng);  // two more bytes the packing must not touch
        Bytes out = before;
        code.Pack(reg, pack, out.data());
        ASSERT_EQ(out, PackByDefinition(coef, pack, before)) << "degree " << d << " pad " << pad << " opts " << opts;
      }
    }
  }
}

// Published check values of codes that are parameter sets of the engine.
TEST(Bch, ParameterSetsGiveThePublishedCheckValues) {
  Bytes abc(512, 0);
  abc[0] = 'a';
  abc[1] = 'b';
  abc[2] = 'c';
  struct Case {
    const char* name;
    const char* generator;
    Bytes data;
    ecc::BchInput in;
    ecc::BchPacking pack;
    const char* want;
    uint8_t last_in = 0;  // the output's last byte before packing
  } cases[] = {
      // 512 + 9 spare bytes, 56 parity bits big-endian.
      {"14-bit field, t = 4, 521 bytes",
       kGf14T4,
       [&] {
         Bytes d = abc;
         d.resize(521, 0);
         return d;
       }(),
       {},
       {},
       "48 E3 58 4A CB 6A 19"},
      // 13-bit field, t = 8, 512 bytes most significant bit first.
      {"13-bit field, t = 8, msb first", kGf13T8, abc, {}, {}, "73 8D 2F 17 14 2E 8A 1C EA 1D 9C 56 AF"},
      // 520 bytes least significant bit first, x^51 first into bit 0 up, 52 bits.
      {"13-bit field, t = 4, 0xFF unit",
       kGf13T4,
       Bytes(520, 0xFF),
       {.m_lsb_first = true},
       {.m_msb_first = false},
       "26 20 98 1B 87 6E FC",
       0xF0},  // high nibble kept
      {"13-bit field, t = 4, m(x) = 1",
       kGf13T4,
       [] {
         Bytes d(520, 0);
         d[519] = 0x80;
         return d;
       }(),
       {.m_lsb_first = true},
       {.m_msb_first = false},
       "A2 C4 20 5C 1D 56 0D"},
      // 2,080 bytes least significant bit first, x^0 first into bit 7 down.
      {"15-bit field, t = 16, data[0] = 1",
       kGf15T16,
       [] {
         Bytes d(2080, 0);
         d[0] = 1;
         return d;
       }(),
       {.m_lsb_first = true},
       {.m_high_first = false},
       "00 55 0B AE 78 36 A7 5C 39 F8 C5 A7 94 29 B7 FD 80 E0 1D 57 27 ED D6 AE 04 31 E1 ED E9 F3"},
  };
  for (const Case& c : cases) {
    const ecc::Bch code(ecc::BchPolyFromHex(c.generator));
    const Bytes want = FromHexBytes(std::string(c.want) + " ");
    Bytes out(want.size(), 0);
    out.back() = c.last_in;
    code.Encode(c.data.data(), c.data.size(), c.in, c.pack, out.data());
    EXPECT_EQ(out, want) << c.name;
  }
  // Complemented input and parity with one-bits after: erased data gives erased parity.
  for (const char* text : {kText104, kText52}) {
    const ecc::Bch code(ecc::BchPolyFromBitText(text));
    const Bytes erased(524, 0xFF);
    ecc::BchPacking pack{.m_invert = true,
                         .m_pad_bits = code.Degree() == 104 ? 8u : 12u,
                         .m_pad_ones = true,
                         .m_swap16 = true};
    Bytes out(code.PackedBytes(pack), 0);
    code.Encode(erased.data(), erased.size(), {.m_invert = true, .m_swap16 = true}, pack, out.data());
    EXPECT_EQ(out, Bytes(code.Degree() == 104 ? 14 : 8, 0xFF));
  }
}

}  // namespace
