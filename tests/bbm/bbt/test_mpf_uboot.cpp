// "Multiple Partition Uboot" in real jobs: the generic partitions, the one-page table copies in
// the last two blocks byte for byte against pages composed here (map, spare signature, the
// Reed-Solomon parity of each sub-page by the test's register model), a socket with a bad table
// block failed, data pushed onto a table block, the page-check scan at the next power-up,
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using bbt_model::Bytes;
using Report = sim::SimHost::FailReport;

const Geometry kX8{1024, 8, 2048, 64, 8};
const std::vector<Part> kParts = {{0, 99, 90}, {100, 199, 50}};
// The table's signature lies at spare byte 0, where the factory mark of these pages is: the job
// turns the image mark check off, as every job with this scheme on large pages does.
const Settings kNoMarkCheck = {{"Check BB Marker In DataFile", 0}};

Bytes UbootPage(const std::vector<uint32_t>& bad, bool mirror, bool x16 = false) {
  Bytes p(2112, 0xFF);
  for (uint32_t n : bad) p[n / 4] &= static_cast<uint8_t>(~(3u << (2 * (n % 4))));
  const char* sig = mirror ? "1tbB" : "Bbt0";
  std::copy(sig, sig + 4, p.begin() + 2048);
  p[2052] = 0x01;
  if (x16) bbt_model::SwapPairs(p);
  const bbt_model::RsModel rs;
  for (uint32_t s = 0; s < 4; ++s) {
    uint8_t sector[528];
    std::copy_n(p.data() + 512 * s, 512, sector);
    std::copy_n(p.data() + 2048 + 16 * s, 16, sector + 512);
    const auto par = rs.Parity(sector);
    std::copy(par.begin(), par.end(), p.begin() + 2048 + 16 * s + 7);
  }
  return p;
}

class UbootJob : public PartitionJob {};

TEST_F(UbootJob, TablesInTheLastTwoBlocksAndPageChecksAtPowerUp) {
  const BadLists bad = {{{5}, {1022}, {}, {150, 1000}}};
  StartJob(0xb8, kX8, bad, 1024, QmpTable(kParts) + kNoMarkCheck);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Device failed due to bad block in table area: skt:3 blkNum:1022"));
  EXPECT_EQ(m_Host.FailReportsOf(3), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut : {0u, 2u, 3u}) {
    EXPECT_EQ(Nand(dut).PageBytes(1023, 0), UbootPage(bad[dut], false)) << dut;
    EXPECT_EQ(Nand(dut).PageBytes(1022, 0), UbootPage(bad[dut], true)) << dut;
    EXPECT_FALSE(Nand(dut).PageProgrammed(1023, 1));
    for (uint32_t l = 0; l < 150; ++l) {
      if (l >= 90 && l < 100) continue;
      const uint32_t p = l < 90 ? KthGoodFrom(bad[dut], 0, l) : KthGoodFrom(bad[dut], 100, l - 100);
      ASSERT_EQ(Nand(dut).PageBytes(p, 2), ImagePage(l, 2)) << dut << " " << l;
    }
    const auto read = bbt_model::ReadTable(Nand(dut).PageBytes(1023, 0), false, 2048, "Bbt0", false, 1024);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, std::set<uint32_t>(bad[dut].begin(), bad[dut].end()));
  }
  // Each socket still in the job, read alone, gives the partitions' image blocks back.
  for (uint32_t dut : {0u, 2u, 3u}) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u) << dut;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t l = 0; l < 150; ++l) {
      if (l >= 90 && l < 100) continue;
      for (uint32_t page = 0; page < kX8.pages; ++page)
        ASSERT_EQ(PageOf(back, l, page), ImagePage(l, page)) << dut << " " << l << " " << page;
    }
  }
  // The next power-up finds the marks by page checks.
  Destroy();
  m_Host.ResetSockets();
  m_Host.SetValue("bad block detection", 1);
  Start(m_Desc);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Listed(dut), bad[dut]) << dut;
}

TEST_F(UbootJob, SixteenBitTablesAreSwappedAndStayGoodAtTheNextScan) {
  const BadLists bad = {{{7}, {}, {}, {300}}};
  StartJob(0xb8, {1024, 8, 1024, 32, 16}, bad, 1024, QmpTable(kParts) + kNoMarkCheck);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(0).PageBytes(1023, 0), UbootPage(bad[0], false, true));
  EXPECT_EQ(Nand(3).PageBytes(1022, 0), UbootPage(bad[3], true, true));
  Destroy();
  m_Host.SetValue("bad block detection", 1);
  Start(m_Desc);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Listed(dut), bad[dut]) << dut;
}

// A partition whose End reaches the table blocks: bad blocks in its range push its data onto dev-2
// or dev-1, which fails that socket once with the shortage line; the others are programmed.
TEST_F(UbootJob, DataPushedOntoATableBlockFailsTheSocketOnce) {
  const std::vector<Part> parts = {{0, 99, 90}, {100, 1023, 922}};
  // DUT 1: 1021 on 1022; DUT 2: 1020 and 1021 on 1022 and 1023; DUT 3: bad blocks in partition 0.
  const BadLists bad = {{{}, {500}, {150, 600}, {5, 95}}};
  StartJob(0xb8, kX8, bad, 1024, QmpTable(parts) + kNoMarkCheck);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s : {2, 3}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT" + std::to_string(s) + " \n"));
    const uint8_t bit = static_cast<uint8_t>(1u << (4 - s));
    EXPECT_EQ(m_Host.FailReportsOf(s), (std::vector<Report>{{AlgorithmTypes::READ, bit, 0, 1}}));
  }
  for (int s : {1, 4}) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(
      1024,
      [&](uint32_t dut, uint32_t l) {
        if (dut == 1 || dut == 2) return kUnmapped;
        return l >= 1022 ? l : QmpPhys(parts, bad[dut], l);
      },
      [](uint32_t, uint32_t l, uint32_t) { return l >= 1022; });
  for (uint32_t dut : {0u, 3u}) {
    EXPECT_EQ(Nand(dut).PageBytes(1021, 0), ImagePage(1021, 0)) << dut;
    EXPECT_EQ(Nand(dut).PageBytes(1023, 0), UbootPage(bad[dut], false)) << dut;
    EXPECT_EQ(Nand(dut).PageBytes(1022, 0), UbootPage(bad[dut], true)) << dut;
  }
}

TEST_F(UbootJob, RefusedSettings) {
  struct Case {
    Geometry geo;
    std::vector<Part> parts;
    const char* text;
  } cases[] = {
      {{4096, 4, 512, 16, 8},
       {{0, 99, 90}},
       "Bad block manager does not support creating tables larger than 1 page."},
      {kX8, {{0, 99, 90}, {100, 1023, 923}}, "Partition data reaches the BB table blocks."},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(0xb8, c.geo, {}, 4, QmpTable(c.parts)); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

}  // namespace
