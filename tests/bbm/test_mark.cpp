// The special bad-block mark descriptor: the common builder by device and settings, its
// refusals, the buffer it lives in, and the reader's walk over one page's spare words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/BBMgr_Skip.h"
#include "test_bbm_fixture.h"

namespace bbm_test {
namespace {

class MarkTest : public BbmTest {
 protected:
  BadBlockMgr* Device(uint8_t width, uint32_t main_words, uint32_t spare_words) {
    BB_SCHEME_PARAMS p = BuildDevice(&host);
    p.data_width = width;
    p.main_words = main_words;
    p.spare_words = spare_words;
    return Make<BBMgr_Skip>(p);
  }
  void Settings(int valid, int offset, int masks) {
    const char* names[] = {"Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks"};
    const int values[] = {valid, offset, masks};
    for (int i = 0; i < 3; ++i) {
      if (values[i] < 0) {
        host.Remove(names[i]);
      } else {
        host.SetValue(names[i], static_cast<uint32_t>(values[i]));
      }
    }
  }
  static std::vector<uint16_t> Codes(const BBMarkDescriptor& d) {
    return std::vector<uint16_t>(d.Codes(), d.Codes() + d.Length());
  }
  // A list of `n` codes: all 0 but the given positions, the last 15.
  static std::vector<uint16_t> Expect(size_t n, std::vector<std::pair<size_t, uint16_t>> set) {
    std::vector<uint16_t> v(n, 0);
    v[n - 1] = 15;
    for (auto [k, c] : set) v[k] = c;
    return v;
  }
};

TEST_F(MarkTest, CommonBuilderByDeviceAndSettings) {
  struct Case {
    uint8_t width;
    uint32_t main_words, spare_words;
    int valid, offset, masks;  // -1: absent
    std::vector<uint16_t> codes;
  } cases[] = {
      // 8 bits, 512-byte pages: low byte of spare bytes 0 and 5, both marked.
      {8, 512, 16, -1, -1, -1, {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15}},
      // 8 bits, 2048-byte pages: byte 0 only; an offset counts only with "Special BB Mark Valid".
      {8, 2048, 64, 0, 9, 0, Expect(64, {{0, 3}})},
      {8, 2048, 64, 1, 9, 0, Expect(64, {{0, 3}, {9, 3}})},
      // 16 bits, 2048-word pages: the whole word 0; masks narrow the compared byte.
      {16, 2048, 64, 1, 4, 2, Expect(128, {{0, 5}, {4, 5}})},
      {16, 2048, 64, 1, 4, 1, Expect(128, {{0, 3}, {4, 3}})},
      {16, 2048, 64, 1, 4, 0, Expect(128, {{0, 1}, {4, 1}})},
      {16, 2048, 64, 1, 4, 7, Expect(128, {{0, 1}, {4, 1}})},  // no byte selection: whole words
      {16, 2048, 64, 0, 4, 2, Expect(128, {{0, 1}})},
      // 16 bits, 256-word pages: words 0 and 5.
      {16, 256, 8, -1, -1, -1, Expect(16, {{0, 1}, {5, 1}})},
      {16, 256, 8, 1, 2, 1, Expect(16, {{0, 3}, {2, 3}, {5, 3}})},
      // This build's device.
      {16, 1024, 32, -1, -1, -1, Expect(64, {{0, 1}})},
  };
  for (const Case& c : cases) {
    Settings(c.valid, c.offset, c.masks);
    BadBlockMgr* s = Device(c.width, c.main_words, c.spare_words);
    {
      BBMarkDescriptor d;
      BBMarkBuildCommon(d, *s, "..\\Scheme");
      EXPECT_EQ(Codes(d), c.codes) << int{c.width} << "/" << c.main_words << " valid " << c.valid;
      EXPECT_EQ(host.LiveBuffers(), 1u);
    }
    EXPECT_EQ(host.LiveBuffers(), 0u);  // given back with its owner
    Destroy(s);
  }
}

TEST_F(MarkTest, BuilderRefusals) {
  struct Case {
    uint8_t width;
    uint32_t main_words, spare_words;
    int valid, offset;
    const char* text;
  } cases[] = {
      {16, 512, 16, 0, 0, "Page Size is not supported"},  // 1,024-byte pages
      {8, 1000, 16, 0, 0, "Page Size is not supported"},
      {32, 512, 16, 0, 0, "device data width specified niether 16 nor 8!?"},
      // Offsets that would overwrite the end code or write past the list.
      {8, 2048, 64, 1, 63, "Bad block mark position 63 is beyond the mark list"},
      {8, 2048, 64, 1, 64, "Bad block mark position 64 is beyond the mark list"},
      {16, 2048, 64, 1, 500, "Bad block mark position 500 is beyond the mark list"},
  };
  for (const Case& c : cases) {
    Settings(c.valid, c.offset, 0);
    BadBlockMgr* s = Device(c.width, c.main_words, c.spare_words);
    {
      BBMarkDescriptor d;
      sim::HostError e = Raised([&] { BBMarkBuildCommon(d, *s, "..\\Scheme"); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, c.text);
      EXPECT_EQ(e.file, "..\\Scheme");
      // Whatever was built keeps its end code.
      if (d.Exists()) {
        EXPECT_EQ(d.Get(d.Length() - 1), BBMARK_CODE_END);
      }
    }
    EXPECT_EQ(host.LiveBuffers(), 0u);
    Destroy(s);
  }
  // The last position before the end code is accepted.
  Settings(1, 62, 0);
  BadBlockMgr* s = Device(8, 2048, 64);
  BBMarkDescriptor d;
  BBMarkBuildCommon(d, *s, "..\\Scheme");
  EXPECT_EQ(d.Get(62), BBMARK_CODE_LOW_ALL);
  EXPECT_EQ(d.Get(63), BBMARK_CODE_END);
}

TEST_F(MarkTest, BufferIsTakenOnceAndAMissingOneIsRefused) {
  Settings(-1, -1, -1);
  BadBlockMgr* s = Device(16, 2048, 64);
  BBMarkDescriptor d;
  BBMarkBuildCommon(d, *s, "..\\Scheme");
  uint16_t* first = d.Codes();
  d.Set(7, BBMARK_CODE_HIGH_ANY);
  BBMarkBuildCommon(d, *s, "..\\Scheme");
  EXPECT_EQ(d.Codes(), first);
  EXPECT_EQ(d.Get(7), BBMARK_CODE_SKIP);
  EXPECT_EQ(host.MemBufGetCalls(), 1u);
  d.Release();
  EXPECT_EQ(host.LiveBuffers(), 0u);

  host.FailMemBufGetAt(1);
  sim::HostError e = Raised([&] { BBMarkBuildCommon(d, *s, "..\\Scheme"); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_FALSE(d.Exists());
}

TEST(MarkCodes, MasksAndCombination) {
  struct Case {
    uint16_t code;
    bool compare;
    uint16_t mask;
    bool by_and;
  } cases[] = {{0, false, 0, false},     {1, true, 0x0000, true},  {2, true, 0x0000, false},
               {3, true, 0xFF00, true},  {4, true, 0xFF00, false}, {5, true, 0x00FF, true},
               {6, true, 0x00FF, false}, {7, false, 0, true},      {15, false, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(BBMarkIsCompare(c.code), c.compare) << c.code;
    if (c.compare) {
      EXPECT_EQ(BBMarkCompareMask(c.code), c.mask) << c.code;
      EXPECT_EQ(BBMarkCombinesByAnd(c.code), c.by_and) << c.code;
    }
  }
  EXPECT_EQ(BBMarkMaskedCode(0), BBMARK_CODE_WORD_ALL);
  EXPECT_EQ(BBMarkMaskedCode(1), BBMARK_CODE_LOW_ALL);
  EXPECT_EQ(BBMarkMaskedCode(2), BBMARK_CODE_HIGH_ALL);
  EXPECT_EQ(BBMarkMaskedCode(3), std::nullopt);
}

// One page's spare words as the sockets answer them: the mismatch mask of each word in turn.
class ScriptedSpare : public BBMarkWordSource {
 public:
  explicit ScriptedSpare(std::vector<uint8_t> mismatch) : m_mismatch(std::move(mismatch)) {}
  void SkipWord() override { reads.push_back("skip"); }
  uint8_t CompareWord(uint16_t compare_mask) override {
    reads.push_back("cmp " + std::to_string(compare_mask));
    const size_t k = reads.size() - 1;
    return k < m_mismatch.size() ? m_mismatch[k] : 0;
  }
  std::vector<std::string> reads;

 private:
  std::vector<uint8_t> m_mismatch;
};

TEST(MarkReader, WalksTheCodesOverOnePage) {
  const std::string w = "cmp 0", lo = "cmp 65280", hi = "cmp 255", sk = "skip";
  struct Case {
    std::vector<uint16_t> codes;
    uint32_t spare_words;
    std::vector<uint8_t> mismatch;  // per word read
    uint8_t bad;
    std::vector<std::string> reads;
  } cases[] = {
      // The small-page 16-bit default: word 0, OR.
      {{2, 0, 0, 0, 0, 0, 15}, 8, {0b0101}, 0b0101, {w, sk, sk, sk, sk, sk}},
      // AND over bytes 0 and 5: only sockets marked in both count.
      {{3, 0, 0, 0, 0, 3, 15}, 16, {0b0011, 0, 0, 0, 0, 0b0110}, 0b0010, {lo, sk, sk, sk, sk, lo}},
      // An AND walk whose first compared word is unmarked everywhere stops at once.
      {{3, 0, 0, 0, 0, 3, 15}, 16, {0, 0, 0, 0, 0, 0b1111}, 0, {lo}},
      // OR first, then AND: combined in order.
      {{4, 5, 6, 15}, 4, {0b0001, 0b0011, 0b1000}, 0b1001, {lo, hi, hi}},
      // The end before any compare code: nothing bad, nothing compared.
      {{0, 0, 15, 3}, 4, {0b1111, 0b1111, 0b1111, 0b1111}, 0, {sk, sk}},
      // Unknown codes only read.
      {{9, 1, 15}, 4, {0b1111, 0b0100}, 0b0100, {sk, w}},
      // A list longer than the spare area is read no further than the spare area.
      {{0, 0, 0, 0, 2, 0, 15}, 3, {0, 0, 0, 0, 0b1111}, 0, {sk, sk, sk}},
  };
  for (const Case& c : cases) {
    ScriptedSpare spare(c.mismatch);
    EXPECT_EQ(BBMarkEvaluate(c.codes.data(), c.spare_words, spare), c.bad);
    EXPECT_EQ(spare.reads, c.reads);
  }
  ScriptedSpare none({});
  EXPECT_EQ(BBMarkEvaluate(nullptr, 10, none), 0);
  EXPECT_TRUE(none.reads.empty());
}

}  // namespace
}  // namespace bbm_test
