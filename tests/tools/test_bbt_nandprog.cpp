// On-flash table schemes in whole jobs through the built nandprog program, each on a geometry of
// its in-process tests (tests/bbm/bbt/) given in the job's geometry form, four sockets with bad
// blocks of their own, every operation from power-up to power-down: the Linux-style table after
// the partitions, the MBBS scheme's two copies on a 16-bit device, the Generic-MPF NFC members
// with the table partition written in place and with Hamming tables among the last four blocks,
// and the V8200 table block. Every good block
// of every socket's dump holds what the scheme's placement puts there, its table pages byte for
// byte as the models of those tests compose them (BbtModel.h, MbbsModel.h, V8200Model.h); each
// socket's read gives the image's blocks back at their logical places. Where the scheme reads its
// tables at power-up, the dumps are loaded again with one bad block's mark gone, so that only the
// socket's table still lists it, and verified.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "NandprogRun.h"
#include "tests/bbm/bbt/BbtModel.h"
#include "tests/bbm/bbt/MbbsModel.h"
#include "tests/bbm/bbt/V8200Model.h"
#include "tests/bbm/partition/PartitionModel.h"

namespace nandprog_test {
namespace {

using Bytes = std::vector<uint8_t>;
using BadList = std::vector<uint32_t>;
using partition_test::KthGoodFrom;
using partition_test::kUnmapped;
using partition_test::Part;
using partition_test::Settings;
using partition_test::TopGood;

using Geo = JobGeo;

// The pages a scheme writes itself on one socket: (device block, page) -> the page as the device
// holds it. The other pages of a block the placement gives a logical block hold the image's.
using PageMap = std::map<std::pair<uint32_t, uint32_t>, Bytes>;

struct BbtCase {
  const char* name;
  uint32_t scheme;
  Geo geo;
  uint32_t max_bad;  // 0: the geometry's default
  Settings settings;
  std::array<BadList, 4> bad;  // sockets 1..4
  // The device block that logical block l lands on, on a socket with these (sorted) bad blocks.
  std::function<uint32_t(const BadList&, uint32_t)> where;
  // The scheme's own pages on a fresh device, or (`again`) on one whose tables it read back.
  std::function<PageMap(const BadList&, bool again)> own;
  // The scheme reads its tables at power-up: the second run loads the dumps, socket
  // `forget_socket`'s block `forget_block` erased (its mark gone).
  int forget_socket = 0;
  uint32_t forget_block = 0;
  // The scheme builds a new table at power-up from the one it read: the second run erases and
  // programs again before it verifies.
  bool reprogram = false;
};
void PrintTo(const BbtCase& c, std::ostream* os) {
  *os << c.name;
}

// The job of a case: the whole cycle on fresh devices with the case's bad blocks, or, with
// `loads` (sockets 1..4), power-up, verify and read of the saved devices with table read-back on.
std::string JobText(const BbtCase& c, const std::array<std::string, 4>& loads = {}) {
  const Geo& g = c.geo;
  const bool again = !loads[0].empty();
  const std::string ops = !again        ? "\"id_check\", \"erase\", \"blank_check\", \"program\", "
                          : c.reprogram ? "\"erase\", \"program\", "
                                        : "";
  std::string t =
      std::string("output = \"") + (again ? "again" : "out") + "\"\noperations = [\"power_up\", " + ops +
      "\"verify\", \"read\", \"power_down\"]\n" + "device = { blocks = " + std::to_string(g.blocks) +
      ", pages = " + std::to_string(g.pages) + ", main_bytes = " + std::to_string(g.main_bytes) +
      ", spare_bytes = " + std::to_string(g.spare_bytes) + ", width = " + std::to_string(g.width) +
      (c.max_bad != 0 ? ", max_bad = " + std::to_string(c.max_bad) : std::string()) +
      " }\n[image]\npattern = \"counter\"\nblocks = " + std::to_string(g.blocks) +
      "\n[settings]\n\"Bad block handling type\" = " + std::to_string(c.scheme) + "\n";
  for (const auto& [name, value] : c.settings) t += "\"" + name + "\" = " + std::to_string(value) + "\n";
  if (!again) return t + SocketTables(c.bad);
  t += "\"bad block detection\" = 1\n";
  for (size_t s = 0; s < 4; ++s)
    t += "[sockets." + std::to_string(s + 1) + "]\nload = \"" + loads[s] + "\"\n";
  return t;
}

BadList Sorted(BadList v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One socket of a run in folder `out`: every good block of its dump holds what the placement
// and the scheme's own pages (`own`) give it, erased where they give nothing, and its read
// delivers each placed logical block at its logical place.
void ExpectSocket(const BbtCase& c, const fs::path& out, int s, const BadList& bad, const PageMap& own) {
  const Geo& g = c.geo;
  const Bytes image = CounterImage(uint64_t{g.blocks} * g.pages, g.main_bytes, g.spare_bytes);
  const size_t bb = g.BlockBytes(), pb = g.PageBytes();
  const Bytes erased(pb, 0xFF);
  std::vector<uint32_t> logical_of(g.blocks, kUnmapped);
  for (uint32_t l = 0; l < g.blocks; ++l) {
    const uint32_t p = c.where(bad, l);
    if (p == kUnmapped) continue;
    ASSERT_LT(p, g.blocks) << "logical " << l;
    ASSERT_FALSE(partition_test::Has(bad, p)) << "logical " << l << " on bad block " << p;
    ASSERT_EQ(logical_of[p], kUnmapped) << "block " << p << " for logical " << logical_of[p] << " and " << l;
    logical_of[p] = l;
  }
  for (const auto& [at, bytes] : own) {
    ASSERT_EQ(bytes.size(), pb);
    ASSERT_FALSE(partition_test::Has(bad, at.first)) << "own page on bad block " << at.first;
  }
  // The page device block b holds: the scheme's own, else the image's of its logical block.
  auto expected = [&](uint32_t b, uint32_t page) -> const uint8_t* {
    const auto o = own.find({b, page});
    if (o != own.end()) return o->second.data();
    return logical_of[b] == kUnmapped ? erased.data() : image.data() + logical_of[b] * bb + page * pb;
  };

  const Bytes dev = ReadBytes(out / ("socket" + std::to_string(s) + ".bin"));
  ASSERT_EQ(dev.size(), g.blocks * bb);
  for (uint32_t b = 0; b < g.blocks; ++b) {
    if (partition_test::Has(bad, b)) continue;
    for (uint32_t page = 0; page < g.pages; ++page)
      ASSERT_EQ(FirstDifference(dev.data() + b * bb + page * pb, expected(b, page), pb), "")
          << "block " << b << " page " << page
          << (logical_of[b] == kUnmapped ? " (no logical block)"
                                         : " logical " + std::to_string(logical_of[b]));
  }
  const Bytes back = ReadBytes(out / ("socket" + std::to_string(s) + ".read.bin"));
  ASSERT_EQ(back.size(), image.size());
  for (uint32_t b = 0; b < g.blocks; ++b) {
    const uint32_t l = logical_of[b];
    if (l == kUnmapped) continue;
    for (uint32_t page = 0; page < g.pages; ++page)
      ASSERT_EQ(FirstDifference(back.data() + l * bb + page * pb, expected(b, page), pb), "")
          << "read of logical " << l << " (block " << b << ") page " << page;
  }
}

class BbtNandprog : public NandprogTest, public testing::WithParamInterface<BbtCase> {};

TEST_P(BbtNandprog, TablesAndImageBlocksLieWhereTheSchemePutsThemAndReadBack) {
  const BbtCase& c = GetParam();
  Job("bbt.toml", JobText(c));
  const ProgResult r = Nandprog("run bbt.toml -q");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["result"], "PASS");
  EXPECT_EQ(rep["unused_settings"].size(), 0u) << rep["unused_settings"];
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const nlohmann::json& sk = rep["sockets"][s - 1];
    const BadList bad = Sorted(c.bad[s - 1]);
    ASSERT_EQ(sk["result"], "PASS");
    EXPECT_EQ(sk["failures"].size(), 0u) << sk["failures"];
    EXPECT_EQ(sk["bad_blocks_at_start"].get<BadList>(), bad);
    EXPECT_EQ(sk["marked_bad_blocks"].get<BadList>(), bad);
    ExpectSocket(c, dir / "out", s, bad, c.own(bad, false));
  }

  if (c.forget_socket == 0) return;
  // The programmed devices again, one bad block's mark gone: the scheme takes the bad blocks from
  // its tables and skips that block too; the verify (after a new program where the scheme builds
  // a new table at power-up) and the read come out as before.
  {
    Bytes dev = ReadBytes(dir / "out" / ("socket" + std::to_string(c.forget_socket) + ".bin"));
    const size_t bb = c.geo.BlockBytes();
    std::fill_n(dev.begin() + static_cast<long>(c.forget_block * bb), bb, 0xFF);
    WriteBytes(dir / "forgotten.bin", dev);
  }
  std::array<std::string, 4> loads;
  for (int s = 1; s <= 4; ++s)
    loads[s - 1] = s == c.forget_socket ? "forgotten.bin" : "out/socket" + std::to_string(s) + ".bin";
  Job("again.toml", JobText(c, loads));
  const ProgResult again = Nandprog("run again.toml -q");
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  const nlohmann::json rep2 = Report(dir / "again");
  EXPECT_EQ(rep2["result"], "PASS");
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("second run, socket " + std::to_string(s));
    const nlohmann::json& sk = rep2["sockets"][s - 1];
    EXPECT_EQ(sk["result"], "PASS");
    const BadList bad = Sorted(c.bad[s - 1]);
    BadList marked = bad;
    if (s == c.forget_socket) marked.erase(std::find(marked.begin(), marked.end(), c.forget_block));
    EXPECT_EQ(sk["bad_blocks_at_start"].get<BadList>(), marked);
    EXPECT_EQ(sk["marked_bad_blocks"].get<BadList>(), marked);
    ExpectSocket(c, dir / "again", s, bad, c.own(bad, true));
    // Without a new program the read is the first run's, table pages and all.
    const std::string read = "socket" + std::to_string(s) + ".read.bin";
    if (!c.reprogram) {
      EXPECT_TRUE(ReadBytes(dir / "again" / read) == ReadBytes(dir / "out" / read));
    }
  }
}

// ---- The schemes' placements and table pages, from the models of their in-process tests ----

// "Multi-Partition w NFC an BBT": the partitions skip-mapped inside their ranges, the logical
// block after the last partition on the first good block from there, its page 0 the table.
const Geo kLinGeo{64, 4, 2048, 64, 8};
const std::vector<Part> kLinParts = {{0, 29, 20}, {30, 59, 20}};
uint32_t LinWhere(const BadList& bad, uint32_t l) {
  if (l == 60) return KthGoodFrom(bad, 60, 0);
  return partition_test::QmpPhys(kLinParts, bad, l);
}
PageMap LinOwn(const BadList& bad, bool /*again*/) {
  const uint32_t t = KthGoodFrom(bad, 60, 0);
  PageMap m;
  for (uint32_t p = 0; p < kLinGeo.pages; ++p) m[{t, p}] = Bytes(kLinGeo.PageBytes(), 0xFF);
  m[{t, 0}] = bbt_model::SectorPage(kLinGeo.PageBytes(), false, bad, false, {0, 1, 2, 3});
  return m;
}

// MBBS with its table (0xf9) on 16-bit words: the copies on the highest good blocks of the last
// four, page 0 each, the rest of the block erased. At power-up it builds the table it writes next
// from the one it read, its version counted up: a verify of the loaded devices alone would
// compare their tables with that one, so the second run programs them again.
const Geo kMbbsGeo{128, 8, 2048, 64, 16};
const std::vector<mbbs_model::MPart> kMbbsParts = {{0, 6, 8}, {8, 40, 60}, {68, 30, 50}};
uint32_t MbbsWhere(const BadList& bad, uint32_t l) {
  const std::vector<uint32_t> t = mbbs_model::Tables(bad, 127);
  if (l == 127) return t[0];
  if (l == 126) return t[1];
  return mbbs_model::Where(kMbbsParts, bad, l);
}
PageMap MbbsOwn(const BadList& bad, bool again) {
  const std::vector<uint32_t> t = mbbs_model::Tables(bad, 127);
  PageMap m;
  for (uint32_t k = 0; k < 2; ++k) {
    for (uint32_t p = 0; p < kMbbsGeo.pages; ++p) m[{t[k], p}] = Bytes(kMbbsGeo.PageBytes(), 0xFF);
    // A fresh socket's version is 0xFF; a table read back gets its version plus one.
    m[{t[k], 0}] = mbbs_model::Swapped(mbbs_model::TablePage(bad, k == 1, again ? 0x00 : 0xFF));
  }
  return m;
}

// "Generic MPF NFC BBT ECC": the first partition skip-mapped, the table partition written in
// place from its End down, the primary and the mirror on its two highest good blocks (page 0 each,
// the rest of the block the image's). A block of it that is bad or holds a copy gets no data.
const Geo kInPlaceGeo{1024, 8, 2048, 64, 8};
const std::vector<Part> kInPlaceParts = {{0, 99, 90}, {100, 1023, 20}};
uint32_t InPlaceWhere(const BadList& bad, uint32_t l) {
  const std::vector<uint32_t> t = TopGood(bad, 1023, 2, 100);
  if (l == 1023) return t[0];
  if (l == 1022) return t[1];
  if (l >= 1004 && !partition_test::Has(bad, l) && !partition_test::Has(t, l)) return l;
  return partition_test::QmpPhys({kInPlaceParts[0]}, bad, l);
}
PageMap InPlaceOwn(const BadList& bad, bool /*again*/) {
  const std::vector<uint32_t> t = TopGood(bad, 1023, 2, 100);
  PageMap m;
  for (uint32_t k = 0; k < 2; ++k)
    m[{t[k], 0}] = bbt_model::SectorPage(kInPlaceGeo.PageBytes(), k == 1, bad, false, {0, 1, 2, 3});
  return m;
}

// The Generic-MPF NFC member with Hamming tables built from 0xFF (0x10e) on 16-bit words: every
// partition skip-mapped, the primary and the mirror on the two highest good blocks of the last
// four, page 0 each, the rest of the block erased.
const Geo kNfcGeo{1024, 8, 2048, 64, 16};
const std::vector<Part> kNfcParts = {{0, 99, 90}, {100, 1018, 20}};
uint32_t NfcWhere(const BadList& bad, uint32_t l) {
  const std::vector<uint32_t> t = TopGood(bad, 1023, 2, 1020);
  if (l == 1023) return t[0];
  if (l == 1022) return t[1];
  return partition_test::QmpPhys(kNfcParts, bad, l);
}
PageMap NfcOwn(const BadList& bad, bool /*again*/) {
  const std::vector<uint32_t> t = TopGood(bad, 1023, 2, 1020);
  const Bytes blank(kNfcGeo.PageBytes(), 0xFF);
  PageMap m;
  for (uint32_t k = 0; k < 2; ++k) {
    for (uint32_t p = 0; p < kNfcGeo.pages; ++p) m[{t[k], p}] = blank;
    m[{t[k], 0}] = bbt_model::HammingPage(blank, 512, k == 1, bad, true);
  }
  return m;
}

// "V8200 Multiple Partition style": the SMP partitions skip-mapped, the last logical block on the
// highest good block of the last four, its pages 0 and 1 the signature and the table.
const Geo kV8200Geo{64, 8, 2048, 64, 8};
const std::vector<Part> kV8200Parts = {{0, 29, 24}, {30, 59, 20}};
uint32_t V8200Where(const BadList& bad, uint32_t l) {
  if (l == 63) return TopGood(bad, 63, 1, 60)[0];
  return partition_test::QmpPhys(kV8200Parts, bad, l);
}
PageMap V8200Own(const BadList& bad, bool /*again*/) {
  const uint32_t t = TopGood(bad, 63, 1, 60)[0];
  return {{{t, 0}, v8200_model::SignaturePage()}, {{t, 1}, v8200_model::TablePage(bad)}};
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, BbtNandprog,
    testing::Values(
        // Socket 2's first block after the partitions is bad: its table goes one further.
        BbtCase{"LinuxStyleTableX8",
                0xa0,
                kLinGeo,
                0,
                partition_test::QmpTable(kLinParts),
                {{{}, {3, 60}, {10, 35, 40}, {5, 29, 61}}},
                LinWhere,
                LinOwn},
        // Socket 1's block 20 only its table lists in the second run; socket 4 loses the top two
        // blocks to its copies' search.
        BbtCase{"MbbsTwoCopiesX16",
                0xf9,
                kMbbsGeo,
                0,
                mbbs_model::MbbsTable(kMbbsParts),
                {{{1, 20}, {127}, {}, {70, 126, 127}}},
                MbbsWhere,
                MbbsOwn,
                1,
                20,
                true},
        // Bad blocks of the table partition stay where they are, written on no socket and left
        // out of its blank check: socket 2's 1010, socket 4's 1021 (its copies on 1020 and 1019).
        BbtCase{"GenericMpfNfcInPlaceX8",
                0xdc,
                kInPlaceGeo,
                0,
                partition_test::QmpTable(kInPlaceParts),
                {{{5, 1023}, {1010, 1022}, {}, {40, 1021, 1022, 1023}}},
                InPlaceWhere,
                InPlaceOwn,
                1,
                5},
        BbtCase{"GenericMpfNfcLastFourX16",
                0x10e,
                kNfcGeo,
                0,
                partition_test::QmpTable(kNfcParts),
                {{{5}, {1022, 1023}, {}, {40, 1021}}},
                NfcWhere,
                NfcOwn,
                1,
                5},
        // Socket 4's table block goes down to 60, below three bad top blocks.
        BbtCase{"V8200TableBlockX8",
                0x75,
                kV8200Geo,
                8,
                partition_test::QmpTable(kV8200Parts, "SMP Partition"),
                {{{}, {3, 63}, {10, 11, 12, 35}, {50, 61, 62, 63}}},
                V8200Where,
                V8200Own}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nandprog_test
