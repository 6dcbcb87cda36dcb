// FlashFX block-map-page schemes 3.0, 4.1 and 4.1 with OMAP: the parity rule, the column table
// and the software ECC against their definitions; the map copies of four sockets with different
// bad blocks, byte for byte, through real jobs (scan, program, verify) on 2,048 + 64-byte pages
// of both widths and on 512 + 16-byte pages; the image around the replacements; sockets that
// cannot take the layout; the 4.1 spare settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../reserved/remap_job.h"
#include "bbm/fs/BBMgr_Datalight_v3.h"
#include "bbm/fs/BBMgr_Datalight_v41_OMAP.h"
#include "flashfx_ref.h"

namespace {

using flashfx_ref::Bytes;
using remap_test::BadLists;
using remap_test::Geometry;
using remap_test::Settings;

TEST(FlashFxCodes, ColumnTableStartsAsDefinedAndMatchesItsDefinition) {
  const Bytes start = {0x00, 0x55, 0x56, 0x03, 0x59, 0x0C, 0x0F, 0x5A};
  EXPECT_EQ(Bytes(BBMgrDatalight_v3::ECC_CP_TABLE.begin(), BBMgrDatalight_v3::ECC_CP_TABLE.begin() + 8),
            start);
  for (uint32_t v = 0; v < 256; ++v)
    EXPECT_EQ(BBMgrDatalight_v3::ECC_CP_TABLE[v], flashfx_ref::CpEntry(v)) << v;
}

TEST(FlashFxCodes, SoftwareEccMatchesTheLineAndColumnWords) {
  EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(Bytes(512, 0).data(), 512), 0xFFFFFFFFu);
  for (uint32_t seed = 1; seed < 40; ++seed) {
    Bytes d = fs_test::RandomBytes(512, seed);
    if (seed < 10) {  // single set bits: the code spells their address
      d.assign(512, 0);
      d[(seed * 97) % 512] = static_cast<uint8_t>(1u << (seed % 8));
    }
    EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(d.data(), 512), flashfx_ref::SlowDclEcc(d.data(), 512))
        << seed;
  }
}

class FlashFxJob : public remap_test::RemapJob {
 protected:
  // The job on `g` with `data` image blocks (the description's image blocks are data + R) and an
  // image file that also covers the two map-copy blocks.
  void Run(uint32_t id, const Geometry& g, const BadLists& bad, uint32_t data, const Settings& s = {}) {
    const uint32_t r = g.blocks * 24 / 1024;
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(data + 2) * g.BlockBytes(), g.PageBytes(),
                                            g.main * g.width / 8, 0xF1A5u + id, 16);
    Prepare(id, g, bad, r, data + r, s);
    // On 16-bit devices the scheme's mark check wants the low bytes of spare words 0 and 2.
    if (g.width == 16)
      for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t b : bad[d]) MarkSpareWords(d, b, {0, 2});
    Start(m_Description);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    ASSERT_EQ(Verify(), 0u);
  }
  // The image blocks below `imgBlocks` on DUT d: logical l at `phys(l)`.
  void ExpectImage(uint32_t d, uint32_t imgBlocks, const std::vector<std::pair<uint32_t, uint32_t>>& repl) {
    for (uint32_t l = 0; l < imgBlocks; ++l) {
      uint32_t p = l;
      for (const auto& r : repl)
        if (r.first == l) p = r.second;
      for (uint32_t pg = 0; pg < m_Geo.pages; ++pg)
        ASSERT_EQ(Nand(d).PageBytes(p, pg), ImagePage(l, pg))
            << "DUT " << d << " logical " << l << " page " << pg;
    }
  }
  // Both copies at `base` and `base + 1`: page 0 as built, the other pages erased.
  void ExpectCopies(uint32_t d, uint32_t base, const flashfx_ref::MapPage& m, const Bytes& spare0 = {}) {
    for (int copy = 0; copy < 2; ++copy) {
      Bytes want = flashfx_ref::BuildMapPage(m, copy);
      if (!spare0.empty()) std::copy(spare0.begin(), spare0.end(), want.begin() + m.main);
      EXPECT_EQ(Nand(d).PageBytes(base + copy, 0), want) << "DUT " << d << " copy " << copy;
      for (uint32_t pg = 1; pg < m_Geo.pages; ++pg) EXPECT_EQ(Nand(d).PageBytes(base + copy, pg), Erased());
    }
  }
  flashfx_ref::MapPage Page(uint32_t entriesUsed = 0) const {
    flashfx_ref::MapPage m;
    m.main = MainBytes();
    m.spare = m_Geo.spare * m_Geo.width / 8;
    m.width = m_Geo.width;
    const uint32_t r = m_Geo.blocks * 24 / 1024;
    m.blocks = m_Geo.blocks - r;
    const uint32_t bytes = m.main * m_Geo.pages;
    m.erase = static_cast<uint32_t>(std::countr_zero(bytes));
    m.pageField = m.main <= 512 ? 512 : 2048;
    m.reserve = r;
    m.entries.assign((m.main - 32) / 4, 0xFFFFFFFFu);
    (void)entriesUsed;
    return m;
  }
};

struct GeoCase {
  const char* name;
  Geometry g;
};
class FlashFxGeoJob : public FlashFxJob, public ::testing::WithParamInterface<GeoCase> {};

// 256 blocks: R = 6, reserve 250..255. DUT 0 clean; DUT 1 the last block bad and two image
// blocks; DUT 2 R - 2 bad blocks with a bad reserve block below the top; DUT 3 R - 1 bad blocks.
TEST_P(FlashFxGeoJob, MapCopiesReplacementsAndShortage) {
  const Geometry g = GetParam().g;
  const uint32_t n = g.blocks;
  const BadLists bad = {{{}, {3, 10, n - 1}, {1, 7, 20, n - 2}, {2, 4, 6, 8, 9}}};
  Run(0x4c, g, bad, 24);
  EXPECT_TRUE(m_Host.SocketFailed(1));
  for (int s = 2; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  EXPECT_TRUE(Logged("Reserved block array too small, need:5 blocks on DUT4 \n"));

  flashfx_ref::MapPage m0 = Page();
  m0.entries[0] = m0.entries[1] = 0x7FFFFFFF;
  ExpectCopies(0, n - 2, m0);
  ExpectImage(0, 24, {});

  flashfx_ref::MapPage m1 = Page();
  m1.entries[0] = 0x7FFFFFFE;
  m1.entries[1] = m1.entries[2] = 0x7FFFFFFF;
  m1.entries[3] = 0x80000000u | 3;  // block n - 4
  m1.entries[4] = 0x80000000u | 10;
  ExpectCopies(1, n - 3, m1);
  ExpectImage(1, 24, {{3, n - 4}, {10, n - 5}});

  flashfx_ref::MapPage m2 = Page();
  m2.entries[0] = 0x80000000u | 1;  // the top block is free: the first replacement
  m2.entries[1] = 0x7FFFFFFE;
  m2.entries[2] = m2.entries[3] = 0x7FFFFFFF;
  m2.entries[4] = 0x80000000u | 7;
  m2.entries[5] = 0x80000000u | 20;
  ExpectCopies(2, n - 4, m2);
  ExpectImage(2, 24, {{1, n - 1}, {7, n - 5}, {20, n - 6}});

  // The failed socket gets no copies.
  for (uint32_t b = n - 6; b < n; ++b) EXPECT_TRUE(BlockUntouched(3, b)) << b;

  for (uint32_t d = 0; d < 3; ++d) ExpectMainReadBack(d, 24);
}

INSTANTIATE_TEST_SUITE_P(Geometries, FlashFxGeoJob,
                         ::testing::Values(GeoCase{"Large8", Geometry{256, 16, 2048, 64, 8}},
                                           GeoCase{"Large16", Geometry{256, 16, 1024, 32, 16}},
                                           GeoCase{"Small8", Geometry{256, 64, 512, 16, 8}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(FlashFxJob, FieldsOfTheLargeDevice) {
  // 1,024 blocks of 64 pages of 2,048 bytes: R 24, blocks 1,000, erase code 17.
  const Geometry g{1024, 64, 2048, 64, 8};
  Run(0x4c, g, {}, 2);
  const Bytes p = Nand(0).PageBytes(1022, 0);
  EXPECT_EQ(fs_test::GetLe32(p, 8), flashfx_ref::OddParity(1000, 31));
  EXPECT_EQ(p[12] | p[13] << 8, static_cast<int>(flashfx_ref::OddParity(17, 15)));
  EXPECT_EQ(p[22] | p[23] << 8, 2048);
  EXPECT_EQ(p[26] | p[27] << 8, static_cast<int>(flashfx_ref::OddParity(24, 15)));
  EXPECT_EQ(fs_test::GetLe32(p, 32), 0x7FFFFFFFu);
  EXPECT_EQ(fs_test::GetLe32(Nand(0).PageBytes(1023, 0), 36), 0x7FFFFFFFu);
}

TEST_F(FlashFxJob, ReserveWithoutTwoAdjacentUsableBlocksFailsOnlyThatSocket) {
  // Bad blocks every other block at the top of DUT 0's reserve: no pair for the copies.
  const Geometry g{256, 16, 2048, 64, 8};
  Run(0x4c, g, {{{254, 252}, {}, {}, {}}}, 4);
  EXPECT_TRUE(m_Host.SocketFailed(4));
  EXPECT_TRUE(Logged("Reserved block array too small, need:2 blocks on DUT1 \n"));
  for (uint32_t b = 250; b < 256; ++b) EXPECT_TRUE(BlockUntouched(0, b)) << b;
  EXPECT_FALSE(m_Host.SocketFailed(3));
  ExpectImage(1, 4, {});
}

TEST_F(FlashFxJob, RefusedGeometries) {
  struct C {
    const char* name;
    Geometry g;
    const char* text;
  } cases[] = {
      {"EraseBlockNotListed", Geometry{256, 8, 2048, 64, 8}, "Erase block size not supported by FlashFX."},
      {"ReserveTooSmall", Geometry{64, 16, 2048, 64, 8}, "RBA area too small for the block map."},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    m_Image.assign(c.g.BlockBytes(), 0x11);
    Prepare(0x4c, c.g, {}, 6, 0);
    m_Alg = CreateStdNand(m_Description);
    ASSERT_NE(m_Alg, nullptr);
    m_Alg->ProgApiPtrSet(&m_Host);
    const sim::HostError e = stdnand_test::Raised([&] { m_Alg->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

TEST_F(FlashFxJob, ParityBitPositions) {
  BBMgrDatalight_v3 s(256, 256, 16, 6, 2048, 64, &m_Host, 8, 0, 0, 0, 0, 0, 0);
  struct C {
    uint32_t v;
    int bit;
  } cases[] = {{1000, 31}, {0, 31}, {17, 15}, {0xFFFFFFFF, 0}, {0x7FFF, 15}, {24, 15}};
  for (const C& c : cases) {
    uint32_t v = c.v;
    s.InsertParityBit(v, 1, c.bit);
    EXPECT_EQ(v, flashfx_ref::OddParity(c.v, c.bit)) << c.v;
    EXPECT_EQ(std::popcount(v) % 2, 1);
    if (c.bit < 16) {
      uint16_t h = static_cast<uint16_t>(c.v);
      s.InsertParityBit(h, 1, c.bit);
      EXPECT_EQ(h, flashfx_ref::OddParity(c.v & 0xFFFF, c.bit));
    }
  }
  for (int bit : {32, -1}) {
    uint32_t v = 0;
    const sim::HostError e = stdnand_test::Raised([&] { s.InsertParityBit(v, 1, bit); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "parity bit location invalid");
  }
  uint16_t h = 0;
  EXPECT_EQ(stdnand_test::Raised([&] { s.InsertParityBit(h, 1, 16); }).text, "parity bit location invalid");
}

// ---- 4.1 and OMAP ----

// The 4.1 spare of a copy page: status byte, then each chunk's code at the positions given.
Bytes Spare41(const Bytes& page, uint32_t main, uint32_t spareBytes, int status,
              const std::vector<std::pair<uint32_t, uint32_t>>& at) {
  Bytes s(spareBytes, 0xFF);
  if (status >= 0) s[status] = 0x0F;
  for (const auto& [chunk, pos] : at) {
    const uint32_t r = flashfx_ref::SlowDclEcc(page.data() + 512 * chunk, 512);
    s[pos] = static_cast<uint8_t>(r >> 14);
    s[pos + 1] = static_cast<uint8_t>(r >> 6);
    s[pos + 2] = static_cast<uint8_t>(r << 2 | 3);
  }
  (void)main;
  return s;
}

struct V41Case {
  const char* name;
  Settings s;
  int status;
  std::vector<std::pair<uint32_t, uint32_t>> at;  // chunk, spare offset
  Geometry g = {256, 16, 2048, 64, 8};
};
class FlashFx41Job : public FlashFxJob, public ::testing::WithParamInterface<V41Case> {};

TEST_P(FlashFx41Job, CopyPageSpare) {
  const V41Case& c = GetParam();
  Run(0xd2, c.g, {{{}, {5}, {}, {}}}, 8, c.s);
  flashfx_ref::MapPage m = Page();
  m.entries[0] = m.entries[1] = 0x7FFFFFFF;
  const Bytes main0 = flashfx_ref::BuildMapPage(m, 0);
  ExpectCopies(0, 254, m, Spare41(main0, m.main, m.spare, c.status, c.at));
  ExpectImage(0, 8, {});
  flashfx_ref::MapPage m1 = m;
  m1.entries[2] = 0x80000000u | 5;
  ExpectCopies(1, 254, m1, Spare41(flashfx_ref::BuildMapPage(m1, 0), m.main, m.spare, c.status, c.at));
  ExpectImage(1, 8, {{5, 253}});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FlashFx41Job,
    ::testing::Values(V41Case{"Defaults", {}, 7, {{0, 12}, {0, 8}}},
                      V41Case{"HeaderEccOff", {{"FlashFX: Header ECC", 0}}, -1, {}},
                      V41Case{"HardwareEcc", {{"Hardware ECC", 1}}, 3, {}},
                      V41Case{"FourChunks",
                              {{"ECC1 store from", 20}, {"ECC2 store from", 8}},
                              7,
                              {{0, 20}, {1, 23}, {2, 26}, {3, 29}, {0, 8}, {1, 11}, {2, 14}, {3, 17}}},
                      // ECC2's second copy would end past the spare: left out, its first copy kept.
                      V41Case{"SecondCopyBound",
                              {{"ECC1 store from", 8}, {"ECC2 store from", 59}},
                              58,
                              {{0, 8}, {1, 11}, {2, 14}, {3, 17}, {0, 59}}},
                      V41Case{"StatusMoved", {{"Block Status Position", 40}}, 40, {{0, 12}, {0, 8}}},
                      V41Case{"OutOfRangeKept", {{"ECC1 store from", 62}}, 7, {{0, 12}, {0, 8}}},
                      // 512 + 16-byte pages: the defaults still fit the 16 spare bytes; 14 does not.
                      V41Case{"SmallDefaults", {}, 7, {{0, 12}, {0, 8}}, Geometry{256, 64, 512, 16, 8}},
                      V41Case{"SmallOutOfRangeKept",
                              {{"ECC2 store from", 14}},
                              7,
                              {{0, 12}, {0, 8}},
                              Geometry{256, 64, 512, 16, 8}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(FlashFxJob, V41OnSixteenBitPagesCodesTheDeviceOrder) {
  const Geometry g{256, 16, 1024, 32, 16};
  Run(0xd2, g, {}, 2);
  flashfx_ref::MapPage m = Page();
  m.entries[0] = m.entries[1] = 0x7FFFFFFF;
  for (int copy = 0; copy < 2; ++copy) {
    Bytes dev = flashfx_ref::BuildMapPage(m, copy);
    flashfx_ref::Swap16(dev);  // device order: the 8-bit layout
    const Bytes s = Spare41(dev, 2048, 64, -1, {{0, 12}, {0, 8}});
    std::copy(s.begin(), s.end(), dev.begin() + 2048);
    flashfx_ref::Swap16(dev);
    dev[2048 + 7] = 0x0F;  // the status byte goes where the bus sends it
    const Bytes got = Nand(0).PageBytes(254 + copy, 0);
    ASSERT_EQ(got.size(), dev.size());
    for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], dev[k]) << copy << " byte " << k;
  }
}

class OmapJob : public FlashFxJob, public ::testing::WithParamInterface<Geometry> {};

TEST_P(OmapJob, CopiesClearSpareByteThree) {
  Run(0xd4, GetParam(), {{{}, {}, {250}, {}}}, 6);
  flashfx_ref::MapPage m = Page();
  m.entries[0] = m.entries[1] = 0x7FFFFFFF;
  Bytes spare(m.spare, 0xFF);
  spare[3] = 0x00;
  ExpectCopies(0, 254, m, spare);
  flashfx_ref::MapPage m2 = m;
  m2.entries[5] = 0x7FFFFFFE;
  ExpectCopies(2, 254, m2, spare);
  ExpectImage(2, 6, {});
}

// Also on 512 + 16-byte pages of 64 pages.
INSTANTIATE_TEST_SUITE_P(Geometries, OmapJob,
                         ::testing::Values(Geometry{256, 16, 2048, 64, 8}, Geometry{256, 64, 512, 16, 8}),
                         [](const auto& i) { return i.param.main == 512 ? "Small8" : "Large8"; });

TEST_F(FlashFxJob, OmapExpectsOnChipEccFromItsCount) {
  m_Host.SetValue("ECC store from", 60);
  m_Host.SetValue("OMAP ECC Block Cnt", 5);
  BBMgrDatalight_v41_OMAP s(256, 256, 16, 6, 2048, 64, &m_Host, 8, 0, 0, 0, 0, 0, 0);
  m_Host.ClearEventLog();
  s.Initialize();
  EXPECT_TRUE(Logged("WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n"));
  EXPECT_TRUE(Logged("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
  EXPECT_EQ(s.QueryExpOnChipECCState(4), 0);
  BBMgrDatalight_v41_OMAP t(256, 256, 16, 6, 2048, 64, &m_Host, 8, 0, 0, 0, 0, 0, 0);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(t.QueryExpOnChipECCState(b), b < 4 ? 0 : 0xF) << b;
}

TEST_F(FlashFxJob, SixteenBitDevicesCheckTheLowBytesOfSpareWordsZeroAndTwo) {
  m_Host.SetSectorCount(256);
  BBMgrDatalight_v3 s16(256, 256, 16, 6, 1024, 32, &m_Host, 16, 0, 0, 0, 0, 0, 0);
  s16.Initialize();
  ASSERT_TRUE(s16.HasSpecialBBmark());
  const uint16_t* m = s16.GetSpecialBBmark();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(m, m + 7), (std::vector<uint16_t>{3, 0, 3, 0, 0, 0, 15}));
  BBMgrDatalight_v3 s8(256, 256, 16, 6, 2048, 64, &m_Host, 8, 0, 0, 0, 0, 0, 0);
  s8.Initialize();
  EXPECT_FALSE(s8.HasSpecialBBmark());
  EXPECT_EQ(s8.GetSpecialBBmark(), nullptr);
}

}  // namespace
