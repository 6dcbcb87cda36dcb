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
#include "mtk_fdm_ref.h"
#include "stdnand/StdNandFixture.h"

namespace {

using fs_test::PutLe32;
using mtk_fdm_ref::BadLists;
using mtk_fdm_ref::FdmCase;
using mtk_fdm_ref::kNo;
using mtk_fdm_ref::Layout;
using mtk_fdm_ref::Part;
constexpr uint32_t kBlocks = 1024;

class MtkFdmJob : public stdnand_test::StdNandSimTest, public ::testing::WithParamInterface<FdmCase> {
 protected:
  MtkFdmJob() : StdNandSimTest(stdnand_test::BoardForPath(stdnand_test::JOB_PATH_E::SM)) {}

  uint32_t MainBytes() const { return 2048; }
  uint32_t PageBytes() const { return 2112; }
  uint32_t BlockBytes() const { return 4 * PageBytes(); }

  void SetSettings(const FdmCase& c) {
    for (const auto& [key, value] : mtk_fdm_ref::Settings(c)) m_Host.SetValue(key, value);
  }
  void SetJnpSettings(const FdmCase& c) { SetSettings(c); }
  uint32_t MapTableOffset(const FdmCase& c) const { return mtk_fdm_ref::MapTableOffset(c); }

  void StartJob(const FdmCase& c, const Layout& lay) {
    const mtk_fdm_ref::Geo g(c);
    // An 8-bit device of 512 + 16-byte pages keeps its factory mark in spare byte 5, clear of
    // the small-page spare layouts; the others in spare word 0.
    const uint32_t mark = g.main == 512 && g.width == 8 ? 5 : 0;
    sim::SimNandConfig cfg = stdnand_test::JobDevice(g.Job());
    cfg.m_DefaultMark.m_SpareWord = mark;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, cfg, c.bad[i]);
    SetSettings(c);
    m_Image = mtk_fdm_ref::BuildImage(c, lay);
    m_Host.SetImage(m_Image);
    TestDeviceDescription d = TestDeviceDescription::Small(g.blocks, g.pages, g.MainWords(), g.SpareWords(),
                                                           static_cast<uint8_t>(g.width));
    d.m_Parms.mark_pos = 0x8000 | mark;
    Start(d);
  }

  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = static_cast<size_t>(blk) * BlockBytes() + static_cast<size_t>(page) * PageBytes();
    return std::vector<uint8_t>(m_Image.begin() + static_cast<long>(at),
                                m_Image.begin() + static_cast<long>(at + PageBytes()));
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

  const mtk_fdm_ref::Geo g(c);
  ImagePageInfo w = m_Host.ImageWindow(g.BlockBytes());
  ASSERT_EQ(m_Alg->Program(w), 0u);
  w = m_Host.ImageWindow(g.BlockBytes());
  ASSERT_EQ(m_Alg->Verify(w), 0u);

  const mtk_fdm_ref::PageRef ref(c, m_Image);
  const std::vector<uint32_t> programmed = mtk_fdm_ref::Programmed(lay);
  for (int d = 0; d < 4; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    if ((c.failed >> d & 1u) != 0) {
      for (uint32_t b = 0; b < g.blocks; ++b) ASSERT_EQ(Nand(d).BlockProgramCount(b), 0u) << b;
      continue;
    }
    std::vector<bool> used(g.blocks, false);
    for (uint32_t l : programmed) {
      const uint32_t phys = lay.map[d][l];
      if (phys == kNo) continue;
      used[phys] = true;
      for (uint32_t p = 0; p < g.pages; ++p) {
        ASSERT_EQ(Nand(d).PageBytes(phys, p), ref.Expected(lay, d, l, p)) << "logical " << l << " page " << p;
      }
    }
    // Nothing else was programmed: no gap block, nothing into the last device block.
    for (uint32_t b = 0; b < g.blocks; ++b) {
      if (!used[b]) {
        ASSERT_EQ(Nand(d).BlockProgramCount(b), 0u) << "block " << b;
      }
    }
    uint32_t result = 1;
    const std::vector<uint8_t> back =
        ReadSocketAlone(static_cast<uint32_t>(d), m_Image.size(), g.BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    for (uint32_t l : programmed) {
      if (lay.map[d][l] == kNo) continue;
      for (uint32_t p = 0; p < g.pages; ++p) {
        const size_t at = static_cast<size_t>(l) * g.BlockBytes() + p * g.PageBytes();
        ASSERT_TRUE(std::equal(back.begin() + static_cast<long>(at),
                               back.begin() + static_cast<long>(at + g.PageBytes()),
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

const std::vector<FdmCase> kLargePages = {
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
    FdmCase{
        "jnp_v306_feature1_x8",
        0xb9,
        8,
        1,
        1,
        {{0, 3, 1, 0, 0}, {3, 3, 1, 0x2, 0}, {6, 2, 1, 0x11, 0}, {10, 2, 1, 0x81, 0}, {16, 256, 0, 0x4, 0}},
        {0, 1, 2},
        BadLists{{{}, {4}, {7, 11}, {3, 16}}},
        {},
        0,
        16,
        16,
        256,
        1,
        5 * 2112 + 100}};

// Cases again on 512 + 16-byte pages (one sector, the small-page spare layouts): the same
// settings and bad blocks; an ex-header address at the same offset of the same page. Spare
// layout 1 on a 16-bit device is left out: its header form puts sector 0's code in spare bytes
// 0..3, over the mark word of a 16-bit small-page device, which the job refuses to program.
std::vector<FdmCase> WithSmallPages() {
  static const std::pair<const char*, const char*> kSmall[] = {
      {"file_trans_x8", "file_trans_x8_512"},
      {"fdm45_partition_page", "fdm45_partition_page_512"},
      {"fdm45_fota", "fdm45_fota_512"},
      {"jnp_v306_feature3_x8", "jnp_v306_feature3_x8_512"},
      {"jnp_feature2_x16", "jnp_feature2_x16_512"},
      {"jnp_v306_feature1_x8", "jnp_v306_feature1_x8_512"},
  };
  std::vector<FdmCase> all = kLargePages;
  for (const auto& [large, small] : kSmall) {
    FdmCase c = *std::find_if(kLargePages.begin(), kLargePages.end(),
                              [&](const FdmCase& k) { return std::string(k.name) == large; });
    c.name = small;
    c.main_bytes = 512;
    if (c.exaddr != kNo) c.exaddr = c.exaddr / 2112 * 528 + c.exaddr % 2112;
    all.push_back(c);
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Layouts, MtkFdmJob, ::testing::ValuesIn(WithSmallPages()),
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
      // One region offers 244 blocks.
      {"blocks above the area (map flag)",
       0x63,
       {{0, 3, 1, 0, 0}, {100, 256, 0, 245, 0}},
       553,
       "FS block count exceeds the FS area."},
      {"blocks above the area (max blocks)",
       0x9d,
       {{0, 3, 1, 0, 0}, {100, 256, 0, 0, 245}},
       553,
       "FS block count exceeds the FS area."},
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
      Start(TestDeviceDescription::Small(kBlocks, 4, 2048, 64, 8));
    });
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_EQ(e.file, "..\\BBMgr_MTK_JNP_V306") << c.name;
  }
}

}  // namespace
