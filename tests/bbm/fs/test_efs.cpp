// The Qualcomm EFS schemes ("Qualcomm MSM6100 EFS style", "Qualcomm MSM6280 EFS style",
// "Qualcomm MSM EFS Skip"): the boot/code partition skip-mapped from block 0, the EFS area moved to
// the device FS start, the gap never programmed; each scheme's power-up checks with their exact
// lines; the refused settings; a socket whose EFS walk runs past the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../test_skip_info.h"
#include "bbm/fs/BBMgr_Qualcomm6280EFS.h"
#include "bbm/fs/BBMgr_QualcommEFS.h"
#include "bbm/fs/BBMgr_QualcommSkipEFS.h"
#include "stdnand/StdNandFixture.h"

namespace {

using BadLists = std::array<std::vector<uint32_t>, 4>;
constexpr uint32_t kNo = 0xFFFFFFFF;

struct EfsSettings {
  uint32_t boot, img_fs, dev_fs;
};

bool Listed(const std::vector<uint32_t>& bad, uint32_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// The map the layout defines, from the bad blocks alone: the boot/code blocks on the good blocks
// from 0, the gap unmapped (or, for the skip member, continuing the boot walk below the FS start),
// the EFS blocks on the good blocks from the device FS start.
std::vector<uint32_t> EfsMap(bool skip_member, const std::vector<uint32_t>& bad, uint32_t dev_blocks,
                             uint32_t logical_blocks, const EfsSettings& s) {
  std::vector<uint32_t> map(dev_blocks, kNo);
  uint32_t p = 0;
  for (uint32_t l = 0; l < s.boot; ++l) {
    while (Listed(bad, p)) ++p;
    map[l] = p++;
  }
  if (skip_member) {
    for (uint32_t l = s.boot; l < s.img_fs; ++l) {
      while (p < s.dev_fs && Listed(bad, p)) ++p;
      if (p < s.dev_fs) map[l] = p++;
    }
  }
  p = s.dev_fs;
  for (uint32_t l = std::max(s.boot, s.img_fs); l < logical_blocks; ++l) {
    while (p < dev_blocks && Listed(bad, p)) ++p;
    if (p >= dev_blocks) break;
    map[l] = p++;
  }
  return map;
}

// ---- Real jobs ----

struct JobCase {
  const char* name;
  uint32_t id;
  uint32_t width;
  bool skip_member;
  int failed_dut;              // the DUT the scheme's checks fail, -1 none
  uint32_t main_bytes = 2048;  // with main_bytes / 32 spare bytes
};

class EfsJob : public stdnand_test::StdNandSimTest, public ::testing::WithParamInterface<JobCase> {
 protected:
  static constexpr uint32_t kBlocks = 64, kPages = 4, kMaxBad = 8;
  static constexpr uint32_t kLogical = kBlocks - kMaxBad;

  void StartJob(const BadLists& bad, const EfsSettings& s) {
    const uint32_t w = GetParam().width;
    const uint32_t main = GetParam().main_bytes * 8 / w;
    m_Geo = stdnand_test::JobGeometry{kBlocks, kPages, main, main / 32, w};
    sim::SimNandConfig c = stdnand_test::JobDevice(m_Geo);
    if (w == 8) c.m_DefaultMark.m_SpareWord = 0;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, c, bad[i]);
    m_Host.SetValue("Bad block handling type", GetParam().id);
    m_Host.SetValue("EFS: Boot/Code Partition Size", s.boot);
    m_Host.SetValue("EFS: Image Start block", s.img_fs);
    m_Host.SetValue("EFS: Device Start block", s.dev_fs);
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(kLogical) * m_Geo.BlockBytes(),
                                            m_Geo.PageBytes(), m_Geo.main * w / 8, 0x4e5u);
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(m_Geo.blocks, m_Geo.pages, m_Geo.main, m_Geo.spare,
                                       static_cast<uint8_t>(w)));
  }
  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = (static_cast<size_t>(blk) * m_Geo.pages + page) * m_Geo.PageBytes();
    return std::vector<uint8_t>(m_Image.begin() + static_cast<long>(at),
                                m_Image.begin() + static_cast<long>(at + m_Geo.PageBytes()));
  }

  stdnand_test::JobGeometry m_Geo{};
  std::vector<uint8_t> m_Image;
};

TEST_P(EfsJob, BootSkippedEfsMovedGapNeverProgrammed) {
  // DUT 1: bad blocks in the boot/code partition and the EFS area; DUT 2: the device FS start
  // block is bad; DUT 3: the allowed 8 bad blocks, all in the boot/code partition (the skip
  // member then runs out of gap blocks below the FS start).
  const BadLists bad = {{{}, {3, 17, 40}, {34, 50}, {5, 6, 7, 8, 9, 10, 11, 12}}};
  const EfsSettings s{20, 30, 34};
  StartJob(bad, s);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  const int failed = GetParam().failed_dut;
  for (int d = 0; d < 4; ++d) EXPECT_EQ(m_Host.SocketFailed(4 - d), d == failed) << d;
  if (failed >= 0) {
    EXPECT_NE(std::find(log.begin(), log.end(), "Device FS Start block is bad on DUT 2."), log.end());
  }
  // The gap is deselected for programming; the skip member also deselects from erasing the gap
  // blocks left without a block below the FS start (on DUT 3: logical 26..29).
  for (uint32_t l = 0; l < kLogical; ++l) {
    EXPECT_EQ(m_Host.SectorSelGet(1, l), l < s.boot || l >= s.img_fs) << l;
    const bool erase_off = GetParam().skip_member && l >= 26 && l < 30;
    EXPECT_EQ(m_Host.SectorSelGet(0, l), !erase_off) << l;
  }

  ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
  ASSERT_EQ(m_Alg->Program(w), 0u);
  w = m_Host.ImageWindow(m_Geo.BlockBytes());
  ASSERT_EQ(m_Alg->Verify(w), 0u);
  for (uint32_t d = 0; d < 4; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    const std::vector<uint32_t> map = EfsMap(GetParam().skip_member, bad[d], kBlocks, kLogical, s);
    std::vector<bool> used(kBlocks, false);
    if (static_cast<int>(d) != failed) {
      for (uint32_t l = 0; l < kLogical; ++l) {
        if (map[l] == kNo || (l >= s.boot && l < s.img_fs)) continue;  // gap blocks are never programmed
        used[map[l]] = true;
        for (uint32_t page = 0; page < kPages; ++page)
          ASSERT_EQ(Nand(d).PageBytes(map[l], page), ImagePage(l, page))
              << "logical " << l << " page " << page;
      }
    }
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!used[b]) {
        EXPECT_EQ(Nand(d).BlockProgramCount(b), 0u) << b;
      }
    }
  }
  // The EFS area reads back from its moved place.
  const uint32_t d = 1;
  uint32_t result = 1;
  const std::vector<uint8_t> back = ReadSocketAlone(d, m_Image.size(), m_Geo.BlockBytes(), &result);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(back.size(), m_Image.size());
  for (uint32_t l = s.img_fs; l < kLogical; ++l) {
    const size_t at = static_cast<size_t>(l) * m_Geo.BlockBytes();
    EXPECT_TRUE(std::equal(back.begin() + static_cast<long>(at),
                           back.begin() + static_cast<long>(at + m_Geo.BlockBytes()),
                           m_Image.begin() + static_cast<long>(at)))
        << l;
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, EfsJob,
                         ::testing::Values(JobCase{"msm6100_x16", 0x9, 16, false, 2},
                                           JobCase{"msm6100_x8", 0x9, 8, false, 2},
                                           JobCase{"msm6280_x16", 0x38, 16, false, -1},
                                           JobCase{"skip_x8", 0x2b, 8, true, -1},
                                           JobCase{"skip_x16", 0x2b, 16, true, -1},
                                           JobCase{"msm6100_x8_512", 0x9, 8, false, 2, 512},
                                           JobCase{"msm6280_x16_512", 0x38, 16, false, -1, 512},
                                           JobCase{"skip_x8_512", 0x2b, 8, true, -1, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The schemes alone ----

using bbm_test::skip_info::Phys;
using bbm_test::skip_info::SkipInfoTest;

class EfsScheme : public SkipInfoTest {
 protected:
  template <class T>
  T* Build(const EfsSettings* s, uint32_t blocks = 1024, uint32_t img_blocks = 0) {
    if (s != nullptr) {
      host.SetValue("EFS: Boot/Code Partition Size", s->boot);
      host.SetValue("EFS: Image Start block", s->img_fs);
      host.SetValue("EFS: Device Start block", s->dev_fs);
    }
    bbm_test::BB_SCHEME_PARAMS p = bbm_test::BuildDevice(&host);
    p.dev_blocks = blocks;
    p.img_blocks = img_blocks != 0 ? img_blocks : blocks;
    return MakeInitialized<T>(p);
  }
  std::vector<uint32_t> MapOf(BadBlockMgr* s, int d, uint32_t n) {
    std::vector<uint32_t> m;
    for (uint32_t l = 0; l < n; ++l) m.push_back(Translate(s, l)[d]);
    return m;
  }
};

TEST_F(EfsScheme, DefaultsKeepTheEfsAreaInPlace) {
  // No settings: 900 boot/code blocks, EFS from image and device block 1023, padding 123.
  auto* s = Build<BBMgr_QualcommEFS>(nullptr);
  EXPECT_EQ(s->m_padding, 123u);
  EXPECT_EQ(s->NumBlocksProgGet(), 1004u);
  for (uint32_t l = 0; l < 1024; ++l) EXPECT_EQ(host.SectorSelGet(1, l), l < 900 || l >= 1023) << l;
  // 20 bad blocks below the FS start pass and push the boot/code partition up; with 1,004
  // logical blocks the EFS area at 1023 is empty.
  std::vector<uint32_t> bad;
  for (uint32_t b = 1; b <= 20; ++b) bad.push_back(b * 40);
  EXPECT_FALSE(Scan(s, {{{}, bad, {}, {}}}));
  EXPECT_TRUE(host.FailReports().empty());
  EXPECT_EQ(MapOf(s, 1, 1024), EfsMap(false, bad, 1024, 1004, {900, 1023, 1023}));
  EXPECT_EQ(Translate(s, 0)[0], 0u);
  EXPECT_EQ(Translate(s, 950)[0], kNo);
}

TEST_F(EfsScheme, DeviceStartMovesTheEfsArea) {
  // Device FS start 1100 on a 2,048-block device: the EFS image (1,100 blocks) moves up by 77.
  const EfsSettings set{900, 1023, 1100};
  auto* s = Build<BBMgr_Qualcomm6280EFS>(&set, 2048, 1100);
  EXPECT_EQ(s->m_padding, 200u);
  EXPECT_FALSE(Scan(s, {{{}, {1100}, {5}, {}}}));
  EXPECT_EQ(Translate(s, 1023), (Phys{1100, 1101, 1100, 1100}));
  EXPECT_EQ(Translate(s, 899), (Phys{899, 899, 900, 899}));
  EXPECT_EQ(Translate(s, 1000), (Phys{kNo, kNo, kNo, kNo}));
}

TEST_F(EfsScheme, EachSchemesChecksAndLines) {
  // Maximum 20; padding 10 (boot 90, FS start 100 on 1,024 blocks).
  const EfsSettings set{90, 100, 100};
  std::vector<uint32_t> many;
  for (uint32_t b = 1; b <= 21; ++b) many.push_back(b);
  const std::vector<uint32_t> eleven = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const BadLists bad = {{{}, {100}, eleven, many}};
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // per failed socket, in DUT order
  } cases[] = {
      {"6100",
       {"Device FS Start block is bad on DUT 3.",
        "There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT2 "
        "\n",
        "There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT1 "
        "\n"}},
      {"6280",
       {"Reserved block array too small, need:11 blocks on DUT2 \n",
        "Reserved block array too small, need:20 blocks on DUT1 \n"}},
      {"skip",
       {"There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT2 "
        "\n",
        "There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT1 "
        "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BadBlockMgr* s = std::string(c.name) == "6100" ? static_cast<BadBlockMgr*>(Build<BBMgr_QualcommEFS>(&set))
                     : std::string(c.name) == "6280"
                         ? static_cast<BadBlockMgr*>(Build<BBMgr_Qualcomm6280EFS>(&set))
                         : Build<BBMgr_QualcommSkipEFS>(&set);
    host.ClearEventLog();
    host.ClearFailReports();
    EXPECT_FALSE(Scan(s, bad));
    std::vector<std::string> log = host.EventLog();
    // The framework's own line for the socket beyond the maximum comes first; it clamps that
    // socket's count to the maximum, which the schemes' lines then show.
    EXPECT_EQ(log.front().rfind("To many bad blocks on Skt1", 0), 0u);
    log.erase(log.begin());
    EXPECT_EQ(log, c.lines);
    for (const auto& r : host.FailReports()) EXPECT_EQ(r.op, AlgorithmTypes::READ);
    // The socket with the bad FS start block fails only in the representative; the members skip it.
    if (std::string(c.name) != "6100") {
      EXPECT_EQ(Translate(s, 100)[1], 101u);
    }
    Destroy(s);
  }
}

TEST_F(EfsScheme, SkipMemberContinuesIntoTheGap) {
  // Defaults, 3 bad blocks in the boot/code partition: the gap of 123 blocks takes the next good
  // blocks below 1023, and its last 3 blocks have none: unmapped and not erased.
  auto* s = Build<BBMgr_QualcommSkipEFS>(nullptr);
  const std::vector<uint32_t> bad = {10, 20, 30};
  EXPECT_FALSE(Scan(s, {{{}, bad, {}, {}}}));
  EXPECT_EQ(MapOf(s, 1, 1024), EfsMap(true, bad, 1024, 1004, {900, 1023, 1023}));
  for (uint32_t l = 1017; l < 1023; ++l) {
    EXPECT_EQ(Translate(s, l)[1], l < 1020 ? l + 3 : kNo) << l;
    EXPECT_EQ(Translate(s, l)[0], l) << l;
    EXPECT_EQ(host.SectorSelGet(0, l), l < 1020) << l;
  }
  // Still never programmed.
  EXPECT_FALSE(host.SectorSelGet(1, 950));
}

TEST_F(EfsScheme, EfsWalkPastTheDeviceFailsOnlyThatSocket) {
  // FS start 1020 with the image's EFS area at 1000: its 4 blocks (1000..1003) take the last 4
  // device blocks. DUT 2's bad block up there pushes its last EFS block past the end.
  const EfsSettings set{900, 1000, 1020};
  auto* s = Build<BBMgr_Qualcomm6280EFS>(&set);
  host.ClearEventLog();
  EXPECT_FALSE(Scan(s, {{{}, {}, {1021}, {1001}}}));
  EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"Not enough good blocks for the FS area on DUT2 \n"}));
  ASSERT_EQ(host.FailReports().size(), 1u);
  EXPECT_EQ(host.FailReports()[0].dut_mask, 1u << 2);
  EXPECT_EQ(Translate(s, 1003), (Phys{1023, 1023, kNo, 1023}));
  EXPECT_EQ(Translate(s, 1002), (Phys{1022, 1022, 1023, 1022}));
  EXPECT_EQ(Translate(s, 1000), (Phys{1020, 1020, 1020, 1020}));
}

TEST_F(EfsScheme, RefusedSettings) {
  struct Case {
    EfsSettings set;
    const char* text;
  } cases[] = {
      {{900, 1023, 1000}, "Device FS start is less than the Image FS start."},
      {{1000, 900, 950}, "Boot/Code partition exceeds the Device FS start."},
      {{900, 1023, 1024}, "Device FS start exceeds device size."},
  };
  for (const Case& c : cases) {
    const sim::HostError e = bbm_test::Raised([&] { Build<BBMgr_QualcommSkipEFS>(&c.set); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.file, "..\\BBMgr_QualcommSkipEFS");
    while (!m_live.empty()) Destroy(m_live.back());
  }
  // A boot/code partition above the image FS start leaves no gap: the EFS walk starts after it.
  const EfsSettings set{950, 900, 960};
  auto* s = Build<BBMgr_QualcommEFS>(&set);
  EXPECT_FALSE(Scan(s, {{{}, {}, {}, {}}}));
  EXPECT_EQ(Translate(s, 949)[0], 949u);
  EXPECT_EQ(Translate(s, 950)[0], 960u);
  EXPECT_EQ(Translate(s, 1003)[0], 1013u);
  // The maps come back with the scheme.
  const size_t before = host.LiveBuffers();
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(before - host.LiveBuffers(), 4u);
  EXPECT_EQ(rt.DebugText(),
            "BBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
