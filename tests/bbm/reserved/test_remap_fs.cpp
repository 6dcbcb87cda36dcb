// "File System style" in real jobs: the reserve at the top of the device, the map page in block
// 0's page 0, replacements in the reserve, the failures of a socket whose block 0 is bad or whose
// reserve runs out, and the image size limit.
#include <gtest/gtest.h>

#include "remap_job.h"

namespace remap_test {
namespace {

constexpr uint32_t kFs = 0x0b;

// The map page the Part describes, composed from the image page and the list: image bytes 0-7,
// then (bad, replacement) as 16-bit values, 0xFF to the end of the page.
Bytes FsMapPage(const Bytes& imagePage0, const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                bool highFirst) {
  Bytes page(imagePage0.size(), 0xFF);
  std::copy(imagePage0.begin(), imagePage0.begin() + 8, page.begin());
  size_t at = 8;
  auto put = [&](uint32_t v) {
    page[at++] = static_cast<uint8_t>(highFirst ? v >> 8 : v & 0xFF);
    page[at++] = static_cast<uint8_t>(highFirst ? v & 0xFF : v >> 8);
  };
  for (const auto& e : entries) {
    put(e.first);
    put(e.second);
  }
  return page;
}

// The good blocks of [start, end) upward, one per listed block in list order.
std::vector<std::pair<uint32_t, uint32_t>> ReserveModel(const std::vector<uint32_t>& list, uint32_t start) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t c = start;
  for (uint32_t b : list) {
    while (Contains(list, c)) ++c;
    out.emplace_back(b, c++);
  }
  return out;
}

struct MapCase {
  const char* name;
  uint32_t width;
  int byteSwap;
  Bytes expect8;  // map bytes 8-15 of the socket with bad blocks 5 and 1005
};

class FsMapJob : public RemapJob, public ::testing::WithParamInterface<MapCase> {};

// The build's device shape (1,024 blocks, at most 20 bad; 4 pages a block to keep the job short)
// with different bad blocks per socket: the map page, the replacements, the image elsewhere.
TEST_P(FsMapJob, MapPageAndReplacementsPerSocket) {
  const MapCase& c = GetParam();
  const Geometry g{1024, 4, 1024, 32, c.width};
  const BadLists bad = {{{5, 1005}, {}, {3, 1004, 1006}, {2, 6, 7, 1023}}};
  m_Host.SetOption(8, c.byteSwap);
  StartJob(kFs, g, bad, 20, 8);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());

  const bool highFirst = c.width == 16 && c.byteSwap == 0;
  for (uint32_t dut = 0; dut < 4; ++dut) {
    const std::vector<uint32_t> list = Sorted(bad[dut]);
    const auto entries = ReserveModel(list, 1004);
    const Bytes map = FsMapPage(ImagePage(0, 0), entries, highFirst);
    EXPECT_EQ(Nand(dut).PageBytes(0, 0), map) << "DUT " << dut;
    for (uint32_t l = 0; l < 8; ++l) {
      uint32_t p = l;
      for (const auto& e : entries)
        if (e.first == l) p = e.second;
      for (uint32_t page = 0; page < g.pages; ++page) {
        if (l == 0 && page == 0) continue;
        EXPECT_EQ(Nand(dut).PageBytes(p, page), ImagePage(l, page)) << dut << " " << l << " " << page;
      }
      if (p != l) {
        EXPECT_TRUE(BlockUntouched(dut, l));
      }
    }
    // The read-back is the image with the map page in place of page 0.
    uint32_t r = 1;
    const Bytes back = ReadSocket(dut, &r);
    EXPECT_EQ(r, 0u);
    Bytes expect = m_Image;
    std::copy(map.begin(), map.end(), expect.begin());
    EXPECT_EQ(back, expect) << "DUT " << dut;
  }
  // The Part's example: 5 -> 1004, 1005 -> 1006 (1005 itself is bad).
  const Bytes page = Nand(0).PageBytes(0, 0);
  EXPECT_EQ(Bytes(page.begin() + 8, page.begin() + 16), c.expect8);
  EXPECT_EQ(Bytes(page.begin() + 16, page.end()), Bytes(page.size() - 16, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, FsMapJob,
    ::testing::Values(MapCase{"x8", 8, 0, {0x05, 0x00, 0xEC, 0x03, 0xED, 0x03, 0xEE, 0x03}},
                      MapCase{"x16", 16, 0, {0x00, 0x05, 0x03, 0xEC, 0x03, 0xED, 0x03, 0xEE}},
                      MapCase{"x16_swapped", 16, 1, {0x05, 0x00, 0xEC, 0x03, 0xED, 0x03, 0xEE, 0x03}}),
    [](const auto& info) { return std::string(info.param.name); });

class FsJob : public RemapJob {};

TEST_F(FsJob, InitializeStatesTheReserveAndTheMaximum) {
  const Geometry g{1024, 4, 1024, 32, 16};
  Prepare(kFs, g, {}, 20, 2);
  m_Host.ClearEventLog();
  CreateAlgorithm();
  m_Alg->Initialize();
  EXPECT_TRUE(Logged("No image page get.\n"));
  EXPECT_TRUE(Logged("m_usRBAStartNo=1004, m_usRBABlkAmount=20"));
  EXPECT_TRUE(Logged("m_usUBAStartNo=0"));
  EXPECT_TRUE(Logged("Max user data size = " + std::to_string(2112u * 1004 * 4) + " bytes"));
}

// One byte above the maximum user data (1,004 blocks) is refused with 41; the maximum itself runs.
TEST_F(FsJob, AnImageAboveTheReserveIsRefused) {
  const Geometry g{1024, 4, 1024, 32, 16};
  const size_t max = size_t{2112} * 1004 * 4;
  for (size_t size : {max + 1, max}) {
    m_Image.assign(size, 0xFF);
    Prepare(kFs, g, {}, 20, 0);
    CreateAlgorithm();
    if (size > max) {
      EXPECT_EQ(stdnand_test::Raised([&] { m_Alg->Initialize(); }).code, 41u);
    } else {
      m_Alg->Initialize();
    }
    Destroy();
  }
}

// Block 0 bad: the framework's check and the scheme's own line fail the socket (twice, as the
// scheme always did); the map is built all the same and the others go on.
TEST_F(FsJob, BadBlock0FailsTheSocketTwice) {
  const Geometry g{64, 4, 64, 8, 16};
  const BadLists bad = {{{}, {0, 9}, {}, {}}};
  StartJob(kFs, g, bad, 8, 4);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Block 0 is bad on Skt3"));
  EXPECT_TRUE(Logged("Block 0 for map table is bad on DUT2."));
  EXPECT_EQ(m_Host.FailReportsOf(3).size(), 2u);
  EXPECT_TRUE(m_Host.SocketFailed(3));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut : {0u, 2u, 3u})
    EXPECT_EQ(Nand(dut).PageBytes(0, 0), FsMapPage(ImagePage(0, 0), {}, true));
  for (uint32_t b = 0; b < 64; ++b) EXPECT_TRUE(BlockUntouched(1, b)) << b;
}

struct RunOutCase {
  const char* name;
  Geometry g;
  uint32_t badMax;
  std::vector<uint32_t> bad;
  const char* line;
};

class FsRunOutJob : public RemapJob, public ::testing::WithParamInterface<RunOutCase> {};

// A socket whose replacements would run past the device (bad blocks inside the reserve take
// replacements too), or whose entries do not fit the page, is failed and gets no map; the
// other sockets are programmed.
TEST_P(FsRunOutJob, TheSocketIsFailedWithoutAMap) {
  const RunOutCase& c = GetParam();
  const BadLists bad = {{{}, {}, c.bad, {4}}};
  StartJob(kFs, c.g, bad, c.badMax, 6);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged(c.line));
  EXPECT_EQ(m_Host.FailReportsOf(2), (std::vector<Report>{{AlgorithmTypes::READ, 0x4, 0, 1}}));
  EXPECT_EQ(m_Host.FailReports().size(), 1u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t b = 0; b < c.g.blocks; ++b) EXPECT_TRUE(BlockUntouched(2, b)) << b;
  const uint32_t top = c.g.blocks - c.badMax;
  EXPECT_EQ(Nand(3).PageBytes(0, 0), FsMapPage(ImagePage(0, 0), {{4, top}}, c.g.width == 16));
  EXPECT_EQ(Nand(3).PageBytes(top, 1), ImagePage(4, 1));
}

std::vector<uint32_t> Range(uint32_t from, uint32_t n, std::vector<uint32_t> more = {}) {
  for (uint32_t k = 0; k < n; ++k) more.push_back(from + k);
  return more;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FsRunOutJob,
    ::testing::Values(
        // 20 listed, one of them inside the reserve: 21 reserve blocks needed.
        RunOutCase{"ReserveBlockBad", Geometry{1024, 4, 1024, 32, 16}, 20, Range(1, 19, {1010}),
                   "Reserved block array too small, too many bad blocks, need:21 blocks on DUT3 \n"},
        // 72-byte pages hold 16 entries; 17 listed.
        RunOutCase{"PageFull", Geometry{256, 4, 64, 8, 8}, 20, Range(1, 17),
                   "Reserved block array too small, too many bad blocks, need:17 blocks on DUT3 \n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remap_test
