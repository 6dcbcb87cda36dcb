// "Skip Tirel": each socket's partition head in page 0 of logical block 0 (entries, marker, the
// sectors' parity against a bit-serial model of the code), the skip placement of everything else,
// the contiguity check, the nine required entries and the page-size refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/partition/PartitionJob.h"
#include "bbm/partition/WriterBch.h"

namespace {

using namespace partition_test;

TEST(WriterBchModel, ReproducesTheHeadsCheckValue) {
  std::vector<uint8_t> data(512, 0);
  data[0] = 'a';
  data[1] = 'b';
  data[2] = 'c';
  EXPECT_EQ(
      writer_test::HeadParity(data.data()),
      (std::vector<uint8_t>{0x73, 0x8D, 0x2F, 0x17, 0x14, 0x2E, 0x8A, 0x1C, 0xEA, 0x1D, 0x9C, 0x56, 0xAF}));
}

// The skip walk from block 0.
uint32_t Skip(const std::vector<uint32_t>& bad, uint32_t l) {
  uint32_t low = 0, p = l;
  for (;;) {
    uint32_t n = 0;
    for (uint32_t b : bad) n += b >= low && b <= p ? 1u : 0u;
    if (n == 0) return p;
    low = p + 1;
    p += n;
  }
}
void Le32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

const Geometry kBuild{1024, 64, 1024, 32, 16};  // 2,048 + 64 bytes a page
const std::vector<Part> kNine = {{0, 1, 1},   {2, 3, 1},    {4, 9, 4},    {10, 19, 8},    {20, 29, 8},
                                 {30, 39, 8}, {40, 59, 16}, {60, 79, 16}, {80, 1003, 900}};

class TirelJob : public PartitionJob {
 protected:
  TirelJob() { m_MaxBad = 20; }
};

class TirelHeadJob : public TirelJob, public ::testing::WithParamInterface<Geometry> {};

TEST_P(TirelHeadJob, EachSocketsHeadInPageZero) {
  const Geometry g = GetParam();
  const BadLists bad = {{{}, {3}, {1, 2, 45}, {500, 1003}}};
  // On a 16-bit device the marker's first byte lies in spare word 0, where the image check of
  // the algorithm looks for a bad-block mark.
  StartJob(0x10b, g, bad, 4, QmpTable(kNine) + Settings{{"Check BB Marker In DataFile", 0}});
  try {
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_TRUE(m_Host.FailReports().empty());
    ASSERT_EQ(Program(), 0u);
  } catch (const sim::HostError& e) {
    FAIL() << e.code << " " << e.text << " " << e.file << ":" << e.line;
  }
  EXPECT_EQ(Verify(), 0u);
  const uint32_t bs = 64 * 2048;
  const char* names[] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "TirelFS"};
  for (uint32_t dut = 0; dut < 4; ++dut) {
    std::vector<uint8_t> want(g.PageBytes(), 0xFF);
    std::fill(want.begin(), want.begin() + 428, 0);
    want[0] = 0xAD;
    want[1] = 0xF1;
    want[2] = 0x05;
    want[3] = 0xB0;
    Le32(want, 4, 9);
    uint32_t start = Skip(bad[dut], 0) * bs;
    for (uint32_t j = 0; j < 9; ++j) {
      const uint32_t size = (Skip(bad[dut], kNine[j].end) - start / bs + 1) * bs;
      Le32(want, 8 + 28 * j, start);
      Le32(want, 12 + 28 * j, kNine[j].length * bs);
      Le32(want, 16 + 28 * j, size);
      std::memcpy(&want[20 + 28 * j], names[j], std::strlen(names[j]));
      start += size;
    }
    want[2048 + 1] = 0x85;
    want[2048 + 2] = 0x19;
    for (uint32_t j = 0; j < 4; ++j) {
      const auto parity = writer_test::HeadParity(&want[512 * j]);
      std::copy(parity.begin(), parity.end(), want.begin() + 2048 + 16 * j + 3);
    }
    EXPECT_EQ(Nand(dut).PageBytes(0, 0), want) << "DUT " << dut;
    // The rest of logical block 0 and the other data blocks are the image's, skipped.
    for (uint32_t p = 1; p < 64; ++p) ASSERT_EQ(Nand(dut).PageBytes(0, p), ImagePage(0, p)) << p;
    for (uint32_t p = 0; p < 64; ++p)
      ASSERT_EQ(Nand(dut).PageBytes(Skip(bad[dut], 2), p), ImagePage(2, p)) << dut << " " << p;
  }
  // Each socket read alone: logical block 0 page 0 is that socket's head (as its device holds it,
  // checked above), the other data blocks the image's, skipped; the blocks behind a partition's
  // data, never programmed, read erased.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return Skip(bad[dut], l); },
                 [&](uint32_t dut, uint32_t l) {
                   const bool data = std::any_of(kNine.begin(), kNine.end(), [&](const Part& p) {
                     return l >= p.start && l < p.start + p.length;
                   });
                   return data ? Skip(bad[dut], l) : kUnmapped;
                 },
                 [](uint32_t, uint32_t l, uint32_t page) { return l == 0 && page == 0; });
  // Socket 2 (DUT 2, bad 1 and 2): partition 0 ends on block 3, so entry 1 starts at 4 blocks.
  EXPECT_EQ(Nand(2).PageBytes(0, 0)[8 + 28 + 0], 0x00);
  EXPECT_EQ(Nand(2).PageBytes(0, 0)[8 + 28 + 2], 0x08);  // 4 * 0x20000 = 0x80000
}

INSTANTIATE_TEST_SUITE_P(Geometries, TirelHeadJob, ::testing::Values(kBuild, Geometry{1024, 64, 2048, 64, 8}),
                         [](const auto& info) {
                           return info.param.width == 16 ? std::string("X16") : std::string("X8");
                         });

TEST_F(TirelJob, NonContiguousTableIsRefused) {
  std::vector<Part> parts = kNine;
  parts[0] = {0, 9, 8};
  parts[1] = {11, 20, 8};
  const sim::HostError e = Raised([&] { StartJob(0x10b, kBuild, {}, 4, QmpTable(parts)); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_EQ(e.text, "");
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"BBMgr_Skip_Tirel::Initialize===> Partition table check failed!",
                                      "Partition 1 start 11 not contiguous with Parition 0 end 9\n"}));
}

TEST_F(TirelJob, Refusals) {
  struct Case {
    Geometry geo;
    Settings settings;
    const char* text;
  } cases[] = {
      // Eight partitions: the head has nine entries.
      {kBuild, QmpTable(std::vector<Part>(kNine.begin(), kNine.begin() + 8)),
       "Missing parameter: QMP Partition 9 Start"},
      {{1024, 64, 256, 8, 16}, QmpTable(kNine), "Page Size is not supported"},
      {{1024, 64, 1024, 16, 16}, QmpTable(kNine), "Page Size is not supported"},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(0x10b, c.geo, {}, 4, c.settings); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
  m_Host.Clear();
  Settings s = QmpTable(kNine);
  s.erase(s.begin() + 3 * 8 + 1);  // "QMP Partition 9 End"
  const sim::HostError e = Raised([&] { StartJob(0x10b, kBuild, {}, 4, s); });
  EXPECT_EQ(e.text, "Missing parameter: QMP Partition 9 End");
}

TEST_F(TirelJob, DestructorLinesAndBuffers) {
  StartJob(0x10b, kBuild, {}, 4, QmpTable(kNine));
  m_Rt.ClearDebugText();
  Destroy();
  const std::string dbg = m_Rt.DebugText();
  EXPECT_NE(dbg.find("BBMgr_Skip: dtor\nBBMgr_Skip: dtor\n"), std::string::npos) << dbg;
}

}  // namespace
