// "Skip_MX31" in real jobs on x8 and x16 devices: the image skip-placed bottom-up, the four boot
// blocks top-down, the reserve never programmed, the boot pages of every socket byte for byte
// against pages composed here (the patched words at the interleaved offsets, the Hamming spare
// codes bit by bit), and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;

const Geometry kX8{128, 8, 2048, 64, 8};    // maximum bad blocks 16: boot blocks 124..127
const Geometry kX16{128, 8, 1024, 32, 16};  // the same 2,112-byte page as 16-bit words
constexpr uint32_t kBoot = 124;
constexpr uint32_t kAfterSkip = 128 - 16 - 4;
constexpr uint32_t kWorkSpace = 84480;
constexpr uint32_t kPage = 2112;

uint32_t Where(const std::vector<uint32_t>& bad, uint32_t l) {
  if (l < kAfterSkip) return KthGoodFrom(bad, 0, l);
  if (l >= kBoot) return NthGoodDown(bad, 127, 127 - l);
  return kUnmapped;
}

// Structure offset L in an image (pages of 2,112 bytes, 528-byte units) from byte `at`.
void Put32(Bytes& img, size_t at, uint32_t L, uint32_t v) {
  const size_t o = at + (L <= 512 ? L : L + 16);
  for (int i = 0; i < 4; ++i) img[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct EntrySpec {
  uint32_t kind, block;
};
const std::vector<EntrySpec> kEntries = {{1, 0},    {2, 20}, {0xFF, 9999}, {3, 107}, {4, 124}, {5, 127},
                                         {0xFF, 3}, {6, 50}, {7, 1},       {8, 126}, {9, 125}};

class Mx31Job : public PartitionJob {
 protected:
  // PartitionJob's start with the boot structure written into the image before the algorithm
  // reads it; `edit` changes the image further.
  void StartMx31(const BadLists& bad, const Settings& settings = {}, const Geometry& g = kX8,
                 const std::function<void(Bytes&)>& edit = {}) {
    StartJob(0x86, g, bad, g.blocks, settings, [&](Bytes& img) {
      const size_t at = size_t{g.blocks - 4} * g.BlockBytes();
      if (at + 2 * kPage <= img.size()) {
        Put32(img, at, 0, 0x400DB1B1);
        for (uint32_t i = 0; i < 16; ++i) {
          const EntrySpec e = i < kEntries.size() ? kEntries[i] : EntrySpec{0xFF, 0};
          Put32(img, at, 96 + 48 * i + 4, e.kind);
          Put32(img, at, 96 + 48 * i + 8, e.block);
        }
      }
      if (edit) edit(img);
    });
  }

  // The boot page `page` a socket with these bad blocks must hold.
  Bytes BootPage(const std::vector<uint32_t>& bad, uint32_t page) const {
    Bytes area;
    for (uint32_t p = 0; p < 8; ++p) {
      const Bytes ip = ImagePage(kBoot, p);
      area.insert(area.end(), ip.begin(), ip.end());
    }
    Put32(area, 0, 52, KthGoodFrom(bad, 0, kAfterSkip));
    Put32(area, 0, 68, static_cast<uint32_t>(bad.size()));
    for (uint32_t i = 0; i < kEntries.size(); ++i)
      if (kEntries[i].kind != 0xFF) Put32(area, 0, 96 + 48 * i + 8, Where(bad, kEntries[i].block));
    for (uint32_t u = 0; u < 12; ++u) {
      uint8_t* unit = area.data() + 528 * u;
      const uint32_t m = bbt_model::Model512(unit);
      const uint32_t s = bbt_model::Model3(unit + 512);
      const uint8_t code[5] = {static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8),
                               static_cast<uint8_t>(m >> 16), static_cast<uint8_t>(s),
                               static_cast<uint8_t>(s >> 8)};
      std::copy(code, code + 5, unit + 518);
    }
    return Bytes(area.begin() + page * kPage, area.begin() + (page + 1) * kPage);
  }
};

// On a 16-bit device of the same page size the structure goes out as the image holds it.
TEST_F(Mx31Job, PlacesPerSocketAndPatchesTheBootStructure) {
  for (const Geometry& g : {kX8, kX16}) {
    SCOPED_TRACE(g.width);
    m_Host.Clear();
    const BadLists bad = {{{5, 127}, {}, {3, 30, 107, 125, 126}, {100, 110, 124, 123}}};
    m_Host.SetWorkSpaceSize(kWorkSpace);
    StartMx31(bad, {}, g);
    for (uint32_t b = 0; b < 128; ++b)
      EXPECT_EQ(m_Host.SectorSelGet(1, b), b < kAfterSkip || b >= kBoot) << b;
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    ExpectDevices(
        128, [&](uint32_t dut, uint32_t l) { return Where(bad[dut], l); },
        [](uint32_t, uint32_t l, uint32_t) { return l >= kBoot; });
    for (uint32_t dut = 0; dut < 4; ++dut)
      for (uint32_t l = kBoot; l < 128; ++l)
        for (uint32_t p = 0; p < 8; ++p)
          ASSERT_EQ(Nand(dut).PageBytes(Where(bad[dut], l), p), BootPage(bad[dut], p))
              << "DUT " << dut << " logical " << l << " page " << p;
    // Socket 1 has no bad blocks: its words are the image's logical numbers where the skip starts
    // at 0, and pages 3-7 are the image's.
    const Bytes p0 = Nand(1).PageBytes(127, 0);
    EXPECT_EQ(Bytes(p0.begin() + 52, p0.begin() + 56), (Bytes{kAfterSkip, 0, 0, 0}));
    EXPECT_EQ(Bytes(p0.begin() + 68, p0.begin() + 72), (Bytes{0, 0, 0, 0}));
    for (uint32_t p = 3; p < 8; ++p) EXPECT_EQ(Nand(1).PageBytes(127, p), ImagePage(kBoot, p)) << p;
    // Socket 0's last block is bad: logical 127 goes to 126, and its entry says so.
    const Bytes d0 = Nand(0).PageBytes(126, 0);
    EXPECT_EQ(Bytes(d0.begin() + 96 + 48 * 5 + 8, d0.begin() + 96 + 48 * 5 + 12), (Bytes{126, 0, 0, 0}));
    // The unused entry keeps the image's word.
    EXPECT_EQ(Bytes(d0.begin() + 96 + 48 * 2 + 8, d0.begin() + 96 + 48 * 2 + 12), (Bytes{0x0F, 0x27, 0, 0}));
    Destroy();
  }
}

TEST_F(Mx31Job, Refusals) {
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
      {"page size",
       kWorkSpace,
       Geometry{128, 8, 512, 16, 8},
       {},
       {},
       553,
       "BBM Skip_MX31 only support device with 2048 + 64 bytes page size."},
      {"marker offset on small pages",
       kWorkSpace,
       Geometry{128, 8, 512, 16, 8},
       {{"Bad Block Marker Offset", 1}},
       {},
       553,
       "Invalid setting for \"BB Marker Offset\""},
      // Spare word 48 exists only on 2,048-word pages.
      {"marker offset on a 16-bit device",
       kWorkSpace,
       kX16,
       {{"Bad Block Marker Offset", 1}},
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
      {"short image",
       kWorkSpace,
       kX8,
       {},
       [&](Bytes& i) { i.resize(boot + 7 * kPage); },
       552,
       "ImageBufGet failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.Clear();
    m_Host.SetWorkSpaceSize(c.ws);
    const auto e = Raised([&] { StartMx31({}, c.settings, c.geo, c.edit); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

// A maximum that leaves no room for the four boot blocks below the device end is refused; one
// that just leaves them is accepted.
TEST_F(Mx31Job, MaximumBadBlocksLeavesTheBootBlocks) {
  m_Host.SetWorkSpaceSize(kWorkSpace);
  m_MaxBad = 125;
  const auto e = Raised([&] { StartMx31({}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Maximum bad blocks too large for the device.");
  Destroy();
  m_Host.Clear();
  m_Host.SetWorkSpaceSize(kWorkSpace);
  m_MaxBad = 124;
  StartMx31({});
  for (uint32_t b = 0; b < 128; ++b) EXPECT_EQ(m_Host.SectorSelGet(1, b), b >= kBoot) << b;
}

}  // namespace
