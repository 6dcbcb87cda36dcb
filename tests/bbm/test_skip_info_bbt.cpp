// "Skip BBT": the block map in the first pages of logical block 0 byte for byte (one map page on
// this build's device, several on a small-page geometry, the last map page of a socket with many
// bad blocks), the pages after the map, the sector selection by "Special partition end block",
// the placement, the refusal and the destructor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip_BBT.h"
#include "test_skip_info.h"

namespace bbm_test {
namespace {

using namespace skip_info;

// The map of one socket as its format defines it: N entries (entry j the (j+1)-th good block),
// each BE16, then the end entry FF FF.
std::vector<uint8_t> MapBytes(const std::vector<uint32_t>& bad, uint32_t n, uint32_t blocks) {
  std::vector<uint8_t> map;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t b = NthGood(bad, j, blocks);
    map.push_back(static_cast<uint8_t>(b >> 8));
    map.push_back(static_cast<uint8_t>(b));
  }
  map.push_back(0xFF);
  map.push_back(0xFF);
  return map;
}

// Page p of block 0: entries p x E .. p x E + E - 1 of the map in the main area, 0xFF elsewhere.
std::vector<uint8_t> MapPageBytes(const std::vector<uint8_t>& map, uint32_t page, uint32_t main_bytes,
                                  uint32_t page_bytes) {
  std::vector<uint8_t> p = Filled(page_bytes, 0xFF);
  const size_t from = static_cast<size_t>(page) * main_bytes;
  for (size_t k = 0; k < main_bytes && from + k < map.size(); ++k) p[k] = map[from + k];
  return p;
}

struct BbtCase {
  const char* name;
  uint32_t blocks, pages, max_bad, main_words, spare_words;
  uint8_t width;
  BadLists bad;
  uint32_t map_pages;  // pages of block 0 that carry map entries
};

class SkipBbtTest : public SkipInfoTest {
 protected:
  BBMgr_Skip_BBT* Build(BB_SCHEME_PARAMS p) { return MakeInitialized<BBMgr_Skip_BBT>(p); }
};

class SkipBbtMaps : public SkipBbtTest, public ::testing::WithParamInterface<BbtCase> {};

TEST_P(SkipBbtMaps, BlockZeroCarriesEachSocketsMap) {
  const BbtCase& c = GetParam();
  BBMgr_Skip_BBT* s =
      Build(Geometry(&host, c.blocks, c.pages, c.max_bad, c.main_words, c.spare_words, c.width));
  MakeImage(s, 2);
  const uint32_t word = c.width / 8u;
  const uint32_t main_bytes = c.main_words * word;
  const uint32_t page_bytes = (c.main_words + c.spare_words) * word;
  const uint32_t n = c.blocks - c.max_bad;
  EXPECT_EQ(s->m_map_entries, n);
  EXPECT_FALSE(Scan(s, c.bad));

  std::vector<uint8_t> maps[4];
  for (int d = 0; d < 4; ++d) maps[d] = MapBytes(c.bad[d], n, c.blocks);
  for (uint32_t page = 0; page < c.pages; ++page) {
    const PageAnswer a = Page(s, 0, page);
    ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (int d = 0; d < 4; ++d) {
      EXPECT_FALSE(InImage(a.data[d]));
      const std::vector<uint8_t> want =
          page < c.map_pages ? MapPageBytes(maps[d], page, main_bytes, page_bytes) : Filled(page_bytes, 0xFF);
      EXPECT_EQ(a.Bytes(d, page_bytes), want) << c.name << " DUT " << d << " page " << page;
    }
  }
  // The other blocks are the image's, placed by the skip walk.
  const PageAnswer a = Page(s, 1, 0);
  EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
  EXPECT_EQ(a.Bytes(0, page_bytes), ImagePage(s, 1, 0));
  for (int d = 0; d < 4; ++d) EXPECT_EQ(Translate(s, n - 1)[d], NthGood(c.bad[d], n - 1, c.blocks));
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, SkipBbtMaps,
    ::testing::Values(
        // This build's device: N = 1004, E = 1024, one map page.
        BbtCase{"x16_build", 1024, 64, 20, 1024, 32, 16, {{{}, {1, 2, 500}, {1003, 1004, 1023}, {7}}}, 1},
        // 2048 main bytes on an 8-bit device: the same single page.
        BbtCase{"x8_2048", 1024, 64, 20, 2048, 64, 8, {{{0}, {}, {}, {1023}}}, 1},
        // E = 8 entries a page, N = 27: 28 entries with the end entry on four pages. R = N mod E
        // is 3; DUTs 1 and 3 have more bad blocks than that (c > R): their last map page still
        // carries entries 24..26 and the end entry.
        BbtCase{"x8_16", 32, 8, 5, 16, 4, 8, {{{}, {1, 2, 3, 4}, {31}, {0, 9, 29, 30, 31}}}, 4},
        // 16-bit words: E = 16 words a page, N = 28: two map pages.
        BbtCase{"x16_16", 32, 4, 4, 16, 2, 16, {{{5}, {}, {28, 29, 30, 31}, {2, 3}}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SkipBbtTest, EndBlockDeselectsTheRestOfTheDevice) {
  struct Case {
    int end;  // -1: absent
    uint32_t first_deselected;
  } cases[] = {{-1, 32}, {20, 20}, {32, 32}, {0, 0}, {70000, 32}};
  for (const Case& c : cases) {
    host.SetSectorCount(32);
    host.PresetSectorSel(sim::SimHost::SECT_SEL_PROGRAM, 0, false);  // block 0 is selected again
    if (c.end < 0) {
      host.Remove("Special partition end block");
    } else {
      host.SetValue("Special partition end block", static_cast<uint32_t>(c.end));
    }
    const uint32_t applies = host.SectorSelApplyCalls();
    BBMgr_Skip_BBT* s = Build(Geometry(&host, 32, 8, 4, 16, 4, 8));
    EXPECT_EQ(host.SectorSelApplyCalls() - applies, 1u);
    EXPECT_EQ(s->m_end_blk, std::min<uint32_t>(c.first_deselected, 32));
    for (uint32_t b = 0; b < 32; ++b) {
      const bool want = b == 0 || b < c.first_deselected;
      EXPECT_EQ(host.SectorSelGet(sim::SimHost::SECT_SEL_PROGRAM, b), want) << c.end << " block " << b;
      EXPECT_TRUE(host.SectorSelGet(sim::SimHost::SECT_SEL_ERASE, b));
    }
    Destroy(s);
  }
}

TEST_F(SkipBbtTest, RefusalAndDestructor) {
  // 1,004 entries and the end entry need 126 pages of 16 bytes: more than the block's 64.
  sim::HostError e = Raised([&] { Build(Geometry(&host, 1024, 64, 20, 16, 4, 8)); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "No Enough space for the BB table\n");
  EXPECT_EQ(e.file, "..\\BBMgr_Skip_BBT");
  while (!m_live.empty()) Destroy(m_live.back());

  const size_t before = host.LiveBuffers();
  BBMgr_Skip_BBT* s = Build(BuildDevice(&host));
  EXPECT_EQ(host.LiveBuffers() - before, 8u);
  EXPECT_EQ(s->NumBlocksProgGet(), 1004u);
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(rt.DebugText(), "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
}  // namespace bbm_test
