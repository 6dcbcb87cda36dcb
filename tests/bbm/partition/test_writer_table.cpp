// "Skip in Partitions with Table": the pair maps per socket, the bad-pair counts, the table pages'
// fields and sector BCH on each socket's device (checked against a bit-serial model of the code),
// the free area, the plain data blocks, and the refused layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/partition/BBMgr_Skip_Partition_Table.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/partition/WriterBch.h"

namespace {

using namespace partition_test;

TEST(WriterBchModel, ReproducesTheTablePagesCheckValue) {
  std::vector<uint8_t> sector(512, 0);
  sector[0] = 'a';
  sector[1] = 'b';
  sector[2] = 'c';
  const uint8_t spare[3] = {0, 0, 0};
  EXPECT_EQ(
      writer_test::TableParity(sector.data(), spare),
      (std::vector<uint8_t>{0x7B, 0xC0, 0x07, 0xDB, 0x3E, 0x0E, 0x54, 0x52, 0x21, 0xB0, 0x7D, 0x73, 0x4D}));
}

bool IsBad(const std::vector<uint32_t>& bad, uint64_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// The pair map of one socket, and its free-area pair count.
struct Model {
  std::vector<uint32_t> map;
  uint32_t free_pairs = 0;
  uint32_t bad_pairs = 0;
};
Model PairMap(const std::vector<uint32_t>& bad, uint32_t dev, uint32_t t, uint32_t len, uint32_t freeBlocks) {
  Model m;
  m.map.assign(dev, kUnmapped);
  uint64_t c = 0;
  const uint32_t starts[2] = {0, t};
  const uint32_t ends[2] = {t, dev - freeBlocks};
  for (int i = 0; i < 2; ++i) {
    c = starts[i];
    for (uint32_t k = starts[i]; k < ends[i]; k += 2) {
      while (IsBad(bad, c) || IsBad(bad, c + 1)) c += 2;
      m.map[k] = static_cast<uint32_t>(c);
      m.map[k + 1] = static_cast<uint32_t>(c + 1);
      c += 2;
    }
  }
  if (m.map[t + len - 1] < dev) {
    for (uint32_t k = dev - freeBlocks; k < dev; k += 2) {
      while (IsBad(bad, c) || IsBad(bad, c + 1)) c += 2;
      if (c + 1 >= dev) break;
      m.map[k] = static_cast<uint32_t>(c);
      m.map[k + 1] = static_cast<uint32_t>(c + 1);
      ++m.free_pairs;
      c += 2;
    }
  }
  std::vector<uint32_t> sorted = bad;
  std::sort(sorted.begin(), sorted.end());
  for (size_t k = 0; k < sorted.size(); ++k) {
    if (sorted[k] < t) continue;
    m.bad_pairs += 2;
    if (sorted[k] % 2 == 0 && k + 1 < sorted.size() && sorted[k + 1] == sorted[k] + 1) ++k;
  }
  return m;
}

void Field(std::vector<uint8_t>& page, size_t at, uint32_t v) {
  page[at] = static_cast<uint8_t>(v);
  page[at + 1] = static_cast<uint8_t>(v >> 8);
  page[at + 2] = 0;
  page[at + 3] = 0;
}

class TableJob : public PartitionJob {
 protected:
  static constexpr uint32_t kDev = 4096, kT = 64, kLen = 3776, kData = 112, kFree = 208;

  // The page socket `dut` must hold for table block `blk`, page `page`, written from the layout
  // rules; sector parity from the bit-serial model.
  std::vector<uint8_t> ExpectedTablePage(const Model& m, uint32_t blk, uint32_t page) {
    const uint32_t P = m_Geo.pages;
    std::vector<uint8_t> out = ImagePage(blk, page);
    const uint32_t g = page / 2;
    if ((blk == kT + 6 || blk == kT + 7) && g >= 236 - 3 * (P / 2)) return out;
    const uint32_t w = kData + 16 * (g + (P * ((blk - kT) / 2)) / 2);
    std::vector<uint32_t> sectors;
    if (page % 2 == 1) {
      for (uint32_t k = 0; k <= 14; k += 2) Field(out, 16 + 2 * k, m.map[w + k]);
      sectors = {0};
    } else {
      for (uint32_t k = 0; k <= 46; k += 2) Field(out, 12 + 2 * k, m.map[64 + k]);
      for (uint32_t k = 0; k <= 14; k += 2) Field(out, 1208 + 2 * k, m.map[w + k]);
      Field(out, 1804, m.map[2 * (blk / 2)]);
      Field(out, 3284, kDev - kT - m.bad_pairs);
      Field(out, 3288, m.bad_pairs);
      sectors = {0, 2, 3, 6};
    }
    if ((blk == kT + 6 || blk == kT + 7) && g == 235 - 3 * (P / 2)) {
      Field(out, 2256, m.free_pairs);
      for (uint32_t j = 0; j < m.free_pairs; ++j) Field(out, 2260 + 4 * j, m.map[kDev - kFree + 2 * j]);
      sectors = {0, 1, 2, 3, 4, 5, 6, 7};
    }
    const uint32_t main = m_Geo.main;
    for (uint32_t s : sectors) {
      const auto parity = writer_test::TableParity(&out[512 * s], &out[main + 16 * s]);
      std::copy(parity.begin(), parity.end(), out.begin() + main + 16 * s + 3);
    }
    return out;
  }

  void RunDefaults(uint32_t pages, const BadLists& bad) {
    StartJob(0xb7, {kDev, pages, 4096, 128, 8}, bad, 80);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_TRUE(m_Host.FailReports().empty());
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (uint32_t dut = 0; dut < 4; ++dut) {
      const Model m = PairMap(bad[dut], kDev, kT, kLen, kFree);
      auto* s = dynamic_cast<BBMgr_Skip_Partition_Table*>(m_Alg->m_bb_mgr_p);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->m_bad_pair_blocks[dut], m.bad_pairs) << dut;
      EXPECT_EQ(s->m_free_pairs[dut], m.free_pairs) << dut;
      for (uint32_t b = 0; b < kT; ++b) EXPECT_EQ(Nand(dut).BlockProgramCount(b), 0u) << b;
      for (uint32_t l = 72; l < 80; ++l) {
        for (uint32_t p = 0; p < pages; ++p)
          ASSERT_EQ(Nand(dut).PageBytes(m.map[l], p), ImagePage(l, p)) << dut << " " << l;
      }
      // Every page of the eight table blocks in full: the fields and every patched sector's
      // parity.
      for (uint32_t l = kT; l < kT + 8; ++l) {
        for (uint32_t p = 0; p < pages; ++p) {
          ASSERT_EQ(Nand(dut).PageBytes(m.map[l], p), ExpectedTablePage(m, l, p))
              << "DUT " << dut << " block " << l << " page " << p;
        }
      }
    }
    // Each socket read alone: the 80 blocks through the pair maps, the table blocks as that
    // socket's device holds them (checked above), the deselected blocks in front of the table
    // partition erased.
    std::vector<Model> models;
    for (uint32_t dut = 0; dut < 4; ++dut) models.push_back(PairMap(bad[dut], kDev, kT, kLen, kFree));
    ExpectReadBack([&](uint32_t dut, uint32_t l) { return models[dut].map[l]; },
                   [&](uint32_t dut, uint32_t l) { return l >= kT ? models[dut].map[l] : kUnmapped; },
                   [](uint32_t, uint32_t l, uint32_t) { return l >= kT && l < kT + 8; });
  }
};

TEST_F(TableJob, PairMapsAndTablePagesPerSocket64Pages) {
  // DUT 1: bad 71 moves logical 70, 71 to 72, 73; DUT 2: bad 70 and 71 (one pair, 2); DUT 3: bad
  // 71 and 72 (two pairs, 4) and one in the free area's blocks.
  const BadLists bad = {{{}, {71}, {70, 71}, {71, 72, 3950}}};
  RunDefaults(64, bad);
  const Model m0 = PairMap({}, kDev, kT, kLen, kFree);
  EXPECT_EQ(m0.map[64 + 7], 71u);
  const Model m1 = PairMap(bad[1], kDev, kT, kLen, kFree);
  EXPECT_EQ(m1.map[70], 72u);
  EXPECT_EQ(m1.map[71], 73u);
  EXPECT_EQ(m1.bad_pairs, 2u);
  EXPECT_EQ(PairMap(bad[3], kDev, kT, kLen, kFree).bad_pairs, 6u);
  // The W examples, read back from the devices: page 4 of T + 1 carries map[W] = map[112 + 32]
  // at byte 1208, page 4 of T + 2 map[112 + 16 * 34].
  EXPECT_EQ(Nand(1).PageBytes(m1.map[kT + 1], 4)[1208], static_cast<uint8_t>(m1.map[112 + 32]));
  EXPECT_EQ(Nand(1).PageBytes(m1.map[kT + 2], 4)[1208], static_cast<uint8_t>(m1.map[112 + 16 * 34]));
  EXPECT_EQ(Nand(1).PageBytes(m1.map[kT + 2], 4)[1209], static_cast<uint8_t>(m1.map[112 + 16 * 34] >> 8));
}

TEST_F(TableJob, FreeAreaOnTheTableBlocksOf128Pages) {
  // With 128 pages a block, pages 86 and 87 of T + 6 and T + 7 carry the free area; pages 88 on
  // are the image's.
  const BadLists bad = {{{}, {3900, 3901}, {100}, {}}};
  RunDefaults(128, bad);
}

TEST_F(TableJob, ValuesAbove16BitsKeepTheirLowTwoBytes) {
  StartJob(0xb7, {kDev, 64, 4096, 128, 8}, {}, 80);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  auto* s = dynamic_cast<BBMgr_Skip_Partition_Table*>(m_Alg->m_bb_mgr_p);
  s->m_good_blocks[2] = 0x12345;
  BadBlockMgr::DATA_MODE_E mode{};
  uint8_t* data[4] = {};
  ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
  s->PageDataGet(kT, 0, mode, data, w);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  EXPECT_EQ(std::vector<uint8_t>(data[2] + 3284, data[2] + 3288),
            (std::vector<uint8_t>{0x45, 0x23, 0x00, 0x00}));
}

TEST_F(TableJob, ShortPartitionFailsThatSocket) {
  // The table partition runs right up to the free area; 105 bad pairs on DUT 2 push its last data
  // block past the device end (the free area holds 104 pairs).
  std::vector<uint32_t> b;
  for (uint32_t k = 0; k < 105; ++k) b.push_back(200 + 2 * k);
  StartJob(0xb7, {kDev, 64, 4096, 128, 8}, {{{}, {}, b, {}}}, 80,
           {{"SPWT:Table Partition Block Number", 3824}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT2 \n"));
  EXPECT_EQ(m_Host.FailReports().size(), 1u);
  auto* s = dynamic_cast<BBMgr_Skip_Partition_Table*>(m_Alg->m_bb_mgr_p);
  EXPECT_EQ(s->m_free_pairs[2], 0u);
  EXPECT_EQ(s->m_free_pairs[1], 104u);
  // A logical block whose pair lies past the device has no block on that socket.
  uint32_t phys[4];
  s->BlockNumTranslate(kT + 3824 - 1, phys);
  EXPECT_EQ(phys[2], kUnmapped);
  EXPECT_EQ(phys[0], kT + 3824 - 1);
}

TEST_F(TableJob, RefusedLayouts) {
  struct Case {
    Geometry geo;
    Settings settings;
    const char* why;
  } cases[] = {
      {{kDev, 64, 2048, 64, 8}, {}, "page below 4096 bytes or spare below 16 bytes per 512"},
      {{kDev, 64, 4096, 64, 8}, {}, "page below 4096 bytes or spare below 16 bytes per 512"},
      {{kDev, 64, 4096, 128, 8},
       {{"SPWT:Table Partition Start Block", 65}},
       "odd table start, free block count or device block count"},
      {{kDev, 64, 4096, 128, 8},
       {{"SPWT:Free Block Numer", 207}},
       "odd table start, free block count or device block count"},
      {{kDev, 64, 4096, 128, 8},
       {{"SPWT:Table Partition Block Number", 3826}},
       "table partition runs into the free area"},
      {{kDev, 64, 4096, 128, 8},
       {{"SPWT:Data Partition Start Block", 2300}},
       "a table page reads beyond the block map"},
      {{kDev, 64, 4096, 128, 8},
       {{"SPWT:Free Block Numer", 1000}, {"SPWT:Table Partition Block Number", 3000}},
       "free area does not fit a page"},
      // The defaults on this build's 1,024 blocks.
      {{1024, 64, 2048, 64, 16}, {}, "table partition runs into the free area"},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(0xb7, c.geo, {}, 8, c.settings); });
    EXPECT_EQ(e.code, 553u) << c.why;
    EXPECT_EQ(e.text, std::string("Partition table layout is not supported: ") + c.why);
    Destroy();
  }
}

}  // namespace
