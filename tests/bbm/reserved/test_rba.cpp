// The reserved-block-area table family in real jobs: each member's relocation table pages built
// here from the bad blocks (header, pairs, moved table blocks, filler page), the image on the
// replacement blocks, the spare codes against bit-serial models written from their definitions,
// each socket read back alone, and the refusals of devices too small for a layout.
#include <gtest/gtest.h>

#include <map>

#include "bbm/reserved/BBMgr_RbaTableFamily.h"
#include "remap_job.h"
#include "tests/ecc/BchModel.h"

namespace remap_test {
namespace {

// ---- Models of the codes ----

using ecc_test::Field;

// The binary BCH generator (bit i = x^i) of the model, for codes of degree below 64.
uint64_t BchGeneratorModel(uint32_t m, uint32_t poly, uint32_t t) {
  const std::vector<uint8_t> g = ecc_test::BchGeneratorModel(m, poly, t);
  uint64_t v = 0;
  for (size_t k = 0; k < g.size(); ++k) v |= static_cast<uint64_t>(g[k]) << k;
  return v;
}

// M(x) x^D mod G, the message bits most significant first, as D bits high first into bytes.
Bytes BchModel(const Bytes& msg, uint64_t gen, uint32_t deg, uint32_t padOnes) {
  uint64_t r = 0;
  const uint64_t top = uint64_t{1} << (deg - 1);
  const uint64_t mask = (uint64_t{1} << deg) - 1;
  for (uint8_t byte : msg)
    for (int b = 7; b >= 0; --b) {
      const bool fb = (((r & top) != 0) ^ ((byte >> b) & 1u)) != 0;
      r = (r << 1) & mask;
      if (fb) r ^= gen & mask;
    }
  Bytes out((deg + padOnes + 7) / 8, 0);
  for (uint32_t s = 0; s < deg + padOnes; ++s) {
    const uint32_t bit = s < deg ? (r >> (deg - 1 - s)) & 1u : 1u;
    out[s / 8] = static_cast<uint8_t>(out[s / 8] | bit << (7 - s % 8));
  }
  return out;
}

// RS over GF(2^10) (0x409), roots alpha^1 .. alpha^8, symbol by symbol; parity P0 .. P7 as a
// little-endian bit stream.
Bytes RsModel(const uint8_t* d, size_t k) {
  const Field f(10, 0x409);
  std::vector<uint32_t> g = {1};
  for (uint32_t i = 1; i <= 8; ++i) {
    std::vector<uint32_t> h(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      h[j + 1] ^= g[j];
      h[j] ^= f.Mul(g[j], f.exp[i]);
    }
    g = h;
  }
  std::vector<uint32_t> r(8, 0);  // r[i] = coefficient of x^i
  for (size_t n = 0; n < k; ++n) {
    const uint32_t fb = d[n] ^ r[7];
    for (int i = 7; i > 0; --i) r[i] = r[i - 1] ^ f.Mul(fb, g[i]);
    r[0] = f.Mul(fb, g[0]);
  }
  Bytes out(10, 0);
  for (uint32_t s = 0; s < 80; ++s)
    if ((r[s / 10] >> (s % 10)) & 1u) out[s / 8] = static_cast<uint8_t>(out[s / 8] | 1u << (s % 8));
  return out;
}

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

constexpr uint32_t kKrv25 = 0x113, kKrv22 = 0x118, kKrv14 = 0x115, kBcm = 0xc1, kBrisane = 0xda;

// What the test knows of a member's layout, from the member table.
struct Layout {
  uint32_t rbaStart, userStart, prog, countLimit, pairLimit, replTop;
  std::vector<uint32_t> tableLogical;
  uint32_t magic;
  bool bigEndian;
  uint32_t field;
  bool sector528;
  uint32_t id;
};

Layout LayoutOf(uint32_t id, uint32_t D, uint32_t mainBytes) {
  switch (id) {
    case kKrv25:
      return {1984, 0, 1978, 1976, 1984, D - 1, {1976, 1977}, 0x8192A5A7, true, 4, false, id};
    case kKrv22:
      return {3968, 0, 3954, 3952, 3968, D - 1, {3952, 3953}, 0x8192A5A7, true, 4, false, id};
    case kKrv14:
      return {960, 1, 960, 959, 960, D - 1, {959}, 0x8192A5A6, false, 4, true, id};
    case kBcm: {
      const uint32_t start = D - D / 1024 * 32;
      const uint32_t zone = start - (mainBytes <= 2048 ? 32 : 16);
      return {start, 0, start + 2, zone, zone, D - 1, {start, start + 1}, 0x8192A5A7, true, 4, false, id};
    }
    default: {
      const uint32_t start = D - D / 1024 * 20 - 2;
      return {start, 0, D, start, start, D - 3, {D - 2, D - 1}, 0x817E, false, 2, false, id};
    }
  }
}

class RbaJob : public RemapJob {
 protected:
  struct Model {
    std::map<uint32_t, uint32_t> repl;
    uint32_t count = 0, redirect = 0;
    std::vector<uint32_t> tables;
  };
  Model ModelOf(const Layout& l, const std::vector<uint32_t>& bad) const {
    Model m;
    for (uint32_t b : bad) m.count += b < l.countLimit ? 1 : 0;
    uint32_t j = l.replTop;
    for (uint32_t b : bad) {
      if (b >= l.pairLimit) continue;
      while (Contains(bad, j)) {
        ++m.count;
        --j;
      }
      m.repl[b] = j--;
    }
    m.redirect = j;
    const uint32_t D = m_Geo.blocks;
    if (l.id == kKrv25 || l.id == kKrv22) {
      uint32_t a = l.countLimit;
      while (Contains(bad, a)) ++a;
      uint32_t b = l.rbaStart - 1;
      while (Contains(bad, b)) --b;
      m.tables = {a, b};
    } else if (l.id == kKrv14) {
      m.tables = {959};
    } else if (l.id == kBcm) {
      uint32_t a = l.pairLimit;
      while (Contains(bad, a)) ++a;
      uint32_t b = l.rbaStart - 1;
      while (Contains(bad, b)) --b;
      m.tables = {a, b};
    } else {
      m.tables = {D - 2, D - 1};
    }
    return m;
  }
  Bytes TablePage(const Layout& l, const std::vector<uint32_t>& bad, const Model& m) const {
    const uint32_t main = MainBytes();
    Bytes t;
    auto field = [&](uint32_t v) {
      for (uint32_t i = 0; i < l.field; ++i)
        t.push_back(static_cast<uint8_t>(v >> (l.bigEndian ? 8 * (l.field - 1 - i) : 8 * i)));
    };
    if (l.field == 2) {
      t = {0x81, 0x7E};
      field(m.count);
    } else {
      field(l.magic);
      field(m.count);
      field(m.redirect);
    }
    uint32_t pairs = 0;
    for (uint32_t b : bad)
      if (b < l.pairLimit) {
        field(b);
        field(m.repl.at(b));
        ++pairs;
      }
    if (l.field == 4) t.resize(t.size() + 8 * (bad.size() - pairs), 0);
    Bytes pg(m_Geo.PageBytes(), l.field == 2 ? 0xFF : 0x00);
    if (l.sector528) {
      for (size_t k = 0; k < t.size(); ++k) pg[k + 16 * (k / 512)] = t[k];
      for (size_t s = 0; s < pg.size() / 528; ++s) {
        std::fill_n(pg.begin() + 528 * s + 512, 16, 0xFF);
        const Bytes r = RsModel(pg.data() + 528 * s, 518);
        std::copy(r.begin(), r.end(), pg.begin() + 528 * s + 518);
      }
      return pg;
    }
    std::copy(t.begin(), t.end(), pg.begin());
    std::fill(pg.begin() + main, pg.end(), 0xFF);
    Code(l, pg);
    return pg;
  }
  void Code(const Layout& l, Bytes& pg) const {
    const uint32_t main = MainBytes();
    uint8_t* spare = pg.data() + main;
    for (uint32_t i = 0; i < main / 512; ++i) {
      Bytes msg(pg.begin() + 512 * i, pg.begin() + 512 * (i + 1));
      if (l.id == kBcm) {
        msg.insert(msg.end(), 9, 0xFF);
        const Bytes e = BchModel(msg, BchGeneratorModel(13, 0x201B, 4), 52, 4);
        std::copy(e.begin(), e.end(), spare + 16 * i + 9);
      } else if (l.id == kBrisane) {
        if (i == 0) {
          const auto h = HammingModel(pg.data());
          std::copy(h.begin(), h.end(), spare + 6);
        }
      } else {
        msg.insert(msg.end(), spare + 16 * i, spare + 16 * i + 9);
        const Bytes e = BchModel(msg, 0x1B98B3A06375B75ull, 56, 0);
        std::copy(e.begin(), e.end(), spare + 16 * i + 9);
      }
    }
  }
  Bytes Filler(const Layout& l) const {
    Bytes pg(m_Geo.PageBytes(), 0x00);
    if (l.sector528) {
      for (size_t s = 0; s < pg.size() / 528; ++s) {
        std::fill_n(pg.begin() + 528 * s + 512, 16, 0xFF);
        const Bytes r = RsModel(pg.data() + 528 * s, 518);
        std::copy(r.begin(), r.end(), pg.begin() + 528 * s + 518);
      }
      return pg;
    }
    std::fill(pg.begin() + MainBytes(), pg.end(), 0xFF);
    Code(l, pg);
    return pg;
  }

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
        if (std::find(l.tableLogical.begin(), l.tableLogical.end(), lg) != l.tableLogical.end()) continue;
        if (lg + l.userStart >= l.pairLimit) continue;  // the table zones and the RBA: not programmed
        if (l.id == kKrv14 && lg == 958) continue;
        const uint32_t phys =
            m.repl.count(lg + l.userStart) != 0 ? m.repl.at(lg + l.userStart) : lg + l.userStart;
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
        if (std::find(l.tableLogical.begin(), l.tableLogical.end(), lg) != l.tableLogical.end())
          return p == 0 ? table : l.field == 2 ? ImagePage(lg, p) : filler;
        if (lg + l.userStart >= l.pairLimit || (l.id == kKrv14 && lg == 958)) return Bytes();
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
