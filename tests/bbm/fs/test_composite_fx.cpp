// The composites with a FlashFX 4.1 area: "Monahans_FX41_MIX" and "Qualcomm V2.1 FlashFXPro 4".
// Their sub-schemes built by id in the pool and given back at teardown; the translation at the
// area boundaries; the FlashFX area's image and map copies byte for byte through real jobs on four
// sockets with different bad blocks; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../reserved/remap_job.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/fs/BBMgr_FlashFxComposite.h"
#include "flashfx_ref.h"
#include "hwapi/BufPool.h"

namespace {

using flashfx_ref::Bytes;
using remap_test::BadLists;
using remap_test::Geometry;
using remap_test::Settings;

constexpr uint32_t kMix = 0xec;
constexpr uint32_t kQfx = 0x117;

// The 4.1 copy page of a FlashFX area of `n` blocks as the composite sends it.
Bytes CopyPage(uint32_t n, uint32_t pages, const std::vector<uint32_t>& entries, int copy) {
  return flashfx_ref::CompositeCopyPage(n, pages, entries, copy);
}

class CompositeFxJob : public remap_test::RemapJob {
 protected:
  void Run(uint32_t id, const Geometry& g, const BadLists& bad, uint32_t imgBlocks, uint32_t fileBlocks,
           const Settings& s) {
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(fileBlocks) * g.BlockBytes(), g.PageBytes(),
                                            2048, 0xC0u + id, 16);
    Prepare(id, g, bad, 32, imgBlocks, s);
    Start(m_Description);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    ASSERT_EQ(Verify(), 0u);
  }
  // The composite alone, built by id with the job's description, scanned with the bad lists.
  BadBlockMgr* Scheme(uint32_t id, const Geometry& g, uint32_t imgBlocks, const BadLists& bad,
                      const Settings& s) {
    for (const auto& kv : s) m_Host.SetValue(kv.first, kv.second);
    m_Host.SetSectorCount(g.blocks);
    BadBlockMgr::BBQueryFn q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q));
    BadBlockMgr::BB_SCHEME_PARAMS p{
        g.blocks, imgBlocks, g.pages, 32, g.main, g.spare, &m_Host, static_cast<uint8_t>(g.width),
        0,        0,         0,       0,  0};
    BadBlockMgr* s_p = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &s_p));
    s_p->Initialize();
    s_p->NewImageDataNotify();
    s_p->NewDevicesNotify();
    for (uint32_t d = 0; d < 4; ++d)
      for (uint32_t b : bad[d]) s_p->ReportBadBlock(static_cast<uint16_t>(1u << d), b);
    EXPECT_FALSE(s_p->BadBlocksReadNotify());
    return s_p;
  }
  std::array<uint32_t, 4> Translate(BadBlockMgr* s, uint32_t blk) {
    std::array<uint32_t, 4> p{};
    s->BlockNumTranslate(blk, p.data());
    return p;
  }
};

const Geometry kGeo{1024, 16, 2048, 64, 8};
const Settings kMixDefaults = {{"MON: Number of Reserved blocks", 5}};

// Defaults on 1,024 blocks: F 6, T 5, the FlashFX area 1,013 blocks (R 23) at blocks 6..1018.
// Image blocks 44: the FlashFX scheme sees 33, so L = 10 and X = 18.
TEST_F(CompositeFxJob, MonahansMixLayoutAndCopies) {
  const BadLists bad = {{{}, {2}, {9}, {1020}}};
  Run(kMix, kGeo, bad, 44, 18, kMixDefaults);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  // Copies at FlashFX blocks 1011 and 1012: composite 1017 and 1018.
  for (uint32_t d = 0; d < 4; ++d) {
    std::vector<uint32_t> e = {0x7FFFFFFF, 0x7FFFFFFF};
    if (d == 2) e.push_back(0x80000000u | 3);  // FlashFX block 3 (composite 9) on FlashFX block 1010
    for (int copy = 0; copy < 2; ++copy)
      EXPECT_EQ(Nand(d).PageBytes(1017 + copy, 0), CopyPage(1013, 16, e, copy)) << d << " " << copy;
    for (uint32_t l = 6; l < 16; ++l) {
      const uint32_t p = d == 2 && l == 9 ? 1016 : l;
      for (uint32_t pg = 0; pg < 16; ++pg)
        ASSERT_EQ(Nand(d).PageBytes(p, pg), ImagePage(l, pg)) << d << " " << l;
    }
  }
  for (uint32_t l = 1; l < 6; ++l) EXPECT_EQ(Nand(0).PageBytes(l, 0), ImagePage(l, 0)) << l;

  // Each socket read alone: the FlashFX area's data blocks at their logical places, the copy
  // pages as the device holds them.
  for (uint32_t d = 0; d < 4; ++d) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(d, &result);
    EXPECT_EQ(result, 0u) << d;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t l = 6; l < 16; ++l)
      for (uint32_t pg = 0; pg < 16; ++pg) ASSERT_EQ(PageOf(back, l, pg), ImagePage(l, pg)) << d << " " << l;
    std::vector<uint32_t> e = {0x7FFFFFFF, 0x7FFFFFFF};
    if (d == 2) e.push_back(0x80000000u | 3);
    for (int copy = 0; copy < 2; ++copy)
      EXPECT_EQ(PageOf(back, 16 + copy, 0), CopyPage(1013, 16, e, copy)) << d << " " << copy;
  }
}

TEST_F(CompositeFxJob, MonahansMixTranslationAndPool) {
  const uint32_t before = LM_Phapi::Pool().LiveBlocks();
  BadBlockMgr* s = Scheme(kMix, kGeo, 44, {{{}, {}, {9}, {1020}}}, kMixDefaults);
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), before + 3);
  auto* c = static_cast<BBMgr_FlashFxComposite*>(s);
  EXPECT_EQ(c->m_fx_p->m_dev_blocks, 1013u);
  EXPECT_EQ(c->m_fx_p->m_blk_bad_max, 23u);
  EXPECT_EQ(s->NumBlocksProgGet(), 18u);
  EXPECT_EQ(Translate(s, 5)[0], 5u);  // F - 1: the Monahans scheme
  EXPECT_EQ(Translate(s, 6)[0], 6u);  // F: FlashFX block 0
  EXPECT_EQ(Translate(s, 9)[2], 1016u);
  EXPECT_EQ(Translate(s, 16), (std::array<uint32_t, 4>{1017, 1017, 1017, 1017}));  // X - 2
  EXPECT_EQ(Translate(s, 17), (std::array<uint32_t, 4>{1018, 1018, 1018, 1018}));  // X - 1
  const sim::HostError e = stdnand_test::Raised([&] { Translate(s, 1019); });      // N - T
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "BlockNumTranslate() blk over range!");
  // Block 1020 reached only the front scheme.
  EXPECT_EQ(c->m_fx_p->m_bad_blk_cnt[3], 0u);
  EXPECT_EQ(c->m_front_p->m_bad_blk_cnt[3], 1u);
  EXPECT_EQ(c->m_fx_p->m_bad_blk_cnt[2], 1u);
  EXPECT_EQ(s->QueryExpOnChipECCState(5), 0);
  EXPECT_EQ(s->QueryExpOnChipECCState(6), 0xF);
  s->DeleteObj();
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), before);
}

// Two partitions: 0..9 (8 image blocks behind the 1-block offset) and the FlashFX area from 10.
const Settings kQfxSettings = {{"QMP Max Partitions", 2},      {"QMP Partition 0 Start", 0},
                               {"QMP Partition 0 End", 9},     {"QMP Partition 0 Length", 8},
                               {"QMP Partition 1 Start", 10},  {"QMP Partition 1 End", 1023},
                               {"QMP Partition 1 Length", 40}, {"QMP Data Offset", 16 * 2112}};

// F 10, O 1: the FlashFX scheme sees 1,014 blocks (R 23) and 50 image blocks, so L = 27, X = 39;
// composite block 11 + k is FlashFX block k.
TEST_F(CompositeFxJob, QualcommFx4LayoutAndTranslation) {
  const BadLists bad = {{{}, {3}, {12}, {1023}}};
  Run(kQfx, kGeo, bad, 60, 39, kQfxSettings);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  for (uint32_t d = 0; d < 4; ++d) {
    std::vector<uint32_t> e = {0x7FFFFFFF, 0x7FFFFFFF};
    uint32_t base = 1022;
    if (d == 2) e.push_back(0x80000000u | 2);  // composite block 12 is FlashFX block 2
    if (d == 3) {
      e = {0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF};
      base = 1021;
    }
    for (int copy = 0; copy < 2; ++copy)
      EXPECT_EQ(Nand(d).PageBytes(base + copy, 0), CopyPage(1014, 16, e, copy)) << d << " " << copy;
    // Image blocks 11 .. 36 hold FlashFX blocks 0 .. 25 at composite blocks 10 .. 35.
    for (uint32_t l = 11; l < 37; ++l) {
      uint32_t p = l - 1;
      if (d == 2 && p == 12) p = 1021;  // FlashFX block 1011
      for (uint32_t pg = 0; pg < 16; ++pg)
        ASSERT_EQ(Nand(d).PageBytes(p, pg), ImagePage(l, pg)) << d << " " << l;
    }
    // The front partition: image blocks 1..8 on the good blocks from 0.
    for (uint32_t k = 0, p = 0; k < 8; ++k, ++p) {
      if (d == 1 && p == 3) ++p;
      ASSERT_EQ(Nand(d).PageBytes(p, 0), ImagePage(1 + k, 0)) << d << " " << k;
    }
  }
  Destroy();
  const uint32_t before = LM_Phapi::Pool().LiveBlocks();
  BadBlockMgr* s = Scheme(kQfx, kGeo, 60, bad, kQfxSettings);
  EXPECT_EQ(s->NumBlocksProgGet(), 39u);
  EXPECT_EQ(Translate(s, 11)[0], 10u);  // F + O: FlashFX block 0
  EXPECT_EQ(Translate(s, 37)[0], 1022u);
  EXPECT_EQ(Translate(s, 38)[3], 1022u);
  EXPECT_EQ(stdnand_test::Raised([&] { Translate(s, 1024); }).text, "BlockNumTranslate() blk over range!");
  s->DeleteObj();
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), before);
}

TEST_F(CompositeFxJob, Refusals) {
  struct C {
    const char* name;
    uint32_t id;
    Geometry g;
    uint32_t img;
    Settings s;
    const char* text;
  } cases[] = {
      {"SmallPages", kMix, Geometry{1024, 64, 512, 16, 8}, 1024, kMixDefaults,
       "Only 2048 page devices supportted by this BBM now"},
      {"MixAreaBeyondImage",
       kMix,
       kGeo,
       40,
       {{"MONFX41_MIX: Monahans blocks", 30}, {"MON: Number of Reserved blocks", 10}},
       "FlashFX area lies outside the device."},
      {"QfxMissingOffset",
       kQfx,
       kGeo,
       60,
       {{"QMP Max Partitions", 1}, {"QMP Partition 0 Start", 10}},
       "Missing parameter: QMP Data Offset"},
      {"QfxStartBeyondImage", kQfx, kGeo, 10, kQfxSettings, "FlashFX area lies outside the device."},
  };
  // Settings stay with the host from case to case: the missing offset comes first.
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    m_Image.assign(c.g.BlockBytes(), 0x11);
    Prepare(c.id, c.g, {}, 8, c.img, c.s);
    m_Alg = CreateStdNand(m_Description);
    ASSERT_NE(m_Alg, nullptr);
    m_Alg->ProgApiPtrSet(&m_Host);
    const sim::HostError e = stdnand_test::Raised([&] { m_Alg->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

TEST_F(CompositeFxJob, FrontSchemeIdMissing) {
  BadBlockMgr::BB_SCHEME_PARAMS p{64, 64, 4, 4, 2048, 64, &m_Host, 8, 0, 0, 0, 0, 0};
  const sim::HostError e = stdnand_test::Raised([&] { BBMgr_FlashFxComposite::Construct(&p, 0x7777); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Unsupported  ID=0x7777");
}

}  // namespace
