// Reference of the "Samsung PocketMory Filesystem" tests, written from the format's tables: the
// parity by bit-serial division, the placement of a socket's blocks, the VFL context record,
// the spare of the built pages and the page each logical page must hold. Shared by the
// in-process job tests and the nandprog job.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fs_test_util.h"

namespace pocketmory_ref {

using fs_test::PutLe16;
using fs_test::PutLe32;
inline constexpr uint32_t kNo = 0xFFFFFFFFu;
inline constexpr uint32_t kMain = 2048, kPageBytes = 2112;

// r(x) = m(x) x^53 mod 0x3CF650C4FC8BFD, the 512 bytes most significant bit first; the 53 bits
// from x^52 down into 7 bytes, most significant first.
inline std::vector<uint8_t> SlowEncReg(const uint8_t* d, size_t n) {
  const uint64_t g = 0x3CF650C4FC8BFDull;
  uint64_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      const uint64_t in = d[i] >> b & 1u;
      const uint64_t top = (r >> 52 & 1u) ^ in;
      r = (r << 1) & ((1ull << 53) - 1);
      if (top != 0) r ^= g & ((1ull << 53) - 1);
    }
  }
  std::vector<uint8_t> out(7, 0);
  for (int k = 0; k < 53; ++k) {
    if ((r >> (52 - k) & 1u) != 0) out[k / 8] |= static_cast<uint8_t>(0x80u >> (k % 8));
  }
  return out;
}

struct Part {
  uint32_t start, end, length;
};
using Parts = std::array<Part, 7>;

inline bool Bad(const std::vector<uint32_t>& b, uint32_t x) {
  return std::find(b.begin(), b.end(), x) != b.end();
}

// The partitions (relative to a bank), the banks and the plane factor of a job.
struct Layout {
  Parts parts;
  uint32_t banks = 1;
  uint32_t bank_blocks = 64;
  uint32_t plane = 1;
  uint32_t pages = 128;

  uint32_t BlockBytes() const { return pages * kPageBytes; }
  // The end of partition n's area: the next partition's start, or past End 7.
  uint32_t AreaEnd(uint32_t n) const { return n < 6 ? parts[n + 1].start : parts[6].end + 1; }
  // Whether block `blk` is programmed: every block but the pads behind each partition.
  bool Selected(uint32_t blk) const {
    const uint32_t rel = blk % bank_blocks;
    for (uint32_t n = 0; n < 7; ++n) {
      if (rel >= parts[n].start + parts[n].length && rel < AreaEnd(n)) return false;
    }
    return true;
  }

  // The placement the format describes for one socket (kNo: no block).
  std::vector<uint32_t> Map(const std::vector<uint32_t>& bad) const {
    std::vector<uint32_t> map(banks * bank_blocks, kNo);
    for (uint32_t bank = 0; bank < banks; ++bank) {
      const uint32_t base = bank_blocks * bank;
      for (uint32_t k = 0; k < bank_blocks; ++k) {
        if ((k < parts[0].start || k > parts[6].end) && !Bad(bad, base + k)) map[base + k] = base + k;
      }
      for (uint32_t n = 0; n < 7; ++n) {
        uint32_t phys = base + parts[n].start;
        const uint32_t end = base + AreaEnd(n);
        for (uint32_t k = 0; k < parts[n].length; ++k) {
          while (phys < end && Bad(bad, phys)) ++phys;
          if (phys < end) map[base + parts[n].start + k] = phys++;
        }
      }
    }
    return map;
  }

  // The VFL context record of one socket and bank.
  std::vector<uint8_t> Record(const std::vector<uint32_t>& bad, uint32_t bank) const {
    const uint32_t base = bank_blocks * bank;
    auto good = [&](uint32_t rel) { return !Bad(bad, base + rel); };
    std::vector<uint8_t> r(2012, 0xFF);
    PutLe32(r, 0, bank);
    for (uint32_t i = 0; i < 10; ++i) PutLe16(r, 4 + 2 * i, parts[6].start / plane + i);
    PutLe16(r, 134, 0);
    PutLe32(r, 136, 0xFFFFFFFF);
    PutLe32(r, 140, 3);
    uint32_t count = 0;
    size_t at = 152;
    for (uint32_t b = parts[5].start; b < parts[6].start; ++b, ++count, at += 2)
      PutLe16(r, at, good(b) ? 0 : 0xFFFF);
    for (uint32_t b = parts[3].start; b < bank_blocks; ++b) {
      if ((b >= parts[4].start && b < parts[6].start) || !good(b)) continue;
      PutLe16(r, at, b);
      at += 2;
      ++count;
      r[1752 + b / 64] &= static_cast<uint8_t>(~(0x80u >> (b / 8 % 8)));
    }
    for (uint32_t b = parts[4].start, k = 0; b < parts[5].start; b += plane, ++k) {
      bool all = true;
      for (uint32_t q = 0; q < plane && b + q < parts[5].start; ++q) all = all && good(b + q);
      r[2008 + k] = all ? 1 : 0;
      count += all ? 1 : 0;
    }
    PutLe16(r, 144, count);
    PutLe16(r, 146, 0);
    PutLe16(r, 148, 0);
    PutLe16(r, 150, plane == 2 ? count - count / 2 : count);
    return r;
  }

  // What page p of logical block l must hold for a socket with these bad blocks: the image's
  // page, or the record's marker (page 126 of a bank's block 0) and the record (page 0 of its
  // partition 5's first block).
  std::vector<uint8_t> Want(const std::vector<uint8_t>& image, const std::vector<uint32_t>& bad, uint32_t l,
                            uint32_t p) const {
    const size_t at = static_cast<size_t>(l) * BlockBytes() + static_cast<size_t>(p) * kPageBytes;
    std::vector<uint8_t> want(image.begin() + static_cast<long>(at),
                              image.begin() + static_cast<long>(at + kPageBytes));
    const uint32_t bank = l / bank_blocks;
    if (l % bank_blocks == 0 && p == 126) {
      const std::vector<uint8_t> rec = Record(bad, bank);
      want.assign(kPageBytes, 0xFF);
      std::copy_n(rec.begin() + 2008, 4, want.begin());
      Spare(want, 0);
    } else if (l % bank_blocks == parts[4].start && p == 0) {
      const std::vector<uint8_t> rec = Record(bad, bank);
      want.assign(kPageBytes, 0xFF);
      std::fill_n(want.begin(), kMain, 0);
      std::copy(rec.begin(), rec.end(), want.begin());
      Spare(want, 1);
    }
    return want;
  }

  // The spare of a built page, from the format's table.
  static void Spare(std::vector<uint8_t>& page, int mode) {
    uint8_t* sp = page.data() + kMain;
    sp[0] = 0xFF;
    sp[1] = 0x00;
    sp[2] = 0xFF;
    sp[3] = 0xFF;
    std::vector<uint8_t> work(512, 0xFF);
    if (mode == 1) work[4] = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      const std::vector<uint8_t> p = SlowEncReg(page.data() + 512 * i, 512);
      std::copy(p.begin(), p.end(), work.begin() + 12 + 8 * i);
      work[19 + 8 * i] = 0;
    }
    std::copy_n(work.begin(), 44, sp + 4);
    const std::vector<uint8_t> p = SlowEncReg(work.data(), 512);
    std::copy(p.begin(), p.end(), sp + 48);
    sp[55] = 0;
    std::copy_n(sp + 48, 8, sp + 56);
  }
};

// The settings of a job whose partition 1 has the option word `option`.
inline std::vector<std::pair<std::string, uint32_t>> Settings(const Parts& parts, uint32_t option) {
  std::vector<std::pair<std::string, uint32_t>> s;
  for (uint32_t n = 0; n < 7; ++n) {
    const std::string k = "PocketMory " + std::to_string(n + 1) + " ";
    s.emplace_back(k + "Start", parts[n].start);
    s.emplace_back(k + "End", parts[n].end);
    s.emplace_back(k + "Length", parts[n].length);
    s.emplace_back(k + "Option", n == 0 ? option : 0);
  }
  s.emplace_back("Bad block handling type", 0x6f);
  return s;
}

}  // namespace pocketmory_ref
