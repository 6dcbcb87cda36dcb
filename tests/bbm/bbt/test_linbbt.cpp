// "Multi-Partition w NFC an BBT" in real jobs: the partitions skip-mapped inside their ranges,
// the table page on the first good block after the last partition (byte for byte against the
// page composed from the format), a socket without such a block failed, bad blocks zero-filled,
// too many bad blocks, the refused settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/bbt/BBMgr_NFC_GMPF_LinBBT.h"
#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/test_bbm_fixture.h"

namespace {

using namespace partition_test;
using Report = sim::SimHost::FailReport;

const Geometry kX8{1024, 8, 2048, 64, 8};
const Geometry kSmall{64, 4, 2048, 64, 8};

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

TEST_F(LinBbtJob, SocketFailuresAtPowerUp) {
  struct Case {
    const char* what;
    BadLists bad;
    std::vector<Part> parts;
    std::vector<std::string> lines;
    uint8_t failed;  // DUT bits
  } cases[] = {
      {"more bad blocks than allowed",
       {{{}, {10, 11, 12}, {}, {}}},
       {{0, 29, 20}},
       {"Found too many bad blocks: 3, on DUT3, max allowed is 2 \n"},
       0x2},
      // A Length above the partition's size leaves no spare blocks on any socket.
      {"Length above the partition's size",
       {},
       {{0, 9, 12}, {20, 29, 5}},
       {"Not enough blocks in partition 0 on DUT4 \n", "Not enough blocks in partition 0 on DUT1 \n"},
       0xF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.Clear();
    m_Host.ResetSockets();
    m_MaxBad = 2;
    StartJob(0xa0, kSmall, c.bad, 64, QmpTable(c.parts));
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    for (const std::string& l : c.lines) EXPECT_TRUE(Logged(l)) << l;
    for (uint32_t dut = 0; dut < 4; ++dut) {
      const int socket = static_cast<int>(4 - dut);
      if ((c.failed >> dut & 1u) == 0) {
        EXPECT_FALSE(m_Host.SocketFailed(socket)) << socket;
        continue;
      }
      EXPECT_EQ(m_Host.FailReportsOf(socket),
                (std::vector<Report>{{AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1}}));
    }
    Destroy();
  }
}

TEST_F(LinBbtJob, Refusals) {
  struct Case {
    const char* what;
    Geometry geo;
    Settings settings;
    const char* text;
  } cases[] = {
      {"End beyond the device", kSmall, QmpTable({{0, 65, 1}}), "Partition End Address exceeds device size."},
      {"Start beyond the device", kSmall, QmpTable({{65, 60, 1}}),
       "Partition Start Address is invalid value."},
      {"negative Start", kSmall, QmpTable({{0x80000000u, 10, 1}}),
       "Partition Start Address is invalid value."},
      {"data beyond the device", kSmall, QmpTable({{60, 63, 5}}), "Partition Length is invalid value."},
      {"a partition key missing", kSmall, QmpTable({{0, 9, 5}}, "QMP Partition", 15),
       "Missing parameter: QMP Partition 16 Start"},
      {"pages below one sector", Geometry{64, 4, 256, 8, 8}, QmpTable({{0, 9, 5}}),
       "Device geometry not supported by the BB-table page."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(0xa0, c.geo, {}, 64, c.settings); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
  // A partition that fills its range exactly is accepted.
  m_Host.Clear();
  StartJob(0xa0, kSmall, {}, 64, QmpTable({{0, 9, 10}}));
  EXPECT_TRUE(m_Host.SectorSelGet(1, 9));
  EXPECT_TRUE(m_Host.SectorSelGet(1, 10));  // the table block
}

}  // namespace

namespace {

// Refusals no job description reaches: a data width other than 8 or 16 bits, a host that has no
// page buffer left.
class LinBbtInit : public bbm_test::BbmTest {
 protected:
  BBMgr_NFC_GMPF_LinBBT* Scheme(uint8_t width) {
    for (const auto& kv : QmpTable({{0, 9, 5}})) host.SetValue(kv.first, kv.second);
    return Make<BBMgr_NFC_GMPF_LinBBT>(bbm_test::BB_SCHEME_PARAMS{
        64, 64, 4, 4, 2048u * 8 / width, 64u * 8 / width, &host, width, 0, 0, 0, 0, 0});
  }
};

TEST_F(LinBbtInit, WidthAndMemoryRefusals) {
  const sim::HostError w = bbm_test::Raised([&] { Scheme(32)->Initialize(); });
  EXPECT_EQ(w.code, 553u);
  EXPECT_EQ(w.text, "device data width specified niether 16 nor 8!?");
  BBMgr_NFC_GMPF_LinBBT* s = Scheme(8);
  host.FailMemBufGetAt(1);
  const sim::HostError m = bbm_test::Raised([&] { s->Initialize(); });
  EXPECT_EQ(m.code, 553u);
  EXPECT_EQ(m.text, "No Enough memory allocated\n");
}

}  // namespace
