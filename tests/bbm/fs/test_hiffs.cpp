// The HiFFS map-sector schemes ("ADI With HiFFS System", "MTK_MTD_MP"): the map sector and its
// checksum, the 3-byte Hamming code against a parity oracle, the spare-byte code; real jobs
// with four sockets of different bad blocks compared page for page with sectors built here
// from the format; the settings, refusals and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "../test_skip_info.h"
#include "bbm/fs/BBMgr_HiFFS_ADI.h"
#include "bbm/fs/BBMgr_WV_HIFFS.h"
#include "fs_test_util.h"
#include "stdnand/StdNandFixture.h"

namespace {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using Bytes = std::vector<uint8_t>;
using fs_test::PutLe32;
constexpr uint32_t kNo = 0xFFFFFFFF;

bool Listed(const std::vector<uint32_t>& bad, uint32_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// The map sector from the format's table.
Bytes Sector(uint32_t seq, uint32_t page_index, const std::vector<uint32_t>& entries) {
  Bytes s(512, 0);
  PutLe32(s, 0, 0x5DB3C70E);
  PutLe32(s, 4, seq);
  PutLe32(s, 8, page_index);
  for (uint32_t k = 0; k < 120; ++k) {
    const size_t i = page_index * 120 + k;
    PutLe32(s, 12 + 4 * k, i < entries.size() ? entries[i] : 0xFFFFFFFF);
  }
  uint32_t sum = 0;
  for (uint32_t w = 0; w < 127; ++w) sum += fs_test::GetLe32(s, 4 * w);
  PutLe32(s, 508, sum);
  return s;
}

// The 3-byte code from its definition: for address bit k, Pk = XOR of the bits whose address
// (8 x byte + bit) has bit k set, Pk' of the others; pairs in the width's order, inverted.
std::array<uint8_t, 3> OracleEcc(const uint8_t* d, uint32_t word_size) {
  const uint32_t o8[12] = {8, 7, 6, 5, 0, 11, 10, 9, 4, 3, 2, 1};
  const uint32_t o16[12] = {9, 8, 7, 6, 1, 0, 11, 10, 5, 4, 3, 2};
  const uint32_t* order = word_size == 2 ? o16 : o8;
  uint32_t v = 0;
  for (uint32_t i = 0; i < 12; ++i) {
    uint32_t p1 = 0, p0 = 0;
    for (uint32_t a = 0; a < 4096; ++a) {
      const uint32_t bit = d[a / 8] >> (a % 8) & 1u;
      if ((a >> order[i] & 1u) != 0) {
        p1 ^= bit;
      } else {
        p0 ^= bit;
      }
    }
    v = v << 2 | p1 << 1 | p0;
  }
  v = ~v & 0xFFFFFF;
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

TEST(HiffsCodes, HammingCodeSpareCodeAndChecksum) {
  for (uint32_t ws : {1u, 2u}) {
    uint8_t ecc[3];
    BBMgr_ADI_HiFFS::MakeECC(Bytes(512, 0).data(), ecc, ws);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xFF, 0xFF, 0xFF}));
    BBMgr_ADI_HiFFS::MakeECC(Bytes(512, 0xFF).data(), ecc, ws);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xFF, 0xFF, 0xFF}));
    for (uint32_t seed = 1; seed < 5; ++seed) {
      const Bytes d = fs_test::RandomBytes(512, seed);
      BBMgr_ADI_HiFFS::MakeECC(d.data(), ecc, ws);
      const auto want = OracleEcc(d.data(), ws);
      EXPECT_EQ(Bytes(ecc, ecc + 3), Bytes(want.begin(), want.end())) << ws << " " << seed;
    }
    // One bit: byte 1, bit 0 (address 8): P8 = 1 for the byte form, the others 0.
    Bytes one(512, 0);
    one[1] = 1;
    BBMgr_ADI_HiFFS::MakeECC(one.data(), ecc, ws);
    const auto want = OracleEcc(one.data(), ws);
    EXPECT_EQ(Bytes(ecc, ecc + 3), Bytes(want.begin(), want.end()));
  }
  // Spare bytes 2..7 erased: parity FF FF and no zero bits.
  uint8_t out[3];
  const uint8_t ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  BBMgr_ADI_HiFFS::ECC_SpareGen(ff, out);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xFF, 0xFF, 0x00}));
  // meta[0] = 0xFE: H = 0x0001, parity 1 under the masks holding bit 0 (0x993C: no, 0x3E8A: no,
  // 0xEE60: no, 0xE1D1: yes, 0x13C7: yes, 0x443F: yes); meta[0..1] and meta[0..3] odd.
  const uint8_t m1[6] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  BBMgr_ADI_HiFFS::ECC_SpareGen(m1, out);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xF8, 0xDC, 0x01}));
  EXPECT_EQ(BBMgr_ADI_HiFFS::FMD_CountBits(Bytes{0x00, 0x0F, 0xFF}.data(), 3), 12u);
  // The checksum is the little-endian word sum of 0..507.
  std::vector<uint32_t> entries(30, 0x00FFFFFF);
  entries[3] = 1234;
  Bytes got(512);
  hiffs::WriteMapSector(got.data(), 7, 0, entries.data(), 30);
  EXPECT_EQ(got, Sector(7, 0, entries));
  EXPECT_EQ(hiffs::Checksum(got.data(), 508), fs_test::GetLe32(got, 508));
}

// ---- Real jobs ----

struct JobCase {
  const char* name;
  uint32_t width;
  uint32_t main_bytes = 2048;  // with main_bytes / 32 spare bytes
};

class HiffsJob : public stdnand_test::StdNandSimTest, public ::testing::WithParamInterface<JobCase> {
 protected:
  static constexpr uint32_t kBlocks = 64, kPages = 4, kMaxBad = 8;

  void StartJob(uint32_t id, const BadLists& bad, uint32_t image_blocks) {
    const uint32_t w = GetParam().width;
    const uint32_t main = GetParam().main_bytes * 8 / w;
    m_Geo = stdnand_test::JobGeometry{kBlocks, kPages, main, main / 32, w};
    sim::SimNandConfig c = stdnand_test::JobDevice(m_Geo);
    if (w == 8) c.m_DefaultMark.m_SpareWord = 0;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, c, bad[i]);
    m_Host.SetValue("Bad block handling type", id);
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(image_blocks) * m_Geo.BlockBytes(),
                                            m_Geo.PageBytes(), GetParam().main_bytes, 0x3a3u, 16);
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(kBlocks, kPages, m_Geo.main, m_Geo.spare, static_cast<uint8_t>(w)));
  }
  Bytes ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = (static_cast<size_t>(blk) * kPages + page) * m_Geo.PageBytes();
    return Bytes(m_Image.begin() + static_cast<long>(at),
                 m_Image.begin() + static_cast<long>(at + m_Geo.PageBytes()));
  }
  void ProgramAndVerify() {
    ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
    ASSERT_EQ(m_Alg->Program(w), 0u);
    w = m_Host.ImageWindow(m_Geo.BlockBytes());
    ASSERT_EQ(m_Alg->Verify(w), 0u);
  }

  stdnand_test::JobGeometry m_Geo{};
  Bytes m_Image;
};

TEST_P(HiffsJob, AdiReserveMapPagesAndBootArea) {
  // Max 8, two map blocks: reserve 10 blocks from 54, map copies logical 54 and 55, boot code 4.
  // DUT 1: a bad boot block, a bad data block whose first candidate (63) is bad; DUT 2: the
  // first reserve block bad (both map blocks move up); DUT 3: five bad blocks among 1..7.
  const BadLists bad = {{{}, {2, 20, 63}, {54}, {1, 2, 3, 5, 6}}};
  m_Host.SetValue("HiFFS Version", 0);
  m_Host.SetValue("BootCode SizeBlock", 4);
  StartJob(0xa3, bad, 56);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "There are too many bad blocks in boot partition on the device need:4 blocks of "
                      "padding on DUT1 \n"),
            log.end());
  for (int d = 0; d < 4; ++d) EXPECT_EQ(m_Host.SocketFailed(4 - d), d == 3) << d;
  for (uint32_t b = 4; b < 8; ++b) EXPECT_FALSE(m_Host.SectorSelGet(1, b)) << b;
  ProgramAndVerify();

  const std::vector<std::vector<uint32_t>> entries = {
      {0x00FFFFFC, 0x00FFFFFC, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
       0x00FFFFFF, 0x00FFFFFF},
      {0x00FFFFFC, 0x00FFFFFC, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 20,
       0x00FFFFF9},
      {0x00FFFFF9, 0x00FFFFFC, 0x00FFFFFC, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
       0x00FFFFFF, 0x00FFFFFF},
  };
  const std::vector<std::array<uint32_t, 2>> map_blocks = {{54, 55}, {54, 55}, {55, 56}};
  const uint32_t ws = GetParam().width / 8;
  // Per DUT, what a read must deliver: logical block, page, bytes.
  std::vector<std::vector<std::tuple<uint32_t, uint32_t, Bytes>>> readWant(3);
  for (uint32_t d = 0; d < 3; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    std::vector<bool> used(kBlocks, false);
    // Boot area: logical 0..3 on the first good blocks.
    for (uint32_t l = 0; l < 56; ++l) {
      if (l >= 4 && l < 8) continue;
      uint32_t p = l;
      if (l < 4) {
        p = stdnand_test::SkipPhysOf(bad[d], kBlocks, l);
      } else if (l >= 54) {
        p = map_blocks[d][l - 54];
      } else if (Listed(bad[d], l)) {
        p = 62;  // DUT 1's block 20
      }
      used[p] = true;
      for (uint32_t page = 0; page < kPages; ++page) {
        Bytes want = l < 54 ? ImagePage(l, page) : Bytes(m_Geo.PageBytes(), 0xFF);
        if (l >= 54 && page == 0) {
          const Bytes s = Sector(l - 54, 0, entries[d]);
          std::copy(s.begin(), s.end(), want.begin());
          const auto ecc = OracleEcc(s.data(), ws);
          const uint32_t spare = GetParam().main_bytes;
          std::copy(ecc.begin(), ecc.end(), want.begin() + spare + 8);
          want[spare + 14] = 0x00;
          if (ws == 2) {
            for (size_t k = 0; k < want.size(); k += 2) std::swap(want[k], want[k + 1]);
          }
        }
        ASSERT_EQ(Nand(d).PageBytes(p, page), want) << "logical " << l << " page " << page;
        readWant[d].emplace_back(l, page, want);
      }
    }
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!used[b]) {
        EXPECT_EQ(Nand(d).BlockProgramCount(b), 0u) << b;
      }
    }
  }
  for (uint32_t b = 0; b < kBlocks; ++b) EXPECT_EQ(Nand(3).BlockProgramCount(b), 0u) << b;

  // Each socket still in the job, read alone: the boot and data blocks at their logical places,
  // the map pages as the device holds them.
  for (uint32_t d = 0; d < 3; ++d) {
    SCOPED_TRACE("read DUT " + std::to_string(d));
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocketAlone(d, m_Image.size(), m_Geo.BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(back.size(), m_Image.size());
    for (const auto& [l, page, want] : readWant[d]) {
      const size_t at = (static_cast<size_t>(l) * kPages + page) * m_Geo.PageBytes();
      ASSERT_EQ(
          Bytes(back.begin() + static_cast<long>(at), back.begin() + static_cast<long>(at + want.size())),
          want)
          << "logical " << l << " page " << page;
    }
  }
}

TEST_P(HiffsJob, MtkTwoCopiesInTheReserve) {
  // Max 8: reserve from 54, L1 = 55, L2 = 54. DUT 1: a bad data block whose first candidate
  // is bad; DUT 2: the first reserve block bad; DUT 3: two bad data blocks.
  const BadLists bad = {{{}, {10, 63}, {54}, {30, 31}}};
  StartJob(0xd6, bad, kBlocks);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ProgramAndVerify();
  auto base = [] {
    std::vector<uint32_t> e(120, 0xFFFFFFFF);
    std::fill_n(e.begin(), 10, 0x00FFFFFF);
    return e;
  };
  std::vector<std::vector<uint32_t>> entries(4, base());
  entries[0][0] = entries[0][1] = 0x00FFFFFC;
  entries[1][0] = entries[1][1] = 0x00FFFFFC;
  entries[1][9] = 0x00FFFFF9;
  entries[1][8] = 10;
  entries[2][0] = 0x00FFFFF9;
  entries[2][1] = entries[2][2] = 0x00FFFFFC;
  entries[3][0] = entries[3][1] = 0x00FFFFFC;
  entries[3][9] = 30;
  entries[3][8] = 31;
  const std::vector<std::array<uint32_t, 2>> map_blocks = {{54, 55}, {54, 55}, {55, 56}, {54, 55}};  // L2, L1
  for (uint32_t d = 0; d < 4; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    std::vector<bool> used(kBlocks, false);
    for (uint32_t l = 0; l < 56; ++l) {
      uint32_t p = l;
      if (l >= 54) {
        p = map_blocks[d][l - 54];
      } else if (Listed(bad[d], l)) {
        p = d == 1 ? 62 : (l == 30 ? 63 : 62);
      }
      used[p] = true;
      for (uint32_t page = 0; page < kPages; ++page) {
        Bytes want = ImagePage(l, page);
        if (l >= 54 && page == 0) {
          const Bytes s = Sector(l == 54 ? 1 : 0, 0, entries[d]);
          std::copy(s.begin(), s.end(), want.begin());
        }
        ASSERT_EQ(Nand(d).PageBytes(p, page), want) << "logical " << l << " page " << page;
      }
    }
    // The reserve's other logical blocks are not programmed over the replacements.
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!used[b]) {
        EXPECT_EQ(Nand(d).BlockProgramCount(b), 0u) << b;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, HiffsJob,
                         ::testing::Values(JobCase{"x8", 8}, JobCase{"x16", 16}, JobCase{"x8_512", 8, 512},
                                           JobCase{"x16_512", 16, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The schemes alone ----

using bbm_test::skip_info::Geometry;
using bbm_test::skip_info::Phys;
using bbm_test::skip_info::SkipInfoTest;

class HiffsScheme : public SkipInfoTest {};

TEST_F(HiffsScheme, ThreeCopiesOfTwoSectors) {
  // Max 120 and three map blocks: 123 entries, two sectors per copy; copy c's first sector has
  // sequence 2c.
  host.SetValue("HiFFS Version", 3);
  host.SetValue("BootCode SizeBlock", 8);
  auto* s = MakeInitialized<BBMgr_ADI_HiFFS>(Geometry(&host, 1024, 4, 120, 1024, 32, 16));
  MakeImage(s, 2);
  EXPECT_EQ(s->m_first_reserve, 901u);
  EXPECT_EQ(s->NumBlocksProgGet(), 904u);
  EXPECT_FALSE(Scan(s, {{{}, {901, 950}, {}, {}}}));
  EXPECT_EQ(Translate(s, 903), (Phys{903, 904, 903, 903}));
  EXPECT_EQ(Translate(s, 950), (Phys{950, 950, 950, 950}));
  for (uint32_t copy = 0; copy < 3; ++copy) {
    for (uint32_t page = 0; page < 2; ++page) {
      const auto a = Page(s, 901 + copy, page);
      ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_DUT);
      Bytes got = a.Bytes(1, 512);
      for (size_t k = 0; k < got.size(); k += 2) std::swap(got[k], got[k + 1]);
      EXPECT_EQ(fs_test::GetLe32(got, 4), page + 2 * copy);
      EXPECT_EQ(fs_test::GetLe32(got, 8), page);
      if (page == 0) {
        EXPECT_EQ(fs_test::GetLe32(got, 12), 0x00FFFFF9u);  // 901
        EXPECT_EQ(fs_test::GetLe32(got, 16), 0x00FFFFFCu);
      } else {
        EXPECT_EQ(fs_test::GetLe32(got, 12 + 4 * 2), 0x00FFFFFFu);  // entry 122
        EXPECT_EQ(fs_test::GetLe32(got, 12 + 4 * 3), 0xFFFFFFFFu);
      }
    }
    // Pages past the sectors are all 0xFF.
    EXPECT_EQ(Page(s, 901 + copy, 2).Bytes(0, 2112), Bytes(2112, 0xFF));
  }
  const sim::HostError e = bbm_test::Raised([&] { Page(s, 904, 0); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
  // With no padding any bad block among 1..7 fails the socket.
  host.ClearEventLog();
  EXPECT_FALSE(Scan(s, {{{}, {}, {7}, {}}}));
  EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"There are too many bad blocks in boot partition on "
                                                       "the device need:0 blocks of padding on DUT2 \n"}));
}

TEST_F(HiffsScheme, Refusals) {
  struct Case {
    const char* name;
    uint32_t boot;
    bbm_test::BB_SCHEME_PARAMS p;
    const char* text;
  } cases[] = {
      {"boot code 9", 9, Geometry(&host, 1024, 4, 20, 1024, 32, 16),
       "BootCode SizeBlock exceeds the boot area."},
      {"image above device", 4, Geometry(&host, 1024, 4, 20, 1024, 32, 16, 1025),
       "Image blks exceed device blks"},
      {"reserve above device", 4, Geometry(&host, 16, 4, 20, 1024, 32, 16), "RBA area exceeds device size."},
  };
  host.SetValue("HiFFS Version", 0);
  for (const Case& c : cases) {
    host.SetValue("BootCode SizeBlock", c.boot);
    const sim::HostError e = bbm_test::Raised([&] { MakeInitialized<BBMgr_ADI_HiFFS>(c.p); });
    EXPECT_EQ(e.code, 553u) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_EQ(e.file, "..\\BBMgr_HiFFS_ADI") << c.name;
    while (!m_live.empty()) Destroy(m_live.back());
  }
  // "HiFFS Version" is required.
  host.Remove("HiFFS Version");
  host.SetValue("BootCode SizeBlock", 4);
  const sim::HostError e =
      bbm_test::Raised([&] { MakeInitialized<BBMgr_ADI_HiFFS>(Geometry(&host, 1024, 4, 20, 1024, 32, 16)); });
  EXPECT_EQ(e.text, "Missing parameter: HiFFS Version");
  while (!m_live.empty()) Destroy(m_live.back());

  // The member: a maximum of 119 leaves no room for its two map blocks in one sector.
  host.ClearEventLog();
  const sim::HostError m =
      bbm_test::Raised([&] { MakeInitialized<BBMgr_WV_HIFFS>(Geometry(&host, 1024, 4, 119, 1024, 32, 16)); });
  EXPECT_EQ(m.code, 553u);
  EXPECT_EQ(m.text, "Too many bad block allowed");
  EXPECT_EQ(host.EventLog(),
            (std::vector<std::string>{
                "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #119\n"}));
  while (!m_live.empty()) Destroy(m_live.back());
  host.ClearEventLog();
  auto* s = MakeInitialized<BBMgr_WV_HIFFS>(Geometry(&host, 1024, 4, 118, 1024, 32, 16));
  EXPECT_EQ(host.EventLog(),
            (std::vector<std::string>{"The two sectors(#905, #904) of sector table are reserved as "
                                      "'BBM map blocks' and there should be empty in your data file\n"}));
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(rt.DebugText(), "BBMgr_WV_HIFFS: dtor\nBadBlockMgr: dtor\n");
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
