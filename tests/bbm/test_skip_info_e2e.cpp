// The skip schemes with an info or map page through the real algorithm on the simulated
// programmer: four 16-bit devices with bad blocks of their own (one socket with the allowed
// number), power-up with the scan, program, verify and read back; then what each device holds:
// the image on its good blocks and the generated pages where the scheme puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBMgr_MTK_Android_NAND_6516.h"
#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::StdNandSimTest;

constexpr uint32_t kBlocks = 32;
constexpr uint32_t kPages = 16;
constexpr uint32_t kMain = 64;   // words
constexpr uint32_t kSpare = 32;  // words
constexpr uint32_t kMaxBad = kBlocks / 8;
constexpr uint32_t kMainBytes = kMain * 2;
constexpr uint32_t kPageBytes = (kMain + kSpare) * 2;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kLastBlock = kBlocks - 1;

// DUT 3 has the allowed four bad blocks, all low.
const std::array<std::vector<uint32_t>, 4> kBad = {{{}, {1, 2}, {5, 9, 20}, {3, 4, 6, 7}}};

enum class SCHEME_E { MODE4, MODE5, NETTARO, BBT, MTK6516, REED_SOLOMON };

struct Case {
  const char* name;
  SCHEME_E scheme;
  uint32_t id;
  uint32_t mark_word;  // spare word of the devices' factory marks
};

uint32_t NthGood(uint32_t dut, uint32_t k) {
  for (uint32_t b = 0; b < kBlocks; ++b) {
    if (std::find(kBad[dut].begin(), kBad[dut].end(), b) != kBad[dut].end()) continue;
    if (k-- == 0) return b;
  }
  return kBlocks;
}

std::vector<uint8_t> Ff() {
  return std::vector<uint8_t>(kPageBytes, 0xFF);
}

void Put(std::vector<uint8_t>& p, size_t at, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), p.begin() + static_cast<long>(at));
}

class InfoSchemeJob : public StdNandSimTest, public ::testing::WithParamInterface<Case> {
 protected:
  void StartJob() {
    const Case& c = GetParam();
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig cfg = sim::SimNandConfig::Small(16);
      cfg.m_Blocks = kBlocks;
      cfg.m_PagesPerBlock = kPages;
      cfg.m_MainWords = kMain;
      cfg.m_SpareWords = kSpare;
      cfg.m_Dies[0].m_LastBlock = kBlocks - 1;
      cfg.m_DefaultMark.m_SpareWord = c.mark_word;
      PutDevice(i, cfg, kBad[i]);
    }
    m_Host.SetValue("Bad block handling type", c.id);
    // An image of the whole device; its spare areas are erased, so no page looks marked.
    m_Image.assign(static_cast<size_t>(kBlocks) * kBlockBytes, 0xFF);
    for (size_t k = 0; k < m_Image.size(); ++k) {
      if (k % kPageBytes < kMainBytes) m_Image[k] = static_cast<uint8_t>(k * 13 + (k >> 9) + 3);
    }
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, 16));
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_TRUE(m_Host.FailReports().empty());
  }

  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = static_cast<size_t>(blk) * kBlockBytes + static_cast<size_t>(page) * kPageBytes;
    return std::vector<uint8_t>(m_Image.begin() + static_cast<long>(at),
                                m_Image.begin() + static_cast<long>(at + kPageBytes));
  }

  // Logical image block `logical` of DUT dut lies on physical block `phys`.
  void ExpectImageBlock(uint32_t dut, uint32_t logical, uint32_t phys, uint32_t skip_page = kPages) {
    for (uint32_t page = 0; page < kPages; ++page) {
      if (page == skip_page) continue;
      ASSERT_EQ(Nand(dut).PageBytes(phys, page), ImagePage(logical, page))
          << "DUT " << dut << " logical " << logical << " block " << phys << " page " << page;
    }
  }

  std::vector<uint8_t> ReadBackOf(uint32_t dut) {
    theLM_Phapi.SetSingleSktMode(static_cast<uint16_t>(dut + 1));
    m_Host.PrepareReadBack(m_Image.size());
    ImagePageInfo w = m_Host.ReadWindow(kBlockBytes);
    EXPECT_EQ(m_Alg->Read(w), 0u);
    theLM_Phapi.SetGangSktMode(0xF);
    return m_Host.ReadBack();
  }

  std::vector<uint8_t> m_Image;
};

TEST_P(InfoSchemeJob, ProgramVerifyAndReadBack) {
  const Case& c = GetParam();
  StartJob();
  const uint32_t n = m_Alg->m_bb_mgr_p->NumBlocksProgGet();
  ASSERT_EQ(n, 28u);  // 32 blocks less the allowed four bad ones
  ImagePageInfo w = m_Host.ImageWindow(kBlockBytes);
  ASSERT_EQ(m_Alg->Program(w), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  w = m_Host.ImageWindow(kBlockBytes);
  EXPECT_EQ(m_Alg->Verify(w), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());

  for (uint32_t d = 0; d < 4; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    const std::vector<uint32_t>& bad = kBad[d];
    switch (c.scheme) {
      case SCHEME_E::MODE4:
      case SCHEME_E::MODE5: {
        // The first good block holds the info page in every page; the image follows it.
        const bool wide = c.scheme == SCHEME_E::MODE5;
        std::vector<uint8_t> info = Ff();
        std::memcpy(info.data(), wide ? "NAND002GMODE5" : "NAND128MMODE4", 13);
        Put(info, 13, {0x00, 0xFF, 0xFF, static_cast<uint8_t>(bad.size() + 1), 0x00, 0x00});
        if (wide) info[19] = 0x00;
        const size_t list = wide ? 20 : 19;
        for (size_t k = 0; k < bad.size(); ++k) Put(info, list + 2 * k, {static_cast<uint8_t>(bad[k]), 0x00});
        for (uint32_t page = 0; page < kPages; ++page)
          EXPECT_EQ(Nand(d).PageBytes(NthGood(d, 0), page), info);
        for (uint32_t l = 0; l + 1 < n; ++l) ExpectImageBlock(d, l, NthGood(d, l + 1));
        // Read gives back the image part.
        const std::vector<uint8_t> back = ReadBackOf(d);
        const size_t part = static_cast<size_t>(n - 1) * kBlockBytes;
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + static_cast<long>(part), m_Image.begin()));
        EXPECT_EQ(std::count(back.begin() + static_cast<long>(part), back.end(), 0xFF),
                  static_cast<long>(back.size() - part));
        break;
      }
      case SCHEME_E::REED_SOLOMON: {
        // Only the image, on the good blocks; nothing else is programmed.
        for (uint32_t l = 0; l < n; ++l) ExpectImageBlock(d, l, NthGood(d, l));
        EXPECT_EQ(Nand(d).Stats().m_PagePrograms, uint64_t{n} * kPages);
        break;
      }
      case SCHEME_E::NETTARO: {
        // Page 15 of the first good block: header, count, list, trailer, and the CRC in spare words
        // 0-1 (the marks are in spare word 5).
        const std::vector<uint8_t> map = Nand(d).PageBytes(NthGood(d, 0), 15);
        std::vector<uint8_t> head = {0xCE, 0xFA, 0xAD, 0xBA, static_cast<uint8_t>(bad.size()), 0, 0, 0};
        for (uint32_t b : bad) head.insert(head.end(), {static_cast<uint8_t>(b), 0, 0, 0});
        head.insert(head.end(), {0xAF, 0xDE, 0xFE, 0xCA});
        EXPECT_TRUE(std::equal(head.begin(), head.end(), map.begin()));
        EXPECT_TRUE(std::all_of(map.begin() + static_cast<long>(head.size()), map.begin() + kMainBytes,
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_TRUE(
            std::all_of(map.begin() + kMainBytes + 4, map.end(), [](uint8_t b) { return b == 0xFF; }));
        for (uint32_t l = 0; l < n; ++l) ExpectImageBlock(d, l, NthGood(d, l), l == 0 ? 15 : kPages);
        break;
      }
      case SCHEME_E::BBT: {
        // Page 0 of the first good block: the 28 entries and the end entry, BE16.
        std::vector<uint8_t> map = Ff();
        for (uint32_t j = 0; j < kBlocks - kMaxBad; ++j)
          Put(map, 2 * j, {0x00, static_cast<uint8_t>(NthGood(d, j))});
        EXPECT_EQ(Nand(d).PageBytes(NthGood(d, 0), 0), map);
        for (uint32_t page = 1; page < kPages; ++page)
          EXPECT_EQ(Nand(d).PageBytes(NthGood(d, 0), page), Ff());
        for (uint32_t l = 1; l < n; ++l) ExpectImageBlock(d, l, NthGood(d, l));
        break;
      }
      case SCHEME_E::MTK6516: {
        // The image on the good blocks below the last one, the re-mark block in the last block.
        for (uint32_t l = 0; l + 1 < n; ++l) {
          ASSERT_LT(NthGood(d, l), kLastBlock);
          ExpectImageBlock(d, l, NthGood(d, l));
        }
        std::vector<uint8_t> mark = Ff();
        std::memcpy(mark.data(), BBMgr_MTK6516::MARK, 41);
        for (size_t k = 0; k < 42; k += 2) std::swap(mark[k], mark[k + 1]);
        mark[kMainBytes + 48] = 0x00;
        std::vector<uint8_t> list(kPageBytes, 0x00);
        for (size_t k = 0; k < bad.size(); ++k) Put(list, 4 * k, {0, 0, 0, static_cast<uint8_t>(bad[k])});
        for (uint32_t page = 0; page < kPages; ++page) {
          const bool is_mark = page == 0 || page == 1 || page == 12 || page == 14;
          const std::vector<uint8_t> want = page == 15 ? list : is_mark ? mark : Ff();
          EXPECT_EQ(Nand(d).PageBytes(kLastBlock, page), want) << "page " << page;
        }
        break;
      }
    }
  }

  if (c.scheme == SCHEME_E::MTK6516) {
    // Erase goes through the scheme: the re-mark block is erased, blocks no logical block uses
    // are not.
    const uint32_t before = Nand(0).BlockEraseCount(kLastBlock);
    EXPECT_EQ(m_Alg->Erase(), 0u);
    EXPECT_EQ(Nand(0).BlockEraseCount(kLastBlock), before + 1);
    EXPECT_EQ(Nand(0).BlockEraseCount(28), 0u);
    EXPECT_EQ(Nand(0).PageBytes(kLastBlock, 0), Ff());
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, InfoSchemeJob,
                         ::testing::Values(Case{"Mode4", SCHEME_E::MODE4, 0x35, 0},
                                           Case{"Mode5", SCHEME_E::MODE5, 0x48, 0},
                                           Case{"ReedSolomon", SCHEME_E::REED_SOLOMON, 0xf2, 0},
                                           // The scheme tells the algorithm, before Initialize, that the
                                           // marks are in spare word 5: the scan finds them there.
                                           Case{"Nettaro", SCHEME_E::NETTARO, 0x27, 5},
                                           Case{"SkipBbt", SCHEME_E::BBT, 0xf7, 0},
                                           Case{"Mtk6516", SCHEME_E::MTK6516, 0xee, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
