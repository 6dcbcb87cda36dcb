// Reference of the "Skip HCC EFFS" tests, written from the format's definition: the page CRC,
// the spare word and the bad-block list page of a socket. Shared by the in-process job tests and
// the nandprog job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs_test_util.h"

namespace hcc_effs_ref {

// The CRC as its format defines it: low bit first, register 1, constant 0x84088000.
inline uint32_t SlowHccCrc(const uint8_t* p, size_t n) {
  uint32_t r = 1;
  for (size_t k = 0; k < n; ++k) {
    for (int i = 0; i < 8; ++i) {
      const uint32_t bit = p[k] >> i & 1u;
      r = ((r ^ bit) & 1u) != 0 ? (r >> 1) ^ 0x84088000u : r >> 1;
    }
  }
  return r;
}

// The spare word as defined: bit k is bit (k mod 32) of little-endian word k / 32.
inline uint32_t SlowSpareEcc(const uint8_t* p, size_t n) {
  uint32_t ecc = 0;
  for (size_t w = 0; w < n / 4; ++w) {
    const uint32_t v = static_cast<uint32_t>(p[4 * w]) | static_cast<uint32_t>(p[4 * w + 1]) << 8 |
                       static_cast<uint32_t>(p[4 * w + 2]) << 16 | static_cast<uint32_t>(p[4 * w + 3]) << 24;
    for (uint32_t j = 0; j < 32; ++j) {
      if ((v >> j & 1u) != 0) ecc ^= static_cast<uint32_t>((32 * w + j + 1) * 0xFFFFu);
    }
  }
  return ecc;
}

// The list page of a socket whose stored list is `listed`, from the format's table.
inline std::vector<uint8_t> HccPage(const std::vector<uint32_t>& listed) {
  std::vector<uint8_t> p(2112, 0xFF);
  fs_test::PutLe32(p, 0, 0xBB1A2342u);
  fs_test::PutLe16(p, 8, static_cast<uint32_t>(listed.size()));
  for (size_t k = 0; k < listed.size(); ++k) fs_test::PutLe16(p, 10 + 2 * k, listed[k]);
  fs_test::PutLe32(p, 4, SlowHccCrc(p.data() + 8, 2040));
  fs_test::PutLe32(p, 2052, SlowSpareEcc(p.data(), 2048));
  p[2056] = 0x53;
  p[2057] = 0x74;
  p[2058] = 0x98;
  p[2059] = 0x78;
  return p;
}

}  // namespace hcc_effs_ref
