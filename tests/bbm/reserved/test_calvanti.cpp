// "Calvanti NAND": the 3-byte word code against its definition, the mark descriptor, and real jobs
// on 8- and 16-bit devices whose table blocks, maps, codes and markers are compared with pages
// composed here from the layout.
#include <gtest/gtest.h>

#include <map>

#include "bbm/reserved/BBMgr_Calvanti_NAND.h"
#include "remap_job.h"

namespace remap_test {
namespace {

constexpr uint32_t kCalvanti = 0xae;
using Code = std::array<uint8_t, 3>;

// ---- The code ----

// Bit by bit from the definition: word k of the sector (word size 1: byte 2k low, 2k + 1 high;
// 2: byte 2k high), bit n; CPe/CPo(m) over the bits whose n has bit m clear/set, LPe/LPo(m) over
// the words whose k has bit m clear/set.
Code CodeModel(const uint8_t* d, uint32_t ws) {
  uint32_t cpe[4] = {}, cpo[4] = {}, lpe[8] = {}, lpo[8] = {};
  for (uint32_t k = 0; k < 256; ++k) {
    const uint32_t w = ws == 1 ? d[2 * k] | d[2 * k + 1] << 8 : d[2 * k] << 8 | d[2 * k + 1];
    for (uint32_t n = 0; n < 16; ++n) {
      const uint32_t bit = (w >> n) & 1u;
      for (uint32_t m = 0; m < 4; ++m) (((n >> m) & 1u) != 0 ? cpo : cpe)[m] ^= bit;
      for (uint32_t m = 0; m < 8; ++m) (((k >> m) & 1u) != 0 ? lpo : lpe)[m] ^= bit;
    }
  }
  Code c{};
  for (uint32_t m = 0; m < 4; ++m) {
    c[0] = static_cast<uint8_t>(c[0] | lpe[m] << (4 + m) | cpe[m] << m);
    c[1] = static_cast<uint8_t>(c[1] | lpo[m] << (4 + m) | cpo[m] << m);
    c[2] = static_cast<uint8_t>(c[2] | lpo[4 + m] << (4 + m) | lpe[4 + m] << m);
  }
  return c;
}

Code CodeOf(const Bytes& d, uint32_t ws) {
  Code c{};
  BBMgr_Calvanti_NAND::ECC_Hamming_3BYTE(d.data(), c.data(), ws);
  return c;
}

TEST(CalvantiCode, KnownVectors) {
  for (uint32_t ws : {1u, 2u}) {
    EXPECT_EQ(CodeOf(Bytes(512, 0x00), ws), (Code{0, 0, 0}));
    EXPECT_EQ(CodeOf(Bytes(512, 0xFF), ws), (Code{0, 0, 0}));
  }
  // Bit 0 of word 0 and bit 15 of word 255, in each width's byte order.
  Bytes d(512, 0);
  d[0] = 0x01;
  EXPECT_EQ(CodeOf(d, 1), (Code{0xFF, 0x00, 0x0F}));
  d[0] = 0;
  d[1] = 0x01;
  EXPECT_EQ(CodeOf(d, 2), (Code{0xFF, 0x00, 0x0F}));
  d.assign(512, 0);
  d[511] = 0x80;
  EXPECT_EQ(CodeOf(d, 1), (Code{0x00, 0xFF, 0xF0}));
  d[511] = 0;
  d[510] = 0x80;
  EXPECT_EQ(CodeOf(d, 2), (Code{0x00, 0xFF, 0xF0}));
}

// Every single bit of the sector, both widths: a lone bit at (k, n) makes every "o" parity the
// matching bit of k or n and every "e" parity its complement.
TEST(CalvantiCode, SingleBitSweepBothWidths) {
  for (uint32_t ws : {1u, 2u}) {
    for (uint32_t k = 0; k < 256; ++k) {
      for (uint32_t n = 0; n < 16; ++n) {
        Bytes d(512, 0);
        const bool high = n >= 8;
        d[2 * k + ((ws == 1) == high ? 1 : 0)] = static_cast<uint8_t>(1u << (n % 8));
        const Code want{static_cast<uint8_t>((~k & 0xF) << 4 | (~n & 0xF)),
                        static_cast<uint8_t>((k & 0xF) << 4 | n),
                        static_cast<uint8_t>((k >> 4) << 4 | (~(k >> 4) & 0xF))};
        ASSERT_EQ(CodeOf(d, ws), want) << ws << " " << k << " " << n;
      }
    }
  }
}

TEST(CalvantiCode, MatchesTheBitSerialModelOnData) {
  uint32_t x = 12345;
  for (int round = 0; round < 16; ++round) {
    Bytes d(512);
    for (uint8_t& b : d) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
    for (uint32_t ws : {1u, 2u}) EXPECT_EQ(CodeOf(d, ws), CodeModel(d.data(), ws)) << round;
  }
}

// ---- Jobs ----

// The layout of one device as the test composes it.
struct Layout {
  Geometry g;
  uint32_t D, I, M;
  uint32_t bbtPages, bbmPages;
  uint32_t B() const { return g.main * g.width / 8; }
  uint32_t S() const { return g.PageBytes(); }
  uint32_t PoolStart() const { return D - M - 5; }
};

constexpr const char* kMarker[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

class CalvantiJob : public RemapJob {
 protected:
  // The t-th (0-based) good block counted down from the top.
  static uint32_t TableBlock(const Layout& L, const std::vector<uint32_t>& bad, uint32_t t) {
    for (uint32_t b = L.D; b-- > 0;) {
      if (Contains(bad, b)) continue;
      if (t-- == 0) return b;
    }
    return 0xFFFFFFFF;
  }
  // Replacements: the j-th entry of the ascending list gets the (j + 1)-th good block from the
  // pool start upward; blocks above the data area get none.
  static std::map<uint32_t, uint32_t> Replacements(const Layout& L, const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    const std::vector<uint32_t> list = Sorted(bad);
    for (uint32_t j = 0; j < list.size(); ++j) {
      if (list[j] > L.D - L.M - 6) continue;
      uint32_t c = L.PoolStart(), good = 0;
      for (;; ++c) {
        if (!Contains(bad, c) && ++good == j + 1) break;
      }
      out[list[j]] = c;
    }
    return out;
  }
  // The 2-bit map: on 8-bit devices the on-flash table encoding (table byte n / 4, pair n mod 4,
  // least significant pair first, 00 bad), on 16-bit devices the pair 2 (n mod 8) of device word
  // n / 8; pages of B main bytes at stride S.
  static std::vector<Bytes> BbtMap(const Layout& L, const std::vector<uint32_t>& bad) {
    std::vector<Bytes> pages(L.bbtPages, Bytes(L.S(), 0xFF));
    static const uint8_t kClear[4] = {0xFC, 0xF3, 0xCF, 0x3F};
    for (uint32_t n : bad) {
      if (L.g.width == 8) {
        const uint32_t t = n / 4;
        pages[t / L.B()][t % L.B()] &= kClear[n % 4];
      } else {
        const uint32_t w = n / 8;  // device word of the map
        const uint32_t bit = 2 * (n % 8);
        Bytes& pg = pages[(2 * w) / L.B()];
        const uint32_t at = (2 * w) % L.B() + (bit >= 8 ? 0 : 1);
        pg[at] = static_cast<uint8_t>(pg[at] & ~(3u << (bit % 8)));
      }
    }
    return pages;
  }
  static std::vector<Bytes> BbmMap(const Layout& L, const std::map<uint32_t, uint32_t>& repl) {
    std::vector<Bytes> pages(L.bbmPages, Bytes(L.S(), 0xFF));
    const uint32_t per = L.B() / 2;
    for (const auto& [b, r] : repl) {
      const uint32_t v = r - L.PoolStart();
      Bytes& pg = pages[b / per];
      const uint32_t at = 2 * (b % per);
      pg[at] = static_cast<uint8_t>(L.g.width == 8 ? v & 0xFF : v >> 8);
      pg[at + 1] = static_cast<uint8_t>(L.g.width == 8 ? v >> 8 : v & 0xFF);
    }
    return pages;
  }
  // A table page: the map page, the codes of its sectors at spare bytes 40 + 3s (16-bit: sector
  // pairs A1 A0 C0 A2 C2 C1, a lone last sector's partner left blank), page 0's spare byte 1 and
  // marker; nothing outside the spare area.
  static Bytes TablePage(const Layout& L, Bytes page, uint32_t p, uint32_t table) {
    const uint32_t B = L.B();
    const uint32_t spare = L.S() - B;
    auto put = [&](uint32_t at, uint8_t v) {
      if (at < spare) page[B + at] = v;
    };
    const uint32_t sectors = B / 512;
    for (uint32_t s = 0; s < sectors; ++s) {
      const Code c = CodeModel(page.data() + 512 * s, L.g.width / 8);
      if (L.g.width == 8) {
        for (uint32_t k = 0; k < 3; ++k) put(40 + 3 * s + k, c[k]);
      } else if (s % 2 == 0) {
        put(40 + 3 * s, c[1]);
        put(41 + 3 * s, c[0]);
        put(43 + 3 * s, c[2]);
      } else {
        put(40 + 3 * (s - 1) + 2, c[0]);
        put(40 + 3 * (s - 1) + 4, c[2]);
        put(40 + 3 * (s - 1) + 5, c[1]);
      }
    }
    if (p == 0) {
      // Spare byte 1 is 0x00 unless it falls into the only mark word read (16-bit pages above
      // 256 words compare spare word 0 alone).
      if (!(L.g.width == 16 && L.g.main != 256)) put(1, 0x00);
      std::copy(kMarker[table], kMarker[table] + 4, page.end() - 4);
    }
    return page;
  }

  // Every socket: the data blocks on their blocks or replacements, the five table blocks with
  // their pages, the blank pages after the maps.
  void ExpectDevices(const Layout& L, const BadLists& bad) {
    const uint32_t first = L.I - L.M - 5;
    for (uint32_t dut = 0; dut < 4; ++dut) {
      const auto repl = Replacements(L, bad[dut]);
      for (uint32_t l = 0; l < first; ++l) {
        const uint32_t phys = repl.count(l) != 0 ? repl.at(l) : l;
        for (uint32_t p = 0; p < L.g.pages; ++p)
          ASSERT_EQ(Nand(dut).PageBytes(phys, p), ImagePage(l, p)) << "DUT " << dut << " logical " << l;
      }
      const std::vector<Bytes> bbt = BbtMap(L, bad[dut]);
      const std::vector<Bytes> bbm = BbmMap(L, repl);
      for (uint32_t t = 0; t < 5; ++t) {
        const uint32_t blk = TableBlock(L, bad[dut], t);
        const std::vector<Bytes>& map = t >= 3 ? bbm : bbt;
        for (uint32_t p = 0; p < L.g.pages; ++p) {
          const Bytes want = p < map.size() ? TablePage(L, map[p], p, t) : Erased();
          ASSERT_EQ(Nand(dut).PageBytes(blk, p), want) << "DUT " << dut << " table " << t << " page " << p;
        }
      }
      // The socket read alone: the image at every data block, the five tables at their logical
      // places.
      ExpectReadBack(dut, first + 5, [&](uint32_t l, uint32_t p) {
        if (l < first) return ImagePage(l, p);
        const std::vector<Bytes>& map = l - first >= 3 ? bbm : bbt;
        return p < map.size() ? TablePage(L, map[p], p, l - first) : Erased();
      });
    }
  }
};

// The 2,048-block example (2,048 + 64 bytes x8, at most 40 bad): no bad blocks, the Part's 7 and
// 2046, bad table candidates at the top, a bad pool block.
TEST_F(CalvantiJob, TwoThousandBlockExample) {
  const Layout L{Geometry{2048, 4, 2048, 64, 8}, 2048, 2048, 40, 1, 3};
  const BadLists bad = {{{}, {7, 2046}, {100, 2003, 2047}, {5, 2043, 2044, 2045}}};
  StartJob(kCalvanti, L.g, bad, 40, 2048);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectDevices(L, bad);

  // The Part's figures, byte for byte.
  const Bytes bbt1 = Nand(1).PageBytes(2045, 0);  // DUT 1's BBT0 block
  EXPECT_EQ(bbt1[1], 0x3F);
  EXPECT_EQ(bbt1[511], 0xCF);
  EXPECT_EQ(Bytes(bbt1.end() - 4, bbt1.end()), (Bytes{'b', 'B', '0', 't'}));
  EXPECT_EQ(bbt1[2048 + 1], 0x00);
  EXPECT_EQ(Nand(1).PageBytes(2003, 0), ImagePage(7, 0));  // block 7's replacement
  const Bytes bbm1 = Nand(1).PageBytes(2042, 0);           // DUT 1's BBM1 block
  EXPECT_EQ(bbm1[14], 0x00);
  EXPECT_EQ(bbm1[15], 0x00);
  EXPECT_EQ(Bytes(bbm1.end() - 4, bbm1.end()), (Bytes{'m', '1', 'B', 'b'}));
  const Bytes nfi0 = Nand(0).PageBytes(2047, 0);
  EXPECT_EQ(Bytes(nfi0.begin(), nfi0.begin() + 2048), Bytes(2048, 0xFF));
  EXPECT_EQ(Bytes(nfi0.begin() + 2088, nfi0.begin() + 2100), Bytes(12, 0x00));  // four codes of FF sectors
  EXPECT_EQ(Nand(0).PageBytes(2043, 3), Erased());                              // BBM1 page 3: blank
  EXPECT_EQ(Nand(0).PageBytes(2047, 1), Erased());                              // NFI page 1: blank

  uint32_t r = 1;
  const Bytes back = ReadSocket(1, &r);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(PageOf(back, 7, 2), ImagePage(7, 2));
  EXPECT_EQ(PageOf(back, 2003, 0), Nand(1).PageBytes(2047, 0));  // NFI, read from its block
}

// 16-bit devices, 512-byte pages with a 64-byte spare: four BBM pages, one BBT page, one code a
// page written as a pair with a blank partner; the marks sit in spare words 0 and 5.
TEST_F(CalvantiJob, SixteenBitSmallPages) {
  const Layout L{Geometry{1024, 8, 256, 32, 16}, 1024, 1024, 20, 1, 4};
  const BadLists bad = {{{}, {9, 300, 1023}, {998, 999}, {0x1F}}};
  Prepare(kCalvanti, L.g, bad, 20, 1024);
  Start(m_Description);
  for (uint32_t dut = 0; dut < 4; ++dut)
    for (uint32_t b : bad[dut]) MarkSpareWords(dut, b, {0, 5});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(L, bad);
  // Block 9 of DUT 1: device word 1, bits 2-3 of its low byte; its BBM entry the device word 0.
  const Bytes bbt = Nand(1).PageBytes(1021, 0);
  EXPECT_EQ(bbt[2], 0xFF);
  EXPECT_EQ(bbt[3], 0xF3);
  const Bytes bbm = Nand(1).PageBytes(1019, 0);
  EXPECT_EQ(bbm[18], 0x00);
  EXPECT_EQ(bbm[19], 0x00);
  EXPECT_EQ(bbm[512 + 42], 0xFF);  // the lone sector's partner
}

// 16-bit devices with 4,096-byte pages: eight sectors, their codes in four pairs.
TEST_F(CalvantiJob, SixteenBitLargePagesPairTheCodes) {
  const Layout L{Geometry{256, 4, 2048, 64, 16}, 256, 256, 16, 1, 1};
  const BadLists bad = {{{3}, {}, {250, 255}, {17, 18}}};
  // The descriptor's 64 words cover the whole spare area: the image's spare areas stay blank.
  m_Image = stdnand_test::AsymmetricImage(size_t{256} * L.g.BlockBytes(), L.S(), L.B(), 31, L.S() - L.B());
  StartJob(kCalvanti, L.g, bad, 16, 256);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(L, bad);
  // DUT 0's BBT page: block 3 is bits 6-7 of device word 0 (its low byte, buffer byte 1); the
  // mark word of the table page stays unmarked.
  const Bytes bbt = Nand(0).PageBytes(254, 0);
  EXPECT_EQ(bbt[0], 0xFF);
  EXPECT_EQ(bbt[1], 0x3F);
  EXPECT_EQ(bbt[4096], 0xFF);
  EXPECT_EQ(bbt[4097], 0xFF);
  // A second power-up finds the table blocks good.
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Skt4 bad blocks= < 1> 3,"));
}

// Fewer image blocks than device blocks on 512-byte pages with 16 spare bytes: the layout's BBM
// page count would be 0, the map still gets its page; the blocks from I - M on get no block;
// the codes lie beyond the spare area and are not written.
TEST_F(CalvantiJob, SmallImageSmallSpare) {
  const Layout L{Geometry{64, 4, 512, 16, 8}, 64, 40, 4, 1, 1};
  const BadLists bad = {{{}, {3}, {2, 60}, {}}};
  StartJob(kCalvanti, L.g, bad, 4, 40);
  for (uint32_t dut = 0; dut < 4; ++dut)
    for (uint32_t b : bad[dut]) MarkSpareWords(dut, b, {0, 5});  // both marks of a small page
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectDevices(L, bad);
  for (uint32_t dut = 0; dut < 4; ++dut)
    for (uint32_t b = 36; b < 40; ++b) EXPECT_TRUE(BlockUntouched(dut, b)) << dut << " " << b;
  const Bytes bbm = Nand(1).PageBytes(60, 0);  // DUT 1's BBM0: 63, 62, 61, 60
  EXPECT_EQ(bbm[6], 0x00);                     // block 3 -> 55, the pool's first
  EXPECT_EQ(Bytes(bbm.begin() + 512, bbm.end() - 4),
            (Bytes{0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// A page handed out stays as it is when the next table page is asked for.
TEST_F(CalvantiJob, HandedOutPagesStay) {
  const Layout L{Geometry{64, 4, 512, 32, 8}, 64, 64, 4, 1, 1};
  StartJob(kCalvanti, L.g, {{{}, {}, {}, {}}}, 4, 64);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  BadBlockMgr* s = LM_Phapi::m_BBMgr_p;
  ASSERT_NE(s, nullptr);
  ImagePageInfo w = m_Host.ImageWindow(L.g.BlockBytes());
  BadBlockMgr::DATA_MODE_E mode{};
  uint8_t* nfi[4] = {};
  uint8_t* bbt0[4] = {};
  s->PageDataGet(55, 0, mode, nfi, w);
  const Bytes kept(nfi[0], nfi[0] + L.S());
  s->PageDataGet(56, 0, mode, bbt0, w);
  EXPECT_EQ(Bytes(nfi[0], nfi[0] + L.S()), kept);
  EXPECT_EQ(Bytes(nfi[0] + L.S() - 4, nfi[0] + L.S()), (Bytes{'f', 'N', '0', 'i'}));
  EXPECT_EQ(Bytes(bbt0[0] + L.S() - 4, bbt0[0] + L.S()), (Bytes{'b', 'B', '0', 't'}));
}

TEST_F(CalvantiJob, MoreThan8192BlocksIsRefusedAtTheScan) {
  StartJob(kCalvanti, Geometry{8200, 2, 2048, 64, 8}, {}, 40, 50);
  const sim::HostError e = stdnand_test::Raised([&] { m_Alg->PowerUp(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "BBM table is larger than one block");
}

// ---- The mark descriptor ----

struct MarkCase {
  const char* name;
  Geometry g;
  Settings settings;
  std::map<uint32_t, uint16_t> codes;  // all others 0, code 63 is 15
};
class CalvantiMarkJob : public RemapJob, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(CalvantiMarkJob, Descriptor) {
  const MarkCase& c = GetParam();
  StartJob(kCalvanti, c.g, {}, 4, 64, c.settings);
  BadBlockMgr* s = LM_Phapi::m_BBMgr_p;
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->HasSpecialBBmark());
  const uint16_t* d = s->GetSpecialBBmark();
  for (uint32_t k = 0; k < 64; ++k) {
    const uint16_t want = k == 63 ? 15 : (c.codes.count(k) != 0 ? c.codes.at(k) : 0);
    EXPECT_EQ(d[k], want) << k;
  }
}

const Settings kValid = {{"Special BB Mark Valid", 1}};
Settings With(Settings s, uint32_t offset, uint32_t masks) {
  s.emplace_back("Bad Block Marker Offset", offset);
  s.emplace_back("Bad Block Mark Masks", masks);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalvantiMarkJob,
    ::testing::Values(
        MarkCase{"x16SmallValidOffset3Masks2",
                 Geometry{64, 4, 256, 32, 16},
                 With(kValid, 3, 2),
                 {{0, 5}, {3, 5}, {5, 5}}},
        MarkCase{"x16SmallValidMasks1",
                 Geometry{64, 4, 256, 32, 16},
                 With(kValid, 7, 1),
                 {{0, 3}, {5, 3}, {7, 3}}},
        MarkCase{"x16LargeValidMasks0", Geometry{64, 4, 1024, 32, 16}, With(kValid, 4, 0), {{0, 1}, {4, 1}}},
        MarkCase{"x16NotValid", Geometry{64, 4, 256, 32, 16}, With({}, 3, 2), {{0, 1}, {5, 1}}},
        MarkCase{"x8Small", Geometry{64, 4, 512, 16, 8}, {}, {{0, 3}, {5, 3}}},
        MarkCase{"x8LargeValid", Geometry{64, 4, 2048, 64, 8}, With(kValid, 62, 0), {{0, 3}, {62, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalvantiJob, AMarkOffsetBeyondTheListIsRefused) {
  Prepare(kCalvanti, Geometry{64, 4, 2048, 64, 8}, {}, 4, 64, With(kValid, 63, 0));
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Bad block mark position 63 is beyond the mark list");
}

}  // namespace
}  // namespace remap_test

namespace remap_test {
namespace {

// The map updates refuse an entry beyond their pages instead of writing past the buffer.
TEST_F(CalvantiJob, MapUpdatesRefuseBlocksBeyondTheirPages) {
  StartJob(kCalvanti, Geometry{64, 4, 512, 16, 8}, {}, 4, 64);
  auto* s = dynamic_cast<BBMgr_Calvanti_NAND*>(LM_Phapi::m_BBMgr_p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->BbmPageCount(), 1u);
  EXPECT_EQ(s->BbtPageCount(), 1u);
  Bytes bbm(s->BbmPageCount() * 528, 0xFF), bbt(s->BbtPageCount() * 528, 0xFF);
  EXPECT_EQ(s->UPDATE_BBM(255, bbm.data(), 56), 1u);  // the last entry of the page
  EXPECT_EQ(bbm[510], 0x01);
  EXPECT_EQ(bbm[511], 0x00);
  sim::HostError e = stdnand_test::Raised([&] { s->UPDATE_BBM(256, bbm.data(), 56); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Bad BBM table");
  s->UPDATE_BBT(2047, bbt.data());
  EXPECT_EQ(bbt[511], 0x3F);
  e = stdnand_test::Raised([&] { s->UPDATE_BBT(2048, bbt.data()); });
  EXPECT_EQ(e.text, "Bad BBT table");
}

// Fewer image blocks than the five table blocks need above the bad-block allowance.
TEST_F(CalvantiJob, TooFewImageBlocksForTheTablesIsRefused) {
  Prepare(kCalvanti, Geometry{64, 4, 512, 16, 8}, {}, 4, 8);
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Image blks too few for the five table blocks");
}

}  // namespace
}  // namespace remap_test
