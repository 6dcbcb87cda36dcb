// FlashFX "dBBM5.00" header schemes 3.3, 3.3 with BCM5892 and Tera: the header CRC against a
// bit-serial CRC-32 and python3's zlib; the 24-bit software ECC against its definition; each
// socket's header, its block and its replacements byte for byte through real jobs on 2,048 +
// 64-byte pages of both widths and on 512 + 16-byte pages; header-block shortage; settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "../reserved/remap_job.h"
#include "bbm/fs/BBMgr_Datalight_v33_BCM5892.h"
#include "fs_test_util.h"

namespace {

using remap_test::BadLists;
using remap_test::Bytes;
using remap_test::Geometry;
using remap_test::Settings;

uint32_t SlowCrc32(const uint8_t* p, size_t n) {
  uint32_t r = 0xFFFFFFFFu;
  for (size_t k = 0; k < n; ++k) {
    r ^= p[k];
    for (int i = 0; i < 8; ++i) r = (r & 1u) != 0 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return ~r;
}

// The 24-bit code as its definition builds it, byte by byte.
uint32_t SlowSwEcc(const uint8_t* d, uint32_t n) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    auto b = [&](int k) { return (d[i] >> k) & 1u; };
    r ^= (b(1) ^ b(3) ^ b(5) ^ b(7)) << 0;
    r ^= (b(2) ^ b(3) ^ b(6) ^ b(7)) << 1;
    r ^= (b(4) ^ b(5) ^ b(6) ^ b(7)) << 2;
    r ^= (b(0) ^ b(2) ^ b(4) ^ b(6)) << 12;
    r ^= (b(0) ^ b(1) ^ b(4) ^ b(5)) << 13;
    r ^= (b(0) ^ b(1) ^ b(2) ^ b(3)) << 14;
    if ((std::popcount(static_cast<uint32_t>(d[i])) & 1) != 0) {
      for (int k = 0; k <= 8; ++k)
        if (((i >> k) & 1u) != 0) r ^= 1u << (3 + k);
      if ((i & 1u) == 0) r ^= 1u << 15;
      for (int k = 0; k <= 7; ++k)
        if (((i >> (k + 1)) & 1u) == 0) r ^= 1u << (16 + k);
    }
  }
  return r;
}

TEST(DbbmCodes, SoftwareEccMatchesItsDefinition) {
  for (uint32_t seed = 0; seed < 30; ++seed) {
    Bytes d = fs_test::RandomBytes(512, seed + 3);
    if (seed == 0) d.assign(512, 0xFF);
    if (seed == 1) d.assign(512, 0);
    EXPECT_EQ(BBMgrDatalight_v33_BCM5892::NANDCalcSwEcc(d.data(), 512), SlowSwEcc(d.data(), 512)) << seed;
  }
}

TEST(DbbmCodes, HeaderCrcIsCrc32OfZlib) {
  // Headers of several reserve sizes and random contents, the CRC field cleared.
  std::vector<Bytes> hs;
  for (uint32_t q : {8u, 22u, 26u}) {
    std::vector<uint32_t> e(q, 0xFFFFFFFFu);
    e[0] = 0x10000000u | 1023;
    e[3] = 17;
    Bytes h(FlashFxBbmHeader::Length(q));
    FlashFxBbmHeader::Write(h.data(), 0xA5A5u * q, 64, 2048, 1024, q, 1023, e);
    hs.push_back(h);
  }
  std::vector<uint8_t> input;
  for (const Bytes& h : hs) {
    Bytes z = h;
    std::fill(z.begin() + 44, z.begin() + 48, 0);
    EXPECT_EQ(fs_test::GetLe32(h, 44), SlowCrc32(z.data(), z.size()));
    input.push_back(static_cast<uint8_t>(z.size()));
    input.insert(input.end(), z.begin(), z.end());
  }
  const std::string prog =
      "import sys, zlib\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "i = 0\n"
      "while i < len(d):\n"
      "    n = d[i]\n"
      "    print('%08x' % zlib.crc32(d[i+1:i+1+n]))\n"
      "    i += 1 + n\n";
  std::string out;
  ASSERT_TRUE(fs_test::RunPython(prog, input, &out));
  std::istringstream lines(out);
  for (const Bytes& h : hs) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(fs_test::GetLe32(h, 44), static_cast<uint32_t>(std::stoul(line, nullptr, 16)));
  }
  EXPECT_EQ(SlowCrc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

// The header of the format table, 8-bit order: entries[n - 1] for block N - n.
Bytes Header(uint32_t serial, uint32_t pages, uint32_t shift, uint32_t n, uint32_t q, uint32_t next,
             const std::vector<uint32_t>& entries) {
  Bytes h(q * 4 + 48, 0xFF);
  const char* magic = "dBBM5.00";
  for (int k = 0; k < 8; ++k) h[k] = static_cast<uint8_t>(magic[k]);
  fs_test::PutLe32(h, 8, serial);
  fs_test::PutLe32(h, 12, 12);
  fs_test::PutLe16(h, 16, pages);
  h[18] = static_cast<uint8_t>(shift);
  h[19] = 0;
  fs_test::PutLe16(h, 20, q);
  fs_test::PutLe16(h, 22, 0);
  fs_test::PutLe32(h, 24, n - q);
  fs_test::PutLe32(h, 28, q);
  fs_test::PutLe32(h, 32, 1);
  fs_test::PutLe32(h, 36, next & 0xFFFFFF);
  fs_test::PutLe32(h, 40, 0);
  fs_test::PutLe32(h, 44, 0);
  for (size_t k = 0; k < entries.size(); ++k) fs_test::PutLe32(h, 48 + 4 * k, entries[k]);
  fs_test::PutLe32(h, 44, SlowCrc32(h.data(), h.size()));
  return h;
}

constexpr uint32_t kFlag = 0x10000000u;

class DbbmJob : public remap_test::RemapJob {
 protected:
  void Run(uint32_t id, const Geometry& g, const BadLists& bad, const Settings& s) {
    Prepare(id, g, bad, g.blocks / 8, g.blocks, s);
    if (g.width == 16)
      for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t b : bad[d]) MarkSpareWords(d, b, {0});
    Start(m_Description);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    ASSERT_EQ(Verify(), 0u);
  }
  // Data blocks 0 .. last on DUT d, with the replacements given.
  void ExpectData(uint32_t d, uint32_t last, const std::vector<std::pair<uint32_t, uint32_t>>& repl) {
    for (uint32_t l = 0; l <= last; ++l) {
      uint32_t p = l;
      for (const auto& r : repl)
        if (r.first == l) p = r.second;
      for (uint32_t pg = 0; pg < m_Geo.pages; ++pg)
        ASSERT_EQ(Nand(d).PageBytes(p, pg), ImagePage(l, pg)) << "DUT " << d << " logical " << l;
    }
  }
  // DUT d read alone: data blocks 0 .. last at their logical places, header block h with
  // `header` as its page 0 and the image's other pages.
  void ExpectReadBack(uint32_t d, uint32_t last, uint32_t h, const Bytes& header) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(d, &result);
    EXPECT_EQ(result, 0u) << "DUT " << d;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t l = 0; l <= last; ++l)
      for (uint32_t pg = 0; pg < m_Geo.pages; ++pg)
        ASSERT_EQ(PageOf(back, l, pg), ImagePage(l, pg)) << "DUT " << d << " logical " << l << " page " << pg;
    EXPECT_EQ(PageOf(back, h, 0), header) << "DUT " << d;
    for (uint32_t pg = 1; pg < m_Geo.pages; ++pg)
      EXPECT_EQ(PageOf(back, h, pg), ImagePage(h, pg)) << "DUT " << d << " page " << pg;
  }
  // The header page: the image page of block h with the header over the main area's start.
  Bytes HeaderPage(uint32_t h, const Bytes& header) const {
    Bytes p = ImagePage(h, 0);
    Bytes main(MainBytes(), 0xFF);
    std::copy(header.begin(), header.end(), main.begin());
    if (m_Geo.width == 16)
      for (size_t k = 0; k + 1 < header.size(); k += 2) std::swap(main[k], main[k + 1]);
    std::copy(main.begin(), main.end(), p.begin());
    return p;
  }
};

struct GeoCase {
  const char* name;
  Geometry g;
  uint32_t shift;
};
class DbbmGeoJob : public DbbmJob, public ::testing::WithParamInterface<GeoCase> {};

// 256 blocks, R 6, Q 8: the reserve is 248..255, H = 254. DUT 0 clean; DUT 1 the last block and a
// data block bad; DUT 2 R - 1 bad blocks, one of them in the reserve; DUT 3 every candidate of the
// upper header block bad.
TEST_P(DbbmGeoJob, HeadersAndReplacements) {
  const Geometry g = GetParam().g;
  const BadLists bad = {{{}, {3, 255}, {1, 2, 10, 20, 252}, {251, 252, 253, 254, 255}}};
  Run(0xce, g, bad, {{"Serial Number", 0x12345678}});
  EXPECT_TRUE(m_Host.SocketFailed(1));
  EXPECT_TRUE(Logged("FAILED to found m_HeaderPhyBlockNext at dut3"));
  for (int s = 2; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s));
  const uint32_t sh = GetParam().shift;
  std::vector<uint32_t> e0(8, 0xFFFFFFFFu);
  e0[0] = kFlag | 255;
  e0[1] = kFlag | 254;
  EXPECT_EQ(Nand(0).PageBytes(254, 0), HeaderPage(254, Header(0x12345678, g.pages, sh, 256, 8, 255, e0)));
  for (uint32_t pg = 1; pg < g.pages; ++pg) EXPECT_EQ(Nand(0).PageBytes(254, pg), ImagePage(254, pg));
  ExpectData(0, 247, {});
  EXPECT_TRUE(BlockUntouched(0, 255));
  EXPECT_TRUE(BlockUntouched(0, 248));

  std::vector<uint32_t> e1(8, 0xFFFFFFFFu);
  e1[0] = 255;
  e1[1] = kFlag | 254;
  e1[2] = kFlag | 253;
  e1[3] = 3;  // block 252 replaces block 3
  EXPECT_EQ(Nand(1).PageBytes(253, 0), HeaderPage(254, Header(0x12345678, g.pages, sh, 256, 8, 254, e1)));
  ExpectData(1, 247, {{3, 252}});

  std::vector<uint32_t> e2(8, 0xFFFFFFFFu);
  e2[0] = kFlag | 255;
  e2[1] = kFlag | 254;
  e2[2] = 1;
  e2[3] = 252;
  e2[4] = 2;
  e2[5] = 10;
  e2[6] = 20;
  EXPECT_EQ(Nand(2).PageBytes(254, 0), HeaderPage(254, Header(0x12345678, g.pages, sh, 256, 8, 255, e2)));
  ExpectData(2, 247, {{1, 253}, {2, 251}, {10, 250}, {20, 249}});
  EXPECT_TRUE(BlockUntouched(2, 248));  // the reserve's last block stays free
  for (uint32_t b = 248; b < 256; ++b) EXPECT_TRUE(BlockUntouched(3, b)) << b;

  ExpectReadBack(0, 247, 254, HeaderPage(254, Header(0x12345678, g.pages, sh, 256, 8, 255, e0)));
  ExpectReadBack(1, 247, 254, HeaderPage(254, Header(0x12345678, g.pages, sh, 256, 8, 254, e1)));
  ExpectReadBack(2, 247, 254, HeaderPage(254, Header(0x12345678, g.pages, sh, 256, 8, 255, e2)));
}

INSTANTIATE_TEST_SUITE_P(Geometries, DbbmGeoJob,
                         ::testing::Values(GeoCase{"Large8", Geometry{256, 4, 2048, 64, 8}, 11},
                                           GeoCase{"Large16", Geometry{256, 4, 1024, 32, 16}, 11},
                                           GeoCase{"Small8", Geometry{256, 4, 512, 16, 8}, 9}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(DbbmJob, MaximumSettingTakenOnlyWhereTheReserveFits) {
  struct C {
    uint32_t value;
    uint32_t q;
  } cases[] = {{10, 12}, {254, 8}, {300, 8}, {253, 255}};
  // 256 blocks of 4 pages of 512 bytes: a header of Q x 4 + 48 bytes fits 2,048 bytes up to Q 500.
  for (const C& c : cases) {
    SCOPED_TRACE(c.value);
    m_Image.clear();
    Prepare(0xce, Geometry{256, 4, 512, 16, 8}, {}, 32, 256, {{"BB: max allowed", c.value}});
    Start(m_Description);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(fs_test::GetLe32(Nand(0).PageBytes(254, 0), 28), c.q);
    Destroy();
  }
}

struct BcmCase {
  Geometry g;
  uint32_t pos;
  Settings s;
};

class DbbmBcmJob : public DbbmJob, public ::testing::WithParamInterface<BcmCase> {
 public:
  void Check(const BcmCase& c) {
    SCOPED_TRACE(c.g.main * 1000 + c.pos);
    m_Image.clear();
    try {
      // The signature sits where the image's bad-block mark is checked on these pages.
      Settings s = c.s;
      s.emplace_back("Check BB Marker In DataFile", 0);
      Run(0xd0, c.g, {{{}, {7}, {}, {}}}, s);
    } catch (const sim::HostError& e) {
      FAIL() << e.Describe();
    }
    for (uint32_t d = 0; d < 2; ++d) {
      std::vector<uint32_t> e(8, 0xFFFFFFFFu);
      e[0] = kFlag | 255;
      e[1] = kFlag | 254;
      if (d == 1) e[2] = 7;
      Bytes want = HeaderPage(254, Header(0, 4, MainBytes() == 512 ? 9 : 11, 256, 8, 255, e));
      if (c.g.width == 16)
        for (size_t k = 0; k + 1 < want.size(); k += 2) std::swap(want[k], want[k + 1]);
      const uint32_t m = MainBytes();
      uint8_t* sp = want.data() + m;
      const Bytes sig = m == 512 ? Bytes{0x42, 0x64, 0xD9, 0x12, 0x0F} : Bytes{0x0F, 0x42, 0x64, 0xD9, 0x12};
      std::copy(sig.begin(), sig.end(), sp + (m == 512 ? 0 : 1));
      for (uint32_t n = 0; n < m / 512; ++n) {
        const uint32_t r = ~SlowSwEcc(want.data() + 512 * n, 512);
        sp[c.pos + 3 * n] = static_cast<uint8_t>(r);
        sp[c.pos + 3 * n + 1] = static_cast<uint8_t>(r >> 8);
        sp[c.pos + 3 * n + 2] = static_cast<uint8_t>(r >> 16);
      }
      const uint32_t len = m == 512 ? 8 : 32;
      Bytes s(512, 0xFF);
      std::copy(sp, sp + len, s.begin());
      const uint32_t f = ~SlowSwEcc(s.data(), 512);
      sp[c.pos + 3 * (m / 512)] = static_cast<uint8_t>(f);
      sp[c.pos + 3 * (m / 512) + 1] = static_cast<uint8_t>(((f >> 16) & 0xF) << 4 | ((f >> 12) & 0xF));
      if (c.g.width == 16)
        for (size_t k = 0; k + 1 < want.size(); k += 2) std::swap(want[k], want[k + 1]);
      EXPECT_EQ(Nand(d).PageBytes(254, 0), want) << d;
    }
    ExpectData(1, 247, {{7, 253}});
  }
};

TEST_P(DbbmBcmJob, SignatureAndCodes) {
  Check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbbmBcmJob,
    ::testing::Values(BcmCase{Geometry{256, 4, 2048, 64, 8}, 32, {}},
                      BcmCase{Geometry{256, 4, 2048, 64, 8}, 40, {{"ECC store from", 40}}},
                      // the 4 chunk codes and the signature code must fit: 51 is past
                      BcmCase{Geometry{256, 4, 2048, 64, 8}, 32, {{"ECC store from", 51}}},
                      BcmCase{Geometry{256, 4, 1024, 32, 16}, 32, {}},
                      BcmCase{Geometry{256, 4, 512, 16, 8}, 8, {}}));

class DbbmTeraJob : public DbbmJob, public ::testing::WithParamInterface<GeoCase> {};

// 1,024 blocks: R 20, Q 22, H = I - 1 = 1023. On 16-bit devices the page is coded in device byte
// order and exchanged back, as the BCM5892 member does.
TEST_P(DbbmTeraJob, HeaderInTheLastImageBlock) {
  const Geometry g = GetParam().g;
  const uint32_t w = g.width, m = g.main * w / 8;
  Settings s = {{"ECC store from", 8}};
  // The pattern covers the mark word of a 16-bit device and the mark byte of a small page.
  if (w == 16 || m == 512) s.emplace_back("Check BB Marker In DataFile", 0);
  Run(0x107, g, {{{}, {1023}, {}, {}}}, s);
  for (uint32_t d = 0; d < 2; ++d) {
    std::vector<uint32_t> e(22, 0xFFFFFFFFu);
    uint32_t hdr = 1022, next = 1023;
    if (d == 0) {
      e[0] = kFlag | 1023;
      e[1] = kFlag | 1022;
    } else {
      e[0] = 1023;
      e[1] = kFlag | 1022;
      e[2] = kFlag | 1021;
      hdr = 1021;
      next = 1022;
    }
    Bytes want = HeaderPage(1023, Header(0, 2, GetParam().shift, 1024, 22, next, e));
    if (w == 16)
      for (size_t k = 0; k + 1 < want.size(); k += 2) std::swap(want[k], want[k + 1]);
    uint8_t* sp = want.data() + m;
    const Bytes pat =
        m == 512 ? Bytes{0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF} : Bytes{0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
    std::copy(pat.begin(), pat.end(), sp);
    sp[m == 512 ? 11 : 44] = sp[m == 512 ? 12 : 45] = 0xC2;
    for (uint32_t n = 0; n < m / 512; ++n) {
      const uint32_t r = ~SlowSwEcc(want.data() + 512 * n, 512);
      sp[8 + 3 * n] = static_cast<uint8_t>(r);
      sp[9 + 3 * n] = static_cast<uint8_t>(r >> 8);
      sp[10 + 3 * n] = static_cast<uint8_t>(r >> 16);
    }
    if (w == 16)
      for (size_t k = 0; k + 1 < want.size(); k += 2) std::swap(want[k], want[k + 1]);
    EXPECT_EQ(Nand(d).PageBytes(hdr, 0), want) << d;
  }
  ExpectData(0, 10, {});
}

INSTANTIATE_TEST_SUITE_P(Geometries, DbbmTeraJob,
                         ::testing::Values(GeoCase{"Large8", Geometry{1024, 2, 2048, 64, 8}, 11},
                                           GeoCase{"Large16", Geometry{1024, 2, 1024, 32, 16}, 11},
                                           GeoCase{"Small8", Geometry{1024, 2, 512, 16, 8}, 9}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(DbbmJob, Refusals) {
  struct C {
    const char* name;
    uint32_t id;
    Geometry g;
    uint32_t img;
    Settings s;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"TeraWithoutPosition",
       0x107,
       Geometry{64, 4, 2048, 64, 8},
       64,
       {},
       545,
       "<<ECC store from>> missed, check Database !!!"},
      {"TeraPositionPastSpare",
       0x107,
       Geometry{64, 4, 2048, 64, 8},
       64,
       {{"ECC store from", 53}},
       553,
       "<<ECC store from>> leaves the ECC result outside the spare area."},
      {"OneImageBlock",
       0xce,
       Geometry{64, 4, 2048, 64, 8},
       1,
       {},
       553,
       "Image blocks leave no room for the bad block header."},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    m_Image.assign(c.g.BlockBytes(), 0x11);
    Prepare(c.id, c.g, {}, 8, c.img, c.s);
    m_Alg = CreateStdNand(m_Description);
    ASSERT_NE(m_Alg, nullptr);
    m_Alg->ProgApiPtrSet(&m_Host);
    const sim::HostError e = stdnand_test::Raised([&] { m_Alg->Initialize(); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
    Destroy();
    m_Host.SetValue("ECC store from", 0);
  }
}

}  // namespace
