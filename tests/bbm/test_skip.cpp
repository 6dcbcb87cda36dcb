// Identity and skip translation: the skip walk (base slot 24 and the skip scheme's start-block
// walk), per-socket lists, sockets out of the job, block counts, "None" and "None_IgnoreBB".
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_None_IgnoreBB.h"
#include "bbm/BBMgr_Skip.h"
#include "test_bbm_fixture.h"

namespace bbm_test {
namespace {

using Phys = std::array<uint32_t, 4>;

// Checks how three block-translation schemes turn a logical block into one physical block per
// socket. A test builds a scheme, starts a scan with NewDevicesNotify, reports bad blocks by
// socket mask, and then compares translations, block counts, page pointers or raised errors. The
// skip scheme moves past bad blocks, the None scheme returns the same number, and the IgnoreBB
// scheme sends a bad block to 0 and withholds its data. Tests share the fixture's simulated host,
// runtime log and object pool, so loops destroy their scheme before building the next one.
class SkipTest : public BbmTest {
 protected:
  // A skip scheme on the build's device with DUT i's bad blocks `bad[i]`.
  BBMgr_Skip* SkipWith(const std::array<std::vector<uint32_t>, 4>& bad, BB_SCHEME_PARAMS p = {}) {
    // A zero block count marks the defaulted argument, since a real geometry has blocks; the
    // build's device then stands in.
    if (p.dev_blocks == 0) p = BuildDevice(&host);
    BBMgr_Skip* s = MakeInitialized<BBMgr_Skip>(p);
    s->NewDevicesNotify();
    // One bit per DUT, so each list reaches only its own socket: i = 2 reports with mask 0x4.
    for (int i = 0; i < 4; ++i) Report(s, static_cast<uint16_t>(1u << i), bad[i]);
    return s;
  }
  // Takes the overload with a start block. The array begins zeroed, so a slot that the call leaves
  // alone reads 0.
  static Phys Walk(BBMgr_Skip* s, uint32_t logical, uint32_t start) {
    Phys phys{};
    s->BlockNumTranslate(logical, phys.data(), start);
    return phys;
  }
  // Same request through the base class walk, which must agree with the scheme's own overload.
  static Phys BaseWalk(BadBlockMgr* s, uint32_t logical, uint32_t start) {
    Phys phys{};
    s->BlockNumTranslate_Skip(logical, phys.data(), start);
    return phys;
  }
};

// The result is the logical number raised by one for each bad block met from the start block up to
// the result itself. With 5 and 6 bad, logical 6 passes both and gives 8; from start 6 only block
// 6 counts, giving 7.
TEST_F(SkipTest, WalkPassesEveryBadBlockUpToTheResult) {
  struct Case {
    std::vector<uint32_t> bad;  // on DUT 1
    uint32_t logical, start, expected;
  } cases[] = {
      {{1, 4, 5}, 3, 0, 6},  // 3 -> 4 -> 6: blocks 4 and 5 are both passed
      {{5, 4, 1}, 3, 0, 6},  // the list need not be sorted
      {{5, 6}, 4, 0, 4},    {{5, 6}, 5, 0, 7},
      {{5, 6}, 6, 0, 8},    {{5, 6}, 5, 6, 5},  // block 5 lies below the start and counts as good
      {{5, 6}, 6, 6, 7},    {{0}, 0, 0, 1},
      {{}, 1023, 0, 1023},  {{1000, 1001, 1002}, 1020, 0, 1023},
  };
  for (const Case& c : cases) {
    BBMgr_Skip* s = SkipWith({{{}, c.bad, {}, {}}});
    // Only DUT 1 has bad blocks, so the other three must stay at the logical number.
    const Phys want{c.logical, c.expected, c.logical, c.logical};
    EXPECT_EQ(Walk(s, c.logical, c.start), want) << c.logical << " from " << c.start;
    EXPECT_EQ(BaseWalk(s, c.logical, c.start), want) << c.logical << " from " << c.start;
    // The overload without a start block is comparable only here, because it walks from block 0.
    if (c.start == 0) {
      Phys phys{};
      s->BlockNumTranslate(c.logical, phys.data());
      EXPECT_EQ(phys, want);
    }
    Destroy(s);
  }
}

TEST_F(SkipTest, EachSocketWalksItsOwnList) {
  // For logical 7, DUT 3 goes 7 to 8 for bad block 0, to 9 for block 3, and to 10 for block 9,
  // which only the earlier steps brought into reach.
  BBMgr_Skip* s = SkipWith({{{1, 2}, {}, {7}, {0, 3, 9}}});
  struct Case {
    uint32_t logical;
    Phys phys;
  } cases[] = {
      {0, {0, 0, 0, 1}}, {1, {3, 1, 1, 2}}, {5, {7, 5, 5, 7}}, {7, {9, 7, 8, 10}}, {20, {22, 20, 21, 23}}};
  for (const Case& c : cases) {
    Phys phys{};
    s->BlockNumTranslate(c.logical, phys.data());
    EXPECT_EQ(phys, c.phys) << c.logical;
  }
}

// Running off the device is an error only if an active socket does it. Logical 28 on DUT 3 passes
// four bad blocks and lands on 32, one past the last block, 31.
TEST_F(SkipTest, WalkBeyondTheDeviceStopsOnlyForActiveSockets) {
  // Small device: 32 blocks. DUT 3 has four bad blocks at the top.
  BBMgr_Skip* s = SkipWith({{{}, {}, {}, {28, 29, 30, 31}}}, SmallDevice(&host));
  Phys phys{};
  s->BlockNumTranslate(27, phys.data());
  EXPECT_EQ(phys, (Phys{27, 27, 27, 27}));
  // The numbers pick the entry point: 2 is the overload without a start, 24 the base walk, 43 the
  // overload with a start.
  for (int slot : {2, 24, 43}) {
    // The previous round left DUT 3 inactive, so all four must be switched on again before the
    // error can be expected.
    SetActive(0xF);
    sim::HostError e = Raised([&] {
      if (slot == 2) s->BlockNumTranslate(28, phys.data());
      if (slot == 24) s->BlockNumTranslate_Skip(28, phys.data(), 0);
      if (slot == 43) s->BlockNumTranslate(28, phys.data(), 0);
    });
    EXPECT_EQ(e.code, 40u) << "slot " << slot;
    EXPECT_FALSE(e.has_text);
    // With DUT 3's socket out of the job the others go on; DUT 3 keeps its value.
    SetActive(0x7);
    // Cleared so that the 32 expected for DUT 3 must come from this call and not from the one that
    // raised.
    phys = {};
    if (slot == 2) s->BlockNumTranslate(28, phys.data());
    if (slot == 24) s->BlockNumTranslate_Skip(28, phys.data(), 0);
    if (slot == 43) s->BlockNumTranslate(28, phys.data(), 0);
    EXPECT_EQ(phys, (Phys{28, 28, 28, 32})) << "slot " << slot;
  }
  // DUT 3 is still inactive here; the error comes from the other sockets, for which 32 is out of
  // range even without bad blocks.
  EXPECT_EQ(Raised([&] { s->BlockNumTranslate(32, phys.data()); }).code, 40u);
}

// The count is the smaller of the image size and the device size less the allowed bad blocks: 1024
// - 20 = 1004, so an image of 1005 is cut to 1004 while 900 stays.
TEST_F(SkipTest, BlockCountsLeaveRoomForTheWorstCase) {
  struct Case {
    uint32_t dev, img, max, prog;
  } cases[] = {{1024, 1024, 20, 1004}, {1024, 900, 20, 900}, {1024, 1004, 20, 1004}, {1024, 1005, 20, 1004}};
  for (const Case& c : cases) {
    BB_SCHEME_PARAMS p = BuildDevice(&host);
    p.dev_blocks = c.dev;
    p.img_blocks = c.img;
    p.blk_bad_max = c.max;
    // No Initialize and no scan: the counts must follow from the parameters alone.
    BBMgr_Skip* s = Make<BBMgr_Skip>(p);
    EXPECT_EQ(s->NumBlocksProgGet(), c.prog);
    EXPECT_EQ(s->NumBlocksReadGet(), c.prog);
    Destroy(s);
  }
}

TEST_F(SkipTest, SkipSchemeFailsSocketsThroughTheBaseChecks) {
  BBMgr_Skip* s = SkipWith({{{}, {0}, {}, {}}});
  EXPECT_FALSE(s->BadBlocksReadNotify());
  // The reported socket number is not the array index: the list at index 1 appears as Skt3.
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Block 0 is bad on Skt3"});
  Phys phys{};
  s->BlockNumTranslate(0, phys.data());
  EXPECT_EQ(phys, (Phys{0, 1, 0, 0}));
}

// ---- "None" ----

TEST_F(SkipTest, NoneIsTheIdentityInsideTheDevice) {
  BB_SCHEME_PARAMS p = SmallDevice(&host);
  p.img_blocks = 40;  // an image larger than the device
  BBMgr_None* s = MakeInitialized<BBMgr_None>(p);
  s->NewDevicesNotify();
  Report(s, 0xF, {0, 3});
  EXPECT_FALSE(s->BadBlocksReadNotify());  // no checks, no lines
  EXPECT_TRUE(host.EventLog().empty());
  EXPECT_TRUE(host.FailReports().empty());
  Phys phys{};
  s->BlockNumTranslate(3, phys.data());
  EXPECT_EQ(phys, (Phys{3, 3, 3, 3}));
  s->BlockNumTranslate(31, phys.data());
  EXPECT_EQ(phys, (Phys{31, 31, 31, 31}));
  // The image asks for 40 blocks, but the count is held to the device's 32, with nothing set aside
  // for bad blocks.
  EXPECT_EQ(s->NumBlocksProgGet(), 32u);
  EXPECT_EQ(s->NumBlocksReadGet(), 32u);
  EXPECT_EQ(Raised([&] { s->BlockNumTranslate(32, phys.data()); }).code, 40u);
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(rt.DebugText(), "BBMgr_None: dtor\nBadBlockMgr: dtor\n");
}

// Absent, 0 and 2 all give offset 0. Setting 1 gives 48 with 2048 main words and is refused with
// 1024.
TEST_F(SkipTest, MarkerOffsetSettingOfTheIdentitySchemes) {
  struct Case {
    int setting;  // -1: absent
    uint32_t main_words;
    int offset;  // -1: refused
  } cases[] = {{-1, 1024, 0}, {0, 2048, 0}, {2, 2048, 0}, {1, 2048, 48}, {1, 1024, -1}};
  for (bool ignore : {false, true}) {
    for (const Case& c : cases) {
      if (c.setting >= 0) {
        host.SetValue("Bad Block Marker Offset", static_cast<uint32_t>(c.setting));
      } else {
        // Host settings outlast a loop round, so the absent case has to remove what an earlier one
        // set.
        host.Remove("Bad Block Marker Offset");
      }
      BB_SCHEME_PARAMS p = BuildDevice(&host);
      p.main_words = c.main_words;
      if (c.offset < 0) {
        sim::HostError e = Raised([&] {
          if (ignore) {
            Make<BBMgr_None_IgnoreBB>(p);
          } else {
            Make<BBMgr_None>(p);
          }
        });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "Invalid setting for \"BB Marker Offset\"");
        EXPECT_EQ(e.file, ignore ? "..\\BBMgr_None_IgnoreBB" : "..\\BBMgr_None");
        EXPECT_EQ(PoolBlocks(), 0u);  // the refused object's block is back
      } else {
        // The cast gives both arms a common type; pointers to two sibling classes would not
        // convert to each other.
        BadBlockMgr* s =
            ignore ? static_cast<BadBlockMgr*>(Make<BBMgr_None_IgnoreBB>(p)) : Make<BBMgr_None>(p);
        EXPECT_EQ(s->GetBadBlockMarkOffset(), static_cast<uint32_t>(c.offset));
        Destroy(s);
      }
    }
  }
}

// ---- "None_IgnoreBB" ----

class IgnoreBBTest : public SkipTest {
 protected:
  void SetUp() override {
    SkipTest::SetUp();
    s = MakeInitialized<BBMgr_None_IgnoreBB>(SmallDevice(&host));
    // 32 blocks of 4 pages of 20 bytes, 2560 in all. Later expectations compute addresses from
    // these same factors.
    image.resize(32 * 4 * 20);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    window.beg_data_p = image.data();
    // The window's end is inclusive: it points at the last byte, not one past it.
    window.end_data_p = image.data() + image.size() - 1;
  }
  void Scan(const std::array<std::vector<uint32_t>, 4>& bad) {
    s->NewDevicesNotify();
    for (int i = 0; i < 4; ++i) Report(s, static_cast<uint16_t>(1u << i), bad[i]);
    // Bad blocks do not make this scheme ask for a stop.
    EXPECT_FALSE(s->BadBlocksReadNotify());
  }
  Phys Translate(uint32_t logical) {
    Phys phys{};
    s->BlockNumTranslate(logical, phys.data());
    return phys;
  }

  BBMgr_None_IgnoreBB* s = nullptr;
  std::vector<uint8_t> image;
  ImagePageInfo window;
};

// A map entry is the block's own number when good and 0 when bad. The first check runs before any
// scan, so the identity must have been written at initialization.
TEST_F(IgnoreBBTest, MapsStartAsIdentityAndFollowEachScan) {
  // Before any scan (host buffers start with undefined contents) every block maps to itself.
  EXPECT_EQ(Translate(7), (Phys{7, 7, 7, 7}));
  Scan({{{}, {}, {7}, {}}});
  EXPECT_EQ(Translate(7), (Phys{7, 7, 0, 7}));
  EXPECT_EQ(Translate(8), (Phys{8, 8, 8, 8}));
  EXPECT_TRUE(host.EventLog().empty());
  // A new scan forgets the old bad blocks.
  Scan({{{9}, {}, {}, {}}});
  EXPECT_EQ(Translate(7), (Phys{7, 7, 7, 7}));
  EXPECT_EQ(Translate(9), (Phys{0, 9, 9, 9}));
  EXPECT_EQ(Raised([&] { Translate(32); }).code, 40u);
}

TEST_F(IgnoreBBTest, BadBlockPagesAreDroppedOnlyOnTheirSocket) {
  Scan({{{}, {}, {7}, {0}}});
  for (uint32_t page = 0; page < 4; ++page) {
    rt.ClearDebugText();
    // Starts as the opposite of the expected mode, so the check passes only if the call sets it.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    s->PageDataGet(7, page, mode, data, window);
    // Block 7, page 2 begins at (7 * 4 + 2) * 20 = 600 bytes into the image.
    uint8_t* want = image.data() + (7 * 4 + page) * 20;
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(data[0], want);
    EXPECT_EQ(data[1], want);
    EXPECT_EQ(data[2], nullptr);
    EXPECT_EQ(data[3], want);
    // The drop is logged with the block's first page only, giving one line per block instead of
    // four.
    EXPECT_EQ(rt.DebugText(), page == 0 ? "   Drop Block 7, Skt 2\n" : "");
  }
  // Block 0 is programmed everywhere, also where it is bad; other blocks are common pages.
  for (uint32_t blk : {0u, 8u}) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    uint8_t* data[4] = {};
    s->PageDataGet(blk, 0, mode, data, window);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    // Even in common mode all four pointers are filled, each with the same image address.
    for (uint8_t* d : data) EXPECT_EQ(d, image.data() + blk * 4 * 20);
  }
}

TEST_F(IgnoreBBTest, ReadSkipsABlockThatIsBadOnTheSocketRead) {
  Scan({{{}, {}, {7}, {}}});
  for (uint16_t dut = 1; dut <= 4; ++dut) {
    // The read DUT counts from 1, so DUT 3 is the socket at index 2, whose block 7 is bad.
    SetReadDut(dut);
    uint8_t* buf = nullptr;
    s->PageDataGetRead(7, 1, buf, window);
    EXPECT_EQ(buf, dut == 3 ? nullptr : image.data() + (7 * 4 + 1) * 20) << "DUT" << dut;
    s->PageDataGetRead(6, 1, buf, window);
    EXPECT_EQ(buf, image.data() + (6 * 4 + 1) * 20);
  }
}

TEST_F(IgnoreBBTest, MapsAreHostBuffersGivenBack) {
  EXPECT_EQ(host.LiveBuffers(), 4u);
  // One map per socket, each with 32 four-byte entries: 512 bytes.
  EXPECT_EQ(host.LiveBufferBytes(), 4u * 32 * 4);
  Destroy(s);
  EXPECT_EQ(host.LiveBuffers(), 0u);
  EXPECT_TRUE(host.BufferErrors().empty());
  // A host that refuses a map buffer: 553, and what was obtained goes back with the object.
  host.FailMemBufGetAt(3);
  BadBlockMgr* t = Make<BBMgr_None_IgnoreBB>(SmallDevice(&host));
  // Construction and Initialize are separate here so that the object survives the error and can
  // still be destroyed.
  sim::HostError e = Raised([&] { t->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.file, "..\\BBMgr_None_IgnoreBB");
  // The third request was refused, so the object holds the first two buffers until its destructor
  // returns them.
  EXPECT_EQ(host.LiveBuffers(), 2u);
  Destroy(t);
  EXPECT_EQ(host.LiveBuffers(), 0u);
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
}  // namespace bbm_test
