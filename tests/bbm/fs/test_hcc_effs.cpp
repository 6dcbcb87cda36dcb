// "Skip HCC EFFS": the page CRC against its definition, the published "abc" value and
// python3-crcmod; the spare word against its definition; the list page of each socket byte for
// byte through real jobs (program, verify, read back) on 2,048 + 64-byte pages of both widths;
// the stored count of a socket beyond the maximum; refusals and buffer lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "../test_skip_info.h"
#include "bbm/fs/BBMgr_Skip_HCC_EFFS.h"
#include "ecc/Crc.h"
#include "fs_test_util.h"
#include "hcc_effs_ref.h"
#include "stdnand/StdNandFixture.h"

namespace {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using fs_test::PutLe16;
using fs_test::PutLe32;

using hcc_effs_ref::HccPage;
using hcc_effs_ref::SlowHccCrc;
using hcc_effs_ref::SlowSpareEcc;

TEST(HccEffsCodes, CrcMatchesDefinitionPublishedValueAndCrcmod) {
  const ecc::Crc crc(ecc::kCrc32HccEffs);
  const std::string abc = "abc";
  EXPECT_EQ(crc.Compute(reinterpret_cast<const uint8_t*>(abc.data()), 3), 0x03794644u);
  uint8_t le[4];
  BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(le, reinterpret_cast<const uint8_t*>(abc.data()), 3);
  EXPECT_EQ((std::vector<uint8_t>(le, le + 4)), (std::vector<uint8_t>{0x44, 0x46, 0x79, 0x03}));
  // The one-byte step from the initial register 1 (0x80000000 in catalogue order) gives the same.
  uint32_t r = crc.Begin();
  for (char c : abc) r = BBMgr_Skip_HCC_EFFS::CRC32Helper(r, static_cast<uint8_t>(c));
  EXPECT_EQ(crc.Final(r), 0x03794644u);

  // Random buffers of many lengths: the definition and python3-crcmod.
  std::vector<std::vector<uint8_t>> bufs;
  for (uint32_t k = 0; k < 24; ++k) bufs.push_back(fs_test::RandomBytes(k < 12 ? k : 2040 + k, k + 7));
  bufs.push_back(std::vector<uint8_t>(2040, 0xFF));
  std::vector<uint8_t> input;
  for (const auto& b : bufs) {
    input.resize(input.size() + 4);
    PutLe32(input, input.size() - 4, static_cast<uint32_t>(b.size()));
    input.insert(input.end(), b.begin(), b.end());
  }
  const std::string prog =
      "import sys, struct, crcmod\n"
      "f = crcmod.mkCrcFun(0x100011021, initCrc=1, rev=True, xorOut=0)\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "i = 0\n"
      "while i < len(d):\n"
      "    n = struct.unpack('<I', d[i:i+4])[0]\n"
      "    print('%08x' % f(d[i+4:i+4+n]))\n"
      "    i += 4 + n\n";
  std::string out;
  const bool have_ref = fs_test::RunPython(prog, input, &out);
  std::istringstream lines(out);
  for (const auto& b : bufs) {
    const uint32_t got = crc.Compute(b.data(), b.size());
    EXPECT_EQ(got, SlowHccCrc(b.data(), b.size())) << b.size();
    if (!have_ref) continue;
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(got, static_cast<uint32_t>(std::stoul(line, nullptr, 16))) << b.size();
  }
  if (!have_ref) GTEST_SKIP() << "python3-crcmod (scripts/setup.sh) is not installed: crcmod not compared";
}

TEST(HccEffsCodes, SpareWordMatchesDefinition) {
  struct Case {
    std::vector<uint8_t> data;
    uint32_t want;
  } cases[] = {
      {std::vector<uint8_t>(2048, 0x00), 0},
      {{0x01, 0, 0, 0}, 0xFFFF},            // bit 0: 1 x 0xFFFF
      {{0x00, 0x01, 0, 0}, 9 * 0xFFFFu},    // bit 8
      {{0x03, 0, 0, 0}, 0xFFFF ^ 0x1FFFE},  // bits 0 and 1
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(out, c.data.data(), static_cast<uint32_t>(c.data.size()));
    EXPECT_EQ(fs_test::GetLe32(std::vector<uint8_t>(out, out + 4), 0), c.want);
  }
  for (uint32_t seed = 1; seed < 6; ++seed) {
    const std::vector<uint8_t> d = fs_test::RandomBytes(2048, seed);
    uint8_t out[4];
    BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(out, d.data(), 2048);
    EXPECT_EQ(fs_test::GetLe32(std::vector<uint8_t>(out, out + 4), 0), SlowSpareEcc(d.data(), 2048));
  }
}

// ---- Real jobs ----

struct JobCase {
  const char* name;
  uint32_t width;
  stdnand_test::JOB_PATH_E path;
};

class HccEffsJob : public stdnand_test::StdNandSimTest, public ::testing::WithParamInterface<JobCase> {
 protected:
  HccEffsJob() : StdNandSimTest(stdnand_test::BoardForPath(GetParam().path)) {}

  void StartJob(const BadLists& bad, uint32_t image_blocks) {
    const uint32_t w = GetParam().width;
    m_Geo = stdnand_test::JobGeometry{32, 8, w == 16 ? 1024u : 2048u, w == 16 ? 32u : 64u, w};
    sim::SimNandConfig c = stdnand_test::JobDevice(m_Geo);
    if (w == 8) c.m_DefaultMark.m_SpareWord = 0;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, c, bad[i]);
    m_Host.SetValue("Bad block handling type", 0xa6);
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(image_blocks) * m_Geo.BlockBytes(),
                                            m_Geo.PageBytes(), 2048, 0x1234u, 16);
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

TEST_P(HccEffsJob, EachSocketGetsItsOwnListPage) {
  // DUT 2 has the allowed four bad blocks, DUT 3 one more than allowed (it fails the scan).
  const BadLists bad = {{{}, {3, 17}, {1, 2, 30, 31}, {4, 5, 6, 7, 8}}};
  const uint32_t blocks = 10;
  StartJob(bad, blocks);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "To many bad blocks on Skt1, need:6 blocks"), log.end());
  EXPECT_TRUE(m_Host.SocketFailed(1));
  for (int s = 2; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;

  ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
  ASSERT_EQ(m_Alg->Program(w), 0u);
  w = m_Host.ImageWindow(m_Geo.BlockBytes());
  ASSERT_EQ(m_Alg->Verify(w), 0u);
  const uint32_t last = m_Geo.pages - 1;
  for (uint32_t d = 0; d < 3; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    for (uint32_t l = 0; l < blocks; ++l) {
      const uint32_t p = stdnand_test::SkipPhysOf(bad[d], m_Geo.blocks, l);
      for (uint32_t page = 0; page < m_Geo.pages; ++page) {
        const std::vector<uint8_t> want = l == 0 && page == last ? HccPage(bad[d]) : ImagePage(l, page);
        ASSERT_EQ(Nand(d).PageBytes(p, page), want) << "logical " << l << " page " << page;
      }
    }
    uint32_t result = 1;
    std::vector<uint8_t> back = ReadSocketAlone(d, m_Image.size(), m_Geo.BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    std::vector<uint8_t> want = m_Image;
    const std::vector<uint8_t> page = HccPage(bad[d]);
    std::copy(page.begin(), page.end(), want.begin() + static_cast<long>(last * m_Geo.PageBytes()));
    EXPECT_TRUE(back == want);
  }
  for (uint32_t b = 0; b < m_Geo.blocks; ++b) EXPECT_EQ(Nand(3).BlockProgramCount(b), 0u) << b;
}

INSTANTIATE_TEST_SUITE_P(Devices, HccEffsJob,
                         ::testing::Values(JobCase{"x16_sm", 16, stdnand_test::JOB_PATH_E::SM},
                                           JobCase{"x16_std", 16, stdnand_test::JOB_PATH_E::STD},
                                           JobCase{"x8_sm", 8, stdnand_test::JOB_PATH_E::SM}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The scheme alone ----

using bbm_test::skip_info::Geometry;
using bbm_test::skip_info::SkipInfoTest;

class HccEffsScheme : public SkipInfoTest {};

TEST_F(HccEffsScheme, ListPageHoldsTheStoredListOnly) {
  BBMgr_Skip_HCC_EFFS* s = MakeInitialized<BBMgr_Skip_HCC_EFFS>(bbm_test::BuildDevice(&host));
  MakeImage(s, 2);
  // DUT 1 reports 22 blocks against a maximum of 20: the page lists the 20 stored ones.
  std::vector<uint32_t> many;
  for (uint32_t b = 0; b < 22; ++b) many.push_back(100 + b);
  const bbm_test::skip_info::BadLists bad = {{{}, many, {1023}, {700, 800, 65}}};
  EXPECT_FALSE(Scan(s, bad));
  const auto a = Page(s, 0, 63);
  ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_DUT);
  EXPECT_EQ(a.Bytes(0, 2112), HccPage({}));
  EXPECT_EQ(a.Bytes(1, 2112), HccPage(std::vector<uint32_t>(many.begin(), many.begin() + 20)));
  EXPECT_EQ(a.Bytes(2, 2112), HccPage({1023}));
  EXPECT_EQ(a.Bytes(3, 2112), HccPage({65, 700, 800}));  // the list is kept ascending
  // Every other page, also page 63 of other blocks and page 62 of block 0, is the image's.
  for (auto [blk, page] : {std::pair{0u, 62u}, std::pair{1u, 63u}, std::pair{0u, 0u}}) {
    const auto b = Page(s, blk, page);
    EXPECT_EQ(b.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(b.Bytes(0, 2112), ImagePage(s, blk, page));
  }
  // A new scan rebuilds the pages.
  EXPECT_FALSE(Scan(s, {{{9}, {}, {}, {}}}));
  EXPECT_EQ(Page(s, 0, 63).Bytes(0, 2112), HccPage({9}));
  EXPECT_EQ(Page(s, 0, 63).Bytes(1, 2112), HccPage({}));
}

TEST_F(HccEffsScheme, RefusalsAndBufferLifetime) {
  struct Case {
    const char* name;
    bbm_test::BB_SCHEME_PARAMS p;
    const char* text;
  } cases[] = {
      {"small pages", Geometry(&host, 1024, 32, 20, 512, 16, 8), "HCC EFFS needs pages of 2048 + 64 bytes."},
      {"4 KiB pages", Geometry(&host, 1024, 64, 20, 2048, 64, 16),
       "HCC EFFS needs pages of 2048 + 64 bytes."},
      {"1020 bad", Geometry(&host, 8192, 64, 1020, 2048, 64, 8),
       "HCC EFFS bad block page holds at most 1019 blocks."},
  };
  for (const Case& c : cases) {
    const sim::HostError e = bbm_test::Raised([&] { MakeInitialized<BBMgr_Skip_HCC_EFFS>(c.p); });
    EXPECT_EQ(e.code, 553u) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_EQ(e.file, "..\\BBMgr_Skip_HCC_EFFS") << c.name;
    while (!m_live.empty()) Destroy(m_live.back());
  }
  // 1,019 is accepted.
  Destroy(MakeInitialized<BBMgr_Skip_HCC_EFFS>(Geometry(&host, 8192, 64, 1019, 2048, 64, 8)));

  // The host has no buffer left for the third page: 553, and the two it gave come back with the
  // scheme.
  const size_t before = host.LiveBuffers();
  host.FailMemBufGetAt(3);
  const sim::HostError e =
      bbm_test::Raised([&] { MakeInitialized<BBMgr_Skip_HCC_EFFS>(bbm_test::BuildDevice(&host)); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Malloc is not successful.");
  EXPECT_EQ(host.LiveBuffers() - before, 2u);
  while (!m_live.empty()) Destroy(m_live.back());
  EXPECT_EQ(host.LiveBuffers(), before);

  // Built normally, the four pages are given back with the scheme.
  BBMgr_Skip_HCC_EFFS* s = MakeInitialized<BBMgr_Skip_HCC_EFFS>(bbm_test::BuildDevice(&host));
  EXPECT_EQ(host.LiveBuffers() - before, 4u);
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(rt.DebugText(), "BBMgr_Skip_HCC_EFFS: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(host.LiveBuffers(), before);
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

}  // namespace
