// "Skip with JRW" in real jobs: bottom-up placement, the last four image blocks top-down, page 0
// of each patched per socket (composed here from the field table, the word code bit by bit over
// 16-bit words), the 8-bit bad-block-mark descriptor and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bbm/bbt/BBMgr_Skip_JRW.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;

const Geometry kX8{128, 8, 2048, 64, 8};  // maximum bad blocks 16
constexpr uint32_t kImageBlocks = 112;    // = device - maximum: boot blocks 108..111

uint32_t Where(const std::vector<uint32_t>& bad, uint32_t l) {
  return l < kImageBlocks - 4 ? KthGoodFrom(bad, 0, l) : NthGoodDown(bad, 127, kImageBlocks - 1 - l);
}

uint32_t Get32(const Bytes& p, uint32_t L) {
  const uint32_t o = L <= 512 ? L : L + 16;
  return uint32_t{p[o]} | uint32_t{p[o + 1]} << 8 | uint32_t{p[o + 2]} << 16 | uint32_t{p[o + 3]} << 24;
}
void Put32(Bytes& p, uint32_t L, uint32_t v) {
  const uint32_t o = L <= 512 ? L : L + 16;
  for (int i = 0; i < 4; ++i) p[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The word code from its definition: bit A of the 4,096 data bits is bit (A mod 16) of word
// A / 16 (low byte first); check bit 2k+1 / 2k (k = 0..7) the XOR of the bits whose word index
// has bit k = 1 / 0, bits 16 + 2k + 1 / 16 + 2k (k = 0..3) those whose in-word bit has bit k =
// 1 / 0; every check bit complemented.
uint32_t WordCodeModel(const uint8_t* d) {
  uint32_t code = 0;
  for (uint32_t w = 0; w < 256; ++w)
    for (uint32_t c = 0; c < 16; ++c) {
      const uint32_t word = uint32_t{d[2 * w]} | uint32_t{d[2 * w + 1]} << 8;
      if ((word >> c & 1u) == 0) continue;
      for (uint32_t k = 0; k < 8; ++k) code ^= 1u << (2 * k + (w >> k & 1u));
      for (uint32_t k = 0; k < 4; ++k) code ^= 1u << (16 + 2 * k + (c >> k & 1u));
    }
  return ~code & 0xFFFFFFu;
}

TEST(JrwCode, AgainstTheBitModel) {
  Bytes d(512, 0xFF);
  EXPECT_EQ(BBMgr_Skip_JRW::WordCode(d.data()), 0xFFFFFFu);
  EXPECT_EQ(WordCodeModel(d.data()), 0xFFFFFFu);
  for (uint32_t i = 0; i < 512; ++i) d[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  EXPECT_EQ(BBMgr_Skip_JRW::WordCode(d.data()), WordCodeModel(d.data()));
  // One flipped bit changes exactly one check bit of every pair.
  const uint32_t a = WordCodeModel(d.data());
  d[301] ^= 0x10;
  const uint32_t diff = a ^ BBMgr_Skip_JRW::WordCode(d.data());
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(__builtin_popcount(diff >> (2 * k) & 3u), 1) << k;
}

class JrwJob : public PartitionJob {
 protected:
  // Starts the job with the boot words written into page 0 of the last four image blocks. Bad
  // blocks carry their mark in spare bytes 0 and 53 (the descriptor ANDs the two); the blocks of
  // `half` are marked in byte 0 alone.
  void StartJrw(const BadLists& bad, const Geometry& g = kX8, const BadLists& half = {}) {
    m_Geo = g;
    m_Bad = bad;
    for (uint32_t i = 0; i < 4; ++i) {
      PutDevice(i, stdnand_test::JobDevice(g), bad[i]);
      for (uint32_t b : bad[i]) MarkBad(i, b, {0, 53});
      for (uint32_t b : half[i]) MarkBad(i, b, {0});
    }
    m_Host.SetValue("Bad block handling type", 0x54);
    m_Image = stdnand_test::AsymmetricImage(size_t{kImageBlocks} * g.BlockBytes(), g.PageBytes(),
                                            g.main * g.width / 8, 0x5EED54,
                                            std::min<uint32_t>(16, g.spare * g.width / 8));
    if (g.PageBytes() == 2112) {
      const uint32_t words[] = {2, 5, 9, 60, 100, 3};
      for (uint32_t l = kImageBlocks - 4; l < kImageBlocks; ++l) {
        Bytes p = PageOf(m_Image, l, 0);
        Put32(p, 52, 40);
        for (uint32_t j = 0; j < 6; ++j) Put32(p, 104 + 48 * j, words[j]);
        Put32(p, 840, 120);
        std::copy(p.begin(), p.end(), m_Image.begin() + static_cast<long>(size_t{l} * g.BlockBytes()));
      }
    }
    m_Host.SetImage(m_Image);
    m_Host.SetSectorCount(g.blocks);
    Start(TestDeviceDescription::Small(g.blocks, g.pages, g.main, g.spare, static_cast<uint8_t>(g.width)));
  }
  // Page 0 of a boot block as a socket with these bad blocks must hold it.
  Bytes BootPage(const std::vector<uint32_t>& bad, uint32_t l) const {
    Bytes p = ImagePage(l, 0);
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    auto advance = [&](uint32_t v) {
      for (uint32_t b : sorted)
        if (b <= v) ++v;
      return v;
    };
    Put32(p, 52, advance(Get32(p, 52)));
    Put32(p, 68, static_cast<uint32_t>(bad.size()));
    uint32_t prev = 0;
    for (uint32_t j = 0; j < 14; ++j) {
      const uint32_t w = Get32(p, 104 + 48 * j);
      if (j > 0 && w <= prev) break;
      prev = w;
      Put32(p, 104 + 48 * j, advance(w));
    }
    uint32_t w = Get32(p, 840);
    for (auto it = sorted.rbegin(); it != sorted.rend() && *it >= w; ++it) --w;
    Put32(p, 840, w);
    for (uint32_t u = 0; u < 4; ++u) {
      const uint32_t c = WordCodeModel(p.data() + 528 * u);
      for (uint32_t i = 0; i < 3; ++i) p[528 * u + 518 + i] = static_cast<uint8_t>(c >> (8 * i));
    }
    return p;
  }
};

TEST_F(JrwJob, PlacesAndPatchesPageZeroOfTheBootBlocks) {
  const BadLists bad = {{{1, 5, 127}, {}, {1, 2, 3, 9, 10, 125, 126}, {41, 60, 61, 120, 124}}};
  StartJrw(bad);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ExpectDevices(
      kImageBlocks, [&](uint32_t dut, uint32_t l) { return Where(bad[dut], l); },
      [](uint32_t, uint32_t l, uint32_t page) { return l >= kImageBlocks - 4 && page == 0; });
  for (uint32_t dut = 0; dut < 4; ++dut)
    for (uint32_t l = kImageBlocks - 4; l < kImageBlocks; ++l)
      EXPECT_EQ(Nand(dut).PageBytes(Where(bad[dut], l), 0), BootPage(bad[dut], l)) << dut << " " << l;
  // Socket 1 without bad blocks: the words stay the image's.
  const Bytes p = Nand(1).PageBytes(127, 0);
  EXPECT_EQ(Get32(p, 52), 40u);
  EXPECT_EQ(Get32(p, 104 + 48 * 3), 60u);
  EXPECT_EQ(Get32(p, 840), 120u);
  // Socket 2: 40 past 1, 2, 3, 9, 10; 2 -> 3 -> 4 -> 5 (1, 2, 3 at or below, 9 above); the
  // run of entries ends before the 3, which stays.
  const Bytes q = Nand(2).PageBytes(Where(bad[2], kImageBlocks - 1), 0);
  EXPECT_EQ(Get32(q, 52), 45u);
  EXPECT_EQ(Get32(q, 104), 5u);
  EXPECT_EQ(Get32(q, 104 + 48 * 5), 3u);
  EXPECT_EQ(Get32(q, 840), 118u);  // 126 and 125 at or above it
  // Socket 3: 840 lowered by 124 and 120 (61 is below 118).
  const Bytes r = Nand(3).PageBytes(Where(bad[3], kImageBlocks - 1), 0);
  EXPECT_EQ(Get32(r, 840), 118u);
  EXPECT_EQ(Get32(r, 68), 5u);
}

// The 8-bit descriptor ANDs spare bytes 0 and 53: a mark in byte 0 alone is not a bad block.
TEST_F(JrwJob, EightBitDescriptorNeedsBothMarks) {
  const BadLists bad = {{{}, {7, 126}, {}, {}}};
  const BadLists half = {{{}, {20}, {}, {}}};
  StartJrw(bad, kX8, half);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Get32(Nand(1).PageBytes(127, 0), 68), 2u);
  EXPECT_EQ(Nand(1).PageBytes(20, 1), ImagePage(19, 1));
  EXPECT_EQ(Nand(1).PageBytes(21, 1), ImagePage(20, 1));
}

// 16-bit devices of 1,024 + 32 words: the common descriptor (spare word 0) and the same pages.
TEST_F(JrwJob, SixteenBitDevice) {
  const Geometry x16{128, 8, 1024, 32, 16};
  const BadLists bad = {{{4}, {}, {127, 60}, {}}};
  StartJrw(bad, x16);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ExpectDevices(
      kImageBlocks, [&](uint32_t dut, uint32_t l) { return Where(bad[dut], l); },
      [](uint32_t, uint32_t l, uint32_t page) { return l >= kImageBlocks - 4 && page == 0; });
  for (uint32_t dut = 0; dut < 4; ++dut)
    for (uint32_t l = kImageBlocks - 4; l < kImageBlocks; ++l)
      EXPECT_EQ(Nand(dut).PageBytes(Where(bad[dut], l), 0), BootPage(bad[dut], l)) << dut << " " << l;
}

TEST_F(JrwJob, RefusesOtherPageSizes) {
  const auto e = Raised([&] { StartJrw({}, Geometry{128, 8, 512, 16, 8}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "BBM Skip with JRW only support device with 2048 + 64 bytes page size.");
}

}  // namespace
