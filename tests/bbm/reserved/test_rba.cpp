// The reserved-block-area table family in real jobs: each member's relocation table pages built
// here from the bad blocks (header, pairs, moved table blocks, filler page), the image on the
// replacement blocks, the spare codes against bit-serial models written from their definitions,
// each socket read back alone, and the refusals of devices too small for a layout.
#include <gtest/gtest.h>

#include <map>

#include "bbm/reserved/BBMgr_RbaTableFamily.h"
#include "rba_model.h"
#include "remap_job.h"
#include "tests/ecc/BchModel.h"

namespace remap_test {
namespace {

using namespace rba_model;

TEST(RbaCodes, Bch14VectorGeneratorAndModel) {
  EXPECT_EQ(BchGeneratorModel(14, 0x5803, 4), 0x1B98B3A06375B75ull);
  Bytes s(512, 0), sp(9, 0);
  s[0] = 'a', s[1] = 'b', s[2] = 'c';
  uint8_t e[7];
  BBMgr_RbaTableFamily::nand_calculate_ecc_BRCM(s.data(), sp.data(), e);
  EXPECT_EQ(Bytes(e, e + 7), (Bytes{0x48, 0xE3, 0x58, 0x4A, 0xCB, 0x6A, 0x19}));
  uint32_t x = 3;
  for (int round = 0; round < 100; ++round) {
    Bytes msg(s);
    msg.insert(msg.end(), sp.begin(), sp.end());
    ASSERT_EQ(Bytes(e, e + 7), BchModel(msg, 0x1B98B3A06375B75ull, 56, 0)) << round;
    x = x * 1103515245u + 12345u;
    const uint32_t bit = (x >> 8) % (521 * 8);
    (bit / 8 < 512 ? s[bit / 8] : sp[bit / 8 - 512]) ^= static_cast<uint8_t>(1u << (bit % 8));
    BBMgr_RbaTableFamily::nand_calculate_ecc_BRCM(s.data(), sp.data(), e);
  }
}

TEST(RbaCodes, Bch13AndRs10AgainstModels) {
  const uint64_t g13 = BchGeneratorModel(13, 0x201B, 4);
  Bytes s(528, 0xFF);
  uint32_t x = 11;
  for (int round = 0; round < 100; ++round) {
    uint8_t e[7];
    BBMgr_RbaTableFamily::CalculateECC_BCH13(s.data(), e);
    Bytes msg(s.begin(), s.begin() + 512);
    msg.insert(msg.end(), 9, 0xFF);
    ASSERT_EQ(Bytes(e, e + 7), BchModel(msg, g13, 52, 4)) << round;
    uint8_t r[10];
    BBMgr_RbaTableFamily::Calculate_ECC_RS(s.data(), r);
    ASSERT_EQ(Bytes(r, r + 10), RsModel(s.data(), 518)) << round;
    x = x * 1103515245u + 12345u;
    s[(x >> 8) % 518] ^= static_cast<uint8_t>(1u << ((x >> 20) % 8));
  }
}

// ---- Jobs ----

class RbaJob : public RemapJob {
 protected:
  Model ModelOf(const Layout& l, const std::vector<uint32_t>& bad) const {
    return rba_model::ModelOf(m_Geo, l, bad);
  }
  Bytes TablePage(const Layout& l, const std::vector<uint32_t>& bad, const Model& m) const {
    return rba_model::TablePage(m_Geo, l, bad, m);
  }
  Bytes Filler(const Layout& l) const { return rba_model::Filler(m_Geo, l); }

  // Runs the job and checks every socket's table blocks and the image on its blocks.
  void RunAndCheck(uint32_t id, const BadLists& bad, uint32_t badMax,
                   const std::vector<uint32_t>& failing = {}) {
    const Layout l = LayoutOf(id, m_Geo.blocks, MainBytes());
    const uint32_t P = m_Geo.pages;
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    std::vector<Report> want;
    for (uint32_t d : failing) want.push_back({AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1});
    EXPECT_EQ(m_Host.FailReports(), want);
    (void)badMax;
    const Bytes filler = Filler(l);
    for (uint32_t d = 0; d < 4; ++d) {
      if (Contains(failing, d)) continue;
      const Model m = ModelOf(l, Sorted(bad[d]));
      const Bytes table = TablePage(l, Sorted(bad[d]), m);
      for (size_t i = 0; i < m.tables.size(); ++i) {
        ASSERT_EQ(Nand(d).PageBytes(m.tables[i], 0), table) << "DUT " << d << " table " << m.tables[i];
        for (uint32_t p = 1; p < P; ++p) {
          const Bytes want = l.field == 2 ? ImagePage(l.tableLogical[i], p) : filler;
          ASSERT_EQ(Nand(d).PageBytes(m.tables[i], p), want) << "DUT " << d << " page " << p;
        }
      }
      for (uint32_t lg = 0; lg < l.prog; ++lg) {
        if (IsTableLogical(l, lg) || Unprogrammed(l, lg)) continue;
        const uint32_t phys = PhysOf(l, m, lg);
        if (lg % 97 != 0 && m.repl.count(lg + l.userStart) == 0) continue;  // a sample of the plain blocks
        for (uint32_t p = 0; p < P; ++p)
          ASSERT_EQ(Nand(d).PageBytes(phys, p), ImagePage(lg, p)) << "DUT " << d << " logical " << lg;
      }
    }
    // Each socket read alone: the image at every programmed logical block, the socket's table page
    // and the filler (or the image) at the table blocks' logical places; the table zones and the
    // RBA, which are not programmed, are not compared.
    for (uint32_t d = 0; d < 4; ++d) {
      if (Contains(failing, d)) continue;
      const Bytes table = TablePage(l, Sorted(bad[d]), ModelOf(l, Sorted(bad[d])));
      ExpectReadBack(d, l.prog, [&](uint32_t lg, uint32_t p) {
        if (IsTableLogical(l, lg)) return p == 0 ? table : l.field == 2 ? ImagePage(lg, p) : filler;
        if (Unprogrammed(l, lg)) return Bytes();
        return ImagePage(lg, p);
      });
    }
  }
};

struct JobCase {
  const char* name;
  uint32_t id;
  Geometry g;
  BadLists bad;
};
class RbaTableJob : public RbaJob, public ::testing::WithParamInterface<JobCase> {};

TEST_P(RbaTableJob, TablesPairsAndImage) {
  const JobCase& c = GetParam();
  m_Geo = c.g;
  const Layout l = LayoutOf(c.id, c.g.blocks, c.g.main * c.g.width / 8);
  Settings s;
  // 528-byte sectors on a 2,048-byte page put table bytes where the plain mark check looks.
  if (l.sector528 && c.g.main == 2048) s.push_back({"Check BB Marker In DataFile", 0});
  m_Host.SetSectorCount(c.g.blocks);
  StartJob(c.id, c.g, c.bad, 20, l.prog, s);
  RunAndCheck(c.id, c.bad, 20);
}

// KRV25: bad 1976 and 1983 move the tables to 1977 and 1982; a bad RBA top is passed over and
// counted; a bad block inside the RBA gets no pair.
INSTANTIATE_TEST_SUITE_P(
    Members, RbaTableJob,
    ::testing::Values(
        JobCase{"KRV25_512",
                kKrv25,
                Geometry{2048, 4, 512, 16, 8},
                {{{}, {5, 1976, 1983, 2047}, {3, 1990}, {7, 1980, 2000, 2046}}}},
        JobCase{"KRV25_2048",
                kKrv25,
                Geometry{2048, 4, 2048, 64, 8},
                {{{1}, {1976, 1977, 1982, 1983}, {}, {2047, 2046, 9}}}},
        JobCase{
            "KRV22_512", kKrv22, Geometry{4096, 4, 512, 16, 8}, {{{}, {17, 3952, 3967}, {4095, 100}, {}}}},
        JobCase{"KRV14_512", kKrv14, Geometry{1024, 4, 512, 16, 8}, {{{}, {1, 958, 1023}, {500, 970}, {}}}},
        JobCase{"KRV14_2048", kKrv14, Geometry{1024, 4, 2048, 64, 8}, {{{2}, {}, {}, {960, 3}}}},
        JobCase{
            "BCM_2048", kBcm, Geometry{1024, 4, 2048, 64, 8}, {{{}, {4, 960, 991}, {6, 1023, 1000}, {970}}}},
        JobCase{"BCM_4096", kBcm, Geometry{1024, 4, 4096, 128, 8}, {{{}, {976, 991, 3}, {}, {}}}},
        JobCase{"BRISANE_2048", kBrisane, Geometry{1024, 4, 2048, 64, 8}, {{{}, {5, 1021, 12}, {1010}, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A socket without bad blocks: header {magic, 0, device blocks - 1}, no pairs.
TEST_F(RbaJob, NoBadBlocksHeader) {
  const Geometry g{2048, 4, 512, 16, 8};
  m_Host.SetSectorCount(2048);
  Prepare(kKrv25, g, {}, 20, 1978);
  CreateAlgorithm();
  m_Alg->Initialize();
  EXPECT_TRUE(Logged("Device Total Blocks=2048, Reserved Area Blocks = 64"));
  EXPECT_TRUE(Logged("User Block Start=0"));
  Destroy();
  StartJob(kKrv25, g, {}, 20, 1978);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  const Bytes p = Nand(0).PageBytes(1976, 0);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 16),
            (Bytes{0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF, 0, 0, 0, 0}));
  uint32_t phys[4];
  const sim::HostError e = stdnand_test::Raised([&] { m_Alg->m_bb_mgr_p->BlockNumTranslate(2048, phys); });
  EXPECT_EQ(e.code, 40u);
}

// Table blocks that cannot be placed: KRV25 stops with "."; RBA4BCM and BRISANE fail the socket.
TEST_F(RbaJob, NoRoomForTheTablesStopsKrv25) {
  const Geometry g{2048, 4, 512, 16, 8};
  m_Host.SetSectorCount(2048);
  StartJob(kKrv25, g, {{{}, {1976, 1977, 1978, 1979, 1980, 1981, 1982, 1983}, {}, {}}}, 20, 1978);
  const sim::HostError e = stdnand_test::Raised([&] { m_Alg->PowerUp(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, ".");
}

TEST_F(RbaJob, NoRoomForTheTablesFailsTheSocketBcm) {
  const Geometry g{1024, 4, 2048, 64, 8};
  BadLists bad{};
  for (uint32_t b = 960; b < 991; ++b) bad[2].push_back(b);
  StartJob(kBcm, g, bad, 40, 994);
  RunAndCheck(kBcm, {}, 40, {2});
  EXPECT_TRUE(Logged("Not enough blocks for bad block table area 960 on DUT2 \n"));
}

TEST_F(RbaJob, BadTableBlockFailsTheSocketBrisane) {
  const Geometry g{1024, 4, 2048, 64, 8};
  StartJob(kBrisane, g, {{{}, {1023}, {}, {}}}, 20, 1024);
  RunAndCheck(kBrisane, {}, 20, {1});
  EXPECT_TRUE(Logged("Not enough blocks for bad block table area 1023 on DUT3 \n"));
  EXPECT_TRUE(BlockUntouched(1, 1023));
}

// The maximum bad-block count is lowered to the pairs a 512-byte table page holds (62 on a 4,096-block
// device whose RBA would allow 2,112): a socket with 63 bad blocks is failed, not written past its page.
TEST_F(RbaJob, MaximumLoweredToTheTablePage) {
  const Geometry g{4096, 4, 512, 16, 8};
  m_Host.SetSectorCount(4096);
  BadLists bad{};
  for (uint32_t b = 0; b < 63; ++b) bad[1].push_back(100 + 2 * b);
  StartJob(kKrv25, g, bad, 200, 16);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->m_blk_bad_max, 62u);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("To many bad blocks on Skt3, need:64 blocks"));
  EXPECT_TRUE(Logged("Not enough blocks for reserved 63 on DUT3 \n"));
  EXPECT_EQ(m_Host.FailReports(),
            (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}, {AlgorithmTypes::READ, 0x2, 0, 1}}));
}

// Block 0 bad: the framework's check and the family's own line both fail the socket.
TEST_F(RbaJob, BadBlockZeroFailsTheSocket) {
  const Geometry g{1024, 4, 2048, 64, 8};
  StartJob(kBrisane, g, {{{0}, {}, {}, {}}}, 20, 1024);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Block 0 is bad on Skt4"));
  EXPECT_TRUE(Logged("0 block is bad block on DUT4 \n"));
}

struct SmallCase {
  const char* name;
  uint32_t id;
  uint32_t blocks;
};
class RbaSmallDevice : public RbaJob, public ::testing::WithParamInterface<SmallCase> {};

TEST_P(RbaSmallDevice, Refused) {
  const SmallCase& c = GetParam();
  Prepare(c.id, Geometry{c.blocks, 4, 512, 16, 8}, {}, 8, 16);
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "RBA area exceeds device size.");
}

INSTANTIATE_TEST_SUITE_P(Cases, RbaSmallDevice,
                         ::testing::Values(SmallCase{"KRV25", kKrv25, 1984}, SmallCase{"KRV22", kKrv22, 3968},
                                           SmallCase{"KRV14", kKrv14, 960}, SmallCase{"BCM", kBcm, 1023},
                                           SmallCase{"BRISANE", kBrisane, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remap_test
