// "Skip MPF KLMR" in real jobs on x8 and x16 devices: partitions skip-mapped per socket, block 0's
// list and status pages byte for byte against pages composed here from the format (a bit-serial
// CRC-16 and a bit-serial BCH division by the published generator), block 0 kept when no
// partition holds it, and the refusals (the 16-bit list's 65,536 blocks among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/bbt/BBMgr_Skip_MPF_KLMR.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;
using Report = sim::SimHost::FailReport;

const Geometry kX8{1024, 8, 2048, 64, 8};
const Geometry kX16{1024, 8, 1024, 32, 16};  // the same 2,112-byte page as 16-bit words

// CRC-16 bit by bit: shift left, XOR 0x8005 when the bit shifted out differs from the data bit.
uint16_t Crc16(const uint8_t* p, size_t n) {
  uint16_t r = 0x4F4E;
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) {
      const bool out = (r & 0x8000) != 0;
      const bool in = (p[i] >> b & 1) != 0;
      r = static_cast<uint16_t>(r << 1);
      if (out != in) r ^= 0x8005;
    }
  return r;
}

// The remainder of data(x) * x^104 modulo x^104 + G(x), G from its 13 bytes (x^103 first), bit
// by bit, most significant data bit first; 13 bytes, x^103 first.
Bytes Bch8(const uint8_t* data) {
  const uint8_t gbytes[13] = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};
  std::vector<int> g(104), r(104, 0);  // index 0 = x^103
  for (int k = 0; k < 104; ++k) g[k] = gbytes[k / 8] >> (7 - k % 8) & 1;
  for (int i = 0; i < 512 * 8; ++i) {
    const int f = r[0] ^ (data[i / 8] >> (7 - i % 8) & 1);
    for (int k = 0; k < 103; ++k) r[k] = r[k + 1] ^ (f & g[k]);
    r[103] = f & g[103];
  }
  Bytes out(13, 0);
  for (int k = 0; k < 104; ++k)
    if (r[k] != 0) out[k / 8] = static_cast<uint8_t>(out[k / 8] | 0x80 >> (k % 8));
  return out;
}

void AddSpare(Bytes& page) {
  page.resize(2112, 0xFF);
  for (int s = 0; s < 4; ++s) {
    const Bytes par = Bch8(page.data() + 512 * s);
    std::copy(par.begin(), par.end(), page.begin() + 2048 + 4 + 14 * s);
  }
}
Bytes ListPage(const std::vector<uint32_t>& bad) {
  Bytes p = {0xBA, 0xDD, 0xB1, 0x0C, static_cast<uint8_t>(bad.size() >> 8), static_cast<uint8_t>(bad.size())};
  for (uint32_t b : bad) {
    p.push_back(static_cast<uint8_t>(b >> 8));
    p.push_back(static_cast<uint8_t>(b));
  }
  const uint16_t crc = Crc16(p.data(), p.size());
  p.push_back(static_cast<uint8_t>(crc));
  p.push_back(static_cast<uint8_t>(crc >> 8));
  p.resize(2048, 0xFF);
  AddSpare(p);
  return p;
}
Bytes StatusPage(uint32_t n) {
  Bytes p(2048, 0xFF);
  const uint8_t head[16] = {'S', 'T', 'A', 'T', static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n),
                            0,   1,   0,   1};
  std::copy(head, head + 16, p.begin());
  std::fill(p.begin() + 1266, p.begin() + 1270, 0x00);
  const uint16_t crc = Crc16(p.data(), 2020);
  p[2020] = static_cast<uint8_t>(crc);
  p[2021] = static_cast<uint8_t>(crc >> 8);
  AddSpare(p);
  return p;
}

Settings KlmrTable(const std::vector<Part>& parts) {
  Settings s = QmpTable(parts);
  for (int n = 1; n <= 16; ++n) s.push_back({"QMP Partition " + std::to_string(n) + " Attribute", 0});
  return s;
}

TEST(KlmrCodes, PublishedVectors) {
  EXPECT_EQ(BBMgr_MPF_KLRM::CalcCRC(reinterpret_cast<const uint8_t*>("abc"), 3), 0x6B11);
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>("abc"), 3), 0x6B11);
  const Bytes ff(512, 0xFF);
  const Bytes want = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
  EXPECT_EQ(Bch8(ff.data()), want);
  Bytes got(13);
  BBMgr_MPF_KLRM::bch_compute_checks(ff.data(), got.data());
  EXPECT_EQ(got, want);
}

class KlmrJob : public PartitionJob {};

// On x8 and x16 devices alike: the pages go out as they are built.
TEST_F(KlmrJob, PartitionsPerSocketAndBlockZeroListAndStatus) {
  for (const Geometry& g : {kX8, kX16}) {
    SCOPED_TRACE(g.width);
    m_Host.Clear();
    const std::vector<Part> parts = {{0, 99, 90}, {100, 199, 50}};
    const BadLists bad = {{{5, 120}, {}, {150, 160, 170}, {1000}}};
    m_Host.SetWorkSpaceSize(16896);
    StartJob(0xed, g, bad, 1024, KlmrTable(parts));
    for (uint32_t b = 0; b < 1024; ++b)
      EXPECT_EQ(m_Host.SectorSelGet(1, b), b < 90 || (b >= 100 && b < 150)) << b;
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    ExpectDevices(
        1024,
        [&](uint32_t dut, uint32_t l) {
          if (l < 90) return KthGoodFrom(bad[dut], 0, l);
          if (l >= 100 && l < 150) return KthGoodFrom(bad[dut], 100, l - 100);
          return kUnmapped;
        },
        [](uint32_t, uint32_t l, uint32_t page) { return l == 0 && page < 4; });
    for (uint32_t dut = 0; dut < 4; ++dut) {
      for (uint32_t p = 0; p < 3; ++p)
        EXPECT_EQ(Nand(dut).PageBytes(0, p), ListPage(bad[dut])) << dut << " " << p;
      EXPECT_EQ(Nand(dut).PageBytes(0, 3), StatusPage(static_cast<uint32_t>(bad[dut].size()))) << dut;
    }
    // Each socket read alone: the partitions' image blocks at their logical places, and block 0's
    // list and status pages as the device holds them.
    for (uint32_t dut = 0; dut < 4; ++dut) {
      uint32_t result = 1;
      const std::vector<uint8_t> back = ReadSocket(dut, &result);
      EXPECT_EQ(result, 0u) << dut;
      ASSERT_EQ(back.size(), m_Image.size());
      for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(PageOf(back, 0, p), ListPage(bad[dut])) << dut << " " << p;
      EXPECT_EQ(PageOf(back, 0, 3), StatusPage(static_cast<uint32_t>(bad[dut].size()))) << dut;
      for (uint32_t l = 0; l < 150; ++l) {
        if (l >= 90 && l < 100) continue;
        for (uint32_t page = l == 0 ? 4 : 0; page < g.pages; ++page)
          ASSERT_EQ(PageOf(back, l, page), ImagePage(l, page)) << dut << " " << l << " " << page;
      }
    }
    // No bad blocks: BA DD B1 0C 00 00 and the CRC of these six bytes.
    const Bytes clean = Nand(1).PageBytes(0, 0);
    const uint16_t crc = Crc16(clean.data(), 6);
    EXPECT_EQ(Bytes(clean.begin(), clean.begin() + 9),
              (Bytes{0xBA, 0xDD, 0xB1, 0x0C, 0, 0, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                     0xFF}));
    Destroy();
  }
}

TEST_F(KlmrJob, BlockZeroIsWrittenWhenNoPartitionHoldsIt) {
  StartJob(0xed, kX8, {{{}, {30}, {}, {}}}, 1024, KlmrTable({{20, 99, 50}}));
  EXPECT_TRUE(m_Host.SectorSelGet(1, 0));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Nand(1).PageBytes(0, 0), ListPage({30}));
  EXPECT_EQ(Nand(1).PageBytes(0, 3), StatusPage(1));
  EXPECT_EQ(Nand(1).PageBytes(0, 4), ImagePage(0, 4));
  EXPECT_EQ(Nand(1).PageBytes(31, 1), ImagePage(30, 1));
}

TEST_F(KlmrJob, ShortPartitionFailsOnlyThatSocket) {
  StartJob(0xed, kX8, {{{}, {}, {10, 11}, {}}}, 1024, KlmrTable({{0, 19, 19}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT2 \n"));
  EXPECT_EQ(m_Host.FailReportsOf(2), (std::vector<Report>{{AlgorithmTypes::READ, 0x4, 0, 1}}));
}

TEST_F(KlmrJob, Refusals) {
  struct Case {
    uint32_t ws, max_bad;
    Geometry geo;
    uint32_t code;
    const char* text;
  } cases[] = {
      {16895, 0, kX8, 545, "Work Space not large enough, check Database !!!"},
      {16896, 1020, kX8, 553, "Maximum bad blocks too large for the bad-block list page."},
      {65536, 0, Geometry{1024, 8, 512, 16, 8}, 553, "Not supported NAND GEOMETRY "},
      // The list holds 16-bit block numbers.
      {16896, 10, Geometry{65537, 2, 2048, 64, 8}, 553, "Device too large for the 16-bit bad-block list."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_Host.Clear();
    m_Host.SetWorkSpaceSize(c.ws);
    m_MaxBad = c.max_bad;
    const auto e = Raised([&] { StartJob(0xed, c.geo, {}, 16, KlmrTable({{0, 9, 5}})); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
  m_Host.Clear();
  m_Host.SetWorkSpaceSize(16896);
  m_MaxBad = 1019;
  StartJob(0xed, kX8, {}, 16, KlmrTable({{0, 9, 5}}));
  EXPECT_EQ(m_Alg->PowerUp(), 0u);
  Destroy();
  // 65,536 blocks are the most the list can number.
  m_Host.Clear();
  m_Host.SetWorkSpaceSize(16896);
  m_MaxBad = 10;
  StartJob(0xed, Geometry{65536, 2, 2048, 64, 8}, {}, 16, KlmrTable({{0, 9, 5}}));
  EXPECT_TRUE(m_Host.SectorSelGet(1, 0));
  EXPECT_FALSE(m_Host.SectorSelGet(1, 65535));
}

}  // namespace
