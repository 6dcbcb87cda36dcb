// FlashFX members with their own map rules: "FlashFX Pro 3.0 with MarvelECC" (copies below the
// bad blocks at the top, replacements below the copies, the 6-byte code per chunk) and "TI
// X-Loader and FFX3.0" (two loader partitions with padding below a FlashFX area), through real
// jobs on four sockets with different bad blocks, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../reserved/remap_job.h"
#include "bbm/fs/BBMgr_TI_XL_FFX3.h"
#include "bbm/reserved/BBMgr_Monahans.h"
#include "flashfx_ref.h"

namespace {

using flashfx_ref::Bytes;
using remap_test::BadLists;
using remap_test::Geometry;
using remap_test::Settings;

class FlashFxMemberJob : public remap_test::RemapJob {
 protected:
  void Run(uint32_t id, const Geometry& g, const BadLists& bad, uint32_t imgBlocks, uint32_t fileBlocks,
           const Settings& s = {}) {
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(fileBlocks) * g.BlockBytes(), g.PageBytes(),
                                            g.main * g.width / 8, 0x8Du + id, 16);
    Prepare(id, g, bad, 6, imgBlocks, s);
    if (g.width == 16)
      for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t b : bad[d]) MarkSpareWords(d, b, {0, 2});
    Start(m_Description);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    ASSERT_EQ(Verify(), 0u);
  }
  void ExpectBlock(uint32_t d, uint32_t logical, uint32_t phys) {
    for (uint32_t pg = 0; pg < m_Geo.pages; ++pg)
      ASSERT_EQ(Nand(d).PageBytes(phys, pg), ImagePage(logical, pg)) << "DUT " << d << " logical " << logical;
  }
  flashfx_ref::MapPage Page(uint32_t blocksField, uint32_t erase) const {
    flashfx_ref::MapPage m;
    m.main = MainBytes();
    m.spare = m_Geo.spare * m_Geo.width / 8;
    m.width = m_Geo.width;
    m.blocks = blocksField;
    m.erase = erase;
    m.pageField = m.main <= 512 ? 512 : 2048;
    m.reserve = m_Geo.blocks * 24 / 1024;
    m.entries.assign((m.main - 32) / 4, 0xFFFFFFFFu);
    return m;
  }
};

// The MarvelECC copy page: the 3.0 page with the 6-byte codes of its chunks at spare 40 + 6m.
Bytes MvPage(const flashfx_ref::MapPage& m, int copy) {
  Bytes p = flashfx_ref::BuildMapPage(m, copy);
  for (uint32_t c = 0; c < m.main / 512; ++c) {
    uint8_t ecc[6];
    ECC_Monahans_6BYTE(p.data() + 512 * c, ecc, static_cast<uint8_t>(m.width / 8));
    for (int k = 0; k < 6; ++k) p[m.main + 40 + 6 * c + k] = m.width == 16 ? ecc[k ^ 1] : ecc[k];
  }
  return p;
}

struct MvCase {
  const char* name;
  Geometry g;
};
class MvEccJob : public FlashFxMemberJob, public ::testing::WithParamInterface<MvCase> {};

// 256 blocks, R 6 (reserve 250..255). DUT 0 clean; DUT 1 the top block bad; DUT 2 the two top
// blocks bad and two image blocks; DUT 3 a bad block between the copies' candidates.
TEST_P(MvEccJob, CopiesBelowTheTopBadBlocksAndCodes) {
  const Geometry g = GetParam().g;
  const BadLists bad = {{{}, {255, 4}, {254, 255, 1, 2}, {254, 251, 6}}};
  Run(0x8e, g, bad, 30, 26);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  const uint32_t erase = 15;  // 32 KiB blocks
  struct Want {
    uint32_t base;
    std::vector<uint32_t> entries;
    std::vector<std::pair<uint32_t, uint32_t>> repl;
  } want[4] = {
      {254, {0x7FFFFFFF, 0x7FFFFFFF}, {}},
      {253, {0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000004}, {{4, 252}}},
      {252, {0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000001, 0x80000002}, {{1, 251}, {2, 250}}},
      // 255 good but 254 bad: the copies go to 252/253, block 251 is bad, 6 goes to 250.
      {252, {0xFFFFFFFF, 0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFE, 0x80000006}, {{6, 250}}},
  };
  for (uint32_t d = 0; d < 4; ++d) {
    flashfx_ref::MapPage m = Page(250, erase);
    std::copy(want[d].entries.begin(), want[d].entries.end(), m.entries.begin());
    for (int copy = 0; copy < 2; ++copy)
      EXPECT_EQ(Nand(d).PageBytes(want[d].base + copy, 0), MvPage(m, copy)) << d << " " << copy;
    for (uint32_t l = 0; l < 24; ++l) {
      uint32_t p = l;
      for (const auto& r : want[d].repl)
        if (r.first == l) p = r.second;
      ExpectBlock(d, l, p);
    }
  }
  for (uint32_t d = 0; d < 4; ++d) ExpectMainReadBack(d, 24);
}

INSTANTIATE_TEST_SUITE_P(Geometries, MvEccJob,
                         ::testing::Values(MvCase{"Large8", Geometry{256, 16, 2048, 64, 8}},
                                           MvCase{"Large16", Geometry{256, 16, 1024, 32, 16}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(FlashFxMemberJob, MvEccRefusesSpareWithoutRoomForTheCodes) {
  m_Image.assign(Geometry{256, 64, 512, 16, 8}.BlockBytes(), 0x11);
  Prepare(0x8e, Geometry{256, 64, 512, 16, 8}, {}, 6, 0);
  m_Alg = CreateStdNand(m_Description);
  ASSERT_NE(m_Alg, nullptr);
  m_Alg->ProgApiPtrSet(&m_Host);
  const sim::HostError e = stdnand_test::Raised([&] { m_Alg->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Spare area too small for the MarvelECC codes.");
}

// ---- TI ----

class TiJob : public FlashFxMemberJob, public ::testing::WithParamInterface<Geometry> {};

// Defaults on 256 blocks: image 1 0..51, gap 52, image 2 53..108, gap 109..164, the FlashFX area
// from 165 (A = 91: blocks field 89), reserve 250..255.
TEST_P(TiJob, PartitionsPaddingAndMap) {
  const Geometry g = GetParam();
  // DUT 1: one bad block in each image and one in the FlashFX area; DUT 2: two bad blocks below
  // block 53 (padding 1 is 1): failed; DUT 3: 52 and 53 bad: one in each padding, kept.
  const BadLists bad = {{{}, {10, 60, 200}, {5, 52}, {52, 53}}};
  Run(0x8d, g, bad, 256, 252);
  EXPECT_TRUE(
      Logged("There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT2 \n"));
  EXPECT_TRUE(m_Host.SocketFailed(2));
  for (int s : {1, 3, 4}) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  // Gaps deselected: nothing programmed there.
  EXPECT_TRUE(BlockUntouched(0, 52));  // DUT 1's block 52 holds image 1's last block
  for (uint32_t d : {0u, 1u}) {
    for (uint32_t b = 110; b < 165; ++b) EXPECT_TRUE(BlockUntouched(d, b)) << b;
  }
  for (uint32_t l = 0; l < 52; ++l) {
    ExpectBlock(0, l, l);
    ExpectBlock(1, l, l < 10 ? l : l + 1);
    ExpectBlock(3, l, l);
  }
  for (uint32_t l = 53; l < 109; ++l) {
    ExpectBlock(0, l, l);
    ExpectBlock(1, l, l < 60 ? l : l + 1);
    ExpectBlock(3, l, l + 1);
  }
  for (uint32_t l = 165; l < 250; ++l) {
    ExpectBlock(0, l, l);
    ExpectBlock(1, l, l == 200 ? 253 : l);
  }
  flashfx_ref::MapPage m = Page(89, 0);
  m.erase = 0;
  m.entries[0] = m.entries[1] = 0x7FFFFFFF;
  // Erase field 2048 x 16 (512 x 64) = 0x8000 with parity in bit 15: the parity leaves it 0x8000.
  Bytes p0 = flashfx_ref::BuildMapPage(m, 0);
  p0[12] = 0x00;
  p0[13] = 0x80;
  p0[20] = 0x00;
  p0[21] = 0x80;
  EXPECT_EQ(Nand(0).PageBytes(254, 0), p0);
  m.entries[2] = 0x80000000u | 200;
  Bytes p1 = flashfx_ref::BuildMapPage(m, 1);
  p1[12] = p1[20] = 0x00;
  p1[13] = p1[21] = 0x80;
  EXPECT_EQ(Nand(1).PageBytes(255, 0), p1);
}

// Also on 512 + 16-byte pages of 64 pages: the same erase-block field.
INSTANTIATE_TEST_SUITE_P(Geometries, TiJob,
                         ::testing::Values(Geometry{256, 16, 2048, 64, 8}, Geometry{256, 64, 512, 16, 8}),
                         [](const auto& i) { return i.param.main == 512 ? "Small8" : "Large8"; });

TEST_F(FlashFxMemberJob, TiGapBlocksTranslateToNoBlock) {
  m_Host.SetSectorCount(256);
  BBMgr_TI_XL_FFX3 s(256, 256, 16, 6, 2048, 64, &m_Host, 8, 0, 0, 0, 0, 0, 0);
  s.Initialize();
  s.NewDevicesNotify();
  s.ReportBadBlock(0x2, 10);
  EXPECT_FALSE(s.BadBlocksReadNotify());
  uint32_t p[4];
  for (uint32_t gap : {52u, 109u, 164u}) {
    s.BlockNumTranslate(gap, p);
    for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(p[d], 0xFFFFFFFFu) << gap;
  }
  s.BlockNumTranslate(51, p);
  EXPECT_EQ(p[0], 51u);
  EXPECT_EQ(p[1], 52u);
  s.BlockNumTranslate(165, p);
  EXPECT_EQ(p[0], 165u);
}

TEST_F(FlashFxMemberJob, TiPartitionOrderRefused) {
  const Settings cases[] = {
      {{"TI Partition: 1st Image Code Size (blocks)", 54}},   // image 1 runs into image 2
      {{"TI Partition: 2nd Image Code Size (blocks)", 113}},  // image 2 runs into the FS area
      {{"TI Partition: FS Image Start Block", 256}},          // FS start beyond the device
      {{"TI Partition: 2nd Image Start Block", 0}},           // out of order
  };
  for (const Settings& c : cases) {
    SCOPED_TRACE(c[0].first);
    m_Image.assign(Geometry{256, 16, 2048, 64, 8}.BlockBytes(), 0x11);
    Prepare(0x8d, Geometry{256, 16, 2048, 64, 8}, {}, 6, 0, c);
    m_Alg = CreateStdNand(m_Description);
    ASSERT_NE(m_Alg, nullptr);
    m_Alg->ProgApiPtrSet(&m_Host);
    const sim::HostError e = stdnand_test::Raised([&] { m_Alg->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Image 1 followed by 2 then File System");
    Destroy();
    m_Host.SetValue("TI Partition: 1st Image Code Size (blocks)", 52);
    m_Host.SetValue("TI Partition: 2nd Image Code Size (blocks)", 56);
    m_Host.SetValue("TI Partition: FS Image Start Block", 165);
    m_Host.SetValue("TI Partition: 2nd Image Start Block", 53);
  }
}

}  // namespace
