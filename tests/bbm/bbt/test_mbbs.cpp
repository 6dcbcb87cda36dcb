// The MBBS table scheme in real jobs: in-place groups and skip partitions per socket, both table
// copies byte for byte against pages composed here (2-bit map, signature, version, BCH-4 parity
// by a bit-serial division, physical sector layout), the tables read back at the next power-up
// with a corrupted copy passed over and the version counted up, x16 devices, the limit of
// 8,192 blocks, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/bbt/MbbsModel.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;
using Report = sim::SimHost::FailReport;
using mbbs_model::MbbsTable;
using mbbs_model::MPart;
using mbbs_model::Swapped;
using mbbs_model::TablePage;
using mbbs_model::Tables;
using mbbs_model::Where;

const Geometry kX8{1024, 8, 2048, 64, 8};
const Geometry kX16{1024, 8, 1024, 32, 16};  // the same 2,112-byte page as 16-bit words

class MbbsJob : public PartitionJob {};

const std::vector<MPart> kParts = {{0, 6, 8}, {8, 80, 100}, {108, 500, 900}};
const BadLists kBad = {{{1, 20}, {1023}, {}, {150, 1022, 1023}}};

TEST_F(MbbsJob, GroupsSkipPartitionsAndBothCopies) {
  struct Case {
    Geometry geo;
    std::vector<MPart> parts;
    BadLists bad;
  } cases[] = {
      {kX8, kParts, kBad},
      // A 16-bit device takes the physical page with its byte pairs exchanged.
      {Geometry{128, 8, 1024, 32, 16},
       {{0, 6, 8}, {8, 40, 60}, {68, 30, 50}},
       {{{1, 20}, {127}, {}, {70, 126, 127}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geo.width);
    m_Host.Clear();
    const uint32_t top = c.geo.blocks - 1;
    StartJob(0xf9, c.geo, c.bad, c.geo.blocks, MbbsTable(c.parts));
    auto data = [&](uint32_t b) {
      for (const MPart& p : c.parts)
        if (b >= p.start && b < p.start + p.length) return true;
      return false;
    };
    for (uint32_t b = 0; b <= top; ++b) EXPECT_EQ(m_Host.SectorSelGet(1, b), data(b) || b + 1 >= top) << b;
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    ExpectDevices(
        c.geo.blocks,
        [&](uint32_t dut, uint32_t l) {
          const auto t = Tables(m_Bad[dut], top);
          if (l == top) return t[0];
          if (l == top - 1) return t[1];
          return Where(c.parts, m_Bad[dut], l);
        },
        [&](uint32_t, uint32_t l, uint32_t) { return l + 1 >= top; });
    for (uint32_t dut = 0; dut < 4; ++dut) {
      const auto t = Tables(m_Bad[dut], top);
      for (uint32_t k = 0; k < 2; ++k) {
        const Bytes want = TablePage(m_Bad[dut], k == 1, 0xFF);
        EXPECT_EQ(Nand(dut).PageBytes(t[k], 0), c.geo.width == 16 ? Swapped(want) : want) << dut << " " << k;
        EXPECT_FALSE(Nand(dut).PageProgrammed(t[k], 1));
      }
    }
    // The next power-up reads the tables: DUT0's block 20 only its table knows.
    Nand(0).SetPageBytes(20, 0, Bytes(c.geo.PageBytes(), 0xFF));
    Restart();
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Listed(dut), m_Bad[dut]) << dut;
    Destroy();
  }
}

TEST_F(MbbsJob, TablesAreReadBackWithTheVersionCountedUp) {
  StartJob(0xf9, kX8, kBad, 1024, MbbsTable(kParts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  // DUT0's mark on block 20 is gone: only its table knows. DUT1's first copy (in 1022) is
  // corrupted: its second copy is read.
  Nand(0).SetPageBytes(20, 0, Bytes(2112, 0xFF));
  Bytes broken = Nand(1).PageBytes(1022, 0);
  broken[2080 + 24] = 0x00;  // the signature's first byte
  Nand(1).SetPageBytes(1022, 0, broken);
  // DUT2's table gives blocks 7 and 9 the pairs 01 and 10: neither is a good block's 11.
  Nand(2).SetPageBytes(1023, 0, TablePage({}, false, 0xFF, {{7, 1}, {9, 2}}));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{1, 20}));
  EXPECT_EQ(Listed(1), (std::vector<uint32_t>{1023}));
  EXPECT_EQ(Listed(2), (std::vector<uint32_t>{7, 9}));
  EXPECT_EQ(Listed(3), (std::vector<uint32_t>{150, 1022, 1023}));
  ASSERT_EQ(m_Alg->Erase(), 0u);
  ASSERT_EQ(Program(), 0u);
  // The new tables list what was read back: DUT2's odd pairs become bad blocks' 00.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    const std::vector<uint32_t> listed = dut == 2 ? std::vector<uint32_t>{7, 9} : m_Bad[dut];
    EXPECT_EQ(Nand(dut).PageBytes(Tables(m_Bad[dut])[0], 0), TablePage(listed, false, 0x00)) << dut;
  }
}

TEST_F(MbbsJob, InitVersionAndTableLocation) {
  // Location 1000 with blocks 1000 and 999 bad: the copies go to 998 and 997.
  StartJob(0xf9, kX8, {{{}, {999, 1000}, {}, {}}}, 1024,
           MbbsTable({{0, 6, 8}, {8, 80, 100}}) +
               Settings{{"BB-Table location", 1000}, {"MBBS BCH4: BB-Table Init Version", 7}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(1).PageBytes(998, 0), TablePage({999, 1000}, false, 7));
  EXPECT_EQ(Nand(1).PageBytes(997, 0), TablePage({999, 1000}, true, 7));
  EXPECT_EQ(Nand(0).PageBytes(1000, 0), TablePage({}, false, 7));
}

TEST_F(MbbsJob, SocketFailures) {
  struct Case {
    std::vector<uint32_t> bad;
    Settings extra;
    std::string line;
    std::vector<MPart> parts = kParts;
  } cases[] = {
      {{3, 4, 5}, {}, "Not enough blocks in partition 0 on SKT 3 \n"},
      {{30}, {{"Good Block 0 number", 30}}, "Dut 1 found bad block at 30"},
      // Fifteen bad blocks fit the 16 spare blocks of partition 2, but its data would then reach
      // the table blocks 1023 and 1022.
      {{200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214},
       {},
       "Not enough blocks in partition 2 on SKT 3 \n",
       {{0, 6, 8}, {8, 80, 100}, {108, 900, 916}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    m_Host.Clear();
    m_Host.ResetSockets();
    BadLists bad;
    bad[1] = c.bad;
    StartJob(0xf9, kX8, bad, 1024, MbbsTable(c.parts) + c.extra);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(m_Host.FailReportsOf(3), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
    Destroy();
  }
}

TEST_F(MbbsJob, Refusals) {
  struct Case {
    Geometry geo;
    std::vector<MPart> parts;
    Settings extra;
    const char* text;
  } cases[] = {
      {Geometry{8200, 8, 2048, 64, 8}, kParts, {}, "BBTable format is wrong."},
      {Geometry{8193, 2, 2048, 64, 8}, kParts, {}, "BBTable format is wrong."},  // one past 4 x 2,048
      {Geometry{1024, 8, 512, 16, 8}, kParts, {}, "This BBM only support large page device."},
      {kX8, {{0, 6, 8}, {4, 10, 20}}, {}, "Partition overlap."},
      {kX8, {{0, 9, 8}}, {}, "Partition size too small for data."},
      {kX8, {{0, 5, 8}}, {}, "U-Boot Size must be multiple of Blocks Group."},
      {kX8,
       kParts,
       {{"BB-Table reserved block number", 1}},
       "BB-Table location or reserved block number error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_Host.Clear();
    const auto e = Raised([&] { StartJob(0xf9, c.geo, {}, 16, MbbsTable(c.parts) + c.extra); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
  // The table's 2,048 bytes describe 8,192 blocks: that many are accepted, on either width.
  for (const Geometry& g : {Geometry{8192, 2, 2048, 64, 8}, Geometry{8192, 2, 1024, 32, 16}}) {
    SCOPED_TRACE(g.width);
    m_Host.Clear();
    StartJob(0xf9, g, {}, 16, MbbsTable(kParts));
    EXPECT_TRUE(m_Host.SectorSelGet(1, 8191));
    EXPECT_TRUE(m_Host.SectorSelGet(1, 8190));
    EXPECT_FALSE(m_Host.SectorSelGet(1, 8189));
    Destroy();
  }
}

}  // namespace

namespace {

using partition_test::kUnmapped;

// 0xf3: partition 0 block by block, partitions 1 and 2 by pairs, partition 3 by skip.
TEST_F(MbbsJob, ThreeStrategiesWithoutTable) {
  for (const Geometry& g : {kX8, kX16}) {
    SCOPED_TRACE(g.width);
    m_Host.Clear();
    const std::vector<MPart> parts = {{0, 4, 6}, {6, 6, 10}, {16, 4, 8}, {24, 100, 120}};
    const BadLists bad = {{{2}, {9}, {17, 30}, {}}};
    StartJob(0xf3, g, bad, 1024,
             MbbsTable(parts) + Settings{{"ALG_MBBS: BBS 0 partition", 0}, {"ALG_MBBS: BBS 1 partition", 2}});
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    ExpectDevices(1024, [&](uint32_t dut, uint32_t l) {
      const auto& b = bad[dut];
      auto pair_good = [&](uint32_t x) {
        const uint32_t p = x & ~1u;
        return !Has(b, p) && !Has(b, p + 1);
      };
      if (l < 4) return Has(b, l) ? kUnmapped : l;
      if ((l >= 6 && l < 12) || (l >= 16 && l < 20)) return pair_good(l) ? l : kUnmapped;
      if (l >= 24 && l < 124) return KthGoodFrom(b, 24, l - 24);
      return kUnmapped;
    });
    Destroy();
  }
}

TEST_F(MbbsJob, ThreeStrategiesFailuresAndRefusals) {
  {
    // Partition 1 (pairs 2-3 and 4-5) without a good pair.
    StartJob(0xf3, kX8, {{{}, {}, {2, 5}, {}}}, 1024,
             MbbsTable({{0, 2, 2}, {2, 2, 4}}) + Settings{{"ALG_MBBS: BBS 1 partition", 1}});
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_TRUE(Logged("Not enough blocks in partition 1 on SKT 2 \n"));
    EXPECT_EQ(m_Host.FailReportsOf(2), (std::vector<Report>{{AlgorithmTypes::READ, 0x4, 0, 1}}));
    Destroy();
  }
  struct Case {
    Settings s;
    const char* text;
  } cases[] = {
      {MbbsTable({{0, 2, 2}, {3, 2, 4}}) + Settings{{"ALG_MBBS: BBS 1 partition", 1}},
       "BBS 2 must be aligned to 2."},
      {MbbsTable({{0, 2, 2}}) + Settings{{"ALG_MBBS: BBS 0 partition", 2}, {"ALG_MBBS: BBS 1 partition", 1}},
       "BBS Partition index error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_Host.Clear();
    m_Host.ResetSockets();
    const auto e = Raised([&] { StartJob(0xf3, kX8, {}, 16, c.s); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

}  // namespace
