// The QMP partition map ("Qualcomm Multiple Partition style" and its two other names): the
// deselection of everything outside the partitions' data, the per-socket maps and where each
// socket's blocks land in real jobs, the shortage line and failure, the table refusals, and the
// assertions at the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/partition/BBMgr_QualcommMPF.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/test_bbm_fixture.h"

namespace {

using namespace partition_test;
using Report = sim::SimHost::FailReport;

// ---- Real jobs ----

const Geometry kGeo{64, 4, 256, 8};  // x16, 512 + 16 bytes a page
const std::vector<Part> kParts = {{0, 9, 8}, {10, 29, 16}, {30, 63, 30}};

struct MapCase {
  const char* name;
  uint32_t scheme;
  BadLists bad;
  std::vector<int> failed_sockets;  // socket numbers
  std::vector<std::string> lines;   // shortage lines expected in the event log
};

class QmpMapJob : public PartitionJob, public ::testing::WithParamInterface<MapCase> {
 protected:
  QmpMapJob() { m_MaxBad = 8; }
};

TEST_P(QmpMapJob, EachSocketsPartitionsLandOnItsOwnGoodBlocks) {
  const MapCase& c = GetParam();
  StartJob(c.scheme, kGeo, c.bad, 64, QmpTable(kParts));
  EXPECT_EQ(typeid(*m_Alg->m_bb_mgr_p), typeid(BBMgr_QualcommMPF));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (const std::string& l : c.lines) EXPECT_TRUE(Logged(l)) << l;
  std::vector<int> failed;
  for (int s = 1; s <= 4; ++s) {
    if (m_Host.SocketFailed(s)) failed.push_back(s);
  }
  EXPECT_EQ(failed, c.failed_sockets);
  for (int s : c.failed_sockets) {
    EXPECT_EQ(m_Host.FailReportsOf(s),
              (std::vector<Report>{{AlgorithmTypes::READ, uint8_t(1u << (4 - s)), 0, 1}}));
  }
  if (c.failed_sockets.size() == 4) return;
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  // Byte for byte: each partition's data on that socket's good blocks of its range, nothing
  // anywhere else (spare room, bad blocks, failed sockets).
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) {
    if (m_Host.SocketFailed(static_cast<int>(4 - dut))) return kUnmapped;
    return QmpPhys(kParts, c.bad[dut], l);
  });
  // Each passing socket read alone: its data blocks are the image's; the spare room behind a
  // partition's data reads the blocks its walk goes on to (erased, or the next partition's data
  // where bad blocks pushed the walk into it); the last spare blocks, pushed past the device, read
  // nothing.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(kParts, c.bad[dut], l); },
                 [&](uint32_t dut, uint32_t l) { return QmpPhys(kParts, c.bad[dut], l); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpMapJob,
    ::testing::Values(MapCase{"NoBadBlocks", 0x1a, {}, {}, {}},
                      // Bad 3 and 4: logical 3 -> 5 ... 7 -> 9; two bad blocks fit the two spare blocks.
                      MapCase{"RunOfTwoInsidePartition0", 0x1a, {{{3, 4}, {}, {12}, {29, 30, 63}}}, {}, {}},
                      // Blocks 8 and 9 (spare room) bad: nothing moves.
                      MapCase{"SpareRoomBad", 0xa7, {{{8, 9}, {28, 29}, {}, {62, 63}}}, {}, {}},
                      // Three bad blocks in partition 0 on socket index 0 only.
                      MapCase{"ShortageOnSocket4",
                              0x100,
                              {{{1, 3, 5}, {3, 4}, {}, {}}},
                              {4},
                              {"Not enough blocks in partition 0 on SKT 4 \n"}},
                      // Five bad in partition 1 (four spare) on DUT 2: socket 2, partition index 1.
                      MapCase{"ShortageInSecondPartition",
                              0x1a,
                              {{{}, {}, {10, 11, 20, 21, 29}, {5}}},
                              {2},
                              {"Not enough blocks in partition 1 on SKT 2 \n"}}),
    [](const auto& info) { return std::string(info.param.name); });

class QmpJob : public PartitionJob {
 protected:
  QmpJob() { m_MaxBad = 8; }
};

TEST_F(QmpJob, BadBlocksOutsideEveryPartitionNeitherCountNorShift) {
  // Partitions (2, 9, 6) and (20, 39, 18): blocks 0-1, 10-19 and 40-63 are outside.
  const std::vector<Part> parts = {{2, 9, 6}, {20, 39, 18}};
  const BadLists bad = {{{1, 10, 11, 12, 19}, {40, 41, 42, 63}, {}, {15}}};
  StartJob(0x1a, kGeo, bad, 64, QmpTable(parts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(2, phys);
  EXPECT_EQ(phys[0], 2u);
  m_Alg->m_bb_mgr_p->BlockNumTranslate(20, phys);
  EXPECT_EQ(phys[0], 20u);
  // A logical block outside every partition has no block on any socket.
  m_Alg->m_bb_mgr_p->BlockNumTranslate(15, phys);
  for (uint32_t p : phys) EXPECT_EQ(p, kUnmapped);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) { return QmpPhys(parts, bad[dut], l); });
  // Blocks outside every partition read nothing; a bad block outside does not move the reads.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(parts, bad[dut], l); },
                 [&](uint32_t dut, uint32_t l) { return QmpPhys(parts, bad[dut], l); });
}

TEST_F(QmpJob, EndAtTheDeviceBlockCountPassesInitializeAndStopsTheScan) {
  StartJob(0x1a, kGeo, {}, 64, QmpTable({{0, 9, 8}, {10, 64, 50}}));
  const sim::HostError e = Raised([&] { m_Alg->PowerUp(); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: endPart<m_dev_blocks");
  EXPECT_EQ(e.file, "..\\BBMgr_QualcommMPF");
}

TEST_F(QmpJob, AllPartitionsUnusedDeselectsEveryBlock) {
  StartJob(0x1a, kGeo, {{{3}, {}, {}, {}}}, 64, QmpTable({}));
  for (uint32_t b = 0; b < 64; ++b) EXPECT_FALSE(m_Host.SectorSelGet(1, b)) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  ExpectDevices(64, [](uint32_t, uint32_t) { return kUnmapped; });
  ExpectReadBack([](uint32_t, uint32_t) { return kUnmapped; }, [](uint32_t, uint32_t) { return kUnmapped; });
}

// ---- Initialize on this build's device ----

class QmpInit : public bbm_test::BbmTest {
 protected:
  void SetUp() override {
    BbmTest::SetUp();
    host.SetSectorCount(1024);
  }
  void SetTable(const std::vector<Part>& parts) {
    for (const auto& s : QmpTable(parts)) host.SetValue(s.first, s.second);
  }
  BBMgr_QualcommMPF* Init(const std::vector<Part>& parts) {
    SetTable(parts);
    return MakeInitialized<BBMgr_QualcommMPF>(bbm_test::BuildDevice(&host));
  }
  sim::HostError Refused(const std::vector<Part>& parts) {
    SetTable(parts);
    return bbm_test::Raised([&] { MakeInitialized<BBMgr_QualcommMPF>(bbm_test::BuildDevice(&host)); });
  }
};

TEST_F(QmpInit, ThreePartitionsKeepExactlyTheirDataSelectedWithSixteenApplies) {
  const uint32_t applies = host.SectorSelApplyCalls();
  BBMgr_QualcommMPF* s = Init({{0, 9, 8}, {10, 99, 80}, {100, 1023, 900}});
  EXPECT_EQ(host.SectorSelApplyCalls() - applies, 16u);
  std::set<uint32_t> deselected;
  for (uint32_t b = 0; b < 1024; ++b) {
    if (!host.SectorSelGet(1, b)) deselected.insert(b);
  }
  std::set<uint32_t> want = {8, 9};
  for (uint32_t b = 90; b <= 99; ++b) want.insert(b);
  for (uint32_t b = 1000; b <= 1023; ++b) want.insert(b);
  EXPECT_EQ(deselected, want);
  EXPECT_EQ(s->m_map.m_part_gap[0], 0u);
  EXPECT_EQ(s->m_map.m_part_gap[1], 2u);
  EXPECT_EQ(s->m_map.m_part_gap[2], 10u);
  EXPECT_EQ(s->m_map.m_part_gap[3], 24u);
  EXPECT_EQ(s->m_map.m_part_size[1], 90u);
  // Before any scan no block is mapped.
  uint32_t phys[4];
  s->BlockNumTranslate(0, phys);
  for (uint32_t p : phys) EXPECT_EQ(p, kUnmapped);
  EXPECT_EQ(s->NumBlocksProgGet(), 1024u);
  EXPECT_EQ(s->NumBlocksReadGet(), 1024u);
}

TEST_F(QmpInit, RefusedTables) {
  struct Case {
    std::vector<Part> parts;
    const char* text;
  } cases[] = {
      {{{0, 9, 8}, {10, 1025, 8}}, "Partition End Address exceeds device size."},
      {{{0, 9, 8}, {kUnmapped, kUnmapped, 0}, {20, 29, 8}}, "Partition 3 is used after an unused partition."},
      {{{0, 9, 8}, {30, 20, 1}}, "Partition Start address exceeds end address."},
      {{{0, 9, 11}}, "Partition length exceeds partition size."},
      {{{0, 9, 8}, {9, 29, 8}}, "Partition overlap."},
      {{{20, 29, 8}, {0, 9, 8}}, "Partition overlap."},
  };
  for (const Case& c : cases) {
    const sim::HostError e = Refused(c.parts);
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.file, "..\\BBMgr_QualcommMPF");
    while (!m_live.empty()) Destroy(m_live.back());
    host.Clear();
  }
  // An unused partition's End is checked too; End = device blocks passes.
  EXPECT_EQ(Refused({{0, 9, 8}, {kUnmapped, 1025, 0}}).text, "Partition End Address exceeds device size.");
  while (!m_live.empty()) Destroy(m_live.back());
  Init({{0, 1024, 8}});
}

TEST_F(QmpInit, EveryKeyIsRequiredAlsoForUnusedPartitions) {
  SetTable({{0, 9, 8}});
  host.Remove("QMP Partition 16 Length");
  const sim::HostError e =
      bbm_test::Raised([&] { MakeInitialized<BBMgr_QualcommMPF>(bbm_test::BuildDevice(&host)); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: QMP Partition 16 Length");
}

TEST_F(QmpInit, DestructorLinesAndBuffers) {
  BBMgr_QualcommMPF* s = Init({{0, 9, 8}});
  EXPECT_GT(host.LiveBuffers(), 4u);  // four maps and the descriptor
  rt.ClearDebugText();
  Destroy(s);
  const std::string dbg = rt.DebugText();
  EXPECT_EQ(dbg.find("BBMgr_QualcommMPF: dtor\n"), 0u) << dbg;
  EXPECT_LT(dbg.find("BBMgr_QualcommMPF: dtor\n"), dbg.find("BBMgr_Qualcomm: dtor\n"));
  EXPECT_EQ(host.LiveBuffers(), 0u);
}

}  // namespace
