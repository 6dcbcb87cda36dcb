// "Skip_MX51" in real jobs on 4,096 + 224-byte pages: the image skip-placed bottom-up, the four
// boot blocks top-down, the reserve never programmed, the boot pages and the bad-block page of
// every socket byte for byte against pages composed here (the patched words at the interleaved
// offsets, the BCH codes from the bit-serial model), read back per socket, the mark descriptor,
// and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bbm/bbt/BBMgr_Skip_MX51.h"
#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;
using Report = sim::SimHost::FailReport;

const Geometry kX8{128, 8, 4096, 224, 8};    // maximum bad blocks 16: boot blocks 124..127
const Geometry kX16{128, 8, 2048, 112, 16};  // the same page in 16-bit words
constexpr uint32_t kBoot = 124;
constexpr uint32_t kAfterSkip = 128 - 16 - 4;
constexpr uint32_t kWorkSpace = 86400;
constexpr uint32_t kPage = 4320;
constexpr uint32_t kBbtBlock = 60;

// Logical blocks up to the first one after the skip area are skip-placed (that one is programmed
// too), the reserve above it is not, the boot blocks go top-down.
uint32_t Where(const std::vector<uint32_t>& bad, uint32_t l) {
  if (l <= kAfterSkip) return KthGoodFrom(bad, 0, l);
  if (l >= kBoot) return NthGoodDown(bad, 127, 127 - l);
  return kUnmapped;
}
bool OwnPage(uint32_t l, uint32_t p) {
  return (l >= kBoot && p < 4) || (l == kBbtBlock && p == 0);
}

// Structure offset L in an image (pages of 4,320 bytes, 538-byte units) from byte `at`.
void Put32(Bytes& img, size_t at, uint32_t L, uint32_t v) {
  const size_t o = at + (L <= 512 ? L : L + 26);
  for (int i = 0; i < 4; ++i) img[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct EntrySpec {
  uint32_t kind, block;
};
// Entry 7 is the first later entry with block word 0: entry 6 names the bad-block page's block.
const std::vector<EntrySpec> kEntries = {{1, 0},   {2, 20}, {0xFF, 9999}, {3, 107}, {4, 124},
                                         {5, 127}, {6, 60}, {0xFF, 0},    {7, 126}, {8, 1}};

class Mx51Job : public PartitionJob {
 protected:
  BBMgr_Skip_MX51& Scheme() { return *static_cast<BBMgr_Skip_MX51*>(m_Alg->m_bb_mgr_p); }

  void StartMx51(const BadLists& bad, const Settings& settings = {}, const Geometry& g = kX8,
                 const std::function<void(Bytes&)>& edit = {}) {
    StartJob(0xb1, g, bad, g.blocks, settings, [&](Bytes& img) {
      const size_t at = size_t{g.blocks - 4} * g.BlockBytes();
      if (at + 2 * g.PageBytes() <= img.size()) {
        Put32(img, at, 0, 0x400DB1B1);
        for (uint32_t i = 0; i < 16; ++i) {
          const EntrySpec e = i < kEntries.size() ? kEntries[i] : EntrySpec{0xFF, 0};
          Put32(img, at, 96 + 48 * i + 4, e.kind);
          Put32(img, at, 96 + 48 * i + 8, e.block);
        }
        const size_t bbt = size_t{kBbtBlock} * g.BlockBytes();
        const std::string badt = "BADT";
        std::copy(badt.begin(), badt.end(), img.begin() + static_cast<std::ptrdiff_t>(bbt));
      }
      if (edit) edit(img);
    });
  }

  // The boot page `page` a socket with these bad blocks must hold.
  Bytes BootPage(const std::vector<uint32_t>& bad, uint32_t page) const {
    Bytes area;
    for (uint32_t p = 0; p < 4; ++p) {
      const Bytes ip = ImagePage(kBoot, p);
      area.insert(area.end(), ip.begin(), ip.end());
    }
    Put32(area, 0, 40, 0xCB000002);
    Put32(area, 0, 52, KthGoodFrom(bad, 0, kAfterSkip));
    Put32(area, 0, 56, 1);
    Put32(area, 0, 60, 1);
    Put32(area, 0, 68, static_cast<uint32_t>(bad.size()));
    for (uint32_t i = 0; i < kEntries.size(); ++i)
      if (kEntries[i].kind != 0xFF) Put32(area, 0, 96 + 48 * i + 8, Where(bad, kEntries[i].block));
    for (uint32_t u = 0; u < 2; ++u) {
      const Bytes code = bbt_model::Imx51Bch14(area.data() + 538 * u);
      std::copy(code.begin(), code.end(), area.begin() + 538 * u + 524);
    }
    return Bytes(area.begin() + page * kPage, area.begin() + (page + 1) * kPage);
  }

  // Page 0 of the bad-block page's block for a socket with these bad blocks.
  Bytes BbtPage(const std::vector<uint32_t>& bad) const {
    Bytes p = ImagePage(kBbtBlock, 0);
    if (bad.empty()) return p;
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    Put32(p, 0, 4, static_cast<uint32_t>(sorted.size()));
    for (size_t i = 0; i < sorted.size(); ++i) Put32(p, 0, static_cast<uint32_t>(8 + 4 * i), sorted[i]);
    const Bytes code = bbt_model::Imx51Bch14(p.data());
    std::copy(code.begin(), code.end(), p.begin() + 524);
    return p;
  }
  Bytes Expected(uint32_t dut, uint32_t l, uint32_t p) const {
    if (l >= kBoot && p < 4) return BootPage(m_Bad[dut], p);
    if (l == kBbtBlock && p == 0) return BbtPage(m_Bad[dut]);
    return ImagePage(l, p);
  }

  // Program, verify, the devices' contents and each socket's read-back.
  void RunAndCheck() {
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    ExpectDevices(
        128, [&](uint32_t dut, uint32_t l) { return Where(m_Bad[dut], l); },
        [](uint32_t, uint32_t l, uint32_t p) { return OwnPage(l, p); });
    for (uint32_t dut = 0; dut < 4; ++dut) {
      for (uint32_t l = 0; l < 128; ++l) {
        for (uint32_t p = 0; p < 8; ++p) {
          if (!OwnPage(l, p)) continue;
          ASSERT_EQ(Nand(dut).PageBytes(Where(m_Bad[dut], l), p), Expected(dut, l, p))
              << "DUT " << dut << " logical " << l << " page " << p;
        }
      }
      uint32_t result = 1;
      const Bytes back = ReadSocket(dut, &result);
      EXPECT_EQ(result, 0u);
      ASSERT_GE(back.size(), m_Image.size());
      for (uint32_t l = 0; l < 128; ++l) {
        for (uint32_t p = 0; p < 8; ++p) {
          const bool mapped = Where(m_Bad[dut], l) != kUnmapped;
          const Bytes want = mapped ? Expected(dut, l, p) : Bytes(m_Geo.PageBytes(), 0xFF);
          ASSERT_EQ(PageOf(back, l, p), want) << "read-back DUT " << dut << " logical " << l << " page " << p;
        }
      }
    }
  }
};

TEST_F(Mx51Job, PlacesPerSocketAndPatchesTheBootStructureAndBadBlockPage) {
  const BadLists bad = {{{5, 127}, {}, {3, 30, 60, 107, 125, 126}, {100, 110, 124, 123}}};
  m_Host.SetWorkSpaceSize(kWorkSpace);
  StartMx51(bad);
  for (uint32_t b = 0; b < 128; ++b) EXPECT_EQ(m_Host.SectorSelGet(1, b), b <= kAfterSkip || b >= kBoot) << b;
  EXPECT_EQ(Scheme().BadBlockPageBlock(), kBbtBlock);
  RunAndCheck();
  // Socket 1 has no bad blocks: its bad-block page is the image's.
  EXPECT_EQ(Nand(1).PageBytes(kBbtBlock, 0), ImagePage(kBbtBlock, 0));
  // Socket 0's last block is bad: logical 127 goes to 126, and its entry says so.
  const Bytes d0 = Nand(0).PageBytes(126, 0);
  EXPECT_EQ(Bytes(d0.begin() + 96 + 48 * 5 + 8, d0.begin() + 96 + 48 * 5 + 12), (Bytes{126, 0, 0, 0}));
  EXPECT_EQ(Bytes(d0.begin() + 40, d0.begin() + 44), (Bytes{0x02, 0, 0, 0xCB}));
  // Socket 2: count 6 and the sorted list from byte 8, ahead of the image's bytes.
  const Bytes b2 = Nand(2).PageBytes(Where(bad[2], kBbtBlock), 0);
  EXPECT_EQ(Bytes(b2.begin(), b2.begin() + 12), (Bytes{'B', 'A', 'D', 'T', 6, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(b2[32], ImagePage(kBbtBlock, 0)[32]);
}

// The same on a 16-bit device with the same page in words: the codes are over the same bytes.
TEST_F(Mx51Job, SixteenBitDevice) {
  const BadLists bad = {{{}, {2, 126}, {}, {9, 50}}};
  m_Host.SetWorkSpaceSize(kWorkSpace);
  StartMx51(bad, {}, kX16);
  RunAndCheck();
}

// A socket with bad blocks whose bad-block page lacks "BADT" fails; the others are programmed.
TEST_F(Mx51Job, MissingBadtSignatureFailsTheSocketsWithBadBlocks) {
  const BadLists bad = {{{}, {7}, {}, {}}};
  m_Host.SetWorkSpaceSize(kWorkSpace);
  StartMx51(bad, {}, kX8, [](Bytes& i) { i[size_t{kBbtBlock} * kX8.BlockBytes()] = 'X'; });
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  Program();
  Verify();
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "BBT Signature is not correct in SKT3"), 1);
  EXPECT_EQ(m_Host.FailReportsOf(3), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  for (int s : {1, 2, 4}) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  EXPECT_FALSE(Nand(1).PageProgrammed(kBbtBlock + 1, 0));
  for (uint32_t dut : {0u, 2u, 3u})
    EXPECT_EQ(Nand(dut).PageBytes(kBbtBlock, 0), ImagePage(kBbtBlock, 0)) << dut;
}

// The first block after the skip area is programmed: with the maximum of 16 bad blocks below it
// it would land on the lowest boot block (124). That socket fails before anything is programmed;
// one bad block fewer fits.
TEST_F(Mx51Job, MaximumBadBlocksBelowTheFirstBlockAfterTheSkipAreaFailsTheSocket) {
  BadLists bad;
  for (uint32_t b = 1; b <= 16; ++b) bad[0].push_back(3 * b);
  for (uint32_t b = 1; b <= 15; ++b) bad[2].push_back(3 * b);
  m_Host.SetWorkSpaceSize(kWorkSpace);
  StartMx51(bad);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Not enough good blocks for the boot blocks on Skt4"));
  EXPECT_EQ(m_Host.FailReportsOf(4), (std::vector<Report>{{AlgorithmTypes::READ, 0x1, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int s = 1; s <= 3; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  for (uint32_t b = 0; b < 128; ++b) EXPECT_EQ(Nand(0).BlockProgramCount(b), 0u) << b;
  EXPECT_EQ(Where(bad[2], kAfterSkip), 123u);
  EXPECT_EQ(Nand(2).PageBytes(123, 0), ImagePage(kAfterSkip, 0));
  EXPECT_EQ(Nand(2).PageBytes(124, 0), BootPage(bad[2], 0));
}

// The mark descriptor: 200 codes, the end code last; the low byte (x8) or the whole word (x16) of
// spare position 0, and the "Bad Block Marker Offset" position with "Special BB Mark Valid".
TEST_F(Mx51Job, BadBlockMarkDescriptor) {
  struct Case {
    Geometry geo;
    Settings settings;
    std::vector<uint32_t> marked;
    uint16_t code;
    uint32_t offset;
  };
  const Case cases[] = {
      {kX8, {}, {0}, 3, 0},
      {kX8, {{"Bad Block Marker Offset", 2}}, {0}, 3, 96},
      {kX8, {{"Bad Block Marker Offset", 3}, {"Special BB Mark Valid", 1}}, {0, 3}, 3, 183},
      {kX8, {{"Bad Block Marker Offset", 1}, {"Special BB Mark Valid", 1}}, {0, 1}, 3, 0},
      {kX16, {{"Special BB Mark Valid", 1}}, {0}, 1, 0},
      {kX8, {{"Bad Block Marker Offset", 0}, {"Special BB Mark Valid", 0}}, {0}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.geo.width << " " << c.settings.size() << " " << c.offset);
    m_Host.Clear();
    m_Host.SetWorkSpaceSize(kWorkSpace);
    StartMx51({}, c.settings, c.geo);
    ASSERT_TRUE(Scheme().HasSpecialBBmark());
    const uint16_t* codes = Scheme().GetSpecialBBmark();
    for (uint32_t i = 0; i < 199; ++i) EXPECT_EQ(codes[i], Has(c.marked, i) ? c.code : 0) << i;
    EXPECT_EQ(codes[199], 15);
    EXPECT_EQ(Scheme().GetBadBlockMarkOffset(), c.offset);
    Destroy();
  }
}

TEST_F(Mx51Job, Refusals) {
  struct Case {
    const char* what;
    uint32_t ws;
    Geometry geo;
    Settings settings;
    std::function<void(Bytes&)> edit;
    uint32_t code;
    const char* text;
  };
  const size_t boot = size_t{kBoot} * kX8.BlockBytes();
  const Case cases[] = {
      {"work space", kWorkSpace - 1, kX8, {}, {}, 545, "Work Space not large enough, check Database !!!"},
      {"page size", kWorkSpace, Geometry{128, 8, 2048, 64, 8}, {}, {}, 40, ""},
      {"spare size", kWorkSpace, Geometry{128, 8, 4096, 128, 8}, {}, {}, 40, ""},
      {"marker offset on small pages",
       kWorkSpace,
       Geometry{128, 8, 2048, 64, 8},
       {{"Bad Block Marker Offset", 2}},
       {},
       553,
       "Invalid setting for \"BB Marker Offset\""},
      {"signature", kWorkSpace, kX8, {}, [&](Bytes& i) { i[boot + 2] = 0x0E; }, 40, ""},
      {"entry past the device",
       kWorkSpace,
       kX8,
       {},
       [&](Bytes& i) { Put32(i, boot, 96 + 48 * 3 + 8, 128); },
       552,
       "Boot structure entry block beyond the device."},
      {"bad-block page block past the device",
       kWorkSpace,
       kX8,
       {},
       [&](Bytes& i) {
         Put32(i, boot, 96 + 48 * 6 + 4, 0xFF);
         Put32(i, boot, 96 + 48 * 6 + 8, 500);
       },
       552,
       "Bad-block page block beyond the device."},
      {"short image",
       kWorkSpace,
       kX8,
       {},
       [&](Bytes& i) { i.resize(boot + 3 * kPage); },
       552,
       "ImageBufGet failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.Clear();
    m_Host.ClearEventLog();
    m_Host.SetWorkSpaceSize(c.ws);
    const auto e = Raised([&] { StartMx51({}, c.settings, c.geo, c.edit); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(Logged("Wrong JRW Signature in data file"), std::string(c.what) == "signature");
    Destroy();
  }
}

// Without a later entry whose block word is 0 the last entry names the bad-block page's block.
TEST_F(Mx51Job, BadBlockPageBlockFromTheLastEntry) {
  m_Host.SetWorkSpaceSize(kWorkSpace);
  StartMx51({}, {}, kX8, [](Bytes& i) {
    const size_t boot = size_t{kBoot} * kX8.BlockBytes();
    for (uint32_t e = 0; e < 16; ++e) Put32(i, boot, 96 + 48 * e + 8, 70 + e);
  });
  EXPECT_EQ(Scheme().BadBlockPageBlock(), 85u);
}

// The bad-block list (maximum + 1 entries from byte 8) must end before the code at 524: a maximum
// of 128 is accepted, 129 refused; a maximum that leaves no room for the boot blocks is refused.
TEST_F(Mx51Job, MaximumBadBlocksFitsTheBadBlockPageAndTheDevice) {
  const Geometry big{256, 4, 4096, 224, 8};
  m_Host.SetWorkSpaceSize(kWorkSpace);
  m_MaxBad = 129;
  auto e = Raised([&] { StartMx51({}, {}, big); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Maximum bad blocks too large for the bad-block page.");
  Destroy();
  m_Host.Clear();
  m_Host.SetWorkSpaceSize(kWorkSpace);
  m_MaxBad = 125;
  e = Raised([&] { StartMx51({}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Maximum bad blocks too large for the device.");
  Destroy();
  m_Host.Clear();
  m_Host.SetWorkSpaceSize(kWorkSpace);
  m_MaxBad = 128;
  StartMx51({}, {}, big);
  for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(m_Host.SectorSelGet(1, b), b <= 124 || b >= 252) << b;
}

}  // namespace
