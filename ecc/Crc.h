// Cyclic redundancy checks by parameters: width (8 to 32 bits), generator polynomial, initial
// register, input and output reflection and the final XOR, in the usual catalogue form. One
// engine serves every CRC a scheme writes into a device; a scheme names its parameter set.
//
// A Crc object holds the tables of its parameters (16 KB); it is built once and only read
// afterwards. Data are processed 16 bytes a step by slicing tables, the rest byte by byte; the
// result is that of the bytes in buffer order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ecc {

struct CrcParams {
  uint32_t width;   // bits of the check value, 8..32
  uint32_t poly;    // generator polynomial without its top bit, not reflected
  uint32_t init;    // register before the first byte
  bool refin;       // bytes enter low bit first
  bool refout;      // the register is reflected before the final XOR
  uint32_t xorout;  // XORed into the result
};

class Crc {
 public:
  explicit Crc(const CrcParams& params);

  // The check value of n bytes.
  uint32_t Compute(const uint8_t* data, size_t n) const { return Final(Update(Begin(), data, n)); }

  // The same in pieces: Final(Update(Update(Begin(), a), b)) is the check value of a then b.
  uint32_t Begin() const;
  uint32_t Update(uint32_t reg, const uint8_t* data, size_t n) const;
  uint32_t Final(uint32_t reg) const;

  const CrcParams& Params() const { return m_params; }

 private:
  CrcParams m_params;
  uint32_t m_mask;  // the width's bits
  // m_table[k][v]: the register contribution of byte v followed by k zero bytes (k = 0: the
  // byte table).
  std::array<std::array<uint32_t, 256>, 16> m_table;
};

// Catalogue parameter sets (check value: the CRC of the nine ASCII bytes "123456789").
inline constexpr CrcParams kCrc32IsoHdlc{32,   0x04C11DB7u, 0xFFFFFFFFu,
                                         true, true,        0xFFFFFFFFu};  // 0xCBF43926
inline constexpr CrcParams kCrc32Bzip2{32,    0x04C11DB7u, 0xFFFFFFFFu,
                                       false, false,       0xFFFFFFFFu};                // 0xFC891918
inline constexpr CrcParams kCrc32Mpeg2{32, 0x04C11DB7u, 0xFFFFFFFFu, false, false, 0};  // 0x0376E6E7
inline constexpr CrcParams kCrc16IbmSdlc{16, 0x1021u, 0xFFFFu, true, true, 0xFFFFu};    // 0x906E
inline constexpr CrcParams kCrc16Arc{16, 0x8005u, 0, true, true, 0};                    // 0xBB3D
inline constexpr CrcParams kCrc8Smbus{8, 0x07u, 0, false, false, 0};                    // 0xF4
// The HCC EFFS page CRC: x^32 + x^16 + x^12 + x^5 + 1, low bit first, register starting at 1 (in
// the catalogue's plain bit order 0x80000000), no final XOR. Not a published CRC-32 variant.
inline constexpr CrcParams kCrc32HccEffs{32, 0x00011021u, 0x80000000u, true, true, 0};  // 0x04FC6C0A

}  // namespace ecc
