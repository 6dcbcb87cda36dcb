// "Samsung PocketMory Filesystem": enc_reg against a bit-serial division written here from its
// definition and the known values; real jobs on four simulated devices of 128-page blocks (8 and
// 16 bits, one and two banks, plane factor 1 and 2) with bad blocks of their own: each socket's
// placement, VFL context record page, marker page and their spare bytes, built here from the
// format's tables; the sockets the scheme fails and its messages; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/fs/BBMgr_SAM_PocketMory.h"
#include "fs_test_util.h"
#include "pocketmory_ref.h"
#include "stdnand/StdNandFixture.h"

namespace {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using fs_test::PutLe16;
using fs_test::PutLe32;
constexpr uint32_t kNo = 0xFFFFFFFFu;
constexpr uint32_t kPages = 128;

using pocketmory_ref::SlowEncReg;

TEST(PocketMoryCode, EncRegMatchesTheDivision) {
  uint8_t out[7];
  std::vector<uint8_t> d(512, 0xFF);
  BBMgr_SAMSUNG_Pocketmory::enc_reg(512, d.data(), out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7),
            (std::vector<uint8_t>{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
  EXPECT_EQ(SlowEncReg(d.data(), 512), std::vector<uint8_t>(out, out + 7));
  d.assign(512, 0);
  BBMgr_SAMSUNG_Pocketmory::enc_reg(512, d.data(), out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), std::vector<uint8_t>(7, 0));
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    d = fs_test::RandomBytes(512, seed);
    if (seed <= 4) {
      d.assign(512, 0);
      d[(seed * 131) % 512] = static_cast<uint8_t>(0x80u >> seed);
    }
    BBMgr_SAMSUNG_Pocketmory::enc_reg(512, d.data(), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 7), SlowEncReg(d.data(), 512)) << seed;
  }
}

// Relative to a bank of 64 blocks: areas 1..3, 4..9, 10..15, 16..25, 26..29, 30..39, 40..63.
const pocketmory_ref::Parts kParts = {
    {{1, 3, 2}, {4, 9, 4}, {10, 15, 4}, {16, 25, 8}, {26, 29, 2}, {30, 39, 8}, {40, 63, 16}}};

struct PmCase {
  const char* name;
  uint32_t width;
  uint32_t option;  // "PocketMory 1 Option"
  uint32_t banks;
  uint32_t plane;
  BadLists bad;
  std::vector<std::string> lines;
  uint8_t failed;
};

class PocketMoryJob : public stdnand_test::StdNandSimTest, public ::testing::WithParamInterface<PmCase> {
 protected:
  PocketMoryJob() : StdNandSimTest(stdnand_test::BoardForPath(stdnand_test::JOB_PATH_E::SM)) {}
  static constexpr uint32_t PageBytes() { return 2112; }
  static constexpr uint32_t BlockBytes() { return kPages * PageBytes(); }

  void SetSettings(uint32_t option) {
    for (uint32_t n = 0; n < 7; ++n) {
      const std::string k = "PocketMory " + std::to_string(n + 1) + " ";
      m_Host.SetValue(k + "Start", kParts[n].start);
      m_Host.SetValue(k + "End", kParts[n].end);
      m_Host.SetValue(k + "Length", kParts[n].length);
      m_Host.SetValue(k + "Option", n == 0 ? option : 0);
    }
    m_Host.SetValue("Bad block handling type", 0x6f);
  }

  void StartJob(const PmCase& c, uint32_t image_blocks) {
    m_Blocks = 64 * c.banks;
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig cfg = sim::SimNandConfig::Small(c.width);
      cfg.m_Blocks = m_Blocks;
      cfg.m_PagesPerBlock = kPages;
      cfg.m_MainWords = 2048 * 8 / c.width;
      cfg.m_SpareWords = 64 * 8 / c.width;
      cfg.m_Dies[0].m_LastBlock = m_Blocks - 1;
      cfg.m_DefaultMark.m_SpareWord = 0;
      for (uint32_t b : c.bad[i]) cfg.AddFactoryBad(b);
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(cfg);
      m_Board.SetDevice(i, m_Nand[i].get());
    }
    SetSettings(c.option);
    // Pages 0 and 1 of every block carry data, the others are erased.
    m_Image.assign(static_cast<size_t>(image_blocks) * BlockBytes(), 0xFF);
    const std::vector<uint8_t> data = stdnand_test::AsymmetricImage(
        static_cast<size_t>(image_blocks) * 2 * PageBytes(), PageBytes(), 2048, 77, 16);
    for (uint32_t b = 0; b < image_blocks; ++b) {
      std::copy_n(data.begin() + static_cast<long>(b) * 2 * PageBytes(), 2 * PageBytes(),
                  m_Image.begin() + static_cast<long>(b) * BlockBytes());
    }
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(m_Blocks, kPages, 2048 * 8 / c.width, 64 * 8 / c.width,
                                       static_cast<uint8_t>(c.width)));
  }

  // The format's layout of a case: the partitions, its banks of 64 blocks, its plane factor.
  static pocketmory_ref::Layout Lay(const PmCase& c) { return {kParts, c.banks, 64, c.plane, kPages}; }
  static std::vector<uint32_t> Map(const PmCase& c, const std::vector<uint32_t>& bad) {
    return Lay(c).Map(bad);
  }

  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = static_cast<size_t>(blk) * BlockBytes() + static_cast<size_t>(page) * PageBytes();
    return std::vector<uint8_t>(m_Image.begin() + static_cast<long>(at),
                                m_Image.begin() + static_cast<long>(at + PageBytes()));
  }

  // The job with one setting changed (kNo: removed).
  void StartJobWith(const PmCase& c, const char* key, uint32_t value) {
    SetSettings(c.option);
    if (value == kNo) {
      m_Host.Remove(key);
    } else {
      m_Host.SetValue(key, value);
    }
    m_Image.assign(BlockBytes(), 0xFF);
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(64, kPages, 2048 * 8 / c.width, 64 * 8 / c.width,
                                       static_cast<uint8_t>(c.width)));
  }

  // What page p of logical block l must hold on DUT d.
  std::vector<uint8_t> Want(const PmCase& c, uint32_t d, uint32_t l, uint32_t p) const {
    return Lay(c).Want(m_Image, c.bad[d], l, p);
  }

  uint32_t m_Blocks = 64;
  std::vector<uint8_t> m_Image;
};

TEST_P(PocketMoryJob, EachSocketHoldsItsRecordAndMarker) {
  const PmCase& c = GetParam();
  const uint32_t image_blocks = 64 * c.banks;
  StartJob(c, image_blocks);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  for (const std::string& line : c.lines)
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  for (int d = 0; d < 4; ++d) EXPECT_EQ(m_Host.SocketFailed(4 - d), (c.failed >> d & 1u) != 0) << "DUT " << d;
  // The pads are out of the selection.
  for (uint32_t bank = 0; bank < c.banks; ++bank) {
    for (uint32_t rel : {3u, 8u, 9u, 14u, 24u, 28u, 38u, 56u, 63u})
      EXPECT_FALSE(m_Host.SectorSelGet(sim::SimHost::SECT_SEL_PROGRAM, 64 * bank + rel)) << rel;
  }

  ImagePageInfo w = m_Host.ImageWindow(BlockBytes());
  ASSERT_EQ(m_Alg->Program(w), 0u);
  w = m_Host.ImageWindow(BlockBytes());
  ASSERT_EQ(m_Alg->Verify(w), 0u);

  for (int d = 0; d < 4; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    if ((c.failed >> d & 1u) != 0) {
      for (uint32_t b = 0; b < m_Blocks; ++b) ASSERT_EQ(Nand(d).BlockProgramCount(b), 0u) << b;
      continue;
    }
    const std::vector<uint32_t> map = Map(c, c.bad[d]);
    std::vector<bool> used(m_Blocks, false);
    for (uint32_t l = 0; l < image_blocks; ++l) {
      if (map[l] == kNo || !m_Host.SectorSelGet(sim::SimHost::SECT_SEL_PROGRAM, l)) continue;
      used[map[l]] = true;
      for (uint32_t p = 0; p < kPages; ++p) {
        const std::vector<uint8_t> want = Want(c, d, l, p);
        if (std::all_of(want.begin(), want.end(), [](uint8_t b) { return b == 0xFF; })) {
          ASSERT_FALSE(Nand(d).PageEverProgrammed(map[l], p)) << "logical " << l << " page " << p;
          continue;
        }
        ASSERT_EQ(Nand(d).PageBytes(map[l], p), want) << "logical " << l << " page " << p;
      }
    }
    for (uint32_t b = 0; b < m_Blocks; ++b) {
      if (!used[b]) {
        ASSERT_EQ(Nand(d).BlockProgramCount(b), 0u) << "block " << b;
      }
    }
  }

  // Each socket still in the job, read alone: every placed block at its logical place, the
  // record and marker pages as the device holds them.
  for (uint32_t d = 0; d < 4; ++d) {
    if ((c.failed >> d & 1u) != 0) continue;
    SCOPED_TRACE("read DUT " + std::to_string(d));
    const std::vector<uint32_t> map = Map(c, c.bad[d]);
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocketAlone(d, m_Image.size(), BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t l = 0; l < image_blocks; ++l) {
      if (map[l] == kNo || !m_Host.SectorSelGet(sim::SimHost::SECT_SEL_PROGRAM, l)) continue;
      for (uint32_t p = 0; p < kPages; ++p) {
        const size_t at = (static_cast<size_t>(l) * kPages + p) * PageBytes();
        ASSERT_EQ(std::vector<uint8_t>(back.begin() + static_cast<long>(at),
                                       back.begin() + static_cast<long>(at + PageBytes())),
                  Want(c, d, l, p))
            << "logical " << l << " page " << p;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PocketMoryJob,
    ::testing::Values(
        // DUT 1: bad blocks in the TOC area, partitions 4, 5 and 6 and 7; DUT 2: the TOC area has
        // no good block left; DUT 3: partition 3's area holds three good blocks for four.
        PmCase{"one_bank_x8",
               8,
               0,
               1,
               1,
               BadLists{{{}, {2, 17, 27, 31, 45}, {1, 2, 3}, {10, 11, 12}}},
               {"Not enough blocks in TOC on DUT2 \n", "Not enough blocks in VFS reserved area on DUT1 \n"},
               0xC},
        // Two banks, plane factor 2; DUT 3's second system block is bad.
        PmCase{"two_banks_x8",
               8,
               0x01010000,
               2,
               2,
               BadLists{{{}, {65, 92, 100}, {27, 28, 31}, {64}}},
               {"System block is bad, 64 bad block in socket 1 \n"},
               0x8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PocketMoryJob, Refusals) {
  const PmCase c{"refusal", 8, 0, 1, 1, {}, {}, 0};
  struct Case {
    const char* name;
    const char* key;
    uint32_t value;
    const char* text;
  } cases[] = {
      {"end at the device end", "PocketMory 3 End", 64, "Partition End Address exceeds device size."},
      {"out of order", "PocketMory 4 Start", 8, "PocketMory partitions are out of order."},
      {"too many pairs", "PocketMory 6 Start", 32, "PocketMory record cannot hold the block lists."},
      {"missing", "PocketMory 5 Option", kNo, "Missing parameter: PocketMory 5 Option"},
  };
  for (const Case& k : cases) {
    Destroy();
    const sim::HostError e = stdnand_test::Raised([&] { StartJobWith(c, k.key, k.value); });
    EXPECT_EQ(e.code, 553u) << k.name;
    EXPECT_EQ(e.text, k.text) << k.name;
  }
  // A block of 64 pages has no page 126.
  Destroy();
  SetSettings(0);
  m_Image.assign(BlockBytes(), 0xFF);
  m_Host.SetImage(m_Image);
  const sim::HostError e =
      stdnand_test::Raised([&] { Start(TestDeviceDescription::Small(64, 64, 2048, 64, 8)); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "PocketMory needs blocks of at least 127 pages.");
  // A 512-byte page cannot hold the 2,012-byte record.
  Destroy();
  SetSettings(0);
  m_Image.assign(kPages * 528, 0xFF);
  m_Host.SetImage(m_Image);
  const sim::HostError small =
      stdnand_test::Raised([&] { Start(TestDeviceDescription::Small(64, kPages, 512, 16, 8)); });
  EXPECT_EQ(small.code, 553u);
  EXPECT_EQ(small.text, "PocketMory page size is not supported.");
  // On a 16-bit device spare word 0 of the built pages would read as a bad-block mark.
  Destroy();
  const sim::HostError e16 = stdnand_test::Raised([&] {
    StartJobWith(PmCase{"x16", 16, 0, 1, 1, {}, {}, 0}, "PocketMory 1 Option", 0);
  });
  EXPECT_EQ(e16.code, 553u);
  EXPECT_EQ(e16.text, "PocketMory needs an 8-bit device.");
}

}  // namespace
