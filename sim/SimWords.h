// Loops over runs of 16-bit bus words that the simulator works a page at a time: worked in blocks
// of fixed length, which the compiler turns into vector code, and a scalar tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sim {

inline constexpr size_t kWordBlock = 16;

// The OR of a[k] ^ b[k] over n words: 0 when the runs are equal.
inline uint16_t OrOfDiffs(const uint16_t* a, const uint16_t* b, size_t n) {
  uint16_t acc[kWordBlock] = {};
  size_t k = 0;
  for (; k + kWordBlock <= n; k += kWordBlock) {
    for (size_t j = 0; j < kWordBlock; ++j) acc[j] = static_cast<uint16_t>(acc[j] | (a[k + j] ^ b[k + j]));
  }
  uint16_t any = 0;
  for (size_t j = 0; j < kWordBlock; ++j) any = static_cast<uint16_t>(any | acc[j]);
  for (; k < n; ++k) any = static_cast<uint16_t>(any | (a[k] ^ b[k]));
  return any;
}

// The same against one word a.
inline uint16_t OrOfDiffs(uint16_t a, const uint16_t* b, size_t n) {
  uint16_t acc[kWordBlock] = {};
  size_t k = 0;
  for (; k + kWordBlock <= n; k += kWordBlock) {
    for (size_t j = 0; j < kWordBlock; ++j) acc[j] = static_cast<uint16_t>(acc[j] | (a ^ b[k + j]));
  }
  uint16_t any = 0;
  for (size_t j = 0; j < kWordBlock; ++j) any = static_cast<uint16_t>(any | acc[j]);
  for (; k < n; ++k) any = static_cast<uint16_t>(any | (a ^ b[k]));
  return any;
}

// dst[k] = src[k] | fill for n words (the runs do not overlap).
inline void CopyWords(uint16_t* __restrict dst, const uint16_t* __restrict src, size_t n, uint16_t fill) {
  if (fill == 0) {
    std::memcpy(dst, src, n * sizeof(uint16_t));
    return;
  }
  size_t k = 0;
  for (; k + kWordBlock <= n; k += kWordBlock) {
    for (size_t j = 0; j < kWordBlock; ++j) dst[k + j] = static_cast<uint16_t>(src[k + j] | fill);
  }
  for (; k < n; ++k) dst[k] = static_cast<uint16_t>(src[k] | fill);
}

}  // namespace sim
