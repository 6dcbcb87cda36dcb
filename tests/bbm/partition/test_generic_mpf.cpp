// The generic multiple-partition scheme and its two children: selection of the partitions' data
// only, where each socket's blocks land in real jobs, the shortage line and failure (count test
// and placement), the refused settings, the descriptors, zero-filled bad blocks, and a derived
// scheme that builds on the base's members and operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_GenericMPF.h"
#include "bbm/partition/BBMgr_NFC_ECC_Multiple_Parition.h"
#include "bbm/partition/BBMgr_XLoader_Skip.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Report = sim::SimHost::FailReport;

uint32_t PartPhys(const std::vector<Part>& parts, const std::vector<uint32_t>& bad, uint32_t l) {
  for (const Part& p : parts) {
    if (p.start != kUnmapped && l >= p.start && l < p.start + p.length)
      return KthGoodFrom(bad, p.start, l - p.start);
  }
  return kUnmapped;
}

const Geometry kX8{64, 4, 512, 16, 8};            // x8, 512 + 16 bytes a page
const Geometry kX16{64, 4, 256, 8, 16};           // x16, 512 + 16 bytes a page
const Geometry kX16Main1024{64, 4, 512, 16, 16};  // x16, 1,024 + 32 bytes a page
const Geometry kX8Main8192{64, 4, 8192, 448, 8};  // x8, 8,192 + 448 bytes a page
const std::vector<Part> kParts = {{0, 9, 8}, {12, 29, 16}, {40, 63, 20}};

struct MapCase {
  const char* name;
  uint32_t scheme;
  Geometry geo;
  std::vector<Part> parts;
  BadLists bad;
  std::vector<int> failed_sockets;
  std::vector<std::string> lines;
  // Pages above the state machine's 8-KB page buffers go over the plain bus.
  stdnand_test::JOB_PATH_E path = stdnand_test::JOB_PATH_E::SM;
};

class GenericMapJob : public PartitionJob, public ::testing::WithParamInterface<MapCase> {
 protected:
  GenericMapJob() : PartitionJob(GetParam().path) { m_MaxBad = 8; }
};

TEST_P(GenericMapJob, EachSocketsDataLandsOnItsOwnGoodBlocks) {
  const MapCase& c = GetParam();
  StartJob(c.scheme, c.geo, c.bad, 64, QmpTable(c.parts));
  // Only the data blocks are selected.
  for (uint32_t b = 0; b < 64; ++b)
    EXPECT_EQ(m_Host.SectorSelGet(1, b), PartPhys(c.parts, {}, b) != kUnmapped) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (const std::string& l : c.lines) EXPECT_TRUE(Logged(l)) << l;
  std::vector<int> failed;
  for (int s = 1; s <= 4; ++s) {
    if (m_Host.SocketFailed(s)) failed.push_back(s);
  }
  EXPECT_EQ(failed, c.failed_sockets);
  for (int s : c.failed_sockets)
    EXPECT_EQ(m_Host.FailReportsOf(s),
              (std::vector<Report>{{AlgorithmTypes::READ, uint8_t(1u << (4 - s)), 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) {
    if (m_Host.SocketFailed(static_cast<int>(4 - dut))) return kUnmapped;
    return PartPhys(c.parts, c.bad[dut], l);
  });
  // Each passing socket read alone: the data blocks are the image's, the spare room reads the
  // blocks its walk goes on to, the blocks between the partitions read nothing.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(c.parts, c.bad[dut], l); },
                 [&](uint32_t dut, uint32_t l) { return PartPhys(c.parts, c.bad[dut], l); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GenericMapJob,
    ::testing::Values(
        MapCase{"NoBadBlocksX8", 0x74, kX8, kParts, {}, {}, {}},
        // Runs of bad blocks shift a partition's data up inside its range only; two bad blocks
        // fill partition 0's two spare blocks exactly.
        MapCase{"RunsX16", 0x72, kX16, kParts, {{{3, 4}, {12, 13}, {}, {41, 50, 63}}}, {}, {}},
        // One more bad block than spare room fails that socket only.
        MapCase{"ShortageOnDut0",
                0x74,
                kX8,
                kParts,
                {{{1, 3, 5}, {3, 4}, {}, {}}},
                {4},
                {"Not enough blocks in partition 0 on DUT4 \n"}},
        MapCase{"ShortageInPartition2",
                0x81,
                kX8,
                kParts,
                {{{}, {}, {40, 41, 42, 43, 44}, {}}},
                {2},
                {"Not enough blocks in partition 2 on DUT2 \n"}},
        // Main areas of 1,024 and 8,192 bytes.
        MapCase{"Main1024X16", 0x74, kX16Main1024, kParts, {{{9}, {1, 2}, {}, {28, 29, 44}}}, {}, {}},
        MapCase{"Main8192X8",
                0x72,
                kX8Main8192,
                kParts,
                {{{}, {2}, {13, 29}, {40, 63}}},
                {},
                {},
                stdnand_test::JOB_PATH_E::STD}),
    [](const auto& info) { return std::string(info.param.name); });

class GenericJob : public PartitionJob {
 protected:
  GenericJob() { m_MaxBad = 8; }
};

TEST_F(GenericJob, LengthAboveSizeFailsEverySocketThoughTheCountTestPasses) {
  // Partition 0 claims 12 data blocks in 10: Size - Length wraps, so the unsigned count test
  // passes, but data blocks 10 and 11 are selected and have no block on any socket.
  StartJob(0x74, kX8, {}, 64, QmpTable({{0, 9, 12}, {14, 29, 16}}));
  EXPECT_TRUE(m_Host.SectorSelGet(1, 11));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s = 1; s <= 4; ++s) {
    EXPECT_TRUE(m_Host.SocketFailed(s)) << s;
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT" + std::to_string(s) + " \n")) << s;
  }
}

TEST_F(GenericJob, AllUnusedProgramsNothing) {
  const uint32_t applies = m_Host.SectorSelApplyCalls();
  StartJob(0x74, kX8, {{{3}, {}, {}, {}}}, 64, QmpTable({}));
  // The selection is applied, once.
  EXPECT_EQ(m_Host.SectorSelApplyCalls() - applies, 1u);
  for (uint32_t b = 0; b < 64; ++b) EXPECT_FALSE(m_Host.SectorSelGet(1, b)) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  ExpectDevices(64, [](uint32_t, uint32_t) { return kUnmapped; });
}

TEST_F(GenericJob, WholeDevicePartitionAndEmptyPartitionAtTheEnd) {
  // Start 0, Length = device blocks selects every block.
  StartJob(0x74, kX8, {}, 64, QmpTable({{0, 63, 64}}));
  for (uint32_t b = 0; b < 64; ++b) EXPECT_TRUE(m_Host.SectorSelGet(1, b)) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  ExpectDevices(64, [](uint32_t, uint32_t l) { return l; });
  ExpectReadBack([](uint32_t, uint32_t l) { return l; }, [](uint32_t, uint32_t l) { return l; });
}

TEST_F(GenericJob, StartAtTheDeviceEndPassesInitializeAndEndThereStopsTheScan) {
  StartJob(0x74, kX8, {}, 64, QmpTable({{0, 9, 8}, {64, 64, 0}}));
  for (uint32_t b = 8; b < 64; ++b) EXPECT_FALSE(m_Host.SectorSelGet(1, b)) << b;
  const sim::HostError e = Raised([&] { m_Alg->PowerUp(); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: endPart<m_dev_blocks");
  EXPECT_EQ(e.file, "..\\BBMgr_GenericMPF.h");
}

TEST_F(GenericJob, RefusedSettings) {
  struct Case {
    std::vector<Part> parts;
    const char* text;
  } cases[] = {
      {{{0, 9, 8}, {10, 65, 8}}, "Partition End Address exceeds device size."},
      {{{65, 9, 0}}, "Partition Start Address is invalid value."},
      {{{0x80000000u, 9, 0}}, "Partition Start Address is invalid value."},
      {{{10, 29, 55}}, "Partition Length is invalid value."},
      {{{10, 29, 0x80000000u}}, "Partition Length is invalid value."},
      // 10 + 0xFFFFFFFA wraps to 4 in 32 bits; the sum is refused, not taken as 4.
      {{{10, 29, 0xFFFFFFFAu}}, "Partition Length is invalid value."},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(0x74, kX8, {}, 64, QmpTable(c.parts)); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
  m_Host.Clear();
  auto table = QmpTable({{0, 9, 8}});
  table.erase(table.begin() + 47);  // "QMP Partition 16 Length"
  const sim::HostError e = Raised([&] { StartJob(0x74, kX8, {}, 64, table); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: QMP Partition 16 Length");
}

struct DescCase {
  uint32_t scheme;
  Geometry geo;
  bool reported;
  std::vector<uint16_t> codes;  // up to and including the end code
};

TEST_F(GenericJob, Descriptors) {
  const DescCase cases[] = {
      {0x74, kX8, true, {3, 0, 0, 0, 0, 3, 15}},
      {0x74, kX16, true, {1, 0, 0, 0, 0, 1, 15}},
      {0x72, {64, 4, 1024, 32, 16}, false, {}},
      {0x74, {64, 4, 1024, 32, 16}, false, {}},
      {0x81, {64, 4, 1024, 32, 16}, true, {1, 0, 0, 0, 0, 1, 15}},
      {0x81, {64, 4, 2048, 64, 8}, true, {}},  // x8: checked below
  };
  for (const DescCase& c : cases) {
    m_Host.Clear();
    StartJob(c.scheme, c.geo, {}, 4, QmpTable({{0, 9, 4}}));
    BadBlockMgr* s = m_Alg->m_bb_mgr_p;
    EXPECT_EQ(s->HasSpecialBBmark(), c.reported) << c.scheme;
    const uint16_t* codes = s->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(codes[i], c.codes[i]) << c.scheme << " code " << i;
    if (c.scheme == 0x81 && c.geo.width == 8) {
      for (uint32_t i = 0; i < 64; ++i) {
        const uint16_t want = i == 0 || i == 53 ? 3 : i == 54 ? 15 : 0;
        EXPECT_EQ(codes[i], want) << i;
      }
    }
    Destroy();
  }
}

TEST_F(GenericJob, NfcFillsBadBlocksWithZeros) {
  StartJob(0x81, kX8, {{{2}, {}, {}, {}}}, 64, QmpTable({{0, 9, 8}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(0).PageBytes(2, 1), std::vector<uint8_t>(kX8.PageBytes(), 0x00));
  // No logical block reads the zero-filled block.
  const std::vector<Part> parts = {{0, 9, 8}};
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(parts, m_Bad[dut], l); },
                 [&](uint32_t dut, uint32_t l) { return PartPhys(parts, m_Bad[dut], l); });
  // The generic scheme leaves them alone.
  Destroy();
  m_Host.Clear();
  StartJob(0x74, kX8, {{{2}, {}, {}, {}}}, 64, QmpTable({{0, 9, 8}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(0).PageBytes(2, 1), std::vector<uint8_t>(kX8.PageBytes(), 0xFF));
}

// ---- A derived scheme on the base's members, as schemes of other families build on it ----

constexpr uint32_t kDerivedScheme = 0xF0B8;

class DerivedMPF : public BBMgr_GenericMPF {
 public:
  using BBMgr_GenericMPF::BBMgr_GenericMPF;
  ~DerivedMPF() override { fc_printf("DerivedMPF: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<DerivedMPF>(p); }

  // Its own table block: logical block 63 gets the last good block of partition 0's range.
  void Initialize() override {
    BBMgr_GenericMPF::Initialize();
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, 63, true);
    m_flashapi_p->SectorSelApply();
  }
  bool BadBlocksReadNotify() override {
    const bool stop = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (uint32_t d = 0; d < 4; ++d) {
      uint32_t last = kUnmapped;
      for (uint32_t j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        // The last block of the range not taken by the data, when the range still has one.
        if (m_part_bad_cnt[d][j] < m_part_size[j] - m_part_length[j]) last = m_part_end[j];
        break;
      }
      m_block_map_p[d][63] = last;
    }
    return stop;
  }
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
    BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
  }
  void Rebuild() { MapBlocks(); }
};

bool DerivedQuery(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, "Derived generic test scheme", "test_generic_mpf", kDerivedScheme,
                        &DerivedMPF::Construct);
}

class GenericDerivedJob : public PartitionJob {
 protected:
  GenericDerivedJob() { m_MaxBad = 8; }
  void SetUp() override {
    PartitionJob::SetUp();
    m_Keep = iNumBBQEntries;
    BadBlockMgr::AddBBScheme(&DerivedQuery);
  }
  void TearDown() override {
    PartitionJob::TearDown();
    BadBlockMgr::RegistryResetForTests(m_Keep);
  }
  int m_Keep = 0;
};

TEST_F(GenericDerivedJob, BuildsOnTheBaseMapsAndReleasesThroughTheBaseDestructor) {
  const std::vector<Part> parts = {{0, 9, 8}, {12, 29, 16}};
  const BadLists bad = {{{4}, {}, {1, 2, 3}, {}}};
  StartJob(kDerivedScheme, kX8, bad, 64, QmpTable(parts));
  auto* s = dynamic_cast<DerivedMPF*>(m_Alg->m_bb_mgr_p);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->m_part_start_names[15], "QMP Partition 16 Start");
  EXPECT_STREQ(s->m_part_length_names[0], "QMP Partition 1 Length");
  EXPECT_EQ(s->m_part_size[1], 18u);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(s->m_part_bad_cnt[0][0], 1u);
  EXPECT_EQ(s->m_part_bad_cnt[2][0], 3u);
  EXPECT_TRUE(m_Host.SocketFailed(2));
  ASSERT_EQ(Program(), 0u);
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) {
    if (dut == 2) return kUnmapped;
    if (l == 63) return 9u;
    return PartPhys(parts, bad[dut], l);
  });
  // MapBlocks rebuilds the base's part of the maps.
  s->Rebuild();
  uint32_t phys[4];
  s->BlockNumTranslate(5, phys);
  EXPECT_EQ(phys[0], 6u);
  EXPECT_EQ(phys[1], 5u);
  const size_t live = m_Host.LiveBuffers();
  m_Rt.ClearDebugText();
  Destroy();
  const std::string dbg = m_Rt.DebugText();
  EXPECT_LT(dbg.find("DerivedMPF: dtor\n"), dbg.find("BBMgr_GenericMPF: dtor\n"));
  EXPECT_LT(dbg.find("BBMgr_GenericMPF: dtor\n"), dbg.find("BBMgr_Qualcomm: dtor\n"));
  EXPECT_LE(m_Host.LiveBuffers() + 5, live);  // the four maps and the descriptor
}

}  // namespace
