// The plain skip schemes in real jobs: four simulated devices with bad blocks of their own, the
// algorithm powering them up (its scan reading the marks where each scheme says they are),
// programming, verifying and reading the image, on the standard and the state-machine path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/SchemeJob.h"
#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::Raised;
using stdnand_test::StdNandSimTest;
using BadLists = std::array<std::vector<uint32_t>, 4>;
using Report = sim::SimHost::FailReport;

using PATH_E = stdnand_test::JOB_PATH_E;
using Geometry = stdnand_test::JobGeometry;
constexpr auto BoardFor = stdnand_test::BoardForPath;

// The (l+1)-th block of the device that is not in `bad`.
uint32_t NthGood(const std::vector<uint32_t>& bad, uint32_t l) {
  uint32_t good = 0;
  for (uint32_t b = 0; b < 1024; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (good++ == l) return b;
  }
  return 0xFFFFFFFF;
}

// Different bytes everywhere; the first 16 spare bytes stay all ones (no mark in the image).
std::vector<uint8_t> MakeImage(const Geometry& g, uint32_t blocks) {
  return stdnand_test::AsymmetricImage(static_cast<size_t>(blocks) * g.BlockBytes(), g.PageBytes(),
                                       g.main * g.width / 8, 0x2545F491u, 16);
}

class SkipPlainJob : public stdnand_test::SchemeJob {
 protected:
  explicit SkipPlainJob(PATH_E path = PATH_E::SM) : SchemeJob(BoardFor(path)) {}

  // Devices of geometry g with the factory bad blocks `bad` (the simulator's default mark in
  // spare word 0, or byte 5 on 8-bit devices); the scheme, the settings, the image; the algorithm
  // initialised. `marks`: further marked blocks, DUT by DUT, with the spare words that hold 0.
  struct Mark {
    uint32_t dut, block;
    std::vector<uint32_t> words;
  };
  void StartJob(uint32_t scheme, const Geometry& g, const BadLists& bad, uint32_t imageBlocks,
                const std::vector<std::pair<std::string, uint32_t>>& settings = {},
                const std::vector<Mark>& marks = {}) {
    m_Geo = g;
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = sim::SimNandConfig::Small(g.width);
      c.m_Blocks = g.blocks;
      c.m_PagesPerBlock = g.pages;
      c.m_MainWords = g.main;
      c.m_SpareWords = g.spare;
      if (g.width == 8) c.m_DefaultMark.m_SpareWord = 5;
      PutDevice(i, c, bad[i]);
    }
    for (const Mark& m : marks) {
      std::vector<uint8_t> page(g.PageBytes(), 0xFF);
      for (uint32_t w : m.words) {
        const size_t at = (g.main + w) * g.width / 8;
        page[at] = 0x00;
        if (g.width == 16) page[at + 1] = 0x00;
      }
      Nand(m.dut).SetPageBytes(m.block, 0, page);
    }
    m_Host.SetValue("Bad block handling type", scheme);
    for (const auto& s : settings) m_Host.SetValue(s.first, s.second);
    m_Image = MakeImage(g, imageBlocks);
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(g.blocks, g.pages, g.main, g.spare, static_cast<uint8_t>(g.width)));
  }

  std::vector<uint8_t> Erased() const { return std::vector<uint8_t>(m_Geo.PageBytes(), 0xFF); }

  // DUT dut holds logical blocks [0, blocks) on its good blocks, except the pages `empty`
  // says stay erased.
  template <typename Empty>
  void ExpectHoldsImage(uint32_t dut, const BadLists& bad, uint32_t blocks, Empty empty) {
    for (uint32_t l = 0; l < blocks; ++l) {
      const uint32_t p = NthGood(bad[dut], l);
      for (uint32_t page = 0; page < m_Geo.pages; ++page) {
        if (empty(l, page)) {
          EXPECT_FALSE(Nand(dut).PageEverProgrammed(p, page))
              << "DUT " << dut << " logical " << l << " page " << page;
        } else {
          ASSERT_EQ(Nand(dut).PageBytes(p, page), ImagePage(l, page))
              << "DUT " << dut << " logical " << l << " (block " << p << ") page " << page;
        }
      }
    }
  }
  void ExpectHoldsImage(uint32_t dut, const BadLists& bad, uint32_t blocks) {
    ExpectHoldsImage(dut, bad, blocks, [](uint32_t, uint32_t) { return false; });
  }
  // No program command reached the block (marks the test put there do not count).
  bool BlockUntouched(uint32_t dut, uint32_t blk) { return Nand(dut).BlockProgramCount(blk) == 0; }
};

const BadLists kBad = {{{1}, {2, 5}, {}, {3, 7}}};

// ---- Pages that stay empty ----

struct MlcCase {
  PATH_E path;
  uint32_t scheme;
  std::vector<uint32_t> empty;
};

class MlcJob : public SkipPlainJob, public ::testing::WithParamInterface<MlcCase> {
 protected:
  MlcJob() : SkipPlainJob(GetParam().path) {}
};

TEST_P(MlcJob, Block0PagesStayErasedTheRestIsTheImageAroundEachSocketsBadBlocks) {
  const MlcCase& c = GetParam();
  StartJob(c.scheme, Geometry{16, 16, 64, 8}, kBad, 10);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  auto empty = [&](uint32_t l, uint32_t page) {
    return l == 0 && std::find(c.empty.begin(), c.empty.end(), page) != c.empty.end();
  };
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectHoldsImage(dut, kBad, 10, empty);
    for (uint32_t b : kBad[dut]) EXPECT_TRUE(BlockUntouched(dut, b));
  }
  // Reading gives the device's pages: the image, and the erased pages where nothing was written.
  uint32_t result = 1;
  const std::vector<uint8_t> back = ReadSocket(3, &result);
  EXPECT_EQ(result, 0u);
  for (uint32_t l = 0; l < 10; ++l) {
    for (uint32_t page = 0; page < 16; ++page)
      EXPECT_EQ(PageOf(back, l, page), empty(l, page) ? Erased() : ImagePage(l, page)) << l << " " << page;
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, MlcJob,
                         ::testing::Values(MlcCase{PATH_E::SM, 0x62, {2, 3, 4, 5}},
                                           MlcCase{PATH_E::STD, 0x62, {2, 3, 4, 5}},
                                           MlcCase{PATH_E::SM, 0x8a, {4, 5, 6, 7, 8, 9}},
                                           MlcCase{PATH_E::STD, 0xba, {4, 5, 6, 7, 8, 9}}),
                         [](const auto& info) {
                           return std::string(info.param.path == PATH_E::SM ? "Sm" : "Std") + "_0x" +
                                  (info.param.scheme == 0x62   ? "62"
                                   : info.param.scheme == 0x8a ? "8a"
                                                               : "ba");
                         });

class SkipPlainJobByPath : public SkipPlainJob, public ::testing::WithParamInterface<PATH_E> {
 protected:
  SkipPlainJobByPath() : SkipPlainJob(GetParam()) {}
};
const auto kPaths = ::testing::Values(PATH_E::STD, PATH_E::SM);
auto PathName = [](const auto& info) { return std::string(info.param == PATH_E::SM ? "Sm" : "Std"); };

TEST_P(SkipPlainJobByPath, Mlc3LeavesWholeBlankPagesErasedWhileProgramming) {
  const Geometry g{16, 4, 64, 8};
  StartJob(0x8b, g, kBad, 6);
  // Logical 1 page 1 blank; logical 2 page 2 blank but for one byte in its second half (main
  // word 40), logical 3 page 3 blank but for its last spare byte.
  std::vector<uint8_t> img = m_Image;
  auto fill = [&](uint32_t l, uint32_t page, int keep_at) {
    const size_t at = (static_cast<size_t>(l) * g.pages + page) * g.PageBytes();
    std::fill(img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at + g.PageBytes()), 0xFF);
    if (keep_at >= 0) img[at + static_cast<size_t>(keep_at)] = 0x3C;
  };
  fill(1, 1, -1);
  fill(2, 2, 80);
  fill(3, 3, static_cast<int>(g.PageBytes()) - 1);
  m_Image = img;
  m_Host.SetImage(m_Image);

  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  m_Host.SetCurrentOp(3);
  m_Rt.ClearDebugText();
  ASSERT_EQ(Program(), 0u);
  EXPECT_NE(m_Rt.DebugText().find("Page Skip on Blk = 1, Page = 1\n"), std::string::npos);
  EXPECT_EQ(m_Rt.DebugText().find("Page Skip on Blk = 2"), std::string::npos);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectHoldsImage(dut, kBad, 6, [](uint32_t l, uint32_t page) { return l == 1 && page == 1; });
    // The page with data only in its second half is written, spare area included.
    EXPECT_TRUE(Nand(dut).PageEverProgrammed(NthGood(kBad[dut], 2), 2));
    EXPECT_TRUE(Nand(dut).PageEverProgrammed(NthGood(kBad[dut], 3), 3));
  }
  m_Host.SetCurrentOp(5);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
}

// ---- Required-good blocks ----

struct RequiredCase {
  uint32_t scheme;
  std::vector<std::pair<std::string, uint32_t>> settings;
  uint32_t refused;  // a factory bad block of DUT 1 inside the range
  const char* line;
};

class RequiredGoodJob : public SkipPlainJob, public ::testing::WithParamInterface<RequiredCase> {};

TEST_P(RequiredGoodJob, ASocketWithABadBlockInTheRangeIsFailedTheOthersAreProgrammed) {
  const RequiredCase& c = GetParam();
  const Geometry g{16, 4, 2048, 64};  // large pages
  const BadLists bad = {{{}, {c.refused, 12}, {12}, {11, 13}}};
  StartJob(c.scheme, g, bad, 10, c.settings);
  m_Rt.ClearDebugText();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_NE(m_Rt.DebugText().find(c.line), std::string::npos) << m_Rt.DebugText();
  EXPECT_EQ(m_Host.FailReports(),
            (std::vector<Report>{{AlgorithmTypes::READ, 0x2, c.refused * 4096 + 2048, 0}}));
  EXPECT_TRUE(m_Host.SocketFailed(3));
  // The refused block is not listed: the failed socket's line names only the block beyond the range.
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Skt3 bad blocks= <disabled>  12,"), log.end());

  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut : {0u, 2u, 3u}) ExpectHoldsImage(dut, bad, 10);
  for (uint32_t b = 0; b < 16; ++b) EXPECT_TRUE(BlockUntouched(1, b)) << b;
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, RequiredGoodJob,
    ::testing::Values(
        RequiredCase{
            0x58,
            {},
            9,
            "BBMgr_Skip_Kelvora::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is not "
            "allowed\n"},
        RequiredCase{
            0x5e,
            {{"Required good block area: Start block", 4}, {"Required good block area: Number of blocks", 2}},
            5,
            "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#5 found within the block#4~#5 is not "
            "allowed\n"}),
    [](const auto& info) { return std::string(info.param.scheme == 0x58 ? "Kelvora" : "RGB"); });

TEST_F(SkipPlainJob, LargePageSchemesRefuseThisBuildsSpareArea) {
  for (uint32_t scheme : {0x58u, 0x5eu, 0x6bu}) {
    Destroy();
    m_Host.SetValue("Required good block area: Start block", 0);
    m_Host.SetValue("Required good block area: Number of blocks", 1);
    m_Host.SetValue("Blocks of Private Area", 100);
    m_Host.SetValue("Bad block handling type", scheme);
    m_Desc = TestDeviceDescription::Build();
    m_Alg = CreateStdNand(m_Desc);
    ASSERT_NE(m_Alg, nullptr);
    m_Alg->ProgApiPtrSet(&m_Host);
    const sim::HostError e = Raised([&] { m_Alg->Initialize(); });
    EXPECT_EQ(e.code, 553u) << scheme;
    EXPECT_EQ(e.text, "Only Large page devices supportted by this BBM now") << scheme;
  }
  Destroy();
  m_Host.SetValue("Bad block handling type", 0x96);
  m_Alg = CreateStdNand(m_Desc);
  m_Alg->ProgApiPtrSet(&m_Host);
  EXPECT_EQ(Raised([&] { m_Alg->Initialize(); }).text, "device data width specified niether 16 nor 8!?");
}

// ---- Marks where the scheme says ----

TEST_F(SkipPlainJob, SpecialMarkSchemeFindsOnlyBlocksMarkedAtEveryPosition) {
  // Words 0, 5 and the offset 6 must all hold the mark.
  const Geometry g{16, 4, 64, 8};
  const std::vector<Mark> marks = {{0, 4, {0, 5, 6}}, {1, 6, {0}}, {2, 5, {0, 5}}, {3, 9, {0, 5, 6}}};
  StartJob(0x3c, g, {}, 8, {{"Bad Block Marker Offset", 6}}, marks);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  for (const char* line : {"Skt4 bad blocks= < 1> 4,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
                           "Skt1 bad blocks= < 1> 9,"})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  ASSERT_EQ(Program(), 0u);
  EXPECT_TRUE(BlockUntouched(0, 4));
  EXPECT_TRUE(BlockUntouched(3, 9));
  EXPECT_FALSE(BlockUntouched(1, 6));
  EXPECT_FALSE(BlockUntouched(2, 5));
  const BadLists placed = {{{4}, {}, {}, {9}}};
  ExpectHoldsImage(0, placed, 8);
  ExpectHoldsImage(3, placed, 8);
}

TEST_F(SkipPlainJob, FileSystemSchemeFailsSocketsWhoseFirstBlocksAreBad) {
  // Marks in the low bytes of spare words 0, 1 and 5, all three.
  const Geometry g{16, 4, 64, 8};
  const std::vector<Mark> marks = {{0, 1, {0, 1, 5}}, {1, 1, {0}}, {2, 0, {0, 1, 5}}, {3, 6, {0, 1, 5}}};
  StartJob(0x92, g, {}, 8, {}, marks);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  for (const char* line :
       {"\tIFBS block of DUT1\tis bad\n", "Block 0 is bad on Skt2", "\tMBBS block of DUT3\tis bad\n"})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AlgorithmTypes::READ, 0x4, 0, 1},
                                                       {AlgorithmTypes::READ, 0x1, 0, 0},
                                                       {AlgorithmTypes::READ, 0x4, 0, 0}}));
  ASSERT_EQ(Program(), 0u);
  // DUT 1's block 1 carries one mark word only: it counts as good and takes logical block 1.
  ExpectHoldsImage(3, {{{}, {}, {}, {6}}}, 8);
  EXPECT_FALSE(BlockUntouched(1, 1));
  for (uint32_t b = 0; b < 16; ++b) {
    EXPECT_TRUE(BlockUntouched(0, b)) << b;  // failed sockets: nothing written
    EXPECT_TRUE(BlockUntouched(2, b)) << b;
  }
}

TEST_F(SkipPlainJob, EightBitNavigationSchemeFindsTheMarksInSpareByte5) {
  const Geometry g{16, 4, 64, 8, 8};
  StartJob(0x96, g, kBad, 10);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  for (const char* line :
       {"Skt4 bad blocks= < 1> 1,", "Skt3 bad blocks= < 2> 2, 5,", "Skt1 bad blocks= < 2> 3, 7,"})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  ASSERT_EQ(Program(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectHoldsImage(dut, kBad, 10);
    for (uint32_t b : kBad[dut]) EXPECT_TRUE(BlockUntouched(dut, b));
  }
}

// ---- Block 0 ----

TEST_P(SkipPlainJobByPath, Block0OnlyProgramsBlock0AloneWhateverTheBadBlocks) {
  const Geometry g{16, 4, 64, 8};
  StartJob(0xd1, g, kBad, 16);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectHoldsImage(dut, kBad, 1);
    for (uint32_t b = 1; b < 16; ++b) EXPECT_TRUE(BlockUntouched(dut, b)) << "DUT " << dut << " block " << b;
  }
  // Reading covers the device; the blocks a socket has no room for are left out, not an error.
  uint32_t result = 1;
  const std::vector<uint8_t> back = ReadSocket(3, &result);
  EXPECT_EQ(result, 0u);
  for (uint32_t page = 0; page < 4; ++page) EXPECT_EQ(PageOf(back, 0, page), ImagePage(0, page));
}

TEST_P(SkipPlainJobByPath, FixedBlock0SchemesPutTheFirstBlockOnBlock0) {
  const Geometry g{16, 4, 64, 8};
  const BadLists bad = {{{}, {}, {0, 3}, {}}};
  struct Case {
    uint32_t scheme;
    bool dut2_failed;
  } cases[] = {{0xfe, false}, {0xe4, true}};
  for (const Case& c : cases) {
    Destroy();
    m_Host.ResetSockets();
    m_Host.ClearFailReports();
    StartJob(c.scheme, g, bad, 6);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_EQ(m_Host.SocketFailed(2), c.dut2_failed) << c.scheme;
    ASSERT_EQ(Program(), 0u);
    for (uint32_t dut : {0u, 1u, 3u}) ExpectHoldsImage(dut, bad, 6);
    if (c.dut2_failed) {
      for (uint32_t b = 0; b < 16; ++b) EXPECT_TRUE(BlockUntouched(2, b));
    } else {
      // Logical 0 on block 0 although it is marked bad; logical 1 and on pass it.
      EXPECT_FALSE(BlockUntouched(2, 0));
      for (uint32_t l = 1; l < 6; ++l) {
        for (uint32_t page = 0; page < 4; ++page)
          EXPECT_EQ(Nand(2).PageBytes(NthGood({0, 3}, l), page), ImagePage(l, page)) << l;
      }
      EXPECT_TRUE(BlockUntouched(2, 3));
      EXPECT_TRUE(BlockUntouched(2, 1));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SkipPlainJobByPath, kPaths, PathName);

}  // namespace
