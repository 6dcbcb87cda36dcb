// The read-back window scheme ("BBM_ReadBack"): its banner and report, how the window settings
// are taken and cut back into the device, which pages come back (both ends of the read window
// and of the host's window, bad blocks), the translation, the mark descriptor and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bbm/BBMgr_ReadBack.h"
#include "test_bbm_fixture.h"

namespace bbm_test {
namespace {

using Phys = std::array<uint32_t, 4>;
using BadLists = std::array<std::vector<uint32_t>, 4>;

// `blocks` blocks of 4 pages of 8 + `spare` 16-bit words (20 bytes a page with 2 spare words).
BB_SCHEME_PARAMS Rb(FlashProgAPI* host, uint32_t blocks = 1024, uint32_t img_blocks = 1024,
                    uint32_t spare = 2) {
  // The page size stays at 20 bytes, (8 + 2) * 2, whatever `spare` is. The tests that pass 16
  // spare words look at the mark descriptor and its refusals and read no page.
  return BB_SCHEME_PARAMS{blocks, img_blocks, 4, 20, 8, spare, host, 16, 0, 0, 0, 0, 0};
}

const std::string kRule(58, '!');

// The lines every Initialize posts before the report.
std::vector<std::string> Banner() {
  // Seven log entries, at indexes 0 to 6, so the first line after the banner is entry 7, which the
  // mark tests index directly. The texts are compared whole: spelling and newlines must match what
  // Initialize posts. The two adjacent literals near the middle join into one entry.
  return {"BBMgr_ReadBack::Initialize()\n",
          "\n" + kRule + "\n",
          "This BBM can only be used for 'Load Master' or 'Read Job'\n",
          "If you machine get dead while read or verify, Please ask Morvane Algo Engineer\n",
          "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() "
          "properly\n",
          "\nAnd, it's prefered to close the 'partial download' feature\n",
          kRule + "\n\n"};
}

// Both ends are inclusive: a window of 50 blocks from block 100 is OnlyLine(100, 149).
std::string OnlyLine(int first, int last) {
  return "Only blocks #" + std::to_string(first) + "th ~ #" + std::to_string(last) +
         "th of the chip will be read and other location of the image file is meaningless\n";
}

// Pairs a scheme with an image buffer owned by the fixture, so that a returned page can be checked
// by its address and not by its content.
class ReadBackTest : public BbmTest {
 protected:
  // Settings must be in the host before this call, because the scheme takes its window while it is
  // initialised. A test that changes a setting destroys the scheme and builds another. The image
  // is made last, as its size comes from the scheme.
  BBMgr_ReadBack* Build(BB_SCHEME_PARAMS p) {
    BBMgr_ReadBack* s = MakeInitialized<BBMgr_ReadBack>(p);
    MakeImage(s);
    return s;
  }
  // An image window over the whole image (as many blocks as the scheme's image).
  void MakeImage(const BadBlockMgr* s) {
    // With the default parameters this is 1024 * 4 * 20 = 81920 bytes. The fill value is never
    // compared.
    m_image.assign(static_cast<size_t>(s->m_img_blocks) * s->m_pages_per_blk * s->m_page_sz_bytes, 0x5A);
    m_window = ImagePageInfo{};
    m_window.beg_data_p = m_image.data();
    // The end pointer is inclusive: it names the last byte, not the one after it. The image offset
    // stays 0 from the reset above, so the window starts at image block 0.
    m_window.end_data_p = m_image.data() + m_image.size() - 1;
  }
  // Takes an image block, not a chip block; the two differ when the window is moved. Block 100,
  // page 0 lies at (100 * 4 + 0) * 20 = 8000 bytes.
  const uint8_t* PageAt(const BadBlockMgr* s, uint32_t blk, uint32_t page) const {
    return m_image.data() + (static_cast<size_t>(blk) * s->m_pages_per_blk + page) * s->m_page_sz_bytes;
  }
  // The pointer starts out non-null, so a null result shows that the scheme stored null rather
  // than left its output alone.
  uint8_t* Read(BadBlockMgr* s, uint32_t blk, uint32_t page) {
    uint8_t* buf = reinterpret_cast<uint8_t*>(&m_window);  // anything but null
    s->PageDataGetRead(blk, page, buf, m_window);
    return buf;
  }
  // Plays one scan in order: new devices are announced, each DUT's list is reported under its
  // one-bit socket mask (1, 2, 4, 8), and the closing notification gives the result.
  static bool Scan(BadBlockMgr* s, const BadLists& bad) {
    s->NewDevicesNotify();
    for (int i = 0; i < 4; ++i) Report(s, static_cast<uint16_t>(1u << i), bad[i]);
    return s->BadBlocksReadNotify();
  }
  // Element i is the chip block for DUT i. The array starts at zero, so a 0 does not tell a socket
  // the scheme set to 0 from one it left unwritten.
  static Phys Translate(BadBlockMgr* s, uint32_t logical) {
    Phys phys{};
    s->BlockNumTranslate(logical, phys.data());
    return phys;
  }

  std::vector<uint8_t> m_image;
  ImagePageInfo m_window;
};

TEST_F(ReadBackTest, RegisteredUnderItsNameAndFile) {
  const std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  auto it = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.id == 0x8c; });
  // Stops the test when the id is absent, since the next lines dereference the iterator.
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->name, "BBM_ReadBack");
  EXPECT_EQ(it->file, "..\\BBMgr_ReadBack");
}

// ---- Banner and report ----

TEST_F(ReadBackTest, DefaultsReadTheWholeDeviceAtTheSamePlaces) {
  BBMgr_ReadBack* s = Build(Rb(&host));
  std::vector<std::string> want = Banner();
  want.insert(
      want.end(),
      {"\nAccording the default settings and/or the special feature settings, \n",
       "This BBM will work as below information: \n", OnlyLine(0, 1023),
       "#0th ~ #1023th blocks of the chip will located at the same location of the image file.\n",
       "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been "
       "over range!\n"});
  // The whole log is compared, so an extra, missing or reordered line fails too.
  EXPECT_EQ(host.EventLog(), want);
  EXPECT_EQ(s->m_from, 0u);
  EXPECT_EQ(s->m_total, 1024u);
  EXPECT_EQ(s->NumBlocksProgGet(), 1024u);
  EXPECT_EQ(s->NumBlocksReadGet(), 1024u);
  EXPECT_FALSE(s->HasSpecialBBmark());
  EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
  // The base's settings are read too.
  EXPECT_EQ(s->m_prog_spare, 1u);
}

TEST_F(ReadBackTest, ReadingBadBlocksAddsItsWarningsAndMovingItsOwnLine) {
  // A value other than 1 shows that the setting is reduced to a flag: m_read_bad is expected to be
  // 1, not 7.
  host.SetValue("BBM RB: Read Bad Blocks", 7);
  host.SetValue("BBM RB: Move Read Blocks", 1);
  host.SetValue("BBM RB: Read Chip Blocks From", 100);
  host.SetValue("BBM RB: Total Read Blocks", 50);
  BBMgr_ReadBack* s = Build(Rb(&host));
  std::vector<std::string> want = Banner();
  want.insert(
      want.end(),
      {"\nAccording the default settings and/or the special feature settings, \n",
       "This BBM will work as below information: \n",
       "As enabled to read the bad block, Please pay attention to the below settings:\n",
       "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n",
       "___2nd, Verify may have errors because of the error-bits;\n\n", OnlyLine(100, 149),
       "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n",
       "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been "
       "over range!\n"});
  EXPECT_EQ(host.EventLog(), want);
  EXPECT_EQ(s->m_read_bad, 1u);
  EXPECT_EQ(s->m_move, 1u);
  // With the move on, the block count is the window's 50 blocks and no longer the 1024 of the
  // image.
  EXPECT_EQ(s->NumBlocksProgGet(), 50u);
}

// ---- The window settings ----

struct WindowCase {
  // One set of window settings and the result expected from it. `want_count` is the answer of both
  // block counts: the image's size when the window stays in place, the window's total when it is
  // moved.
  const char* name;
  uint32_t img_blocks;
  bool move;
  // 64 bits wide so that -1 can mean absent while the full 32-bit range, such as 0xFFFFFFF0, can
  // still be given.
  int64_t from;   // -1: absent
  int64_t total;  // -1: absent
  uint32_t want_from, want_total, want_count;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of its
// raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadBackWindow : public ReadBackTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ReadBackWindow, SettingsAreTakenOrCutBackIntoTheDevice) {
  const WindowCase& c = GetParam();
  host.SetValue("BBM RB: Move Read Blocks", c.move ? 1 : 0);
  // An absent setting is left out of the host altogether, which tests a different input from a
  // setting of 0.
  if (c.from >= 0) host.SetValue("BBM RB: Read Chip Blocks From", static_cast<uint32_t>(c.from));
  if (c.total >= 0) host.SetValue("BBM RB: Total Read Blocks", static_cast<uint32_t>(c.total));
  BBMgr_ReadBack* s = Build(Rb(&host, 1024, c.img_blocks));
  EXPECT_EQ(s->m_from, c.want_from);
  EXPECT_EQ(s->m_total, c.want_total);
  EXPECT_EQ(s->NumBlocksProgGet(), c.want_count);
  EXPECT_EQ(s->NumBlocksReadGet(), c.want_count);
  const std::vector<std::string> log = host.EventLog();
  // The indexes below count back from the end, and the unsigned subtraction would wrap on a
  // shorter log.
  ASSERT_GE(log.size(), 3u);
  const int first = static_cast<int>(c.want_from);
  const int last = static_cast<int>(c.want_from + c.want_total - 1);
  // The report ends with the window line, the location line and the closing note, so this entry is
  // third from the end whatever warnings came before.
  EXPECT_EQ(log[log.size() - 3], OnlyLine(first, last));
  if (c.move) {
    EXPECT_EQ(log[log.size() - 2], "#" + std::to_string(first) + "th ~ #" + std::to_string(last) +
                                       "th blocks of the chip will located from 0th ~ #" +
                                       std::to_string(c.want_total - 1) + "th blocks of the image file.\n");
    // The window never reaches past the device.
    EXPECT_LE(uint64_t{c.want_from} + c.want_total, 1024u);
    // The last image block must land on the window's last chip block: from 900 with 124 blocks,
    // image block 123 is chip block 1023. The guard keeps `want_total - 1` from wrapping at 0.
    if (c.want_total > 0) {
      EXPECT_EQ(Translate(s, c.want_total - 1)[0], c.want_from + c.want_total - 1);
    }
  } else {
    EXPECT_EQ(log[log.size() - 2], "#" + std::to_string(first) + "th ~ #" + std::to_string(last) +
                                       "th blocks of the chip will located at the same location of the image "
                                       "file.\n");
  }
}

// A start past the limit falls back to 0. A total that is absent, zero or too large becomes what
// is left: 1024 - 100 = 924. With the move on, the image size caps it as well: from 100 with 500
// image blocks gives 500, while from 900 with 300 image blocks gives 1024 - 900 = 124. In 32 bits,
// 32 + 0xFFFFFFF0 would wrap to 16 and look like a valid end, which the huge totals test.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReadBackWindow,
    ::testing::Values(WindowCase{"defaults", 1024, false, -1, -1, 0, 1024, 1024},
                      WindowCase{"small image", 300, false, -1, -1, 0, 300, 300},
                      WindowCase{"part", 1024, false, 100, 50, 100, 50, 1024},
                      WindowCase{"from beyond the window", 1024, false, 2000, -1, 0, 1024, 1024},
                      WindowCase{"total beyond the window", 1024, false, 100, 1000, 100, 924, 1024},
                      WindowCase{"total zero", 1024, false, 100, 0, 100, 924, 1024},
                      // Without a total the window runs from `from` to the end of the device, not beyond it.
                      WindowCase{"from only", 1024, false, 100, -1, 100, 924, 1024},
                      // A huge total must not wrap into range.
                      WindowCase{"huge total", 1024, false, 32, 0xFFFFFFF0, 32, 992, 1024},
                      WindowCase{"move", 1024, true, 100, 50, 100, 50, 50},
                      WindowCase{"move total zero", 1024, true, 100, 0, 100, 924, 924},
                      WindowCase{"move total zero small image", 500, true, 100, 0, 100, 500, 500},
                      WindowCase{"move total above image", 500, true, 100, 600, 100, 500, 500},
                      WindowCase{"move from beyond the device", 1024, true, 1024, 10, 0, 10, 10},
                      WindowCase{"move huge total", 1024, true, 100, 0xFFFFFFF0, 100, 924, 924},
                      // The window moved by `from` ends at the device's last block.
                      WindowCase{"move from only", 1024, true, 100, -1, 100, 924, 924},
                      WindowCase{"move from only small image", 300, true, 900, -1, 900, 124, 124}),
    [](const auto& info) {
      // GoogleTest does not accept spaces in parameter names, so "move from only" becomes
      // "move_from_only". The names must also stay unique within the suite.
      std::string n = info.param.name;
      for (char& ch : n) ch = ch == ' ' ? '_' : ch;
      return n;
    });

// ---- Pages and translation ----

TEST_F(ReadBackTest, PagesOutsideTheReadWindowComeBackNull) {
  // The window is chip blocks 100 to 149, and the reads below touch the blocks on either side of
  // both ends.
  host.SetValue("BBM RB: Read Chip Blocks From", 100);
  host.SetValue("BBM RB: Total Read Blocks", 50);
  BBMgr_ReadBack* s = Build(Rb(&host));
  rt.ClearDebugText();
  EXPECT_EQ(Read(s, 99, 0), nullptr);
  // Also null, but it adds no message: the text expected below names block 99 once for these two
  // reads.
  EXPECT_EQ(Read(s, 99, 3), nullptr);
  EXPECT_EQ(Read(s, 100, 0), PageAt(s, 100, 0));
  EXPECT_EQ(Read(s, 149, 3), PageAt(s, 149, 3));
  EXPECT_EQ(Read(s, 150, 0), nullptr);
  EXPECT_EQ(rt.DebugText(),
            "PageDataGetRead Block #99 over range A\nPageDataGetRead Block #150 over range A\n");
  // PageDataGet gives the same page to every socket.
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
  uint8_t* data[4] = {};
  s->PageDataGet(120, 2, mode, data, m_window);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  for (uint8_t* p : data) EXPECT_EQ(p, PageAt(s, 120, 2));
  // The array still holds the pointers of the previous call, so the nulls expected next show that
  // the scheme overwrites them.
  s->PageDataGet(150, 2, mode, data, m_window);
  for (uint8_t* p : data) EXPECT_EQ(p, nullptr);
  // Without the move the translation is the identity.
  EXPECT_EQ(Translate(s, 120), (Phys{120, 120, 120, 120}));

  // Moved: image block k is chip block 100 + k, and image blocks from the total on are not read.
  host.SetValue("BBM RB: Move Read Blocks", 1);
  // The move setting takes effect only in a newly initialised scheme.
  Destroy(s);
  s = Build(Rb(&host));
  rt.ClearDebugText();
  // Pages are still addressed by image block. The shift by 100 shows up only in the translation
  // checked below.
  EXPECT_EQ(Read(s, 0, 0), PageAt(s, 0, 0));
  EXPECT_EQ(Read(s, 49, 3), PageAt(s, 49, 3));
  EXPECT_EQ(Read(s, 50, 0), nullptr);
  EXPECT_EQ(rt.DebugText(), "PageDataGetRead Block #50 over range B\n");
  EXPECT_EQ(Translate(s, 0), (Phys{100, 100, 100, 100}));
  EXPECT_EQ(Translate(s, 49), (Phys{149, 149, 149, 149}));
}

TEST_F(ReadBackTest, PagesOutsideTheHostWindowAreRefusedAtBothEnds) {
  BBMgr_ReadBack* s = Build(Rb(&host));
  const uint32_t block_bytes = 4 * s->m_page_sz_bytes;
  // The host's window covers image blocks 2 and 3 only.
  ImagePageInfo w{};
  // A block is 4 * 20 = 80 bytes, so this window holds image bytes 160 to 319, and `img_offset`
  // says where in the image its first byte belongs.
  w.beg_data_p = m_image.data() + 2 * block_bytes;
  w.end_data_p = m_image.data() + 4 * block_bytes - 1;
  w.img_offset = 2 * block_bytes;
  uint8_t* buf = nullptr;
  s->PageDataGetRead(2, 0, buf, w);
  EXPECT_EQ(buf, w.beg_data_p);
  s->PageDataGetRead(3, 3, buf, w);
  // Block 3, page 3 fills bytes 300 to 319, the last page that fits.
  EXPECT_EQ(buf, w.end_data_p + 1 - s->m_page_sz_bytes);
  // Block 1 is tried at page 3, bytes 140 to 159, which end right before the window. Block 4, page
  // 0 starts at byte 320, right after it.
  for (uint32_t blk : {1u, 4u, 1000u}) {
    sim::HostError e = Raised([&] { s->PageDataGetRead(blk, blk == 1 ? 3 : 0, buf, w); });
    EXPECT_EQ(e.code, 40u) << blk;
    EXPECT_FALSE(e.has_text);
    BadBlockMgr::DATA_MODE_E mode{};
    uint8_t* data[4] = {};
    e = Raised([&] { s->PageDataGet(blk, 0, mode, data, w); });
    EXPECT_EQ(e.code, 40u) << blk;
  }
  // A window that ends one byte short of the page.
  w.end_data_p -= 1;
  // The page's last byte is 319 and the window now ends at 318, so a partly covered page is
  // refused as well.
  EXPECT_EQ(Raised([&] { s->PageDataGetRead(3, 3, buf, w); }).code, 40u);
  // The host's window is checked before the read window: a page outside both is refused.
  host.SetValue("BBM RB: Read Chip Blocks From", 100);
  Destroy(s);
  s = Build(Rb(&host));
  // Block 4 also lies below the read window, which alone would give a null page. The error shows
  // which check comes first.
  EXPECT_EQ(Raised([&] { s->PageDataGetRead(4, 0, buf, w); }).code, 40u);
}

TEST_F(ReadBackTest, BlockBadOnOneSocketIsReadOnNone) {
  host.SetValue("BBM RB: Move Read Blocks", 1);
  // No total is set, so the window runs from chip block 10 to the end of the device, and image
  // block k is chip block k + 10.
  host.SetValue("BBM RB: Read Chip Blocks From", 10);
  BBMgr_ReadBack* s = Build(Rb(&host));
  // Chip block 15 is bad on DUT 2, chip block 17 on DUTs 0 and 3. No socket is failed.
  EXPECT_FALSE(Scan(s, BadLists{{{17}, {}, {15}, {17}}}));
  EXPECT_TRUE(host.FailReports().empty());
  rt.ClearDebugText();
  // Only the bad socket's entry is 0; the other three keep the real block number.
  EXPECT_EQ(Translate(s, 5), (Phys{15, 15, 0, 15}));
  EXPECT_EQ(Translate(s, 7), (Phys{0, 17, 17, 0}));
  EXPECT_EQ(Translate(s, 6), (Phys{16, 16, 16, 16}));
  EXPECT_EQ(rt.DebugText(),
            "BlockNumTranslate Bad block at dut #2, block #15\n"
            "BlockNumTranslate Bad block at dut #0, block #17\n"
            "BlockNumTranslate Bad block at dut #3, block #17\n");
  rt.ClearDebugText();
  EXPECT_EQ(Read(s, 5, 0), nullptr);
  EXPECT_EQ(Read(s, 5, 1), nullptr);
  EXPECT_EQ(Read(s, 7, 0), nullptr);
  EXPECT_EQ(Read(s, 6, 0), PageAt(s, 6, 0));
  // One bad socket is enough to withhold the page from all four. The message names the first bad
  // socket only, so DUT 3 is not listed for block 17, and the second page of block 5 adds no line.
  // The translation above names each bad socket.
  EXPECT_EQ(rt.DebugText(),
            "PageDataGetRead Bad block at dut #2, block #15\n"
            "PageDataGetRead Bad block at dut #0, block #17\n");

  // Reading bad blocks too: every block is read on every socket.
  host.SetValue("BBM RB: Read Bad Blocks", 1);
  Destroy(s);
  s = Build(Rb(&host));
  // The rebuilt scheme needs the scan again, with the same bad blocks, so that the difference
  // comes from the setting alone.
  Scan(s, BadLists{{{17}, {}, {15}, {17}}});
  rt.ClearDebugText();
  EXPECT_EQ(Translate(s, 5), (Phys{15, 15, 15, 15}));
  EXPECT_EQ(Read(s, 5, 0), PageAt(s, 5, 0));
  EXPECT_EQ(Read(s, 7, 0), PageAt(s, 7, 0));
  EXPECT_EQ(rt.DebugText(), "");
}

TEST_F(ReadBackTest, NoSocketIsEverFailed) {
  BBMgr_ReadBack* s = Build(Rb(&host));
  // Drops the banner and report, so the empty log expected below speaks for the scan alone.
  host.ClearEventLog();
  // Block 0 bad and more bad blocks than the device allows: no line, no report, no stop.
  std::vector<uint32_t> bad;
  for (uint32_t b = 0; b < 30; ++b) bad.push_back(b);
  EXPECT_FALSE(Scan(s, BadLists{{bad, {0}, {}, {}}}));
  EXPECT_TRUE(host.EventLog().empty());
  EXPECT_TRUE(host.FailReports().empty());
}

// ---- Mark descriptor ----

TEST_F(ReadBackTest, MarkStyleBuildsADescriptorWithOneCompareCode) {
  host.SetValue("BBM RB: BB Mark Style", 3);
  host.SetValue("BBM RB: BB Mark Location", 5);
  // Taken before the scheme exists, so the later difference is what building it allocated.
  const uint64_t before = host.LiveBufferBytes();
  BBMgr_ReadBack* s = Build(Rb(&host, 1024, 1024, 16));
  ASSERT_TRUE(s->HasSpecialBBmark());
  const uint16_t* codes = s->GetSpecialBBmark();
  ASSERT_NE(codes, nullptr);
  // There are 17 entries for 16 spare words: 0 before the mark's location, the style at index 5,
  // and 15 from there on, including one entry past the last spare word.
  const std::vector<uint16_t> want = {0, 0, 0, 0, 0, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
  EXPECT_EQ(std::vector<uint16_t>(codes, codes + want.size()), want);
  // One host buffer of two bytes per spare word and 20 more.
  EXPECT_EQ(host.LiveBufferBytes() - before, 2u * 16 + 20);
  const std::vector<std::string> log = host.EventLog();
  // Entry 7 is the first after the seven banner lines, so the mark line comes between the banner
  // and the report.
  ASSERT_GT(log.size(), 8u);
  EXPECT_EQ(log[7], "BB mark located at #5th of spare area, style is 0x3\n");
  EXPECT_EQ(log[8], "\nAccording the default settings and/or the special feature settings, \n");
  Destroy(s);
  EXPECT_EQ(host.LiveBufferBytes(), before);
  EXPECT_TRUE(host.CheckLeaks().empty());

  // The last spare word, and a style of several bits.
  host.SetValue("BBM RB: BB Mark Style", 0x1C);
  host.SetValue("BBM RB: BB Mark Location", 15);
  host.ClearEventLog();
  // With the mark in the last spare word, the style sits at index 15 and just the one extra entry,
  // index 16, follows it.
  s = Build(Rb(&host, 1024, 1024, 16));
  EXPECT_EQ(s->GetSpecialBBmark()[15], 0x1C);
  EXPECT_EQ(s->GetSpecialBBmark()[14], 0);
  EXPECT_EQ(s->GetSpecialBBmark()[16], 15);
  EXPECT_EQ(host.EventLog()[7], "BB mark located at #15th of spare area, style is 0x1C\n");
  Destroy(s);

  // Style 0 is the algorithm's own test; the location is then not needed.
  host.SetValue("BBM RB: BB Mark Style", 0);
  // The missing location raises nothing here, whereas with a nonzero style it is refused.
  host.Remove("BBM RB: BB Mark Location");
  s = Build(Rb(&host, 1024, 1024, 16));
  EXPECT_FALSE(s->HasSpecialBBmark());
  EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
}

TEST_F(ReadBackTest, MarkStyleWithoutAValidLocationIsRefused) {
  struct Case {
    // When false, the setting is removed from the host and `loc` is not used.
    bool present;
    uint32_t loc;
    const char* text;
  } cases[] = {
      {false, 0, "'BBM RB: BB Mark Location' missed"},
      {true, 16, "'BBM RB: BB Mark Location' has bad value"},
      {true, 0xFFFFFFFF, "'BBM RB: BB Mark Location' has bad value"},
  };
  // With 16 spare words the valid locations are 0 to 15, so 16 is the first one refused.
  // 0xFFFFFFFF would be -1 as a signed number and could slip under an upper bound.
  host.SetValue("BBM RB: BB Mark Style", 1);
  for (const Case& c : cases) {
    if (c.present) {
      host.SetValue("BBM RB: BB Mark Location", c.loc);
    } else {
      host.Remove("BBM RB: BB Mark Location");
    }
    sim::HostError e = Raised([&] { Build(Rb(&host, 1024, 1024, 16)); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.file, "..\\BBMgr_ReadBack");
    // Build raised an error and returned no pointer, so the half-initialised scheme is reached
    // through the fixture's list. It must be destroyed before the leak check and before the next
    // case.
    Destroy(m_live.back());
    EXPECT_TRUE(host.CheckLeaks().empty());
  }
  EXPECT_EQ(PoolBlocks(), 0u);
}

TEST_F(ReadBackTest, DestructorNamesTheScheme) {
  Destroy(Build(Rb(&host)));
  // The derived destructor runs before the base's, so the two lines must appear together in this
  // order. Other debug text may surround them.
  EXPECT_NE(rt.DebugText().find("BBMgr_ReadBack: dtor\nBadBlockMgr: dtor\n"), std::string::npos);
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
}  // namespace bbm_test
