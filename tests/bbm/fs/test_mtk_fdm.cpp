// The MTK FDM schemes ("MTK File Trans format", "MTK NAND FDM 4.5") through real jobs on four
// simulated 1,024-block devices of 2,048 + 64-byte pages (8 and 16 bits) with bad blocks of their
// own: the per-socket block maps (code partitions, regions, pattern blocks, placement values) and
// every page the schemes build, byte for byte against pages built here from the format's tables;
// the event-log lines and socket results of the bad-block limits; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/fs/BBMgr_MTK_FdmFamily.h"
#include "fs_test_util.h"
#include "mtk_ref.h"
#include "stdnand/StdNandFixture.h"

namespace {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using fs_test::PutLe16;
using fs_test::PutLe32;
constexpr uint32_t kNo = 0xFFFFFFFFu;
constexpr uint32_t kBlocks = 1024;
constexpr uint32_t kPages = 4;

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
  bool Jnp() const { return scheme == 0xb9 || scheme == 0xb2; }
};

// The partitions as the scheme reads them: unused ones are code partitions without a start.
std::vector<Part> AllParts(const FdmCase& c) {
  std::vector<Part> p = c.parts;
  while (p.size() < 16) p.push_back({kNo, 0, 1, 0, 0});
  return p;
}

bool Bad(const std::vector<uint32_t>& bad, uint32_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// The layout the format describes, computed here from the settings and one socket's bad blocks.
struct Layout {
  std::vector<Part> parts;
  uint32_t codepart = 16, fs = kBlocks, regions = 0, logical = 0;
  uint32_t fsphys = kBlocks;  // first physical block of the FS area
  bool has_fs = false;
  bool fota = false;
  bool jnp = false;
  uint32_t variant = 0;  // the FOTA-style "Feature set"
  std::array<std::vector<uint32_t>, 4> map;
  std::array<std::vector<uint32_t>, 4> region_bad;

  explicit Layout(const FdmCase& c) : parts(AllParts(c)) {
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
      fs = has_fs ? fsl : kBlocks;
      fsphys = has_fs ? c.fsphys : kBlocks;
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
      while (phys < kBlocks && Bad(bad, phys)) ++phys;
      map[d][l] = phys < kBlocks ? phys : kNo;
      if (phys < kBlocks) ++phys;
    }
  }

  void Map(const FdmCase& c, int d) {
    const std::vector<uint32_t>& bad = c.bad[d];
    map[d].assign(kBlocks, kNo);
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

class MtkFdmJob : public stdnand_test::StdNandSimTest, public ::testing::WithParamInterface<FdmCase> {
 protected:
  MtkFdmJob() : StdNandSimTest(stdnand_test::BoardForPath(stdnand_test::JOB_PATH_E::SM)) {}

  uint32_t MainBytes() const { return 2048; }
  uint32_t PageBytes() const { return 2112; }
  uint32_t BlockBytes() const { return kPages * PageBytes(); }

  void SetSettings(const FdmCase& c) {
    if (c.Jnp()) {
      SetJnpSettings(c);
      return;
    }
    const std::vector<Part> parts = AllParts(c);
    for (uint32_t i = 0; i < 16; ++i) {
      const std::string k = "MTK Partition " + std::to_string(i + 1) + " ";
      m_Host.SetValue(k + "Start", parts[i].start);
      m_Host.SetValue(k + "Size", parts[i].size);
      m_Host.SetValue(k + "CodeFlag", parts[i].code);
      if (c.scheme == 0x63) {
        m_Host.SetValue(k + "MFlag", parts[i].flag);
      } else {
        m_Host.SetValue(k + "MRFlag", parts[i].flag);
        m_Host.SetValue(k + "Max blocks", parts[i].max);
      }
    }
    if (c.scheme == 0x9d) {
      m_Host.SetValue("Version", c.version);
      m_Host.SetValue("Feature set", c.feature);
    }
    m_Host.SetValue("Bad block handling type", c.scheme);
  }

  // The FOTA-style settings; the map table sits in page 1 of the block after the pattern blocks.
  void SetJnpSettings(const FdmCase& c) {
    for (uint32_t k = 0; k < c.parts.size(); ++k) {
      const std::string key = "MTK Partition " + std::to_string(k) + " ";
      m_Host.SetValue(key + "Start", c.parts[k].start);
      m_Host.SetValue(key + "Size", c.parts[k].size);
      m_Host.SetValue(key + "Attribute", c.parts[k].flag);
      m_Host.SetValue(key + "Max Blks", c.parts[k].max);
    }
    m_Host.SetValue("Max Partitions", static_cast<uint32_t>(c.parts.size()));
    m_Host.SetValue("ECC Version", c.version);
    m_Host.SetValue("Feature set", c.feature);
    if (c.exaddr != kNo) {
      m_Host.SetValue("Ex-Header Block", c.exblk);
      m_Host.SetValue("Ex-Header Addr", c.exaddr);
    }
    if (c.fsl != kNo) {
      m_Host.SetValue("FielSystem Start Block", c.fsl);
      m_Host.SetValue("FielSystem Start Physical Block", c.fsphys);
      m_Host.SetValue("FileSystem Physical number of Blocks", c.fsblocks);
      m_Host.SetValue("Map Table Offset", MapTableOffset(c));
    }
    m_Host.SetValue("Bad block handling type", c.scheme);
  }
  // The ex-header data of DUT d: the image's 128 bytes with the physical blocks of partition 1
  // (from its start, or from block 0) at 32 + 8i and of its last block at 108.
  std::vector<uint8_t> ExHeader(const FdmCase& c, const Layout& lay, int d) const {
    std::vector<uint8_t> ex(m_Image.begin() + c.exaddr, m_Image.begin() + c.exaddr + 128);
    const uint32_t from = c.exblk != 0 ? lay.parts[1].start : 0;
    for (uint32_t i = 0; i < 10; ++i) PutLe32(ex, 28 + 8 * i + 4, lay.map[d][from + i]);
    PutLe32(ex, 108, lay.map[d][lay.parts[1].start + lay.parts[1].size - 1]);
    return ex;
  }
  uint32_t MapTableOffset(const FdmCase& c) const {
    uint32_t fsl = c.fsl;
    for (const Part& p : c.parts) {
      if ((c.feature & 3u) == 1 && (p.flag & 0x4u) != 0) {
        fsl = p.start;
        break;
      }
    }
    const uint32_t block = fsl + static_cast<uint32_t>(c.placement.size()) + (c.fsblocks >> 8);
    return block * BlockBytes() + PageBytes();
  }
  // A LE32 as a 16-bit device's image holds it (words high byte first) or as bytes.
  static void PutImageLe32(std::vector<uint8_t>& img, size_t at, uint32_t v, uint32_t width) {
    PutLe32(img, at, v);
    if (width == 16) {
      std::swap(img[at], img[at + 1]);
      std::swap(img[at + 2], img[at + 3]);
    }
  }

  void StartJob(const FdmCase& c, const Layout& lay) {
    const uint32_t w = c.width;
    sim::SimNandConfig cfg = stdnand_test::JobDevice(stdnand_test::JobGeometry{kBlocks, kPages, 2048 * 8 / w, 64 * 8 / w, w});
    cfg.m_DefaultMark.m_SpareWord = 0;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, cfg, c.bad[i]);
    SetSettings(c);
    // The image reaches the placement table (one block after the pattern blocks), or the last
    // code partition.
    uint32_t blocks = 0;
    for (const Part& p : lay.parts) {
      if (p.start != kNo && p.code == 1) blocks = std::max(blocks, p.start + p.size);
    }
    if (lay.has_fs) blocks = lay.fs + lay.logical + lay.regions + 1;
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(blocks) * BlockBytes(), PageBytes(),
                                            MainBytes(), 0x5151u, 16);
    if (lay.has_fs && c.Jnp()) {
      const size_t at = MapTableOffset(c);
      PutImageLe32(m_Image, at, static_cast<uint32_t>(c.placement.size()), w);
      for (size_t k = 0; k < c.placement.size(); ++k)
        PutImageLe32(m_Image, at + 4 + 4 * k, c.placement[k], w);
    } else if (lay.has_fs) {
      const size_t at = static_cast<size_t>(blocks - 1) * BlockBytes();
      for (size_t k = 0; k < c.placement.size(); ++k) PutLe32(m_Image, at + 4 * k, c.placement[k]);
    }
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(kBlocks, kPages, 2048 * 8 / w, 64 * 8 / w, static_cast<uint8_t>(w)));
  }

  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = static_cast<size_t>(blk) * BlockBytes() + static_cast<size_t>(page) * PageBytes();
    return std::vector<uint8_t>(m_Image.begin() + static_cast<long>(at),
                                m_Image.begin() + static_cast<long>(at + PageBytes()));
  }

  // The page DUT d must hold for logical block l, page p.
  std::vector<uint8_t> Expected(const FdmCase& c, const Layout& lay, int d, uint32_t l, uint32_t p) const {
    std::vector<uint8_t> page = ImagePage(l, p);
    mtk_ref::LayoutCase sp{"", c.version == 2 ? 2u : 1u, false, 2048, 64, lay.jnp ? 4u : 2u, true};
    const auto& map = lay.map[d];
    const auto& parts = lay.parts;
    auto finish = [&](bool header, uint32_t value) {
      sp.header = header;
      const std::vector<uint8_t> spare = mtk_ref::RefSpare(sp, page, value);
      std::copy(spare.begin(), spare.end(), page.begin() + 2048);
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
        const std::vector<uint8_t> ex = ExHeader(c, lay, d);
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
      const std::vector<uint8_t> ex = ExHeader(c, lay, d);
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
    if (c.scheme == 0x63 && partition_page && p2 && p == kPages - 1)
      return PartitionPage(lay, d, page, finish);
    const uint32_t n = (2048 * 8 / c.width) / 4;
    for (uint32_t i = 0; i < lay.codepart && !lay.jnp; ++i) {
      const Part& pt = parts[i];
      if (pt.start == kNo || pt.code != 1 || pt.flag != 1 || l != pt.start || p * n >= pt.size) continue;
      for (uint32_t k = 0; k < std::min(n, pt.size - p * n); ++k) {
        const uint32_t logical = pt.start + 1 + p * n + k;
        PutLe32(page, 4 * k, logical < kBlocks ? map[logical] : kNo);
      }
      return finish(false, 0);
    }
    if (c.scheme == 0x9d && partition_page && p2 && p == kPages - 1)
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
    const uint32_t list_page = lay.jnp && lay.variant == 3 ? kPages - 1 : 2;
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

  // The logical blocks the job programs: the code partitions' and, with an FS area, its blocks
  // and pattern blocks.
  static std::vector<uint32_t> Programmed(const Layout& lay) {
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

  std::vector<uint8_t> m_Image;
};

TEST_P(MtkFdmJob, EachSocketHoldsItsLayout) {
  const FdmCase& c = GetParam();
  const Layout lay(c);
  StartJob(c, lay);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  for (const std::string& line : c.lines)
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  for (int d = 0; d < 4; ++d) EXPECT_EQ(m_Host.SocketFailed(4 - d), (c.failed >> d & 1u) != 0) << "DUT " << d;

  ImagePageInfo w = m_Host.ImageWindow(BlockBytes());
  ASSERT_EQ(m_Alg->Program(w), 0u);
  w = m_Host.ImageWindow(BlockBytes());
  ASSERT_EQ(m_Alg->Verify(w), 0u);

  const std::vector<uint32_t> programmed = Programmed(lay);
  for (int d = 0; d < 4; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    if ((c.failed >> d & 1u) != 0) {
      for (uint32_t b = 0; b < kBlocks; ++b) ASSERT_EQ(Nand(d).BlockProgramCount(b), 0u) << b;
      continue;
    }
    std::vector<bool> used(kBlocks, false);
    for (uint32_t l : programmed) {
      const uint32_t phys = lay.map[d][l];
      if (phys == kNo) continue;
      used[phys] = true;
      for (uint32_t p = 0; p < kPages; ++p) {
        ASSERT_EQ(Nand(d).PageBytes(phys, p), Expected(c, lay, d, l, p)) << "logical " << l << " page " << p;
      }
    }
    // Nothing else was programmed: no gap block, nothing into the last device block.
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!used[b]) {
        ASSERT_EQ(Nand(d).BlockProgramCount(b), 0u) << "block " << b;
      }
    }
    uint32_t result = 1;
    const std::vector<uint8_t> back =
        ReadSocketAlone(static_cast<uint32_t>(d), m_Image.size(), BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    for (uint32_t l : programmed) {
      if (lay.map[d][l] == kNo) continue;
      for (uint32_t p = 0; p < kPages; ++p) {
        const size_t at = static_cast<size_t>(l) * BlockBytes() + p * PageBytes();
        ASSERT_TRUE(std::equal(back.begin() + static_cast<long>(at),
                               back.begin() + static_cast<long>(at + PageBytes()),
                               Nand(d).PageBytes(lay.map[d][l], p).begin()))
            << "read back, logical " << l << " page " << p;
      }
    }
  }
}

const std::vector<Part> kTwoRegions = {{0, 3, 1, 0, 0}, {3, 5, 1, 1, 0}, {8, 4, 1, 0, 0}, {16, 512, 0, 6, 6}};
const std::vector<uint32_t> kTwoRegionPlacement = {0, 1, 2, 250, 251, 252};
std::vector<uint32_t> Range(uint32_t from, uint32_t n) {
  std::vector<uint32_t> v;
  for (uint32_t k = 0; k < n; ++k) v.push_back(from + k);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MtkFdmJob,
    ::testing::Values(
        // Two regions; DUT 1 with bad blocks in the code area, DUT 2 with twelve in region 0
        // (its capacity drops to 232: values from 232 on go to region 1), DUT 3 in both regions.
        FdmCase{"file_trans_x8",
                0x63,
                8,
                0,
                0,
                kTwoRegions,
                kTwoRegionPlacement,
                BadLists{{{}, {1, 5}, Range(16, 12), {17, 272, 300}}},
                {},
                0},
        FdmCase{"file_trans_x16",
                0x63,
                16,
                0,
                0,
                kTwoRegions,
                kTwoRegionPlacement,
                BadLists{{{2}, {}, Range(20, 3), {16, 272}}},
                {},
                0},
        // The code partitions end right before the FS area: DUT 2's bad block 2 pushes logical
        // block 11 onto the area's first block, so that socket fails; the others go on.
        FdmCase{"code_runs_into_fs_area",
                0x63,
                8,
                0,
                0,
                {{0, 3, 1, 0, 0}, {3, 5, 1, 1, 0}, {8, 4, 1, 0, 0}, {12, 256, 0, 4, 0}},
                {0, 1, 2, 3},
                BadLists{{{}, {}, {2}, {13}}},
                {"FS Image start after 12, on DUT2, currently 12 \n"},
                0x4},
        // No file-system partition: every partition is code, no pattern blocks.
        FdmCase{"no_fs_area",
                0x63,
                8,
                0,
                0,
                {{0, 3, 1, 0, 0}, {3, 5, 1, 1, 0}},
                {},
                BadLists{{{}, {4}, {1, 2}, {}}},
                {},
                0},
        // 240 FS blocks in one region leave room for 4 bad ones: DUT 1 has 4, DUT 2 has 5; DUT 3
        // has more bad blocks than the device may have.
        FdmCase{"fs_overflow_and_over_max",
                0x63,
                8,
                0,
                0,
                {{0, 3, 1, 0, 0}, {3, 5, 1, 1, 0}, {16, 256, 0, 240, 0}},
                Range(0, 240),
                BadLists{{{}, Range(20, 4), Range(20, 5), Range(600, 129)}},
                {"Found too many bad blocks in FS area: 5, on DUT2, max allowed is 4 \n",
                 "Found too many bad blocks: 129, on DUT1, max allowed is 128 \n"},
                0xC},
        // FDM 4.5 with the partition page and spare layout 2.
        FdmCase{"fdm45_partition_page",
                0x9d,
                8,
                2,
                1,
                kTwoRegions,
                kTwoRegionPlacement,
                BadLists{{{}, {1, 5}, Range(16, 12), {17, 272, 300}}},
                {},
                0},
        // FDM 4.5 with the FOTA pages: partition index 2 has a window of 4, partition 3 starts
        // there whatever bad blocks partition 2 meets; the gap 8..11 has no block.
        FdmCase{"fdm45_fota",
                0x9d,
                8,
                1,
                0,
                {{0, 3, 1, 0, 0}, {3, 3, 1, 2, 0}, {6, 2, 1, 2, 4}, {12, 2, 1, 1, 0}, {16, 256, 0, 0, 4}},
                {0, 1, 2, 3},
                BadLists{{{}, {4}, {7, 11}, {3, 16}}},
                {},
                0},
        // FOTA style, Feature set 3: the partitions from block 2 on placed from physical block 0,
        // the list in the last page of partition 1's first block, starting at partition 1.
        FdmCase{"jnp_v306_feature3_x8",
                0xb9,
                8,
                1,
                3,
                {{2, 3, 1, 0, 0}, {5, 3, 1, 2, 0}, {8, 4, 1, 1, 0}},
                {0, 1, 2, 3},
                BadLists{{{}, {1, 6}, {16, 17}, {}}},
                {},
                0,
                16,
                16,
                256},
        // Feature set 2 with windows and spare layout 2 on a 16-bit device; the FS area's physical
        // blocks start at 20, four blocks after its first logical block.
        FdmCase{"jnp_feature2_x16",
                0xb2,
                16,
                2,
                2,
                {{0, 3, 1, 0, 0}, {3, 3, 1, 2, 0}, {6, 2, 1, 1, 4}, {12, 2, 1, 0, 0}},
                {0, 1, 250},
                BadLists{{{}, {4}, {7, 11, 20}, {21, 290}}},
                {},
                0,
                16,
                20,
                512},
        // Feature set 1: partition 4 (attribute 0x4) is the file system's; partition 2 is the
        // U-image (not listed) before the last code partition, a B-image; the ex-header data in
        // page 1 of block 1 are completed and folded into the records.
        FdmCase{"jnp_v306_feature1_x8",
                0xb9,
                8,
                1,
                1,
                {{0, 3, 1, 0, 0},
                 {3, 3, 1, 0x2, 0},
                 {6, 2, 1, 0x11, 0},
                 {10, 2, 1, 0x81, 0},
                 {16, 256, 0, 0x4, 0}},
                {0, 1, 2},
                BadLists{{{}, {4}, {7, 11}, {3, 16}}},
                {},
                0,
                16,
                16,
                256,
                1,
                5 * 2112 + 100}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refusals ----

class MtkFdmRefusal : public MtkFdmJob {};

TEST_F(MtkFdmRefusal, SettingsBeyondTheDeviceAndShortImages) {
  struct Case {
    const char* name;
    uint32_t scheme;
    std::vector<Part> parts;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"start at the end",
       0x63,
       {{0, 3, 1, 0, 0}, {1024, 1, 1, 0, 0}},
       553,
       "Partition Address exceeds device size."},
      {"size past the end",
       0x63,
       {{0, 3, 1, 0, 0}, {1000, 25, 1, 0, 0}},
       553,
       "Partition Address exceeds device size."},
      {"regions past the end",
       0x9d,
       {{0, 3, 1, 0, 0}, {800, 224, 0, 0, 4}},
       553,
       "Partition Address exceeds device size."},
  };
  for (const Case& c : cases) {
    Destroy();
    FdmCase fc{c.name, c.scheme, 8, 1, 1, c.parts, {}, {}, {}, 0};
    // Two regions from block 800 would need blocks up to 1,311.
    if (std::string(c.name) == "regions past the end") fc.parts[1].size = 512;
    const Layout lay(fc);
    const sim::HostError e = stdnand_test::Raised([&] { StartJob(fc, lay); });
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_EQ(e.file, c.scheme == 0x63 ? "..\\BBMgr_MTK" : "..\\BBMgr_MTK_FDM45") << c.name;
  }
  // A missing key.
  Destroy();
  FdmCase fc{"missing", 0x9d, 8, 1, 1, kTwoRegions, kTwoRegionPlacement, {}, {}, 0};
  Layout lay(fc);
  StartJob(fc, lay);
  Destroy();
  m_Host.Remove("MTK Partition 7 Max blocks");
  m_Alg = CreateStdNand(m_Desc);
  m_Alg->ProgApiPtrSet(&m_Host);
  sim::HostError e = stdnand_test::Raised([&] { m_Alg->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: MTK Partition 7 Max blocks");

  // An image that ends before the placement table: 552 at power-up, nothing programmed.
  Destroy();
  StartJob(fc, lay);
  m_Image.resize(m_Image.size() - BlockBytes() + 8);
  m_Host.SetImage(m_Image);
  e = stdnand_test::Raised([&] { m_Alg->PowerUp(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "Image Error: the FS placement table is not in the image.");
}

TEST_F(MtkFdmRefusal, PlacementBeyondTheAreaFailsTheSocket) {
  // Region capacity 244: a value of 244 has no region on a socket without bad blocks; with one
  // bad block in the region already 243 has none.
  FdmCase fc{"placement", 0x63,
             8,           0,
             0,           {{0, 3, 1, 0, 0}, {3, 5, 1, 1, 0}, {16, 256, 0, 3, 0}},
             {0, 1, 243}, BadLists{{{}, {40}, {}, {}}},
             {},          0};
  Layout lay(fc);
  StartJob(fc, lay);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_FALSE(m_Host.SocketFailed(4));
  EXPECT_TRUE(m_Host.SocketFailed(3));
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Found too many bad blocks in FS area: 1, on DUT3, max allowed is 241 \n"),
            log.end());
  ImagePageInfo w = m_Host.ImageWindow(BlockBytes());
  ASSERT_EQ(m_Alg->Program(w), 0u);
  for (uint32_t b = 0; b < kBlocks; ++b) EXPECT_EQ(Nand(1).BlockProgramCount(b), 0u) << b;
  // DUT 0 holds FS block 2 on the region's fourth good block.
  EXPECT_EQ(Nand(0).PageBytes(19, 0), ImagePage(18, 0));
}

TEST_F(MtkFdmRefusal, FotaStyleSettingsAndImages) {
  const FdmCase base{"jnp", 0xb9, 8,  1,  3,  {{2, 3, 1, 0, 0}, {5, 3, 1, 2, 0}}, {0, 1, 2}, {},
                     {},    0,    16, 16, 256};
  struct Case {
    const char* name;
    const char* key;
    uint32_t value;  // kNo: the key removed
    uint32_t code;
    const char* text;
  } cases[] = {
      {"FMD 5", "FMD Version", 0x500, 553, "FMD 5 layout is not supported."},
      {"feature set 0", "Feature set", 0x10, 553, "Feature set 0 is not supported."},
      {"fs1 B-image first", "MTK Partition 0 Attribute", 0x80, 553, "B-Image is not the last code image"},
      {"fs1 U-image without B-image", "MTK Partition 0 Attribute", 0x10, 553,
       "U-Image is not the last code image"},
      {"fs1 ex-header across pages", "Ex-Header Addr", 2000, 552,
       "Image Error: the ex-header data are not in one page."},
      {"feature set absent", "Feature set", kNo, 553, "Feature set 0 is not supported."},
      {"no partitions", "Max Partitions", 0, 553, "Image Error: Number of Partitions set to 0."},
      {"17 partitions", "Max Partitions", 17, 553, "Image Error: Number of Partitions exceeds 16."},
      {"partition beyond", "MTK Partition 1 Size", 1020, 553, "Partition Address exceeds device size."},
      {"regions beyond", "FileSystem Physical number of Blocks", 1024, 553,
       "Partition Address exceeds device size."},
      {"no map table", "Map Table Offset", kNo, 553, "Missing parameter: Map Table Offset"},
      {"map table beyond", "Map Table Offset", 0x7FFFFFF0, 552,
       "Image Error: the FS map table is not in the image."},
      {"count above the area", "FileSystem Physical number of Blocks", 0, 552,
       "Image Error: the FS block count exceeds the FS area."},
  };
  for (const Case& c : cases) {
    Destroy();
    const sim::HostError e = stdnand_test::Raised([&] {
      const Layout lay(base);
      SetJnpSettings(base);
      m_Host.SetValue("FMD Version", 0x400);
      if (std::string(c.name).rfind("fs1", 0) == 0) m_Host.SetValue("Feature set", 1);
      if (c.value == kNo) {
        m_Host.Remove(c.key);
      } else {
        m_Host.SetValue(c.key, c.value);
      }
      m_Image = stdnand_test::AsymmetricImage(21 * static_cast<size_t>(BlockBytes()), PageBytes(),
                                              MainBytes(), 9, 16);
      PutLe32(m_Image, MapTableOffset(base), 3);
      m_Host.SetImage(m_Image);
      Start(TestDeviceDescription::Small(kBlocks, kPages, 2048, 64, 8));
    });
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_EQ(e.file, "..\\BBMgr_MTK_JNP_V306") << c.name;
  }
}

}  // namespace
