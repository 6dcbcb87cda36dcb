// "Drumelle Bad Block Management": the sector code against libfec and against the register
// description of the code, the generator's published coefficients; a real job on 2,048 blocks
// of 8 pages with four sockets whose bad blocks lie at the area starts, the system block of each
// socket compared byte for byte with one built here from the format; the limits, refusals and
// the padding translation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../test_skip_info.h"
#include "bbm/fs/BBMgr_DrumelleK5_Skip.h"
#include "drumelle_ref.h"
#include "fs_test_util.h"
#include "stdnand/StdNandFixture.h"

extern "C" {
#include <fec.h>
}

namespace {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using Bytes = std::vector<uint8_t>;
using fs_test::PutLe32;
constexpr uint32_t kNo = 0xFFFFFFFF;

using drumelle_ref::Listed;
using drumelle_ref::SlowParity;
using drumelle_ref::Symbol;
using drumelle_ref::SystemBlock;

TEST(DrumelleCode, AgreesWithRegisterDescriptionAndLibfec) {
  void* fec = init_rs_int(10, 0x409, 0, 1, 6, 1023 - 526);
  ASSERT_NE(fec, nullptr);
  std::vector<Bytes> inputs = {Bytes(520, 0xFF), Bytes(520, 0)};
  for (uint32_t seed = 1; seed < 6; ++seed) inputs.push_back(fs_test::RandomBytes(520, seed));
  for (const Bytes& in : inputs) {
    uint8_t got[8];
    BBMgr_DrumelleK5_Skip::ecc_gen_ecc(in.data(), got);
    const auto want = SlowParity(in.data());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
    // libfec's parity[0] is the coefficient of x^5 (R0).
    std::vector<unsigned int> data(520), parity(6);
    for (int k = 0; k < 520; ++k) data[k] = Symbol(in[k]);
    encode_rs_int(fec, data.data(), parity.data());
    uint64_t bits = 0;
    int n = 4;
    for (unsigned int v : parity) {
      for (int i = 0; i < 10; ++i, ++n) bits |= static_cast<uint64_t>(v >> i & 1u) << (63 - n);
    }
    for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], static_cast<uint8_t>(bits >> (56 - 8 * k)));
  }
  free_rs_int(fec);
}

class DrumelleJob : public stdnand_test::StdNandSimTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  static constexpr uint32_t kBlocks = 2048, kPages = 8, kMaxBad = 20;
  static constexpr uint32_t kBoot = 4, kData1 = 3, kData2 = 3;
  static constexpr uint32_t kImageBlocks = 1024 + kData2;

  void StartJob(const BadLists& bad) {
    const uint32_t w = GetParam();
    m_Geo = stdnand_test::JobGeometry{kBlocks, kPages, w == 16 ? 1024u : 2048u, w == 16 ? 32u : 64u, w};
    sim::SimNandConfig c = stdnand_test::JobDevice(m_Geo);
    if (w == 8) c.m_DefaultMark.m_SpareWord = 0;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, c, bad[i]);
    m_Host.SetValue("Bad block handling type", 0x76);
    m_Host.SetValue("Drumelle_Skip: Boot and DMSS Size (in blocks)", kBoot);
    m_Host.SetValue("Drumelle_Skip: Data 1 Size (in blocks)", kData1);
    m_Host.SetValue("Drumelle_Skip: Data 2 Size (in blocks)", kData2);
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(kImageBlocks) * m_Geo.BlockBytes(),
                                            m_Geo.PageBytes(), 2048, 0x76u);
    m_Host.SetImage(m_Image);
    m_Host.SetSectorCount(kBlocks);
    TestDeviceDescription::SmallOptions o;
    o.blocks = kBlocks;
    o.pages = kPages;
    o.mainWords = m_Geo.main;
    o.spareWords = m_Geo.spare;
    o.width = static_cast<uint8_t>(w);
    o.maxBad = kMaxBad;
    Start(TestDeviceDescription::Small(o));
  }
  Bytes ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = (static_cast<size_t>(blk) * kPages + page) * m_Geo.PageBytes();
    return Bytes(m_Image.begin() + static_cast<long>(at),
                 m_Image.begin() + static_cast<long>(at + m_Geo.PageBytes()));
  }

  stdnand_test::JobGeometry m_Geo{};
  Bytes m_Image;
};

TEST_P(DrumelleJob, AreasSkipMappedAndSystemBlockPerSocket) {
  // DUT 1: bad blocks 1 and 384 (area 0 and area 1 starts); DUT 2: bad 1024 and 1025; DUT 3:
  // bad blocks in every area, 1500 met by area 2's walk up to the last logical block.
  const BadLists bad = {{{}, {1, 384}, {1024, 1025}, {2, 3, 385, 1500}}};
  StartJob(bad);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ImagePageInfo win = m_Host.ImageWindow(m_Geo.BlockBytes());
  ASSERT_EQ(m_Alg->Program(win), 0u);
  win = m_Host.ImageWindow(m_Geo.BlockBytes());
  ASSERT_EQ(m_Alg->Verify(win), 0u);
  const std::array<std::array<std::vector<uint32_t>, 3>, 4> records = {
      {{{{}, {}, {}}}, {{{1}, {384}, {}}}, {{{}, {}, {1024, 1025}}}, {{{2, 3}, {385}, {1500}}}}};
  for (uint32_t d = 0; d < 4; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    const Bytes sys = SystemBlock(records[d]);
    std::vector<bool> used(kBlocks, false);
    for (uint32_t start : {0u, 384u, 1024u}) {
      const uint32_t size = start == 0 ? kBoot : start == 384 ? kData1 : kData2;
      uint32_t p = start;
      for (uint32_t l = start; l < start + size; ++l, ++p) {
        while (Listed(bad[d], p)) ++p;
        used[p] = true;
        for (uint32_t page = 0; page < kPages; ++page) {
          const Bytes want =
              l == 0 ? Bytes(sys.begin() + 2112 * page, sys.begin() + 2112 * (page + 1)) : ImagePage(l, page);
          ASSERT_EQ(Nand(d).PageBytes(p, page), want) << "logical " << l << " page " << page;
        }
      }
    }
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!used[b]) {
        EXPECT_EQ(Nand(d).BlockProgramCount(b), 0u) << b;
      }
    }
    // Read back: the areas' blocks as programmed, the padding slots passed over.
    uint32_t result = 1;
    const Bytes back = ReadSocketAlone(d, m_Image.size(), m_Geo.BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(back.size(), m_Image.size());
    EXPECT_TRUE(std::equal(sys.begin(), sys.end(), back.begin()));
    for (uint32_t l : {1u, 3u, 384u, 386u, 1024u, 1026u}) {
      const size_t at = static_cast<size_t>(l) * m_Geo.BlockBytes();
      EXPECT_TRUE(std::equal(back.begin() + static_cast<long>(at),
                             back.begin() + static_cast<long>(at + m_Geo.BlockBytes()),
                             m_Image.begin() + static_cast<long>(at)))
          << l;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, DrumelleJob, ::testing::Values(8u, 16u),
                         [](const auto& info) { return "x" + std::to_string(info.param); });

// ---- The scheme alone ----

using bbm_test::skip_info::Geometry;
using bbm_test::skip_info::Phys;
using bbm_test::skip_info::SkipInfoTest;

class DrumelleScheme : public SkipInfoTest {
 protected:
  BBMgr_DrumelleK5_Skip* Build(uint32_t boot, uint32_t d1, uint32_t d2,
                               bbm_test::BB_SCHEME_PARAMS p = Geometry(nullptr, 2048, 8, 20, 2048, 64, 8)) {
    host.SetValue("Drumelle_Skip: Boot and DMSS Size (in blocks)", boot);
    host.SetValue("Drumelle_Skip: Data 1 Size (in blocks)", d1);
    host.SetValue("Drumelle_Skip: Data 2 Size (in blocks)", d2);
    p.flashapi_p = &host;
    host.SetSectorCount(2048);
    return MakeInitialized<BBMgr_DrumelleK5_Skip>(p);
  }
};

TEST_F(DrumelleScheme, LimitsAndRefusals) {
  struct Case {
    uint32_t boot, d1, d2;
    bbm_test::BB_SCHEME_PARAMS p;
    const char* text;  // null: accepted
  } cases[] = {
      {384, 640, 1023, Geometry(nullptr, 2048, 8, 20, 2048, 64, 8), nullptr},
      {385, 0, 0, Geometry(nullptr, 2048, 8, 20, 2048, 64, 8), "Too many bytes in Boot and DMSS Code"},
      {1, 641, 0, Geometry(nullptr, 2048, 8, 20, 2048, 64, 8), "Data 1 Size too large"},
      {1, 1, 1024, Geometry(nullptr, 2048, 8, 20, 2048, 64, 8), "Data 2 Size too large"},
      {1, 1, 1, Geometry(nullptr, 1024, 8, 20, 2048, 64, 8),
       "Drumelle needs 2048 blocks of 8 or more pages of 2048 + 64 bytes."},
      {1, 1, 1, Geometry(nullptr, 2048, 4, 20, 2048, 64, 8),
       "Drumelle needs 2048 blocks of 8 or more pages of 2048 + 64 bytes."},
      {1, 1, 1, Geometry(nullptr, 2048, 8, 20, 512, 16, 8),
       "Drumelle needs 2048 blocks of 8 or more pages of 2048 + 64 bytes."},
      {1, 1, 1, Geometry(nullptr, 2048, 8, 508, 2048, 64, 8),
       "Drumelle bad block record holds at most 507 blocks."},
  };
  for (const Case& c : cases) {
    if (c.text == nullptr) {
      auto* s = Build(c.boot, c.d1, c.d2, c.p);
      // Boot 384 leaves nothing to deselect in area 0; the other tails are deselected.
      EXPECT_TRUE(host.SectorSelGet(1, 383));
      EXPECT_TRUE(host.SectorSelGet(1, 1023));
      EXPECT_TRUE(host.SectorSelGet(1, 2046));
      Destroy(s);
      continue;
    }
    const sim::HostError e = bbm_test::Raised([&] { Build(c.boot, c.d1, c.d2, c.p); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.file, "..\\BBMgr_DrumelleK5_Skip");
    while (!m_live.empty()) Destroy(m_live.back());
  }
  host.Remove("Drumelle_Skip: Data 1 Size (in blocks)");
  host.SetValue("Drumelle_Skip: Boot and DMSS Size (in blocks)", 1);
  const sim::HostError e = bbm_test::Raised([&] {
    bbm_test::BB_SCHEME_PARAMS p = Geometry(&host, 2048, 8, 20, 2048, 64, 8);
    MakeInitialized<BBMgr_DrumelleK5_Skip>(p);
  });
  EXPECT_EQ(e.text, "Missing parameter: Drumelle_Skip: Data 1 Size (in blocks)");
  while (!m_live.empty()) Destroy(m_live.back());
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

TEST_F(DrumelleScheme, AreaOverflowFailsOnlyThatSocketAndPaddingIsRefused) {
  auto* s = Build(384, 10, 10);
  for (uint32_t b = 10; b < 384; ++b) EXPECT_TRUE(host.SectorSelGet(1, b));
  EXPECT_FALSE(host.SectorSelGet(1, 394));
  EXPECT_FALSE(host.SectorSelGet(1, 1034));
  EXPECT_FALSE(host.SectorSelGet(1, 2046));
  EXPECT_TRUE(host.SectorSelGet(1, 2047));
  host.ClearEventLog();
  // A bad block in area 0 pushes its last block onto 384 on DUT 2 only.
  EXPECT_FALSE(Scan(s, {{{}, {}, {100}, {}}}));
  EXPECT_EQ(host.EventLog(),
            (std::vector<std::string>{"Device Block in block map exceeds device FS start."}));
  ASSERT_EQ(host.FailReports().size(), 1u);
  EXPECT_EQ(host.FailReports()[0].dut_mask, 1u << 2);
  EXPECT_EQ(Translate(s, 383), (Phys{383, 383, 384, 383}));
  EXPECT_EQ(Translate(s, 1027), (Phys{1027, 1027, 1027, 1027}));
  // A padding slot of area 1 has no block: nothing when it is not selected (a read passes over
  // it), refused when data are selected for it.
  EXPECT_EQ(Translate(s, 400), (Phys{kNo, kNo, kNo, kNo}));
  host.PresetSectorSel(1, 400, true);
  const sim::HostError e = bbm_test::Raised([&] { Translate(s, 400); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "A bad block (unused) padding sector is being translated.");
  // Pages 8 and up of block 0 and other blocks are the image's; block 0 pages 0..7 per socket.
  MakeImage(s, 2);
  EXPECT_EQ(Page(s, 0, 7).mode, BadBlockMgr::DATA_MODE_PER_DUT);
  EXPECT_EQ(Page(s, 1, 0).mode, BadBlockMgr::DATA_MODE_COMMON);
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(rt.DebugText(), "BBMgr_DrumelleK5_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_TRUE(host.CheckLeaks().empty());
}

}  // namespace
