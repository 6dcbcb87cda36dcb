// "Samsung Windows CE style" in real jobs: the table block at the top, the replacements counted
// downwards below it, the table pages with their spare copy and code, the one-page shift of the
// image, the failure of a socket whose pool runs out, and the refusals at Initialize.
#include <gtest/gtest.h>

#include <map>

#include "remap_job.h"

namespace remap_test {
namespace {

constexpr uint32_t kSamMS = 0x10;

// The 512-byte code of the controller's word-wise reader, bit by bit from its definition: sector
// byte p is buffer byte p ^ 3; LP(2k) / LP(2k+1) the parity of the bytes whose index has bit k
// clear / set, CP(2m) / CP(2m+1) the parity of the bits whose index has bit m clear / set.
std::array<uint8_t, 3> Ecc512Model(const uint8_t* d) {
  uint32_t lp[18] = {};
  uint32_t cp[6] = {};
  for (uint32_t p = 0; p < 512; ++p) {
    const uint8_t v = d[p ^ 3];
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t bit = (v >> j) & 1u;
      for (uint32_t k = 0; k < 9; ++k) lp[2 * k + ((p >> k) & 1u)] ^= bit;
      for (uint32_t m = 0; m < 3; ++m) cp[2 * m + ((j >> m) & 1u)] ^= bit;
    }
  }
  std::array<uint8_t, 3> out{};
  for (uint32_t b = 0; b < 8; ++b) {
    out[0] = static_cast<uint8_t>(out[0] | lp[b] << b);
    out[1] = static_cast<uint8_t>(out[1] | lp[8 + b] << b);
  }
  out[2] = static_cast<uint8_t>(lp[16] | lp[17] << 1 | cp[0] << 2 | cp[1] << 3 | cp[2] << 4 | cp[3] << 5 |
                                cp[4] << 6 | cp[5] << 7);
  return out;
}

TEST(SamMSCode, ModelMatchesTheKnownVectors) {
  Bytes s(512, 0);
  EXPECT_EQ(Ecc512Model(s.data()), (std::array<uint8_t, 3>{0, 0, 0}));
  s[0] = 1;
  EXPECT_EQ(Ecc512Model(s.data()), (std::array<uint8_t, 3>{0x5A, 0x55, 0x55}));
  s[0] = 0;
  s[3] = 1;
  EXPECT_EQ(Ecc512Model(s.data()), (std::array<uint8_t, 3>{0x55, 0x55, 0x55}));
}

// What a socket's table says, from its bad blocks: the table block, the entries, the used count.
struct TableModel {
  uint32_t table_block = 0;
  uint32_t used = 0;
  std::map<uint32_t, uint32_t> repl;
  bool failed = false;
};
TableModel ModelTable(const std::vector<uint32_t>& bad, uint32_t D, uint32_t M) {
  TableModel t;
  t.table_block = D - 1;
  while (t.table_block > D - M - 2 && Contains(bad, t.table_block)) {
    ++t.used;
    --t.table_block;
  }
  if (t.used >= M) {
    t.failed = true;
    return t;
  }
  uint32_t c = t.table_block - 1;
  for (uint32_t b = 0; b < D; ++b) {
    if (!Contains(bad, b)) continue;
    ++t.used;
    while (Contains(bad, c) && t.used <= M) {
      --c;
      ++t.used;
    }
    t.repl[b] = c--;
  }
  t.failed = t.used >= M;
  return t;
}

// Table pages 1 .. P - 1 as the Part lays them out: (main bytes / 2) 16-bit words a page, low
// byte first; full pages carry the first image page's spare area with the code at spare bytes
// 8-10.
std::vector<Bytes> TablePages(const TableModel& t, uint32_t D, const Geometry& g, const Bytes& imagePage0) {
  const uint32_t mainBytes = g.main * g.width / 8;
  const uint32_t perPage = mainBytes / 2;
  std::vector<Bytes> pages(g.pages - 1, Bytes(g.PageBytes(), 0xFF));
  auto put = [&](uint32_t w, uint32_t v) {
    Bytes& pg = pages[w / perPage];
    pg[2 * (w % perPage)] = static_cast<uint8_t>(v & 0xFF);
    pg[2 * (w % perPage) + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(0, t.used);
  for (uint32_t b = 0; b < D; ++b) put(1 + b, t.repl.count(b) != 0 ? t.repl.at(b) : 0xFFFF);
  const uint32_t words = D + 1;
  for (uint32_t k = 0; k < pages.size(); ++k) {
    if ((k + 1) * perPage > words) break;  // not full
    std::copy(imagePage0.begin() + mainBytes, imagePage0.end(), pages[k].begin() + mainBytes);
    const auto code = Ecc512Model(pages[k].data());
    std::copy(code.begin(), code.end(), pages[k].begin() + mainBytes + 8);
  }
  return pages;
}

class SamMSJob : public RemapJob {
 protected:
  // Every socket's device: the table block, the table pages, and the shifted image on each
  // logical block's physical block (its replacement where bad).
  void ExpectDevices(const BadLists& bad, uint32_t M) {
    const uint32_t D = m_Geo.blocks;
    const uint32_t P = m_Geo.pages;
    const uint32_t tableLogical = D - M - 1;
    for (uint32_t dut = 0; dut < 4; ++dut) {
      const TableModel t = ModelTable(bad[dut], D, M);
      if (t.failed) continue;
      EXPECT_EQ(Nand(dut).PageBytes(t.table_block, 0), ImagePage(0, 0)) << dut;
      const std::vector<Bytes> pages = TablePages(t, D, m_Geo, ImagePage(0, 0));
      for (uint32_t p = 1; p < P; ++p)
        ASSERT_EQ(Nand(dut).PageBytes(t.table_block, p), pages[p - 1])
            << "DUT " << dut << " table page " << p;
      for (uint32_t l = 0; l < tableLogical; ++l) {
        const uint32_t phys = t.repl.count(l) != 0 ? t.repl.at(l) : l;
        for (uint32_t p = 0; p < P; ++p) {
          const Bytes want = p + 1 < P ? ImagePage(l, p + 1) : ImagePage(l + 1, 0);
          ASSERT_EQ(Nand(dut).PageBytes(phys, p), want) << "DUT " << dut << " logical " << l << " page " << p;
        }
      }
      // The socket read alone gives each logical block's device pages at the block's place: the
      // shifted image, and the first image page and the table pages at the table's place.
      ExpectReadBack(dut, tableLogical + 1, [&](uint32_t l, uint32_t p) {
        if (l == tableLogical) return p == 0 ? ImagePage(0, 0) : pages[p - 1];
        return p + 1 < P ? ImagePage(l, p + 1) : ImagePage(l + 1, 0);
      });
    }
  }
};

struct TableCase {
  const char* name;
  uint32_t width;
};
class SamMSTableJob : public SamMSJob, public ::testing::WithParamInterface<TableCase> {};

// The build's device shape (1,024 blocks, at most 20 bad; 4 pages a block keep the job short):
// no bad blocks, a bad top block, and the Part's 7 and 1020, on different sockets.
TEST_P(SamMSTableJob, TableBlockReplacementsAndTablePages) {
  const Geometry g{1024, 4, 1024, 32, GetParam().width};
  const BadLists bad = {{{}, {1023}, {7, 1020}, {3, 1021, 1022, 1023}}};
  StartJob(kSamMS, g, bad, 20, 1004);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectDevices(bad, 20);

  // The Part's examples, byte for byte.
  const uint32_t mainBytes = MainBytes();
  const uint32_t perPage = mainBytes / 2;
  auto word = [&](uint32_t dut, uint32_t block, uint32_t w) {
    const Bytes pg = Nand(dut).PageBytes(block, 1 + w / perPage);
    return static_cast<uint32_t>(pg[2 * (w % perPage)] | pg[2 * (w % perPage) + 1] << 8);
  };
  EXPECT_EQ(word(0, 1023, 0), 0u);
  EXPECT_EQ(word(0, 1023, 1 + 500), 0xFFFFu);
  // The table moved down (1 used), and the bad top block takes an entry of its own (2 used).
  EXPECT_EQ(word(1, 1022, 0), 2u);
  EXPECT_EQ(word(1, 1022, 1 + 1023), 1021u);
  EXPECT_EQ(word(2, 1023, 1 + 7), 1022u);
  EXPECT_EQ(word(2, 1023, 1 + 1020), 1021u);
  EXPECT_EQ(word(2, 1023, 0), 2u);
  const Bytes p1 = Nand(2).PageBytes(1023, 1);
  EXPECT_EQ(p1[16], 0xFE);
  EXPECT_EQ(p1[17], 0x03);
  // Image block 7 on socket DUT 2 lies in 1022, block 7 itself is untouched.
  EXPECT_EQ(Nand(2).PageBytes(1022, 0), ImagePage(7, 1));
  EXPECT_TRUE(BlockUntouched(2, 7));
  // The last table page is partly filled: its spare area stays blank.
  const Bytes last = Nand(0).PageBytes(1023, 1025 / perPage + 1 - (1025 % perPage == 0 ? 1 : 0));
  EXPECT_EQ(Bytes(last.begin() + mainBytes, last.end()), Bytes(g.PageBytes() - mainBytes, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Widths, SamMSTableJob, ::testing::Values(TableCase{"x16", 16}, TableCase{"x8", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// 64 pages a block: image page 0 in the table block's page 0, page 1 in block 0's page 0, page 64
// (block 1's first) in block 0's page 63. Windows of three blocks: the next block's first page
// comes from the host at each window's end.
TEST_F(SamMSJob, OnePageShiftAcrossWindows) {
  const Geometry g{64, 64, 256, 8, 16};
  const BadLists bad = {{{}, {5}, {62, 63}, {}}};
  StartJob(kSamMS, g, bad, 8, 56);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<ImagePageInfo> windows = HostWindows(g.BlockBytes(), 3, false);
  ASSERT_EQ(EachWindow(&StdNand::Program, windows), 0u);
  ASSERT_EQ(EachWindow(&StdNand::Verify, windows), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectDevices(bad, 8);
  EXPECT_EQ(Nand(0).PageBytes(63, 0), ImagePage(0, 0));
  EXPECT_EQ(Nand(0).PageBytes(0, 0), ImagePage(0, 1));
  EXPECT_EQ(Nand(0).PageBytes(0, 63), ImagePage(1, 0));
  EXPECT_EQ(Nand(0).PageBytes(2, 63), ImagePage(3, 0));  // the end of the first window
  // A read gives each logical block's device pages at the block's place: the device's layout.
  uint32_t r = 1;
  const Bytes back = ReadSocket(1, &r);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(PageOf(back, 5, 0), ImagePage(5, 1));  // from block 5's replacement
  EXPECT_EQ(PageOf(back, 4, 63), ImagePage(5, 0));
  EXPECT_EQ(PageOf(back, 55, 0), ImagePage(0, 0));  // the table block
}

// A socket whose bad blocks use up the pool is failed with its socket number and gets no table;
// the others are programmed.
TEST_F(SamMSJob, PoolExhaustedFailsTheSocket) {
  const Geometry g{64, 64, 256, 8, 16};
  const BadLists bad = {{{}, {1, 2, 3, 4, 5, 6, 7, 63}, {}, {60}}};
  StartJob(kSamMS, g, bad, 8, 56);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Number of bad blocks exceeds maximum on dut3"));
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(bad, 8);
  for (uint32_t b = 0; b < 64; ++b) EXPECT_TRUE(BlockUntouched(1, b)) << b;
}

struct RefuseCase {
  const char* name;
  Geometry g;
  uint32_t imageBlocks;
  const char* text;
};
class SamMSRefuseJob : public SamMSJob, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(SamMSRefuseJob, RefusedAtInitialize) {
  const RefuseCase& c = GetParam();
  Prepare(kSamMS, c.g, {}, 8, c.imageBlocks);
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SamMSRefuseJob,
                         ::testing::Values(
                             // The table block (logical 55) would never be programmed.
                             RefuseCase{"ImageBelowTheTable", Geometry{64, 64, 256, 8, 16}, 55,
                                        "Image too small for the remap table: 56 blocks needed"},
                             // 1,025 table words in one 256-word page.
                             RefuseCase{"TableDoesNotFit", Geometry{1024, 2, 256, 8, 16}, 1016, "Bad pBFFI"},
                             RefuseCase{"OnePagePerBlock", Geometry{64, 1, 256, 8, 16}, 56, "Bad pBFFI"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remap_test
