// "V8200 Multiple Partition style" in real jobs: partitions per socket, the signature and table
// pages of the last good block byte for byte against pages composed here (the parity by a
// bit-serial division by the BCH generator built here from GF(2^13)), the fixed parity strings of
// the format, the table block below bad top blocks, data landing on it, the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/bbt/BBMgr_V8200_MPF_BBT.h"
#include "bbm/bbt/V8200Model.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;
using Report = sim::SimHost::FailReport;
using v8200_model::SignaturePage;
using v8200_model::Swapped;
using v8200_model::TablePage;

const Geometry kX8{1024, 8, 2048, 64, 8};
const Geometry kX16{1024, 8, 1024, 32, 16};

TEST(V8200Code, ReproducesTheFormatsFixedParityStrings) {
  const Bytes sig = SignaturePage();
  EXPECT_EQ(Bytes(sig.begin() + 512, sig.begin() + 519), (Bytes{0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0}));
  for (int k = 1; k < 4; ++k)
    EXPECT_EQ(Bytes(sig.begin() + 519 * k + 512, sig.begin() + 519 * k + 519),
              (Bytes{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
  EXPECT_EQ(Bytes(sig.begin() + 2105, sig.end()), (Bytes{0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0}));
  const Bytes table = TablePage({});
  EXPECT_EQ(Bytes(table.begin() + 2105, table.end()), (Bytes{0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90}));
  // The scheme's routine agrees with the model on a page with entries.
  Bytes page = TablePage({3, 700});
  Bytes mine = page;
  BBMgr_V8200_MPF_BBT::MakeSpare(mine.data());
  EXPECT_EQ(mine, page);
}

class V8200Job : public PartitionJob {};

const std::vector<Part> kParts = {{0, 299, 280}, {300, 999, 500}};

TEST_F(V8200Job, PartitionsAndTablePerSocket) {
  // Entries 255, 256 and 257 sit at page bytes 511, 520 and 522 (chunk 1 starts at 519).
  const BadLists bad = {{{255, 256, 257}, {1023}, {}, {10, 1021, 1022, 1023}}};
  StartJob(0x75, kX8, bad, 1024, QmpTable(kParts, "SMP Partition"));
  for (uint32_t b = 0; b < 1024; ++b)
    EXPECT_EQ(m_Host.SectorSelGet(1, b), b < 280 || (b >= 300 && b < 800) || b == 1023) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  const uint32_t top[4] = {1023, 1022, 1023, 1020};
  ExpectDevices(
      1024,
      [&](uint32_t dut, uint32_t l) {
        if (l < 280) return KthGoodFrom(bad[dut], 0, l);
        if (l >= 300 && l < 800) return KthGoodFrom(bad[dut], 300, l - 300);
        if (l == 1023) return top[dut];
        return kUnmapped;
      },
      [](uint32_t, uint32_t l, uint32_t page) { return l == 1023 && page < 2; });
  for (uint32_t dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(Nand(dut).PageBytes(top[dut], 0), SignaturePage()) << dut;
    EXPECT_EQ(Nand(dut).PageBytes(top[dut], 1), TablePage(bad[dut])) << dut;
  }
  const Bytes t0 = Nand(0).PageBytes(1023, 1);
  EXPECT_EQ(t0[511], 0x3F);
  EXPECT_EQ(t0[520], 0x3F);
  EXPECT_EQ(t0[522], 0x3F);
  // Each socket read alone: the image blocks at their logical places, and the table block's
  // signature and table pages as the device holds them.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u) << dut;
    ASSERT_EQ(back.size(), m_Image.size());
    EXPECT_EQ(PageOf(back, 1023, 0), SignaturePage()) << dut;
    EXPECT_EQ(PageOf(back, 1023, 1), TablePage(bad[dut])) << dut;
    for (uint32_t l = 0; l < 1024; ++l) {
      if ((l >= 280 && l < 300) || (l >= 800 && l < 1023)) continue;
      for (uint32_t page = l == 1023 ? 2 : 0; page < kX8.pages; ++page)
        ASSERT_EQ(PageOf(back, l, page), ImagePage(l, page)) << dut << " " << l << " " << page;
    }
  }
}

TEST_F(V8200Job, SixteenBitDeviceGetsBothPagesPairSwapped) {
  StartJob(0x75, kX16, {{{}, {7}, {}, {}}}, 1024, QmpTable(kParts, "SMP Partition"));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(1).PageBytes(1023, 0), Swapped(SignaturePage()));
  EXPECT_EQ(Nand(1).PageBytes(1023, 1), Swapped(TablePage({7})));
  // A second Initialize of the same object leaves the signature page as it was.
  m_Alg->m_bb_mgr_p->Initialize();
  auto* s = static_cast<BBMgr_V8200_MPF_BBT*>(m_Alg->m_bb_mgr_p);
  EXPECT_EQ(s->m_signature, Swapped(SignaturePage()));
}

TEST_F(V8200Job, SocketFailures) {
  struct Case {
    std::vector<uint32_t> bad;
    std::vector<Part> parts;
    std::string line;
  } cases[] = {
      {{20, 21, 22, 23}, kParts, "There are 4 bad blocks straight on SKT 3 \n"},
      {{1020, 1022, 1023, 1021 - 100}, kParts, ""},  // three of the top four bad: table in 1020
      {{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21}, kParts, ""},
      {{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41},
       kParts,
       "Not enough blocks in partition 0 on SKT 3 \n"},
      // The last partition's data runs onto the table block of that socket.
      {{1000, 1001}, {{0, 299, 280}, {300, 1023, 722}}, "Not enough blocks in partition 1 on SKT 3 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    m_Host.Clear();
    m_Host.ResetSockets();
    BadLists bad;
    bad[1] = c.bad;
    std::sort(bad[1].begin(), bad[1].end());
    StartJob(0x75, kX8, bad, 1024, QmpTable(c.parts, "SMP Partition"));
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    if (c.line.empty()) {
      EXPECT_TRUE(m_Host.FailReports().empty());
    } else {
      EXPECT_TRUE(Logged(c.line));
      EXPECT_EQ(m_Host.FailReportsOf(3), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
    }
    Destroy();
  }
}

// The last four blocks all bad are four in a row: that line fails the socket, and the missing
// table block is not reported a second time.
TEST_F(V8200Job, NoGoodBlockAmongTheLastFourFailsOnce) {
  m_MaxBad = 8;
  StartJob(0x75, Geometry{64, 8, 2048, 64, 8}, {{{}, {}, {60, 61, 62, 63}, {}}}, 64,
           QmpTable({{0, 39, 30}}, "SMP Partition"));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("There are 4 bad blocks straight on SKT 2 \n"));
  EXPECT_FALSE(Logged("There is no block for the bad block table on SKT 2. \n"));
  EXPECT_EQ(m_Host.FailReportsOf(2).size(), 1u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(1).PageBytes(63, 1), TablePage({}));
}

TEST_F(V8200Job, DebugPrintsFollowTheJob) {
  auto count = [&](const std::string& line) {
    const std::string t = m_Rt.DebugText();
    size_t n = 0;
    for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + line.size())) ++n;
    return n;
  };
  m_Rt.ClearDebugText();
  StartJob(0x75, kX8, {{{7}, {}, {}, {}}}, 1024, QmpTable(kParts, "SMP Partition"));
  const std::string init = m_Rt.DebugText();
  const size_t ctor = init.find("BBMgr_V8200_MPF_BBT: ctor\n");
  const size_t ini = init.find("BBMgr_V8200_MPF_BBT: Initialize\n");
  const size_t first = init.find("Write the signature in the 1st page of the last block.\n");
  ASSERT_NE(ctor, std::string::npos);
  ASSERT_NE(ini, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(ctor, ini);
  EXPECT_LT(ini, first);
  EXPECT_EQ(count("Write the signature in the 1st page of the last block.\n"), 1u);
  EXPECT_EQ(count("Write the signature in the 2nd page of the last block.\n"), 4u);  // one per socket
  // A second Initialize builds nothing again.
  m_Alg->m_bb_mgr_p->Initialize();
  EXPECT_EQ(count("BBMgr_V8200_MPF_BBT: Initialize\n"), 2u);
  EXPECT_EQ(count("Write the signature in the 1st page of the last block.\n"), 1u);
  EXPECT_EQ(count("Write the signature in the 2nd page of the last block.\n"), 4u);

  m_Rt.ClearDebugText();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::string up = m_Rt.DebugText();
  const size_t notify = up.find("BBMgr_V8200_MPF_BBT: BadBlocksReadNotify\n");
  const size_t map = up.find("BBMgr_V8200_MPF_BBT: MapBlocks\n");
  ASSERT_NE(notify, std::string::npos);
  ASSERT_NE(map, std::string::npos);
  EXPECT_LT(notify, map);
  EXPECT_EQ(count("BBMgr_V8200_MPF_BBT: PageDataGet : MakeSpare\n"), 4u);  // each socket's table
  EXPECT_EQ(count("BBMgr_V8200_MPF_BBT: PageDataGet : 1st page\n"), 0u);

  m_Rt.ClearDebugText();
  ASSERT_EQ(Program(), 0u);
  EXPECT_GE(count("BBMgr_V8200_MPF_BBT: PageDataGet : 1st page\n"), 1u);
  EXPECT_GE(count("BBMgr_V8200_MPF_BBT: PageDataGet : 2nd page\n"), 1u);
  EXPECT_EQ(count("BBMgr_V8200_MPF_BBT: MapBlocks\n"), 0u);
}

TEST_F(V8200Job, Refusals) {
  struct Case {
    Geometry geo;
    std::vector<Part> parts;
    const char* text;
  } cases[] = {
      {Geometry{2048, 8, 2048, 64, 8}, kParts, "Not supported NAND GEOMETRY "},
      {Geometry{1024, 8, 512, 16, 8}, kParts, "Not supported NAND GEOMETRY "},
      {kX8, {{kUnmapped, kUnmapped, 0}, {300, 999, 500}}, "Partition 2 is used after an unused partition."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_Host.Clear();
    const auto e = Raised([&] { StartJob(0x75, c.geo, {}, 16, QmpTable(c.parts, "SMP Partition")); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

}  // namespace
