// Binary BCH codes by parameters: the systematic parity of a message is the remainder of
// m(x) * x^D modulo a generator g(x) of degree D, computed by a table-driven division register,
// and packed into bytes in the order a controller expects. One engine serves every BCH code a
// scheme writes into a device; a scheme names its generator, its input order and its packing.
//
// Generator. Either BchGenerator(m, field polynomial, t): the product of the distinct minimal
// polynomials of alpha^1 .. alpha^2t over GF(2^m), m = 2..15, alpha a root of the (primitive)
// field polynomial, which is the narrow-sense code correcting t errors; or a constant
// (BchPolyFromHex, BchPolyFromBitText). D = degree, 8..512.
//
// Input (BchInput). The message is a byte string; each byte enters most significant bit first
// (bit 7 is the highest remaining coefficient) or least significant bit first, optionally
// complemented, and optionally with the bytes of every 16-bit pair exchanged (16-bit words taken
// low byte first when fed most significant bit first: bit 15 of the word enters first). A
// message may be fed in pieces (Begin, Update.., Pack); pieces with different inputs may follow
// one another, as a message made of a sector and a few spare bytes in another order needs.
//
// Division. The register holds the D remainder bits aligned to the top of 64-bit words; a byte
// enters by one table look-up (256 entries of D bits), eight bytes by eight look-ups in eight
// tables (BchStep::kWord64, the default; a message's last bytes go four or one a step). The
// result does not depend on the step.
//
// Packing (BchPacking). The D remainder coefficients form a bit stream, x^(D-1) first
// (high_first) or x^0 first, optionally complemented; m_pad_bits fill bits (ones or zeros) go
// before or after them. Stream bit s goes to byte s / 8, bit 7 - s % 8 (msb_first) or bit s % 8.
// When the stream does not fill its last byte, that byte's remaining bits keep the value they
// have in the output. Then the bytes are reversed (m_reverse_bytes) and/or the bytes of every
// 16-bit pair exchanged (m_swap16).
//
// Parameter sets of the codes in use (m, field polynomial, t, input; packing):
//   - partition-table pages: 13, 0x201B, 8, bytes least significant bit first, the sector with
//     its byte pairs exchanged (m_swap16) then three spare bytes in reverse order fed as a second
//     piece; x^0 first, least significant bit first, 13 bytes.
//   - partition head: 13, 0x201B, 8, most significant bit first; x^103 first, most significant
//     bit first, 13 bytes. The same field with t = 4 (D = 52) and t = 12 (D = 156).
//   - boot-ROM pages: 15, 0x8003, 16, least significant bit first over 2,080 bytes; x^0 first,
//     most significant bit first, 30 bytes.
//   - 512 + 9-byte spare codes: 14, 0x5803, 4 (D = 56), most significant bit first; x^55 first,
//     most significant bit first, 7 bytes. A 52-bit code in 7 bytes: 13, 0x201B, 4, with four
//     pad bits placed as the format says.
//   - controller boot-control pages: 13, 0x201B, 8, least significant bit first; the parity order as
//     the controller's self-test bytes fix it.
//   - boot-structure and table pages: the generator as a '0'/'1' text (BchPolyFromBitText); 16-bit
//     little-endian words from bit 15 (m_swap16, most significant bit first) complemented
//     (m_invert); parity x^(D-1) first, most significant bit first, complemented, F one-bits
//     after, then m_swap16: D = 104, F = 8 over 524 bytes (14 bytes) and D = 52, F = 12 over 520
//     bytes (8 bytes).
//   - 1,024-byte table halves: the degree-252 generator constant (GF(2^14), t = 18), least
//     significant bit first; x^251 first, least significant bit first, four zero pad bits after:
//     32 bytes.
//   - 4-bit sector code of 528-byte units: 13, 0x201B, 4, least significant bit first over 520
//     bytes; x^51 first, least significant bit first, 52 bits into 7 bytes, the high nibble of
//     the last byte kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ecc {

// A binary polynomial: bit i % 64 of word i / 64 is the coefficient of x^i.
using BchPoly = std::vector<uint64_t>;

// Degree of p (index of its highest set bit), -1 for the zero polynomial.
int BchPolyDegree(const BchPoly& p);
// Coefficient of x^i.
uint32_t BchPolyBit(const BchPoly& p, uint32_t i);
// From hexadecimal digits, most significant first, with or without "0x".
BchPoly BchPolyFromHex(std::string_view hex);
// From a text of '0' and '1' characters, character i the coefficient of x^i.
BchPoly BchPolyFromBitText(std::string_view text);
// The generator of the narrow-sense binary BCH code over GF(2^m) with field polynomial
// field_poly (bit i = coefficient of x^i, degree m), correcting t errors. Throws
// std::invalid_argument for m outside 2..15, a field polynomial that is not primitive, or t = 0.
BchPoly BchGenerator(uint32_t m, uint32_t field_poly, uint32_t t);

struct BchInput {
  bool m_lsb_first = false;  // bit 0 of each byte enters first (else bit 7)
  bool m_invert = false;     // each byte enters complemented
  bool m_swap16 = false;     // the bytes of each 16-bit pair exchanged (an odd last byte alone)
};

struct BchPacking {
  bool m_high_first = true;      // the stream starts with x^(D-1) (else with x^0)
  bool m_msb_first = true;       // stream bits fill each byte from bit 7 down (else from bit 0)
  bool m_invert = false;         // the parity bits complemented
  uint32_t m_pad_bits = 0;       // fill bits in the stream, at most Bch::kMaxPadBits
  bool m_pad_ones = false;       // fill bits are 1 (else 0)
  bool m_pad_front = false;      // fill bits before the parity (else after it)
  bool m_reverse_bytes = false;  // the packed bytes in reverse order
  bool m_swap16 = false;         // the bytes of each 16-bit pair exchanged
};

enum class BchStep : uint8_t { kByte, kWord64 };

class Bch {
 public:
  static constexpr uint32_t kMaxDegree = 512;
  static constexpr uint32_t kMaxWords = kMaxDegree / 64;
  static constexpr uint32_t kMaxPadBits = 128;

  // The division register; Begin() gives the empty one.
  struct Reg {
    std::array<uint64_t, kMaxWords> m_w{};
  };

  // Throws std::invalid_argument for a generator degree outside 8..kMaxDegree.
  explicit Bch(const BchPoly& generator, BchStep step = BchStep::kWord64);
  Bch(uint32_t m, uint32_t field_poly, uint32_t t, BchStep step = BchStep::kWord64)
      : Bch(BchGenerator(m, field_poly, t), step) {}

  uint32_t Degree() const { return m_degree; }
  const BchPoly& Generator() const { return m_generator; }

  Reg Begin() const { return Reg{}; }
  void Update(Reg& reg, const uint8_t* data_p, size_t n, const BchInput& in = {}) const;

  // The remainder as a polynomial (degree below D).
  BchPoly Remainder(const Reg& reg) const;
  // Bytes the packing writes: (D + pad bits + 7) / 8.
  size_t PackedBytes(const BchPacking& pack) const;
  void Pack(const Reg& reg, const BchPacking& pack, uint8_t* out_p) const;

  // One message in one piece.
  void Encode(const uint8_t* data_p, size_t n, const BchInput& in, const BchPacking& pack,
              uint8_t* out_p) const;

 private:
  template <uint32_t W>
  void UpdateWords(Reg& reg, const uint8_t* data_p, size_t n, const BchInput& in) const;

  BchPoly m_generator;
  uint32_t m_degree;
  uint32_t m_words;  // 64-bit words of the register
  uint32_t m_slack;  // unused low bits of the aligned register: 64 * m_words - D
  bool m_word_step;
  static constexpr uint32_t kTables = 8;
  // Table k entry i is (i(x) * x^(D + 8k)) mod g, aligned (tables 0..7 with word steps, table 0
  // only with byte steps): word m_words - 1 of entry e = 256k + i at m_table[e], the words below
  // it from m_table[m_rest_offset + e * (m_words - 1)].
  std::vector<uint64_t> m_table;
  uint32_t m_rest_offset = 0;
};

}  // namespace ecc
