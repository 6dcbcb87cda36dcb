// "Multi-Partition w NFC an BBT" in real jobs: the partitions skip-mapped inside their ranges,
// the table page on the first good block after the last partition (byte for byte against the
// page composed from the format), a socket without such a block failed, bad blocks zero-filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Report = sim::SimHost::FailReport;

const Geometry kX8{1024, 8, 2048, 64, 8};


class LinBbtJob : public PartitionJob {};

TEST_F(LinBbtJob, TableOnTheFirstGoodBlockAfterThePartitions) {
  const std::vector<Part> parts = {{0, 99, 90}, {100, 199, 50}};
  const BadLists bad = {{{}, {200, 201}, {5, 120}, {}}};
  StartJob(0xa0, kX8, bad, 1024, QmpTable(parts));
  EXPECT_TRUE(m_Host.SectorSelGet(1, 200));
  EXPECT_FALSE(m_Host.SectorSelGet(1, 201));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    for (uint32_t l = 0; l < 140; ++l) {
      if (l >= 90 && l < 100) continue;
      const uint32_t p = l < 90 ? KthGoodFrom(bad[dut], 0, l) : KthGoodFrom(bad[dut], 100, l - 100);
      ASSERT_EQ(Nand(dut).PageBytes(p, 1), ImagePage(l, 1)) << dut << " " << l;
    }
    const uint32_t t = KthGoodFrom(bad[dut], 200, 0);
    const auto page = Nand(dut).PageBytes(t, 0);
    EXPECT_EQ(page, bbt_model::SectorPage(2112, false, bad[dut], false, {0, 1, 2, 3})) << dut;
    EXPECT_FALSE(Nand(dut).PageProgrammed(t, 1));
    // Bad blocks are filled with zeros.
    for (uint32_t b : bad[dut]) EXPECT_EQ(Nand(dut).PageBytes(b, 1), std::vector<uint8_t>(2112, 0)) << b;
  }
  // Each socket read alone gives the partitions' image blocks back at their logical places.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u) << dut;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t l = 0; l < 140; ++l) {
      if (l >= 90 && l < 100) continue;
      for (uint32_t page = 0; page < kX8.pages; ++page)
        ASSERT_EQ(PageOf(back, l, page), ImagePage(l, page)) << dut << " " << l << " " << page;
    }
  }
}

TEST_F(LinBbtJob, NoGoodBlockLeftForTheTableFailsTheSocket) {
  StartJob(0xa0, kX8, {{{}, {}, {1021, 1022, 1023}, {}}}, 1024, QmpTable({{0, 99, 90}, {100, 1020, 50}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("No good block for the BB table on DUT2"));
  EXPECT_EQ(m_Host.FailReportsOf(2), (std::vector<Report>{{AlgorithmTypes::READ, 0x4, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(0).PageBytes(1021, 0), bbt_model::SectorPage(2112, false, {}, false, {0, 1, 2, 3}));
}

}  // namespace
