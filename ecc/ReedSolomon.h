// Systematic Reed-Solomon codes over GF(2^m) by parameters, and the packing of symbols into bytes.
//
// Parameters (RsParams): the symbol size m (3..16; the codes in use have 8 to 10), the field's
// primitive polynomial (bit i = coefficient of x^i, degree m), the first consecutive root fcr,
// the root spacing prim (the generator's roots are alpha^(prim * (fcr + i)), i = 0..nroots-1,
// alpha = x the primitive element) and the number of parity symbols nroots. The generator is
//   g(x) = (x + alpha^(prim * fcr)) (x + alpha^(prim * (fcr + 1))) .. , monic of degree nroots,
// and the parity of k data symbols d[0..k-1] (d[0] the highest coefficient) is
//   r(x) = d(x) * x^nroots mod g(x),   parity[i] = coefficient of x^i,
// the codeword being d followed by parity[nroots-1] .. parity[0]: a code shortened to k + nroots
// symbols (k + nroots <= 2^m - 1). Symbols of fewer bits, such as bytes, are zero-extended.
//
// Parameter sets in use:
//   - 4-symbol-correcting NAND controller sector code: m = 9, 0x211, fcr 1, prim 1, nroots 8, over
//     462 nine-bit symbols unpacked from the complemented sector (RsUnpack, little-endian bit
//     stream); parity R7 .. R0 packed high first as a little-endian bit stream and complemented.
//   - table sectors: m = 10, 0x409, fcr 1, prim 1, nroots 8, over the 512 bytes as symbols; parity
//     P0 first, little-endian bit stream: 80 bits in 10 bytes.
//   - file-system system block sectors: m = 10, 0x409, fcr 0, prim 1, nroots 6, over 10-bit
//     symbols the caller forms from the bytes; parity R0 (x^5) first after four lead bits.
//
// Symbol packing (RsPacking): m_lead_bits zero bits, then the symbols in index order or from
// the highest index down (m_high_first), each giving its bits least significant first or most
// significant first (m_symbol_msb_first), form a bit stream; stream bit s is bit s % 8 of byte
// s / 8 (a little-endian stream, the default) or bit 7 - s % 8 (m_msb_first). m_invert
// complements the symbol bits. A last byte that the stream does not fill keeps its other bits.
//   - little-endian number P0 + P1 2^m + ..: the defaults;
//   - big-endian number with x^(nroots-1) first: m_high_first, m_symbol_msb_first, m_msb_first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ecc {

struct RsParams {
  uint32_t m_symbol_bits;
  uint32_t m_prim_poly;
  uint32_t m_fcr;
  uint32_t m_prim;
  uint32_t m_nroots;
};

struct RsPacking {
  bool m_high_first = false;        // the highest index enters the stream first
  bool m_symbol_msb_first = false;  // a symbol's bits enter most significant first
  bool m_msb_first = false;         // stream bits fill each byte from bit 7 down
  bool m_invert = false;            // the symbol bits complemented
  uint32_t m_lead_bits = 0;         // zero bits before the first symbol
};

class ReedSolomon {
 public:
  // Throws std::invalid_argument for parameters outside the ranges above, a polynomial that is
  // not primitive, fcr or prim not below 2^m - 1 (prim not zero), or nroots not below 2^m - 1.
  explicit ReedSolomon(const RsParams& params);

  const RsParams& Params() const { return m_params; }
  // 2^m - 1, the longest codeword.
  uint32_t MaxLength() const { return m_n; }
  // g[0..nroots], g[nroots] = 1.
  const std::vector<uint16_t>& Generator() const { return m_generator; }

  // Field arithmetic: alpha^i (i taken mod 2^m - 1), the product of two elements.
  uint16_t Exp(uint32_t i) const { return m_exp[i % m_n]; }
  uint16_t Multiply(uint16_t a, uint16_t b) const;

  // parity_p[0..nroots-1] of k symbols (below 2^m each) or of k bytes taken as symbols; k +
  // nroots must not exceed 2^m - 1 (not checked per call: the callers' lengths are constants).
  void Encode(const uint16_t* data_p, size_t k, uint16_t* parity_p) const;
  void EncodeBytes(const uint8_t* data_p, size_t k, uint16_t* parity_p) const;

 private:
  template <uint32_t W, typename T>
  void EncodeLanes(const T* data_p, size_t k, uint16_t* parity_p) const;
  template <typename T>
  void EncodeSymbols(const T* data_p, size_t k, uint16_t* parity_p) const;

  RsParams m_params;
  uint32_t m_n;
  std::vector<uint16_t> m_exp;  // alpha^i, i = 0..2n-1 (twice, so sums of logs need no mod)
  std::vector<uint32_t> m_log;  // log of each non-zero element
  std::vector<uint16_t> m_generator;
  std::vector<uint32_t> m_gen_log;              // log of g[0..nroots-1]; m_n for a zero coefficient
  static constexpr uint32_t kMaxLaneWords = 8;  // up to 32 parity symbols by rows
  static constexpr size_t kMaxRowBytes = size_t{1} << 20;
  uint32_t m_words = 0;          // 64-bit words of the lane register
  std::vector<uint64_t> m_rows;  // row f: the lanes of f * g[j], when small enough
};

// count symbols of `bits` bits each into (count * bits + 7) / 8 bytes at out_p.
void RsPack(const uint16_t* symbols_p, size_t count, uint32_t bits, const RsPacking& pack, uint8_t* out_p);
// The reverse: count symbols of `bits` bits each from the bytes at in_p.
void RsUnpack(const uint8_t* in_p, size_t count, uint32_t bits, const RsPacking& pack, uint16_t* symbols_p);

}  // namespace ecc
