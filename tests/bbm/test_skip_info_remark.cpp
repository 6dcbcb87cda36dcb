// "MTK Android Nand Writer 6516" and "Skip With ReedSolomonECC": the re-mark block's pages byte for
// byte on 8- and 16-bit devices, its place in the last block (reserved: the image never reaches
// it), pages built without image data, the mark position and its refusal, the sector selection,
// the debug lines, and the image-only frame scheme.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_MTK_Android_NAND_6516.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBMgr_Skip_With_ReedSolomonECC.h"
#include "test_skip_info.h"

namespace bbm_test {
namespace {

using namespace skip_info;

const char kMarkText[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

// The MARK page: the 41 bytes of the text with its NUL, 0xFF after them, 0x00 at byte main bytes
// + 2 x mark position; on a 16-bit device the byte pairs 0-1 .. 40-41 exchanged.
std::vector<uint8_t> MarkPage(uint32_t main_bytes, uint32_t page_bytes, bool wide, uint32_t pos) {
  std::vector<uint8_t> p = Filled(page_bytes, 0xFF);
  std::memcpy(p.data(), kMarkText, sizeof kMarkText);
  if (wide) {
    for (size_t k = 0; k < 42; k += 2) std::swap(p[k], p[k + 1]);
  }
  p[main_bytes + 2 * pos] = 0x00;
  return p;
}

// The list page: one BE32 block number each, then 0x00 to the end of the page.
std::vector<uint8_t> ListPage(const std::vector<uint32_t>& bad, uint32_t page_bytes) {
  std::vector<uint8_t> p = Filled(page_bytes, 0x00);
  for (size_t k = 0; k < bad.size(); ++k)
    Put(p, 4 * k,
        {static_cast<uint8_t>(bad[k] >> 24), static_cast<uint8_t>(bad[k] >> 16),
         static_cast<uint8_t>(bad[k] >> 8), static_cast<uint8_t>(bad[k])});
  return p;
}

class RemarkTest : public SkipInfoTest {
 protected:
  BBMgr_MTK6516* Mtk(BB_SCHEME_PARAMS p) { return MakeInitialized<BBMgr_MTK6516>(p); }
  BBMgr_Skip_With_ReedSolomonECC* Rs(BB_SCHEME_PARAMS p) {
    return MakeInitialized<BBMgr_Skip_With_ReedSolomonECC>(p);
  }
  // 32 blocks of 8 pages of 64 + 64 bytes, at most 4 bad.
  BB_SCHEME_PARAMS Small() { return Geometry(&host, 32, 8, 4, 64, 64, 8); }
};

struct RemarkCase {
  const char* name;
  uint32_t blocks, pages, max_bad, main_words, spare_words;
  uint8_t width;
  BadLists bad;
};

class RemarkPages : public RemarkTest, public ::testing::WithParamInterface<RemarkCase> {};

TEST_P(RemarkPages, TheLastBlockHoldsMarkPagesAndTheSocketsList) {
  const RemarkCase& c = GetParam();
  BBMgr_MTK6516* s = Mtk(Geometry(&host, c.blocks, c.pages, c.max_bad, c.main_words, c.spare_words, c.width));
  MakeImage(s, 2);
  const uint32_t word = c.width / 8u;
  const uint32_t main_bytes = c.main_words * word;
  const uint32_t page_bytes = (c.main_words + c.spare_words) * word;
  const uint32_t remark = s->NumBlocksProgGet() - 1;
  ASSERT_EQ(s->m_remark_blk, remark);
  ASSERT_EQ(s->m_mark_pos, 24u);
  EXPECT_FALSE(Scan(s, c.bad));
  EXPECT_EQ(Translate(s, remark), (Phys{c.blocks - 1, c.blocks - 1, c.blocks - 1, c.blocks - 1}));

  const uint32_t last = c.pages - 1;
  const std::set<uint32_t> mark_pages = {0, 1, c.pages - 4, c.pages - 2};
  for (uint32_t page = 0; page < c.pages; ++page) {
    const PageAnswer a = Page(s, remark, page);
    EXPECT_EQ(a.mode, page == last ? BadBlockMgr::DATA_MODE_PER_DUT : BadBlockMgr::DATA_MODE_COMMON);
    for (int d = 0; d < 4; ++d) {
      EXPECT_FALSE(InImage(a.data[d]));
      std::vector<uint8_t> want = Filled(page_bytes, 0xFF);
      if (page == last) {
        want = ListPage(c.bad[d], page_bytes);
      } else if (mark_pages.count(page) != 0) {
        want = MarkPage(main_bytes, page_bytes, c.width == 16, 24);
      }
      EXPECT_EQ(a.Bytes(d, page_bytes), want) << c.name << " DUT " << d << " page " << page;
    }
  }
  // Image blocks are the image's.
  const PageAnswer a = Page(s, 1, 2);
  EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
  EXPECT_EQ(a.Bytes(0, page_bytes), ImagePage(s, 1, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, RemarkPages,
    ::testing::Values(
        // This build's device: pages 0, 1, 60 and 62 carry MARK (swapped), page 63 the list.
        RemarkCase{"x16_build", 1024, 64, 20, 1024, 32, 16, {{{}, {5, 1023}, {1, 2, 3}, {700}}}},
        RemarkCase{"x8_2048", 64, 64, 4, 2048, 64, 8, {{{63}, {}, {2, 4, 6, 8}, {0}}}},
        // Eight pages: MARK on 0, 1, 4 and 6, the list on 7, 0xFF on 2, 3 and 5.
        RemarkCase{"x8_8pages", 32, 8, 4, 64, 64, 8, {{{}, {31}, {}, {3, 30}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemarkTest, TheRemarkBlockIsReservedFromTheImage) {
  // D = 32, M = 4: 27 image blocks and the re-mark block as logical 27.
  BBMgr_MTK6516* s = Mtk(Small());
  ASSERT_EQ(s->NumBlocksProgGet(), 28u);
  ASSERT_EQ(s->NumBlocksReadGet(), 28u);
  ASSERT_EQ(s->m_remark_blk, 27u);
  // DUT 1 has the allowed bad blocks, all low; block 31 is bad on DUT 2, yet it is the re-mark
  // block there too.
  const BadLists bad = {{{}, {1, 2, 3, 4}, {31}, {30}}};
  EXPECT_FALSE(Scan(s, bad));
  for (int d = 0; d < 4; ++d) {
    std::set<uint32_t> used;
    for (uint32_t l = 0; l < 28; ++l) {
      const uint32_t p = Translate(s, l)[d];
      EXPECT_EQ(p, l == 27 ? 31u : NthGood(bad[d], l, 32)) << "DUT " << d << " L " << l;
      used.insert(p);
    }
    EXPECT_EQ(used.size(), 28u) << "two logical blocks share a block on DUT " << d;
  }
  // A walk that would end on block 31 is refused like one past the device: DUT 1 with five
  // listed bad blocks (a scan not yet checked).
  s->NewDevicesNotify();
  Report(s, 0x2, {1, 2, 3, 4, 5});
  for (int slot : {2, 43}) {
    const sim::HostError e = Raised([&] {
      Phys phys{};
      if (slot == 2) s->BlockNumTranslate(26, phys.data());
      if (slot == 43) s->BlockNumTranslate(26, phys.data(), 0);
    });
    EXPECT_EQ(e.code, 40u);
    EXPECT_FALSE(e.has_text);
    EXPECT_EQ(e.file, "..\\BBMgr_MTK_Android_NAND_6516");
  }
  // The plain skip scheme would have put it there.
  BBMgr_Skip* plain = MakeInitialized<BBMgr_Skip>(Small());
  plain->NewDevicesNotify();
  Report(plain, 0x2, {1, 2, 3, 4, 5});
  EXPECT_EQ(Translate(plain, 26)[1], 31u);
  // Without DUT 1 in the job the others go on.
  SetActive(0xD);
  EXPECT_EQ(Translate(s, 26), (Phys{26, 31, 26, 26}));
}

TEST_F(RemarkTest, RemarkPagesNeedNoImageData) {
  // An image of 10 blocks: the re-mark block is logical 10, beyond the image.
  BB_SCHEME_PARAMS p = Small();
  p.img_blocks = 10;
  BBMgr_MTK6516* s = Mtk(p);
  MakeImage(s, 10);
  ASSERT_EQ(s->m_remark_blk, 10u);
  // Before any scan the list page is not known yet: 0xFF, like the other pages.
  PageAnswer a = Page(s, 10, 7);
  EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
  EXPECT_EQ(a.Bytes(0, 128), Filled(128, 0xFF));
  EXPECT_FALSE(InImage(a.data[0]));
  EXPECT_FALSE(Scan(s, {{{}, {}, {4}, {}}}));
  for (uint32_t page = 0; page < 8; ++page) {
    a = Page(s, 10, page);
    for (int d = 0; d < 4; ++d) EXPECT_FALSE(InImage(a.data[d]));
  }
  EXPECT_EQ(Page(s, 10, 7).Bytes(2, 128), ListPage({4}, 128));
  EXPECT_EQ(Raised([&] { Page(s, 10, 8); }).code, 40u);
  EXPECT_EQ(Raised([&] { Page(s, 11, 0); }).code, 40u);
}

TEST_F(RemarkTest, MarkPosition) {
  struct Case {
    BB_SCHEME_PARAMS geo;
    int64_t setting;  // -1: absent
    int64_t pos;      // -1: refused
  } cases[] = {
      {BuildDevice(&host), -1, 24},
      {BuildDevice(&host), 0x0FFFFFFF, 24},
      {BuildDevice(&host), 5, 5},
      {BuildDevice(&host), 31, 31},  // byte 2,110 of 2,112
      {BuildDevice(&host), 32, -1},  // byte 2,112: outside the page
      {BuildDevice(&host), 0x7FFFFFFF, -1},
      {Geometry(&host, 64, 32, 4, 512, 16, 8), -1, -1},  // byte 560 of a 528-byte page
      {Geometry(&host, 64, 32, 4, 512, 16, 8), 7, 7},
  };
  for (const Case& c : cases) {
    if (c.setting < 0) {
      host.Remove("BB: mark position");
    } else {
      host.SetValue("BB: mark position", static_cast<uint32_t>(c.setting));
    }
    if (c.pos < 0) {
      const sim::HostError e = Raised([&] { Mtk(c.geo); });
      EXPECT_EQ(e.code, 553u) << c.setting;
      EXPECT_EQ(e.text, "the value of 'BB: mark position' is over range!");
      EXPECT_EQ(e.file, "..\\BBMgr_MTK_Android_NAND_6516");
      continue;
    }
    BBMgr_MTK6516* s = Mtk(c.geo);
    EXPECT_EQ(s->m_mark_pos, static_cast<uint32_t>(c.pos));
    MakeImage(s, 1);
    const uint32_t bytes = s->m_page_sz_bytes;
    EXPECT_EQ(Page(s, s->m_remark_blk, 1).Bytes(0, bytes),
              MarkPage(s->m_mainarea_sz_bytes, bytes, s->m_dev_word_size == 2, static_cast<uint32_t>(c.pos)));
  }
  while (!m_live.empty()) Destroy(m_live.back());
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

TEST_F(RemarkTest, SelectionDebugLinesEraseAndDestructor) {
  host.SetSectorCount(64);
  host.PresetSectorSel(sim::SimHost::SECT_SEL_PROGRAM, 27, false);
  host.PresetSectorSel(sim::SimHost::SECT_SEL_ERASE, 27, false);
  const uint32_t applies = host.SectorSelApplyCalls();
  rt.ClearDebugText();
  BBMgr_MTK6516* s = Mtk(Small());
  EXPECT_TRUE(rt.DebugText().ends_with("BBMgr_MTK6516::Initialize\n"));
  EXPECT_TRUE(host.SectorSelGet(sim::SimHost::SECT_SEL_PROGRAM, 27));
  EXPECT_FALSE(host.SectorSelGet(sim::SimHost::SECT_SEL_ERASE, 27));
  EXPECT_EQ(host.SectorSelApplyCalls() - applies, 1u);
  EXPECT_TRUE(s->NeedBBMStyleErase());

  rt.ClearDebugText();
  EXPECT_FALSE(Scan(s, {}));
  EXPECT_EQ(rt.DebugText(), "MARK = RE-MARK BAD BLOCK MECHANISM IS ENABLED!!\nm_bSetBBTable = 1\n");
  EXPECT_EQ(s->m_bSetBBTable, 1u);
  EXPECT_EQ(host.QueriedSettings().count("Fill00 to Initial BB"), 1u);
  EXPECT_EQ(std::string(BBMgr_MTK6516::MARK), kMarkText);
  EXPECT_EQ(sizeof BBMgr_MTK6516::MARK, 41u);

  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(rt.DebugText(), "BBMgr_MTK6516: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

TEST_F(RemarkTest, SwapBuffExchangesBytePairs) {
  BBMgr_MTK6516* s = Make<BBMgr_MTK6516>(Small());
  struct Case {
    uint32_t n;
    std::vector<uint8_t> out;
  } cases[] = {
      {0, {1, 2, 3, 4, 5, 6}}, {4, {2, 1, 4, 3, 5, 6}}, {3, {2, 1, 4, 3, 5, 6}}, {5, {2, 1, 4, 3, 6, 5}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> buf = {1, 2, 3, 4, 5, 6};
    s->SwapBuff(buf.data(), c.n);
    EXPECT_EQ(buf, c.out) << c.n;
  }
}

// ---- "Skip With ReedSolomonECC" ----

TEST_F(RemarkTest, ReedSolomonFrameWritesOnlyTheImage) {
  BB_SCHEME_PARAMS p = Small();
  for (uint32_t img : {32u, 10u}) {
    p.img_blocks = img;
    const uint32_t applies = host.SectorSelApplyCalls();
    rt.ClearDebugText();
    BBMgr_Skip_With_ReedSolomonECC* s = Rs(p);
    EXPECT_TRUE(rt.DebugText().ends_with("BBMgr_Skip_With_Hamming_ECC::Initialize\n"));
    EXPECT_EQ(host.SectorSelApplyCalls(), applies);
    EXPECT_FALSE(s->NeedBBMStyleErase());
    // Image blocks only: no re-mark block, no extra logical block.
    const uint32_t n = std::min(img, 28u);
    EXPECT_EQ(s->NumBlocksProgGet(), n);
    EXPECT_EQ(s->NumBlocksReadGet(), n);
    EXPECT_EQ(s->m_remark_blk, BBMgr_RemarkFrame::NO_REMARK_BLOCK);
    for (uint8_t* buf : s->m_page_buf_p) {
      ASSERT_NE(buf, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(buf, buf + 128), Filled(128, 0x00));
    }

    MakeImage(s, img);
    const BadLists bad = {{{}, {1, 2, 3, 4}, {31}, {0}}};
    rt.ClearDebugText();
    Scan(s, bad);
    EXPECT_EQ(rt.DebugText(), "m_bSetBBTable = 1\n");
    for (uint32_t l = 0; l < n; ++l) {
      for (int d = 0; d < 4; ++d) EXPECT_EQ(Translate(s, l)[d], NthGood(bad[d], l, 32));
      const PageAnswer a = Page(s, l, 7);
      EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
      EXPECT_EQ(a.Bytes(0, 128), ImagePage(s, l, 7));
    }
    EXPECT_EQ(Raised([&] { Page(s, n, 0); }).code, 40u);
    rt.ClearDebugText();
    Destroy(s);
    EXPECT_EQ(rt.DebugText(), "BBMgr_MTK6516: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  }
  EXPECT_TRUE(host.CheckLeaks().empty());
}

TEST_F(RemarkTest, ReedSolomonKeepsTheMarkPosition) {
  struct Case {
    int64_t setting;  // -1: absent
    uint32_t pos;
  } cases[] = {{-1, 0}, {0x0FFFFFFF, 0}, {7, 7}, {1000, 1000}};
  for (const Case& c : cases) {
    if (c.setting < 0) {
      host.Remove("BB: mark position");
    } else {
      host.SetValue("BB: mark position", static_cast<uint32_t>(c.setting));
    }
    BBMgr_Skip_With_ReedSolomonECC* s = Rs(BuildDevice(&host));
    EXPECT_EQ(s->m_mark_pos, c.pos) << c.setting;
    Destroy(s);
  }
}

}  // namespace
}  // namespace bbm_test
