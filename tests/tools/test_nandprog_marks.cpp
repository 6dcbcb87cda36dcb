// Factory bad blocks through jobs whose settings and scheme move the mark the module reads: each
// mark lies where the module looks, so the scan finds it and the image goes around the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "NandprogRun.h"

namespace nandprog_test {
namespace {

struct MarkCase {
  const char* name;
  const char* device;  // small16 or small8
  std::string settings;
  std::vector<uint32_t> mark_words;  // spare words (x8: bytes) the scheme compares, by its definition
};

void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << c.name;
}

class NandprogMarks : public NandprogTest, public testing::WithParamInterface<MarkCase> {};

TEST_P(NandprogMarks, FactoryBadBlocksAreMarkedWhereTheSchemeReadsThemAndSkipped) {
  const MarkCase& c = GetParam();
  const bool x16 = std::string(c.device) == "small16";
  const uint32_t main = x16 ? 128 : 64, spare = x16 ? 16 : 8, word = x16 ? 2 : 1;
  const uint32_t page = main + spare, block = 4 * page;
  Job("m.toml", std::string("device = \"") + c.device +
                    "\"\noutput = \"out\"\noperations = [\"power_up\", \"erase\", \"program\", \"verify\", "
                    "\"read\", \"power_down\"]\n[image]\npattern = \"counter\"\nblocks = 6\n[settings]\n" +
                    c.settings + "\n[sockets.1]\nbad_blocks = [2, 5]\n[sockets.2]\n");
  ProgResult r = Nandprog("run m.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["sockets"][0]["bad_blocks_at_start"], nlohmann::json({2, 5}));
  EXPECT_EQ(rep["sockets"][0]["marked_bad_blocks"], nlohmann::json({2, 5}));

  // The image sits in the good blocks: logical block l in physical block good[l].
  const std::vector<uint8_t> image = CounterImage(6 * 4, main, spare);
  const std::vector<uint32_t> good = {0, 1, 3, 4, 6, 7};
  const std::vector<uint8_t> dump = ReadBytes(dir / "out" / "socket1.bin");
  for (uint32_t l = 0; l < good.size(); ++l) {
    EXPECT_TRUE(std::equal(image.begin() + l * block, image.begin() + (l + 1) * block,
                           dump.begin() + good[l] * block))
        << "logical block " << l;
  }
  // The mark pages (0 and 1) of a bad block carry 0 in every compared word and nothing else.
  for (uint32_t b : {2u, 5u}) {
    for (uint32_t p = 0; p < 4; ++p) {
      for (uint32_t w = 0; w < spare / word; ++w) {
        const bool marked = p < 2 && std::count(c.mark_words.begin(), c.mark_words.end(), w) != 0;
        for (uint32_t k = 0; k < word; ++k) {
          EXPECT_EQ(dump[b * block + p * page + main + w * word + k], marked ? 0x00 : 0xFF)
              << "block " << b << " page " << p << " spare word " << w;
        }
      }
    }
  }
  EXPECT_EQ(ReadBytes(dir / "out" / "socket1.read.bin"), image);
}

const char* kSkip = "\"Bad block handling type\" = 1\n";

INSTANTIATE_TEST_SUITE_P(
    Schemes, NandprogMarks,
    testing::Values(
        MarkCase{"SkipX16", "small16", kSkip, {0}}, MarkCase{"SkipX8", "small8", kSkip, {0}},
        MarkCase{"MarkPositionX16", "small16", std::string(kSkip) + "\"BB: mark position\" = 3\n", {3}},
        MarkCase{"MarkPositionX8", "small8", std::string(kSkip) + "\"BB: mark position\" = 6\n", {6}},
        // Words 0 and 5 and the marker offset; on 16-bit devices words 1 to 4 are never compared.
        MarkCase{"SpecialMarkX16",
                 "small16",
                 "\"Bad block handling type\" = 0x3C\n\"Bad Block Marker Offset\" = 6\n",
                 {0, 5, 6}},
        MarkCase{"SpecialMarkX8",
                 "small8",
                 "\"Bad block handling type\" = 0x3C\n\"Bad Block Marker Offset\" = 3\n",
                 {0, 3, 5}},
        // Word 5 on pages other than 2,048 words.
        MarkCase{"NettaroX16", "small16", "\"Bad block handling type\" = 0x27\n", {5}},
        MarkCase{"NettaroX8", "small8", "\"Bad block handling type\" = 0x27\n", {5}},
        // The low bytes of words 0, 1 and 5 (whole words written).
        MarkCase{"SdkR2aX16", "small16", "\"Bad block handling type\" = 0x92\n", {0, 1, 5}},
        MarkCase{"SdkR2aX8", "small8", "\"Bad block handling type\" = 0x92\n", {0, 1, 5}},
        MarkCase{"NavigationX8", "small8", "\"Bad block handling type\" = 0x96\n", {5}}),
    [](const testing::TestParamInfo<MarkCase>& i) { return std::string(i.param.name); });

// A block counts as bad when either mark page carries a mark: blocks 2 and 5 marked on page 1
// alone, by the socket's explicit mark or in a loaded dump, are reported bad before the job,
// listed by the module's scan and left out of the image.
struct PageOneCase {
  const char* name;
  const char* device;
  bool loaded;  // marks in a loaded dump, else the socket's mark on its factory bad blocks
};

void PrintTo(const PageOneCase& c, std::ostream* os) {
  *os << c.name;
}

class NandprogPageOneMarks : public NandprogTest, public testing::WithParamInterface<PageOneCase> {};

TEST_P(NandprogPageOneMarks, AMarkOnPageOneAloneMakesTheBlockBad) {
  const PageOneCase& c = GetParam();
  const bool x16 = std::string(c.device) == "small16";
  const uint32_t main = x16 ? 128 : 64, spare = x16 ? 16 : 8;
  const uint32_t page = main + spare, block = 4 * page;
  const std::vector<uint32_t> bad = {2, 5};
  std::string socket;
  if (c.loaded) {
    // An erased device whose blocks 2 and 5 carry 0 in spare word 0 (x8: byte 0) of page 1.
    std::vector<uint8_t> dev(16 * block, 0xFF);
    for (uint32_t b : bad) {
      for (uint32_t k = 0; k < (x16 ? 2u : 1u); ++k) dev[b * block + page + main + k] = 0x00;
    }
    std::ofstream(dir / "dev.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(dev.data()), static_cast<std::streamsize>(dev.size()));
    socket = "load = \"dev.bin\"\n";
  } else {
    socket = "bad_blocks = [2, 5]\nmark = { word = 0, value = 0, pages = [1] }\n";
  }
  Job("p.toml", std::string("device = \"") + c.device +
                    "\"\noutput = \"out\"\noperations = [\"power_up\", \"erase\", \"program\", \"verify\", "
                    "\"read\", \"power_down\"]\n[image]\npattern = \"counter\"\nblocks = 6\n[settings]\n"
                    "\"Bad block handling type\" = 1\n[sockets.1]\n" +
                    socket);
  ProgResult r = Nandprog("run p.toml -q");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["sockets"][0]["bad_blocks_at_start"], nlohmann::json(bad));
  EXPECT_EQ(rep["sockets"][0]["marked_bad_blocks"], nlohmann::json(bad));
  EXPECT_EQ(rep["sockets"][0]["grown_bad_blocks"], nlohmann::json::array());
  // The module's own list after its scan.
  EXPECT_NE(ReadFile(dir / "out" / "eventlog.txt").find("Skt1 bad blocks= < 2> 2, 5,\n"), std::string::npos)
      << ReadFile(dir / "out" / "eventlog.txt");

  const std::vector<uint8_t> image = CounterImage(6 * 4, main, spare);
  const std::vector<uint32_t> good = {0, 1, 3, 4, 6, 7};
  const std::vector<uint8_t> dump = ReadBytes(dir / "out" / "socket1.bin");
  ASSERT_EQ(dump.size(), 16u * block);
  for (uint32_t l = 0; l < good.size(); ++l) {
    EXPECT_TRUE(std::equal(image.begin() + l * block, image.begin() + (l + 1) * block,
                           dump.begin() + good[l] * block))
        << "logical block " << l;
  }
  // The bad blocks were neither erased nor programmed: their mark on page 1, every other byte 0xFF.
  for (uint32_t b : bad) {
    for (uint32_t i = 0; i < block; ++i) {
      const bool mark = i >= page + main && i < page + main + (x16 ? 2 : 1);
      EXPECT_EQ(dump[b * block + i], mark ? 0x00 : 0xFF) << "block " << b << " byte " << i;
    }
  }
  EXPECT_EQ(ReadBytes(dir / "out" / "socket1.read.bin"), image);
}

INSTANTIATE_TEST_SUITE_P(Sources, NandprogPageOneMarks,
                         testing::Values(PageOneCase{"MarkKeyX16", "small16", false},
                                         PageOneCase{"MarkKeyX8", "small8", false},
                                         PageOneCase{"LoadedDumpX16", "small16", true},
                                         PageOneCase{"LoadedDumpX8", "small8", true}),
                         [](const testing::TestParamInfo<PageOneCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(NandprogTest, AnExplicitMarkTheSchemeDoesNotReadLeavesTheBlockForTheJobToFail) {
  // "Skip with Special Bad Block Mark" needs every compared byte marked: a mark at byte 0 alone
  // is not found, so the block is erased, its erase fails and only socket 1 fails.
  const std::string base =
      "run --device small8 --pattern counter --blocks 6 --set 'Bad block handling type=0x3C' "
      "--set 'Bad Block Marker Offset=3' --socket 2 --out out ";
  ProgResult r = Nandprog(base + "--socket 1:bad=2:mark=0,0x00");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["sockets"][0]["result"], "FAIL");
  EXPECT_EQ(rep["sockets"][0]["failures"][0]["operation"], "Erase");
  EXPECT_EQ(rep["sockets"][0]["failures"][0]["block"], 2);
  EXPECT_EQ(rep["sockets"][1]["result"], "PASS");
  EXPECT_EQ(ReadBytes(dir / "out" / "socket1.bin", 2 * 4 * 72 + 64, 8),
            std::vector<uint8_t>({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  // The same from a job file, with the pages given: the mark on page 3 only is not read at all.
  Job("m.toml",
      "device = \"small8\"\noutput = \"out2\"\n[image]\npattern = \"counter\"\nblocks = 6\n[settings]\n"
      "\"Bad block handling type\" = 1\n[sockets.1]\nbad_blocks = [4]\nmark = { word = 0, value = 0, pages = "
      "[3] }\n");
  r = Nandprog("run m.toml");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  rep = Report(dir / "out2");
  EXPECT_EQ(rep["sockets"][0]["bad_blocks_at_start"], nlohmann::json::array());
  EXPECT_EQ(rep["sockets"][0]["failures"][0]["block"], 4);
  EXPECT_EQ(ReadBytes(dir / "out2" / "socket1.bin", 4 * 4 * 72 + 3 * 72 + 64, 1),
            std::vector<uint8_t>({0x00}));
}

}  // namespace
}  // namespace nandprog_test
