// Conversions between byte buffers (the controller's memory order) and wider values. Nothing
// casts a byte buffer to a wider pointer type; every conversion goes through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

inline uint16_t LoadBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t LoadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[1] << 8 | p[0]);
}
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[0];
}
inline uint64_t LoadBe64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadBe32(p)) << 32 | LoadBe32(p + 4);
}
inline uint64_t LoadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLe32(p + 4)) << 32 | LoadLe32(p);
}

inline void StoreBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void StoreBe64(uint8_t* p, uint64_t v) {
  StoreBe32(p, static_cast<uint32_t>(v >> 32));
  StoreBe32(p + 4, static_cast<uint32_t>(v));
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
  StoreLe32(p, static_cast<uint32_t>(v));
  StoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Runs of 16-bit words from a byte buffer: n words of two bytes each, high byte first (each one
// LoadBe16), or of one byte each. Worked in blocks of fixed length, which the compiler turns into
// vector code.
inline constexpr size_t kWordRunBlock = 16;
inline void LoadBe16Run(uint16_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  size_t k = 0;
  for (; k + kWordRunBlock <= n; k += kWordRunBlock) {
    for (size_t j = 0; j < kWordRunBlock; ++j)
      dst[k + j] = static_cast<uint16_t>(src[2 * (k + j)] << 8 | src[2 * (k + j) + 1]);
  }
  for (; k < n; ++k) dst[k] = LoadBe16(src + 2 * k);
}
inline void LoadU8Run(uint16_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  size_t k = 0;
  for (; k + kWordRunBlock <= n; k += kWordRunBlock) {
    for (size_t j = 0; j < kWordRunBlock; ++j) dst[k + j] = src[k + j];
  }
  for (; k < n; ++k) dst[k] = src[k];
}

inline uint16_t Swap16(uint16_t v) {
  return static_cast<uint16_t>(v << 8 | v >> 8);
}
inline uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace plat
