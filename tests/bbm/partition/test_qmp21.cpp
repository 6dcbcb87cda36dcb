// QMP v2.1 ("Qualcomm Multiple Partition v2.1", "QMP v2.1 Enhance") and "Vastrel R260 0.4": the
// settings and their refusals, the selection behind the data offset, the maps in real jobs, the
// count test and the placement check, the mark descriptor, and 0x73 built by id and driven through
// the operations a composite scheme uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/partition/BBMgr_QualcommMPF_21.h"
#include "bbm/partition/BBMgr_VS_R260_04.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/test_bbm_fixture.h"

namespace {

using namespace partition_test;
using Report = sim::SimHost::FailReport;
using bbm_test::BB_SCHEME_PARAMS;

// N partitions numbered from 0 and the data offset in image words.
Settings Qmp21Table(const std::vector<Part>& parts, uint32_t offset_words, uint32_t n = 0) {
  Settings s = {{"QMP Max Partitions", n != 0 ? n : static_cast<uint32_t>(parts.size())},
                {"QMP Data Offset", offset_words}};
  return s + QmpTable(parts, "QMP Partition", n != 0 ? n : static_cast<uint32_t>(parts.size()), 0);
}

// Where a read takes logical block l from: the map entries Start..End of each used partition (a
// later one over an earlier one) walk from Start - shift on, passing the bad blocks from Start on
// (Vastrel: every listed bad block); Vastrel's partition 0 is one to one, Start..End, with no
// block where that one is bad.
uint32_t Qmp21ReadPhys(const std::vector<Part>& parts, const std::vector<uint32_t>& bad, uint32_t shift,
                       bool vastrel, uint32_t l) {
  uint32_t p = kUnmapped;
  for (size_t j = 0; j < parts.size(); ++j) {
    const Part& part = parts[j];
    if (part.start == kUnmapped || l < part.start || l > part.end) continue;
    if (vastrel && j == 0) {
      p = Has(bad, l - shift) ? kUnmapped : l - shift;
      continue;
    }
    uint32_t c = part.start - shift;
    for (uint32_t k = part.start;; ++k, ++c) {
      while ((vastrel || c >= part.start) && Has(bad, c)) ++c;
      if (k == l) break;
    }
    p = c;
  }
  return p;
}

const Geometry kGeo{64, 4, 64, 8};  // x16: 72 words a page, 288 a block
constexpr uint32_t kBlockWords = 4 * 72;

std::vector<int> FailedSockets(const sim::SimHost& h) {
  std::vector<int> f;
  for (int s = 1; s <= 4; ++s) {
    if (h.SocketFailed(s)) f.push_back(s);
  }
  return f;
}

class Qmp21Job : public PartitionJob {
 protected:
  Qmp21Job() { m_MaxBad = 8; }
};

// "Qualcomm Multiple Partition v2.1" and "QMP v2.1 Enhance" build one scheme.
class Qmp21Ids : public Qmp21Job, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Qmp21Ids, OffsetBlocksAreDeselectedAndEachPartitionFillsItsGoodBlocks) {
  // Offset 1 block; partitions (1, 20, 16) and (21, 62, 30): data at logical 2..17 and 22..51.
  const std::vector<Part> parts = {{1, 20, 16}, {21, 62, 30}};
  const BadLists bad = {{{1, 2}, {5}, {}, {21, 22, 40}}};
  StartJob(GetParam(), kGeo, bad, 64, Qmp21Table(parts, kBlockWords));
  EXPECT_EQ(typeid(*m_Alg->m_bb_mgr_p), typeid(BBMgr_QualcommMPF_21));
  for (uint32_t b = 0; b < 64; ++b) {
    const bool data = (b >= 2 && b <= 17) || (b >= 22 && b <= 51);
    EXPECT_EQ(m_Host.SectorSelGet(1, b), data) << b;
  }
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  // Logical Start + 1 + i lands on the i-th good block from Start.
  auto where = [&](uint32_t dut, uint32_t l) {
    for (const Part& p : parts) {
      if (l >= p.start + 1 && l < p.start + 1 + p.length) {
        uint32_t k = l - p.start - 1;
        for (uint32_t b = p.start;; ++b) {
          if (std::find(bad[dut].begin(), bad[dut].end(), b) != bad[dut].end()) continue;
          if (k-- == 0) return b;
        }
      }
    }
    return kUnmapped;
  };
  ExpectDevices(64, where);
  // Each socket read alone: the data blocks are the image's; logical Start reads the block in
  // front of the partition, the spare room the blocks the walk goes on to, logical 0 nothing.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return Qmp21ReadPhys(parts, bad[dut], 1, false, l); },
                 where);
}

INSTANTIATE_TEST_SUITE_P(Ids, Qmp21Ids, ::testing::Values(0x73u, 0x10au),
                         [](const auto& info) { return "Id" + std::to_string(info.param); });

TEST_F(Qmp21Job, ExactlyTheSpareRoomOfBadBlocksPassesOneMoreFailsThatSocket) {
  const BadLists bad = {{{1, 2, 3, 4}, {1, 2, 3}, {}, {12, 13, 14, 15}}};
  StartJob(0x73, kGeo, bad, 64, Qmp21Table({{0, 9, 7}, {10, 63, 50}}, 0));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{4}));
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT4 \n"));
  EXPECT_EQ(m_Host.FailReportsOf(4), (std::vector<Report>{{AlgorithmTypes::READ, 1, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  // With offset 0 each partition is a plain skip inside its range.
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) {
    if (dut == 0) return kUnmapped;
    if (l < 7) return stdnand_test::SkipPhysOf(bad[dut], 10, l);
    if (l >= 10 && l < 60) {
      uint32_t k = l - 10;
      for (uint32_t b = 10;; ++b) {
        if (std::find(bad[dut].begin(), bad[dut].end(), b) != bad[dut].end()) continue;
        if (k-- == 0) return b;
      }
    }
    return kUnmapped;
  });
}

TEST_F(Qmp21Job, DataRunningPastEndIntoTheNextWalkFailsTheSocketThoughTheCountPasses) {
  // Offset 2: partition 0's data are logical 12..20, but its walk maps 10..19 only; logical 20 is
  // mapped by partition 1's walk from block 18. Block 15 bad: logical 19 and 20 both on block 18.
  const BadLists bad = {{{}, {15}, {}, {}}};
  StartJob(0x73, kGeo, bad, 64, Qmp21Table({{10, 19, 9}, {20, 29, 8}}, 2 * kBlockWords));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(19, phys);
  EXPECT_EQ(phys[2], 17u);
  EXPECT_EQ(phys[1], 18u);
  m_Alg->m_bb_mgr_p->BlockNumTranslate(20, phys);
  EXPECT_EQ(phys[1], 18u);
  EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{3}));
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 \n"));
  EXPECT_EQ(m_Host.FailReportsOf(3).size(), 1u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) {
    if (dut == 1) return kUnmapped;
    return (l >= 12 && l <= 20) || (l >= 22 && l <= 29) ? l - 2 : kUnmapped;
  });
}

TEST_F(Qmp21Job, LengthAboveSizeFailsEverySocketHereAndNoneInVastrel) {
  const Settings t = Qmp21Table({{0, 9, 5}, {10, 19, 12}, {20, 39, 10}}, 0);
  StartJob(0x73, kGeo, {}, 64, t);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT4 \n"));
  EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT1 \n"));
  Destroy();
  m_Host.ResetSockets();
  m_Host.ClearEventLog();
  StartJob(0xb6, kGeo, {}, 64, t);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(FailedSockets(m_Host).empty());
}

TEST_F(Qmp21Job, VastrelMapsPartition0OneToOneAndWantsBlock7Good) {
  // Offset 1 block: partition 0 (1, 8, 6) holds logical 2..7 on blocks 1..6 one to one.
  const std::vector<Part> parts = {{1, 8, 6}, {10, 29, 15}, {30, 49, 15}};
  const BadLists bad = {{{}, {4}, {7}, {12, 13}}};
  StartJob(0xb6, kGeo, bad, 64, Qmp21Table(parts, kBlockWords));
  EXPECT_EQ(typeid(*m_Alg->m_bb_mgr_p), typeid(BBMgr_VS_R260_04));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(5, phys);
  EXPECT_EQ(phys[0], 4u);
  EXPECT_EQ(phys[1], kUnmapped);  // block 4 is bad on DUT 1
  // Block 7 is checked once per used partition from 1 on.
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Block#7 is bad on DUT2 \n"), 2);
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 \n"));
  EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{2, 3}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  auto where = [&](uint32_t dut, uint32_t l) {
    if (dut == 1 || dut == 2) return kUnmapped;
    if (l >= 2 && l <= 7) return l - 1;
    for (uint32_t j = 1; j < 3; ++j) {
      const Part& p = parts[j];
      if (l >= p.start + 1 && l < p.start + 1 + p.length) {
        uint32_t k = l - p.start - 1;
        for (uint32_t b = p.start;; ++b) {
          if (std::find(bad[dut].begin(), bad[dut].end(), b) != bad[dut].end()) continue;
          if (k-- == 0) return b;
        }
      }
    }
    return kUnmapped;
  };
  ExpectDevices(64, where);
  // The passing sockets read alone: partition 0 one to one behind the offset, the others walked.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return Qmp21ReadPhys(parts, bad[dut], 1, true, l); }, where);
}

TEST_F(Qmp21Job, EndAtTheDeviceBlockCountStopsTheScan) {
  StartJob(0x10a, kGeo, {}, 64, Qmp21Table({{0, 64, 8}}, 0));
  const sim::HostError e = Raised([&] { m_Alg->PowerUp(); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: endPart<m_dev_blocks");
}

// ---- Initialize ----

class Qmp21Init : public bbm_test::BbmTest {
 protected:
  void SetUp() override {
    BbmTest::SetUp();
    host.SetSectorCount(1024);
  }
  void Set(const Settings& s) {
    for (const auto& v : s) host.SetValue(v.first, v.second);
  }
  template <class T = BBMgr_QualcommMPF_21>
  sim::HostError Refused(BB_SCHEME_PARAMS p) {
    return bbm_test::Raised([&] { MakeInitialized<T>(p); });
  }
  void Reset() {
    while (!m_live.empty()) Destroy(m_live.back());
    host.Clear();
  }
};

TEST_F(Qmp21Init, Refusals) {
  Set({{"QMP Max Partitions", 0}, {"QMP Data Offset", 0}});
  sim::HostError e = Refused(bbm_test::BuildDevice(&host));
  EXPECT_EQ(e.text, "Image Error: Number of Partitions set to 0.");
  EXPECT_EQ(e.file, "..\\BBMgr_QualcommMPF_21");
  const auto q = host.QueriedSettings();
  EXPECT_EQ(q.count("QMP Partition 0 Start"), 0u);
  EXPECT_EQ(q.count("QMP Data Offset"), 0u);
  Reset();

  // One block of this build's device is 64 x (1,024 + 32) words.
  Set(Qmp21Table({{0, 9, 8}}, 67585));
  EXPECT_EQ(Refused(bbm_test::BuildDevice(&host)).text,
            "This algorithm only supports data beginning at a block offset.");
  Reset();
  Set(Qmp21Table({{0, 9, 8}}, 67584));
  auto* s = MakeInitialized<BBMgr_QualcommMPF_21>(bbm_test::BuildDevice(&host));
  EXPECT_EQ(s->m_offset_blocks, 1u);
  EXPECT_FALSE(host.SectorSelGet(1, 0));
  EXPECT_TRUE(host.SectorSelGet(1, 1));
  EXPECT_TRUE(host.SectorSelGet(1, 8));
  EXPECT_FALSE(host.SectorSelGet(1, 9));
  Reset();

  Set(Qmp21Table({{0, 9, 8}, {10, 1025, 8}}, 0));
  EXPECT_EQ(Refused(bbm_test::BuildDevice(&host)).text, "Partition End Address exceeds device size.");
  Reset();
  Set(Qmp21Table({{0, 9, 8}}, 0, 1025));
  EXPECT_EQ(Refused(bbm_test::BuildDevice(&host)).text,
            "Image Error: Number of Partitions exceeds device blocks.");
  Reset();
  Set(Qmp21Table({{0, 9, 8}, {10, 19, 8}}, 0));
  host.Remove("QMP Partition 1 Length");
  EXPECT_EQ(Refused(bbm_test::BuildDevice(&host)).text, "Missing parameter: QMP Partition 1 Length");
}

TEST_F(Qmp21Init, UnusedPartitionsSelectNothingWhateverTheirLength) {
  Set(Qmp21Table({{kUnmapped, kUnmapped, 0}, {kUnmapped, kUnmapped, 0xFFFFFFFF}, {kUnmapped, kUnmapped, 5}},
                 2 * 67584));
  MakeInitialized<BBMgr_QualcommMPF_21>(bbm_test::BuildDevice(&host));
  for (uint32_t b = 0; b < 1024; ++b) EXPECT_FALSE(host.SectorSelGet(1, b)) << b;
}

struct MarkCase {
  const char* name;
  bool vastrel;
  uint32_t width, main, spare;
  int position;                   // "BB Mark position"; -1: absent
  std::vector<BBMarkCode> codes;  // every other code of the 64 is 0 but code 63 (15)
};

class Qmp21Mark : public Qmp21Init, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(Qmp21Mark, DescriptorOf64Codes) {
  const MarkCase& c = GetParam();
  Set(Qmp21Table({{0, 9, 8}}, 0));
  if (c.position >= 0) host.SetValue("BB Mark position", static_cast<uint32_t>(c.position));
  BB_SCHEME_PARAMS p{64, 64, 4, 4, c.main, c.spare, &host, static_cast<uint8_t>(c.width), 0, 0, 0, 0, 0};
  BadBlockMgr* s = c.vastrel ? static_cast<BadBlockMgr*>(MakeInitialized<BBMgr_VS_R260_04>(p))
                             : MakeInitialized<BBMgr_QualcommMPF_21>(p);
  ASSERT_TRUE(s->HasSpecialBBmark());
  std::vector<uint16_t> want(64, 0);
  want[63] = 15;
  for (const BBMarkCode& k : c.codes) want[k.index] = k.code;
  const uint16_t* got = s->GetSpecialBBmark();
  EXPECT_EQ(std::vector<uint16_t>(got, got + 64), want);
  // A second Initialize keeps the descriptor, whatever the setting says now.
  host.SetValue("BB Mark position", 20);
  s->Initialize();
  EXPECT_EQ(s->GetSpecialBBmark(), got);
  EXPECT_EQ(std::vector<uint16_t>(got, got + 64), want);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Qmp21Mark,
    ::testing::Values(MarkCase{"X8SmallNoSetting", false, 8, 512, 16, -1, {{5, 3}}},
                      MarkCase{"X8SmallSetting0", false, 8, 512, 16, 0, {{0, 3}, {5, 3}}},
                      MarkCase{"X8Large", false, 8, 2048, 64, -1, {{0, 3}}},
                      MarkCase{"X16Setting10", false, 16, 256, 8, 10, {{0, 1}, {5, 1}}},
                      MarkCase{"X16Setting10Vastrel", true, 16, 256, 8, 10, {{0, 1}, {10, 1}}},
                      MarkCase{"X8Position62", false, 8, 2048, 64, 62, {{0, 3}, {62, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Qmp21Init, MarkPositionAtTheEndCodeIsRefused) {
  Set(Qmp21Table({{0, 9, 8}}, 0));
  host.SetValue("BB Mark position", 63);
  BB_SCHEME_PARAMS p{64, 64, 4, 4, 2048, 64, &host, 8, 0, 0, 0, 0, 0};
  const sim::HostError e = Refused(p);
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.file, "..\\BBMgr_QualcommMPF_21");
  // The refused descriptor is not kept.
  EXPECT_EQ(static_cast<BBMgr_QualcommMPF_21*>(m_live.back())->GetSpecialBBmark(), nullptr);
}

// ---- Built by id, driven as a composite scheme drives it ----

TEST_F(Qmp21Init, BuiltByIdAndDrivenThroughTheCompositesOperationsWorksAsSelected) {
  host.SetSectorCount(64);
  Set(Qmp21Table({{1, 20, 16}, {21, 62, 30}}, 4 * 72));
  BB_SCHEME_PARAMS p{64, 64, 4, 8, 64, 8, &host, 16, 0, 0, 0, 0, 0};
  BadBlockMgr::BBQueryFn q = nullptr;
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x73, &q));
  const char* name = nullptr;
  ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
  EXPECT_STREQ(name, "Qualcomm Multiple Partition v2.1");
  BadBlockMgr* inner = nullptr;
  ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &inner));
  Keep(inner);
  EXPECT_EQ(typeid(*inner), typeid(BBMgr_QualcommMPF_21));
  inner->Initialize();
  inner->NewImageDataNotify();
  inner->NewDevicesNotify();
  inner->ReportBadBlock(0x1, 2);
  inner->ReportBadBlock(0x1, 3);
  inner->ReportBadBlock(0x8, 22);
  EXPECT_FALSE(inner->BadBlocksReadNotify());
  uint32_t phys[4];
  inner->BlockNumTranslate(2, phys);  // partition 0's first data block
  EXPECT_EQ(phys[0], 1u);
  inner->BlockNumTranslate(3, phys);
  EXPECT_EQ((std::vector<uint32_t>(phys, phys + 4)), (std::vector<uint32_t>{4, 2, 2, 2}));
  inner->BlockNumTranslate(22, phys);  // partition 1's first data block
  EXPECT_EQ((std::vector<uint32_t>(phys, phys + 4)), (std::vector<uint32_t>{21, 21, 21, 21}));
  inner->BlockNumTranslate(23, phys);
  EXPECT_EQ(phys[3], 23u);
  // The page data are the image's page of the logical block.
  std::vector<uint8_t> image(64 * 4 * 144);
  for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint8_t>(k * 7 + 1);
  host.SetImage(image);
  ImagePageInfo w = host.ImageWindow(4 * 144);
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
  uint8_t* data[4] = {};
  inner->PageDataGet(22, 1, mode, data, w);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  EXPECT_EQ(data[0], host.ImageData() + (22 * 4 + 1) * 144);
  EXPECT_TRUE(host.FailReports().empty());
}

}  // namespace

namespace {

TEST_F(Qmp21Init, VastrelPartition0WithAnOpenEndStaysInsideTheMap) {
  host.SetSectorCount(64);
  Set(Qmp21Table({{1, 0xFFFFFFFF, 6}, {10, 29, 15}}, 0));
  BB_SCHEME_PARAMS p{64, 64, 4, 8, 64, 8, &host, 16, 0, 0, 0, 0, 0};
  auto* s = MakeInitialized<BBMgr_VS_R260_04>(p);
  s->NewDevicesNotify();
  s->ReportBadBlock(0x4, 3);
  EXPECT_FALSE(s->BadBlocksReadNotify());
  uint32_t phys[4];
  s->BlockNumTranslate(63, phys);  // partition 0 is mapped one to one up to the last block
  EXPECT_EQ(phys[0], 63u);
  s->BlockNumTranslate(3, phys);
  EXPECT_EQ(phys[2], kUnmapped);
  // Its bad data block fails that socket through the placement check.
  EXPECT_EQ(host.FailReports(), (std::vector<sim::SimHost::FailReport>{{AlgorithmTypes::READ, 0x4, 0, 1}}));
}

}  // namespace
