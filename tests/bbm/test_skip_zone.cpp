// The zoned skip schemes ("1000 Logical Block Skip", "1000 Logical Block Skip 2.0"): how many
// logical blocks each device size holds, where every logical block of every socket lands zone by
// zone, the per-zone checks with their event-log lines, the mark offset and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bbm/BBMgr_1000_Logical_Block_Skip.h"
#include "bbm/BBMgr_1000_Logical_Block_Skip_2.h"
#include "test_bbm_fixture.h"

namespace bbm_test {
namespace {

using Phys = std::array<uint32_t, 4>;
using BadLists = std::array<std::vector<uint32_t>, 4>;
using FailRep = sim::SimHost::FailReport;

enum class VER_E { V1, V2 };

const char* Name(VER_E v) {
  return v == VER_E::V1 ? "v1" : "v2";
}

// `blocks` blocks of 4 pages of 8 + 2 16-bit words, at most 80 bad blocks.
BB_SCHEME_PARAMS Zoned(FlashProgAPI* host, uint32_t blocks, uint32_t img_blocks = 0,
                       uint32_t main_words = 8) {
  return BB_SCHEME_PARAMS{
      blocks, img_blocks != 0 ? img_blocks : blocks, 4, 80, main_words, 2, host, 16, 0, 0, 0, 0, 0};
}

// Blocks first .. first + n - 1.
std::vector<uint32_t> Range(uint32_t first, uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t k = 0; k < n; ++k) v[k] = first + k;
  return v;
}

// Where logical block l lands, worked out from the layout alone: its zone's first logical block
// and first physical block, then the good blocks from there on (the walk may leave the zone).
uint32_t Expected(VER_E v, const std::vector<uint32_t>& bad, uint32_t l) {
  const uint32_t lead = v == VER_E::V1 ? 1 : 0;
  const uint32_t zone = l < lead ? 0 : (l - lead) / 1000;
  const uint32_t first_logical = zone == 0 ? 0 : 1000 * zone + lead;
  uint32_t k = l - first_logical;
  for (uint32_t b = 1024 * zone;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (k-- == 0) return b;
  }
}

class ZonedTest : public BbmTest {
 protected:
  BBMgr_ZonedSkip* Build(VER_E v, BB_SCHEME_PARAMS p) {
    if (v == VER_E::V1) return MakeInitialized<BBMgr_1000_Logical_Block_Skip>(p);
    return MakeInitialized<BBMgr_2_1000_LogBlock_Skip>(p);
  }
  static bool Scan(BadBlockMgr* s, const BadLists& bad) {
    s->NewDevicesNotify();
    for (int i = 0; i < 4; ++i) Report(s, static_cast<uint16_t>(1u << i), bad[i]);
    return s->BadBlocksReadNotify();
  }
  static Phys Translate(BadBlockMgr* s, uint32_t logical) {
    Phys phys{};
    s->BlockNumTranslate(logical, phys.data());
    return phys;
  }
};

// ---- Registration ----

TEST_F(ZonedTest, FourSchemesAreRegisteredUnderTheirNamesAndFiles) {
  struct Want {
    uint32_t id;
    const char* name;
    const char* file;
  } want[] = {
      {0x7f, "ORB No Map style", "..\\BBMgr_ORB_No_Map"},
      {0xa9, "ORB No Map Config style", "..\\BBMgr_ORB_No_Map_Config"},
      {0x15, "1000 Logical Block Skip", "..\\BBMgr_1000_Logical_Block_Skip"},
      {0x36, "1000 Logical Block Skip 2.0", "..\\BBMgr_1000_Logical_Block_Skip_2"},
  };
  const std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  for (const Want& w : want) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == w.id; });
    ASSERT_NE(it, list.end()) << w.name;
    EXPECT_EQ(it->name, w.name);
    EXPECT_EQ(it->file, w.file);
  }
  // Selected by the setting, the zoned schemes are built on this build's device.
  for (uint32_t id : {0x15u, 0x36u}) {
    host.SetValue("Bad block handling type", id);
    BB_SCHEME_PARAMS p = BuildDevice(&host);
    BadBlockMgr* s = Keep(BadBlockMgr::Construct(&p, nullptr));
    s->Initialize();
    EXPECT_EQ(s->NumBlocksProgGet(), id == 0x15 ? 1001u : 1000u);
    Destroy(s);
  }
}

// ---- Logical blocks per device ----

TEST_F(ZonedTest, EveryZoneKeepsTwentyFourSpareBlocks) {
  struct Case {
    VER_E v;
    uint32_t blocks, img_blocks, logical;
  } cases[] = {
      {VER_E::V1, 1024, 0, 1001},    {VER_E::V1, 2048, 0, 2001},    {VER_E::V1, 3072, 0, 3001},
      {VER_E::V1, 2048, 1500, 1500}, {VER_E::V2, 1024, 0, 1000},    {VER_E::V2, 2048, 0, 2000},
      {VER_E::V2, 3072, 0, 3000},    {VER_E::V2, 2048, 1500, 1500},
  };
  for (const Case& c : cases) {
    BBMgr_ZonedSkip* s = Build(c.v, Zoned(&host, c.blocks, c.img_blocks));
    EXPECT_EQ(s->m_zones, c.blocks / 1024);
    EXPECT_EQ(s->NumBlocksProgGet(), c.logical) << Name(c.v) << " " << c.blocks;
    EXPECT_EQ(s->NumBlocksReadGet(), c.logical);
    Destroy(s);
  }
}

// ---- Placement ----

struct PlaceCase {
  VER_E v;
  uint32_t blocks;
  BadLists bad;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << Name(c.v) << " on " << c.blocks << " blocks";
}

class ZonedPlacement : public ZonedTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ZonedPlacement, EachSocketSkipsItsBadBlocksInsideEachZone) {
  const PlaceCase& c = GetParam();
  BBMgr_ZonedSkip* s = Build(c.v, Zoned(&host, c.blocks));
  EXPECT_FALSE(Scan(s, c.bad));
  EXPECT_TRUE(host.FailReports().empty());
  for (uint32_t l = 0; l < s->NumBlocksProgGet(); ++l) {
    const Phys p = Translate(s, l);
    for (int d = 0; d < 4; ++d)
      ASSERT_EQ(p[d], Expected(c.v, c.bad[d], l)) << "DUT " << d << " logical " << l;
  }
}

// DUT 0: bad blocks in zones 0 and 1; DUT 1: bad blocks at the start of zone 1 only (zone 0's do
// not count there); DUT 2: 22 bad blocks in zone 0; DUT 3: around the zone boundary.
const BadLists kMixed = {
    {{3, 1000, 1023, 1030, 1500}, {1024, 1025, 1030, 2047}, Range(100, 22), {1022, 1023, 1024, 2048, 2049}}};

INSTANTIATE_TEST_SUITE_P(Layouts, ZonedPlacement,
                         ::testing::Values(PlaceCase{VER_E::V1, 2048, {}}, PlaceCase{VER_E::V2, 2048, {}},
                                           PlaceCase{VER_E::V1, 3072, kMixed},
                                           PlaceCase{VER_E::V2, 3072, kMixed},
                                           PlaceCase{VER_E::V1, 1024, {{{5}, {}, Range(1001, 22), {1023}}}},
                                           PlaceCase{VER_E::V2, 1024, {{{5}, {}, Range(1000, 24), {1023}}}}),
                         [](const auto& info) {
                           return std::string(Name(info.param.v)) + "_" + std::to_string(info.param.blocks) +
                                  "_" + std::to_string(info.index);
                         });

TEST_F(ZonedTest, ZoneStartsOfBothVersions) {
  // Version 1: logical 1000 is the last of zone 0, 1001 the first of zone 1.
  BBMgr_ZonedSkip* s = Build(VER_E::V1, Zoned(&host, 2048));
  EXPECT_EQ(Translate(s, 1000), (Phys{1000, 1000, 1000, 1000}));
  EXPECT_EQ(Translate(s, 1001), (Phys{1024, 1024, 1024, 1024}));
  EXPECT_EQ(Translate(s, 2000), (Phys{2023, 2023, 2023, 2023}));
  Destroy(s);
  // Version 2: logical 1000 starts zone 1.
  s = Build(VER_E::V2, Zoned(&host, 2048));
  EXPECT_EQ(Translate(s, 999), (Phys{999, 999, 999, 999}));
  EXPECT_EQ(Translate(s, 1000), (Phys{1024, 1024, 1024, 1024}));
  EXPECT_EQ(Translate(s, 1999), (Phys{2023, 2023, 2023, 2023}));
}

// ---- Per-zone checks ----

TEST_F(ZonedTest, FirstVersionFailsASocketWithMoreThan22BadBlocksInAZone) {
  BBMgr_ZonedSkip* s = Build(VER_E::V1, Zoned(&host, 2048));
  // DUT 0: 22 in each zone (passes); DUT 2: 23 in zone 1; DUT 3: 23 in zone 0 and 30 in zone 1
  // (only the first zone is reported).
  BadLists bad = {{Range(10, 22), {}, Range(1100, 23), Range(500, 23)}};
  bad[0].insert(bad[0].end(), {1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038, 1039, 1040,
                               1041, 1042, 1043, 1044, 1045, 1046, 1047, 1048, 1049, 1050, 1051});
  const std::vector<uint32_t> more = Range(1200, 30);
  bad[3].insert(bad[3].end(), more.begin(), more.end());
  EXPECT_FALSE(Scan(s, bad));
  EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"Too many bad blocks in DUT3 (Zone 1: 23 blks)",
                                                       "Too many bad blocks in DUT4 (Zone 0: 23 blks)"}));
  EXPECT_EQ(host.FailReports(),
            (std::vector<FailRep>{{AlgorithmTypes::READ, 0x4, 0, 1}, {AlgorithmTypes::READ, 0x8, 0, 1}}));
}

TEST_F(ZonedTest, SecondVersionFailsASocketWhoseZoneWouldRunIntoTheNext) {
  BBMgr_ZonedSkip* s = Build(VER_E::V2, Zoned(&host, 2048));
  // DUT 1: 24 bad blocks in zone 0, all absorbed; DUT 2: 25, so that the zone's last logical block
  // would land on the first block of zone 1, where logical 1000 lies.
  BadLists bad = {{{}, Range(100, 24), Range(100, 25), {}}};
  EXPECT_FALSE(Scan(s, bad));
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Too many bad blocks in DUT3 (Zone 0: 25 blks)"});
  EXPECT_EQ(host.FailReports(), (std::vector<FailRep>{{AlgorithmTypes::READ, 0x4, 0, 1}}));
  EXPECT_EQ(Translate(s, 999)[1], 1023u);
  EXPECT_EQ(Translate(s, 999)[2], Translate(s, 1000)[2]);
}

TEST_F(ZonedTest, WalkBeyondTheDeviceStopsTheJobOnlyForAnActiveSocket) {
  for (VER_E v : {VER_E::V1, VER_E::V2}) {
    BBMgr_ZonedSkip* s = Build(v, Zoned(&host, 2048));
    // DUT 0 has 30 bad blocks in the last zone and is failed by the zone check.
    EXPECT_FALSE(Scan(s, BadLists{{Range(1100, 30), {}, {}, {}}}));
    EXPECT_EQ(host.FailReports().size(), 1u) << Name(v);
    const uint32_t last = s->NumBlocksProgGet() - 1;
    sim::HostError e = Raised([&] { Translate(s, last); });
    EXPECT_EQ(e.code, 40u);
    EXPECT_FALSE(e.has_text);
    // Once the socket is no longer active the others go on.
    SetActive(0xE);
    const Phys p = Translate(s, last);
    EXPECT_GE(p[0], 2048u);
    EXPECT_EQ(p[1], Expected(v, {}, last));
    SetActive(0xF);
    Destroy(s);
    host.ClearFailReports();
    host.ClearEventLog();
    host.ResetSockets();
  }
}

TEST_F(ZonedTest, StopFromTheBaseChecksIsAnsweredAtOnce) {
  for (int socket = 1; socket <= 3; ++socket) host.SetPopulated(socket, false);
  for (VER_E v : {VER_E::V1, VER_E::V2}) {
    BBMgr_ZonedSkip* s = Build(v, Zoned(&host, 2048));
    std::vector<uint32_t> bad = Range(0, 30);
    EXPECT_TRUE(Scan(s, BadLists{{bad, {}, {}, {}}}));
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Block 0 is bad on Skt4"}) << Name(v);
    Destroy(s);
    host.ClearEventLog();
    host.ResetSockets();
  }
}

// ---- Settings and refusals ----

TEST_F(ZonedTest, MarkOffsetOnRequestForTheFirstVersion) {
  struct Case {
    VER_E v;
    uint32_t main_words;
    bool present;
    uint32_t value;
    uint32_t offset;  // 0xFFFFFFFF: refused
  } cases[] = {
      {VER_E::V1, 2048, true, 1, 53},      {VER_E::V1, 2048, true, 2, 0},
      {VER_E::V1, 2048, false, 0, 0},      {VER_E::V1, 1024, true, 1, 0xFFFFFFFF},
      {VER_E::V1, 8, true, 1, 0xFFFFFFFF}, {VER_E::V1, 1024, true, 0, 0},
      {VER_E::V2, 1024, true, 1, 0},       {VER_E::V2, 2048, true, 1, 0},
  };
  for (const Case& c : cases) {
    if (c.present) {
      host.SetValue("Bad Block Marker Offset", c.value);
    } else {
      host.Remove("Bad Block Marker Offset");
    }
    const BB_SCHEME_PARAMS p = Zoned(&host, 1024, 0, c.main_words);
    if (c.offset == 0xFFFFFFFF) {
      sim::HostError e = Raised([&] { Build(c.v, p); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, "Invalid setting for \"BB Marker Offset\"");
      EXPECT_EQ(e.file, "..\\BBMgr_1000_Logical_Block_Skip");
      EXPECT_EQ(PoolBlocks(), 0u);
      continue;
    }
    BBMgr_ZonedSkip* s = Build(c.v, p);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), c.offset) << Name(c.v) << " " << c.main_words << " " << c.value;
    Destroy(s);
  }
}

TEST_F(ZonedTest, DeviceOfLessThanOneZoneIsRefused) {
  for (VER_E v : {VER_E::V1, VER_E::V2}) {
    sim::HostError e = Raised([&] { Build(v, Zoned(&host, 1023)); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Device does not contain the correct number of blocks for this method");
    EXPECT_EQ(e.file,
              v == VER_E::V1 ? "..\\BBMgr_1000_Logical_Block_Skip" : "..\\BBMgr_1000_Logical_Block_Skip_2");
    // Refused before the base allocated its lists.
    EXPECT_EQ(m_live.back()->m_bad_blk_list_p[0], nullptr);
    Destroy(m_live.back());
  }
  EXPECT_EQ(PoolBlocks(), 0u);
}

TEST_F(ZonedTest, DestructorsNameTheirScheme) {
  Destroy(Build(VER_E::V1, Zoned(&host, 1024)));
  EXPECT_NE(rt.DebugText().find("BBMgr_1000_Logical_Block_Skip: dtor\nBadBlockMgr: dtor\n"),
            std::string::npos);
  rt.ClearDebugText();
  Destroy(Build(VER_E::V2, Zoned(&host, 1024)));
  EXPECT_NE(rt.DebugText().find("BBMgr_2_1000_LogBlock_Skip: dtor\nBadBlockMgr: dtor\n"), std::string::npos);
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
}  // namespace bbm_test
