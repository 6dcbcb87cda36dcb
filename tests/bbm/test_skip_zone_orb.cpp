// The boot-area schemes ("ORB No Map style", "ORB No Map Config style"): the boot area each page
// geometry gets, the program selection, where each socket's bad blocks of the data part are
// replaced, the per-socket count checks with their event-log lines, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bbm/BBMgr_ORB_No_Map.h"
#include "bbm/BBMgr_ORB_No_Map_Config.h"
#include "test_bbm_fixture.h"

namespace bbm_test {
namespace {

using Phys = std::array<uint32_t, 4>;
using BadLists = std::array<std::vector<uint32_t>, 4>;
using FailRep = sim::SimHost::FailReport;

constexpr uint32_t kNoBlock = BadBlockMgr::NO_BLOCK;

// A device of `main_words` words per page and `pages` pages per block, 16-bit, at most 40 bad
// blocks (more than the spare blocks, so that the scheme's own count check is reached).
BB_SCHEME_PARAMS Orb(FlashProgAPI* host, uint32_t main_words, uint32_t pages, uint32_t blocks = 1024,
                     uint32_t img_blocks = 1024) {
  return BB_SCHEME_PARAMS{blocks, img_blocks, pages, 40, main_words, 64, host, 16, 0, 0, 0, 0, 0};
}

// The 2048-word, 64-page geometry: area 512, spares 32, data part 0 .. 479.
BB_SCHEME_PARAMS Orb512(FlashProgAPI* host) {
  return Orb(host, 2048, 64);
}

enum class KIND_E { PLAIN, CONFIG };

class OrbTest : public BbmTest {
 protected:
  BBMgr_ORB_Family* Build(KIND_E k, BB_SCHEME_PARAMS p) {
    if (k == KIND_E::PLAIN) return MakeInitialized<BBMgrORB_No_Map>(p);
    return MakeInitialized<BBMgrORB_No_Map_Config>(p);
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
  // Blocks first .. first + n - 1.
  static std::vector<uint32_t> Range(uint32_t first, uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t k = 0; k < n; ++k) v[k] = first + k;
    return v;
  }
};

// ---- Boot area by page geometry ----

TEST_F(OrbTest, BootAreaFollowsThePageGeometryAndOnlyTheDataPartStaysSelected) {
  struct Case {
    uint32_t main_words, pages, area, spares;
  } cases[] = {
      {512, 32, 1024, 32},
      {2048, 64, 512, 32},
      {4096, 64, 256, 16},
  };
  for (KIND_E k : {KIND_E::PLAIN, KIND_E::CONFIG}) {
    for (const Case& c : cases) {
      host.SetSectorCount(1024);
      const uint32_t applied = host.SectorSelApplyCalls();
      BBMgr_ORB_Family* s = Build(k, Orb(&host, c.main_words, c.pages));
      EXPECT_EQ(s->m_area, c.area);
      EXPECT_EQ(s->m_spares, c.spares);
      const uint32_t data = c.area - c.spares;
      EXPECT_EQ(s->NumBlocksProgGet(), data);
      EXPECT_EQ(s->NumBlocksReadGet(), data);
      // Blocks from the spare part to the end of the device are out of the program selection,
      // and the selection is applied; erase keeps its own.
      EXPECT_EQ(host.SectorSelApplyCalls(), applied + 1);
      for (uint32_t b = 0; b < 1024; ++b) {
        ASSERT_EQ(host.SectorSelGet(sim::SimHost::SECT_SEL_PROGRAM, b), b < data) << c.main_words << " " << b;
        ASSERT_TRUE(host.SectorSelGet(sim::SimHost::SECT_SEL_ERASE, b));
      }
      Destroy(s);
    }
  }
  // A smaller image bounds the count.
  BBMgr_ORB_Family* s = Build(KIND_E::PLAIN, Orb(&host, 2048, 64, 1024, 100));
  EXPECT_EQ(s->NumBlocksProgGet(), 100u);
}

TEST_F(OrbTest, GeometryWithoutBootAreaIsRefusedAtConstruction) {
  struct Case {
    uint32_t main_words, pages, blocks;
  } cases[] = {
      {1024, 64, 1024},  // this build's device
      {2048, 32, 1024}, {512, 64, 1024},
      {2048, 64, 511},  // smaller than its 512-block area: the replacements would lie beyond it
      {512, 32, 1000},
  };
  for (KIND_E k : {KIND_E::PLAIN, KIND_E::CONFIG}) {
    for (const Case& c : cases) {
      sim::HostError e = Raised([&] { Build(k, Orb(&host, c.main_words, c.pages, c.blocks)); });
      EXPECT_EQ(e.code, 40u) << c.main_words << " " << c.pages << " " << c.blocks;
      EXPECT_EQ(e.text, "Device with these parameters is not found in table");
      EXPECT_EQ(e.file, k == KIND_E::PLAIN ? "..\\BBMgr_ORB_No_Map" : "..\\BBMgr_ORB_No_Map_Config");
      EXPECT_EQ(PoolBlocks(), 0u);
    }
  }
  // The area exactly filling the device is accepted.
  EXPECT_EQ(Build(KIND_E::PLAIN, Orb(&host, 2048, 64, 512))->NumBlocksProgGet(), 480u);
}

// ---- Replacements ----

struct ReplCase {
  const char* name;
  std::vector<uint32_t> reported;                       // in report order
  std::vector<std::pair<uint32_t, uint32_t>> replaced;  // data block -> its replacement
};

void PrintTo(const ReplCase& c, std::ostream* os) {
  *os << c.name;
}

class OrbReplacement : public OrbTest, public ::testing::WithParamInterface<ReplCase> {};

TEST_P(OrbReplacement, BadDataBlocksTakeGoodBlocksFromTheTopOfTheAreaDownwards) {
  const ReplCase& c = GetParam();
  for (KIND_E k : {KIND_E::PLAIN, KIND_E::CONFIG}) {
    BBMgr_ORB_Family* s = Build(k, Orb512(&host));
    // The pattern on DUT 2; DUT 0 has bad blocks of its own, DUTs 1 and 3 none.
    BadLists bad = {{{9, 20}, {}, c.reported, {}}};
    EXPECT_FALSE(Scan(s, bad));
    EXPECT_TRUE(host.FailReports().empty());
    for (uint32_t l = 0; l < s->NumBlocksProgGet(); ++l) {
      uint32_t want = l;
      for (const auto& r : c.replaced) want = r.first == l ? r.second : want;
      const Phys p = Translate(s, l);
      ASSERT_EQ(p[2], want) << c.name << " logical " << l;
      ASSERT_EQ(p[0], l == 9 ? 511u : l == 20 ? 510u : l);
      ASSERT_EQ(p[1], l);
      ASSERT_EQ(p[3], l);
    }
    Destroy(s);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, OrbReplacement,
    ::testing::Values(
        ReplCase{"top bad", {5, 511}, {{5, 510}}}, ReplCase{"good top", {5, 7}, {{5, 511}, {7, 510}}},
        // Reported out of order: each block's index is the number of listed blocks below it, so the
        // placement is that of the sorted list and no replacement is shared.
        ReplCase{"unsorted", {7, 5}, {{5, 511}, {7, 510}}},
        ReplCase{"unsorted with bad spares", {479, 510, 1, 511, 300}, {{1, 509}, {300, 508}, {479, 507}}},
        // Bad blocks above the area change nothing; a bad spare block is only passed over.
        ReplCase{"outside the data part", {600, 1023, 480, 2}, {{2, 511}}}, ReplCase{"none", {}, {}}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

TEST_F(OrbTest, TranslationBeyondTheDataPartIsRefused) {
  BBMgr_ORB_Family* s = Build(KIND_E::PLAIN, Orb512(&host));
  EXPECT_EQ(Translate(s, 479), (Phys{479, 479, 479, 479}));
  sim::HostError e = Raised([&] { Translate(s, 480); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_FALSE(e.has_text);
}

// ---- Count checks ----

TEST_F(OrbTest, PlainSchemeCountsEveryBadBlockAgainstTheSpares) {
  BBMgr_ORB_Family* s = Build(KIND_E::PLAIN, Orb512(&host));
  // DUT 1: 33 bad blocks, most of them above the area; DUT 3: exactly 32.
  BadLists bad = {{{}, Range(600, 30), {}, Range(700, 32)}};
  bad[1].insert(bad[1].begin(), {3, 4, 5});
  EXPECT_FALSE(Scan(s, bad));
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Too many bad blocks in SKT3 (33 bad blks)"});
  EXPECT_EQ(host.FailReports(), (std::vector<FailRep>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  // The sockets that pass keep their map; DUT 1 still has replacements for its three.
  EXPECT_EQ(Translate(s, 3), (Phys{3, 511, 3, 3}));
  EXPECT_EQ(Translate(s, 5), (Phys{5, 509, 5, 5}));
}

TEST_F(OrbTest, ConfigSchemeCountsOnlyTheAreaAgainstItsAllowance) {
  // 33 bad blocks, all above the area: the Config scheme passes, the plain one fails.
  BadLists above = {{{}, {}, Range(512, 33), {}}};
  BBMgr_ORB_Family* plain = Build(KIND_E::PLAIN, Orb512(&host));
  Scan(plain, above);
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Too many bad blocks in SKT2 (33 bad blks)"});
  Destroy(plain);
  host.ClearEventLog();
  host.ClearFailReports();
  BBMgr_ORB_Family* config = Build(KIND_E::CONFIG, Orb512(&host));
  EXPECT_FALSE(Scan(config, above));
  EXPECT_TRUE(host.EventLog().empty());
  EXPECT_TRUE(host.FailReports().empty());
  Destroy(config);

  // An allowance of 4: four bad blocks inside the area (spare part included) pass, five fail; the
  // count shown is the area's.
  host.SetValue("# of Allowable Bad Blocks in Boot Area", 4);
  config = Build(KIND_E::CONFIG, Orb512(&host));
  EXPECT_EQ(config->m_allowable, 4u);
  BadLists bad = {{{1, 2, 3, 511, 900}, {1, 2, 3, 500, 511, 900}, {}, {}}};
  EXPECT_FALSE(Scan(config, bad));
  EXPECT_EQ(host.EventLog(),
            std::vector<std::string>{"Too many bad blocks in Boot Storage Area of SKT3 (5 bad blks)"});
  EXPECT_EQ(host.FailReports(), (std::vector<FailRep>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  EXPECT_EQ(Translate(config, 1), (Phys{510, 510, 1, 1}));
}

TEST_F(OrbTest, AllowanceAboveTheSparesIsRefused) {
  host.SetValue("# of Allowable Bad Blocks in Boot Area", 33);
  sim::HostError e = Raised([&] { Build(KIND_E::CONFIG, Orb512(&host)); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Invalid setting for \"# of Allowable Bad Blocks in Boot Area\"");
  EXPECT_EQ(e.file, "..\\BBMgr_ORB_No_Map_Config");
  // Refused before the program selection is touched.
  EXPECT_EQ(host.SectorSelApplyCalls(), 0u);
  Destroy(m_live.back());
  // The spare count itself is accepted; the plain scheme does not read the setting.
  host.SetValue("# of Allowable Bad Blocks in Boot Area", 32);
  EXPECT_EQ(Build(KIND_E::CONFIG, Orb512(&host))->m_allowable, 32u);
  host.SetValue("# of Allowable Bad Blocks in Boot Area", 100);
  EXPECT_EQ(Build(KIND_E::PLAIN, Orb512(&host))->m_allowable, 32u);
}

TEST_F(OrbTest, SocketOutOfReplacementsIsFailedAndTheOthersGoOn) {
  // DUT 0: 40 bad blocks in the data part, eight more than there are spare blocks. The socket is
  // failed once; the job is not stopped and the other sockets keep their replacements.
  for (KIND_E k : {KIND_E::PLAIN, KIND_E::CONFIG}) {
    BBMgr_ORB_Family* s = Build(k, Orb512(&host));
    BadLists bad = {{Range(10, 40), {12}, {}, {}}};
    EXPECT_FALSE(Scan(s, bad));
    EXPECT_EQ(host.EventLog().size(), 1u);
    EXPECT_EQ(host.FailReports(), (std::vector<FailRep>{{AlgorithmTypes::READ, 0x1, 0, 1}}));
    // The first 32 have a replacement each, the rest none.
    EXPECT_EQ(Translate(s, 10), (Phys{511, 10, 10, 10}));
    EXPECT_EQ(Translate(s, 12), (Phys{509, 511, 12, 12}));
    EXPECT_EQ(Translate(s, 41), (Phys{480, 41, 41, 41}));
    EXPECT_EQ(Translate(s, 42), (Phys{kNoBlock, 42, 42, 42}));
    EXPECT_EQ(Translate(s, 49), (Phys{kNoBlock, 49, 49, 49}));
    EXPECT_EQ(Translate(s, 50), (Phys{50, 50, 50, 50}));
    Destroy(s);
    host.ClearEventLog();
    host.ClearFailReports();
    host.ResetSockets();
  }
  // The line of the plain scheme.
  BBMgr_ORB_Family* s = Build(KIND_E::PLAIN, Orb512(&host));
  Scan(s, BadLists{{Range(10, 40), {}, {}, {}}});
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Too many bad blocks in SKT4 (40 bad blks)"});
}

TEST_F(OrbTest, HostWithNoSocketLeftStopsTheJob) {
  for (int socket = 1; socket <= 3; ++socket) host.SetPopulated(socket, false);
  BBMgr_ORB_Family* s = Build(KIND_E::PLAIN, Orb512(&host));
  // DUT 0 sits in socket 4, the only one populated.
  EXPECT_TRUE(Scan(s, BadLists{{Range(100, 33), {}, {}, {}}}));
  EXPECT_EQ(host.FailReports(), (std::vector<FailRep>{{AlgorithmTypes::READ, 0x1, 0, 1}}));
  host.ResetSockets();
  host.ClearFailReports();
  EXPECT_FALSE(Scan(s, BadLists{{Range(100, 32), {}, {}, {}}}));
  EXPECT_TRUE(host.FailReports().empty());
}

TEST_F(OrbTest, BaseChecksStillApply) {
  BBMgr_ORB_Family* s = Build(KIND_E::PLAIN, Orb512(&host));
  EXPECT_FALSE(Scan(s, BadLists{{{}, {}, {0, 7}, {}}}));
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Block 0 is bad on Skt2"});
  EXPECT_EQ(Translate(s, 0)[2], 511u);
  EXPECT_EQ(Translate(s, 7)[2], 510u);
}

TEST_F(OrbTest, DestructorsNameTheirScheme) {
  Destroy(Build(KIND_E::PLAIN, Orb512(&host)));
  EXPECT_NE(rt.DebugText().find("BBMgrORB_No_Map: dtor\nBadBlockMgr: dtor\n"), std::string::npos);
  rt.ClearDebugText();
  Destroy(Build(KIND_E::CONFIG, Orb512(&host)));
  EXPECT_NE(rt.DebugText().find("BBMgrORB_No_Map_Config: dtor\nBadBlockMgr: dtor\n"), std::string::npos);
  EXPECT_EQ(PoolBlocks(), 0u);
  EXPECT_TRUE(host.CheckLeaks().empty());
}

}  // namespace
}  // namespace bbm_test
