// "Skip_iMX51_2Kpage" in real jobs on 2,048 + 64-byte pages: the partitions' selection, the image
// skip-placed over the device, the two table pages in the two highest good blocks of the last four
// (byte for byte against pages composed from the format, with the code from the bit-serial model,
// and through a reader of the target driver's kind), each socket read back, the socket without
// room for its tables, the socket whose data lands on a table block, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/bbt/BBMgr_Skip_iMX51_2Kpage.h"
#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using Bytes = std::vector<uint8_t>;
using Report = sim::SimHost::FailReport;
using Scheme2K = BBMgr_Skip_iMX51_2Kpage;

const Geometry kX8{256, 4, 2048, 64, 8};  // maximum bad blocks 32: the skip walk covers 0..223
constexpr uint32_t kB = 4 * 2048;         // main bytes of one block

// Partitions in blocks (first, last, data blocks), given to the scheme in bytes; a half block of
// data is rounded up.
struct Blocks {
  uint32_t start, end, length;
  bool half = false;
};
Settings SmpTable(const std::vector<Blocks>& parts, uint32_t block_bytes = kB) {
  Settings s = {{"SMP Partition Number", static_cast<uint32_t>(parts.size())}};
  for (size_t j = 0; j < parts.size(); ++j) {
    const std::string n = "SMP Partition " + std::to_string(j + 1);
    const Blocks& p = parts[j];
    s.push_back({n + " Start", p.start * block_bytes});
    s.push_back({n + " End", p.end == kUnmapped ? kUnmapped : (p.end + 1) * block_bytes - 1});
    s.push_back(
        {n + " Length", p.half ? (p.length - 1) * block_bytes + block_bytes / 2 : p.length * block_bytes});
  }
  return s;
}

// Selected: 0..14, the untouched gap 20..29, 30..80, 100..159 and the last two blocks.
const std::vector<Blocks> kParts = {{0, 19, 15}, {30, 99, 51, true}, {100, 199, 60}};
bool Selected(uint32_t l) {
  return l < 15 || (l >= 20 && l < 81) || (l >= 100 && l < 160) || l >= 254;
}

// The n-th good block from the device's last block down, among the last four (kUnmapped: none).
uint32_t TableBlock(const std::vector<uint32_t>& bad, uint32_t blocks, uint32_t n) {
  for (uint32_t b = blocks; b-- > blocks - 4;) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (n-- == 0) return b;
  }
  return kUnmapped;
}

// A table page from the format: bytes 0..511 two bits per block, the signature and 01 FF FF FF at
// 512, the code of bytes 0..519 at 520, 0xFF elsewhere.
Bytes TablePage(const std::vector<uint32_t>& bad, bool mirror, size_t page_bytes = 2112) {
  Bytes p(page_bytes, 0xFF);
  for (uint32_t n : bad) p[n / 4] = static_cast<uint8_t>(p[n / 4] & ~(3u << (2 * (n % 4))));
  const std::string sig = mirror ? "1tbB" : "Bbt0";
  std::copy(sig.begin(), sig.end(), p.begin() + 512);
  p[516] = 0x01;
  const Bytes code = bbt_model::Imx51Bch8(p.data());
  std::copy(code.begin(), code.end(), p.begin() + 520);
  return p;
}

class Imx51TwoKJob : public PartitionJob {
 protected:
  Scheme2K& Scheme() { return *static_cast<Scheme2K*>(m_Alg->m_bb_mgr_p); }
  void Start2K(const BadLists& bad, const Settings& settings, const Geometry& g = kX8) {
    StartJob(0xc5, g, bad, g.blocks, settings);
  }
  uint32_t Where(uint32_t dut, uint32_t l) const {
    const auto& bad = m_Bad[dut];
    if (l == m_Geo.blocks - 1) return TableBlock(bad, m_Geo.blocks, 0);
    if (l == m_Geo.blocks - 2) return TableBlock(bad, m_Geo.blocks, 1);
    if (l < m_Geo.blocks - 32 && Selected(l)) return KthGoodFrom(bad, 0, l);
    return kUnmapped;
  }
  Bytes Expected(uint32_t dut, uint32_t l, uint32_t p) const {
    if (p == 0 && l + 2 >= m_Geo.blocks) return TablePage(m_Bad[dut], l == m_Geo.blocks - 2);
    return ImagePage(l, p);
  }

  // The main job on geometry g (2,048 main bytes, 4 pages): selection, placement, the tables and
  // each socket's read-back.
  void RunPartitionJob(const Geometry& g);
};

void Imx51TwoKJob::RunPartitionJob(const Geometry& g) {
  const BadLists bad = {{{5, 255}, {}, {3, 40, 100, 253, 254}, {17, 150, 151, 152}}};
  Start2K(bad, SmpTable(kParts), g);
  for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(m_Host.SectorSelGet(1, b), Selected(b)) << b;
  EXPECT_EQ(Scheme().PartitionCount(), 3u);
  EXPECT_EQ(Scheme().PartitionAt(1).length, 51u);
  EXPECT_EQ(Scheme().PartitionAt(1).end, 99u);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ExpectDevices(
      256, [&](uint32_t dut, uint32_t l) { return Where(dut, l); },
      [](uint32_t, uint32_t l, uint32_t p) { return p == 0 && l >= 254; });
  // Primary in the highest good block of the last four, mirror in the next below.
  const uint32_t tables[4][2] = {{254, 253}, {255, 254}, {255, 252}, {255, 254}};
  for (uint32_t dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(Where(dut, 255), tables[dut][0]);
    EXPECT_EQ(Where(dut, 254), tables[dut][1]);
    const Bytes primary = Nand(dut).PageBytes(tables[dut][0], 0);
    const Bytes mirror = Nand(dut).PageBytes(tables[dut][1], 0);
    EXPECT_EQ(primary, TablePage(bad[dut], false)) << dut;
    EXPECT_EQ(mirror, TablePage(bad[dut], true)) << dut;
    const std::set<uint32_t> want(bad[dut].begin(), bad[dut].end());
    EXPECT_EQ(bbt_model::ReadTable(primary, false, 512, "Bbt0", false, 256), want) << dut;
    EXPECT_EQ(bbt_model::ReadTable(mirror, false, 512, "1tbB", false, 256), want) << dut;

    uint32_t result = 1;
    const Bytes back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u);
    ASSERT_GE(back.size(), m_Image.size());
    for (uint32_t l = 0; l < 256; ++l) {
      for (uint32_t p = 0; p < 4; ++p) {
        const Bytes want_page = Where(dut, l) == kUnmapped ? Bytes(g.PageBytes(), 0xFF) : Expected(dut, l, p);
        ASSERT_EQ(PageOf(back, l, p), want_page)
            << "read-back DUT " << dut << " logical " << l << " page " << p;
      }
    }
  }
  // No bad blocks: table bytes all 0xFF.
  const Bytes empty = Nand(1).PageBytes(255, 0);
  EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 512), Bytes(512, 0xFF));
  EXPECT_EQ(Bytes(empty.begin() + 512, empty.begin() + 520),
            (Bytes{'B', 'b', 't', '0', 1, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Imx51TwoKJob, PartitionsSkipPlacedAndTheTablesInTheLastGoodBlocks) {
  RunPartitionJob(kX8);
}

// The same page in 16-bit words: the same bytes.
TEST_F(Imx51TwoKJob, SixteenBitDevice) {
  RunPartitionJob(Geometry{256, 4, 1024, 32, 16});
}

// Fewer than two good blocks among the last four: the socket fails at power-up and gets nothing;
// exactly two good blocks there hold both tables.
TEST_F(Imx51TwoKJob, TooFewGoodBlocksForTheTablesFailsTheSocket) {
  const BadLists bad = {{{}, {253, 254, 255}, {}, {252, 253}}};
  Start2K(bad, SmpTable({{0, 49, 40}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("No good blocks for the BB tables on Skt3"));
  EXPECT_EQ(m_Host.FailReportsOf(3), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int s : {1, 2, 4}) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(Nand(1).BlockProgramCount(b), 0u) << b;
  EXPECT_EQ(Nand(3).PageBytes(255, 0), TablePage(bad[3], false));
  EXPECT_EQ(Nand(3).PageBytes(254, 0), TablePage(bad[3], true));
  EXPECT_EQ(Nand(3).PageBytes(255, 1), ImagePage(255, 1));
}

// Data pushed onto a table block, by bad blocks below it or by bad top blocks that move the tables
// down, fails that socket once with the shortage line of the data's partition; it gets nothing,
// and a socket whose data ends just below its tables is programmed in full.
TEST_F(Imx51TwoKJob, DataOnATableBlockFailsTheSocketOnce) {
  m_MaxBad = 4;  // the skip walk covers 0..251
  const std::vector<Blocks> parts = {{0, 99, 90}, {100, kUnmapped, 152}};
  // DUT 0: 251 on 252 below tables on 254, 253; DUT 1: 251 on the mirror 254; DUT 2: 251 on the
  // mirror moved down to 253; DUT 3: 250 and 251 on both tables.
  const BadLists bad = {{{10, 255}, {10, 11, 12}, {10, 11, 255}, {10, 11, 12, 13}}};
  Start2K(bad, SmpTable(parts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s : {1, 2, 3}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(Logged("Not enough blocks in partition 1 on SKT " + std::to_string(s) + " \n"));
    const uint8_t bit = static_cast<uint8_t>(1u << (4 - s));
    EXPECT_EQ(m_Host.FailReportsOf(s), (std::vector<Report>{{AlgorithmTypes::READ, bit, 0, 1}}));
  }
  EXPECT_FALSE(m_Host.SocketFailed(4));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(
      256,
      [&](uint32_t dut, uint32_t l) {
        if (dut != 0) return kUnmapped;
        if (l >= 254) return TableBlock(bad[0], 256, 255 - l);
        return l < 90 || (l >= 100 && l < 252) ? KthGoodFrom(bad[0], 0, l) : kUnmapped;
      },
      [](uint32_t, uint32_t l, uint32_t p) { return p == 0 && l >= 254; });
  EXPECT_EQ(Nand(0).PageBytes(252, 0), ImagePage(251, 0));
  EXPECT_EQ(Nand(0).PageBytes(254, 0), TablePage(bad[0], false));
  EXPECT_EQ(Nand(0).PageBytes(253, 0), TablePage(bad[0], true));
}

// The largest device the table describes: block 2047 at byte 511, bits 6-7.
TEST_F(Imx51TwoKJob, TwoThousandFortyEightBlocks) {
  const Geometry big{2048, 2, 2048, 64, 8};
  const BadLists bad = {{{7, 2046}, {1000, 2047}, {}, {}}};
  Start2K(bad, SmpTable({{0, 9, 10}}, 2 * 2048), big);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  const Bytes d0 = Nand(0).PageBytes(2047, 0);
  EXPECT_EQ(d0, TablePage(bad[0], false));
  EXPECT_EQ(d0[511], 0xCF);
  EXPECT_EQ(Nand(0).PageBytes(2045, 0), TablePage(bad[0], true));
  const Bytes d1 = Nand(1).PageBytes(2046, 0);
  EXPECT_EQ(d1, TablePage(bad[1], false));
  EXPECT_EQ(d1[511], 0x3F);
  EXPECT_EQ(d1[250], 0xFC);
  EXPECT_EQ(Nand(1).PageBytes(2045, 0), TablePage(bad[1], true));
}

// New devices get tables of their own bad blocks only.
TEST_F(Imx51TwoKJob, NewDevicesGetTablesOfTheirOwnBadBlocks) {
  Start2K({{{5, 6}, {}, {}, {}}}, SmpTable(kParts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Bytes(Scheme().TablePage(0, Scheme2K::PRIMARY), Scheme().TablePage(0, Scheme2K::PRIMARY) + 2112),
            TablePage({5, 6}, false));
  m_Bad[0] = {9};
  PutDevice(0, stdnand_test::JobDevice(kX8), m_Bad[0]);
  MarkBad(0, 9, {0, 5});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Bytes(Scheme().TablePage(0, Scheme2K::PRIMARY), Scheme().TablePage(0, Scheme2K::PRIMARY) + 2112),
            TablePage({9}, false));
  EXPECT_EQ(Bytes(Scheme().TablePage(0, Scheme2K::MIRROR), Scheme().TablePage(0, Scheme2K::MIRROR) + 2112),
            TablePage({9}, true));
}

// An End of 0xFFFFFFFF reaches the device end; without partitions only the tables are programmed.
TEST_F(Imx51TwoKJob, SelectionAtTheDeviceEndAndWithoutPartitions) {
  struct Case {
    const char* what;
    Settings settings;
    std::vector<bool> selected;
  };
  std::vector<bool> to_end(256, true), none(256, false);
  for (uint32_t b = 15; b < 254; ++b) to_end[b] = false;
  none[254] = none[255] = true;
  const Case cases[] = {
      {"to the device end", SmpTable({{10, kUnmapped, 5}}), to_end},
      {"no partition", SmpTable({}), none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.Clear();
    Start2K({}, c.settings + Settings{{"Bad Block Marker Offset", 5}});
    for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(m_Host.SectorSelGet(1, b), c.selected[b]) << b;
    EXPECT_EQ(Scheme().GetBadBlockMarkOffset(), 5u);
    Destroy();
  }
}

TEST_F(Imx51TwoKJob, Refusals) {
  struct Case {
    const char* what;
    Geometry geo;
    Settings settings;
    uint32_t max_bad;
    uint32_t code;
    const char* text;
  };
  Settings missing_length = SmpTable({{0, 9, 5}, {10, 19, 5}});
  missing_length.pop_back();
  const Case cases[] = {
      {"page size", Geometry{256, 4, 4096, 224, 8}, SmpTable(kParts, 4 * 4096), 0, 40, ""},
      {"device too large", Geometry{2049, 2, 2048, 64, 8}, SmpTable({{0, 9, 5}}, 2 * 2048), 0, 553,
       "Device too large for the bad-block table."},
      {"too many partitions", kX8, Settings{{"SMP Partition Number", 17}}, 0, 553,
       "SMP Partition Number exceeds the partition table size."},
      {"end beyond the device", kX8, SmpTable({{0, 9, 5}, {10, 256, 5}}), 0, 553,
       "Partition End Address exceeds device size."},
      {"no partition number", kX8, {}, 0, 553, "Missing parameter: SMP Partition Number"},
      {"missing length", kX8, missing_length, 0, 553, "Missing parameter: SMP Partition 2 Length"},
      {"maximum bad blocks", kX8, SmpTable(kParts), 255, 553, "Maximum bad blocks too large for the device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.Clear();
    m_MaxBad = c.max_bad;
    const auto e = Raised([&] { Start2K({}, c.settings, c.geo); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

}  // namespace
