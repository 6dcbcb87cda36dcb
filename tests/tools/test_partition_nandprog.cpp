// Partition-table schemes in jobs through the built nandprog program, on devices given in the
// job's geometry form (x8 512 + 16 and 2,048 + 64, x16 256 + 8 words, main areas of 1,024, 4,096
// and 8,192 bytes), every socket with bad blocks of its own: the QMP table, a QMP member with its
// own mark descriptor, the generic multiple partition, an SMP table in pages and the boot-loader
// table of "Skip ECC BL". Every good block of every socket's dump holds what the partition walk
// puts there (tests/bbm/partition/PartitionModel.h), erased where it puts nothing; each passing
// socket's read gives the image's data blocks back; a socket short of blocks fails alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "NandprogRun.h"
#include "tests/bbm/partition/PartitionModel.h"
#include "tests/bbm/partition/SmartMediaModel.h"

namespace nandprog_test {
namespace {

using Bytes = std::vector<uint8_t>;
using BadList = std::vector<uint32_t>;
using partition_test::kUnmapped;
using partition_test::operator+;
using partition_test::Part;
using partition_test::Settings;
using partition_test::SmpTable;

using Geo = JobGeo;

enum class LAYOUT_E {
  QMP,      // the QMP table's walk
  SMP,      // the same walk on the partitions in blocks; a read stops at each partition's End
  BOOT_BL,  // the QMP walk, and block 0 page 0 holds the socket's boot-loader block table
};

struct PartitionCase {
  const char* name;
  uint32_t scheme;
  Geo geo;
  const char* fpga;
  LAYOUT_E layout;
  std::vector<Part> parts;     // in blocks, where the data lie
  Settings settings;           // besides "Bad block handling type"
  std::array<BadList, 4> bad;  // sockets 1..4
  int failed = 0;              // the socket a shortage fails (0: none)
  std::string line;            // its shortage line, as the event log holds it
};
void PrintTo(const PartitionCase& c, std::ostream* os) {
  *os << c.name;
}

std::string JobText(const PartitionCase& c) {
  const Geo& g = c.geo;
  std::string t =
      "output = \"out\"\ndumps = true\n"
      "operations = [\"power_up\", \"erase\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
      "device = { blocks = " +
      std::to_string(g.blocks) + ", pages = " + std::to_string(g.pages) +
      ", main_bytes = " + std::to_string(g.main_bytes) + ", spare_bytes = " + std::to_string(g.spare_bytes) +
      ", width = " + std::to_string(g.width) + " }\n[board]\nfpga = \"" + c.fpga +
      "\"\n[image]\npattern = \"counter\"\nblocks = " + std::to_string(g.blocks) +
      "\n[settings]\n\"Bad block handling type\" = " + std::to_string(c.scheme) + "\n";
  for (const auto& [name, value] : c.settings) t += "\"" + name + "\" = " + std::to_string(value) + "\n";
  return t + SocketTables(c.bad);
}

// Block 0 page 0 of a socket under "Skip ECC BL": the image's main area with bytes 8 + l - 1
// holding the block that logical block l (1..32) lands on, and the SmartMedia code of each
// 256-byte chunk at spare byte 4c; the rest of the spare area erased.
Bytes BootTablePage(const Geo& g, const Bytes& image, const BadList& bad) {
  Bytes page(g.PageBytes(), 0xFF);
  std::copy_n(image.begin(), g.main_bytes, page.begin());
  for (uint32_t l = 1; l <= 32; ++l)
    page[8 + l - 1] = static_cast<uint8_t>(partition_test::KthGoodFrom(bad, 0, l));
  for (uint32_t c = 0; c < g.main_bytes / 256; ++c) {
    const std::array<uint8_t, 3> code = partition_test::SmartMediaModel(page.data() + 256 * c);
    std::copy(code.begin(), code.end(), page.begin() + g.main_bytes + 4 * c);
  }
  return page;
}

class PartitionNandprog : public NandprogTest, public testing::WithParamInterface<PartitionCase> {};

TEST_P(PartitionNandprog, EachSocketsBlocksLieWhereThePartitionWalkPutsThemAndReadBack) {
  const PartitionCase& c = GetParam();
  const Geo& g = c.geo;
  Job("part.toml", JobText(c));
  const ProgResult r = Nandprog("run part.toml -q");
  ASSERT_EQ(r.status, c.failed != 0 ? 1 : 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["result"], c.failed != 0 ? "FAIL" : "PASS");
  EXPECT_EQ(rep["unused_settings"].size(), 0u) << rep["unused_settings"];

  const Bytes image = CounterImage(uint64_t{g.blocks} * g.pages, g.main_bytes, g.spare_bytes);
  const size_t bb = g.BlockBytes();
  const Bytes erased(bb, 0xFF);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const nlohmann::json& sk = rep["sockets"][s - 1];
    BadList bad = c.bad[s - 1];
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(sk["bad_blocks_at_start"].get<BadList>(), bad);
    const bool failed = s == c.failed;
    ASSERT_EQ(sk["result"], failed ? "FAIL" : "PASS");

    // Where each logical block lands; block 0 page 0 of the boot-loader layout is the scheme's.
    std::vector<uint32_t> logical_of(g.blocks, kUnmapped);
    for (uint32_t l = 0; l < g.blocks && !failed; ++l) {
      const uint32_t p = partition_test::QmpPhys(c.parts, bad, l);
      if (p == kUnmapped) continue;
      ASSERT_LT(p, g.blocks) << "logical " << l;
      ASSERT_FALSE(partition_test::Has(bad, p)) << "logical " << l;
      ASSERT_EQ(logical_of[p], kUnmapped)
          << "block " << p << " for logical " << logical_of[p] << " and " << l;
      logical_of[p] = l;
    }
    const Bytes dev = ReadBytes(dir / "out" / ("socket" + std::to_string(s) + ".bin"));
    ASSERT_EQ(dev.size(), g.blocks * bb);
    Bytes boot_page;
    if (c.layout == LAYOUT_E::BOOT_BL && !failed) {
      boot_page = BootTablePage(g, image, bad);
      ASSERT_EQ(logical_of[0], 0u);
      EXPECT_EQ(FirstDifference(dev.data(), boot_page.data(), g.PageBytes()), "") << "block 0 page 0";
    }
    for (uint32_t b = 0; b < g.blocks; ++b) {
      if (partition_test::Has(bad, b)) continue;
      const uint32_t l = logical_of[b];
      const uint8_t* want = l == kUnmapped ? erased.data() : image.data() + l * bb;
      const size_t from = b == 0 && !boot_page.empty() ? g.PageBytes() : 0;
      ASSERT_EQ(FirstDifference(dev.data() + b * bb + from, want + from, bb - from), "")
          << "block " << b << (l == kUnmapped ? " (no logical block)" : " logical " + std::to_string(l));
    }
    // The marks stay where the scheme reads them; only the boot-loader table's code in spare byte
    // 0 may look like one.
    BadList marked = sk["marked_bad_blocks"].get<BadList>();
    if (!boot_page.empty() && boot_page[g.main_bytes] != 0xFF)
      marked.erase(std::remove(marked.begin(), marked.end(), 0u), marked.end());
    EXPECT_EQ(marked, bad);

    if (failed) {
      EXPECT_FALSE(sk.contains("read"));
      ASSERT_EQ(sk["failures"].size(), 1u);
      const nlohmann::json& f = sk["failures"][0];
      EXPECT_EQ(f["operation"], "PowerUp");
      EXPECT_EQ(f["reported_as"], "read");
      const std::vector<std::string> log = f["event_log"].get<std::vector<std::string>>();
      EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << f["event_log"];
      continue;
    }
    EXPECT_EQ(sk["failures"].size(), 0u);
    // The read takes logical block l from where the walk reads it: the data blocks are the
    // image's, the spare room reads the blocks the walk goes on to, nothing else is read.
    const Bytes back = ReadBytes(dir / "out" / ("socket" + std::to_string(s) + ".read.bin"));
    ASSERT_EQ(back.size(), image.size());
    for (uint32_t l = 0; l < g.blocks; ++l) {
      const uint32_t from = partition_test::QmpReadPhys(c.parts, bad, l, c.layout == LAYOUT_E::SMP);
      const uint8_t* want = from < g.blocks ? dev.data() + from * bb : erased.data();
      ASSERT_EQ(FirstDifference(back.data() + l * bb, want, bb), "") << "read of logical " << l;
      if (partition_test::QmpPhys(c.parts, bad, l) == kUnmapped) continue;
      const size_t skip = l == 0 && !boot_page.empty() ? g.PageBytes() : 0;
      EXPECT_EQ(FirstDifference(back.data() + l * bb + skip, image.data() + l * bb + skip, bb - skip), "")
          << "read of data block " << l;
    }
  }
}

const std::vector<Part> kQmp = {{0, 9, 8}, {10, 29, 16}, {30, 63, 30}};
const std::vector<Part> kGeneric = {{0, 9, 8}, {12, 29, 16}, {40, 63, 20}};
// In pages of four: blocks 1..9 with 6 data blocks, 10..29 with 16, 32..63 with 24.
const std::vector<Part> kSmpPages = {{4, 39, 24}, {40, 119, 64}, {128, 255, 96}};
const std::vector<Part> kSmpBlocks = {{1, 9, 6}, {10, 29, 16}, {32, 63, 24}};

INSTANTIATE_TEST_SUITE_P(Schemes, PartitionNandprog,
                         testing::Values(
                             // Socket 3's three bad blocks leave partition 0 one block short; socket 4's fill
                             // the spare room of partitions 1 and 2 up to their ends.
                             PartitionCase{"QmpX16Words256",
                                           0x1a,
                                           {64, 4, 512, 16, 16},
                                           "state_machine",
                                           LAYOUT_E::QMP,
                                           kQmp,
                                           partition_test::QmpTable(kQmp),
                                           {{{}, {3, 4}, {1, 2, 3}, {12, 29, 31, 63}}},
                                           3,
                                           "Not enough blocks in partition 0 on SKT 3"},
                             // Marks in spare words 0 and 5, whole words, both marked.
                             PartitionCase{"MarvellX16Main1024",
                                           0x69,
                                           {64, 4, 1024, 32, 16},
                                           "state_machine",
                                           LAYOUT_E::QMP,
                                           kQmp,
                                           partition_test::QmpTable(kQmp),
                                           {{{5}, {}, {9, 30}, {1, 10, 11, 40}}},
                                           0,
                                           ""},
                             PartitionCase{"GenericX8Main4096",
                                           0x74,
                                           {64, 4, 4096, 128, 8},
                                           "state_machine",
                                           LAYOUT_E::QMP,
                                           kGeneric,
                                           partition_test::QmpTable(kGeneric),
                                           {{{}, {2, 9}, {13, 14}, {41, 50, 63}}},
                                           0,
                                           ""},
                             // The generic scheme's shortage line carries the socket number after
                             // "DUT": socket 1's three bad blocks in partition 0 fail it alone.
                             PartitionCase{"GenericShortSocket1",
                                           0x74,
                                           {64, 4, 512, 16, 8},
                                           "state_machine",
                                           LAYOUT_E::QMP,
                                           kGeneric,
                                           partition_test::QmpTable(kGeneric),
                                           {{{3, 4, 5}, {2, 9}, {}, {41}}},
                                           1,
                                           "Not enough blocks in partition 0 on DUT1"},
                             PartitionCase{"SmpX8Small512",
                                           0x42,
                                           {64, 4, 512, 16, 8},
                                           "state_machine",
                                           LAYOUT_E::SMP,
                                           kSmpBlocks,
                                           SmpTable(kSmpPages),
                                           {{{7}, {1, 2, 3}, {}, {20, 33, 62}}},
                                           0,
                                           ""},
                             // The code of chunk 0 lies in spare byte 0: the image's page may carry it.
                             PartitionCase{"SkipEccBlX8Large2048",
                                           0x105,
                                           {64, 4, 2048, 64, 8},
                                           "state_machine",
                                           LAYOUT_E::BOOT_BL,
                                           {{0, 49, 40}},
                                           partition_test::QmpTable({{0, 49, 40}}) +
                                               Settings{{"Check BB Marker In DataFile", 0}},
                                           {{{}, {2}, {5, 6, 40}, {33}}},
                                           0,
                                           ""},
                             // A page larger than the state machine's page buffers: the plain bus.
                             PartitionCase{"QmpX8Main8192",
                                           0x1a,
                                           {32, 4, 8192, 448, 8},
                                           "standard",
                                           LAYOUT_E::QMP,
                                           {{0, 5, 4}, {6, 31, 20}},
                                           partition_test::QmpTable({{0, 5, 4}, {6, 31, 20}}),
                                           {{{}, {1}, {7, 8}, {4, 30}}},
                                           0,
                                           ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nandprog_test
