// Relocation-table schemes in whole jobs through the built nandprog program, each on the geometry
// and settings of its own tests: the Monahans family ("Monahans BBM" and the BCH member), "Quorvel
// RBA style", two members of the RBA table family and "HVL NAND Training". Four sockets with bad
// blocks of their own go through every operation; each socket's dump holds the table pages the
// scheme's model builds (tests/bbm/reserved/*_model.h) and the image on the blocks its replacement
// rule gives, and its read gives the image back with the table pages where the scheme reads
// them. The Monahans and Quorvel dumps are then loaded by a second job that verifies and reads
// them again: the Monahans devices as they are (the family scans the marks and builds its table
// anew), the Quorvel devices with their bad blocks erased, so that only the table read back at
// power-up knows them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "NandprogRun.h"
#include "tests/bbm/reserved/hvl_model.h"
#include "tests/bbm/reserved/monahans_model.h"
#include "tests/bbm/reserved/quorvel_model.h"
#include "tests/bbm/reserved/rba_model.h"

namespace nandprog_test {
namespace {

namespace mon = remap_test::monahans_model;
namespace quo = remap_test::quorvel_model;
namespace rba = remap_test::rba_model;
namespace hvl = remap_test::hvl_model;
using remap_test::Bytes;
using remap_test::Contains;
using remap_test::Geometry;
using remap_test::PageOf;
using remap_test::Sorted;
using BadList = std::vector<uint32_t>;
using Settings = std::vector<std::pair<std::string, uint32_t>>;

enum class SCHEME_E { MONAHANS, QUORVEL, RBA, HVL };

// What a page should hold: an empty answer leaves the page unchecked.
using PageWant = std::function<Bytes(uint32_t block, uint32_t page)>;

struct RelocationCase {
  const char* name;
  SCHEME_E scheme;
  uint32_t id;  // "Bad block handling type"
  Geometry g;   // main and spare in words
  uint32_t max_bad;
  uint32_t image_blocks;
  Settings settings;  // besides "Bad block handling type"
  std::array<BadList, 4> bad;
  // Monahans: the member, its pool and whether the table page carries the spare code.
  mon::Member member{};
  mon::Pool pool{};
  bool code = false;
  quo::Ids ids{};       // Quorvel
  uint32_t bbt = 0;     // HVL: "Bad Block Table Size"
  uint32_t mask = 0;    // HVL: "Bit Mask Table Size"
  bool reload = false;  // a second job loads the dumps and verifies
  bool wipe = false;    // the bad blocks of the loaded dumps are erased first (marks gone)
};
void PrintTo(const RelocationCase& c, std::ostream* os) {
  *os << c.name;
}

std::string JobText(const RelocationCase& c, const std::array<BadList, 4>& bad, const std::string& out,
                    const std::string& ops) {
  const Geometry& g = c.g;
  const uint32_t bpw = g.width / 8;
  std::string t = "output = \"" + out + "\"\noperations = [" + ops +
                  "]\n"
                  "device = { blocks = " +
                  std::to_string(g.blocks) + ", pages = " + std::to_string(g.pages) +
                  ", main_bytes = " + std::to_string(g.main * bpw) +
                  ", spare_bytes = " + std::to_string(g.spare * bpw) +
                  ", width = " + std::to_string(g.width) + ", max_bad = " + std::to_string(c.max_bad) +
                  " }\n"
                  "[image]\nfile = \"image.bin\"\n[settings]\n\"Bad block handling type\" = " +
                  std::to_string(c.id) + "\n";
  for (const auto& [name, value] : c.settings) t += "\"" + name + "\" = " + std::to_string(value) + "\n";
  return t + SocketTables(bad);
}

// The device pages (physical block, page) and the read-back pages (logical block, page) of one
// socket with the bad blocks `bad`, as the scheme's model lays them out over `image`.
void Wants(const RelocationCase& c, const Bytes& image, const BadList& bad, PageWant& dev, PageWant& back) {
  const Geometry g = c.g;
  auto img = [g, &image](uint32_t b, uint32_t p) { return PageOf(g, image, b, p); };
  const uint32_t P = g.pages;
  switch (c.scheme) {
    case SCHEME_E::MONAHANS: {
      // The 'N','R' table on the last page of block 0; every image block on its block.
      const Bytes table =
          mon::ModelPage(c.member, bad, c.pool, c.code, g.width, g.MainBytes(), img(0, P - 1));
      std::vector<uint32_t> logical_of(g.blocks, UINT32_MAX);
      for (uint32_t l = 0; l < c.image_blocks; ++l) logical_of[mon::PhysOf(bad, c.pool, l)] = l;
      dev = [=](uint32_t b, uint32_t p) {
        if (b == 0 && p == P - 1) return table;
        return logical_of[b] == UINT32_MAX ? Bytes() : img(logical_of[b], p);
      };
      back = [=](uint32_t l, uint32_t p) { return l == 0 && p == P - 1 ? table : img(l, p); };
      return;
    }
    case SCHEME_E::QUORVEL: {
      // The header page and the entry page in block 0; the image blocks on their blocks.
      const Bytes header = quo::HeaderPage(g, image, c.ids, bad, c.max_bad);
      const Bytes entries = quo::EntryPageBytes(g, image, c.ids, bad, c.max_bad);
      const uint32_t ep = quo::EntryPage(g);
      std::vector<uint32_t> logical_of(g.blocks, UINT32_MAX);
      for (uint32_t l = 0; l < c.image_blocks; ++l) logical_of[quo::PhysOf(g, bad, c.ids.n, l)] = l;
      back = [=](uint32_t l, uint32_t p) {
        if (l == 0 && p == 0) return header;
        return l == 0 && p == ep ? entries : img(l, p);
      };
      dev = [=](uint32_t b, uint32_t p) {
        return logical_of[b] == UINT32_MAX ? Bytes() : back(logical_of[b], p);
      };
      return;
    }
    case SCHEME_E::RBA: {
      // The table page and the filler pages on the table blocks; every programmed logical block
      // on its block; the table zones and the RBA are not programmed.
      const rba::Layout l = rba::LayoutOf(c.id, g.blocks, g.MainBytes());
      const rba::Model m = rba::ModelOf(g, l, Sorted(bad));
      const Bytes table = rba::TablePage(g, l, Sorted(bad), m);
      const Bytes filler = rba::Filler(g, l);
      std::vector<int64_t> at(g.blocks, -1);  // >= 0: logical block; < -1: table block -2 - index
      for (uint32_t lg = 0; lg < l.prog; ++lg)
        if (!rba::IsTableLogical(l, lg) && !rba::Unprogrammed(l, lg)) at[rba::PhysOf(l, m, lg)] = lg;
      for (size_t i = 0; i < m.tables.size(); ++i) at[m.tables[i]] = -2 - static_cast<int64_t>(i);
      auto table_page = [=](uint32_t logical, uint32_t p) {
        return p == 0 ? table : l.field == 2 ? img(logical, p) : filler;
      };
      dev = [=](uint32_t b, uint32_t p) {
        if (at[b] == -1) return Bytes();
        if (at[b] < -1) return table_page(l.tableLogical[static_cast<size_t>(-2 - at[b])], p);
        return img(static_cast<uint32_t>(at[b]), p);
      };
      back = [=](uint32_t lg, uint32_t p) {
        if (rba::IsTableLogical(l, lg)) return table_page(lg, p);
        return rba::Unprogrammed(l, lg) ? Bytes() : img(lg, p);
      };
      return;
    }
    case SCHEME_E::HVL: {
      // The table pages on both table blocks; the user blocks on their blocks; the RBA's logical
      // blocks below the tables are not programmed.
      const uint32_t D = g.blocks;
      const uint32_t start = D - c.bbt - 2;
      const hvl::Model m = hvl::ModelOf(g, bad, c.bbt, c.mask);
      std::vector<int64_t> logical_of(D, -1);
      for (uint32_t l = 0; l < start; ++l) logical_of[m.repl.count(l) != 0 ? m.repl.at(l) : l] = l;
      logical_of[m.t0] = D - 1;
      logical_of[m.t1] = D - 2;
      back = [=](uint32_t l, uint32_t p) {
        if (l < start) return img(l, p);
        return l + 2 >= D ? hvl::TablePage(g, image, m, l, p, c.bbt) : Bytes();
      };
      dev = [=](uint32_t b, uint32_t p) {
        return logical_of[b] < 0 ? Bytes() : back(static_cast<uint32_t>(logical_of[b]), p);
      };
      return;
    }
  }
}

// Every page `want` gives of `blocks` blocks of a file laid out in the geometry's pages.
void ExpectPages(const fs::path& file, const Geometry& g, uint32_t blocks, const PageWant& want,
                 const BadList& skip, const std::string& what) {
  const Bytes bytes = ReadBytes(file);
  ASSERT_GE(bytes.size(), uint64_t{blocks} * g.BlockBytes()) << file;
  uint32_t checked = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (Contains(skip, b)) continue;
    for (uint32_t p = 0; p < g.pages; ++p) {
      const Bytes w = want(b, p);
      if (w.empty()) continue;
      ++checked;
      ASSERT_TRUE(PageOf(g, bytes, b, p) == w) << what << " block " << b << " page " << p;
    }
  }
  EXPECT_GT(checked, 0u) << what;
}

class RelocationNandprog : public NandprogTest, public testing::WithParamInterface<RelocationCase> {};

TEST_P(RelocationNandprog, TablePagesAndImageOnEverySocket) {
  const RelocationCase& c = GetParam();
  const Geometry& g = c.g;
  const Bytes image =
      CounterImage(uint64_t{c.image_blocks} * g.pages, g.MainBytes(), g.PageBytes() - g.MainBytes());
  WriteBytes(dir / "image.bin", image);
  Job("job.toml", JobText(c, c.bad, "x",
                          "\"power_up\", \"id_check\", \"erase\", \"blank_check\", \"program\", \"verify\", "
                          "\"read\", \"power_down\""));
  const ProgResult r = Nandprog("run job.toml -q");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "x");
  EXPECT_EQ(rep["result"], "PASS");
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const nlohmann::json& sk = rep["sockets"][s - 1];
    EXPECT_EQ(sk["result"], "PASS");
    const BadList& bad = c.bad[s - 1];
    EXPECT_EQ(sk["factory_bad_blocks"].get<BadList>(), Sorted(bad));
    PageWant dev, back;
    Wants(c, image, Sorted(bad), dev, back);
    const std::string n = std::to_string(s);
    ExpectPages(dir / "x" / ("socket" + n + ".bin"), g, g.blocks, dev, bad, "dump");
    ExpectPages(dir / "x" / ("socket" + n + ".read.bin"), g, c.image_blocks, back, {}, "read-back");
  }
  if (!c.reload) return;

  // The dumps loaded as saved devices: verified and read again, the same read-backs.
  std::array<BadList, 4> bad = c.bad;
  std::string loads;
  for (int s = 1; s <= 4; ++s) {
    const std::string n = std::to_string(s);
    Bytes dump = ReadBytes(dir / "x" / ("socket" + n + ".bin"));
    if (c.wipe) {
      for (uint32_t b : c.bad[s - 1])
        std::fill_n(dump.begin() + static_cast<long>(uint64_t{b} * g.BlockBytes()), g.BlockBytes(), 0xFF);
      bad[s - 1].clear();
    }
    WriteBytes(dir / ("saved" + n + ".bin"), dump);
    loads += " --socket " + n + ":load=saved" + n + ".bin";
  }
  Job("again.toml", JobText(c, bad, "y", "\"power_up\", \"verify\", \"read\", \"power_down\""));
  const ProgResult again = Nandprog("run again.toml -q" + loads);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  const nlohmann::json rep2 = Report(dir / "y");
  EXPECT_EQ(rep2["result"], "PASS");
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("reloaded socket " + std::to_string(s));
    const nlohmann::json& sk = rep2["sockets"][s - 1];
    EXPECT_EQ(sk["result"], "PASS");
    const BadList marked = sk["bad_blocks_at_start"].get<BadList>();
    if (c.wipe) {
      // None of the bad blocks is marked any more (the code bytes of a small page's header page
      // sit where a mark would be: block 0 may count as marked).
      for (uint32_t b : c.bad[s - 1]) EXPECT_FALSE(Contains(marked, b)) << b;
    } else {
      EXPECT_EQ(marked, Sorted(c.bad[s - 1]));
    }
    const std::string read = "socket" + std::to_string(s) + ".read.bin";
    EXPECT_TRUE(ReadBytes(dir / "y" / read) == ReadBytes(dir / "x" / read));
  }
}

// The Monahans table tests' geometry: 64 blocks of 64 pages, N = 8, an image of 12 blocks; the
// pool's bad blocks use up numbers (socket 2: 3 -> 62, 9 -> 61), socket 3 has exactly N, socket 4 a
// pool block among its own.
const std::array<BadList, 4> kMonBad = {{{}, {3, 9, 60, 63}, {1, 2, 4, 5, 7, 10, 58, 59}, {11, 6, 57}}};
RelocationCase Monahans(const char* name, uint32_t id, uint32_t width) {
  RelocationCase c{name,
                   SCHEME_E::MONAHANS,
                   id,
                   Geometry{64, 64, width == 8 ? 2048u : 1024u, width == 8 ? 64u : 32u, width},
                   12,
                   12,
                   {{"Spare area", 1}, {"MON: Number of Reserved blocks", 8}},
                   kMonBad};
  c.member = {id};
  c.pool = {8, 64, 56};
  c.code = true;
  c.reload = true;
  return c;
}

// "Quorvel": its mode tests' geometry and settings, the mark check of the data file off.
RelocationCase Quorvel(const char* name, Geometry g, uint32_t mode) {
  quo::Ids id;
  id.mode = mode;
  RelocationCase c{name,
                   SCHEME_E::QUORVEL,
                   quo::kQuo,
                   g,
                   10,
                   16,
                   {{"Quo: Manufactory ID", id.manuf},
                    {"Quo: Device ID", id.device},
                    {"Quo: Number of Reserved blocks", id.n},
                    {"Quo: Data Swap Mode", id.mode},
                    {"bad block detection", 2},
                    {"Check BB Marker In DataFile", 0}},
                   {{{}, {3, 9, 62}, {5, 60, 61, 63}, {1, 2, 4, 6, 7, 8, 10, 11}}}};
  c.ids = id;
  c.reload = true;
  c.wipe = true;
  return c;
}

// The RBA table family on its members' geometries. KRV25 on 512-byte pages: bad 1976 and 1983 move
// the tables to 1977 and 1982, a bad RBA top is passed over, a bad block inside the RBA gets no
// pair. RBA4BCM on 2,048-byte pages: RBA 992 .. 1,023, the table zone 960 .. 991.
RelocationCase Rba(const char* name, uint32_t id, Geometry g, const std::array<BadList, 4>& bad) {
  return {name, SCHEME_E::RBA, id, g, 20, rba::LayoutOf(id, g.blocks, g.MainBytes()).prog, {}, bad};
}

// "HVL NAND Training" on 1,024 blocks, "Bad Block Table Size" 20: RBA 1,002 .. 1,023; socket 1
// holds the example {7, 1,010, 1,023}, socket 3's RBA start is bad, socket 4 a table block.
RelocationCase Hvl(const char* name, Geometry g) {
  RelocationCase c{name,
                   SCHEME_E::HVL,
                   hvl::kHvl,
                   g,
                   20,
                   1024,
                   {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}},
                   {{{7, 1010, 1023}, {}, {5, 1002}, {1, 2, 1001, 1022}}}};
  c.bbt = 20;
  c.mask = 128;
  return c;
}

INSTANTIATE_TEST_SUITE_P(Schemes, RelocationNandprog,
                         testing::Values(Monahans("Monahans_x8", mon::kMon, 8),
                                         Monahans("Bch_x16", mon::kBch, 16),
                                         Quorvel("Quorvel_Small_Mode2", Geometry{64, 32, 512, 16, 8}, 2),
                                         Quorvel("Quorvel_Large_Mode0", Geometry{64, 64, 2048, 64, 8}, 0),
                                         Rba("KRV25_512", rba::kKrv25, Geometry{2048, 4, 512, 16, 8},
                                             {{{}, {5, 1976, 1983, 2047}, {3, 1990}, {7, 1980, 2000, 2046}}}),
                                         Rba("BCM_2048", rba::kBcm, Geometry{1024, 4, 2048, 64, 8},
                                             {{{}, {4, 960, 991}, {6, 1023, 1000}, {970}}}),
                                         Hvl("Hvl_Large_x8", Geometry{1024, 8, 2048, 64, 8})),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nandprog_test
