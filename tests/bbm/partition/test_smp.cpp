// The SMP partition schemes: pages to blocks, tails and gaps deselected, where each socket's
// blocks land in real jobs, the refused tables, the descriptor, V21's paired blocks (and data
// that the pairs push past a partition's end), and 0x78's boot copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/partition/BBMgr_SkipMPF.h"
#include "bbm/partition/BBMgr_SkipMPF_OMAP.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using partition_test::operator+;

// Where logical block l lands for partitions given in blocks.
uint32_t SmpPhys(const std::vector<Part>& blocks, const std::vector<uint32_t>& bad, uint32_t l) {
  for (const Part& p : blocks) {
    if (l >= p.start && l < p.start + p.length) return KthGoodFrom(bad, p.start, l - p.start);
  }
  return kUnmapped;
}
std::set<uint32_t> Deselected(sim::SimHost& host, uint32_t blocks) {
  std::set<uint32_t> out;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (!host.SectorSelGet(1, b)) out.insert(b);
  }
  return out;
}
std::set<uint32_t> Range(uint32_t from, uint32_t to) {
  std::set<uint32_t> out;
  for (uint32_t b = from; b <= to; ++b) out.insert(b);
  return out;
}
std::set<uint32_t> operator+(std::set<uint32_t> a, const std::set<uint32_t>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

const Geometry k64Pages{64, 64, 256, 8, 16};  // 64 pages of 512 + 16 bytes
const Geometry kSmall{32, 4, 8, 2, 16};

class SmpJob : public PartitionJob {
 protected:
  SmpJob() { m_MaxBad = 8; }
};

struct SelCase {
  const char* name;
  uint32_t scheme;
  std::set<uint32_t> deselected;
};

// 100..700 pages with 130 pages of data: blocks 1..10 with 3 data blocks, 7 spare; 704..1925
// with 640 pages: blocks 11..30 with 10 data blocks.
const std::vector<Part> kPages = {{100, 700, 130}, {704, 1925, 640}};
const std::vector<Part> kBlocks = {{1, 10, 3}, {11, 30, 10}};

class SmpSelection : public SmpJob, public ::testing::WithParamInterface<SelCase> {};

TEST_P(SmpSelection, PagesBecomeBlocksAndOnlyTheDataIsProgrammed) {
  const SelCase& c = GetParam();
  const BadLists bad = {{{2}, {1, 12, 13}, {}, {10, 30}}};
  StartJob(c.scheme, k64Pages, bad, 64, SmpTable(kPages));
  EXPECT_EQ(Deselected(m_Host, 64), c.deselected);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) {
    // 0x95 keeps partition 1's tail selected: those blocks take the image's blocks 4..10 on the
    // good blocks behind the data, as far as the partition's End, never beyond it.
    if (c.scheme == 0x95 && l >= 1 && l <= 10) {
      const uint32_t p = KthGoodFrom(bad[dut], 1, l - 1);
      return p <= 10 ? p : kUnmapped;
    }
    return SmpPhys(kBlocks, bad[dut], l);
  });
  // Each socket read alone: the data blocks are the image's, the spare room reads the blocks its
  // walk goes on to up to the partition's End, and nothing beyond it or outside the partitions.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(kBlocks, bad[dut], l, true); },
                 [&](uint32_t dut, uint32_t l) {
                   if (c.scheme == 0x95 && l >= 1 && l <= 10) return QmpReadPhys(kBlocks, bad[dut], l, true);
                   return SmpPhys(kBlocks, bad[dut], l);
                 });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmpSelection,
    ::testing::Values(
        // Tails 4..10 and 21..30, the gaps 0 and 31..63.
        SelCase{"Skip", 0x42, Range(0, 0) + Range(4, 10) + Range(21, 30) + Range(31, 63)},
        SelCase{"V21", 0xd7, Range(0, 0) + Range(4, 10) + Range(21, 30) + Range(31, 63)},
        // Only partition 2's tail; partition 1's tail and the gaps stay selected (unmapped).
        SelCase{"NoOmap", 0x95, Range(21, 30)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmpJob, GapsBetweenTwoPartitions) {
  // Blocks 0..9 and 20..29 (4 pages a block), all data: 10..19 and 30..31 deselected.
  StartJob(0x42, kSmall, {}, 32, SmpTable({{0, 39, 40}, {80, 119, 40}}));
  EXPECT_EQ(Deselected(m_Host, 32), Range(10, 19) + Range(30, 31));
}

TEST_F(SmpJob, ShortageFailsThatSocketOnly) {
  // Partition 1 (blocks 1..10, 7 spare) with 8 bad blocks on DUT 2.
  const BadLists bad = {{{}, {}, {1, 2, 3, 4, 5, 6, 7, 8}, {}}};
  StartJob(0x42, k64Pages, bad, 64, SmpTable(kPages));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT2 \n"));
  EXPECT_TRUE(m_Host.SocketFailed(2));
  EXPECT_EQ(m_Host.FailReports().size(), 1u);
}

TEST_F(SmpJob, RefusedTables) {
  struct Case {
    uint32_t scheme;
    Settings settings;
    const char* text;
  } cases[] = {
      {0x42, SmpTable({{0, 0xFFFFFFFF, 4}}), "Partition End Address exceeds device size."},
      {0x42, SmpTable(std::vector<Part>(29, Part{0, 3, 4})),
       "SMP Partition Number exceeds the partition table size."},
      {0x95, SmpTable(std::vector<Part>(17, Part{0, 3, 4})),
       "SMP Partition Number exceeds the partition table size."},
      {0x78, SmpTable(std::vector<Part>(17, Part{0, 3, 4})),
       "SMP Partition Number exceeds the partition table size."},
      {0x42, SmpTable({{40, 79, 8}, {0, 39, 8}}), "Partition overlap."},
      {0xd7, SmpTable({{0, 39, 8}, {36, 79, 8}}), "Partition overlap."},
      // Length above Size: a negative tail.
      {0x95, SmpTable({{0, 39, 8}, {40, 47, 12}}), "Partition length exceeds partition size."},
      {0x42, SmpTable({{0, 7, 44}}), "Partition length exceeds partition size."},
      {0xd7,
       SmpTable({{0, 39, 8}}) +
           Settings{{"SWP: Special Range Start Block", 509}, {"SWP: Special Range End Block", 3709}},
       "The special Range must have even number of blocks!"},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(c.scheme, kSmall, {}, 32, c.settings); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
  m_Host.Clear();
  Settings s = SmpTable({{0, 39, 8}});
  s.erase(s.begin() + 3);  // "SMP Partition 1 Length"
  const sim::HostError e = Raised([&] { StartJob(0x42, kSmall, {}, 32, s); });
  EXPECT_EQ(e.text, "Missing parameter: SMP Partition 1 Length");
}

TEST_F(SmpJob, Descriptors) {
  struct Case {
    uint32_t scheme;
    Geometry geo;
    Settings marks;
    std::vector<uint32_t> at;  // the positions that are not 0 (besides the end code at 63)
    uint16_t code;
  } cases[] = {
      {0x42, {32, 4, 512, 16, 8}, {}, {0, 5}, 3},
      {0x42, {32, 4, 2048, 64, 8}, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 7}}, {0, 7}, 3},
      {0x42, {32, 4, 256, 8, 16}, {}, {0, 5}, 1},
      {0xd7,
       {32, 4, 256, 8, 16},
       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 2}},
       {0, 3, 5},
       5},
      {0x42, {32, 4, 1024, 32, 16}, {{"Special BB Mark Valid", 1}, {"Bad Block Mark Masks", 1}}, {0}, 3},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    StartJob(c.scheme, c.geo, {}, 4, SmpTable({{0, 4 * 8 - 1, 16}}) + c.marks);
    ASSERT_TRUE(m_Alg->m_bb_mgr_p->HasSpecialBBmark());
    const uint16_t* codes = m_Alg->m_bb_mgr_p->GetSpecialBBmark();
    for (uint32_t i = 0; i < 64; ++i) {
      const bool set = std::find(c.at.begin(), c.at.end(), i) != c.at.end();
      EXPECT_EQ(codes[i], i == 63 ? 15 : set ? c.code : 0) << c.scheme << " code " << i;
    }
    Destroy();
  }
  m_Host.Clear();
  StartJob(0x95, kSmall, {}, 4, SmpTable({{0, 31, 16}}));
  EXPECT_FALSE(m_Alg->m_bb_mgr_p->HasSpecialBBmark());
  Destroy();
  m_Host.Clear();
  const sim::HostError e = Raised([&] {
    StartJob(
        0x42, kSmall, {}, 4,
        SmpTable({{0, 31, 16}}) + Settings{{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}});
  });
  EXPECT_EQ(e.code, 553u);
}

// ---- V21: blocks used in pairs ----

TEST_F(SmpJob, V21DefaultsOnAWholeDeviceMoveAPairPastABadBlock) {
  m_MaxBad = 64;
  const Geometry g{4096, 2, 8, 2, 16};
  // One partition over the device, 4000 data blocks.
  const BadLists bad = {{{}, {510}, {100, 509, 3708, 3709}, {508}}};
  StartJob(0xd7, g, bad, 4096, SmpTable({{0, 4095 * 2 + 1, 4000 * 2}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  // The pair walk over the whole partition; entries whose block would lie past its End have none.
  auto walk = [&](uint32_t dut, uint32_t l) -> uint32_t {
    const auto& b = bad[dut];
    auto isBad = [&](uint32_t x) { return std::find(b.begin(), b.end(), x) != b.end(); };
    uint32_t c = 0;
    for (uint32_t k = 0;; ++k) {
      if (k >= 509 && k <= 3708) {
        while (isBad(c) || isBad(c + 1)) c += 2;
        if (k == l) return c;
        if (k + 1 == l) return c + 1;
        c += 2;
        ++k;
        continue;
      }
      while (isBad(c)) ++c;
      if (k == l) return c <= 4095 ? c : kUnmapped;
      ++c;
    }
  };
  auto where = [&](uint32_t dut, uint32_t l) { return l < 4000 ? walk(dut, l) : kUnmapped; };
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(509, phys);
  EXPECT_EQ(phys[0], 509u);
  EXPECT_EQ(phys[1], 511u);  // bad 510 moves both 509 and 510 on by two
  EXPECT_EQ(phys[3], 510u);  // bad 508 moved the walk on by one; the pair starts at 510
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(4096, where);
  ExpectReadBack(walk, where);
}

TEST_F(SmpJob, V21PairsPushingDataIntoTheNextPartitionFailTheSocket) {
  // Blocks 0..7 (7 data blocks, 1 spare) around the range 2..5 and blocks 8..15 behind it. One
  // bad block 3 passes the count test but costs two blocks: data block 6 would land on block 8,
  // behind the partition's End, and has no block; the socket fails.
  const Settings range = {{"SWP: Special Range Start Block", 2}, {"SWP: Special Range End Block", 5}};
  StartJob(0xd7, kSmall, {{{}, {3}, {}, {}}}, 32, SmpTable({{0, 31, 28}, {32, 63, 32}}) + range);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.SocketFailed(3));
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 \n"));
  EXPECT_EQ(m_Host.FailReports().size(), 1u);
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(6, phys);
  EXPECT_EQ(phys[1], kUnmapped);
  EXPECT_EQ(phys[0], 6u);
  m_Alg->m_bb_mgr_p->BlockNumTranslate(2, phys);
  EXPECT_EQ(phys[1], 4u);
  EXPECT_EQ(phys[0], 2u);
}

// ---- 0x78: copies of image block 0 in partition 1 ----

TEST_F(SmpJob, OmapCopiesImageBlock0IntoEveryDataBlockOfPartition1) {
  // Partition 1 = blocks 0..3, partition 2 = blocks 4..19 with 12 data blocks.
  const BadLists bad = {{{1}, {}, {3}, {2}}};
  StartJob(0x78, kSmall, bad, 32, SmpTable({{0, 15, 4}, {16, 79, 48}}));
  EXPECT_EQ(Deselected(m_Host, 32), Range(3, 3) + Range(16, 19));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    for (uint32_t l = 0; l < 3; ++l) {
      const uint32_t p = KthGoodFrom(bad[dut], 0, l);
      for (uint32_t page = 0; page < kSmall.pages; ++page)
        EXPECT_EQ(Nand(dut).PageBytes(p, page), ImagePage(0, page)) << dut << " " << l;
    }
    for (uint32_t l = 4; l < 16; ++l) {
      const uint32_t p = KthGoodFrom(bad[dut], 4, l - 4);
      for (uint32_t page = 0; page < kSmall.pages; ++page)
        EXPECT_EQ(Nand(dut).PageBytes(p, page), ImagePage(l, page)) << dut << " " << l;
    }
  }
  // Read alone, each socket gives the copies back at logical blocks 0..2 (as its device holds
  // them, checked above) and the image's blocks from partition 2 on; partition 1's End reads
  // nothing where a bad block pushed its walk past it.
  const std::vector<Part> blocks = {{0, 3, 3}, {4, 19, 12}};
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(blocks, bad[dut], l, true); },
                 [&](uint32_t dut, uint32_t l) { return SmpPhys(blocks, bad[dut], l); },
                 [](uint32_t, uint32_t l, uint32_t) { return l < 3; });
}

TEST_F(SmpJob, OmapTwoBadBlocksInPartition1FailTheSocket) {
  StartJob(0x78, kSmall, {{{}, {0, 3}, {}, {}}}, 32, SmpTable({{0, 15, 4}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.SocketFailed(3));
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 \n"));
}

TEST_F(SmpJob, OmapRefusesAShortWorkSpaceAndAShortImage) {
  m_Host.SetWorkSpaceSize(kSmall.BlockBytes() - 1);
  sim::HostError e = Raised([&] { StartJob(0x78, kSmall, {}, 32, SmpTable({{0, 15, 4}})); });
  EXPECT_EQ(e.code, 545u);
  EXPECT_EQ(e.text, "Work Space not large enough, check Database !!!");
  Destroy();
  m_Host.SetWorkSpaceSize(kSmall.BlockBytes());
  e = Raised([&] { StartJob(0x78, kSmall, {}, 0, SmpTable({{0, 15, 4}})); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "ImageBufGet Failed");
}

}  // namespace
