// The MTK FDM and FOTA-style schemes through the built nandprog program: one job each for "MTK
// File Trans format", "MTK NAND FDM 4.5", "MTK JNP/QA7/RB3 Style V306" and "MTK JNP/QA7/RB3
// Style" on a device of the geometry form with one file-system region, four sockets with bad
// blocks of their own; every page of the blocks the job programs is compared in each socket's
// dump with the page built from the format's tables, every other good block is erased, and the
// read gives each programmed page back at its logical place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NandprogRun.h"
#include "bbm/fs/mtk_fdm_ref.h"

namespace nandprog_test {
namespace {

using mtk_fdm_ref::BadLists;
using mtk_fdm_ref::FdmCase;
using mtk_fdm_ref::kNo;

class MtkFdmNandprog : public NandprogTest, public ::testing::WithParamInterface<FdmCase> {};

TEST_P(MtkFdmNandprog, EachSocketHoldsItsLayout) {
  const FdmCase& c = GetParam();
  const mtk_fdm_ref::Layout lay(c);
  const mtk_fdm_ref::Geo g(c);
  const std::vector<uint8_t> image = mtk_fdm_ref::BuildImage(c, lay);
  WriteBytes(dir / "image.bin", image);
  std::string job =
      "output = \"out\"\ndumps = true\n"
      "operations = [\"power_up\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
      "device = { blocks = " +
      std::to_string(g.blocks) + ", pages = " + std::to_string(g.pages) +
      ", main_bytes = " + std::to_string(g.main) + ", spare_bytes = " + std::to_string(g.spare) +
      ", width = " + std::to_string(g.width) + " }\n[image]\nfile = \"image.bin\"\n[settings]\n";
  for (const auto& [key, value] : mtk_fdm_ref::Settings(c))
    job += "\"" + key + "\" = " + std::to_string(value) + "\n";
  // Socket s is DUT 4 - s.
  job += SocketTables({c.bad[3], c.bad[2], c.bad[1], c.bad[0]});
  Job("mtk.toml", job);
  const ProgResult r = Nandprog("run mtk.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["result"], "PASS");

  const mtk_fdm_ref::PageRef ref(c, image);
  const std::vector<uint32_t> programmed = mtk_fdm_ref::Programmed(lay);
  for (int s = 1; s <= 4; ++s) {
    const int d = 4 - s;
    SCOPED_TRACE("socket " + std::to_string(s));
    EXPECT_EQ(rep["sockets"][s - 1]["result"], "PASS");
    const std::string n = std::to_string(s);
    const std::vector<uint8_t> dump = ReadBytes(dir / "out" / ("socket" + n + ".bin"));
    const std::vector<uint8_t> read = ReadBytes(dir / "out" / ("socket" + n + ".read.bin"));
    ASSERT_EQ(dump.size(), size_t{g.blocks} * g.BlockBytes());
    ASSERT_EQ(read.size(), image.size());
    std::vector<bool> used(g.blocks, false);
    for (uint32_t l : programmed) {
      const uint32_t phys = lay.map[d][l];
      ASSERT_NE(phys, kNo) << "logical " << l;
      used[phys] = true;
      for (uint32_t p = 0; p < g.pages; ++p) {
        const std::vector<uint8_t> want = ref.Expected(lay, d, l, p);
        const auto at = static_cast<long>(size_t{phys} * g.BlockBytes() + size_t{p} * g.PageBytes());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), dump.begin() + at))
            << "logical " << l << " page " << p;
        const auto back = static_cast<long>(size_t{l} * g.BlockBytes() + size_t{p} * g.PageBytes());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), read.begin() + back))
            << "read, logical " << l << " page " << p;
      }
    }
    // Every other good block is erased: no gap block, nothing past the pattern blocks.
    for (uint32_t b = 0; b < g.blocks; ++b) {
      if (used[b] || mtk_fdm_ref::Bad(c.bad[d], b)) continue;
      const auto at = dump.begin() + static_cast<long>(size_t{b} * g.BlockBytes());
      ASSERT_TRUE(std::all_of(at, at + g.BlockBytes(), [](uint8_t v) { return v == 0xFF; })) << "block " << b;
    }
  }
}

// One region of 256 blocks from block 16 on a 288-block device.
FdmCase Small(FdmCase c) {
  c.blocks = 288;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, MtkFdmNandprog,
    ::testing::Values(
        // Block maps and the partition page; DUT 2's pattern block moves past two bad blocks.
        Small(FdmCase{"file_trans",
                      0x63,
                      8,
                      0,
                      0,
                      {{0, 3, 1, 0, 0}, {3, 5, 1, 1, 0}, {8, 4, 1, 0, 0}, {16, 256, 0, 6, 0}},
                      {0, 1, 2, 100, 200, 230},
                      BadLists{{{}, {1, 5}, {16, 17, 20}, {9, 100, 271}}},
                      {},
                      0}),
        // The FOTA pages and spare layout 2: partition index 2 has a window of 4.
        Small(FdmCase{
            "fdm45_fota",
            0x9d,
            8,
            2,
            0,
            {{0, 3, 1, 0, 0}, {3, 3, 1, 2, 0}, {6, 2, 1, 2, 4}, {12, 2, 1, 1, 0}, {16, 256, 0, 0, 4}},
            {0, 1, 2, 240},
            BadLists{{{}, {4}, {7, 11}, {3, 16}}},
            {},
            0}),
        // Feature set 1: partition 4 is the file system's, the ex-header data in page 5 of block 1.
        Small(FdmCase{"jnp_v306_feature1",
                      0xb9,
                      8,
                      1,
                      1,
                      {{0, 3, 1, 0, 0},
                       {3, 3, 1, 0x2, 0},
                       {6, 2, 1, 0x11, 0},
                       {10, 2, 1, 0x81, 0},
                       {16, 256, 0, 0x4, 0}},
                      {0, 1, 2},
                      BadLists{{{}, {4}, {7, 11}, {3, 16}}},
                      {},
                      0,
                      16,
                      16,
                      256,
                      1,
                      5 * 2112 + 100}),
        // Feature set 2 on a 16-bit device, the FS area's physical blocks from 20.
        Small(FdmCase{"jnp_feature2_x16",
                      0xb2,
                      16,
                      2,
                      2,
                      {{0, 3, 1, 0, 0}, {3, 3, 1, 2, 0}, {6, 2, 1, 1, 4}, {12, 2, 1, 0, 0}},
                      {0, 1, 200},
                      BadLists{{{}, {4}, {7, 11, 20}, {21, 270}}},
                      {},
                      0,
                      16,
                      20,
                      256})),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nandprog_test
