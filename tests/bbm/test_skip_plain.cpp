// The plain skip schemes: registration and lifetime, what each does on this build's device, where
// each socket's logical blocks land, the block counts, the mark descriptors, the required-good and
// private-area settings, the pages that get no data, the blank-page drop, the block-0 rules, the
// program selection of "Block 0 Only" and the file system's block checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/BBMgr_Block0Only.h"
#include "bbm/BBMgr_PKW_SDKR2A.h"
#include "bbm/BBMgr_Pendrak_Nav_Skip.h"
#include "bbm/BBMgr_SKIP_OMAP4RZ6400.h"
#include "bbm/BBMgr_Skip_BBMark.h"
#include "bbm/BBMgr_Skip_BCH24EC.h"
#include "bbm/BBMgr_Skip_Kelvora.h"
#include "bbm/BBMgr_Skip_MLC.h"
#include "bbm/BBMgr_Skip_MLC2.h"
#include "bbm/BBMgr_Skip_MLC3.h"
#include "bbm/BBMgr_Skip_MLC4.h"
#include "bbm/BBMgr_Skip_MLC5.h"
#include "bbm/BBMgr_Skip_Monahans_ECC.h"
#include "bbm/BBMgr_Skip_PrivateArea.h"
#include "bbm/BBMgr_Skip_RGB.h"
#include "bbm/BBMgr_Skip_with_Check_image_ECC.h"
#include "bbm/BBMgr_Sorvik_Nav_Skip.h"
#include "test_bbm_fixture.h"

namespace bbm_test {
namespace {

using Phys = std::array<uint32_t, 4>;
using BadLists = std::array<std::vector<uint32_t>, 4>;
// BlockNumTranslate stores this value for a socket that has no place left for a logical block.
// NthGood returns it in the same situation, so expected and actual results compare directly.
constexpr uint32_t kNo = BadBlockMgr::NO_BLOCK;

// Test geometries beside this build's device.
BB_SCHEME_PARAMS Geometry(FlashProgAPI* host, uint32_t blocks, uint32_t pages, uint32_t max, uint32_t main,
                          uint32_t spare, uint8_t width) {
  // `blocks` fills both the device's and the image's block count, so the image is as large as the
  // device. A test that wants a smaller image lowers img_blocks afterwards, as the private area
  // test does.
  return BB_SCHEME_PARAMS{blocks, blocks, pages, max, main, spare, host, width, 0, 0, 0, 0, 0};
}
// Large pages: 64 blocks of 4 pages of 2,048 + 64 words, at most 4 bad.
BB_SCHEME_PARAMS LargeX16(FlashProgAPI* host) {
  // With 4 of the 64 blocks allowed to be bad, 60 logical blocks remain, 0 to 59. A page with its
  // spare words takes 2,112 x 2 = 4,224 bytes here, and 2,112 bytes on the 8-bit twin below.
  return Geometry(host, 64, 4, 4, 2048, 64, 16);
}
BB_SCHEME_PARAMS LargeX8(FlashProgAPI* host) {
  return Geometry(host, 64, 4, 4, 2048, 64, 8);
}

// Params turns a value into a geometry, Accepts says which schemes take it, and GeoName words it
// for failure messages. GeoName and Params treat anything but the first two values as
// GEO_LARGE_X8, so a new value needs a branch in both.
enum GEO_E { GEO_BUILD, GEO_LARGE_X16, GEO_LARGE_X8 };
const char* GeoName(GEO_E g) {
  return g == GEO_BUILD ? "build device" : g == GEO_LARGE_X16 ? "large x16" : "large x8";
}

// What each scheme is: its registry entry, its class, where it stands and what it does.
enum BASE_E { BASE_FAMILY, BASE_SKIP };
// Selects the formula in ExpectedCount. With an image as large as this build's device, COUNT_SKIP
// gives 1024 - 20 = 1004 blocks and COUNT_DEVICE all 1024. COUNT_PRIVATE gives the private area
// setting, unless the image is smaller.
enum COUNT_E { COUNT_SKIP, COUNT_PRIVATE, COUNT_DEVICE };
struct Scheme {
  uint32_t id;
  const char* name;
  const char* file;
  // A reference is enough because type_info objects live until the program ends. The lifetime test
  // compares it with the dynamic type of the object the registry built.
  const std::type_info& type;
  BASE_E base;
  const char* dtor;  // its own destructor line
  COUNT_E count;
  // True when logical block 0 stays on physical block 0 even if that block is bad. The other
  // logical blocks still follow the skip rule.
  bool fixed_block0;
  const char* refusal_on_build;  // Initialize on this build's device; null: accepted
  // Usually the scheme's own file. "Skip BCH24-EC" raises with the file of BBMgr_Skip instead, and
  // "Block 0 Only" answers NO_BLOCK without raising, which the null stands for.
  const char* raise_file;        // the file a walk beyond the device raises 40 with; null: none
};

// This text and the next are compared character by character with what the schemes raise, so their
// spelling is part of the expected result.
constexpr const char* kLargeOnly = "Only Large page devices supportted by this BBM now";
constexpr const char* kWidth = "device data width specified niether 16 nor 8!?";

// Most tests walk this table and branch on its columns, so a new row is at once covered by the
// registration, count, translation and socket checks. A scheme with rules of its own also needs an
// entry in the id lists that some of those tests skip.
const Scheme kSchemes[] = {
    {0x3c, "Skip with Specail Bad Block Mark", "..\\BBMgr_Skip_BBMark", typeid(BBMgr_Skip_BBMark),
     BASE_FAMILY, "BBMgr_Skip_BBMark: dtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_Skip_BBMark"},
    {0x58, "Skip_Kelvora", "..\\BBMgr_Skip_Kelvora", typeid(BBMgr_Skip_Kelvora), BASE_FAMILY,
     "BBMgr_Skip_Kelvora: dtor\n", COUNT_SKIP, false, kLargeOnly, "..\\BBMgr_Skip_Kelvora"},
    {0x5e, "Skip with Required Good Blocks", "..\\BBMgr_Skip_RGB", typeid(BBMgr_Skip_RGB), BASE_FAMILY,
     "BBMgr_Skip_RGB: dtor\n", COUNT_SKIP, false, kLargeOnly, "..\\BBMgr_Skip_RGB"},
    {0x62, "Skip Bad Blocks for MLC", "..\\BBMgr_Skip_MLC", typeid(BBMgr_Skip_MLC), BASE_FAMILY,
     "BBMgr_Skip_MLC: dtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_Skip_MLC"},
    {0x6b, "Skip Bad Blocks within PrivateArea", "..\\BBMgr_Skip_PrivateArea", typeid(BBMgr_Skip_PRA),
     BASE_FAMILY, "BBMgr_Skip_PRA: dtor\n", COUNT_PRIVATE, false, kLargeOnly, "..\\BBMgr_Skip_PrivateArea"},
    {0x17, "Pendrak Navigation Skip", "..\\BBMgr_Pendrak_Nav_Skip", typeid(BBMgr_Pendrak_Nav_Skip),
     BASE_FAMILY, "BBMgr_Pendrak_Nav_Skip: dtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_Pendrak_Nav_Skip"},
    {0x8a, "Skip bad blocks MLC2", "..\\BBMgr_Skip_MLC2", typeid(BBMgr_Skip_MLC2), BASE_FAMILY,
     "BBMgr_Skip_MLC2: dtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_Skip_MLC2"},
    {0xb0, "Skip bad blocks MLC4", "..\\BBMgr_Skip_MLC4", typeid(BBMgr_Skip_MLC4), BASE_FAMILY,
     "BBMgr_Skip_MLC4: dtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_Skip_MLC4"},
    {0xba, "Skip bad blocks MLC5", "..\\BBMgr_Skip_MLC5", typeid(BBMgr_Skip_MLC5), BASE_FAMILY,
     "BBMgr_Skip_MLC5: dtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_Skip_MLC5"},
    {0x96, "Sorvik Navigation large blocks", "..\\BBMgr_Sorvik_Nav_Skip", typeid(BBMgr_Sorvik_Nav_Skip),
     BASE_FAMILY, "BBMgr_Sorvik_Nav_Skip: dtor\n", COUNT_SKIP, false, kWidth, "..\\BBMgr_Sorvik_Nav_Skip"},
    {0x8b, "Skip bad blocks MLC3", "..\\BBMgr_Skip_MLC3", typeid(BBMgr_Skip_MLC3), BASE_FAMILY,
     "BBMgr_Skip_MLC3: dtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_Skip_MLC3"},
    {0x92, "PKW File System for SDKR2A", "..\\BBMgr_PKW_SDKR2A", typeid(BBMgr_PKW_SDKR2A), BASE_FAMILY,
     "BBMgr_PKW_SDKR2A:\tdtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_PKW_SDKR2A"},
    {0xc0, "Skip With Monahans ECC", "..\\BBMgr_Skip_Monahans_ECC", typeid(BBMgr_Skip_Monahans_ECC),
     BASE_FAMILY, "BBMgr_Skip_Monahans_ECC: dtor\n", COUNT_SKIP, false, nullptr,
     "..\\BBMgr_Skip_Monahans_ECC"},
    {0xd1, "Block 0 Only", "..\\BBMgr_Block0Only", typeid(BBMgr_Block0OnlyType), BASE_SKIP,
     "BBMgr_Block0OnlyType: dtor\n", COUNT_DEVICE, false, nullptr, nullptr},
    {0xfb, "Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC", typeid(BBMgr_Skip_BCH24EC), BASE_SKIP,
     "BBMgr_Skip_BCH24EC: dtor\n", COUNT_SKIP, false, nullptr, "..\\BBMgr_Skip"},
    {0xfe, "Skip with Check image ECC", "..\\BBMgr_Skip_with_Check_image_ECC",
     typeid(BBMgr_Skip_with_Check_image_ECC), BASE_SKIP, "BBMgr_Skip_with_Check_image_ECC: dtor\n",
     COUNT_SKIP, true, nullptr, "..\\BBMgr_Skip_with_Check_image_ECC"},
    {0xe4, "SKIP OMAP4RZ6400", "..\\BBMgr_SKIP_OMAP4RZ6400", typeid(BBMgr_SKIP_OMAP4RZ6400), BASE_SKIP,
     "BBMgr_SKIP_OMAP4RZ6400: dtor\n", COUNT_SKIP, true, nullptr, "..\\BBMgr_SKIP_OMAP4RZ6400"},
};

std::string FileOf(uint32_t id) {
  for (const Scheme& sc : kSchemes) {
    if (sc.id == id) return sc.file;
  }
  return "";
}

// The (l+1)-th block of the device that is not in `bad`.
uint32_t NthGood(const std::vector<uint32_t>& bad, uint32_t l, uint32_t blocks) {
  uint32_t good = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    // The search does not depend on the order of `bad`, so a test can report blocks unsorted, such
    // as {20, 11, 15, 10}, and still get the right expectation.
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    // `good` holds the number of good blocks before b, so the match falls on the block with
    // exactly l good ones below it. With bad {12}, l = 12 finds 0 to 11 counted before it and
    // returns 13.
    if (good++ == l) return b;
  }
  // Reached when the device has no more than l good blocks, for example l = 59 on 64 blocks of
  // which 5 are bad.
  return kNo;
}

// The codes of a descriptor up to and including its end code.
std::vector<uint16_t> CodesOf(BadBlockMgr* s, size_t max = 256) {
  std::vector<uint16_t> out;
  const uint16_t* c = s->GetSpecialBBmark();
  // A scheme without its own descriptor returns null and yields an empty list, which equals no
  // expected descriptor.
  if (c == nullptr) return out;
  // The limit keeps the read finite when the end code is absent. The result then lacks the end
  // code, and the comparison fails instead of running on through memory.
  for (size_t k = 0; k < max; ++k) {
    out.push_back(c[k]);
    if (c[k] == BBMARK_CODE_END) break;
  }
  return out;
}
// `length` codes, all 0 but the listed ones and the end code.
std::vector<uint16_t> Codes(size_t length, std::vector<std::pair<size_t, uint16_t>> set) {
  std::vector<uint16_t> v(length, 0);
  // `length` counts the end code: Codes(32, ...) leaves positions 0 to 30 for marks and puts the
  // end at 31. The listed codes are written afterwards, so one at the last position would
  // overwrite the end code.
  v.back() = BBMARK_CODE_END;
  for (auto [k, c] : set) v[k] = c;
  return v;
}

class SkipPlainTest : public BbmTest {
 protected:
  void SetUp() override {
    BbmTest::SetUp();
    // The settings the schemes require, at values every geometry here accepts.
    host.SetValue("Bad Block Marker Offset", 2);
    // A size of 0 makes the required range empty, so by default no reported bad block falls into
    // it. Tests of the range set both values again before they build the scheme.
    host.SetValue("Required good block area: Start block", 0);
    host.SetValue("Required good block area: Number of blocks", 0);
    // Must not exceed device blocks less allowed bad blocks, or the private area scheme refuses to
    // initialise. The large geometries allow 60. ExpectedCount has the same 40 written in, so the
    // two change together.
    host.SetValue("Blocks of Private Area", 40);
  }

  BB_SCHEME_PARAMS Params(GEO_E g) {
    return g == GEO_BUILD ? BuildDevice(&host) : g == GEO_LARGE_X16 ? LargeX16(&host) : LargeX8(&host);
  }
  // The scheme with `id`, built through the registry as the algorithm builds it.
  BadBlockMgr* Select(uint32_t id, BB_SCHEME_PARAMS p) {
    // Construct picks the class from this setting, so it has to be stored before the call.
    host.SetValue("Bad block handling type", id);
    return Keep(BadBlockMgr::Construct(&p, nullptr));
  }
  // Selected, initialised, with DUT i's bad blocks `bad[i]` reported in order.
  BadBlockMgr* Scanned(uint32_t id, BB_SCHEME_PARAMS p, const BadLists& bad) {
    BadBlockMgr* s = Select(id, p);
    // The order matters: the scheme must be initialised before it takes bad blocks, and
    // NewDevicesNotify starts the new set of devices that the reports then belong to.
    s->Initialize();
    s->NewDevicesNotify();
    // Bit i of the mask stands for DUT i. BadBlocksReadNotify is left to the caller, so a test can
    // translate with more bad blocks than allowed, before the check that would fail the socket.
    for (int i = 0; i < 4; ++i) Report(s, static_cast<uint16_t>(1u << i), bad[i]);
    return s;
  }
  static Phys Translate(BadBlockMgr* s, uint32_t logical) {
    // One entry for each DUT, in DUT order. They start at 0, so an entry that the scheme leaves
    // alone reads as block 0, not as NO_BLOCK.
    Phys phys{};
    s->BlockNumTranslate(logical, phys.data());
    return phys;
  }
  // Whether `id` accepts geometry g.
  static bool Accepts(const Scheme& sc, GEO_E g) {
    // On this build's device the table's refusal text decides. Its 1,024-word pages are too small
    // for the large-page schemes, and its 16-bit width is refused by 0x96.
    if (g == GEO_BUILD) return sc.refusal_on_build == nullptr;
    if (g == GEO_LARGE_X16) return sc.id != 0x96;  // 8-bit devices only
    return true;
  }
  uint32_t ExpectedCount(const Scheme& sc, const BB_SCHEME_PARAMS& p) {
    if (sc.count == COUNT_DEVICE) return std::min(p.dev_blocks, p.img_blocks);
    // The 40 is the value SetUp stores. A test that changes "Blocks of Private Area" cannot use
    // this function for that scheme.
    if (sc.count == COUNT_PRIVATE) return std::min(p.img_blocks, 40u);
    return std::min(p.img_blocks, p.dev_blocks - p.blk_bad_max);
  }

  // An image of `blocks` blocks in the scheme's page stride, each byte its own.
  void MakeImage(const BB_SCHEME_PARAMS& p, uint32_t blocks) {
    const uint32_t page_bytes = (p.main_words + p.spare_words) * (p.data_width / 8u);
    image.resize(static_cast<size_t>(blocks) * p.pages_per_blk * page_bytes);
    // Because 7 is odd, 256 bytes in a row all differ before the pattern repeats. No page of more
    // than one byte is therefore all 0xFF, so none can pass for a blank page.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    window.beg_data_p = image.data();
    // The end pointer names the last byte of the image, not the one behind it. Both pointers are
    // set after the resize, which may move the buffer.
    window.end_data_p = image.data() + image.size() - 1;
  }

  std::vector<uint8_t> image;
  // Points into `image`, so the vector must not be resized while a scheme still reads pages
  // through this window. MakeImage sets both together.
  ImagePageInfo window;
};

// ---- Registration and lifetime ----

TEST_F(SkipPlainTest, EachSchemeIsRegisteredBuiltAsItsClassAndSaysSoWhenDestroyed) {
  const std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  for (const Scheme& sc : kSchemes) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == sc.id; });
    // An ASSERT, because the lines below dereference the iterator and must not run when the id is
    // not registered.
    ASSERT_NE(it, list.end()) << sc.name;
    EXPECT_EQ(it->name, sc.name);
    EXPECT_EQ(it->file, sc.file);

    // The text and the event log are compared as a whole below, so whatever earlier schemes wrote
    // has to go first.
    rt.ClearDebugText();
    host.ClearEventLog();
    BadBlockMgr* s = Select(sc.id, BuildDevice(&host));
    EXPECT_EQ(typeid(*s), sc.type) << sc.name;
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + sc.name});
    EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(s) != nullptr, sc.base == BASE_SKIP) << sc.name;
    EXPECT_EQ(rt.DebugText(), sc.id == 0xd1 ? "BBMgr_Block0OnlyType: construct\n" : "") << sc.name;

    rt.ClearDebugText();
    Destroy(s);
    const std::string skip = sc.base == BASE_SKIP ? "BBMgr_Skip: dtor\n" : "";
    // Destructors run from the derived class to the base. The expected text is the scheme's own
    // line, then the line of BBMgr_Skip if it stands in between, then that of BadBlockMgr.
    EXPECT_EQ(rt.DebugText(), std::string(sc.dtor) + skip + "BadBlockMgr: dtor\n") << sc.name;
    EXPECT_EQ(PoolBlocks(), 0u);
  }
}

TEST_F(SkipPlainTest, OnThisBuildsDeviceEachSchemeRunsOrRefusesAsItsFamilyRequires) {
  for (const Scheme& sc : kSchemes) {
    BadBlockMgr* s = Select(sc.id, BuildDevice(&host));
    if (sc.refusal_on_build == nullptr) {
      s->Initialize();
      EXPECT_EQ(s->NumBlocksProgGet(), sc.count == COUNT_DEVICE ? 1024u : 1004u) << sc.name;
    } else {
      // A refused Initialize leaves an object that still has to be destroyed. The pool and leak
      // checks below run for these schemes too, so whatever was taken before the refusal must also
      // be given back.
      sim::HostError e = Raised([&] { s->Initialize(); });
      EXPECT_EQ(e.code, 553u) << sc.name;
      EXPECT_EQ(e.text, sc.refusal_on_build) << sc.name;
      EXPECT_EQ(e.file, sc.file) << sc.name;
    }
    Destroy(s);
    EXPECT_EQ(PoolBlocks(), 0u) << sc.name;
    EXPECT_TRUE(host.CheckLeaks().empty()) << sc.name;
  }
}

// ---- Translation and counts ----

TEST_F(SkipPlainTest, LogicalBlocksLandOnTheGoodBlocksOfEachSocket) {
  struct Pattern {
    const char* what;
    BadLists bad;
  };
  // Bad blocks from 10 on (below lies the fixed required-good range of one member); the top
  // pattern has as many bad blocks as allowed at the end of the device.
  for (GEO_E g : {GEO_BUILD, GEO_LARGE_X16, GEO_LARGE_X8}) {
    const BB_SCHEME_PARAMS p = Params(g);
    const uint32_t d = p.dev_blocks;
    const uint32_t m = p.blk_bad_max;
    std::vector<uint32_t> top;
    // The last m blocks of the device: 1004 to 1023 on this build's device, 60 to 63 on the large
    // ones. The skip count still fits exactly below them.
    for (uint32_t b = d - m; b < d; ++b) top.push_back(b);
    const Pattern patterns[] = {
        {"none", {}},
        {"scattered", {{{12}, {14, 13}, {}, {20, 11, 15, 10}}}},
        {"top", {{top, {}, {d - 1}, {10, 11}}}},
    };
    for (const Scheme& sc : kSchemes) {
      if (!Accepts(sc, g)) continue;
      for (const Pattern& pat : patterns) {
        BadBlockMgr* s = Scanned(sc.id, p, pat.bad);
        const uint32_t count = ExpectedCount(sc, p);
        EXPECT_EQ(s->NumBlocksProgGet(), count) << sc.name << " on " << GeoName(g);
        EXPECT_EQ(s->NumBlocksReadGet(), count) << sc.name << " on " << GeoName(g);
        // The last logical block sure to have a place on each socket. "Block 0 Only" counts all
        // 1024 blocks but is tried only up to 1003 here, and the private area scheme ends at 39.
        const uint32_t last_in_reach = std::min(count, d - m) - 1;
        // The values around 10 lie before, on and after the scattered bad blocks, where a count
        // wrong by one shows. Logical 12 must give 13, 12, 12 and 14 on the four DUTs, and logical
        // 13 must give 14, 15, 13 and 16.
        for (uint32_t l : {0u, 9u, 10u, 11u, 12u, 13u, 20u, last_in_reach}) {
          Phys want{};
          for (int i = 0; i < 4; ++i) want[i] = sc.fixed_block0 && l == 0 ? 0 : NthGood(pat.bad[i], l, d);
          EXPECT_EQ(Translate(s, l), want)
              << sc.name << " on " << GeoName(g) << ", " << pat.what << ", " << l;
        }
        Destroy(s);
      }
    }
  }
}

TEST_F(SkipPlainTest, AWalkBeyondTheDeviceStopsTheJobExceptForBlock0Only) {
  // DUT 1 has one bad block more than allowed: its last logical block has no place left.
  const BB_SCHEME_PARAMS p = LargeX8(&host);
  // DUT 1 keeps only the 59 good blocks 0 to 58, which hold logical 0 to 58. Logical 59 is the
  // first without a place, though the block count still includes it.
  const BadLists bad = {{{}, {59, 60, 61, 62, 63}, {}, {}}};
  for (const Scheme& sc : kSchemes) {
    BadBlockMgr* s = Scanned(sc.id, p, bad);
    const uint32_t last = 59;  // 64 blocks less 4 allowed bad, less one
    if (sc.raise_file == nullptr) {
      // DUT 1 gets NO_BLOCK and the other DUTs still get their blocks. Logical 63 is tried as
      // well, since this scheme counts the whole device and does not stop at 59.
      EXPECT_EQ(Translate(s, last), (Phys{59, kNo, 59, 59})) << sc.name;
      EXPECT_EQ(Translate(s, 63), (Phys{63, kNo, 63, 63})) << sc.name;
    } else {
      sim::HostError e = Raised([&] { Translate(s, last); });
      EXPECT_EQ(e.code, 40u) << sc.name;
      EXPECT_FALSE(e.has_text) << sc.name;
      EXPECT_EQ(e.file, sc.raise_file) << sc.name;
      // A socket out of the job does not stop the others.
      SetActive(0xD);
      // 0xD clears bit 1, so DUT 1 no longer takes part and its missing block raises nothing. The
      // private area scheme answers 59 as well, so its count of 40 does not limit the translation.
      EXPECT_EQ(Translate(s, last)[0], 59u) << sc.name;
      // All four DUTs go back into the job. The next scheme would otherwise not raise, as DUT 1 is
      // the one that runs out of blocks.
      SetActive(0xF);
    }
    Destroy(s);
  }
}

// ---- The per-socket checks after a scan ----

TEST_F(SkipPlainTest, SocketChecksAfterAScan) {
  struct Case {
    const char* what;
    // Messages number the sockets backwards: DUT 0 is Skt4 and DUT 3 is Skt1. The lines still come
    // in DUT order, so Skt2 stands before Skt1.
    BadLists bad;
    // Start 28 and size 3 cover blocks 28 to 30. Bad block 30 on DUT 2 is therefore the last one
    // inside the area.
    uint32_t area_start, area_size;
    std::vector<std::string> lines;  // of every scheme that checks block 0
    // For the scheme that does not check block 0. In the last case DUT 3 has blocks 0 and 29 bad:
    // a scheme that checks block 0 names only that, while this one goes on to the required area.
    std::vector<std::string> lines_without_block0;
  } cases[] = {
      {"block 0", {{{}, {0}, {}, {}}}, 0, 0, {"Block 0 is bad on Skt3"}, {}},
      {"too many",
       {{{11, 12, 13, 14, 15, 16}, {}, {}, {}}},
       0,
       0,
       {"To many bad blocks on Skt4, need:6 blocks"},
       {"To many bad blocks on Skt4, need:6 blocks"}},
      {"required area",
       {{{}, {}, {12, 30}, {0, 29}}},
       28,
       3,
       {"Bad block in Required good block area on Skt2", "Block 0 is bad on Skt1"},
       {"Bad block in Required good block area on Skt2", "Bad block in Required good block area on Skt1"}},
  };
  for (const Scheme& sc : kSchemes) {
    if (sc.id == 0x58 || sc.id == 0x5e || sc.id == 0x92) continue;  // their own rules: below
    for (const Case& c : cases) {
      host.SetValue("Required good block area: Start block", c.area_start);
      host.SetValue("Required good block area: Number of blocks", c.area_size);
      BadBlockMgr* s = Scanned(sc.id, LargeX8(&host), c.bad);
      // Building the scheme logs its name, so the log is emptied here to leave only the lines of
      // the checks.
      host.ClearEventLog();
      host.ClearFailReports();
      // False lets the job go on: at least two sockets are still good in each case.
      EXPECT_FALSE(s->BadBlocksReadNotify()) << sc.name << ", " << c.what;
      const auto& want = sc.id == 0xfe ? c.lines_without_block0 : c.lines;
      EXPECT_EQ(host.EventLog(), want) << sc.name << ", " << c.what;
      // A socket is failed once for each line, even when it breaks two rules, as DUT 3 does in the
      // last case.
      EXPECT_EQ(host.FailReports().size(), want.size()) << sc.name << ", " << c.what;
      for (const auto& r : host.FailReports()) {
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.data, 1u);
      }
      Destroy(s);
      // Brings the failed sockets back, so that the next case starts with all four again.
      host.ResetSockets();
    }
  }
}

TEST_F(SkipPlainTest, FixedBlock0TakesTheImagesFirstBlockWhateverItsState) {
  struct Case {
    uint32_t id;
    bool block0_checked;
    bool bbm_style_erase;
  } cases[] = {{0xfe, false, true}, {0xe4, true, false}};
  for (const Case& c : cases) {
    // DUT 2 has blocks 0 and 3 bad. The first shows the fixed place of logical 0, and the second
    // shows that the skip rule still holds above it.
    BadBlockMgr* s = Scanned(c.id, BuildDevice(&host), {{{}, {}, {0, 3}, {}}});
    host.ClearEventLog();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    if (c.block0_checked) {
      EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Block 0 is bad on Skt2"});
      EXPECT_EQ(host.FailReports(), (std::vector<sim::SimHost::FailReport>{{AlgorithmTypes::READ, 4, 0, 1}}));
    } else {
      EXPECT_TRUE(host.EventLog().empty());
      EXPECT_TRUE(host.FailReports().empty());
    }
    // Logical 0 stays on block 0; logical 1 passes the bad block 0 and lands on block 2.
    EXPECT_EQ(Translate(s, 0), (Phys{0, 0, 0, 0}));
    EXPECT_EQ(Translate(s, 1), (Phys{1, 1, 2, 1}));
    // The good blocks of DUT 2 are 1, 2, 4 and so on. Logical 2 takes the third of them, block 4.
    // Block 1 would be the place of logical 0, which sits on block 0, so block 1 stays unused on
    // that DUT.
    EXPECT_EQ(Translate(s, 2), (Phys{2, 2, 4, 2}));
    EXPECT_EQ(s->NeedBBMStyleErase(), c.bbm_style_erase);
    Destroy(s);
    host.ResetSockets();
    host.ClearFailReports();
  }
  // The others keep the default.
  for (const Scheme& sc : kSchemes) {
    if (sc.fixed_block0) continue;
    BadBlockMgr* s = Select(sc.id, BuildDevice(&host));
    EXPECT_FALSE(s->NeedBBMStyleErase()) << sc.name;
    Destroy(s);
  }
}

// ---- Mark descriptors ----

TEST_F(SkipPlainTest, MarkDescriptorsSayWhereEachFamilyMarksItsBadBlocks) {
  constexpr uint16_t W = BBMARK_CODE_WORD_ALL, L = BBMARK_CODE_LOW_ALL, LA = BBMARK_CODE_LOW_ANY,
                     H = BBMARK_CODE_HIGH_ALL;
  struct Case {
    uint32_t id;
    uint8_t width;
    int offset;  // "Bad Block Marker Offset"
    // On 16-bit devices the value picks the part of the word to compare: absent or 0 the whole
    // word, 1 the low byte, 2 the high byte, 3 nothing.
    int masks;   // "Bad Block Mark Masks"; -1 absent
    // A code's position is the position it compares, and 0 means not compared. 0x3c marks
    // positions 0, 5 and the configured offset. With offset 2 an 8-bit device gets all three, a
    // 16-bit device only 0 and 5.
    std::vector<uint16_t> codes;
  } cases[] = {
      {0x3c, 8, 9, -1, Codes(32, {{0, L}, {5, L}, {9, L}})},
      {0x3c, 8, 2, 2, Codes(32, {{0, L}, {2, L}, {5, L}})},  // bytes ignore the mask setting
      {0x3c, 16, 2, 0, Codes(32, {{0, W}, {5, W}})},         // words 1 to 4 are never compared
      {0x3c, 16, 7, -1, Codes(32, {{0, W}, {5, W}, {7, W}})},
      {0x3c, 16, 7, 1, Codes(32, {{0, L}, {5, L}, {7, L}})},
      {0x3c, 16, 30, 2, Codes(32, {{0, H}, {5, H}, {30, H}})},
      {0x3c, 16, 8, 3, Codes(32, {})},  // no byte selection: nothing compared
      {0x58, 8, 0, -1, Codes(64, {{5, LA}, {21, LA}, {37, LA}, {53, LA}})},
      {0x58, 16, 0, -1, Codes(64, {{0, W}})},
      {0x5e, 8, 0, -1, Codes(64, {{5, L}})},
      {0x5e, 16, 0, -1, Codes(64, {{0, W}})},
      {0x96, 8, 0, -1, Codes(64, {{5, L}})},
      {0x92, 8, 0, -1, {L, L, 0, 0, 0, L, BBMARK_CODE_END}},
      {0x92, 16, 0, -1, {L, L, 0, 0, 0, L, BBMARK_CODE_END}},
  };
  for (const Case& c : cases) {
    host.SetValue("Bad Block Marker Offset", static_cast<uint32_t>(c.offset));
    if (c.masks >= 0) {
      host.SetValue("Bad Block Mark Masks", static_cast<uint32_t>(c.masks));
    } else {
      // The host keeps a value from the case before, so an absent setting has to be removed
      // explicitly.
      host.Remove("Bad Block Mark Masks");
    }
    BadBlockMgr* s = Select(c.id, c.width == 8 ? LargeX8(&host) : LargeX16(&host));
    // Asked before Initialize on purpose: the answer must not depend on the descriptor having been
    // built.
    EXPECT_TRUE(s->HasSpecialBBmark());
    s->Initialize();
    EXPECT_EQ(CodesOf(s), c.codes) << "id 0x" << std::hex << c.id << std::dec << " x" << int{c.width}
                                   << " offset " << c.offset << " masks " << c.masks;
    // A second Initialize rebuilds the same descriptor in the same buffer.
    const uint16_t* first = s->GetSpecialBBmark();
    // Taken after the first Initialize. An equal count after the second shows that no further host
    // buffer was allocated, which the equal pointer alone would not prove.
    const size_t buffers = host.LiveBuffers();
    s->Initialize();
    EXPECT_EQ(s->GetSpecialBBmark(), first);
    EXPECT_EQ(host.LiveBuffers(), buffers);
    EXPECT_EQ(CodesOf(s), c.codes);
    Destroy(s);
  }
  EXPECT_TRUE(host.CheckLeaks().empty());
  // The schemes without a descriptor of their own leave StdNand's.
  for (const Scheme& sc : kSchemes) {
    // These five ids have descriptors of their own and were covered above. A scheme that gains one
    // has to be added here and to the cases.
    if (sc.id == 0x3c || sc.id == 0x58 || sc.id == 0x5e || sc.id == 0x96 || sc.id == 0x92) continue;
    BadBlockMgr* s = Scanned(sc.id, LargeX16(&host), {});
    EXPECT_FALSE(s->HasSpecialBBmark()) << sc.name;
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr) << sc.name;
    Destroy(s);
  }
}

TEST_F(SkipPlainTest, MarkDescriptorRefusals) {
  struct Case {
    uint32_t id;
    BB_SCHEME_PARAMS p;
    int offset;        // -1: absent
    const char* text;  // null: any text
  } cases[] = {
      {0x3c, BuildDevice(&host), -1, "Missing parameter: Bad Block Marker Offset"},
      // The offset must leave the end code in place and stay inside the 32 codes.
      {0x3c, BuildDevice(&host), 31, nullptr},
      {0x3c, LargeX8(&host), 1000, nullptr},
      {0x3c, Geometry(&host, 64, 4, 4, 2048, 64, 32), 2, kWidth},
      {0x58, Geometry(&host, 64, 4, 4, 2048, 64, 32), 2, kWidth},
      {0x5e, Geometry(&host, 64, 4, 4, 2048, 64, 32), 2, kWidth},
      {0x96, Geometry(&host, 64, 4, 4, 2048, 64, 32), 2, kWidth},
      {0x96, LargeX16(&host), 2, kWidth},
      {0x92, Geometry(&host, 64, 4, 4, 2048, 64, 32), 2, "device\tdata width specified niether 16\tnor\t8!?"},
  };
  for (const Case& c : cases) {
    if (c.offset >= 0) {
      host.SetValue("Bad Block Marker Offset", static_cast<uint32_t>(c.offset));
    } else {
      host.Remove("Bad Block Marker Offset");
    }
    BadBlockMgr* s = Select(c.id, c.p);
    sim::HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.code, 553u) << "id 0x" << std::hex << c.id;
    if (c.text != nullptr) {
      EXPECT_EQ(e.text, c.text) << "id 0x" << std::hex << c.id;
    }
    EXPECT_EQ(e.file, FileOf(c.id));
    // A scheme may refuse before or after it has allocated its descriptor, and both are accepted.
    // If there is one, it must already be terminated. The limit of 64 is the length of the longest
    // descriptor tested here.
    if (s->GetSpecialBBmark() != nullptr) {
      const std::vector<uint16_t> codes = CodesOf(s, 64);
      EXPECT_EQ(codes.back(), BBMARK_CODE_END);
    }
    Destroy(s);
    EXPECT_TRUE(host.CheckLeaks().empty());
    EXPECT_EQ(PoolBlocks(), 0u);
  }
}

// ---- Required-good blocks ----

TEST_F(SkipPlainTest, ABadBlockInTheRequiredRangeFailsItsSocketWhenReported) {
  struct Case {
    uint32_t id;
    uint32_t start, size;  // the settings
    // Two neighbours on either side of a range limit. Start 2 and size 3 cover 2 to 4, so 4 is
    // refused and 5 listed. With start 20 and size 1, 20 is refused and 19, just below, is listed.
    uint32_t refused, listed;
    const char* line;
    const char* init_line;  // after the base's lines; null: none
  } cases[] = {
      {0x5e, 2, 3, 4, 5,
       "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#4 found within the block#2~#4 is not allowed\n",
       "RequiredGood Block start=#2, Number of Required good block=#3\n"},
      {0x5e, 20, 1, 20, 19,
       "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#20 found within the block#20~#20 is not allowed\n",
       "RequiredGood Block start=#20, Number of Required good block=#1\n"},
      // The fixed range 0..9, whatever the settings say.
      {0x58, 30, 2, 9, 10,
       "BBMgr_Skip_Kelvora::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is not allowed\n",
       nullptr},
  };
  for (const Case& c : cases) {
    host.SetValue("Required good block area: Start block", c.start);
    host.SetValue("Required good block area: Number of blocks", c.size);
    BadBlockMgr* s = Select(c.id, LargeX16(&host));
    // Before Initialize a scheme takes no bad blocks at all, so this call raises instead of
    // checking the range.
    EXPECT_EQ(Raised([&] { s->ReportBadBlock(1, c.refused); }).text, "not intialized");
    rt.ClearDebugText();
    s->Initialize();
    const std::string init = rt.DebugText();
    EXPECT_EQ(init.rfind("BBMgr_NettaroMP::Initialize ()\n", 0), 0u);
    // The settings scheme adds a line with its range after the base's output. The fixed-range
    // scheme adds nothing, so the base's own last line must end the text.
    EXPECT_EQ(init.ends_with(c.init_line != nullptr ? c.init_line : "parameterchecks are enabled\n"), true)
        << init;
    s->NewDevicesNotify();
    host.ClearFailReports();

    rt.ClearDebugText();
    // 0 means go on. The socket has failed, but three others are left.
    EXPECT_EQ(s->ReportBadBlock(0x1, c.refused), 0);
    EXPECT_EQ(rt.DebugText(), c.line);
    EXPECT_EQ(
        host.FailReports(),
        (std::vector<sim::SimHost::FailReport>{{AlgorithmTypes::READ, 0x1, c.refused * 4096 + 2048, 0}}));
    EXPECT_EQ(s->ReportBadBlock(0x1, c.listed), 0);
    // Still the one report from the refused block: a bad block outside the range is listed without
    // failing the socket.
    EXPECT_EQ(host.FailReports().size(), 1u);
    uint32_t* table = nullptr;
    // The table holds only the block outside the range. This is an ASSERT because the next line
    // reads the first entry.
    ASSERT_EQ(s->GetBadBlockTable(0, &table), 1u);
    EXPECT_EQ(table[0], c.listed);
    EXPECT_EQ(s->m_bad_blk_found[0], 2u);  // both count as found

    // The same block on every socket: one line and one report per socket; when no socket is left
    // the host wants the job stopped.
    host.ClearFailReports();
    rt.ClearDebugText();
    // 0xF reports the block for all four DUTs in one call. DUT 0 gets its line and report again
    // although it failed above. With all four failed the answer is 1, which stops the job.
    EXPECT_EQ(s->ReportBadBlock(0xF, c.refused), 1);
    std::vector<sim::SimHost::FailReport> want;
    for (uint8_t bit : {1, 2, 4, 8}) want.push_back({AlgorithmTypes::READ, bit, c.refused * 4096 + 2048, 0});
    EXPECT_EQ(host.FailReports(), want);
    EXPECT_EQ(rt.DebugText(), std::string(c.line) + c.line + c.line + c.line);
    EXPECT_EQ(s->m_bad_blk_found[3], 1u);
    // DUT 3 has seen only the refused block. It counts as found there but never enters the table.
    EXPECT_EQ(s->GetBadBlockTable(3, &table), 0u);
    Destroy(s);
    host.ResetSockets();
  }
}

TEST_F(SkipPlainTest, RequiredRangeSettingsOfTheSettingsMember) {
  struct Case {
    bool has_start, has_size;
    const char* text;
  } cases[] = {
      {false, true, "Missed Special Feature 'Required good block area: Start block'"},
      {true, false, "Missed Special Feature 'Required good block area: Number of blocks'"},
      {false, false, "Missed Special Feature 'Required good block area: Start block'"},
  };
  for (const Case& c : cases) {
    // Both settings are stored again for each case, because the case before may have removed one.
    // The start is looked up first, so with both absent the message names the start.
    host.SetValue("Required good block area: Start block", 2);
    host.SetValue("Required good block area: Number of blocks", 3);
    if (!c.has_start) host.Remove("Required good block area: Start block");
    if (!c.has_size) host.Remove("Required good block area: Number of blocks");
    BadBlockMgr* s = Select(0x5e, LargeX16(&host));
    sim::HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.file, "..\\BBMgr_Skip_RGB");
    Destroy(s);
    // The fixed-range member needs neither.
    BadBlockMgr* k = Select(0x58, LargeX16(&host));
    k->Initialize();
    Destroy(k);
  }
}

// ---- Private area ----

TEST_F(SkipPlainTest, PrivateAreaCapsTheProgrammedBlocks) {
  struct Case {
    uint32_t img_blocks;
    int setting;       // -1: absent
    // The smaller of the image's blocks and the setting: a setting of 1000 gives 1000 for an image
    // of 1024 blocks and 900 for one of 900. The setting may be at most 1024 - 20 = 1004, so 1005
    // is refused, while 0 is accepted.
    uint32_t count;    // NumBlocksProgGet
    const char* text;  // refusal; null: accepted
  } cases[] = {
      {1024, 1000, 1000, nullptr},
      {1024, 1004, 1004, nullptr},
      {900, 1000, 900, nullptr},
      {1024, 0, 0, nullptr},
      {1024, 1005, 0, "the value of 'Blocks of Private Area' is over range!"},
      {1024, -1, 0, "Missed Special Feature 'Blocks of Private Area'"},
  };
  for (const Case& c : cases) {
    if (c.setting >= 0) {
      host.SetValue("Blocks of Private Area", static_cast<uint32_t>(c.setting));
    } else {
      host.Remove("Blocks of Private Area");
    }
    // The block figures of this build's device, but with pages of 2,048 words, since this scheme
    // refuses the smaller pages.
    BB_SCHEME_PARAMS p = Geometry(&host, 1024, 64, 20, 2048, 64, 16);
    p.img_blocks = c.img_blocks;
    BadBlockMgr* s = Select(0x6b, p);
    // Until Initialize has read the setting, the count is capped at 33. The images here are all
    // larger, so each case expects 33, even those that Initialize refuses afterwards.
    EXPECT_EQ(s->NumBlocksProgGet(), std::min(c.img_blocks, 33u));  // before Initialize
    rt.ClearDebugText();
    if (c.text == nullptr) {
      s->Initialize();
      EXPECT_EQ(s->NumBlocksProgGet(), c.count);
      EXPECT_EQ(s->NumBlocksReadGet(), c.count);
      const std::string dbg = rt.DebugText();
      EXPECT_EQ(dbg.rfind("BBMgr_Skip_PRA::Initialize ()\n", 0), 0u);
      EXPECT_TRUE(dbg.ends_with("Blocks of Private Area=#" + std::to_string(c.setting) + "\n")) << dbg;
    } else {
      sim::HostError e = Raised([&] { s->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, c.text);
      EXPECT_EQ(e.file, "..\\BBMgr_Skip_PrivateArea");
    }
    Destroy(s);
  }
}

// ---- Pages without data ----

TEST_F(SkipPlainTest, MlcSchemesLeaveTheirPagesOfBlock0Empty) {
  // Blocks of 128 pages, so that the top pages exist.
  const BB_SCHEME_PARAMS p = Geometry(&host, 8, 128, 1, 8, 2, 16);
  MakeImage(p, 8);
  struct Case {
    uint32_t id;
    std::vector<uint32_t> empty;
  } cases[] = {
      {0x62, {2, 3, 4, 5, 126, 127}},
      {0x8a, {4, 5, 6, 7, 8, 9, 126, 127}},
      {0xb0, {4, 5, 6, 7, 8, 9, 126, 127}},
      {0xba, {4, 5, 6, 7, 8, 9, 126, 127}},
      {0x17, {}},  // a plain member for contrast
  };
  for (const Case& c : cases) {
    // Block 3 is bad on DUT 0, so its blocks from logical 3 on move up by one. The data still has
    // to come from the logical block's place in the image, the same for all DUTs. Logical 6 is the
    // last one, 8 blocks less 1 allowed bad, less one.
    BadBlockMgr* s = Scanned(c.id, p, {{{3}, {}, {}, {}}});
    for (uint32_t blk : {0u, 1u, 6u}) {
      for (uint32_t page = 0; page < 128; ++page) {
        // Starts with the value that is not expected, so the check below passes only if the call
        // sets the mode.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        uint8_t* data[4] = {};
        s->PageDataGet(blk, page, mode, data, window);
        // A page is 10 words of 2 bytes, 20 bytes in all. Block 1, page 2 therefore starts at (128
        // + 2) x 20 = byte 2,600 of the image.
        uint8_t* at = image.data() + (blk * 128 + page) * 20;
        const bool empty = blk == 0 && std::find(c.empty.begin(), c.empty.end(), page) != c.empty.end();
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        for (uint8_t* d : data)
          EXPECT_EQ(d, empty ? nullptr : at) << c.id << " blk " << blk << " page " << page;
        // Reading gives the image page also where programming gives none.
        uint8_t* buf = nullptr;
        s->PageDataGetRead(blk, page, buf, window);
        EXPECT_EQ(buf, at);
      }
    }
    Destroy(s);
  }
}

TEST_F(SkipPlainTest, Mlc3DropsWholeBlankPagesWhileProgramming) {
  struct Page {
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // all other bytes 0xFF
    bool dropped;
  };
  struct Case {
    uint8_t width;
    std::vector<Page> pages;
  } cases[] = {
      // 16-bit: 8 + 2 words, 20 bytes; the second half is main words 5 to 7 and the spare words.
      {16,
       {{"blank", {}, true},
        {"first byte", {{0, 0x00}}, false},
        {"second half only", {{12, 0x5A}}, false},
        {"spare area only", {{19, 0xFE}}, false}}},
      {8, {{"blank", {}, true}, {"spare byte", {{9, 0x00}}, false}}},
  };
  for (const Case& c : cases) {
    const BB_SCHEME_PARAMS p = Geometry(&host, 8, 4, 1, 8, 2, c.width);
    const uint32_t page_bytes = 10 * (c.width / 8u);
    MakeImage(p, 8);
    // Replaces the byte pattern of MakeImage, so that a page is blank unless its case writes
    // something into it.
    std::fill(image.begin(), image.end(), 0xFF);
    for (size_t k = 0; k < c.pages.size(); ++k) {
      // Blocks have 4 pages, so page k of block 1 is image page 4 + k. The third 16-bit page gets
      // its byte at (4 + 2) x 20 + 12 = 132. More than 4 pages in a case would run into block 2.
      for (auto [at, v] : c.pages[k].bytes) image[(4 + k) * page_bytes + at] = v;  // block 1
    }
    BadBlockMgr* s = Scanned(0x8b, p, {});
    // Only under operation 3 is a blank page dropped. Under 5 and 6 the same page must come back
    // as ordinary image data, without a debug line.
    for (uint32_t op : {3u, 5u, 6u}) {
      host.SetCurrentOp(op);
      for (size_t k = 0; k < c.pages.size(); ++k) {
        rt.ClearDebugText();
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        uint8_t* data[4] = {};
        s->PageDataGet(1, static_cast<uint32_t>(k), mode, data, window);
        const bool dropped = op == 3 && c.pages[k].dropped;
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        for (uint8_t* d : data)
          EXPECT_EQ(d, dropped ? nullptr : image.data() + (4 + k) * page_bytes)
              << "x" << int{c.width} << " " << c.pages[k].what << " op " << op;
        EXPECT_EQ(rt.DebugText(), dropped ? "Page Skip on Blk = 1, Page = " + std::to_string(k) + "\n" : "");
      }
    }
    Destroy(s);
    host.SetCurrentOp(0);
  }
}

// ---- Block 0 only ----

TEST_F(SkipPlainTest, Block0OnlySelectsBlock0AloneAndNeverWalksOffTheDevice) {
  // Block 0 is deselected beforehand, so finding it selected later shows that the scheme turned it
  // on itself and did not just leave it alone.
  host.PresetSectorSel(1, 0, false);
  host.PresetSectorSel(0, 5, false);  // the erase selection is not touched
  BadBlockMgr* s = Select(0xd1, BuildDevice(&host));
  rt.ClearDebugText();
  s->Initialize();
  // The line contains a build time, which changes from build to build. The pattern therefore fixes
  // only its shape and its place at the start of the text.
  EXPECT_TRUE(
      std::regex_search(rt.DebugText(), std::regex(R"(^\*{7}StdNand was built at \d\d:\d\d:\d\d\*{19}\n)")))
      << rt.DebugText();
  // The selection changes for many blocks but is applied to the host once.
  EXPECT_EQ(host.SectorSelApplyCalls(), 1u);
  EXPECT_TRUE(host.SectorSelGet(1, 0));
  for (uint32_t b = 1; b < 1024; ++b) ASSERT_FALSE(host.SectorSelGet(1, b)) << b;
  EXPECT_FALSE(host.SectorSelGet(0, 5));
  // Block 5 was switched off above and block 6 was not. Both keep their state, so the scheme
  // neither sets nor clears the erase selection.
  EXPECT_TRUE(host.SectorSelGet(0, 6));

  EXPECT_EQ(s->NumBlocksProgGet(), 1024u);
  EXPECT_EQ(s->NumBlocksReadGet(), 1024u);
  s->NewDevicesNotify();
  Report(s, 0x2, {500});
  Report(s, 0x8, {0, 1022});
  // Only the program selection is limited to block 0; the translation still covers the whole
  // device. DUT 3 has block 0 bad, so its logical 0 moves to block 1.
  EXPECT_EQ(Translate(s, 0), (Phys{0, 0, 0, 1}));
  EXPECT_EQ(Translate(s, 600), (Phys{600, 601, 600, 601}));
  // DUT 3 skips block 0 and then meets the bad block 1022, so it lands on 1023, its last good
  // block. From logical 1022 on it has no place, while DUT 1 with one bad block still has 1023
  // left.
  EXPECT_EQ(Translate(s, 1021), (Phys{1021, 1022, 1021, 1023}));
  EXPECT_EQ(Translate(s, 1022), (Phys{1022, 1023, 1022, kNo}));
  EXPECT_EQ(Translate(s, 1023), (Phys{1023, kNo, 1023, kNo}));
  EXPECT_TRUE(host.UsageErrors().empty());
}

// ---- The file system's first two blocks ----

TEST_F(SkipPlainTest, FileSystemBlocksMustBeGood) {
  struct Case {
    const char* what;
    BadLists bad;
    // Socket numbers from 1 to 4, not DUT indexes. DUT 0 sits in socket 4, so leaving 1, 2 and 3
    // empty makes it the only device in the job.
    std::vector<int> empty_sockets;
    std::vector<std::string> lines;
    // The last field tells the two checks apart: the base reports with 1, the file system check
    // with 0. With blocks 0 and 1 both bad, DUT 3 gets three reports, the base's first. The
    // address is 0 for either block.
    std::vector<sim::SimHost::FailReport> reports;
    bool stop;
  } cases[] = {
      {"IFBS",
       {{{1}, {}, {}, {}}},
       {},
       {"\tIFBS block of DUT1\tis bad\n"},
       {{AlgorithmTypes::READ, 1, 0, 0}},
       false},
      {"MBBS after the base line",
       {{{}, {}, {}, {20, 0, 1}}},
       {},
       {"Block 0 is bad on Skt1", "\tMBBS block of DUT4\tis bad\n", "\tIFBS block of DUT4\tis bad\n"},
       {{AlgorithmTypes::READ, 8, 0, 1}, {AlgorithmTypes::READ, 8, 0, 0}, {AlgorithmTypes::READ, 8, 0, 0}},
       false},
      {"two sockets",
       {{{}, {1}, {1}, {}}},
       {},
       {"\tIFBS block of DUT2\tis bad\n", "\tIFBS block of DUT3\tis bad\n"},
       {{AlgorithmTypes::READ, 2, 0, 0}, {AlgorithmTypes::READ, 4, 0, 0}},
       false},
      {"last socket",
       {{{1}, {}, {}, {}}},
       {1, 2, 3},
       {"\tIFBS block of DUT1\tis bad\n"},
       {{AlgorithmTypes::READ, 1, 0, 0}},
       true},
      // The base's stop answer ends the check.
      {"stopped by the base",
       {{{0}, {}, {}, {}}},
       {1, 2, 3},
       {"Block 0 is bad on Skt4"},
       {{AlgorithmTypes::READ, 1, 0, 1}},
       true},
      {"good", {{{2, 3}, {}, {}, {}}}, {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    for (int socket : c.empty_sockets) host.SetPopulated(socket, false);
    BadBlockMgr* s = Scanned(0x92, LargeX16(&host), c.bad);
    host.ClearEventLog();
    host.ClearFailReports();
    // The answer is true only when the failing socket was the last one. If the base's check
    // already says so, the file system check adds no line of its own.
    EXPECT_EQ(s->BadBlocksReadNotify(), c.stop) << c.what;
    EXPECT_EQ(host.EventLog(), c.lines) << c.what;
    EXPECT_EQ(host.FailReports(), c.reports) << c.what;
    Destroy(s);
    // Emptied sockets would stay empty for the next case, so all four are filled again, whichever
    // were used.
    for (int socket = 1; socket <= 4; ++socket) host.SetPopulated(socket, true);
  }
}

}  // namespace
}  // namespace bbm_test
