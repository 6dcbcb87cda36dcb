// The read-back window scheme in real read jobs: devices holding data of their own, the
// algorithm powering them up (its scan with the algorithm's own mark test or the scheme's mark
// descriptor) and reading one socket back through the window; pages of blocks that are bad on any
// socket, and pages outside the window, are not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::StdNandSimTest;

// 16 blocks of 4 pages of 64 + 8 16-bit words.
constexpr uint32_t kBlocks = 16;
constexpr uint32_t kPages = 4;
constexpr uint32_t kMainWords = 64;
constexpr uint32_t kSpareWords = 8;
constexpr uint32_t kPageBytes = (kMainWords + kSpareWords) * 2;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;

// What the device of DUT dut holds in block blk, page page: bytes that differ from page to page
// and socket to socket; the spare area all ones but its last byte (no mark).
std::vector<uint8_t> DevicePage(uint32_t dut, uint32_t blk, uint32_t page) {
  std::vector<uint8_t> p(kPageBytes, 0xFF);
  for (uint32_t k = 0; k < kMainWords * 2; ++k)
    p[k] = static_cast<uint8_t>(k + 7 * blk + 31 * page + 101 * dut);
  p[kPageBytes - 1] = static_cast<uint8_t>(blk);
  return p;
}

class ReadBackJob : public StdNandSimTest {
 protected:
  // Devices with factory bad blocks `bad` (the default mark in spare word 0) and extra marks
  // (block, spare word holding 0) per DUT, every other page filled with DevicePage; the scheme
  // with `settings`; the algorithm initialised and the devices powered up.
  void StartJob(const std::array<std::vector<uint32_t>, 4>& bad,
                const std::array<std::vector<std::pair<uint32_t, uint32_t>>, 4>& marks,
                const std::vector<std::pair<std::string, uint32_t>>& settings) {
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = sim::SimNandConfig::Small(16);
      for (uint32_t b : bad[i]) c.AddFactoryBad(b);
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(c);
      m_Board.SetDevice(i, m_Nand[i].get());
      for (uint32_t b = 0; b < kBlocks; ++b) {
        if (std::find(bad[i].begin(), bad[i].end(), b) != bad[i].end()) continue;
        for (uint32_t page = 0; page < kPages; ++page) {
          std::vector<uint8_t> p = DevicePage(i, b, page);
          for (const auto& m : marks[i]) {
            if (m.first != b || page != 0) continue;
            p[(kMainWords + m.second) * 2] = 0x00;
            p[(kMainWords + m.second) * 2 + 1] = 0x00;
          }
          Nand(i).SetPageBytes(b, page, p);
        }
      }
    }
    m_Host.SetValue("Bad block handling type", 0x8c);
    for (const auto& s : settings) m_Host.SetValue(s.first, s.second);
    Start(TestDeviceDescription::Small(kBlocks, kPages, kMainWords, kSpareWords, 16));
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
  }

  // Reads `blocks` image blocks from DUT dut alone.
  std::vector<uint8_t> ReadSocket(uint32_t dut, uint32_t blocks, uint32_t* result) {
    theLM_Phapi.SetSingleSktMode(static_cast<uint16_t>(dut + 1));
    m_Host.PrepareReadBack(uint64_t{blocks} * kBlockBytes);
    ImagePageInfo w = m_Host.ReadWindow(kBlockBytes);
    *result = m_Alg->Read(w);
    theLM_Phapi.SetGangSktMode(0xF);
    return m_Host.ReadBack();
  }
  static std::vector<uint8_t> PageOf(const std::vector<uint8_t>& img, uint32_t blk, uint32_t page) {
    const size_t at = (static_cast<size_t>(blk) * kPages + page) * kPageBytes;
    return std::vector<uint8_t>(img.begin() + static_cast<long>(at),
                                img.begin() + static_cast<long>(at + kPageBytes));
  }
  static std::vector<uint8_t> Erased() { return std::vector<uint8_t>(kPageBytes, 0xFF); }
  bool Logged(const std::string& line) const {
    const std::vector<std::string> log = m_Host.EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

TEST_F(ReadBackJob, MovedWindowIsReadToTheStartOfTheImageWithoutBadBlocks) {
  // Chip blocks 4 .. 11 become image blocks 0 .. 7. Chip block 6 is bad on DUT 1, chip block 9 on
  // the socket read (DUT 3): neither is read.
  StartJob({{{}, {6}, {}, {9}}}, {},
           {{"BBM RB: Move Read Blocks", 1},
            {"BBM RB: Read Chip Blocks From", 4},
            {"BBM RB: Total Read Blocks", 8}});
  EXPECT_TRUE(m_Host.FailReports().empty());
  uint32_t result = 1;
  const std::vector<uint8_t> back = ReadSocket(3, 8, &result);
  ASSERT_EQ(result, 0u);
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t chip = k + 4;
    for (uint32_t page = 0; page < kPages; ++page) {
      const std::vector<uint8_t> want = chip == 6 || chip == 9 ? Erased() : DevicePage(3, chip, page);
      EXPECT_EQ(PageOf(back, k, page), want) << "image block " << k << " page " << page;
    }
  }
}

TEST_F(ReadBackJob, WindowInPlaceLeavesTheRestOfTheImageUntouched) {
  StartJob({{{}, {}, {13}, {}}}, {},
           {{"BBM RB: Read Chip Blocks From", 3}, {"BBM RB: Total Read Blocks", 12}});
  uint32_t result = 1;
  const std::vector<uint8_t> back = ReadSocket(0, kBlocks, &result);
  ASSERT_EQ(result, 0u);
  for (uint32_t blk = 0; blk < kBlocks; ++blk) {
    const bool read = blk >= 3 && blk < 15 && blk != 13;
    for (uint32_t page = 0; page < kPages; ++page)
      EXPECT_EQ(PageOf(back, blk, page), read ? DevicePage(0, blk, page) : Erased()) << blk << " " << page;
  }

  // Reading bad blocks too: block 13 of DUT 0 is good there and now read; DUT 2's copy is its mark.
  Destroy();
  StartJob({{{}, {}, {13}, {}}}, {},
           {{"BBM RB: Read Chip Blocks From", 3},
            {"BBM RB: Total Read Blocks", 12},
            {"BBM RB: Read Bad Blocks", 1}});
  const std::vector<uint8_t> all = ReadSocket(0, kBlocks, &result);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(PageOf(all, 13, 2), DevicePage(0, 13, 2));
  EXPECT_EQ(PageOf(all, 2, 0), Erased());
}

TEST_F(ReadBackJob, MarkDescriptorFindsTheMarksWhereTheSettingsSay) {
  // Style 1 (the whole word) at spare word 3: DUT 0's block 5 marked there is bad; DUT 2's factory
  // bad block 7, marked in spare word 0 only, counts as good.
  StartJob({{{}, {}, {7}, {}}}, {{{{5, 3}}, {}, {}, {}}},
           {{"BBM RB: BB Mark Style", 1}, {"BBM RB: BB Mark Location", 3}});
  EXPECT_TRUE(Logged("Skt4 bad blocks= < 1> 5,"));
  EXPECT_TRUE(Logged("Skt2 bad blocks= < 0>"));
  uint32_t result = 1;
  const std::vector<uint8_t> back = ReadSocket(1, kBlocks, &result);
  ASSERT_EQ(result, 0u);
  for (uint32_t blk = 0; blk < kBlocks; ++blk) {
    for (uint32_t page = 0; page < kPages; ++page)
      EXPECT_EQ(PageOf(back, blk, page), blk == 5 ? Erased() : DevicePage(1, blk, page))
          << blk << " " << page;
  }
}

}  // namespace
