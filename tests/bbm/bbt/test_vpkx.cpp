// "BBM VPKX" in real jobs: the partitions' data per socket, the block heads JVD0/JVD1 and the two
// table pages byte for byte against pages composed here (head words, the head CRC from its
// definition, the spare code by a bit model), the tables moving below bad blocks among the last
// four and a socket failed when they leave them, the table read back (mirror alone, a block only
// the table lists, a socket without a table), 16-bit pages in page-buffer order, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using bbt_model::Bytes;
using Report = sim::SimHost::FailReport;

const Geometry kX8{128, 64, 2048, 64, 8};    // 128 KiB of main data a block
const Geometry kX16{128, 64, 1024, 32, 16};  // the same as 16-bit words
const std::vector<Part> kParts = {{0, 19, 10}, {20, 59, 20}, {60, 99, 10}};
// The scheme's pages carry their code in spare bytes 0..2, where the factory mark lies: the job
// turns the image mark check off, as every job with this scheme does.
const Settings kVpkx = {
    {"VPKX: SwVersion", 0x1234}, {"VPKX: TotalBlocks", 5}, {"Check BB Marker In DataFile", 0}};

uint32_t Phys(const std::vector<uint32_t>& bad, uint32_t l) {
  for (const Part& p : kParts)
    if (l >= p.start && l <= p.end) return KthGoodFrom(bad, p.start, l - p.start);
  return kUnmapped;
}

// The spare code of a 512-byte sector: line-parity pairs of the byte index bits, then the column
// parities, none complemented.
std::array<uint8_t, 3> SpareCode(const uint8_t* d) {
  uint32_t lp = 0;
  for (uint32_t k = 0; k < 9; ++k)
    for (uint32_t b = 0; b < 2; ++b) lp |= (bbt_model::ModelLine(d, 512, k, b) ^ 1u) << (2 * k + b);
  const uint32_t cp = bbt_model::ModelColumns(d, 512) ^ 0x3Fu;
  return {static_cast<uint8_t>(lp), static_cast<uint8_t>(lp >> 8),
          static_cast<uint8_t>((lp >> 16) | cp << 2)};
}
void AddSpare(Bytes& page, uint32_t mainBytes, uint32_t spareBytes) {
  const uint32_t sectors = mainBytes / 512;
  const uint32_t chunk = spareBytes / sectors;
  std::fill(page.begin() + mainBytes, page.end(), 0xFF);
  for (uint32_t s = 0; s < sectors; ++s) {
    const uint8_t* d = page.data() + 512 * s;
    uint8_t* c = page.data() + mainBytes + chunk * s;
    const auto e = SpareCode(d);
    std::copy(e.begin(), e.end(), c);
    c[3] = 'A';
    c[4] = 'F';
    c[5] = 'M';
    uint32_t p0 = 0, p1 = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      p0 ^= static_cast<uint32_t>(__builtin_parity(d[i]));
      p1 ^= static_cast<uint32_t>(__builtin_parity(d[256 + i]));
    }
    c[6] = static_cast<uint8_t>(p0 | p1 << 1);
  }
}
Bytes TablePage(const Geometry& g, const std::vector<uint32_t>& bad, bool mirror) {
  const uint32_t mainBytes = g.main * g.width / 8;
  Bytes p(g.PageBytes(), 0xFF);
  for (uint32_t n : bad) p[n / 4] &= static_cast<uint8_t>(~(3u << (2 * (n % 4))));
  AddSpare(p, mainBytes, g.spare * g.width / 8);
  const char* sig = mirror ? "1tbB" : "Bbt0";
  std::copy(sig, sig + 4, p.begin() + mainBytes + 8);
  p[mainBytes + 12] = 0x01;
  return p;
}
// The head: SwVersion, the offsets, the CRC (MSB-first CRC-32 table with the right-shift update).
Bytes Head(const std::vector<uint32_t>& bad, uint32_t start, uint32_t version, uint32_t total) {
  std::vector<uint32_t> w(0x8000, 0);
  w[0] = version;
  for (uint32_t j = 0; j < total; ++j) w[1 + j] = Phys(bad, start + 3 + j) - Phys(bad, start);
  uint32_t t[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c >> 31) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  uint32_t c = ~w[0];
  for (uint32_t i = 1; i < 0x7FFF; ++i) {
    for (int k = 0; k < 4; ++k) c = t[c & 0xFF] ^ (c >> 8);
    c ^= w[i];
  }
  w[0x7FFF] = ~c;
  Bytes out(0x20000);
  for (uint32_t i = 0; i < w.size(); ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + static_cast<uint32_t>(k)] = static_cast<uint8_t>(w[i] >> (8 * k));
  return out;
}

class VpkxJob : public PartitionJob {
 protected:
  void Restart() {
    Destroy();
    m_Host.ResetSockets();
    m_Host.SetValue("bad block detection", 1);
    Start(m_Desc);
  }
};

TEST_F(VpkxJob, HeadsTablesAndDataPerSocket) {
  // DUT3 has three bad blocks among the last four: its second copy would leave them.
  const BadLists bad = {{{21, 127}, {126, 127}, {}, {125, 126, 127}}};
  StartJob(0x4b, kX8, bad, 128, QmpTable(kParts) + kVpkx);
  for (uint32_t b : {20u, 22u, 60u, 62u, 126u, 127u}) EXPECT_TRUE(m_Host.SectorSelGet(1, b)) << b;
  EXPECT_FALSE(m_Host.SectorSelGet(1, 45));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Dut 3 BB in the BBT area exceed 2, cause BBT to block 123\n"));
  EXPECT_EQ(m_Host.FailReportsOf(1), (std::vector<Report>{{AlgorithmTypes::READ, 0x8, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);

  for (uint32_t dut = 0; dut < 3; ++dut) {
    const auto& b = bad[dut];
    for (const Part& p : kParts) {
      for (uint32_t l = p.start; l < p.start + p.length; ++l) {
        const uint32_t phys = Phys(b, l);
        const bool head = (l >= 20 && l < 23) || (l >= 60 && l < 63);
        if (head) {
          const Bytes h = Head(b, l < 60 ? 20 : 60, 0x1234, 5);
          for (uint32_t page : {0u, 1u, 63u}) {
            Bytes want(h.begin() + 2048 * page, h.begin() + 2048 * (page + 1));
            want.resize(2112, 0xFF);
            AddSpare(want, 2048, 64);
            ASSERT_EQ(Nand(dut).PageBytes(phys, page), want) << dut << " " << l << " " << page;
          }
        } else {
          ASSERT_EQ(Nand(dut).PageBytes(phys, 5), ImagePage(l, 5)) << dut << " " << l;
        }
      }
    }
    // The copies: the two highest good blocks.
    std::vector<uint32_t> top;
    for (uint32_t x = 128; x-- > 0 && top.size() < 2;)
      if (!Has(b, x)) top.push_back(x);
    EXPECT_EQ(Nand(dut).PageBytes(top[0], 0), TablePage(kX8, b, false)) << dut;
    EXPECT_EQ(Nand(dut).PageBytes(top[1], 0), TablePage(kX8, b, true)) << dut;
    const auto read = bbt_model::ReadTable(Nand(dut).PageBytes(top[0], 0), false, 2056, "Bbt0", false, 128);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, std::set<uint32_t>(b.begin(), b.end()));
  }
  // Without bad blocks the offsets are 3, 4, 5, ...
  const Bytes h2 = Nand(2).PageBytes(20, 0);
  EXPECT_EQ(std::vector<uint8_t>(h2.begin() + 4, h2.begin() + 12), (Bytes{3, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(Nand(0).BlockProgramCount(45), 0u);  // outside the data: not programmed

  // Read-back: DUT0's block 21 keeps only its table entry, DUT1's primary is gone (its mirror
  // alone counts), DUT3 never got a table.
  Nand(0).SetPageBytes(21, 0, Bytes(2112, 0xFF));
  Nand(1).SetPageBytes(125, 0, Bytes(2112, 0xFF));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{21, 127}));
  EXPECT_EQ(Listed(1), (std::vector<uint32_t>{126, 127}));
  EXPECT_EQ(Listed(2), (std::vector<uint32_t>{}));
  EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed 3"));
  EXPECT_EQ(m_Host.FailReportsOf(1), (std::vector<Report>{{AlgorithmTypes::READ, 0x8, 0x4242, 1}}));
  for (int s : {2, 3, 4}) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
}

TEST_F(VpkxJob, SixteenBitPagesKeepPageBufferOrderAndReadBack) {
  StartJob(0x4b, kX16, {{{3}, {}, {}, {127}}}, 128, QmpTable(kParts) + kVpkx);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Nand(0).PageBytes(127, 0), TablePage(kX16, {3}, false));
  EXPECT_EQ(Nand(3).PageBytes(125, 0), TablePage(kX16, {127}, true));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{3}));
  EXPECT_EQ(Listed(3), (std::vector<uint32_t>{127}));
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
}

TEST_F(VpkxJob, PartitionDataOnATableBlockFailsTheSocket) {
  // Partition 1's data ends at 125; one bad block inside pushes its last block onto 126, DUT0's
  // mirror block. The count test passes (28 - 26 >= 1): only the placement check sees it.
  StartJob(0x4b, kX8, {{{110}, {}, {}, {}}}, 128,
           QmpTable({{0, 19, 10}, {20, 59, 20}, {100, 127, 26}}) + kVpkx);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Not enough blocks in partition 2 on SKT 4 \n"));
  EXPECT_EQ(m_Host.FailReportsOf(4), (std::vector<Report>{{AlgorithmTypes::READ, 0x1, 0, 1}}));
  for (int s = 1; s <= 3; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
}

TEST_F(VpkxJob, RefusedSettings) {
  struct Case {
    Geometry geo;
    std::vector<Part> parts;
    Settings extra;
    const char* text;
  } cases[] = {
      {kX8,
       kParts,
       {{"VPKX: BlockHeadStartPartition", 16}},
       "VPKX: BlockHeadStartPartition is not a used partition 1..15"},
      {kX8,
       kParts,
       {{"VPKX: BlockHeadStartPartition", 5}},
       "VPKX: BlockHeadStartPartition is not a used partition 1..15"},
      {kX8, kParts, {{"VPKX: TotalBlocks", 0x7FFF}}, "VPKX: TotalBlocks out of range"},
      {kX8, kParts, {{"VPKX: TotalBlocks", 66}}, "VPKX: TotalBlocks out of range"},  // 60 + 3 + 66 > 128
      {{128, 32, 2048, 64, 8}, kParts, {}, "VPKX: a block does not hold the block head"},
      {kX8, {{0, 19, 10}, {20, 127, 107}}, {}, "VPKX: partition data reaches the bad block table blocks"},
      {kX8, {{0, 19, 10}, {20, 129, 10}}, {}, "Partition End Address exceeds device size."},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(0x4b, c.geo, {}, 4, QmpTable(c.parts) + c.extra); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

}  // namespace
