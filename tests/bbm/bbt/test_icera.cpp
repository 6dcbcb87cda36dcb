// "BBM ICERA" in real jobs: placement of the boot copies and file-system partitions per socket,
// header and bitmap pages byte for byte against pages composed here from the format (checksum
// and spare code modelled from their definitions), the bitmap read back at a second power-up
// with a corrupted copy, bad header blocks, the allowances and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/bbt/BBMgr_ICERA.h"
#include "bbm/bbt/BBMgr_ICERA_4bitECC.h"
#include "bbm/partition/PartitionJob.h"
#include "tests/ecc/BchModel.h"
#include "tests/ecc/test_ecc_util.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;
using Report = sim::SimHost::FailReport;

const Geometry kX8{256, 8, 2048, 64, 8};
const Geometry kX16{256, 8, 1024, 32, 16};

// The 14-bit unit code from its definition: X the XOR of all bytes, L the XOR of the positions of
// the bytes with an odd number of set bits.
uint32_t UnitCode(const uint8_t* p, size_t n) {
  uint32_t x = 0, l = 0;
  for (size_t i = 0; i < n; ++i) {
    x ^= p[i];
    if (__builtin_popcount(p[i]) % 2 == 1) l ^= static_cast<uint32_t>(i);
  }
  auto b = [x](int k) { return x >> k & 1u; };
  return (b(0) ^ b(1) ^ b(5) ^ b(6) ^ b(7)) | (b(1) ^ b(3) ^ b(4) ^ b(7)) << 1 |
         (b(0) ^ b(1) ^ b(2) ^ b(4) ^ b(6)) << 2 | (b(0) ^ b(2) ^ b(3) ^ b(5)) << 3 | l << 4;
}
// The 52 parity bits of the t = 4 BCH code over GF(2^13) by bit-serial division: the first 520
// bytes of a unit, most significant bit first; parity x^51 first, left-aligned in 7 bytes.
Bytes FourBitCode(const uint8_t* unit) {
  static const std::vector<uint8_t> g = ecc_test::BchGeneratorModel(13, 0x201B, 4);
  return ecc_test::PackFromTop(ecc_test::BchRemainderModel(ecc_test::BitsMsbFirst(unit, 520), g), 7);
}
void AddCodes(Bytes& page, uint32_t main, bool four = false) {
  for (uint32_t u = 0; u < page.size() / 528; ++u) {
    const uint32_t at = main + 8 + 16 * u;
    if (four) {
      std::fill(page.begin() + at, page.begin() + at + 7, 0);
      const Bytes c = FourBitCode(page.data() + 528 * u);
      std::copy(c.begin(), c.end(), page.begin() + at);
      continue;
    }
    page[at] = page[at + 1] = 0;
    const uint32_t c = UnitCode(page.data() + 528 * u, 528);
    page[at] = static_cast<uint8_t>(c);
    page[at + 1] = static_cast<uint8_t>(c >> 8);
  }
}
void Put32(Bytes& p, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t Checksum(const Bytes& p) {
  uint32_t sum = 0;
  for (size_t g = 4; g < 60; g += 4) sum += p[g + 1] * 65536u + p[g] * 256u + p[g + 2];
  while (sum >= 65536) sum = (sum & 0xFFFF) | (sum >> 16);
  return ~sum;
}
Bytes Swapped(Bytes p) {
  for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
  return p;
}

TEST(IceraCode, ChecksumAndUnitCodeOfTheDefinition) {
  // 01 02 03 04: 2 * 65536 + 1 * 256 + 3 = 0x20103, folded by OR to 0x0103.
  const uint8_t four[4] = {1, 2, 3, 4};
  EXPECT_EQ(BBMgr_ICERA::CalculateChecksumI4(four, 4), ~0x0103u);
  EXPECT_EQ(BBMgr_ICERA::CalculateChecksumI4(four, 3), ~0u);  // no whole group
  Bytes unit(528, 0);
  EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(unit.data(), 528), 0u);
  unit[0] = 0x01;
  EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(unit.data(), 528), 0x0Du);
  unit[0] = 0;
  unit[7] = 0x01;
  EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(unit.data(), 528), 0x7Du);
  unit[7] = 0x03;  // even parity: no position, X = 3
  EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(unit.data(), 528), 0x0Au);
  for (uint32_t i = 0; i < 528; ++i) unit[i] = static_cast<uint8_t>(i * 37 + 11);
  EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(unit.data(), 528), UnitCode(unit.data(), 528));
  EXPECT_LT(UnitCode(unit.data(), 528), 1u << 14);
}

class IceraJob : public PartitionJob {
 protected:
  Bytes Header(uint32_t dut, uint32_t n, uint32_t copies = 4, uint32_t boot_blocks = 1) {
    Bytes p = ImagePage(n, 0);
    if (m_Geo.width == 16) p = Swapped(p);
    Put32(p, 16, m_Geo.blocks);
    Put32(p, 20, n);
    for (uint32_t k = 0; k < 4; ++k) Put32(p, 24 + 4 * k, KthGoodFrom(m_Bad[dut], copies, k * boot_blocks));
    Put32(p, 0, Checksum(p));
    AddCodes(p, m_Geo.main * m_Geo.width / 8, m_Four);
    return m_Geo.width == 16 ? Swapped(p) : p;
  }
  Bytes Bitmap(uint32_t dut) {
    const uint32_t main = m_Geo.main * m_Geo.width / 8;
    Bytes p(m_Geo.PageBytes(), 0xFF);
    std::fill(p.begin(), p.begin() + main, 0x00);
    for (uint32_t b : m_Bad[dut]) p[b / 8] = static_cast<uint8_t>(p[b / 8] | 1u << (b % 8));
    AddCodes(p, main, m_Four);
    return m_Geo.width == 16 ? Swapped(p) : p;
  }
  bool m_Four = false;  // pages carry the 4-bit BCH code
};

// Partition 1 16..75 (allowance 24 to partition 2), 2 100..149 (30), 3 180..209 (32, the device's).
const Settings kParts = {{"ICERA: Filesystem 1st Partition Blocks", 60},
                         {"ICERA: Filesystem 2nd Partition Start Block", 100},
                         {"ICERA: Filesystem 2nd Partition Blocks", 50},
                         {"ICERA: Filesystem 3rd Partition Start Block", 180},
                         {"ICERA: Filesystem 3rd Partition Blocks", 30}};
const BadLists kBad = {{{5, 20}, {}, {101, 150, 181}, {4, 17, 18, 255}}};

uint32_t Where(const std::vector<uint32_t>& bad, uint32_t l) {
  if (l < 4) return l;
  if (l < 8) return KthGoodFrom(bad, 4, l - 4);
  if (l < 16) return kUnmapped;
  if (l < 76) return KthGoodFrom(bad, 16, l - 16);
  if (l >= 100 && l < 150) return KthGoodFrom(bad, 100, l - 100);
  if (l >= 180 && l < 210) return KthGoodFrom(bad, 180, l - 180);
  return kUnmapped;
}

TEST_F(IceraJob, PlacesCopiesAndPartitionsAndWritesHeadersAndBitmaps) {
  StartJob(0x98, kX8, kBad, 224, kParts);
  for (uint32_t b = 0; b < 224; ++b)
    EXPECT_EQ(m_Host.SectorSelGet(1, b),
              b < 8 || (b >= 16 && b < 76) || (b >= 100 && b < 150) || (b >= 180 && b < 210))
        << b;
  auto* s = static_cast<BBMgr_ICERA*>(m_Alg->m_bb_mgr_p);
  EXPECT_EQ(std::vector<uint32_t>(s->m_part_bb_max, s->m_part_bb_max + 3),
            (std::vector<uint32_t>{24, 30, 32}));
  EXPECT_EQ(s->m_boot_bb_max, 8u);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(m_Host.SocketFailed(k)) << k;
  ExpectDevices(
      224, [&](uint32_t dut, uint32_t l) { return Where(m_Bad[dut], l); },
      [](uint32_t, uint32_t l, uint32_t page) { return l < 4 && page < 2; });
  for (uint32_t dut = 0; dut < 4; ++dut)
    for (uint32_t n = 0; n < 4; ++n) {
      EXPECT_EQ(Nand(dut).PageBytes(n, 0), Header(dut, n)) << dut << " " << n;
      EXPECT_EQ(Nand(dut).PageBytes(n, 1), Bitmap(dut)) << dut << " " << n;
    }
  // DUT3: boot copies in 5, 6, 7, 8 (block 4 bad); block 255 is bit 7 of byte 31.
  const Bytes h = Nand(3).PageBytes(2, 0);
  EXPECT_EQ(Bytes(h.begin() + 16, h.begin() + 40),
            (Bytes{0, 1, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}));
  EXPECT_EQ(Nand(3).PageBytes(0, 1)[31], 0x80);
}

TEST_F(IceraJob, ReadsTheBitmapsBackAtTheNextPowerUp) {
  StartJob(0x98, kX8, kBad, 224, kParts);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  // DUT0's mark on block 20 is gone: only the bitmaps still hold it.
  Nand(0).SetPageBytes(20, 0, Bytes(m_Geo.PageBytes(), 0xFF));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(m_Host.SocketFailed(k)) << k;
  for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Listed(dut), m_Bad[dut]) << dut;
  EXPECT_FALSE(Logged("BB_TableAnalyzeResult ECC mismatch!\n"));
  // A copy whose code no longer matches ends the table read: no table is taken, and with
  // "bad block detection" 2 the marks are scanned instead (block 20 of DUT0 is then lost).
  Bytes broken = Nand(2).PageBytes(1, 1);
  broken[3] ^= 0x10;
  Nand(2).SetPageBytes(1, 1, broken);
  Destroy();
  m_Host.SetValue("bad block detection", 2);
  Start(m_Desc);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("BB_TableAnalyzeResult ECC mismatch!\n"));
  EXPECT_TRUE(Logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{5}));
  for (uint32_t dut = 1; dut < 4; ++dut) EXPECT_EQ(Listed(dut), m_Bad[dut]) << dut;
}

// Only a table whose last copy was accepted is taken; the allowance check counts copies without
// underflow.
TEST_F(IceraJob, TableNeedsTheLastCopyAndTheHeaderAllowanceIsBelowTheCopies) {
  StartJob(0x98, kX8, kBad, 224, kParts);
  auto* s = static_cast<BBMgr_ICERA*>(m_Alg->m_bb_mgr_p);
  std::vector<uint8_t> map(256, 0xEE);
  EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
  EXPECT_FALSE(s->BB_GetBadBlockInfo(map.data()));  // nothing analysed yet
  EXPECT_EQ(map[0], 0xEE);
  Destroy();
  struct Case {
    uint32_t copies, max_bb;
    bool refused;
  } cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {4, 2, false}, {4, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies * 10 + c.max_bb);
    m_Host.Clear();
    Settings set = kParts;
    set.push_back({"ICERA: Header Copies", c.copies});
    set.push_back({"ICERA: Max BB in Header Area", c.max_bb});
    set.push_back({"ICERA: Filesystem Start Block", 16});
    if (c.refused) {
      const auto e = Raised([&] { StartJob(0x98, kX8, {}, 224, set); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, "Too many BB allowed in header area!");
    } else {
      StartJob(0x98, kX8, {}, 224, set);
    }
    Destroy();
  }
}

TEST_F(IceraJob, BadHeaderBlockWithAllowanceGetsNoDataOnThatSocket) {
  const BadLists bad = {{{}, {2}, {}, {}}};
  StartJob(0x98, kX8, bad, 224, kParts + Settings{{"ICERA: Max BB in Header Area", 1}});
  EXPECT_TRUE(m_Alg->m_bb_mgr_p->BBMDisturbBlankCheck());
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(m_Host.SocketFailed(k)) << k;
  EXPECT_EQ(Nand(1).BlockProgramCount(2), 0u);
  EXPECT_EQ(Nand(0).PageBytes(2, 0), Header(0, 2));
  EXPECT_EQ(Nand(1).PageBytes(3, 1), Bitmap(1));
  EXPECT_EQ(Nand(1).PageBytes(3, 5), ImagePage(3, 5));
}

TEST_F(IceraJob, SixteenBitDeviceGetsPagesPairSwapped) {
  StartJob(0x98, kX16, {{{}, {9}, {}, {}}}, 224, kParts);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(1).PageBytes(0, 0), Header(1, 0));
  EXPECT_EQ(Nand(1).PageBytes(3, 1), Bitmap(1));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_FALSE(Logged("BB_TableAnalyzeResult ECC mismatch!\n"));
  EXPECT_EQ(Listed(1), (std::vector<uint32_t>{9}));
}

TEST_F(IceraJob, AllowancesFailTheSocket) {
  struct Case {
    std::vector<uint32_t> bad;
    std::string line;
  } cases[] = {
      {{1}, "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"},
      {{4, 5, 6, 7, 8, 9, 10, 11, 12},
       "There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB allowed\n"},
      {{4, 5, 6, 7, 8, 9, 10, 11}, ""},
      // Partition 2 counts 100 .. 179 (its data and its allowance).
      {{100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126, 128, 130,
        132, 134, 136, 138, 140, 142, 144, 146, 148, 150, 152, 154, 156, 158, 179},
       "There are too many bad blocks(31) within FS partition(2) on DUT3, only #30 BB allowed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    m_Host.Clear();
    m_Host.ResetSockets();
    BadLists bad;
    bad[1] = c.bad;
    StartJob(0x98, kX8, bad, 224, kParts);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    if (c.line.empty()) {
      EXPECT_TRUE(m_Host.FailReports().empty());
    } else {
      EXPECT_TRUE(Logged(c.line));
      EXPECT_EQ(m_Host.FailReportsOf(3), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
    }
    Destroy();
  }
}

TEST_F(IceraJob, Refusals) {
  struct Case {
    Settings set;
    const char* text;
  } cases[] = {
      {{{"ICERA: Filesystem Start Block", 7}}, "Filesystem start block error"},
      {{{"ICERA: Boot Code Blocks", 4}}, "Filesystem start block error"},
      {{{"ICERA: Filesystem 1st Partition Blocks", 90}, {"ICERA: Filesystem 2nd Partition Start Block", 100}},
       "FS partition settings overlapped!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_Host.Clear();
    const auto e = Raised([&] { StartJob(0x98, kX8, {}, 224, c.set); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

// "BBM ICERA 4bit ECC": the same layout with the 7-byte BCH code in every unit.
TEST(IceraCode, FourBitCodeOfTheDefinition) {
  // The model's generator is the published t = 4 generator.
  const std::vector<uint8_t> g = ecc_test::BchGeneratorModel(13, 0x201B, 4);
  uint64_t gv = 0;
  for (size_t k = 0; k < g.size(); ++k) gv |= uint64_t{g[k]} << k;
  EXPECT_EQ(gv, std::stoull(ecc_test::kGf13T4, nullptr, 16));
  Bytes unit(528, 0xFF);
  uint8_t mine[7];
  BBMgr_ICERA_4bitECC::Calculate4bitECC(unit.data(), mine);
  EXPECT_EQ(Bytes(mine, mine + 7), FourBitCode(unit.data()));
  EXPECT_EQ(mine[6] & 0x0F, 0);
  std::mt19937 rng(7);
  for (int k = 0; k < 4; ++k) {
    unit = ecc_test::Random(528, rng);
    BBMgr_ICERA_4bitECC::Calculate4bitECC(unit.data(), mine);
    EXPECT_EQ(Bytes(mine, mine + 7), FourBitCode(unit.data())) << k;
  }
  // Bytes 520..527 of the unit are not covered.
  const Bytes before(mine, mine + 7);
  unit[525] ^= 0xFF;
  BBMgr_ICERA_4bitECC::Calculate4bitECC(unit.data(), mine);
  EXPECT_EQ(Bytes(mine, mine + 7), before);
}

TEST_F(IceraJob, FourBitSchemeWritesAndReadsBackItsPages) {
  m_Four = true;
  StartJob(0xf0, kX8, kBad, 224, kParts);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(m_Host.SocketFailed(k)) << k;
  ExpectDevices(
      224, [&](uint32_t dut, uint32_t l) { return Where(m_Bad[dut], l); },
      [](uint32_t, uint32_t l, uint32_t page) { return l < 4 && page < 2; });
  for (uint32_t dut = 0; dut < 4; ++dut)
    for (uint32_t n = 0; n < 4; ++n) {
      EXPECT_EQ(Nand(dut).PageBytes(n, 0), Header(dut, n)) << dut << " " << n;
      EXPECT_EQ(Nand(dut).PageBytes(n, 1), Bitmap(dut)) << dut << " " << n;
    }
  Nand(0).SetPageBytes(20, 0, Bytes(m_Geo.PageBytes(), 0xFF));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_FALSE(Logged("BB_TableAnalyzeResult ECC mismatch!\n"));
  for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Listed(dut), m_Bad[dut]) << dut;
}

TEST_F(IceraJob, FourBitSchemeSixteenBitPagesPairSwapped) {
  m_Four = true;
  StartJob(0xf0, kX16, {{{}, {9}, {}, {}}}, 224, kParts);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(1).PageBytes(1, 0), Header(1, 1));
  EXPECT_EQ(Nand(1).PageBytes(2, 1), Bitmap(1));
}

}  // namespace
