// "Marlowin Mode4 style" and "Marlowin Mode5 style": block counts with and without an offset,
// where each socket's logical blocks land (the info block in the first good block), the info page
// byte for byte on 8- and 16-bit devices, which pages are generated, the refusals, Mode5's sector
// selection and the destructor lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_MODE4.h"
#include "bbm/BBMgr_MODE5.h"
#include "test_skip_info.h"

namespace bbm_test {
namespace {

using namespace skip_info;

enum class MODE_E { MODE4, MODE5 };

const char* Name(MODE_E m) {
  return m == MODE_E::MODE4 ? "MODE4" : "MODE5";
}

// The info page as its layout defines it: the tag, 0x00, FF FF, the count n + 1 (one byte and
// two zeros, or LE16 and two zeros), the list as LE16 entries, 0xFF to the end of the page.
std::vector<uint8_t> InfoPage(MODE_E m, const std::vector<uint32_t>& bad, size_t page_bytes) {
  std::vector<uint8_t> p = Filled(page_bytes, 0xFF);
  const char* tag = m == MODE_E::MODE4 ? "NAND128MMODE4" : "NAND002GMODE5";
  std::memcpy(p.data(), tag, 13);
  p[13] = 0x00;
  const uint32_t count = static_cast<uint32_t>(bad.size()) + 1;
  size_t at = 0;
  if (m == MODE_E::MODE4) {
    Put(p, 16, {static_cast<uint8_t>(count), 0x00, 0x00});
    at = 19;
  } else {
    Put(p, 16, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0x00, 0x00});
    at = 20;
  }
  for (uint32_t b : bad) {
    Put(p, at, {static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8)});
    at += 2;
  }
  return p;
}

class MarlowinTest : public SkipInfoTest {
 protected:
  BBMgr_MarlowinMode* Build(MODE_E m, BB_SCHEME_PARAMS p) {
    if (m == MODE_E::MODE4) return MakeInitialized<BBMgr_MODE4>(p);
    return MakeInitialized<BBMgr_MODE5>(p);
  }
  BBMgr_MarlowinMode* BuildUninitialized(MODE_E m, BB_SCHEME_PARAMS p) {
    if (m == MODE_E::MODE4) return Make<BBMgr_MODE4>(p);
    return Make<BBMgr_MODE5>(p);
  }
  // 64 blocks of 4 pages of 64 + 16 bytes, at most 4 bad.
  BB_SCHEME_PARAMS Small8() { return Geometry(&host, 64, 4, 4, 64, 16, 8); }
};

TEST_F(MarlowinTest, BlockCountsLeaveRoomForTheInfoBlockAndTheWorstCase) {
  struct Case {
    uint32_t dev, img, max, offset;
    uint32_t prog, read;
  } cases[] = {
      // t = D - offset - M; the image part is min(I, t - 1); offset 0 adds the info block.
      {1024, 1024, 20, 0, 1004, 1003},  // this build's device
      {1024, 100, 24, 0, 101, 100},     // t = 1000: logical 100 is the info block
      {1024, 1024, 20, 5, 998, 998},    // an offset: no info block
      {64, 30, 4, 0, 31, 30},           // an image smaller than t keeps its size (Mode5 too)
      {64, 59, 4, 0, 60, 59},           // I = t - 1
      {64, 60, 4, 0, 60, 59},           // I = t: one block less than the image
      {64, 64, 4, 59, 0, 0},            // t = 1: no room for image data
  };
  for (MODE_E m : {MODE_E::MODE4, MODE_E::MODE5}) {
    for (const Case& c : cases) {
      if (c.offset != 0) {
        host.SetValue("device blocks offset", c.offset);
      } else {
        host.Remove("device blocks offset");
      }
      BB_SCHEME_PARAMS p = Geometry(&host, c.dev, 4, c.max, 64, 16, 8, c.img);
      BBMgr_MarlowinMode* s = Build(m, p);
      EXPECT_EQ(s->m_offset, c.offset);
      EXPECT_EQ(s->NumBlocksProgGet(), c.prog) << Name(m) << " I=" << c.img << " offset " << c.offset;
      EXPECT_EQ(s->NumBlocksReadGet(), c.read) << Name(m) << " I=" << c.img << " offset " << c.offset;
      Destroy(s);
    }
  }
}

TEST_F(MarlowinTest, EachSocketsBlocksLandAfterItsInfoBlock) {
  // DUT 1 has exactly the allowed bad blocks, all below the image part's end: its last image
  // block lands on the last block of the device.
  const BadLists bad = {{{}, {1, 2, 3, 4}, {7, 63}, {5}}};
  for (MODE_E m : {MODE_E::MODE4, MODE_E::MODE5}) {
    for (uint32_t offset : {0u, 3u}) {
      if (offset != 0) {
        host.SetValue("device blocks offset", offset);
      } else {
        host.Remove("device blocks offset");
      }
      BBMgr_MarlowinMode* s = Build(m, Small8());
      EXPECT_FALSE(Scan(s, bad));
      const uint32_t n = s->NumBlocksProgGet();
      ASSERT_EQ(n, offset == 0 ? 60u : 56u);
      for (int d = 0; d < 4; ++d) {
        std::set<uint32_t> used;
        for (uint32_t l = 0; l < n; ++l) {
          const bool info = offset == 0 && l == n - 1;
          const uint32_t want = info ? NthGood(bad[d], 0, 64) : NthGood(bad[d], l + offset + 1, 64);
          EXPECT_EQ(Translate(s, l)[d], want)
              << Name(m) << " offset " << offset << " DUT " << d << " L " << l;
          used.insert(Translate(s, l)[d]);
        }
        EXPECT_EQ(used.size(), n) << "two logical blocks share a block";
        // With an offset k the first k + 1 good blocks stay unwritten.
        for (uint32_t k = 0; offset != 0 && k <= offset; ++k)
          EXPECT_EQ(used.count(NthGood(bad[d], k, 64)), 0u);
      }
      EXPECT_EQ(Translate(s, 0)[1], offset == 0 ? 5u : 8u);
      Destroy(s);
    }
  }
}

TEST_F(MarlowinTest, InfoPageKnownBytes) {
  // Bad blocks 7, 300 and 1025 (a 2,048-block device, 8-bit).
  const uint8_t mode4[] = {0x04, 0x00, 0x00, 0x07, 0x00, 0x2C, 0x01, 0x01, 0x04};
  const uint8_t mode5[] = {0x04, 0x00, 0x00, 0x00, 0x07, 0x00, 0x2C, 0x01, 0x01, 0x04};
  for (MODE_E m : {MODE_E::MODE4, MODE_E::MODE5}) {
    BBMgr_MarlowinMode* s = Build(m, Geometry(&host, 2048, 64, 40, 2048, 64, 8));
    EXPECT_FALSE(Scan(s, {{{7, 300, 1025}, {}, {}, {}}}));
    const PageAnswer a = Page(s, s->NumBlocksProgGet() - 1, 0);
    const std::vector<uint8_t> got = a.Bytes(0, 26);
    const std::vector<uint8_t> want =
        m == MODE_E::MODE4 ? std::vector<uint8_t>(mode4, mode4 + 9) : std::vector<uint8_t>(mode5, mode5 + 10);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 16, got.begin() + 16 + static_cast<long>(want.size())), want)
        << Name(m);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 13),
              m == MODE_E::MODE4 ? "NAND128MMODE4" : "NAND002GMODE5");
    Destroy(s);
  }
}

struct PageCase {
  const char* name;
  uint32_t blocks, pages, max, main_words, spare_words;
  uint8_t width;
  BadLists bad;
};

class MarlowinPages : public MarlowinTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(MarlowinPages, EveryPageOfTheInfoBlockIsTheSocketsInfoPage) {
  const PageCase& c = GetParam();
  for (MODE_E m : {MODE_E::MODE4, MODE_E::MODE5}) {
    BBMgr_MarlowinMode* s =
        Build(m, Geometry(&host, c.blocks, c.pages, c.max, c.main_words, c.spare_words, c.width));
    MakeImage(s, c.blocks);
    const uint32_t bytes = s->m_page_sz_bytes;
    ASSERT_EQ(bytes, (c.main_words + c.spare_words) * c.width / 8);
    // Before the first scan the pages list nothing.
    const uint32_t info = s->NumBlocksProgGet() - 1;
    EXPECT_EQ(Page(s, info, 0).Bytes(2, bytes), InfoPage(m, {}, bytes));

    EXPECT_FALSE(Scan(s, c.bad));
    for (uint32_t page = 0; page < c.pages; ++page) {
      const PageAnswer a = Page(s, info, page);
      ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_DUT);
      for (int d = 0; d < 4; ++d) {
        EXPECT_FALSE(InImage(a.data[d]));
        EXPECT_EQ(a.Bytes(d, bytes), InfoPage(m, c.bad[d], bytes))
            << Name(m) << " DUT " << d << " page " << page;
      }
    }
    // Image blocks keep their own data, logical block L from image block L.
    for (uint32_t l : {0u, 1u, info - 1}) {
      const PageAnswer a = Page(s, l, 1);
      EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
      EXPECT_EQ(a.Bytes(0, bytes), ImagePage(s, l, 1)) << l;
    }
    Destroy(s);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, MarlowinPages,
    ::testing::Values(
        PageCase{"x8_small", 64, 4, 4, 64, 16, 8, {{{}, {2, 5}, {1, 2, 3, 4}, {300 % 64}}}},
        // This build's device: 16-bit words, the page buffer spans main and spare.
        PageCase{"x16_build", 1024, 64, 20, 1024, 32, 16, {{{7, 300, 1000}, {}, {1023}, {511, 512}}}},
        PageCase{"x16_tiny", 32, 2, 4, 16, 2, 16, {{{31}, {3, 4, 5, 6}, {}, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarlowinTest, AnOffsetWritesNoInfoPage) {
  host.SetValue("device blocks offset", 2);
  for (MODE_E m : {MODE_E::MODE4, MODE_E::MODE5}) {
    BBMgr_MarlowinMode* s = Build(m, Small8());
    MakeImage(s, 64);
    EXPECT_FALSE(Scan(s, {{{3}, {}, {}, {}}}));
    const uint32_t n = s->NumBlocksProgGet();
    for (uint32_t l : {0u, n - 1}) {
      const PageAnswer a = Page(s, l, 0);
      EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
      EXPECT_EQ(a.Bytes(0, s->m_page_sz_bytes), ImagePage(s, l, 0));
    }
    // Logical 0 lies after the first three good blocks: 0, 1, 2 (DUT 0: 0, 1, 2; block 3 bad).
    EXPECT_EQ(Translate(s, 0), (Phys{4, 3, 3, 3}));
    Destroy(s);
  }
}

TEST_F(MarlowinTest, Refusals) {
  for (MODE_E m : {MODE_E::MODE4, MODE_E::MODE5}) {
    const char* file = m == MODE_E::MODE4 ? "..\\BBMgr_MODE4" : "..\\BBMgr_MODE5";
    host.Remove("device blocks offset");
    BBMgr_MarlowinMode* s = Build(m, Small8());
    MakeImage(s, 64);
    const uint32_t n = s->NumBlocksProgGet();
    for (const std::pair<uint32_t, uint32_t>& at :
         {std::pair{n, 0u}, std::pair{n + 7, 0u}, std::pair{n - 1, 4u}, std::pair{0u, 4u}}) {
      const sim::HostError e = Raised([&] { Page(s, at.first, at.second); });
      EXPECT_EQ(e.code, 40u) << at.first << "/" << at.second;
      EXPECT_FALSE(e.has_text);
      EXPECT_EQ(e.file, file);
    }
    Destroy(s);

    // An offset that leaves the image part no place in the device: offset + M + 1 > D.
    host.SetValue("device blocks offset", 60);
    sim::HostError e = Raised([&] { Build(m, Small8()); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "the value of 'device blocks offset' is over range!");
    EXPECT_EQ(e.file, file);
    host.SetValue("device blocks offset", 0xFFFFFFFFu);
    EXPECT_EQ(Raised([&] { Build(m, Small8()); }).code, 553u);
    host.Remove("device blocks offset");

    // A page that cannot hold the info page with M entries (20 bytes, 4 bad blocks).
    e = Raised([&] { Build(m, SmallDevice(&host)); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "No Enough space for the BB table\n");
  }
  while (!m_live.empty()) Destroy(m_live.back());
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

TEST_F(MarlowinTest, Mode5SelectsTheInfoBlockForProgramAndErase) {
  for (MODE_E m : {MODE_E::MODE4, MODE_E::MODE5}) {
    host.SetSectorCount(64);
    // The job leaves the last logical block (59: the info block) out of both selections.
    host.PresetSectorSel(sim::SimHost::SECT_SEL_PROGRAM, 59, false);
    host.PresetSectorSel(sim::SimHost::SECT_SEL_ERASE, 59, false);
    const uint32_t applies = host.SectorSelApplyCalls();
    BBMgr_MarlowinMode* s = Build(m, Small8());
    ASSERT_EQ(s->NumBlocksProgGet(), 60u);
    const bool selected = m == MODE_E::MODE5;
    EXPECT_EQ(host.SectorSelGet(sim::SimHost::SECT_SEL_PROGRAM, 59), selected) << Name(m);
    EXPECT_EQ(host.SectorSelGet(sim::SimHost::SECT_SEL_ERASE, 59), selected) << Name(m);
    EXPECT_EQ(host.SectorSelApplyCalls() - applies, selected ? 1u : 0u);
    EXPECT_TRUE(host.SectorSelGet(sim::SimHost::SECT_SEL_PROGRAM, 58));
    Destroy(s);
  }
}

TEST_F(MarlowinTest, DestructorLinesAndBuffers) {
  for (MODE_E m : {MODE_E::MODE4, MODE_E::MODE5}) {
    BBMgr_MarlowinMode* s = BuildUninitialized(m, BuildDevice(&host));
    for (uint8_t* buf : s->m_page_buf_p) EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    s->Initialize();
    for (uint8_t* buf : s->m_page_buf_p) EXPECT_NE(buf, nullptr);
    rt.ClearDebugText();
    Destroy(s);
    EXPECT_EQ(rt.DebugText(),
              std::string("BBMgr_") + Name(m) + ": dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  }
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
}  // namespace bbm_test
