// Reference models of the V310 image-file scheme's formats, written from their definition for
// the tests: the unit code by bit-serial division, IM files, the layout a socket gets and the
// pages it must hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fs_test_util.h"
#include "stdnand/StdNandFixture.h"

namespace v310_ref {

using fs_test::GetLe32;
using fs_test::PutLe32;
inline constexpr uint32_t kNo = 0xFFFFFFFFu;
inline constexpr uint32_t kBlocks = 256, kPages = 4, kMain = 2048, kPage = 2112, kBlockBytes = kPages * kPage;
inline constexpr uint32_t kProg = kBlocks - kBlocks / 8;  // blocks the scheme programs at most

// A device of `blocks` blocks of `pages` pages of `main` + main / 32 bytes; the constants above
// are the large one's.
struct Geo {
  uint32_t blocks = kBlocks, pages = kPages, main = kMain;
  constexpr uint32_t Page() const { return main + main / 32; }
  constexpr uint32_t BlockBytes() const { return pages * Page(); }
  constexpr uint32_t Units() const { return main / 512; }  // 528-byte sector units per page
};
inline constexpr Geo kLarge{};
inline constexpr Geo kSmall{256, 4, 512};

// The 4-bit unit code from its definition: bytes 0..519 least significant bit first, highest
// coefficient first, remainder of m(x) x^52 by g(x) into bytes 520..526 (low nibble).
inline void SlowUnit(uint8_t* u) {
  const uint64_t g = 0x14523043AB86ABull, mask = (1ull << 52) - 1;
  uint64_t r = 0;
  for (uint32_t k = 0; k < 4160; ++k) {
    const uint64_t top = (r >> 51 & 1u) ^ (u[k / 8] >> (k % 8) & 1u);
    r = (r << 1) & mask;
    if (top != 0) r ^= g & mask;
  }
  for (uint32_t i = 0; i < 52; ++i) {
    const uint32_t k = 4160 + i;
    const uint8_t bit = static_cast<uint8_t>(1u << (k % 8));
    u[k / 8] = (r >> (51 - i) & 1u) != 0 ? (u[k / 8] | bit) : (u[k / 8] & static_cast<uint8_t>(~bit));
  }
}

struct Entry {
  uint32_t first, count, flags, max_bad;
};
struct FsRegion {
  uint32_t lead, counters, extra, init, bytes;
  std::vector<uint32_t> entries;
};

// An IM file: the header and tables in block 0, the CBR count in code image 0's first page.
// The regions hold two blocks and part of one block of data on any geometry.
struct Im {
  std::vector<Entry> boot = {{1, 2, 0, 0}, {3, 2, 0, 0}};
  std::vector<Entry> images = {
      {5, 4, 0, 0}, {9, 3, 0x41, 0}, {12, 2, 0, 0}, {14, 1, 0x80, 0}, {100, 10, 0x04, 0}};
  std::vector<FsRegion> regions;
  std::vector<uint32_t> ctrl;
  uint32_t cbr = 1;
  explicit Im(const Geo& g = kLarge)
      : regions{{1, 2, 3, 7, 2 * g.pages * g.main, {1, 0, 1}}, {1, 0, 2, 0, 5000 * g.main / kMain, {0, 0}}} {
    for (uint32_t b = 20; b < 61; ++b) ctrl.push_back(b);
  }
};

// Main-area offset `off` of a page-wise stretch from raw address `base`.
inline size_t Raw(size_t base, size_t off, const Geo& g = kLarge) {
  const size_t in = base % g.Page() + off;
  return base - base % g.Page() + in / g.main * g.Page() + in % g.main;
}

// A 16-bit device's image holds each word high byte first: the byte stream with its pairs
// exchanged (and back).
inline std::vector<uint8_t> Swapped(std::vector<uint8_t> v, uint32_t width) {
  if (width == 16)
    for (size_t k = 0; k + 1 < v.size(); k += 2) std::swap(v[k], v[k + 1]);
  return v;
}

inline std::vector<uint8_t> BuildImage(const Im& im, uint32_t blocks, std::vector<uint8_t> head = {},
                                       uint32_t width = 8, const Geo& g = kLarge) {
  std::vector<uint8_t> img =
      stdnand_test::AsymmetricImage(size_t{blocks} * g.BlockBytes(), g.Page(), g.main, 0x310, 16);
  // The main bytes that the sector layout puts on the spare's first word, the device's mark
  // (2000, 2001 on 2,048-byte pages; on 512-byte pages the spare's own bytes, left erased).
  const uint32_t unit = g.main / 528, in = g.main % 528;
  if (in < 512)
    for (size_t at = 512 * unit + in; at + 1 < img.size(); at += g.Page()) img[at] = img[at + 1] = 0xFF;
  std::vector<uint8_t> h(48, 0);
  fs_test::PutLe16(h, 0, g.main);
  fs_test::PutLe16(h, 2, g.pages * g.main >> 10);
  h[8] = static_cast<uint8_t>(width);
  fs_test::PutLe16(h, 12, 0x500);
  fs_test::PutLe16(h, 14, 3);
  PutLe32(h, 16, 1);
  PutLe32(h, 32, g.Page());
  PutLe32(h, 36, 2 * g.Page());
  PutLe32(h, 40, 3 * g.Page());
  fs_test::PutLe16(h, 44, static_cast<uint32_t>(im.boot.size()));
  fs_test::PutLe16(h, 46, static_cast<uint32_t>(im.images.size()));
  if (!head.empty()) h = head;
  std::copy(h.begin(), h.end(), img.begin());
  auto put_pw = [&](size_t base, size_t off, uint32_t v) {
    for (int k = 0; k < 4; ++k) img[Raw(base, off + k, g)] = static_cast<uint8_t>(v >> (8 * k));
  };
  auto table = [&](size_t base, const std::vector<Entry>& es) {
    for (size_t i = 0; i < es.size(); ++i) {
      put_pw(base, 16 * i, es[i].first);
      put_pw(base, 16 * i + 4, es[i].count);
      put_pw(base, 16 * i + 8, es[i].flags);
      put_pw(base, 16 * i + 12, es[i].max_bad);
    }
  };
  table(g.Page(), im.boot);
  table(2 * g.Page(), im.images);
  put_pw(3 * g.Page(), 0, static_cast<uint32_t>(im.ctrl.size()));
  for (size_t i = 0; i < im.ctrl.size(); ++i) put_pw(3 * g.Page(), 4 + 4 * i, im.ctrl[i]);
  if (!im.images.empty() && im.images[0].first < blocks)
    put_pw(size_t{im.images[0].first} * g.BlockBytes(), 20, im.cbr);
  uint32_t blk = 0;
  for (const Entry& e : im.images) {
    if ((e.flags & 0x04) != 0) blk = e.first;
  }
  for (const FsRegion& r : im.regions) {
    const size_t at = size_t{blk} * g.BlockBytes();
    if (blk == 0 || blk >= blocks) break;  // no file-system image
    const uint32_t w[12] = {
        r.lead, r.counters, static_cast<uint32_t>(r.entries.size()), r.extra, 0, r.init, 0, r.bytes, 0, 0,
        0,      0};
    for (uint32_t k = 0; k < 12; ++k) PutLe32(img, at + 4 * k, w[k]);
    for (size_t k = 0; k < r.entries.size(); ++k) PutLe32(img, at + 48 + 4 * k, r.entries[k]);
    blk += r.lead + (r.bytes + g.pages * g.main - 1) / (g.pages * g.main) + r.extra;
  }
  return Swapped(img, width);
}

// The layout one socket gets, computed here from the format's rules.
struct Layout {
  Geo g;
  std::vector<uint32_t> map;
  std::vector<bool> used;
  std::vector<std::array<uint32_t, 2>> boot;  // start page, boundary page
  std::vector<std::array<uint32_t, 2>> code;  // start page, end page
  uint32_t reserve_end = 0;
  std::vector<std::vector<uint32_t>> fs_phys;

  Layout(const Im& im, const std::vector<uint32_t>& bad, const Geo& geo = kLarge)
      : g(geo), map(geo.blocks, kNo), used(geo.blocks, false) {
    for (uint32_t b : bad) used[b] = true;
    for (uint32_t b = g.blocks; b-- > 0;) {
      if (!used[b]) {
        Take(0, b);
        break;
      }
    }
    uint32_t up = 0;
    size_t cur = 0;
    auto listed = [&]() {
      while (cur < im.ctrl.size() && used[im.ctrl[cur]]) ++cur;
      return im.ctrl.at(cur++);
    };
    for (size_t j = 0; j < im.boot.size(); ++j) {
      const Entry& r = im.boot[j];
      for (uint32_t l = r.first; l < r.first + r.count; ++l) {
        if (j == 0) {
          while (used[up]) ++up;
          Take(l, up++);
        } else {
          Take(l, listed());
        }
      }
      boot.push_back({map[r.first] * g.pages, (map[r.first + r.count - 1] + 1) * g.pages});
    }
    const size_t first = cur;
    std::vector<Entry> images = im.images;
    images[0].count = 2 * im.cbr;
    for (size_t k = 0; k < images.size() && (images[k].flags & 0x04) == 0; ++k) {
      const Entry& r = images[k];
      for (uint32_t l = r.first; l < r.first + r.count; ++l) Take(l, listed());
      code.push_back({map[r.first] * g.pages, (map[r.first + r.count - 1] + 1) * g.pages - 1});
      if (k == 0) {
        const size_t last = first + im.images[0].count - 1;
        reserve_end = im.ctrl[last] * g.pages;
        for (size_t i = first; i <= last; ++i) used[im.ctrl[i]] = true;
        cur = std::max(cur, last + 1);
      }
    }
    uint32_t blk = im.images.back().first;
    for (const FsRegion& r : im.regions) {
      const uint32_t d = (r.bytes + g.pages * g.main - 1) / (g.pages * g.main), data = blk + r.lead,
                     end = data + d + r.extra;
      uint32_t spare = data + d;
      fs_phys.emplace_back();
      for (uint32_t j = 0; j < d; ++j) {
        uint32_t p = data + j;
        if (used[p]) {
          while (used[spare]) ++spare;
          p = spare++;
        }
        EXPECT_LT(p, end);
        Take(data + j, p);
        fs_phys.back().push_back(p);
      }
      blk = end;
    }
  }
  void Take(uint32_t l, uint32_t p) {
    map[l] = p;
    used[p] = true;
  }
};

// The pages of one image on a device of `width` bits.
struct PageRef {
  const std::vector<uint8_t>& m_Image;
  uint32_t m_Width;
  Geo g = kLarge;

  // An image page in the device's byte stream.
  std::vector<uint8_t> StreamPage(uint32_t blk, uint32_t page) const {
    return Swapped(ImagePage(blk, page), m_Width);
  }
  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = size_t{blk} * g.BlockBytes() + size_t{page} * g.Page();
    return std::vector<uint8_t>(m_Image.begin() + static_cast<long>(at),
                                m_Image.begin() + static_cast<long>(at + g.Page()));
  }
  std::vector<uint8_t> Sectors(const std::vector<uint8_t>& p, bool code) const {
    std::vector<uint8_t> out(g.Page());
    for (uint32_t u = 0; u < g.Units(); ++u) {
      std::copy_n(p.begin() + 512 * u, 512, out.begin() + 528 * u);
      std::copy_n(p.begin() + g.main + 16 * u, 16, out.begin() + 528 * u + 512);
      if (code) SlowUnit(out.data() + 528 * u);
    }
    return out;
  }

  // The page DUT d must hold for logical block l, page p.
  std::vector<uint8_t> Expected(const Im& im, const Layout& lay, uint32_t l, uint32_t p) const {
    return Swapped(ExpectedStream(im, lay, l, p), m_Width);
  }
  std::vector<uint8_t> ExpectedStream(const Im& im, const Layout& lay, uint32_t l, uint32_t p) const {
    std::vector<uint8_t> page = StreamPage(l, p);
    if (l == 0) {
      std::vector<uint8_t> r(g.Page(), 0xFF);
      if (p == 0) {
        const std::string t = "REMARKED BLOCK";
        std::copy(t.begin(), t.end(), r.begin());
        r[512] = 0x34;
        r[513] = 0x12;
      }
      return r;
    }
    if (l == im.boot[0].first && p == 1) {
      PutLe32(page, 12, lay.boot[1][0]);
      PutLe32(page, 16, lay.boot.back()[1]);
      for (size_t j = 1; j < lay.boot.size(); ++j) {
        PutLe32(page, 8 + 20 * j, lay.boot[j][0]);
        PutLe32(page, 12 + 20 * j, lay.boot[j][1]);
      }
      return Sectors(page, true);
    }
    if (l == im.images[0].first && (p == 0 || p == 2 || p == 3)) {
      if (p == 0) PutLe32(page, 64, lay.code[0][0]);
      if (p == 2) {
        PutLe32(page, 20, lay.code[0][1]);
        PutLe32(page, 24, lay.code[0][0]);
        PutLe32(page, 28, lay.reserve_end);
        const size_t n = lay.code.size(), end = (im.images[n - 1].flags & 0x80) != 0 ? n - 1 : n;
        for (size_t k = 1; k < end; ++k) {
          if ((im.images[k].flags & 0x10) != 0) continue;  // the U-image is not listed
          PutLe32(page, 36 + 16 * k, lay.code[k][0]);
          PutLe32(page, 40 + 16 * k, lay.code[k][1]);
        }
      }
      if (p == 3) {
        std::vector<uint32_t> w(68);
        for (size_t i = 0; i < 68; ++i) w[i] = GetLe32(page, 4 * i);
        const size_t n = lay.code.size();
        w[32] = w[33] = w[34] = w[35] = kNo;
        for (size_t k = 0; k < n; ++k) {
          if ((im.images[k].flags & 0x10) != 0) {
            w[32] = lay.code[k][0] / g.pages;
            w[33] = lay.code[k][1] / g.pages;
          }
        }
        if ((im.images[n - 1].flags & 0x80) != 0) {
          w[34] = lay.code[n - 1][0] / g.pages;
          w[35] = lay.code[n - 1][1] / g.pages;
        }
        for (uint32_t k = 1; k <= 20; ++k) {
          const uint32_t at = k <= 10 ? 2 + 3 * (k - 1) : 6 + 3 * (k - 1);
          const bool in = k < n && (im.images[k].flags & 0x90) == 0;
          w[at] = in ? lay.code[k][0] / g.pages : 0;
          w[at + 1] = w[at + 2] = in ? lay.code[k][1] / g.pages : 0;
        }
        uint32_t sum = w[0] + w[1] + w[66];
        for (uint32_t i = 2; i < 66; ++i) sum += w[i];
        w[67] = sum;
        for (size_t i = 0; i < 68; ++i) PutLe32(page, 4 * i, w[i]);
      }
      return Sectors(page, true);
    }
    for (size_t k = 1; k < lay.code.size(); ++k) {
      // 0x41: the first block's pages list the image's following blocks (from page 1 with 0x20).
      const Entry& e = im.images[k];
      if (l != e.first || (e.flags & 0x41) == 0) continue;
      const bool skip0 = (e.flags & 0x20) != 0;
      if (skip0 && p == 0) break;
      const uint32_t first = (skip0 ? p - 1 : p) * (g.main / 4);
      if (first + 1 >= e.count) break;
      for (uint32_t i = first; i + 1 < e.count && i < first + g.main / 4; ++i)
        PutLe32(page, 4 * (i - first), lay.map[l + 1 + i] * g.pages);
      return Sectors(page, true);
    }
    uint32_t blk = im.images.back().first;
    for (size_t ri = 0; ri < im.regions.size(); ++ri) {
      const FsRegion& r = im.regions[ri];
      const uint32_t block_main = g.pages * g.main;
      const uint32_t d = (r.bytes + block_main - 1) / block_main, data = blk + r.lead;
      if (l >= data && l < data + d) {
        const uint32_t held = std::min(block_main, r.bytes - (l - data) * block_main);
        if (p >= (held + g.main - 1) / g.main) break;
        // The region data from its first data block's first page: counters, then positions.
        std::vector<uint8_t> region;
        for (uint32_t k = 0; k < d * g.pages; ++k) {
          const std::vector<uint8_t> ip = StreamPage(data + k / g.pages, k % g.pages);
          region.insert(region.end(), ip.begin(), ip.end());
        }
        for (uint32_t c = 0; c < r.counters; ++c)
          for (int k = 0; k < 4; ++k) region[Raw(0, 4 * c + k, g)] = static_cast<uint8_t>(r.init >> (8 * k));
        for (size_t k = 0; k < r.entries.size(); ++k) {
          const uint32_t v = lay.fs_phys[ri][r.entries[k]];
          region[Raw(0, 4 * r.counters + 2 * k, g)] = static_cast<uint8_t>(v);
          region[Raw(0, 4 * r.counters + 2 * k + 1, g)] = static_cast<uint8_t>(v >> 8);
        }
        const size_t at = (size_t{l - data} * g.pages + p) * g.Page();
        return Sectors(std::vector<uint8_t>(region.begin() + static_cast<long>(at),
                                            region.begin() + static_cast<long>(at + g.Page())),
                       true);
      }
      blk = data + d + r.extra;
    }
    return Sectors(page, false);
  }
};

// The programmed logical blocks of the default IM file.
inline std::vector<uint32_t> Programmed(const Im& im) {
  std::vector<uint32_t> ls = {0};
  for (const Entry& e : im.boot)
    for (uint32_t l = e.first; l < e.first + e.count; ++l) ls.push_back(l);
  for (size_t k = 0; k < im.images.size() && (im.images[k].flags & 0x04) == 0; ++k) {
    const uint32_t n = k == 0 ? 2 * im.cbr : im.images[k].count;
    for (uint32_t l = im.images[k].first; l < im.images[k].first + n; ++l) ls.push_back(l);
  }
  ls.insert(ls.end(), {101, 102, 107});  // the regions' data blocks
  return ls;
}

}  // namespace v310_ref
