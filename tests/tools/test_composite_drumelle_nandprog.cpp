// The composites with a FlashFX 4.1 area ("Monahans_FX41_MIX", "Qualcomm V2.1 FlashFXPro 4") and
// "Drumelle Bad Block Management" through the built nandprog program, four sockets with bad
// blocks of their own: the FlashFX area's blocks where its reserve puts them and the two copy
// pages each socket's reserve gives; Drumelle's three skip-mapped areas and the system block of
// each socket; every page checked in the dumps and in what each socket's read gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "NandprogRun.h"
#include "bbm/fs/drumelle_ref.h"
#include "bbm/fs/flashfx_ref.h"
#include "stdnand/StdNandFixture.h"

namespace nandprog_test {
namespace {

using Bads = std::array<std::vector<uint32_t>, 4>;  // by socket
using Settings = std::vector<std::pair<std::string, uint32_t>>;

bool Listed(const std::vector<uint32_t>& bad, uint32_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}
bool Holds(const std::vector<uint8_t>& v, size_t at, const std::vector<uint8_t>& want) {
  return v.size() >= at + want.size() &&
         std::equal(want.begin(), want.end(), v.begin() + static_cast<long>(at));
}
std::string SettingsText(const Settings& s) {
  std::string t = "[settings]\n";
  for (const auto& [key, value] : s) t += "\"" + key + "\" = " + std::to_string(value) + "\n";
  return t;
}

struct CompositeCase {
  const char* name;
  uint32_t id;
  Settings settings;
  uint32_t fx_start;                              // F: the device block of FlashFX block 0
  uint32_t fx_blocks;                             // blocks of the FlashFX area
  uint32_t first_data;                            // the logical block that holds FlashFX block 0
  uint32_t x;                                     // one past the logical blocks of the two copies
  uint32_t front_first, front_count, front_phys;  // front blocks placed one to one, on clean sockets
  Bads bad;
};
void PrintTo(const CompositeCase& c, std::ostream* os) {
  *os << c.name;
}

class CompositeNandprog : public NandprogTest, public ::testing::WithParamInterface<CompositeCase> {};

// 256 blocks of 16 pages: the FlashFX area keeps a reserve of 5 blocks at its top; its data
// blocks run from the first data block to X - 2, the copies are logical blocks X - 2 and X - 1.
TEST_P(CompositeNandprog, FlashFxAreaAndCopiesPerSocket) {
  const CompositeCase& c = GetParam();
  constexpr uint32_t kBlocks = 256, kPages = 16, kPage = 2112, kBlock = kPages * kPage;
  const std::vector<uint8_t> image =
      stdnand_test::AsymmetricImage(size_t{c.x} * kBlock, kPage, 2048, c.id, 16);
  WriteBytes(dir / "image.bin", image);
  Job("fx.toml",
      "output = \"out\"\ndumps = true\n"
      "operations = [\"power_up\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
      "device = { blocks = 256, pages = 16, main_bytes = 2048, spare_bytes = 64, width = 8 }\n"
      "[image]\nfile = \"image.bin\"\n" +
          SettingsText(c.settings) + "\"Bad block handling type\" = " + std::to_string(c.id) + "\n" +
          SocketTables(c.bad));
  const ProgResult r = Nandprog("run fx.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["result"], "PASS");

  auto block = [&](uint32_t l) {
    return std::vector<uint8_t>(image.begin() + static_cast<long>(l) * kBlock,
                                image.begin() + static_cast<long>(l + 1) * kBlock);
  };
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    EXPECT_EQ(rep["sockets"][s - 1]["result"], "PASS");
    const std::string n = std::to_string(s);
    const std::vector<uint8_t> dump = ReadBytes(dir / "out" / ("socket" + n + ".bin"));
    const std::vector<uint8_t> read = ReadBytes(dir / "out" / ("socket" + n + ".read.bin"));
    ASSERT_EQ(dump.size(), size_t{kBlocks} * kBlock);
    ASSERT_EQ(read.size(), image.size());
    const std::vector<uint32_t>& bad = c.bad[s - 1];
    std::vector<uint32_t> fx_bad;
    for (uint32_t b : bad)
      if (b >= c.fx_start && b < c.fx_start + c.fx_blocks) fx_bad.push_back(b - c.fx_start);
    std::sort(fx_bad.begin(), fx_bad.end());
    const flashfx_ref::Reserve res = flashfx_ref::PlaceReserve(c.fx_blocks, c.fx_blocks * 24 / 1024, fx_bad);
    for (uint32_t l = c.first_data; l < c.x - 2; ++l) {
      uint32_t fx = l - c.first_data;
      for (const auto& [from, to] : res.moved) fx = fx == from ? to : fx;
      ASSERT_TRUE(Holds(dump, size_t{c.fx_start + fx} * kBlock, block(l))) << "logical " << l;
      ASSERT_TRUE(Holds(read, size_t{l} * kBlock, block(l))) << "read, logical " << l;
    }
    for (int copy = 0; copy < 2; ++copy) {
      const std::vector<uint8_t> want =
          flashfx_ref::CompositeCopyPage(c.fx_blocks, kPages, res.entries, copy);
      EXPECT_TRUE(Holds(dump, size_t{c.fx_start + res.copy_base + copy} * kBlock, want)) << "copy " << copy;
      EXPECT_TRUE(Holds(read, size_t{c.x - 2 + copy} * kBlock, want)) << "read, copy " << copy;
    }
    if (std::none_of(bad.begin(), bad.end(), [&](uint32_t b) { return b < c.fx_start; })) {
      for (uint32_t k = 0; k < c.front_count; ++k) {
        const uint32_t l = c.front_first + k;
        EXPECT_TRUE(Holds(dump, size_t{c.front_phys + k} * kBlock, block(l))) << "front, logical " << l;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, CompositeNandprog,
                         ::testing::Values(
                             // F 6, T 5: the FlashFX area is blocks 6..250 (reserve 246..250), X = 6 + 240
                             // + 2. Socket 2: the reserve's top block bad; socket 3: FlashFX block 3 bad;
                             // socket 4: bad blocks only the front scheme sees.
                             CompositeCase{"monahans_mix",
                                           0xec,
                                           {{"MON: Number of Reserved blocks", 5}},
                                           6,
                                           245,
                                           6,
                                           248,
                                           1,
                                           5,
                                           1,
                                           Bads{{{}, {250}, {9}, {2, 252}}}},
                             // Partitions 0..9 and 10..255 (its 240 image blocks are the FlashFX data), one
                             // block of data offset: F 10, FlashFX block k is logical block 11 + k, X = 10 +
                             // 241 + 2; the front partition's image blocks 1..8 from block 0.
                             CompositeCase{"qualcomm_fx4",
                                           0x117,
                                           {{"QMP Max Partitions", 2},
                                            {"QMP Partition 0 Start", 0},
                                            {"QMP Partition 0 End", 9},
                                            {"QMP Partition 0 Length", 8},
                                            {"QMP Partition 1 Start", 10},
                                            {"QMP Partition 1 End", 255},
                                            {"QMP Partition 1 Length", 240},
                                            {"QMP Data Offset", 16 * 2112}},
                                           10,
                                           246,
                                           11,
                                           253,
                                           1,
                                           8,
                                           0,
                                           Bads{{{}, {3}, {12}, {255}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// 2,048 blocks of 8 pages: areas of 4, 3 and 3 blocks at blocks 0, 384 and 1,024; each socket's
// bad blocks met by the area walks are recorded in its system block (block 0, pages 0..7).
TEST_F(NandprogTest, DrumelleJobWritesEachSocketsSystemBlock) {
  constexpr uint32_t kBlocks = 2048, kPages = 8, kPage = 2112, kBlock = kPages * kPage, kImageBlocks = 1027;
  const Bads bad = {{{2, 3, 385, 1500}, {1024, 1025}, {1, 384}, {}}};
  const std::array<std::array<std::vector<uint32_t>, 3>, 4> records = {
      {{{{2, 3}, {385}, {1500}}}, {{{}, {}, {1024, 1025}}}, {{{1}, {384}, {}}}, {{{}, {}, {}}}}};
  const std::vector<uint8_t> image =
      stdnand_test::AsymmetricImage(size_t{kImageBlocks} * kBlock, kPage, 2048, 0x76);
  WriteBytes(dir / "image.bin", image);
  Job("drumelle.toml",
      "output = \"out\"\ndumps = true\n"
      "operations = [\"power_up\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
      "device = { blocks = 2048, pages = 8, main_bytes = 2048, spare_bytes = 64, width = 8, max_bad = 20 }\n"
      "[image]\nfile = \"image.bin\"\n" +
          SettingsText({{"Bad block handling type", 0x76},
                        {"Drumelle_Skip: Boot and DMSS Size (in blocks)", 4},
                        {"Drumelle_Skip: Data 1 Size (in blocks)", 3},
                        {"Drumelle_Skip: Data 2 Size (in blocks)", 3}}) +
          SocketTables(bad));
  const ProgResult r = Nandprog("run drumelle.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["result"], "PASS");

  auto block = [&](uint32_t l) {
    return std::vector<uint8_t>(image.begin() + static_cast<long>(l) * kBlock,
                                image.begin() + static_cast<long>(l + 1) * kBlock);
  };
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    EXPECT_EQ(rep["sockets"][s - 1]["result"], "PASS");
    const std::string n = std::to_string(s);
    const std::vector<uint8_t> dump = ReadBytes(dir / "out" / ("socket" + n + ".bin"));
    const std::vector<uint8_t> read = ReadBytes(dir / "out" / ("socket" + n + ".read.bin"));
    ASSERT_EQ(dump.size(), size_t{kBlocks} * kBlock);
    ASSERT_EQ(read.size(), image.size());
    const std::vector<uint8_t> sys = drumelle_ref::SystemBlock(records[s - 1]);
    std::vector<bool> used(kBlocks, false);
    for (auto [start, size] : {std::pair{0u, 4u}, std::pair{384u, 3u}, std::pair{1024u, 3u}}) {
      uint32_t p = start;
      for (uint32_t l = start; l < start + size; ++l, ++p) {
        while (Listed(bad[s - 1], p)) ++p;
        used[p] = true;
        EXPECT_TRUE(Holds(dump, size_t{p} * kBlock, l == 0 ? sys : block(l))) << "logical " << l;
        EXPECT_TRUE(Holds(read, size_t{l} * kBlock, l == 0 ? sys : block(l))) << "read, logical " << l;
      }
    }
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (used[b] || Listed(bad[s - 1], b)) continue;
      const auto at = dump.begin() + static_cast<long>(size_t{b} * kBlock);
      ASSERT_TRUE(std::all_of(at, at + kBlock, [](uint8_t v) { return v == 0xFF; })) << "block " << b;
    }
  }
}

}  // namespace
}  // namespace nandprog_test
