// The boot-area and zoned skip schemes in real jobs: four simulated devices with bad blocks of
// their own, the algorithm powering them up, programming, verifying and reading the image on the
// standard and the state-machine path; where each socket's logical blocks land, and the sockets
// the schemes fail while the others are programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/SchemeJob.h"
#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::StdNandSimTest;
using BadLists = std::array<std::vector<uint32_t>, 4>;
using FailRep = sim::SimHost::FailReport;

using PATH_E = stdnand_test::JOB_PATH_E;
using Geometry = stdnand_test::JobGeometry;
constexpr auto BoardFor = stdnand_test::BoardForPath;

// Blocks first .. first + n - 1.
std::vector<uint32_t> Range(uint32_t first, uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t k = 0; k < n; ++k) v[k] = first + k;
  return v;
}

// Different bytes everywhere; the first 16 spare bytes of every page stay all ones (no mark).
std::vector<uint8_t> MakeImage(const Geometry& g, uint32_t blocks) {
  return stdnand_test::AsymmetricImage(static_cast<size_t>(blocks) * g.BlockBytes(), g.PageBytes(),
                                       g.main * g.width / 8, 0x1234567u, 16);
}

class ZoneJob : public stdnand_test::SchemeJob {
 protected:
  explicit ZoneJob(PATH_E path = PATH_E::SM) : SchemeJob(BoardFor(path)) {}

  // Devices of geometry g with the factory bad blocks `bad` (the default mark in spare word 0);
  // the scheme and the image; the algorithm initialised and the devices powered up.
  void StartJob(uint32_t scheme, const Geometry& g, const BadLists& bad, uint32_t imageBlocks) {
    m_Geo = g;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, stdnand_test::JobDevice(g), bad[i]);
    m_Host.SetValue("Bad block handling type", scheme);
    m_Image = MakeImage(g, imageBlocks);
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(g.blocks, g.pages, g.main, g.spare, static_cast<uint8_t>(g.width)));
  }

  std::vector<uint8_t> BlockOf(const std::vector<uint8_t>& img, uint32_t blk) const {
    const size_t bb = m_Geo.BlockBytes();
    return std::vector<uint8_t>(img.begin() + static_cast<long>(blk * bb),
                                img.begin() + static_cast<long>((blk + 1) * bb));
  }
  std::vector<uint8_t> DeviceBlock(uint32_t dut, uint32_t phys) {
    std::vector<uint8_t> out;
    for (uint32_t page = 0; page < m_Geo.pages; ++page) {
      const std::vector<uint8_t> p = Nand(dut).PageBytes(phys, page);
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  }
  // Every logical block of DUT dut lies where `where` says.
  template <typename Where>
  void ExpectPlaced(uint32_t dut, uint32_t blocks, Where where) {
    for (uint32_t l = 0; l < blocks; ++l) {
      const uint32_t p = where(l);
      ASSERT_EQ(DeviceBlock(dut, p), BlockOf(m_Image, l))
          << "DUT " << dut << " logical " << l << " block " << p;
    }
  }
  uint32_t ProgrammedBlocks(uint32_t dut) {
    uint32_t n = 0;
    for (uint32_t b = 0; b < m_Geo.blocks; ++b) n += Nand(dut).BlockProgramCount(b) != 0 ? 1 : 0;
    return n;
  }
  bool Logged(const std::string& line) const {
    const std::vector<std::string> log = m_Host.EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

// ---- Boot area ----

// 8-bit small-page devices: 512 + 16 bytes, 32 pages, 1,024 blocks; the boot area is the whole
// device with 32 spare blocks at its top.
const Geometry kOrbGeo{1024, 32, 512, 16, 8};

struct OrbCase {
  PATH_E path;
  uint32_t scheme;
};

class OrbJob : public ZoneJob, public ::testing::WithParamInterface<OrbCase> {
 protected:
  OrbJob() : ZoneJob(GetParam().path) {}
};

TEST_P(OrbJob, BadDataBlocksAreReplacedFromTheTopOfTheArea) {
  const BadLists bad = {{{2}, {5, 1023}, {}, {3, 4, 1000}}};
  StartJob(GetParam().scheme, kOrbGeo, bad, 8);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  EXPECT_TRUE(Logged("Skt3 bad blocks= < 2> 5, 1023,"));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  const std::array<std::vector<std::pair<uint32_t, uint32_t>>, 4> repl = {
      {{{2, 1023}}, {{5, 1022}}, {}, {{3, 1023}, {4, 1022}}}};
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectPlaced(dut, 8, [&](uint32_t l) {
      for (const auto& r : repl[dut])
        if (r.first == l) return r.second;
      return l;
    });
    // Nothing else is written: the bad blocks stay as they are.
    EXPECT_EQ(ProgrammedBlocks(dut), 8u) << dut;
    for (uint32_t b : bad[dut]) EXPECT_EQ(Nand(dut).BlockProgramCount(b), 0u);
  }
  for (uint32_t dut : {1u, 3u}) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(back, m_Image) << dut;
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, OrbJob,
                         ::testing::Values(OrbCase{PATH_E::SM, 0x7f}, OrbCase{PATH_E::STD, 0x7f},
                                           OrbCase{PATH_E::SM, 0xa9}, OrbCase{PATH_E::STD, 0xa9}),
                         [](const auto& info) {
                           return std::string(info.param.path == PATH_E::SM ? "Sm" : "Std") +
                                  (info.param.scheme == 0x7f ? "_Plain" : "_Config");
                         });

TEST_F(ZoneJob, OrbSocketOutOfReplacementsIsFailedAndTheOthersAreProgrammed) {
  // DUT 2 has 36 bad blocks in the data part, four more than the spare blocks: it is failed at
  // power-up, and the job goes on with the others.
  const BadLists bad = {{{}, {4}, Range(1, 36), {}}};
  StartJob(0x7f, kOrbGeo, bad, 6);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Too many bad blocks in SKT2 (36 bad blks)"));
  EXPECT_EQ(m_Host.FailReports(), (std::vector<FailRep>{{AlgorithmTypes::READ, 0x4, 0, 1}}));
  EXPECT_TRUE(m_Host.SocketFailed(2));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectPlaced(0, 6, [](uint32_t l) { return l; });
  ExpectPlaced(1, 6, [](uint32_t l) { return l == 4 ? 1023u : l; });
  ExpectPlaced(3, 6, [](uint32_t l) { return l; });
  EXPECT_EQ(ProgrammedBlocks(2), 0u);
}

// ---- Zones ----

// 2,048 blocks of 4 small pages: two zones.
const Geometry kZoneGeo{2048, 4, 64, 8};

// Where logical block l lands: the good blocks of its zone, counted from the zone's first block.
uint32_t ZonePlace(bool v1, const std::vector<uint32_t>& bad, uint32_t l) {
  const uint32_t lead = v1 ? 1 : 0;
  const uint32_t zone = l < lead ? 0 : (l - lead) / 1000;
  uint32_t k = l - (zone == 0 ? 0 : 1000 * zone + lead);
  for (uint32_t b = 1024 * zone;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (k-- == 0) return b;
  }
}

struct ZoneCase {
  PATH_E path;
  bool v1;
};

class ZonedJob : public ZoneJob, public ::testing::WithParamInterface<ZoneCase> {
 protected:
  ZonedJob() : ZoneJob(GetParam().path) {}
  uint32_t Scheme() const { return GetParam().v1 ? 0x15 : 0x36; }
};

TEST_P(ZonedJob, EachZoneHoldsItsOwnLogicalBlocksAroundEachSocketsBadBlocks) {
  const bool v1 = GetParam().v1;
  std::vector<uint32_t> many = Range(500, 10);
  many.push_back(1500);
  const BadLists bad = {{{3, 1024, 1030}, {999, 1000, 1023}, {}, many}};
  // Into the second zone: its first blocks are those after logical 1000 (version 1) or 999.
  StartJob(Scheme(), kZoneGeo, bad, 1012);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectPlaced(dut, 1012, [&](uint32_t l) { return ZonePlace(v1, bad[dut], l); });
    EXPECT_EQ(ProgrammedBlocks(dut), 1012u);
  }
  // The second zone's first logical block on a socket without bad blocks.
  EXPECT_EQ(DeviceBlock(2, 1024), BlockOf(m_Image, v1 ? 1001 : 1000));
  uint32_t result = 1;
  const std::vector<uint8_t> back = ReadSocket(1, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(back, m_Image);
}

TEST_F(ZoneJob, ZonedSocketWithTooManyBadBlocksInAZoneIsFailedTheOthersAreProgrammed) {
  for (bool v1 : {true, false}) {
    // DUT 1: one bad block more than the version lets a zone absorb (22 for version 1, the zone's
    // 24 spare blocks for version 2); DUT 3: exactly the allowance.
    const uint32_t allowed = v1 ? 22 : 24;
    const BadLists bad = {{{}, Range(100, allowed + 1), {7}, Range(50, allowed)}};
    Destroy();
    m_Host.ResetSockets();
    m_Host.ClearFailReports();
    StartJob(v1 ? 0x15 : 0x36, kZoneGeo, bad, 130);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_TRUE(Logged("Too many bad blocks in DUT2 (Zone 0: " + std::to_string(allowed + 1) + " blks)"))
        << v1;
    EXPECT_EQ(m_Host.FailReports(), (std::vector<FailRep>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (uint32_t dut : {0u, 2u, 3u})
      ExpectPlaced(dut, 130, [&](uint32_t l) { return ZonePlace(v1, bad[dut], l); });
    EXPECT_EQ(ProgrammedBlocks(1), 0u);
  }
}

// Across the zone boundary: each version on one of the two paths.
INSTANTIATE_TEST_SUITE_P(Versions, ZonedJob,
                         ::testing::Values(ZoneCase{PATH_E::SM, true}, ZoneCase{PATH_E::STD, false}),
                         [](const auto& info) {
                           return std::string(info.param.path == PATH_E::SM ? "Sm" : "Std") +
                                  (info.param.v1 ? "_V1" : "_V2");
                         });

}  // namespace
