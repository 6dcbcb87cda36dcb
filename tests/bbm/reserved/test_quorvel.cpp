// "Quorvel RBA style" in real jobs: the header and entry pages of each socket built here from the
// bad blocks, their spare code against bit-serial models, the table read back at power-up by a
// second job on the same devices (in every swap mode), each socket read back alone after both
// jobs, an erased or damaged table falling back to the mark scan, the too-many-bad-blocks failure
// (at most 64 entries whatever the pool), page sizes that get no table, and the verify tolerances.
#include <gtest/gtest.h>

#include "bbm/reserved/BBMgr_Quorvel_RBA.h"
#include "quorvel_model.h"
#include "remap_job.h"

namespace remap_test {
namespace {

using namespace quorvel_model;

TEST(QuorvelCode, SpareCodeMatchesTheModels) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(CrcModel(digits, 9), 0x906E);  // the catalogue check value of CRC-16/X-25
  Bytes s(512, 0);
  uint32_t x = 5;
  for (int round = 0; round < 200; ++round) {
    uint8_t out[16];
    BBMgrQuorvelRBA::SpareCode(s.data(), out, 0);
    ASSERT_EQ(Bytes(out, out + 16), SpareModel(s.data())) << round;
    x = x * 1103515245u + 12345u;
    s[(x >> 8) % 512] ^= static_cast<uint8_t>(1u << ((x >> 20) % 8));
  }
  // An all-zero sector: Hamming FF FF FF, CRC of 512 zeros.
  Bytes z(512, 0);
  uint8_t out[16];
  BBMgrQuorvelRBA::SpareCode(z.data(), out, 0xFF);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(Bytes(out + 4, out + 7), (Bytes{0xFF, 0xFF, 0xFF}));
}

class QuorvelJob : public RemapJob {
 protected:
  uint32_t Main() const { return MainBytes(); }
  uint32_t EntryPage() const { return quorvel_model::EntryPage(m_Geo); }
  uint32_t EntryAt() const { return quorvel_model::EntryAt(m_Geo); }
  void Recode(Bytes& pe) const { quorvel_model::Recode(m_Geo, pe); }
  Bytes HeaderPage(const Ids& id, const std::vector<uint32_t>& bad, uint32_t badMax) const {
    return quorvel_model::HeaderPage(m_Geo, m_Image, id, bad, badMax);
  }
  Bytes EntryPageBytes(const Ids& id, const std::vector<uint32_t>& bad, uint32_t badMax) const {
    return quorvel_model::EntryPageBytes(m_Geo, m_Image, id, bad, badMax);
  }
  void ExpectTable(uint32_t dut, const Ids& id, const std::vector<uint32_t>& bad, uint32_t badMax) {
    EXPECT_EQ(Nand(dut).PageBytes(0, 0), HeaderPage(id, bad, badMax)) << "header page, DUT " << dut;
    EXPECT_EQ(Nand(dut).PageBytes(0, EntryPage()), EntryPageBytes(id, bad, badMax))
        << "entry page, DUT " << dut;
  }
  // Each socket read alone: the image at every logical block, the socket's header and entry pages
  // in block 0.
  void ExpectReadBacks(const Ids& id, const BadLists& bad, uint32_t badMax, uint32_t blocks) {
    for (uint32_t d = 0; d < 4; ++d) {
      const Bytes header = HeaderPage(id, bad[d], badMax);
      const Bytes entries = EntryPageBytes(id, bad[d], badMax);
      ExpectReadBack(d, blocks, [&](uint32_t l, uint32_t p) {
        if (l == 0 && p == 0) return header;
        return l == 0 && p == EntryPage() ? entries : ImagePage(l, p);
      });
    }
  }
  Settings QuoSettings(const Ids& id) const {
    return {{"Quo: Manufactory ID", id.manuf},
            {"Quo: Device ID", id.device},
            {"Quo: Number of Reserved blocks", id.n},
            {"Quo: Data Swap Mode", id.mode},
            {"bad block detection", 2},
            {"Check BB Marker In DataFile", 0}};
  }
  // Image blocks on their physical blocks.
  void ExpectImage(uint32_t dut, const std::vector<uint32_t>& bad, uint32_t n, uint32_t blocks) {
    for (uint32_t l = 1; l < blocks; ++l) {
      const uint32_t phys = PhysOf(m_Geo, bad, n, l);
      for (uint32_t p = 0; p < m_Geo.pages; ++p)
        ASSERT_EQ(Nand(dut).PageBytes(phys, p), ImagePage(l, p)) << "DUT " << dut << " block " << l;
    }
  }
  // Removes the factory mark of a block (and everything else in it).
  void WipeBlock(uint32_t dut, uint32_t blk) {
    for (uint32_t p = 0; p < m_Geo.pages; ++p) Nand(dut).SetPageBytes(blk, p, Erased());
  }
};

struct ModeCase {
  const char* name;
  Geometry g;
  uint32_t mode;
};
class QuorvelModeJob : public QuorvelJob, public ::testing::WithParamInterface<ModeCase> {};

// First job on fresh devices: the pages; then a second job on the same devices, whose bad blocks
// lost their marks: the table read back is the bad-block list, with the same replacements.
TEST_P(QuorvelModeJob, TablePagesAndReadBack) {
  const ModeCase& c = GetParam();
  const BadLists bad = {{{}, {3, 9, 62}, {5, 60, 61, 63}, {1, 2, 4, 6, 7, 8, 10, 11}}};
  Ids id;
  id.mode = c.mode;
  StartJob(kQuo, c.g, bad, 10, 16, QuoSettings(id));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t d = 0; d < 4; ++d) {
    ExpectTable(d, id, bad[d], 10);
    ExpectImage(d, bad[d], 8, 16);
  }
  ExpectReadBacks(id, bad, 10, 16);
  std::array<Bytes, 4> header;
  for (uint32_t d = 0; d < 4; ++d) header[d] = Nand(d).PageBytes(0, 0);

  // The marks go; only the tables know the bad blocks now.
  Destroy();
  for (uint32_t d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) WipeBlock(d, b);
  Start(m_Description);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (uint32_t d = 0; d < 4; ++d) {
    ASSERT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_cnt[d], bad[d].size()) << d;
    for (size_t j = 0; j < bad[d].size(); ++j)
      EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_list_p[d][j].block, bad[d][j]);
    for (uint32_t b = 0; b < c.g.blocks; ++b) WipeBlock(d, b);  // as an erase would leave them
  }
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t d = 0; d < 4; ++d) {
    EXPECT_EQ(Nand(d).PageBytes(0, 0), header[d]) << d;
    ExpectImage(d, bad[d], 8, 16);
  }
  ExpectReadBacks(id, bad, 10, 16);
}

INSTANTIATE_TEST_SUITE_P(Modes, QuorvelModeJob,
                         ::testing::Values(ModeCase{"Small_Mode2", Geometry{64, 32, 512, 16, 8}, 2},
                                           ModeCase{"Small_Mode1", Geometry{64, 32, 512, 16, 8}, 1},
                                           ModeCase{"Small_Mode0", Geometry{64, 32, 512, 16, 8}, 0},
                                           ModeCase{"Large_Mode2", Geometry{64, 64, 2048, 64, 8}, 2},
                                           ModeCase{"Large_Mode0", Geometry{64, 64, 2048, 64, 8}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Mode 1 entry bytes: bad block low, high, replacement low, high; mode 0: big-endian.
TEST_F(QuorvelJob, EntryBytesPerMode) {
  const Geometry g{64, 32, 512, 16, 8};
  for (uint32_t mode : {0u, 1u, 2u}) {
    Ids id;
    id.mode = mode;
    StartJob(kQuo, g, {{{3}, {}, {}, {}}}, 10, 16, QuoSettings(id));
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    const Bytes pe = Nand(0).PageBytes(0, 30);
    const Bytes want = mode == 1 ? Bytes{3, 0, 63, 0} : mode == 2 ? Bytes{63, 0, 3, 0} : Bytes{0, 3, 0, 63};
    EXPECT_EQ(Bytes(pe.begin(), pe.begin() + 4), want) << mode;
    EXPECT_EQ(Bytes(pe.begin() + 4, pe.begin() + 256), Bytes(252, 0xFF));
    Destroy();
  }
}

// An erased block 0 (no table) or a table whose code does not match on one socket: the read-back
// answers false and the marks are scanned. An entry page with an FF FF entry among valid ones:
// the entry is skipped, later ones are still read.
TEST_F(QuorvelJob, NoValidTableFallsBackToTheScan) {
  const Geometry g{64, 64, 2048, 64, 8};
  const BadLists bad = {{{3}, {}, {7}, {}}};
  Ids id;
  StartJob(kQuo, g, bad, 10, 16, QuoSettings(id));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);  // erased block 0: scanned
  EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_cnt[0], 1u);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_cnt[2], 1u);
  ASSERT_EQ(Program(), 0u);
  const uint32_t at = EntryAt();

  // DUT 0's table: entry 0 made FF FF, a new entry 1 naming block 12, the code renewed.
  Destroy();
  Bytes pe = Nand(0).PageBytes(0, 63);
  std::fill_n(pe.begin() + at, 4, 0xFF);
  const uint8_t e1[4] = {62, 0, 12, 0};
  std::copy_n(e1, 4, pe.begin() + at + 4);
  Recode(pe);
  Nand(0).SetPageBytes(0, 63, pe);
  WipeBlock(0, 3);
  WipeBlock(2, 7);
  Start(m_Description);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_cnt[0], 1u);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_list_p[0][0].block, 12u);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_list_p[2][0].block, 7u);

  // DUT 2's code damaged: no socket's table is taken, the scan finds no mark anywhere now.
  Destroy();
  Bytes p2 = Nand(2).PageBytes(0, 63);
  p2[2048 + 33] ^= 1;
  Nand(2).SetPageBytes(0, 63, p2);
  Start(m_Description);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_cnt[d], 0u) << d;

  // An entry naming a block beyond the device makes the table invalid as well.
  Destroy();
  p2[2048 + 33] ^= 1;
  Nand(2).SetPageBytes(0, 63, p2);
  pe = Nand(0).PageBytes(0, 63);
  const uint8_t far[4] = {62, 0, 64, 0};
  std::copy_n(far, 4, pe.begin() + at + 8);
  Recode(pe);
  Nand(0).SetPageBytes(0, 63, pe);
  Start(m_Description);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_cnt[d], 0u) << d;
}

// More bad blocks than N fails the socket, which gets no table; the others are programmed.
TEST_F(QuorvelJob, TooManyBadBlocksFailTheSocket) {
  const Geometry g{64, 32, 512, 16, 8};
  const BadLists bad = {{{}, {1, 2, 3, 4}, {}, {5}}};
  Ids id;
  id.n = 3;
  StartJob(kQuo, g, bad, 10, 16, QuoSettings(id));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Found too many bad blocks: 4, on DUT3, max allowed is 3 \n"));
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectTable(3, id, bad[3], 10);
  ExpectImage(3, bad[3], 3, 16);
}

// N above 64: the read-back takes 64 entries, so a socket with 65 bad blocks fails showing the
// smaller maximum; one with 64 gets a full entry area, which the next job reads back whole.
TEST_F(QuorvelJob, AtMost64EntriesWhateverN) {
  const Geometry g{160, 32, 512, 16, 8};
  BadLists bad;
  for (uint32_t b = 1; b <= 65; ++b) bad[1].push_back(b);
  for (uint32_t b = 1; b <= 64; ++b) bad[2].push_back(b);
  bad[3] = {7, 100};
  Ids id;
  id.n = 70;
  StartJob(kQuo, g, bad, 80, 90, QuoSettings(id));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Found too many bad blocks: 65, on DUT3, max allowed is 64 \n"));
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t d : {0u, 2u, 3u}) {
    ExpectTable(d, id, bad[d], 80);
    ExpectImage(d, bad[d], 70, 90);
  }

  Destroy();
  for (uint32_t d : {0u, 2u, 3u})
    for (uint32_t b : bad[d]) WipeBlock(d, b);
  Start(m_Description);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (uint32_t d : {0u, 2u, 3u}) {
    ASSERT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_cnt[d], bad[d].size()) << d;
    for (size_t j = 0; j < bad[d].size(); ++j)
      EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_list_p[d][j].block, bad[d][j]) << d << " " << j;
  }
}

// Pages of other main sizes than 512 and 2,048 bytes: the marks are scanned, the bad blocks are
// replaced as usual, and block 0 holds the image's own pages, no table.
struct NoTableCase {
  const char* name;
  Geometry g;
};
class QuorvelNoTableJob : public QuorvelJob, public ::testing::WithParamInterface<NoTableCase> {};

TEST_P(QuorvelNoTableJob, ProgramsWithoutTable) {
  const Geometry& g = GetParam().g;
  const BadLists bad = {{{}, {3, 9}, {5, 62}, {1, 2}}};
  Ids id;
  StartJob(kQuo, g, bad, 10, 16, QuoSettings(id));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(m_Alg->m_bb_mgr_p->m_bad_blk_cnt[d], bad[d].size()) << d;
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t d = 0; d < 4; ++d) {
    for (uint32_t p = 0; p < g.pages; ++p)
      ASSERT_EQ(Nand(d).PageBytes(0, p), ImagePage(0, p)) << "DUT " << d << " page " << p;
    ExpectImage(d, bad[d], 8, 16);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuorvelNoTableJob,
                         ::testing::Values(NoTableCase{"Main1024x8", Geometry{64, 64, 1024, 32, 8}},
                                           NoTableCase{"Main512Wordsx16", Geometry{64, 64, 512, 16, 16}},
                                           NoTableCase{"Main4096x8", Geometry{64, 8, 4096, 128, 8}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuorvelJob, TolerancesAndRefusals) {
  const Geometry g{64, 32, 512, 16, 8};
  Ids id;
  Settings s = QuoSettings(id);
  StartJob(kQuo, g, {}, 10, 16, s);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(5), -1);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->ErrorBitsAllowedPerSector(0), -1);
  Destroy();
  s.push_back({"Max Error Bits Per Block", 4});
  s.push_back({"No Error Bits Area: Start Block", 2});
  s.push_back({"No Error Bits Area: Num Blocks", 3});
  StartJob(kQuo, g, {}, 10, 16, s);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(5), 4);
  const int want[] = {-1, -1, 0, 0, 0, -1};
  for (int b = 0; b < 6; ++b) EXPECT_EQ(m_Alg->m_bb_mgr_p->ErrorBitsAllowedPerSector(b), want[b]) << b;
  Destroy();

  struct C {
    const char* key;
    uint32_t value;
    const char* text;
  };
  for (const C c : {C{"Quo: Number of Reserved blocks", 65,
                      "the value of 'Quo: Number of Reserved blocks' is over range!"},
                    C{"Quo: Next Block of Reserved Area", 23,
                      "the value of 'Quo: Next Block of Reserved Area' is over range!"},
                    C{"Quo: Next Block of Reserved Area", 65,
                      "the value of 'Quo: Next Block of Reserved Area' is over range!"}}) {
    Prepare(kQuo, g, {}, 10, 16, QuoSettings(id));
    m_Host.SetValue(c.key, c.value);
    const sim::HostError e = InitializeError();
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    Destroy();
    m_Host.SetValue("Quo: Next Block of Reserved Area", 64);
  }
}

}  // namespace
}  // namespace remap_test
