// "Sonthra2" (0x41 and 0x33) in real jobs: every region's translation, the management page with
// its slots, codes and bad-block list, the rewrite of the block addresses the image holds, the
// folding of several logical blocks onto one block, and the refusals. Expected pages are composed
// here from the layout tables; the code is checked against a byte-by-byte model of its definition.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "bbm/reserved/BBMgr_Sonthra2Family.h"
#include "platform/bus/ByteOrder.h"
#include "remap_job.h"

namespace remap_test {
namespace {

constexpr uint32_t kS2_1 = 0x41;
constexpr uint32_t kS2 = 0x33;
const char kName[] = "SONTHRA2  ";

// ---- The code, as the definition computes it ----

struct EccModel {
  uint8_t c = 0, rl = 0, rh = 0, x = 0;
  uint8_t set[7] = {}, clear[7] = {};
};
uint8_t Parity(uint8_t v) {
  uint8_t p = 0;
  for (int b = 0; b < 8; ++b) p ^= (v >> b) & 1;
  return p;
}
uint8_t Reverse(uint8_t v) {
  uint8_t r = 0;
  for (int b = 0; b < 8; ++b)
    if ((v >> b) & 1) r |= static_cast<uint8_t>(1 << (7 - b));
  return r;
}
uint32_t EccOf(const uint8_t* d, uint32_t len) {
  EccModel m;
  for (uint32_t i = 0; i < len; ++i) {
    m.x ^= d[i];
    const uint32_t bits = len > 4 ? 7 : 2;
    for (uint32_t j = 0; j < bits; ++j) ((i >> j) & 1 ? m.set : m.clear)[j] ^= d[i];
  }
  auto b = [&](int n) { return (m.x >> n) & 1; };
  m.c = static_cast<uint8_t>((b(0) ^ b(2) ^ b(4) ^ b(6)) << 7 | (b(1) ^ b(3) ^ b(5) ^ b(7)) << 6 |
                             (b(0) ^ b(1) ^ b(4) ^ b(5)) << 5 | (b(2) ^ b(3) ^ b(6) ^ b(7)) << 4 |
                             (b(0) ^ b(1) ^ b(2) ^ b(3)) << 3 | (b(4) ^ b(5) ^ b(6) ^ b(7)) << 2);
  for (int j = 0; j < 4; ++j)
    m.rl |= static_cast<uint8_t>(Parity(m.clear[j]) << (7 - 2 * j) | Parity(m.set[j]) << (6 - 2 * j));
  for (int j = 4; j < 7; ++j)
    m.rh |=
        static_cast<uint8_t>(Parity(m.clear[j]) << (7 - 2 * (j - 4)) | Parity(m.set[j]) << (6 - 2 * (j - 4)));
  return static_cast<uint32_t>(Reverse(m.c)) << 16 | Reverse(m.rh) << 8 | Reverse(m.rl);
}

TEST(Sonthra2Code, MatchesTheDefinitionForBothLengths) {
  uint32_t x = 99;
  for (uint32_t len : {4u, 128u}) {
    for (int round = 0; round < 200; ++round) {
      Bytes d(len);
      for (uint8_t& v : d) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
      }
      ASSERT_EQ(BBMgr_Sonthra2Family::tools_calculate_ecc(d.data(), len), EccOf(d.data(), len)) << len;
    }
    // One bit at a time: nothing is kept between calls.
    for (uint32_t i = 0; i < len; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes d(len, 0);
        d[i] = static_cast<uint8_t>(1 << bit);
        ASSERT_EQ(BBMgr_Sonthra2Family::tools_calculate_ecc(d.data(), len), EccOf(d.data(), len));
      }
    }
  }
  EXPECT_EQ(BBMgr_Sonthra2Family::tools_calculate_ecc(Bytes(4, 0).data(), 4), 0u);
}

// ---- The layout, from the tables ----

class BadSet {
 public:
  explicit BadSet(std::vector<uint32_t> b) : m_b(std::move(b)) {}
  bool Bad(uint32_t b) const { return Contains(m_b, b); }
  uint32_t FirstGood(uint32_t b) const {
    while (Bad(b)) ++b;
    return b;
  }
  uint32_t Run(uint32_t b, uint32_t n) const {
    for (;;) {
      uint32_t k = 0;
      for (uint32_t j = 0; j < n; ++j)
        if (Bad(b + j)) k = j + 1;
      b += k;
      if (k == 0) return b;
    }
  }
  // The skip walk of L from S.
  uint32_t Walk(uint32_t L, uint32_t S) const {
    uint64_t lo = S, cur = L;
    for (;;) {
      uint32_t n = 0;
      for (uint32_t b : m_b)
        if (b >= lo && b <= cur) ++n;
      if (n == 0) return static_cast<uint32_t>(cur);
      lo = cur + 1;
      cur += n;
    }
  }
  const std::vector<uint32_t>& List() const { return m_b; }

 private:
  std::vector<uint32_t> m_b;
};

constexpr uint32_t kNone = 0xFFFFFFFF;

// What one socket's layout is: the runs, the regions' pairs and the translation.
struct Model {
  bool is41;
  uint32_t D, regions, first;  // first language region
  BadSet bad;
  uint32_t mgmt = 0;
  std::vector<uint32_t> runs;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // per region
  std::function<bool(uint32_t)> blank;               // image block blank

  Model(bool s41, uint32_t d, uint32_t langs, std::vector<uint32_t> b, std::function<bool(uint32_t)> bl)
      : is41(s41),
        D(d),
        regions(s41 ? langs : 3),
        first(s41 ? d - 398 * langs : d - 1524),
        bad(std::move(b)),
        blank(std::move(bl)) {
    uint32_t x = 65;
    if (is41) {
      mgmt = bad.FirstGood(65);
      x = mgmt + 1;
    }
    const std::vector<uint32_t> lens = is41 ? std::vector<uint32_t>{2, 2, 2, 2, 2, 2, 2, 4, 4}
                                            : std::vector<uint32_t>{2, 2, 2, 2, 2, 2, 2, 3};
    for (uint32_t len : lens) {
      x = bad.Run(x, len);
      runs.push_back(x);
      x += len;
    }
    for (uint32_t n = 0; n < regions; ++n) {
      const uint32_t R = first + 398 * n;
      const uint32_t p1 = bad.Run(R, 2);
      pairs.emplace_back(p1, bad.Run(p1 + 2, 2));
    }
  }
  // The capped walk of l (walked as v from S) held at X; folded blocks without data get none.
  uint32_t Capped(uint32_t l, uint32_t v, uint32_t S, uint32_t X, uint32_t firstL, uint32_t lastL,
                  std::function<uint32_t(uint32_t)> value) const {
    const uint32_t w = bad.Walk(v, S);
    if (w < X) return w;
    uint32_t members = 0;
    bool pushed = false;
    for (uint32_t m = firstL; m <= lastL; ++m) {
      const uint32_t wm = bad.Walk(value(m), S);
      if (wm >= X) {
        ++members;
        pushed = pushed || wm > X;
      }
    }
    if (members == 1 && !pushed) return X;
    return blank(l) ? kNone : X;
  }
  uint32_t Translate(uint32_t L) const {
    auto id = [](uint32_t m) { return m; };
    if (L == 0) return bad.Walk(0, 0);
    if (L <= 64) return Capped(L, L, 1, 64, 1, 64, id);
    if (is41) {
      if (L == 65) return mgmt;
      if (L <= 79) return runs[(L - 66) / 2] + (L - 66) % 2;
      if (L <= 87) return runs[7 + (L - 80) / 4] + (L - 80) % 4;
      if (L <= 128) return blank(L) ? kNone : 128;
      if (L <= 384) return Capped(L, L, 129, 384, 129, 384, id);
      if (L <= 448) return Capped(L, L, 385, 448, 385, 448, id);
      if (L < first) return Capped(L, L, 449, first - 1, 449, first - 1, id);
    } else {
      if (L <= 78) return runs[(L - 65) / 2] + (L - 65) % 2;
      if (L <= 81) return runs[7] + (L - 79);
      if (L <= 192) return blank(L) ? kNone : 192;
      if (L <= 448) return Capped(L, L, 193, 448, 193, 448, id);
      if (L <= 512) return Capped(L, L, 449, 512, 449, 512, id);
      if (L < first) return Capped(L, L, 513, first - 1, 513, first - 1, id);
      if (L >= D - 330) return Capped(L, L, D - 330, D - 1, D - 330, D - 1, id);
    }
    const uint32_t n = (L - first) / 398, g = (L - first) % 398, R = first + 398 * n;
    const auto [p1, p2] = pairs[n];
    if (g < 2) return p1 + g;
    if (g < 4) return p2 + g - 2;
    if (g < 68)
      return Capped(L, p2 + g - 2, p2 + 2, R + 67, R + 4, R + 67,
                    [&](uint32_t m) { return p2 + (m - R) - 2; });
    return Capped(L, L, R + 68, R + 397, R + 68, R + 397, id);
  }
  // The slots of the management page (block numbers).
  std::map<uint32_t, uint32_t> Slots() const {
    std::map<uint32_t, uint32_t> s;
    s[0] = bad.FirstGood(1);
    s[1] = 65;
    if (is41) {
      s[2] = mgmt;
      for (uint32_t i = 0; i < 7; ++i) {
        s[3 + 2 * i] = runs[i];
        s[4 + 2 * i] = runs[i] + 2;
      }
      s[17] = runs[7];
      s[18] = runs[7] + 4;
      s[19] = runs[8];
      s[20] = s[21] = runs[8] + 4;
      s[22] = 129;
      s[23] = bad.FirstGood(129);
      s[24] = 385;
      s[25] = bad.FirstGood(385);
      s[26] = 449;
    } else {
      for (uint32_t i = 0; i < 7; ++i) {
        s[2 + 2 * i] = runs[i];
        s[3 + 2 * i] = runs[i] + 2;
      }
      s[16] = runs[7];
      s[17] = s[18] = runs[7] + 3;
      s[19] = 193;
      s[20] = bad.FirstGood(193);
      s[21] = 449;
      s[22] = bad.FirstGood(449);
      s[23] = 513;
      s[24] = D - 330;
      s[25] = D;
    }
    for (uint32_t n = 0; n < regions; ++n) {
      const uint32_t R = first + 398 * n;
      s[100 + 6 * n] = pairs[n].first;
      s[101 + 6 * n] = pairs[n].second;
      s[102 + 6 * n] = R + 68;
      s[103 + 6 * n] = bad.FirstGood(R + 68);
      s[104 + 6 * n] = bad.FirstGood(s[103 + 6 * n] + 1);
      s[105 + 6 * n] = R + 398;
    }
    const std::vector<uint32_t> list = Sorted(bad.List());
    for (uint32_t m = 0; m < list.size(); ++m) s[200 + m] = list[m];
    return s;
  }
};

class Sonthra2Job : public RemapJob {
 protected:
  static constexpr uint32_t kUnit = 512 * 4;  // main bytes a page x pages a block
  Geometry G(uint32_t blocks) const { return Geometry{blocks, 4, 512, 16, 8}; }

  // An image with data in every block but the folded ones (88/82 keeps data, the rest of the
  // fixed fold is blank, and so is the last block of every capped walk); the blocks whose
  // addresses are rewritten hold address words.
  void MakeImage(bool is41, uint32_t D, uint32_t langs) {
    const Geometry g = G(D);
    m_Image =
        stdnand_test::AsymmetricImage(static_cast<size_t>(D) * g.BlockBytes(), g.PageBytes(), 512, 77, 16);
    const uint32_t first = is41 ? D - 398 * langs : D - 1524;
    const uint32_t regions = is41 ? langs : 3;
    std::vector<uint32_t> blank;
    for (uint32_t b = is41 ? 89 : 83; b <= (is41 ? 128u : 192u); ++b) blank.push_back(b);
    // The last four blocks of every capped walk: bad blocks push up to that many onto the cap.
    std::vector<uint32_t> caps = is41 ? std::vector<uint32_t>{64, 384, 448, first - 1}
                                      : std::vector<uint32_t>{64, 448, 512, first - 1, D - 1};
    for (uint32_t n = 0; n < regions; ++n) {
      caps.push_back(first + 398 * n + 67);
      caps.push_back(first + 398 * n + 397);
    }
    for (uint32_t c : caps)
      for (uint32_t k = 0; k < 4; ++k) blank.push_back(c - k);
    for (uint32_t b : blank) Fill(b, 0xFF);
    m_Blank = blank;
    auto words = [&](uint32_t blk, const std::vector<std::pair<uint32_t, uint32_t>>& ws) {
      Fill(blk, 0xFF);
      for (const auto& [at, w] : ws) plat::StoreBe32(m_Image.data() + Offset(blk) + at, w);
    };
    // Region blocks R, R+1, R+68: a word into the region's walk, one onto a pair block, a blank
    // word, a word beyond the device, a word into a block far below with an offset inside it.
    for (uint32_t n = 0; n < regions; ++n) {
      const uint32_t R = first + 398 * n;
      for (uint32_t k : {0u, 1u, 68u})
        words(R + k, {{0, (R + 5) * kUnit},
                      {4, (R + 1) * kUnit},
                      {12, D * kUnit + 16},
                      {16, 300 * kUnit + 100},
                      {2048 + 8, (R + 70) * kUnit + 4}});
    }
    const uint32_t runBlock = is41 ? 80 : 79;
    words(runBlock, {{0, runBlock * kUnit}, {4, runBlock * kUnit + 17}, {20, 2 * kUnit}});
    if (is41) words(84, {{0, 84 * kUnit}, {8, 86 * kUnit + 3}});
  }
  size_t Offset(uint32_t blk) const { return static_cast<size_t>(blk) * G(1).BlockBytes(); }
  void Fill(uint32_t blk, uint8_t v) {
    std::fill_n(m_Image.begin() + static_cast<long>(Offset(blk)), G(1).BlockBytes(), v);
  }
  // Data in the main areas, the spare areas blank (no bad-block mark in the image).
  void FillMain(uint32_t blk, uint8_t v) {
    for (uint32_t p = 0; p < 4; ++p)
      std::fill_n(m_Image.begin() + static_cast<long>(Offset(blk) + 528 * p), 512, v);
    m_Blank.erase(std::remove(m_Blank.begin(), m_Blank.end(), blk), m_Blank.end());
  }
  bool IsBlank(uint32_t blk) const { return Contains(m_Blank, blk); }

  // The image block as DUT `m` expects it: address words moved, their codes in the code block.
  Bytes ExpectedBlock(const Model& m, uint32_t L) const {
    const uint32_t bb = G(1).BlockBytes();
    Bytes blk(m_Image.begin() + static_cast<long>(Offset(L)),
              m_Image.begin() + static_cast<long>(Offset(L) + bb));
    // (source block, code block, target) of every rewrite.
    struct Rw {
      uint32_t src, code;
      uint32_t run_target;  // kNone: translate
    };
    std::vector<Rw> rws;
    for (uint32_t n = 0; n < m.regions; ++n) {
      const uint32_t R = m.first + 398 * n;
      rws.push_back({R, R + 2, kNone});
      rws.push_back({R + 1, R + 3, kNone});
      rws.push_back({R + 68, R + 69, kNone});
    }
    if (m.is41) {
      rws.push_back({80, 81, m.runs[7] + 2});
      rws.push_back({84, 85, m.runs[8] + 2});
    } else {
      rws.push_back({79, 80, m.runs[7] + 2});
    }
    for (const Rw& rw : rws) {
      if (rw.src != L && rw.code != L) continue;
      for (uint32_t o = 0; o < bb; o += 4) {
        const uint32_t w = plat::LoadBe32(m_Image.data() + Offset(rw.src) + o);
        if (w == 0xFFFFFFFF || w / kUnit >= m.D) continue;
        const uint32_t l = w / kUnit;
        const uint32_t t = rw.run_target != kNone ? rw.run_target : m.Translate(l);
        if (t == kNone || t == l) continue;
        const uint32_t moved = w + kUnit * (t - l);
        uint8_t b4[4];
        plat::StoreBe32(b4, moved);
        if (rw.src == L) plat::StoreBe32(blk.data() + o, moved);
        if (rw.code == L) plat::StoreBe32(blk.data() + o, EccOf(b4, 4));
      }
    }
    return blk;
  }
  // The management page of a socket.
  Bytes MgmtPage(const Model& m) const {
    Bytes p(528, 0xFF);
    std::copy(kName, kName + 10, p.begin());
    for (const auto& [s, b] : m.Slots()) {
      const uint32_t at = s < 100 ? 10 + 4 * s : s < 200 ? 128 + 4 * (s - 100) : 256 + 4 * (s - 200);
      plat::StoreBe32(p.data() + at, b * kUnit);
    }
    plat::StoreBe32(p.data() + 124, EccOf(p.data(), 128));
    plat::StoreBe32(p.data() + 252, EccOf(p.data() + 128, 128));
    return p;
  }

  void Run(uint32_t scheme, uint32_t D, uint32_t langs, const BadLists& bad, uint32_t wsBlocks) {
    const bool is41 = scheme == kS2_1;
    MakeImage(is41, D, langs);
    m_Host.SetWorkSpaceSize(wsBlocks * G(1).BlockBytes());
    Settings s;
    if (is41) s.emplace_back("Sonthra2 - language cnt", langs);
    StartJob(scheme, G(D), bad, 40, D, s);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
  }

  // Every logical block of every socket: where it went and what it holds.
  void ExpectDevices(bool is41, uint32_t D, uint32_t langs, const BadLists& bad) {
    const Geometry g = G(D);
    for (uint32_t dut = 0; dut < 4; ++dut) {
      const Model m(is41, D, langs, bad[dut], [this](uint32_t b) { return IsBlank(b); });
      std::map<uint32_t, uint32_t> owner;
      for (uint32_t L = 0; L < D; ++L) {
        const uint32_t P = m.Translate(L);
        if (P == kNone) continue;
        ASSERT_FALSE(m.bad.Bad(P)) << "DUT " << dut << " logical " << L << " on bad block " << P;
        ASSERT_EQ(owner.count(P), 0u)
            << "DUT " << dut << " block " << P << " from " << owner[P] << " and " << L;
        owner[P] = L;
        const Bytes blk = ExpectedBlock(m, L);
        for (uint32_t p = 0; p < g.pages; ++p) {
          Bytes want(blk.begin() + p * 528, blk.begin() + (p + 1) * 528);
          if (p == 0 && (L == 0 || L == 65)) want = MgmtPage(m);
          ASSERT_EQ(Nand(dut).PageBytes(P, p), want)
              << "DUT " << dut << " logical " << L << " block " << P << " page " << p;
        }
      }
      // Blocks nobody owns stay unprogrammed.
      for (uint32_t b = 0; b < D; ++b) {
        if (owner.count(b) == 0) {
          EXPECT_TRUE(BlockUntouched(dut, b)) << "DUT " << dut << " block " << b;
        }
      }
    }
  }
  std::vector<uint32_t> m_Blank;
};

struct LayoutCase {
  const char* name;
  uint32_t scheme, D, langs, ws;
  BadLists bad;
};
class Sonthra2LayoutJob : public Sonthra2Job, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Sonthra2LayoutJob, EveryRegionTheManagementPageAndTheRewrite) {
  const LayoutCase& c = GetParam();
  Run(c.scheme, c.D, c.langs, c.bad, c.ws);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectDevices(c.scheme == kS2_1, c.D, c.langs, c.bad);
  // A read of socket DUT 3 gives each logical block's device pages.
  uint32_t r = 1;
  const Bytes back = ReadSocket(3, &r);
  EXPECT_EQ(r, 0u);
  const Model m(c.scheme == kS2_1, c.D, c.langs, c.bad[3], [this](uint32_t b) { return IsBlank(b); });
  for (uint32_t L : {0u, 65u, 70u, m.first, m.first + 68, m.first + 200}) {
    for (uint32_t p = 0; p < 4; ++p)
      EXPECT_EQ(PageOf(back, L, p), Nand(3).PageBytes(m.Translate(L), p)) << L << " " << p;
  }
}

// DUT 0 no bad blocks; DUT 1 the Part's 66; DUT 2 a bad block in every capped walk and region;
// DUT 3 bad blocks at the management block, a quad, a region pair.
BadLists Bad41(uint32_t D, uint32_t langs) {
  const uint32_t F = D - 398 * langs;
  return {{{}, {66}, {10, 200, 400, 460, F + 1, F + 30, F + 100}, {65, 83, 129, F + 398 + 2, F + 398 + 69}}};
}
BadLists Bad33(uint32_t D) {
  const uint32_t F = D - 1524;
  return {{{},
           {66},
           {10, 200, 460, 515, F + 1, F + 30, F + 100, D - 100},
           {65, 80, 193, F + 398 + 2, F + 398 + 69}}};
}

INSTANTIATE_TEST_SUITE_P(Layouts, Sonthra2LayoutJob,
                         ::testing::Values(LayoutCase{"S41_4Languages", kS2_1, 2048, 4, 140, Bad41(2048, 4)},
                                           LayoutCase{"S41_5Languages", kS2_1, 2560, 5, 170, Bad41(2560, 5)},
                                           LayoutCase{"S33", kS2, 2048, 0, 100, Bad33(2048)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Part's figures for 0x41 on 4 languages.
TEST_F(Sonthra2Job, TranslationFigures) {
  const BadLists bad = {{{}, {66}, {}, {}}};
  Run(kS2_1, 2048, 4, bad, 140);
  uint32_t phys[4] = {};
  BadBlockMgr* s = LM_Phapi::m_BBMgr_p;
  ASSERT_NE(s, nullptr);
  const std::vector<std::pair<uint32_t, uint32_t>> dut0 = {{65, 65}, {66, 66},  {67, 67},
                                                           {80, 80}, {88, 128}, {456, 456}};
  for (const auto& [l, p] : dut0) {
    s->BlockNumTranslate(l, phys);
    EXPECT_EQ(phys[0], p) << l;
  }
  s->BlockNumTranslate(66, phys);
  EXPECT_EQ(phys[1], 67u);
  s->BlockNumTranslate(67, phys);
  EXPECT_EQ(phys[1], 68u);
  s->BlockNumTranslate(68, phys);
  EXPECT_EQ(phys[1], 69u);
  s->BlockNumTranslate(100, phys);  // blank, folded onto 128: no block
  EXPECT_EQ(phys[0], BadBlockMgr::NO_BLOCK);
}

// A word that already names the socket's block keeps its bytes and code: DUT 0 without bad
// blocks keeps R's word for R + 5, DUT 2 with R + 1 bad moves it.
TEST_F(Sonthra2Job, UnchangedWordsKeepTheImage) {
  const uint32_t F = 2048 - 398 * 4;
  const BadLists bad = {{{}, {}, {F + 1}, {}}};
  Run(kS2_1, 2048, 4, bad, 140);
  ASSERT_EQ(Program(), 0u);
  const Bytes r0 = Nand(0).PageBytes(F, 0);
  EXPECT_EQ(plat::LoadBe32(r0.data()), (F + 5) * kUnit);
  EXPECT_EQ(Nand(0).PageBytes(F + 2, 0), Bytes(m_Image.begin() + static_cast<long>(Offset(F + 2)),
                                               m_Image.begin() + static_cast<long>(Offset(F + 2) + 528)));
  const Model m(true, 2048, 4, bad[2], [this](uint32_t b) { return IsBlank(b); });
  const uint32_t p1 = m.pairs[0].first;  // F + 2: the first pair moved past F + 1
  EXPECT_EQ(p1, F + 2);
  const Bytes r2 = Nand(2).PageBytes(p1, 0);
  EXPECT_EQ(plat::LoadBe32(r2.data()), m.Translate(F + 5) * kUnit);
  EXPECT_EQ(plat::LoadBe32(r2.data() + 8), 0xFFFFFFFFu);
  EXPECT_EQ(plat::LoadBe32(r2.data() + 12), 2048 * kUnit + 16);  // beyond the device: as it was
}

// ---- The folding rule and the refusals ----

TEST_F(Sonthra2Job, AFixedFoldWithDataTwiceIsRefused) {
  MakeImage(true, 2048, 4);
  FillMain(100, 0x12);  // 88 already holds data
  m_Host.SetWorkSpaceSize(140 * G(1).BlockBytes());
  Prepare(kS2_1, G(2048), {}, 40, 2048, {{"Sonthra2 - language cnt", 4}});
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "Image blocks 88 and 100 of logical 88-128 both hold data");
}

// A capped walk pushed onto its cap with data in two of its blocks fails that socket only.
TEST_F(Sonthra2Job, ACappedFoldWithDataTwiceFailsTheSocket) {
  MakeImage(true, 2048, 4);
  FillMain(383, 0x34);  // with bad 300, 383 and 384 both land on 384
  FillMain(384, 0x35);
  const BadLists bad = {{{}, {300}, {}, {}}};
  m_Host.SetWorkSpaceSize(140 * G(1).BlockBytes());
  StartJob(kS2_1, G(2048), bad, 40, 2048, {{"Sonthra2 - language cnt", 4}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  EXPECT_TRUE(
      Logged("Sonthra2 layout does not fit on DUT2: a capped walk's last block cannot take its data"));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t b = 0; b < 2048; b += 97) EXPECT_TRUE(BlockUntouched(1, b));
  EXPECT_EQ(Nand(0).PageBytes(384, 1), PageOf(m_Image, 384, 1));
}

struct RefuseCase {
  const char* name;
  uint32_t scheme;
  uint32_t langs;
  uint32_t wsBlocks;
  uint32_t badMax;
  const char* text;
  uint32_t D = 2048;
};
class Sonthra2RefuseJob : public Sonthra2Job, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(Sonthra2RefuseJob, RefusedAtInitialize) {
  const RefuseCase& c = GetParam();
  m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(c.D) * G(1).BlockBytes(), 528, 512, 5, 16);
  m_Host.SetWorkSpaceSize(c.wsBlocks * G(1).BlockBytes());
  Settings s;
  if (c.scheme == kS2_1) s.emplace_back("Sonthra2 - language cnt", c.langs);
  Prepare(c.scheme, G(c.D), {}, c.badMax, c.D, s);
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sonthra2RefuseJob,
    ::testing::Values(
        RefuseCase{"ThreeLanguages", kS2_1, 3, 140, 40, "Parameter out of range: Sonthra2 - language cnt "},
        RefuseCase{"WorkSpace41", kS2_1, 4, 139, 40,
                   "Work space too small for the layout: 140 blocks of 2112 bytes needed"},
        RefuseCase{"WorkSpace33", kS2, 0, 99, 40,
                   "Work space too small for the layout: 100 blocks of 2112 bytes needed"},
        RefuseCase{"PageTooSmall", kS2, 0, 100, 68,
                   "Page too small for the bad-block list of the management page"},
        // The regions would reach below 513 (0x33) or 449 (0x41).
        RefuseCase{"DeviceTooSmall33", kS2, 0, 100, 40, "Device too small for the layout", 2000},
        RefuseCase{"DeviceTooSmall41", kS2_1, 5, 170, 40, "Device too small for the layout", 2430}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remap_test
