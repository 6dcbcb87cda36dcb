// Reserved-area schemes in jobs through the built nandprog program, on geometries of their own and
// with the host's work space and byte-swap option from the job's [host] table: the shipped
// "ZOLT GBBM v2.2" example, its control pages by the byte-swap option on a 16-bit device, the
// work space the scheme keeps its pages in, and the "Sonthra2" layouts, whose rewritten image
// blocks lie in the work space. Every good block of every socket's dump is compared with what the
// layout's own definitions say it holds (tests/bbm/reserved/test_xsr_model.h, sonthra2_model.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "NandprogRun.h"
#include "tests/bbm/reserved/sonthra2_model.h"
#include "tests/bbm/reserved/test_xsr_model.h"

namespace nandprog_test {
namespace {

namespace xm = xsr_model;
namespace s2 = sonthra2_model;
using Bytes = std::vector<uint8_t>;
using BadList = std::vector<uint32_t>;

// Every good block of a dump holds what `want` gives for it (block -> its pages), an erased block
// where `want` has none.
void ExpectDump(const fs::path& dump, uint32_t blocks, uint32_t pages, uint32_t page_bytes,
                const std::map<uint32_t, Bytes>& want, const BadList& bad) {
  const Bytes dev = ReadBytes(dump);
  const size_t block_bytes = size_t{pages} * page_bytes;
  ASSERT_EQ(dev.size(), blocks * block_bytes) << dump;
  const Bytes erased(block_bytes, 0xFF);
  for (uint32_t b = 0; b < blocks; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    const auto w = want.find(b);
    const Bytes& expected = w != want.end() ? w->second : erased;
    ASSERT_EQ(expected.size(), block_bytes);
    for (uint32_t p = 0; p < pages; ++p) {
      const size_t at = size_t{p} * page_bytes;
      const std::string diff =
          FirstDifference(dev.data() + b * block_bytes + at, expected.data() + at, page_bytes);
      ASSERT_EQ(diff, "") << dump.filename() << " block " << b << " page " << p;
    }
  }
}

// ---- "ZOLT GBBM v2.2" ----

// A ZOLT job on a geometry of 512 main words, as its job file gives it.
struct ZoltJob {
  xm::Geo g;
  xm::Areas a;  // RBA start, RBA blocks, UBA start, unlocked start
  std::vector<xm::Part> parts;
  uint32_t eqrs_id, eqrs_size;
  std::string inf1, inf2;
  int byte_swap;
  uint32_t image_blocks;
  uint32_t BlockBytes() const { return g.pages * g.PageBytes(); }
  uint32_t UserBlocks() const { return image_blocks - a.rbaBlocks - a.uba; }
};

// examples/xsr_reserved_area.toml.
const ZoltJob kExample{{64, 8, 512, 16, 8},
                       {40, 24, 1, 16},
                       {{1, 0x1002, 1, 15}, {2, 0x1001, 16, 24}},
                       0x12345678,
                       64,
                       "boot image",
                       "file system",
                       0,
                       64};

// The seven control pages of one socket in the page-index order, spare set and byte order applied.
std::array<Bytes, 7> ZoltPages(const ZoltJob& j, const xm::Ctrl& c, BadList bad) {
  const xm::Geo& g = j.g;
  std::sort(bad.begin(), bad.end());
  std::vector<std::pair<uint32_t, uint32_t>> unlocked_map, locked_map;
  for (uint32_t b : bad) {
    if (b < j.a.unlocked) locked_map.push_back({b, c.repl.at(b) - j.a.rbaStart});
    if (b >= j.a.unlocked && b < j.a.rbaStart) unlocked_map.push_back({b, c.repl.at(b) - j.a.rbaStart});
  }
  const uint32_t sectors = std::min<uint32_t>(4, g.MainBytes() / 512);
  std::array<Bytes, 7> p = {
      xm::PoolPage(g, "ULOCKPCH", c.upcb2),
      xm::PartitionPage(g, "XSRPARTI", 0x00011000, static_cast<uint32_t>(j.parts.size()), j.parts),
      xm::PoolPage(g, "LOCKPCHD", c.lpcb2),
      xm::MapPage(g, sectors, unlocked_map),
      xm::MapPage(g, sectors, locked_map),
      xm::PoolPage(g, "ULOCKPCH", c.upcb1),
      xm::InfoPage(g, j.eqrs_id, j.eqrs_size, j.inf1, j.inf2)};
  for (uint32_t k = 0; k < 7; ++k) {
    if (g.width == 8) {
      // The page address the layout gives pages 0, 2 and 3.
      const uint32_t a = k == 0   ? j.a.rbaStart * g.pages
                         : k == 2 ? (g.blocks - 1) * g.pages
                                  : j.a.rbaStart * g.pages + 2;
      xm::SmallSpare(g, p[k], k, a);
    } else {
      p[k][g.MainBytes() + 5] = 0xFE;
      p[k][g.MainBytes() + 21] = 0xFE;
      if (j.byte_swap == 0) xm::SwapPairs(p[k]);
    }
  }
  return p;
}

// What every block of one socket holds: user block n at UBA start + n or its replacement, the
// control pages in the six control blocks; nothing else is programmed.
std::map<uint32_t, Bytes> ZoltBlocks(const ZoltJob& j, const Bytes& image, const BadList& bad) {
  const xm::Geo& g = j.g;
  const xm::Ctrl c = xm::ControlOf(xm::Kind::ZOLT, g, j.a, bad);
  const size_t bb = j.BlockBytes();
  std::map<uint32_t, Bytes> want;
  for (uint32_t l = 0; l < j.UserBlocks(); ++l) {
    uint32_t p = l + j.a.uba;
    if (c.repl.count(p) != 0) p = c.repl.at(p);
    want[p] =
        Bytes(image.begin() + static_cast<long>(l * bb), image.begin() + static_cast<long>((l + 1) * bb));
  }
  const std::array<Bytes, 7> pages = ZoltPages(j, c, bad);
  for (uint32_t t = 0; t < 6; ++t) {
    Bytes& blk = want[c.Block(t, false)];
    blk.clear();
    for (uint32_t page = 0; page < g.pages; ++page) {
      const xm::Place pl = xm::PlaceOf(xm::Kind::ZOLT, g, t, page);
      Bytes pg = pl.a == xm::NONE || pl.a == xm::FF ? Bytes(g.PageBytes(), 0xFF) : pages[pl.a];
      // 512 words of 16 bits: the page carries its first sector twice.
      if (pl.a != xm::NONE && pl.a != xm::FF && g.MainBytes() == 1024)
        std::copy(pg.begin(), pg.begin() + 512, pg.begin() + 512);
      blk.insert(blk.end(), pg.begin(), pg.end());
    }
  }
  return want;
}

// The dumps and read-backs of a ZOLT job's sockets: each device as the layout says, the read
// giving the user blocks back.
void ExpectZoltSockets(const ZoltJob& j, const fs::path& out, const nlohmann::json& rep) {
  const Bytes image =
      CounterImage(uint64_t{j.image_blocks} * j.g.pages, j.g.MainBytes(), j.g.PageBytes() - j.g.MainBytes());
  const size_t user_bytes = size_t{j.UserBlocks()} * j.BlockBytes();
  for (const nlohmann::json& sk : rep["sockets"]) {
    if (!sk["populated"].get<bool>()) continue;
    const std::string s = std::to_string(sk["socket"].get<int>());
    EXPECT_EQ(sk["result"], "PASS") << s;
    const BadList bad = sk["factory_bad_blocks"].get<BadList>();
    // The control pages leave the mark where the scan reads it erased.
    EXPECT_EQ(sk["marked_bad_blocks"].get<BadList>(), bad) << s;
    ExpectDump(out / ("socket" + s + ".bin"), j.g.blocks, j.g.pages, j.g.PageBytes(),
               ZoltBlocks(j, image, bad), bad);
    const Bytes back = ReadBytes(out / ("socket" + s + ".read.bin"));
    ASSERT_GE(back.size(), user_bytes) << s;
    EXPECT_EQ(FirstDifference(back.data(), image.data(), user_bytes), "") << "read-back of socket " << s;
  }
}

TEST_F(NandprogTest, XsrExampleHoldsEachSocketsImageAndControlPages) {
  const ProgResult r = Nandprog("run '" NANDPROG_EXAMPLES "/xsr_reserved_area.toml' --out x");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "x");
  EXPECT_EQ(rep["result"], "PASS");
  EXPECT_EQ(rep["sockets"][1]["factory_bad_blocks"].get<BadList>(), (BadList{5, 20, 41}));
  EXPECT_EQ(rep["sockets"][2]["factory_bad_blocks"].get<BadList>(), (BadList{63}));
  EXPECT_EQ(rep["sockets"][3]["factory_bad_blocks"].size(), 4u);
  ExpectZoltSockets(kExample, dir / "x", rep);

  // The programmed devices, loaded again, scan with their own bad blocks and verify.
  std::string loads;
  for (int s = 1; s <= 4; ++s)
    loads += " --socket " + std::to_string(s) + ":load=x/socket" + std::to_string(s) + ".bin";
  const ProgResult again = Nandprog("run '" NANDPROG_EXAMPLES
                                    "/xsr_reserved_area.toml' --out y --ops power_up,verify,read,power_down" +
                                    loads);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  const nlohmann::json rep2 = Report(dir / "y");
  for (int s = 1; s <= 4; ++s) {
    const nlohmann::json& sk = rep2["sockets"][s - 1];
    EXPECT_EQ(sk["bad_blocks_at_start"], rep["sockets"][s - 1]["factory_bad_blocks"]) << s;
    const std::string read = "socket" + std::to_string(s) + ".read.bin";
    EXPECT_TRUE(ReadBytes(dir / "y" / read) == ReadBytes(dir / "x" / read)) << s;
  }
}

// The scheme keeps 28 pages (seven per socket) in the host work space: one byte less is refused
// before anything is written.
TEST_F(NandprogTest, XsrControlPagesNeedTheirWorkSpace) {
  const uint32_t need = 4 * 7 * kExample.g.PageBytes();
  const ProgResult ok = Nandprog(
      "run '" NANDPROG_EXAMPLES "/xsr_reserved_area.toml' -q --out ok --work-space " + std::to_string(need));
  ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
  const nlohmann::json rep = Report(dir / "ok");
  EXPECT_EQ(rep["host"]["work_space"], need);
  EXPECT_GT(rep["host"]["module_queries"]["work_space"].get<uint32_t>(), 0u);
  ExpectZoltSockets(kExample, dir / "ok", rep);

  const ProgResult small =
      Nandprog("run '" NANDPROG_EXAMPLES "/xsr_reserved_area.toml' -q --out small --work-space " +
               std::to_string(need - 1));
  EXPECT_EQ(small.status, 2) << small.out << small.err;
  EXPECT_NE(small.err.find(": Initialize: error 553 at ..\\BBMgr_GBBM22_ZOLT:"), std::string::npos)
      << small.err;
  EXPECT_NE(small.err.find(": Host work space too small for the control pages: " + std::to_string(need - 1) +
                           " bytes, " + std::to_string(need) + " needed\n"),
            std::string::npos)
      << small.err;
  EXPECT_FALSE(fs::exists(dir / "small"));
}

// The job file of a ZOLT job, sockets 1.. with the bad blocks given.
std::string ZoltJobText(const ZoltJob& j, const std::vector<BadList>& bad) {
  const xm::Geo& g = j.g;
  std::string t =
      "output = \"out\"\n"
      "operations = [\"power_up\", \"erase\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
      "device = { blocks = " +
      std::to_string(g.blocks) + ", pages = " + std::to_string(g.pages) +
      ", main_bytes = " + std::to_string(g.MainBytes()) +
      ", spare_bytes = " + std::to_string(g.PageBytes() - g.MainBytes()) +
      ", width = " + std::to_string(g.width) +
      ", max_bad = 8 }\n"
      "[image]\npattern = \"counter\"\nblocks = " +
      std::to_string(j.image_blocks) + "\n[host]\nbyte_swap = " + std::to_string(j.byte_swap) +
      "\n[settings]\n\"Bad block handling type\" = 0x70\n";
  auto set = [&](const std::string& name, const std::string& v) { t += "\"" + name + "\" = " + v + "\n"; };
  set("UBA area: Start block", std::to_string(j.a.uba));
  set("Unlocked area: Start block", std::to_string(j.a.unlocked));
  set("RBA area: Start block", std::to_string(j.a.rbaStart));
  set("RBA area: Number of blocks", std::to_string(j.a.rbaBlocks));
  set("NumOfPartEntry", std::to_string(j.parts.size()));
  for (size_t i = 0; i < j.parts.size(); ++i) {
    const std::string n = "Partition " + std::to_string(i + 1) + " ";
    set(n + "ID", std::to_string(j.parts[i].id));
    set(n + "Attribute", std::to_string(j.parts[i].attr));
    set(n + "Start", std::to_string(j.parts[i].start));
    set(n + "Length", std::to_string(j.parts[i].length));
  }
  set("EQRSID", std::to_string(j.eqrs_id));
  set("EQRSSize", std::to_string(j.eqrs_size));
  set("EQRSInf1", "\"" + j.inf1 + "\"");
  set("EQRSInf2", "\"" + j.inf2 + "\"");
  for (size_t s = 0; s < bad.size(); ++s) {
    t += "[sockets." + std::to_string(s + 1) + "]\nbad_blocks = [";
    for (size_t k = 0; k < bad[s].size(); ++k) t += (k ? ", " : "") + std::to_string(bad[s][k]);
    t += "]\n";
  }
  return t;
}

// On a 16-bit device the control pages go to the device byte-pair swapped unless the host's
// byte-swap option is set; the image's pages are the same either way.
TEST_F(NandprogTest, XsrControlPagesOnA16BitDeviceFollowTheByteSwapOption) {
  for (int swap : {0, 1}) {
    SCOPED_TRACE("byte_swap " + std::to_string(swap));
    ZoltJob j = kExample;
    j.g = {64, 8, 512, 16, 16};
    j.byte_swap = swap;
    Job("x16.toml", ZoltJobText(j, {{3, 22, 40}, {62, 63}}));
    const ProgResult r = Nandprog("run x16.toml -q");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json rep = Report(dir / "out");
    EXPECT_EQ(rep["host"]["byte_swap"], swap);
    EXPECT_GT(rep["host"]["module_queries"]["byte_swap"].get<uint32_t>(), 0u);
    ExpectZoltSockets(j, dir / "out", rep);
    // The first UPCB of socket 1 (40 is bad: the heads on 41 and 42, the first UPCB on 43) begins
    // with "ULOCKPCH" in device order, or swapped in pairs.
    const Bytes upcb = ReadBytes(dir / "out" / "socket1.bin", uint64_t{43} * j.BlockBytes(), 8);
    EXPECT_EQ(std::string(upcb.begin(), upcb.end()), swap != 0 ? "ULOCKPCH" : "LUCOPKHC");
  }
}

// ---- "Sonthra2" ----

struct Sonthra2Case {
  const char* name;
  uint32_t id;     // 0x41 or 0x33
  uint32_t langs;  // 0x41: "Sonthra2 - language cnt"
  std::vector<BadList> bad;
  bool Is41() const { return id == 0x41; }
  // The layout's work space: 20 + 30 blocks a language (0x41), 100 blocks (0x33).
  uint32_t WorkBlocks() const { return Is41() ? 20 + 30 * langs : 100; }
};
void PrintTo(const Sonthra2Case& c, std::ostream* os) {
  *os << c.name;
}

constexpr uint32_t kS2Blocks = 2048;

std::string Sonthra2JobText(const Sonthra2Case& c, uint64_t work_space) {
  std::string t =
      "output = \"out\"\n"
      "operations = [\"power_up\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
      "device = { blocks = 2048, pages = 4, main_bytes = 512, spare_bytes = 16, width = 8, max_bad = 40 }\n"
      "[image]\nfile = \"image.bin\"\n[host]\nwork_space = " +
      std::to_string(work_space) + "\n[settings]\n\"Bad block handling type\" = " + std::to_string(c.id) +
      "\n";
  if (c.Is41()) t += "\"Sonthra2 - language cnt\" = " + std::to_string(c.langs) + "\n";
  for (size_t s = 0; s < c.bad.size(); ++s) {
    t += "[sockets." + std::to_string(s + 1) + "]\nbad_blocks = [";
    for (size_t k = 0; k < c.bad[s].size(); ++k) t += (k ? ", " : "") + std::to_string(c.bad[s][k]);
    t += "]\n";
  }
  return t;
}

class Sonthra2Nandprog : public NandprogTest, public testing::WithParamInterface<Sonthra2Case> {};

// The work space the layout needs, and one byte less refused; then every socket's device: each
// logical block on its block with its address words moved, the management page, nothing else
// programmed, and the read giving each logical block's device pages back.
TEST_P(Sonthra2Nandprog, WorkSpaceFromTheHostAndEveryLogicalBlockInItsPlace) {
  const Sonthra2Case& c = GetParam();
  // Counter data in every main area; the folds' blocks blank and the rewritten blocks' words laid.
  Bytes image =
      CounterImage(uint64_t{kS2Blocks} * s2::kPages, s2::kMainBytes, s2::kPageBytes - s2::kMainBytes);
  const BadList blank = s2::LayImage(image, c.Is41(), kS2Blocks, c.langs);
  {
    std::ofstream f(dir / "image.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  const uint64_t need = uint64_t{c.WorkBlocks()} * s2::kBlockBytes;

  Job("small.toml", Sonthra2JobText(c, need - 1));
  const ProgResult small = Nandprog("run small.toml -q");
  EXPECT_EQ(small.status, 2) << small.out << small.err;
  const std::string file = c.Is41() ? "..\\BBMgr_Sonthra2_1:" : "..\\BBMgr_Sonthra2:";
  EXPECT_NE(small.err.find("small.toml: Initialize: error 553 at " + file), std::string::npos) << small.err;
  EXPECT_NE(small.err.find(": Work space too small for the layout: " + std::to_string(c.WorkBlocks()) +
                           " blocks of " + std::to_string(s2::kBlockBytes) + " bytes needed\n"),
            std::string::npos)
      << small.err;
  EXPECT_FALSE(fs::exists(dir / "out"));

  Job("s2.toml", Sonthra2JobText(c, need));
  const ProgResult r = Nandprog("run s2.toml -q");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["result"], "PASS");
  EXPECT_EQ(rep["host"]["work_space"], need);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const nlohmann::json& sk = rep["sockets"][s - 1];
    EXPECT_EQ(sk["result"], "PASS");
    const BadList& bad = c.bad[s - 1];
    BadList sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sk["marked_bad_blocks"].get<BadList>(), sorted);
    const s2::Model m(c.Is41(), kS2Blocks, c.langs, bad, [&](uint32_t b) { return s2::Listed(blank, b); });
    std::map<uint32_t, Bytes> want;
    std::map<uint32_t, uint32_t> logical_of;
    for (uint32_t L = 0; L < kS2Blocks; ++L) {
      const uint32_t P = m.Translate(L);
      if (P == s2::kNone) continue;
      ASSERT_FALSE(s2::Listed(bad, P)) << "logical " << L << " on bad block " << P;
      ASSERT_EQ(logical_of.count(P), 0u) << "block " << P << " for logical " << logical_of[P] << " and " << L;
      logical_of[P] = L;
      want[P] = s2::ExpectedBlock(m, image, L);
      if (L == 0 || L == 65) {
        const Bytes mgmt = s2::MgmtPage(m);
        std::copy(mgmt.begin(), mgmt.end(), want[P].begin());
      }
    }
    const fs::path dump = dir / "out" / ("socket" + std::to_string(s) + ".bin");
    ExpectDump(dump, kS2Blocks, s2::kPages, s2::kPageBytes, want, bad);
    const Bytes dev = ReadBytes(dump);
    const Bytes back = ReadBytes(dir / "out" / ("socket" + std::to_string(s) + ".read.bin"));
    ASSERT_EQ(back.size(), dev.size());
    for (const auto& [P, L] : logical_of) {
      ASSERT_EQ(FirstDifference(back.data() + s2::Offset(L), dev.data() + s2::Offset(P), s2::kBlockBytes), "")
          << "read-back of logical " << L << " (block " << P << ")";
    }
  }
}

// Socket 1 without bad blocks; socket 2 with the first pair's block; socket 3 with a bad block in
// every capped walk and a language region; socket 4 with the management block (0x41), a run and
// a region's pair and rewritten block.
const uint32_t kF41 = kS2Blocks - 398 * 4, kF33 = kS2Blocks - 1524;
INSTANTIATE_TEST_SUITE_P(Layouts, Sonthra2Nandprog,
                         testing::Values(Sonthra2Case{"S41_4Languages",
                                                      0x41,
                                                      4,
                                                      {{},
                                                       {66},
                                                       {10, 200, 400, 460, kF41 + 1, kF41 + 30, kF41 + 100},
                                                       {65, 83, 129, kF41 + 398 + 2, kF41 + 398 + 69}}},
                                         Sonthra2Case{"S33",
                                                      0x33,
                                                      0,
                                                      {{},
                                                       {66},
                                                       {10, 200, 460, 515, kF33 + 1, kF33 + 30, kF33 + 100,
                                                        kS2Blocks - 100},
                                                       {65, 80, 193, kF33 + 398 + 2, kF33 + 398 + 69}}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nandprog_test
