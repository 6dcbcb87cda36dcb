// Reference of the MTK FDM and FOTA-style scheme tests, written from the format's tables: the
// cases (settings, placement values, bad blocks), the block map each socket gets, the image a
// job programs and every page the schemes build. Shared by the in-process job tests and the
// nandprog jobs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fs_test_util.h"
#include "mtk_ref.h"
#include "stdnand/StdNandFixture.h"

namespace mtk_fdm_ref {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using fs_test::PutLe16;
using fs_test::PutLe32;
inline constexpr uint32_t kNo = 0xFFFFFFFFu;

struct Part {
  uint32_t start, size, code, flag, max;
};

struct FdmCase {
  const char* name;
  uint32_t scheme;  // 0x63 or 0x9d
  uint32_t width;
  uint32_t version;  // 0x9d: "Version"
  uint32_t feature;  // 0x9d: "Feature set"
  std::vector<Part> parts;
  std::vector<uint32_t> placement;
  BadLists bad;
  std::vector<std::string> lines;  // event-log lines that must appear
  uint8_t failed;                  // DUT mask of the sockets the scheme fails
  // The FOTA-style schemes (0xb9, 0xb2): "FielSystem Start Block", "... Physical Block",
  // "FileSystem Physical number of Blocks"; L is the number of placement values.
  uint32_t fsl = kNo, fsphys = kNo, fsblocks = 0;
  uint32_t exblk = 0, exaddr = kNo;  // Feature set 1: "Ex-Header Block", "Ex-Header Addr"
  // The device: blocks, pages of `main_bytes` main bytes and main_bytes / 32 spare bytes.
  uint32_t blocks = 1024, pages = 4, main_bytes = 2048;
  bool Jnp() const { return scheme == 0xb9 || scheme == 0xb2; }
};
// A case shows as its name in test messages.
inline void PrintTo(const FdmCase& c, std::ostream* os) {
  *os << c.name;
}

// The partitions as the scheme reads them: unused ones are code partitions without a start.
inline std::vector<Part> AllParts(const FdmCase& c) {
  std::vector<Part> p = c.parts;
  while (p.size() < 16) p.push_back({kNo, 0, 1, 0, 0});
  return p;
}

inline bool Bad(const std::vector<uint32_t>& bad, uint32_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// The layout the format describes, computed here from the settings and one socket's bad blocks.
struct Layout {
  std::vector<Part> parts;
  uint32_t blocks;  // device blocks
  uint32_t codepart = 16, fs, regions = 0, logical = 0;
  uint32_t fsphys;  // first physical block of the FS area
  bool has_fs = false;
  bool fota = false;
  bool jnp = false;
  uint32_t variant = 0;  // the FOTA-style "Feature set"
  std::array<std::vector<uint32_t>, 4> map;
  std::array<std::vector<uint32_t>, 4> region_bad;

  explicit Layout(const FdmCase& c) : parts(AllParts(c)), blocks(c.blocks), fs(c.blocks), fsphys(c.blocks) {
    fota = c.scheme == 0x9d && (c.feature & 1u) == 0;
    if (c.Jnp()) {
      jnp = fota = true;
      variant = c.feature & 3u;
      codepart = static_cast<uint32_t>(c.parts.size());
      uint32_t fsl = c.fsl;
      if (variant == 1) {
        // The first partition with attribute 0x4 is the file system's.
        for (uint32_t k = 0; k < c.parts.size(); ++k) {
          if ((c.parts[k].flag & 0x4u) == 0) continue;
          codepart = k;
          fsl = c.parts[k].start;
          break;
        }
      }
      has_fs = fsl != kNo;
      fs = has_fs ? fsl : blocks;
      fsphys = has_fs ? c.fsphys : blocks;
      regions = c.fsblocks >> 8;
      logical = static_cast<uint32_t>(c.placement.size());
      for (int d = 0; d < 4; ++d) Map(c, d);
      return;
    }
    for (uint32_t i = 0; i < 16; ++i) {
      if (parts[i].code != 0) continue;
      codepart = i;
      if (parts[i].start != kNo) {
        has_fs = true;
        fs = fsphys = parts[i].start;
        regions = parts[i].size >> 8;
        logical = c.scheme == 0x9d ? parts[i].max : parts[i].flag;
      }
      break;
    }
    for (int d = 0; d < 4; ++d) Map(c, d);
  }
  uint32_t Pattern(uint32_t r) const { return fs + logical + r; }

  void SkipRange(int d, const std::vector<uint32_t>& bad, uint32_t first, uint32_t end, uint32_t phys) {
    for (uint32_t l = first; l < end; ++l) {
      while (phys < blocks && Bad(bad, phys)) ++phys;
      map[d][l] = phys < blocks ? phys : kNo;
      if (phys < blocks) ++phys;
    }
  }

  void Map(const FdmCase& c, int d) {
    const std::vector<uint32_t>& bad = c.bad[d];
    map[d].assign(blocks, kNo);
    if (!fota) {
      SkipRange(d, bad, 0, fs, 0);
    } else if (jnp && variant == 3) {
      SkipRange(d, bad, parts[0].start, fs, 0);
    } else {
      uint32_t n = 2;
      while (n < (jnp ? codepart : 16) && parts[n].code == 1) ++n;
      uint32_t m = 2;
      while (m < n && parts[m].max == 0) ++m;
      SkipRange(d, bad, 0, m < n ? std::min(parts[m].start, fs) : fs, 0);
      for (uint32_t j = m; j < n; ++j) {
        if (parts[j].start == kNo) continue;
        const Part& pp = parts[j - 1];
        const uint32_t phys = pp.max != 0 ? map[d][pp.start] + pp.max : map[d][pp.start + pp.size - 1] + 1;
        SkipRange(d, bad, parts[j].start, parts[j].start + parts[j].size, phys);
      }
    }
    if (!has_fs) return;
    region_bad[d].assign(regions, 0);
    std::vector<std::vector<uint32_t>> good(regions);
    std::vector<uint32_t> cum;
    uint32_t total = 0;
    for (uint32_t r = 0; r < regions; ++r) {
      for (uint32_t b = fsphys + 256 * r; b < fsphys + 256 * r + 256; ++b) {
        if (Bad(bad, b)) {
          ++region_bad[d][r];
        } else {
          good[r].push_back(b);
        }
      }
      total += region_bad[d][r] < 244 ? 244 - region_bad[d][r] : 0;
      cum.push_back(total);
      map[d][Pattern(r)] = good[r].empty() ? kNo : good[r][0];
    }
    std::vector<uint32_t> used(regions, 0);
    for (uint32_t k = 0; k < c.placement.size(); ++k) {
      uint32_t r = 0;
      while (r < regions && cum[r] <= c.placement[k]) ++r;
      if (r < regions && ++used[r] < good[r].size()) map[d][fs + k] = good[r][used[r]];
    }
  }
};

// The device geometry of a case, in bytes.
struct Geo {
  uint32_t blocks, pages, main, spare, width;
  explicit Geo(const FdmCase& c)
      : blocks(c.blocks), pages(c.pages), main(c.main_bytes), spare(c.main_bytes / 32), width(c.width) {}
  uint32_t MainWords() const { return main * 8 / width; }
  uint32_t SpareWords() const { return spare * 8 / width; }
  uint32_t PageBytes() const { return main + spare; }
  uint32_t BlockBytes() const { return pages * PageBytes(); }
  stdnand_test::JobGeometry Job() const { return {blocks, pages, MainWords(), SpareWords(), width}; }
};

// The image byte address of the FOTA-style map table: page 1 of the block after the pattern
// blocks.
inline uint32_t MapTableOffset(const FdmCase& c) {
  uint32_t fsl = c.fsl;
  for (const Part& p : c.parts) {
    if ((c.feature & 3u) == 1 && (p.flag & 0x4u) != 0) {
      fsl = p.start;
      break;
    }
  }
  const Geo g(c);
  const uint32_t block = fsl + static_cast<uint32_t>(c.placement.size()) + (c.fsblocks >> 8);
  return block * g.BlockBytes() + g.PageBytes();
}

// The settings of a case, in the order a host holds them.
inline std::vector<std::pair<std::string, uint32_t>> Settings(const FdmCase& c) {
  std::vector<std::pair<std::string, uint32_t>> s;
  if (c.Jnp()) {
    for (uint32_t k = 0; k < c.parts.size(); ++k) {
      const std::string key = "MTK Partition " + std::to_string(k) + " ";
      s.emplace_back(key + "Start", c.parts[k].start);
      s.emplace_back(key + "Size", c.parts[k].size);
      s.emplace_back(key + "Attribute", c.parts[k].flag);
      s.emplace_back(key + "Max Blks", c.parts[k].max);
    }
    s.emplace_back("Max Partitions", static_cast<uint32_t>(c.parts.size()));
    s.emplace_back("ECC Version", c.version);
    s.emplace_back("Feature set", c.feature);
    if (c.exaddr != kNo) {
      s.emplace_back("Ex-Header Block", c.exblk);
      s.emplace_back("Ex-Header Addr", c.exaddr);
    }
    if (c.fsl != kNo) {
      s.emplace_back("FielSystem Start Block", c.fsl);
      s.emplace_back("FielSystem Start Physical Block", c.fsphys);
      s.emplace_back("FileSystem Physical number of Blocks", c.fsblocks);
      s.emplace_back("Map Table Offset", MapTableOffset(c));
    }
  } else {
    const std::vector<Part> parts = AllParts(c);
    for (uint32_t i = 0; i < 16; ++i) {
      const std::string k = "MTK Partition " + std::to_string(i + 1) + " ";
      s.emplace_back(k + "Start", parts[i].start);
      s.emplace_back(k + "Size", parts[i].size);
      s.emplace_back(k + "CodeFlag", parts[i].code);
      if (c.scheme == 0x63) {
        s.emplace_back(k + "MFlag", parts[i].flag);
      } else {
        s.emplace_back(k + "MRFlag", parts[i].flag);
        s.emplace_back(k + "Max blocks", parts[i].max);
      }
    }
    if (c.scheme == 0x9d) {
      s.emplace_back("Version", c.version);
      s.emplace_back("Feature set", c.feature);
    }
  }
  s.emplace_back("Bad block handling type", c.scheme);
  return s;
}

// A LE32 as a 16-bit device's image holds it (words high byte first) or as bytes.
inline void PutImageLe32(std::vector<uint8_t>& img, size_t at, uint32_t v, uint32_t width) {
  PutLe32(img, at, v);
  if (width == 16) {
    std::swap(img[at], img[at + 1]);
    std::swap(img[at + 2], img[at + 3]);
  }
}

// The image of a job: it reaches the placement table (one block after the pattern blocks), or
// the last code partition.
inline std::vector<uint8_t> BuildImage(const FdmCase& c, const Layout& lay) {
  const Geo g(c);
  uint32_t blocks = 0;
  for (const Part& p : lay.parts) {
    if (p.start != kNo && p.code == 1) blocks = std::max(blocks, p.start + p.size);
  }
  if (lay.has_fs) blocks = lay.fs + lay.logical + lay.regions + 1;
  std::vector<uint8_t> img = stdnand_test::AsymmetricImage(static_cast<size_t>(blocks) * g.BlockBytes(),
                                                           g.PageBytes(), g.main, 0x5151u, 16);
  if (lay.has_fs && c.Jnp()) {
    const size_t at = MapTableOffset(c);
    PutImageLe32(img, at, static_cast<uint32_t>(c.placement.size()), c.width);
    for (size_t k = 0; k < c.placement.size(); ++k)
      PutImageLe32(img, at + 4 + 4 * k, c.placement[k], c.width);
  } else if (lay.has_fs) {
    const size_t at = static_cast<size_t>(blocks - 1) * g.BlockBytes();
    for (size_t k = 0; k < c.placement.size(); ++k) PutLe32(img, at + 4 * k, c.placement[k]);
  }
  return img;
}

// The pages of one case's job, over its image.
struct PageRef {
  const FdmCase& c;
  const std::vector<uint8_t>& image;
  Geo g;
  PageRef(const FdmCase& fc, const std::vector<uint8_t>& img) : c(fc), image(img), g(fc) {}

  uint32_t PageBytes() const { return g.PageBytes(); }
  uint32_t BlockBytes() const { return g.BlockBytes(); }
  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = static_cast<size_t>(blk) * BlockBytes() + static_cast<size_t>(page) * PageBytes();
    return std::vector<uint8_t>(image.begin() + static_cast<long>(at),
                                image.begin() + static_cast<long>(at + PageBytes()));
  }
  // The ex-header data of DUT d: the image's 128 bytes with the physical blocks of partition 1
  // (from its start, or from block 0) at 32 + 8i and of its last block at 108.
  std::vector<uint8_t> ExHeader(const Layout& lay, int d) const {
    std::vector<uint8_t> ex(image.begin() + c.exaddr, image.begin() + c.exaddr + 128);
    const uint32_t from = c.exblk != 0 ? lay.parts[1].start : 0;
    for (uint32_t i = 0; i < 10; ++i) PutLe32(ex, 28 + 8 * i + 4, lay.map[d][from + i]);
    PutLe32(ex, 108, lay.map[d][lay.parts[1].start + lay.parts[1].size - 1]);
    return ex;
  }

  // The page DUT d must hold for logical block l, page p.
  std::vector<uint8_t> Expected(const Layout& lay, int d, uint32_t l, uint32_t p) const {
    std::vector<uint8_t> page = ImagePage(l, p);
    mtk_ref::LayoutCase sp{"", c.version == 2 ? 2u : 1u, false, g.main, g.spare, lay.jnp ? 4u : 2u, true};
    const auto& map = lay.map[d];
    const auto& parts = lay.parts;
    auto finish = [&](bool header, uint32_t value) {
      sp.header = header;
      const std::vector<uint8_t> spare = mtk_ref::RefSpare(sp, page, value);
      std::copy(spare.begin(), spare.end(), page.begin() + g.main);
      return page;
    };
    const bool p2 = parts[1].start != kNo && l == parts[1].start;
    const uint32_t records_blk = lay.jnp ? parts[0].start : 0;
    const uint32_t records_limit = lay.jnp ? parts[1].start : parts[0].size;
    if (l == records_blk && p == 0) {
      for (uint32_t r = 0; r < 8; ++r) {
        for (uint32_t j = 0; j < 6; ++j) {
          const uint32_t logical = records_blk + j + 1;
          PutLe16(page, 64 * r + 50 + 2 * j, logical < records_limit ? map[logical] : 0);
        }
      }
      if (c.exaddr != kNo) {
        const std::vector<uint8_t> ex = ExHeader(lay, d);
        for (uint32_t r = 0; r < 8; ++r) {
          uint32_t v = fs_test::GetLe32(page, 64 * r + 24);
          for (uint32_t w = 0; w < 32; ++w) v ^= fs_test::GetLe32(ex, 4 * w);
          PutLe32(page, 64 * r + 24, v);
        }
      }
      return finish(false, 0);
    }
    if (c.exaddr != kNo && l * BlockBytes() + p * PageBytes() <= c.exaddr &&
        c.exaddr < l * BlockBytes() + (p + 1) * PageBytes()) {
      const std::vector<uint8_t> ex = ExHeader(lay, d);
      std::copy(ex.begin(), ex.end(), page.begin() + static_cast<long>(c.exaddr % PageBytes()));
      return finish(false, 0);
    }
    if (lay.has_fs && !(lay.jnp && lay.variant == 1) && p == 0 && l >= lay.Pattern(0) &&
        l < lay.Pattern(lay.regions)) {
      if (lay.jnp) page = ImagePage(lay.Pattern(lay.regions), 0);  // the page before the map table
      const uint32_t v = lay.region_bad[d][l - lay.Pattern(0)] + 12;
      PutLe32(page, 64, v);
      PutLe32(page, 320, v);
      return finish(true, v);
    }
    const bool partition_page = !lay.jnp && (c.scheme == 0x63 || !lay.fota);
    if (c.scheme == 0x63 && partition_page && p2 && p == g.pages - 1)
      return PartitionPage(lay, d, page, finish);
    const uint32_t n = g.MainWords() / 4;
    for (uint32_t i = 0; i < lay.codepart && !lay.jnp; ++i) {
      const Part& pt = parts[i];
      if (pt.start == kNo || pt.code != 1 || pt.flag != 1 || l != pt.start || p * n >= pt.size) continue;
      for (uint32_t k = 0; k < std::min(n, pt.size - p * n); ++k) {
        const uint32_t logical = pt.start + 1 + p * n + k;
        PutLe32(page, 4 * k, logical < lay.blocks ? map[logical] : kNo);
      }
      return finish(false, 0);
    }
    if (c.scheme == 0x9d && partition_page && p2 && p == g.pages - 1)
      return PartitionPage(lay, d, page, finish);
    if (lay.fota && p2 && p == 0) {
      const char* h = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
      std::copy(h, h + 31, page.begin());
      return page;
    }
    if (lay.fota && p2 && p == 1) {
      PutLe32(page, 4, lay.codepart - 2);
      size_t e = 8;
      for (uint32_t j = 2; j < 16; ++j) {
        if (j == 12) {
          std::fill(page.begin() + static_cast<long>(e), page.begin() + static_cast<long>(e + 16), 0xFF);
          e += 16;
        }
        const Part& pt = parts[j];
        if (j >= lay.codepart || pt.start == kNo) {
          for (int k = 0; k < 12; ++k) page[e + k] = 0;
        } else {
          PutLe32(page, e, map[pt.start]);
          PutLe32(page, e + 4, map[pt.start + pt.size - 1]);
          PutLe32(page, e + 8, pt.max != 0 ? map[pt.start] + pt.max - 1 : map[pt.start + pt.size - 1]);
        }
        e += 12;
      }
      EXPECT_EQ(e, 192u);
      std::fill(page.begin() + 192, page.begin() + 268, 0);
      uint32_t sum = 0;
      for (size_t k = 0; k < 268; k += 4) sum += fs_test::GetLe32(page, k);
      PutLe32(page, 268, sum);
      return finish(false, 0);
    }
    const uint32_t list_page = lay.jnp && lay.variant == 3 ? g.pages - 1 : 2;
    const uint32_t first = lay.jnp && lay.variant == 3 ? 1 : 2;
    if (lay.fota && p2 && p == list_page) {
      // The FOTA-style attribute: 0x1 "ENFB", 0x2 "RESB", 0x10 U-image (not listed, Feature set 1),
      // 0x80 B-image; the 9.102-style map flag: 1 "ENFB", 2 "RESB".
      auto tag = [&](uint32_t j) -> const char* {
        const uint32_t f = parts[j].flag;
        if (!lay.jnp) return f == 1 ? "ENFB" : f == 2 ? "RESB" : nullptr;
        return (f & 1u) != 0 ? "ENFB" : (f & 2u) != 0 ? "RESB" : nullptr;
      };
      const bool f1 = lay.jnp && lay.variant == 1;
      int32_t u = -1;
      for (uint32_t k = 0; f1 && k < lay.codepart; ++k)
        u = (parts[k].flag & 0x10u) != 0 ? static_cast<int32_t>(k) : u;
      const bool b_last = f1 && lay.codepart > 0 && (parts[lay.codepart - 1].flag & 0x80u) != 0;
      uint32_t j = first;
      for (uint32_t slot = 0; slot < 10; ++slot, ++j) {
        if (u >= 0 && j == static_cast<uint32_t>(u)) ++j;
        const size_t e = 16 * slot;
        const bool listed = j < lay.codepart && parts[j].start != kNo && !(f1 && slot == 0);
        PutLe32(page, e + 8, listed ? map[parts[j].start] : 0);
        if (const char* t = tag(j)) std::copy_n(t, 4, page.begin() + static_cast<long>(e + 12));
      }
      for (uint32_t k = 0; lay.jnp && k < lay.codepart; ++k) {
        if ((parts[k].flag & 0x8u) == 0) continue;
        PutLe32(page, 8, map[parts[k].start]);
        break;
      }
      PutLe32(page, 160, lay.codepart - first - (b_last ? 1 : 0) - (u >= 0 ? 1 : 0));
      return finish(false, 0);
    }
    return page;
  }

  template <typename Finish>
  static std::vector<uint8_t> PartitionPage(const Layout& lay, int d, std::vector<uint8_t>& page,
                                            Finish finish) {
    for (uint32_t j = 1; j <= 10; ++j) {
      const size_t e = 8 + 8 * (j - 1);
      PutLe32(page, e, j < lay.codepart && lay.parts[j].start != kNo ? lay.map[d][lay.parts[j].start] : 0);
      if (lay.parts[j].flag == 1) std::copy_n("ENFB", 4, page.begin() + static_cast<long>(e + 4));
    }
    PutLe16(page, 88, lay.codepart - 1);
    return finish(false, 0);
  }
};

// The logical blocks the job programs: the code partitions' and, with an FS area, its blocks
// and pattern blocks.
inline std::vector<uint32_t> Programmed(const Layout& lay) {
  std::vector<uint32_t> ls;
  for (uint32_t i = 0; i < lay.codepart; ++i) {
    const Part& p = lay.parts[i];
    if (p.start == kNo) continue;
    for (uint32_t l = p.start; l < p.start + p.size; ++l) ls.push_back(l);
  }
  if (lay.has_fs) {
    for (uint32_t l = lay.fs; l < lay.Pattern(lay.regions); ++l) ls.push_back(l);
  }
  return ls;
}

}  // namespace mtk_fdm_ref
