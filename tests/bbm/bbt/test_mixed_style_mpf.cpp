// "Mixed style Multiple Partition" in real jobs: per-socket placement of the four styles, the map
// pages byte for byte (on x16 laid over the swapped image page) against pages composed here (the
// parity by a long division over GF(2^10) written here from the field's definition, its generator
// checked against the format's coefficients), the maps read back at the next power-up with a
// corrupted copy ignored, and one small fixture per rule (pairs other than 11, the blank-check
// answer per Initialize, blocks in no partition, the short image page, data on a map block,
// refusals).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/bbt/BBMgr_MixedStyleMPF.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;
using Report = sim::SimHost::FailReport;

const Geometry kX8{1024, 8, 2048, 64, 8};
const Geometry kX16{1024, 8, 1024, 32, 16};  // the same 2,112-byte page as 16-bit words
const Geometry kSmall{64, 8, 2048, 64, 8};

// Map block `e` of a partition ending at `end`, taken from the end downwards past bad blocks.
uint32_t FromTop(const std::vector<uint32_t>& bad, uint32_t e, uint32_t end) {
  uint32_t good = end - e;  // good blocks above it
  for (uint32_t b = end;; --b) {
    if (Has(bad, b)) continue;
    if (good-- == 0) return b;
  }
}

// GF(2^10), x^10 + x^3 + 1, by shift and reduce.
uint32_t Mul(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 10; ++i)
    if (b >> i & 1u) r ^= a << i;
  for (int j = 19; j >= 10; --j)
    if (r >> j & 1u) r ^= 0x409u << (j - 10);
  return r;
}
std::vector<uint32_t> Generator() {
  std::vector<uint32_t> g = {1};  // g[i] = coefficient of x^i
  uint32_t root = 1;
  for (int i = 1; i <= 8; ++i) {
    root = Mul(root, 2);
    std::vector<uint32_t> n(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      n[j + 1] ^= g[j];
      n[j] ^= Mul(g[j], root);
    }
    g = n;
  }
  return g;
}
Bytes Parity(const uint8_t* main) {
  static const std::vector<uint32_t> g = Generator();
  std::vector<uint32_t> c(520, 0);  // c[j] = coefficient of x^j
  for (int m = 0; m < 512; ++m) c[519 - m] = main[m];
  for (int j = 519; j >= 8; --j) {
    const uint32_t f = c[j];
    if (f == 0) continue;
    for (int k = 0; k <= 8; ++k) c[j - k] ^= Mul(f, g[8 - k]);
  }
  Bytes out(10, 0);
  for (int i = 0; i < 80; ++i)
    if (c[i / 10] >> (i % 10) & 1u) out[i / 8] = static_cast<uint8_t>(out[i / 8] | 1u << (i % 8));
  return out;
}

TEST(MixedStyleCode, GeneratorVectorsAndTheSchemesEncoder) {
  EXPECT_EQ(Generator(),
            (std::vector<uint32_t>{0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001}));
  Bytes zero(512, 0), ones(512, 0xFF), out(10);
  EXPECT_EQ(Parity(zero.data()), Bytes(10, 0));
  const Bytes ff = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};
  EXPECT_EQ(Parity(ones.data()), ff);
  BBMgr_MixedStyleMPF::CalculateParity(ones.data(), out.data());
  EXPECT_EQ(out, ff);
  Bytes r(512);
  uint32_t x = 12345;
  for (int round = 0; round < 20; ++round) {
    for (auto& b : r) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    BBMgr_MixedStyleMPF::CalculateParity(r.data(), out.data());
    EXPECT_EQ(out, Parity(r.data())) << round;
  }
}

// A map page as the format lays it over the image page: every sector's main bytes 0xFF but the
// DUT's bad blocks (sector s holds blocks 2048 s ..), sector 1's spare byte 0 0x01, the signature
// in sector 0's spare bytes 2-5, the parity at spare bytes 6-15; the rest the image's.
Bytes MapPage(Bytes page, const std::vector<uint32_t>& bad, bool primary) {
  for (uint32_t s = 0; s < 4; ++s) {
    uint8_t* sec = page.data() + 528 * s;
    std::fill(sec, sec + 512, 0xFF);
    for (uint32_t b : bad)
      if (b / 2048 == s) sec[b % 2048 / 4] = static_cast<uint8_t>(sec[b % 2048 / 4] & ~(3u << (2 * (b % 4))));
    if (s == 1) sec[512] = 0x01;
    if (s == 0) std::copy_n(primary ? "Bbt0" : "1tbB", 4, sec + 514);
    const Bytes p = Parity(sec);
    std::copy(p.begin(), p.end(), sec + 518);
  }
  return page;
}

// Byte pairs exchanged: on a 16-bit device the map fields are laid over the swapped image page,
// which is swapped back for the device.
Bytes Swapped(Bytes p) {
  for (size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
  return p;
}
Bytes DeviceMapPage(const Geometry& g, const Bytes& image, const std::vector<uint32_t>& bad, bool primary) {
  return g.width == 16 ? Swapped(MapPage(Swapped(image), bad, primary)) : MapPage(image, bad, primary);
}

std::string Attr(uint32_t n) {
  return "QMP Partition " + std::to_string(n) + " Attribute";
}

class MixedJob : public PartitionJob {
 protected:
  BBMgr_MixedStyleMPF& Scheme() { return *static_cast<BBMgr_MixedStyleMPF*>(m_Alg->m_bb_mgr_p); }
  // Rewrites page 0 of a block on a DUT with one byte changed.
  void Poke(uint32_t dut, uint32_t block, size_t at, uint8_t value) {
    Bytes p = Nand(dut).PageBytes(block, 0);
    p[at] = value;
    Nand(dut).SetPageBytes(block, 0, p);
  }
};

// Skip 0..99 (90 blocks), in place 100..199, map copies in place at 900/901 and from the top of
// 1020..1023.
const std::vector<Part> kParts = {{0, 99, 90}, {100, 199, 100}, {900, 903, 2}, {1020, 1023, 2}};
const Settings kAttrs = {
    {Attr(1), 0xFFFF0001}, {Attr(2), 0xFFFF0000}, {Attr(3), 0xFFFF0003}, {Attr(4), 0xFFFF0002}};
const BadLists kBad = {{{5}, {150, 1023}, {}, {50, 901, 1022}}};

TEST_F(MixedJob, PlacesEachStyleAndWritesTheMapPagesPerSocket) {
  for (const Geometry& g : {kX8, kX16}) {
    SCOPED_TRACE(g.width);
    m_Host.Clear();
    StartJob(0x9c, g, kBad, 1024, QmpTable(kParts) + kAttrs);
    for (uint32_t b = 0; b < 1024; ++b)
      EXPECT_EQ(m_Host.SectorSelGet(1, b),
                b < 90 || (b >= 100 && b < 200) || b == 900 || b == 901 || b >= 1022)
          << b;
    EXPECT_EQ(Scheme().BB_QueryStyle(), 2);
    EXPECT_TRUE(Scheme().BBMDisturbBlankCheck());
    EXPECT_EQ(Scheme().m_map_block, 1023u);
    EXPECT_EQ(Scheme().BB_TableGetNumPages(), 2);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    auto where = [&](uint32_t dut, uint32_t l) {
      const auto& bad = m_Bad[dut];
      if (l < 90) return KthGoodFrom(bad, 0, l);
      if ((l >= 100 && l < 200) || l == 900 || l == 901) return Has(bad, l) ? kUnmapped : l;
      if (l >= 1022) return FromTop(bad, l, 1023);
      return kUnmapped;
    };
    auto own = [](uint32_t, uint32_t l, uint32_t page) {
      return page == 0 && (l == 900 || l == 901 || l >= 1022);
    };
    ExpectDevices(1024, where, own);
    for (uint32_t dut = 0; dut < 4; ++dut)
      for (uint32_t l : {900u, 901u, 1022u, 1023u}) {
        const uint32_t p = where(dut, l);
        if (p == kUnmapped) continue;
        EXPECT_EQ(Nand(dut).PageBytes(p, 0), DeviceMapPage(g, ImagePage(l, 0), m_Bad[dut], l == 1023))
            << "DUT " << dut << " logical " << l;
      }
    // DUT2 has no bad blocks: every sector's main area 0xFF with the known parity.
    const Bytes page = Nand(2).PageBytes(1023, 0);
    const Bytes laid = g.width == 16 ? Swapped(page) : page;
    EXPECT_EQ(Bytes(laid.begin() + 518, laid.begin() + 528),
              (Bytes{0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}));
    // The read job gives the image as it stands, the map pages included.
    uint32_t result = 1;
    const Bytes back = ReadSocket(2, &result);
    EXPECT_EQ(result, 0u);
    ASSERT_GE(back.size(), m_Image.size());
    EXPECT_EQ(PageOf(back, 1023, 0), page);
    EXPECT_EQ(PageOf(back, 7, 3), ImagePage(7, 3));
    // The next power-up takes the bad blocks from the maps: DUT0's block 5 only its map knows.
    Nand(0).SetPageBytes(5, 0, Bytes(g.PageBytes(), 0xFF));
    Restart();
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Listed(dut), m_Bad[dut]) << dut;
    // Only the 16-bit device is warned about.
    Scheme().Initialize();
    EXPECT_EQ(
        Logged("Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
               "function under 16bit mode.\n"),
        g.width == 16);
    Destroy();
  }
}

TEST_F(MixedJob, ReadsTheMapsBackAtTheNextPowerUp) {
  StartJob(0x9c, kX8, kBad, 1024, QmpTable(kParts) + kAttrs);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  // DUT0's mark on block 5 is gone: only its map lists it. DUT1's copy in 900 has a wrong parity
  // byte: 901 is taken. DUT2's copies say 01 and 10 for blocks 7 and 8: both read bad.
  Nand(0).SetPageBytes(5, 0, Bytes(kX8.PageBytes(), 0xFF));
  Poke(1, 900, 520, static_cast<uint8_t>(Nand(1).PageBytes(900, 0)[520] ^ 1));
  for (uint32_t b : {900u, 901u}) {
    Bytes p = Nand(2).PageBytes(b, 0);
    p[1] = static_cast<uint8_t>(0xFF & ~(2u << 6));  // block 7: 01
    p[2] = static_cast<uint8_t>(0xFF & ~1u);         // block 8: 10
    const Bytes par = Parity(p.data());
    std::copy(par.begin(), par.end(), p.begin() + 518);
    Nand(2).SetPageBytes(b, 0, p);
  }
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{5}));
  EXPECT_EQ(Listed(1), (std::vector<uint32_t>{150, 1023}));
  EXPECT_EQ(Listed(2), (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(Listed(3), (std::vector<uint32_t>{50, 901, 1022}));
}

TEST_F(MixedJob, AnIncompleteMapLetsTheAlgorithmScan) {
  StartJob(0x9c, kX8, kBad, 1024, QmpTable(kParts) + kAttrs);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  Nand(0).SetPageBytes(5, 0, Bytes(kX8.PageBytes(), 0xFF));
  Poke(3, 900, 514, 'X');  // DUT3's only copy (901 is bad there): wrong signature
  Restart(2);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{}));  // the marks were scanned
  EXPECT_EQ(Listed(3), (std::vector<uint32_t>{50, 901, 1022}));
}

TEST_F(MixedJob, SettingsStylesAndNoPadding) {
  // Attribute 0x00050083: style 3, no padding, maxBB 5; its 2 unused blocks are missing from the
  // image, so the partition after it starts 2 image blocks lower.
  const std::vector<Part> parts = {{10, 13, 2}, {20, 29, 5}, {30, 39, 4}, {40, 40, 1}};
  StartJob(0x9c, kSmall, {}, 64,
           QmpTable(parts) + Settings{{Attr(1), 0x00050083},
                                      {"QMP Partition 2 Style", 0xFFFFFFFF},
                                      {"QMP Partition 3 maxBB", 0xFFFFFFFF},
                                      {Attr(3), 0x00070000},
                                      {Attr(4), 0xFFFF0003}});
  auto& s = Scheme();
  EXPECT_EQ(s.m_style[0], 3u);
  EXPECT_TRUE(s.m_no_padding[0]);
  EXPECT_EQ(s.m_maxbb[0], 5u);
  EXPECT_EQ(s.m_style[1], 0xFFFFFFFFu);
  EXPECT_EQ(s.m_data_start[1], 18u);
  EXPECT_EQ(s.m_maxbb[1], 9u - 5u + 1u);
  EXPECT_EQ(s.m_style[2], 0u);
  EXPECT_EQ(s.m_maxbb[2], 0xFFFFFFFFu);
  EXPECT_EQ(s.m_maxbb[3], 0u);  // style 3 with End = Start
  EXPECT_EQ(s.FindPartition(9), 16u);
  EXPECT_EQ(s.FindPartition(10), 0u);
  EXPECT_EQ(s.FindPartition(18), 1u);
  s.Initialize();  // the start-up lines were cleared with the job's start
  EXPECT_TRUE(
      Logged("Partition#0: start = 0xA, end = 0xD, length = 0x2, (datafile start = #10) NO PADDING "
             "style = 0x3, maxBB = #5 [IN BLOCK]\n"));
  EXPECT_TRUE(
      Logged("Partition#1: start = 0x14, end = 0x1D, length = 0x5, (datafile start = #18) "
             "style = 0xFFFFFFFF, maxBB = #5 [IN BLOCK]\n"));
  // A style outside 0..3 refuses translation.
  uint32_t phys[4];
  EXPECT_EQ(Raised([&] { s.BlockNumTranslate(18, phys); }).code, 40u);
  // Behind the no-padding partition, image blocks 18.. are device blocks 20..
  m_Host.SetValue(Attr(2), 0xFFFF0001);
  m_Host.SetValue("QMP Partition 2 Style", 1);
  s.Initialize();
  uint32_t at[4];
  s.BlockNumTranslate(18, at);
  EXPECT_EQ(at[0], 20u);
}

TEST_F(MixedJob, BlankCheckAnswerFollowsEachInitialize) {
  StartJob(0x9c, kSmall, {}, 64, QmpTable({{0, 9, 8}}) + Settings{{Attr(1), 0xFFFF0000}});
  EXPECT_TRUE(Scheme().BBMDisturbBlankCheck());
  m_Host.SetValue(Attr(1), 0xFFFF0001);
  Scheme().Initialize();
  EXPECT_FALSE(Scheme().BBMDisturbBlankCheck());
  m_Host.SetValue(Attr(1), 0xFFFF0003);
  Scheme().Initialize();
  EXPECT_TRUE(Scheme().BBMDisturbBlankCheck());
}

TEST_F(MixedJob, PageOfABlockInNoPartitionIsTheImagePage) {
  StartJob(0x9c, kSmall, {}, 64, QmpTable({{0, 9, 8}, {60, 63, 2}}) + Settings{{Attr(2), 0xFFFF0002}});
  EXPECT_FALSE(m_Host.SectorSelGet(1, 30));
  ImagePageInfo w = m_Host.ImageWindow(kSmall.BlockBytes());
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
  uint8_t* data[4] = {};
  m_Host.SetCurrentOp(3);
  Scheme().PageDataGet(30, 2, mode, data, w);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  ASSERT_NE(data[0], nullptr);
  EXPECT_EQ(Bytes(data[0], data[0] + kSmall.PageBytes()), ImagePage(30, 2));
  uint32_t phys[4];
  Scheme().BlockNumTranslate(30, phys);
  for (uint32_t p : phys) EXPECT_EQ(p, kUnmapped);
}

TEST_F(MixedJob, ShortImagePageInTheExchangeRaises552) {
  StartJob(0x9c, kSmall, {}, 64, QmpTable({{0, 9, 8}, {60, 63, 2}}) + Settings{{Attr(2), 0xFFFF0002}});
  ASSERT_EQ(Scheme().m_map_block, 63u);
  // The image the host now holds ends inside the map block's last page.
  const Bytes shortImage(m_Image.begin(), m_Image.end() - 100);
  m_Host.SetImage(shortImage);
  ImagePageInfo w = m_Host.ImageWindow(kSmall.BlockBytes());
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
  uint8_t* data[4] = {};
  m_Host.SetCurrentOp(3);
  Scheme().PageDataGet(0, 6, mode, data, w);  // a whole page: no error
  const auto e = Raised([&] { Scheme().PageDataGet(0, 7, mode, data, w); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "ImageBufGet failed");
}

TEST_F(MixedJob, SocketFailuresAtPowerUp) {
  struct Case {
    const char* name;
    BadLists bad;
    uint32_t dut;
    std::string line;
  };
  // Skip 0..9 (8 blocks, up to 10 bad allowed), map copies in place at 10/11.
  const Settings settings =
      QmpTable({{0, 9, 8}, {10, 13, 2}}) + Settings{{Attr(1), 0x000A0001}, {Attr(2), 0xFFFF0003}};
  const Case cases[] = {
      {"data skipped onto a map block",
       {{{3, 4, 5}, {3, 4}, {}, {}}},
       0,
       "There are too many bad blocks(3) in partition#0 on DUT0, only #10 BB allowed\n"},
      {"too many in the map partition",
       {{{}, {}, {10, 11, 12}, {}}},
       2,
       "There are too many bad blocks(3) in partition#1 on DUT2, only #2 BB allowed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_MaxBad = 8;
    StartJob(0x9c, kSmall, c.bad, 64, settings);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{static_cast<AlgorithmTypes::DEV_OP_E>(7),
                                                          static_cast<uint8_t>(1u << c.dut), 0, 1}}));
    Destroy();
    m_Host.Clear();
  }
}

TEST_F(MixedJob, Refusals) {
  {
    SCOPED_TRACE("end beyond the device");
    const auto e = Raised([&] { StartJob(0x9c, kSmall, {}, 64, QmpTable({{0, 65, 8}})); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Partition End Address exceeds device size.");
    Destroy();
  }
  {
    SCOPED_TRACE("no partition");
    m_Host.Clear();
    StartJob(0x9c, kSmall, {}, 64, QmpTable({}));
    EXPECT_EQ(Scheme().BB_QueryStyle(), 0);
    for (uint32_t b = 0; b < 64; ++b) EXPECT_FALSE(m_Host.SectorSelGet(1, b)) << b;
    uint32_t phys[4];
    Scheme().BlockNumTranslate(0, phys);
    for (uint32_t p : phys) EXPECT_EQ(p, kUnmapped);
  }
}

}  // namespace
