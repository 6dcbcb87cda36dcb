// The UBI partition schemes ("ZENTRIK UBI Style", "UBIFS Multiple Partition Style"): the image's
// partition table, the skip-mapped partitions, the blank blocks of a UBI partition with an
// erase-counter header in page 0. The header is compared byte for byte with what mtd-utils'
// ubinize writes for the same geometry and sequence number, its CRC with ubicrc32 and zlib, its
// BCH spare bytes with a bit-serial division written here from the generator.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../test_skip_info.h"
#include "bbm/fs/BBMgr_UBIFS.h"
#include "bbm/fs/BBMgr_ZENTRIK_UBI.h"
#include "ecc/Bch.h"
#include "fs_test_util.h"
#include "stdnand/StdNandFixture.h"

namespace {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kNo = 0xFFFFFFFF;

bool Listed(const std::vector<uint32_t>& bad, uint32_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}

void Swap16(Bytes& p) {
  for (size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
}

// UBI's CRC-32 from its definition: reflected 0xEDB88320, register ~0, no final inversion.
uint32_t SlowUbiCrc(const uint8_t* p, size_t n) {
  uint32_t r = 0xFFFFFFFF;
  for (size_t k = 0; k < n; ++k) {
    r ^= p[k];
    for (int i = 0; i < 8; ++i) r = (r & 1u) != 0 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return r;
}

// The 7 BCH bytes of a sector: message = 512 bytes + 9 x 0xFF, most significant bit first, the
// remainder of m(x) x^56 modulo g(x) = 0x1B98B3A06375B75, x^55 first.
std::array<uint8_t, 7> SlowBch(const uint8_t* sector) {
  constexpr uint64_t g = 0x1B98B3A06375B75ull;  // includes x^56
  uint64_t r = 0;                               // 56-bit remainder
  auto feed = [&](uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
      const uint64_t top = (r >> 55 & 1u) ^ (byte >> i & 1u);
      r = (r << 1) & ((1ull << 56) - 1);
      if (top != 0) r ^= g & ((1ull << 56) - 1);
    }
  };
  for (int k = 0; k < 512; ++k) feed(sector[k]);
  for (int k = 0; k < 9; ++k) feed(0xFF);
  std::array<uint8_t, 7> out{};
  for (int k = 0; k < 7; ++k) out[k] = static_cast<uint8_t>(r >> (48 - 8 * k));
  return out;
}

// Runs a command line; true when it exited 0.
bool Run(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Tool(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/"}) {
    const std::string p = std::string(dir) + name;
    if (Run("test -x " + p)) return p;
  }
  return {};
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// ubinize's image of one dynamic volume holding `data`, for PEBs of `peb` bytes and pages of
// `page` bytes (no sub-pages), with image sequence number `seq`; empty when mtd-utils is absent.
Bytes Ubinize(const Bytes& data, uint32_t peb, uint32_t page, uint32_t seq) {
  const std::string tool = Tool("ubinize");
  if (tool.empty()) return {};
  char dir[] = "/tmp/ubi_test_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string d = dir;
  WriteFile(d + "/vol.bin", data);
  std::ofstream(d + "/u.ini") << "[v]\nmode=ubi\nimage=" << d
                              << "/vol.bin\nvol_id=0\nvol_type=dynamic\nvol_name=v\n";
  char seqs[16];
  std::snprintf(seqs, sizeof seqs, "%u", seq);
  Bytes out;
  if (Run(tool + " -o " + d + "/out.bin -p " + std::to_string(peb) + " -m " + std::to_string(page) + " -s " +
          std::to_string(page) + " -Q " + seqs + " " + d + "/u.ini"))
    out = ReadFile(d + "/out.bin");
  Run("rm -rf " + d);
  return out;
}

struct Part {
  uint32_t lstart, lsize, pstart, psize;
  bool ubi;
};

// Image block 0 of the image's partition table (count, entries, flags), page bytes `pb`.
Bytes TableBlock(const std::vector<Part>& parts, uint32_t count, uint32_t block_bytes, bool x16) {
  Bytes b(block_bytes, 0xFF);
  fs_test::PutLe32(b, 4, count);
  for (size_t i = 0; i < 15; ++i) {
    Bytes e(16, 0);
    if (i < parts.size()) {
      fs_test::PutLe32(e, 0, parts[i].lstart);
      fs_test::PutLe32(e, 4, parts[i].lsize);
      fs_test::PutLe32(e, 8, parts[i].pstart);
      fs_test::PutLe32(e, 12, parts[i].psize);
    }
    if (x16) Swap16(e);
    std::copy(e.begin(), e.end(), b.begin() + 512 + 16 * static_cast<long>(i));
    b[752 + i] = i < parts.size() && parts[i].ubi ? 1 : 0;
  }
  return b;
}

// ---- Codes ----

TEST(UbiCodes, CrcAgainstDefinitionZlibAndUbicrc32) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(BBMgr_ZENTRIKUBI::crc32(abc, 3), 0xCADBBE3Du);
  const std::string tool = Tool("ubicrc32");
  for (uint32_t seed = 1; seed < 8; ++seed) {
    const Bytes b = fs_test::RandomBytes(seed * 97 + (seed == 7 ? 4000 : 0), seed);
    const uint32_t got = BBMgr_ZENTRIKUBI::crc32(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(got, SlowUbiCrc(b.data(), b.size()));
    EXPECT_EQ(got, ~static_cast<uint32_t>(::crc32(0, b.data(), static_cast<uInt>(b.size()))));
    if (tool.empty()) continue;
    char path[] = "/tmp/ubicrc_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    WriteFile(path, b);
    FILE* p = popen((tool + " " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    std::remove(path);
    EXPECT_EQ(got, static_cast<uint32_t>(std::stoul(line, nullptr, 16))) << line;
  }
  if (tool.empty()) GTEST_SKIP() << "mtd-utils (scripts/setup.sh) is not installed: ubicrc32 not compared";
}

TEST(UbiCodes, BchAgainstBitSerialDivision) {
  EXPECT_EQ(ecc::BchGenerator(14, 0x5803, 4), ecc::BchPolyFromHex("1B98B3A06375B75"));
  std::vector<Bytes> sectors = {Bytes(512, 0xFF), Bytes(512, 0x00)};
  for (uint32_t seed = 1; seed < 6; ++seed) sectors.push_back(fs_test::RandomBytes(512, seed));
  for (const Bytes& s : sectors) {
    uint8_t out[7];
    BBMgr_ZENTRIKUBI::CalculateECC(s.data(), out);
    const auto want = SlowBch(s.data());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out));
  }
}

// ---- Real jobs ----

struct JobCase {
  const char* name;
  uint32_t id;
  uint32_t width;
  uint32_t main_bytes;
  uint32_t spare_bytes;
};

// The two-partition layout: P0 {0, 10, 1, 20, UBI}, P1 {10, 5, 21, 5}: 16 image blocks, then the
// blank range 16..25 of P0.
const std::vector<Part> kParts = {{0, 10, 1, 20, true}, {10, 5, 21, 5, false}};
constexpr uint32_t kSeq = 0x1234ABCD;

class UbiJob : public stdnand_test::StdNandSimTest, public ::testing::WithParamInterface<JobCase> {
 protected:
  static constexpr uint32_t kBlocks = 64, kPages = 4;

  uint32_t PageBytes() const { return GetParam().main_bytes + GetParam().spare_bytes; }
  uint32_t BlockBytes() const { return kPages * PageBytes(); }
  bool X16() const { return GetParam().width == 16; }

  // The image: the table block, P0's first blocks from ubinize and the rest all 0xFF, P1's
  // blocks of data, the blank range all 0xFF; on x16 P0's blocks and the table pair-swapped.
  // Page 1 of block 0 is P0's template for "UBIFS Multiple Partition Style".
  void StartJob(const BadLists& bad) {
    const JobCase& c = GetParam();
    const uint32_t w = c.width;
    m_Ubi = Ubinize(fs_test::RandomBytes(3 * (kPages - 2) * c.main_bytes, 11), kPages * c.main_bytes,
                    c.main_bytes, kSeq);
    if (m_Ubi.empty())
      GTEST_SKIP() << "mtd-utils (scripts/setup.sh) is not installed: no ubinize image to compare";
    ASSERT_EQ(m_Ubi.size(), 5u * kPages * c.main_bytes);
    m_Image = TableBlock(kParts, 2, BlockBytes(), X16());
    m_Template = fs_test::RandomBytes(PageBytes(), 5);
    std::fill_n(m_Template.begin() + c.main_bytes, 8, 0xFF);  // no bad-block mark
    if (c.id == 0x11a) std::copy(m_Template.begin(), m_Template.end(), m_Image.begin() + PageBytes());
    for (uint32_t l = 1; l <= 10; ++l) {
      for (uint32_t p = 0; p < kPages; ++p) {
        Bytes page(PageBytes(), 0xFF);
        if (l <= 5) {
          const auto from = m_Ubi.begin() + static_cast<long>(((l - 1) * kPages + p) * c.main_bytes);
          std::copy(from, from + c.main_bytes, page.begin());
        }
        if (X16()) Swap16(page);
        m_Image.insert(m_Image.end(), page.begin(), page.end());
      }
    }
    const Bytes p1 = stdnand_test::AsymmetricImage(5 * BlockBytes(), PageBytes(), c.main_bytes, 0x77u);
    m_Image.insert(m_Image.end(), p1.begin(), p1.end());
    m_Image.resize(m_Image.size() + 10 * BlockBytes(), 0xFF);

    const uint32_t words = w == 16 ? 2 : 1;
    const uint32_t main = c.main_bytes / words, spare = c.spare_bytes / words;
    sim::SimNandConfig n = stdnand_test::JobDevice(stdnand_test::JobGeometry{kBlocks, kPages, main, spare, w});
    if (w == 8) n.m_DefaultMark.m_SpareWord = 0;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, n, bad[i]);
    m_Host.SetValue("Bad block handling type", c.id);
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(kBlocks, kPages, main, spare, static_cast<uint8_t>(w)));
  }

  Bytes ImagePage(uint32_t blk, uint32_t page) const {
    const size_t at = (static_cast<size_t>(blk) * kPages + page) * PageBytes();
    return Bytes(m_Image.begin() + static_cast<long>(at),
                 m_Image.begin() + static_cast<long>(at + PageBytes()));
  }
  // The header page the device must receive: ubinize's EC header page, the BCH bytes of each
  // sector at 16 i + 9, the rest of the spare 0xFF; pair-swapped on x16.
  Bytes HeaderPage() const {
    const JobCase& c = GetParam();
    Bytes p(m_Ubi.begin(), m_Ubi.begin() + c.main_bytes);
    p.resize(PageBytes(), 0xFF);
    for (uint32_t i = 0; i < c.main_bytes / 512; ++i) {
      const auto code = SlowBch(p.data() + 512 * i);
      std::copy(code.begin(), code.end(), p.begin() + c.main_bytes + 16 * i + 9);
    }
    if (X16()) Swap16(p);
    return p;
  }
  // Logical -> physical on a DUT from the layout's rules.
  static std::vector<uint32_t> UbiMap(const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> map(26, kNo);
    auto nth_good = [&](uint32_t from, uint32_t n, uint32_t end) {
      for (uint32_t b = from; b < end; ++b) {
        if (Listed(bad, b)) continue;
        if (n-- == 0) return b;
      }
      return kNo;
    };
    for (uint32_t j = 0; j < 10; ++j) map[1 + j] = nth_good(1, j, 21);
    for (uint32_t j = 0; j < 5; ++j) map[11 + j] = nth_good(21, j, 26);
    for (uint32_t k = 0; k < 10; ++k) map[16 + k] = nth_good(1, 10 + k, 21);
    return map;
  }

  Bytes m_Ubi, m_Image, m_Template;
};

TEST_P(UbiJob, PartitionsMappedBlankBlocksGetTheHeader) {
  // DUT 1: a bad block inside P0 (its data and blank blocks move up, the last blank block has
  // no place); DUT 2: a bad block in P1, which has no spare block (the socket fails); DUT 3:
  // P0's first block bad and one outside every partition.
  const BadLists bad = {{{}, {5}, {22}, {1, 30}}};
  StartJob(bad);
  if (IsSkipped()) return;
  const bool zentrik = GetParam().id == 0xfa;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 1 on SKT 2 \n"), log.end());
  for (int d = 0; d < 4; ++d) EXPECT_EQ(m_Host.SocketFailed(4 - d), d == 2) << d;

  ImagePageInfo win = m_Host.ImageWindow(BlockBytes());
  ASSERT_EQ(m_Alg->Program(win), 0u);
  win = m_Host.ImageWindow(BlockBytes());
  ASSERT_EQ(m_Alg->Verify(win), 0u);
  const Bytes header = zentrik ? HeaderPage() : m_Template;
  for (uint32_t d = 0; d < 4; ++d) {
    if (d == 2) continue;
    SCOPED_TRACE("DUT " + std::to_string(d));
    const std::vector<uint32_t> map = UbiMap(bad[d]);
    std::vector<bool> used(kBlocks, false);
    for (uint32_t l = 1; l < 26; ++l) {
      if (map[l] == kNo) {
        EXPECT_EQ(l, 25u);  // only DUT 1's last blank block
        EXPECT_TRUE(d == 1 || d == 3);
        continue;
      }
      used[map[l]] = true;
      const bool blank_data = zentrik && l >= 6 && l <= 10;  // all-0xFF blocks of P0's data
      const bool header_only = l >= 16 || blank_data;
      for (uint32_t p = 0; p < kPages; ++p) {
        if (header_only && p > 0) {
          EXPECT_EQ(Nand(d).PageProgramCount(map[l], p), 0u) << "logical " << l << " page " << p;
          continue;
        }
        const Bytes want = header_only ? header : ImagePage(l, p);
        ASSERT_EQ(Nand(d).PageBytes(map[l], p), want) << "logical " << l << " page " << p;
      }
    }
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!used[b]) {
        EXPECT_EQ(Nand(d).BlockProgramCount(b), 0u) << b;
      }
    }
  }
  // Each socket still in the job, read alone: every placed block at its logical place, the
  // header page where the scheme wrote it, the image's blank pages after it.
  for (uint32_t d = 0; d < 4; ++d) {
    if (d == 2) continue;
    SCOPED_TRACE("read DUT " + std::to_string(d));
    const std::vector<uint32_t> map = UbiMap(bad[d]);
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocketAlone(d, m_Image.size(), BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t l = 1; l < 26; ++l) {
      if (map[l] == kNo) continue;
      const bool header_only = l >= 16 || (zentrik && l >= 6 && l <= 10);
      for (uint32_t p = 0; p < kPages; ++p) {
        const Bytes want = header_only && p == 0 ? header : ImagePage(l, p);
        const size_t at = (static_cast<size_t>(l) * kPages + p) * want.size();
        ASSERT_EQ(
            Bytes(back.begin() + static_cast<long>(at), back.begin() + static_cast<long>(at + want.size())),
            want)
            << "logical " << l << " page " << p;
      }
    }
  }
  if (zentrik) {
    // The header page is ubinize's EC header page: its CRC, least significant byte last, is UBI's
    // CRC-32 of the 60 bytes before it.
    Bytes h = HeaderPage();
    if (X16()) Swap16(h);
    EXPECT_EQ(fs_test::GetLe32(Bytes{h[63], h[62], h[61], h[60]}, 0), SlowUbiCrc(h.data(), 60));
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, UbiJob,
                         ::testing::Values(JobCase{"zentrik_x8", 0xfa, 8, 2048, 64},
                                           JobCase{"zentrik_x16", 0xfa, 16, 2048, 64},
                                           JobCase{"zentrik_x8_512", 0xfa, 8, 512, 16},
                                           JobCase{"ubifs_x8", 0x11a, 8, 2048, 64},
                                           JobCase{"ubifs_x16", 0x11a, 16, 2048, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The schemes alone ----

using bbm_test::skip_info::Phys;
using bbm_test::skip_info::SkipInfoTest;

class UbiScheme : public SkipInfoTest {
 protected:
  // A 64-block device of 4 pages of 2,048 + 64 bytes (x8), at most 8 bad, `img` image blocks;
  // the host image: the table block and `blocks` further blocks of 0xFF.
  template <class T>
  T* Build(const std::vector<Part>& parts, uint32_t count, uint32_t img = 64, uint32_t blocks = 30,
           uint32_t spare = 64) {
    const uint32_t block_bytes = 4 * (2048 + spare);
    m_img = TableBlock(parts, count, block_bytes, false);
    m_img.resize(static_cast<size_t>(block_bytes) * (1 + blocks), 0xFF);
    host.SetImage(m_img);
    m_window = ImagePageInfo{};
    m_window.beg_data_p = m_img.data();
    m_window.end_data_p = m_img.data() + m_img.size() - 1;
    return MakeInitialized<T>(bbm_test::skip_info::Geometry(&host, 64, 4, 8, 2048, spare, 8, img));
  }
  Bytes m_img;
};

TEST_F(UbiScheme, RefusedTables) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
    uint32_t count;
    uint32_t spare;
    uint32_t code;
    const char* text;
    uint32_t img = 64;
  } cases[] = {
      {"count 0", kParts, 0, 64, 553, "Image Error: Number of Partitions set to 0."},
      {"count 16", kParts, 16, 64, 553, "Image Error: Too many partitions."},
      {"data above size",
       {{0, 10, 1, 9, true}},
       1,
       64,
       553,
       "Image Error: Partition data exceeds partition size."},
      {"past the device", {{0, 10, 50, 15, true}}, 1, 64, 32, "assert failed: endPart<m_dev_blocks"},
      {"extents overlap", {{0, 10, 1, 20, true}, {10, 5, 20, 5, false}}, 2, 64, 553, "Partition overlap."},
      {"logical overlap", {{0, 10, 1, 20, true}, {9, 5, 21, 5, false}}, 2, 64, 553, "Partition overlap."},
      {"range past the image", {{0, 10, 1, 40, true}}, 1, 64, 32, "assert failed: dwEnd < m_img_blocks", 40},
      {"range start past the image",
       {{0, 10, 1, 20, true}},
       1,
       64,
       32,
       "assert failed: dwSt < m_img_blocks",
       11},
      {"spare too small", kParts, 2, 32, 553, "Spare area too small for the UBI header ECC."},
  };
  for (const Case& c : cases) {
    const sim::HostError e =
        bbm_test::Raised([&] { Build<BBMgr_ZENTRIKUBI>(c.parts, c.count, c.img, 30, c.spare); });
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_EQ(e.file, "..\\BBMgr_ZENTRIK_UBI") << c.name;
    while (!m_live.empty()) Destroy(m_live.back());
  }
  // An image too short for the table, or for a partition's sequence number: 552.
  host.SetImage(Bytes(100, 0xFF));
  sim::HostError e = bbm_test::Raised([&] {
    MakeInitialized<BBMgr_ZENTRIKUBI>(bbm_test::skip_info::Geometry(&host, 64, 4, 8, 2048, 64, 8));
  });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "Image Error: Image too short.");
  while (!m_live.empty()) Destroy(m_live.back());
  e = bbm_test::Raised([&] { Build<BBMgr_ZENTRIKUBI>(kParts, 2, 64, 0); });
  EXPECT_EQ(e.code, 552u);
  while (!m_live.empty()) Destroy(m_live.back());
  EXPECT_TRUE(host.CheckLeaks().empty());
  EXPECT_EQ(PoolBlocks(), 0u);
}

TEST_F(UbiScheme, PartitionMayEndOnTheLastBlock) {
  auto* s = Build<BBMgr_ZENTRIKUBI>({{0, 10, 44, 20, true}}, 1);
  EXPECT_FALSE(Scan(s, {{{}, {63}, {}, {}}}));
  EXPECT_EQ(Translate(s, 1), (Phys{44, 44, 44, 44}));
  // Blank range 11..20: the last blank block is 63, which DUT 1 lacks.
  EXPECT_EQ(Translate(s, 20), (Phys{63, kNo, 63, 63}));
  EXPECT_EQ(Translate(s, 21), (Phys{kNo, kNo, kNo, kNo}));
  // Selection: block 0 not programmed, 1..20 programmed, the rest not.
  for (uint32_t l = 0; l < 64; ++l) EXPECT_EQ(host.SectorSelGet(1, l), l >= 1 && l <= 20) << l;
  // The blank block without a place gets nothing on DUT 1, the header elsewhere.
  const auto a = Page(s, 20, 0);
  EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_DUT);
  EXPECT_EQ(a.data[1], nullptr);
  EXPECT_EQ(a.data[0], s->m_hdr_page_p[0]);
  EXPECT_EQ(Page(s, 20, 1).Bytes(0, 1), Bytes{});
}

TEST_F(UbiScheme, ShortageStopsWhenTheHostSaysSo) {
  // Every socket has a bad block in P1, which has no spare block: the last report is answered 0.
  auto* s = Build<BBMgr_ZENTRIKUBI>(kParts, 2);
  EXPECT_TRUE(Scan(s, {{{21}, {22}, {23}, {25}}}));
  EXPECT_EQ(host.EventLog().size(), 4u);
  EXPECT_EQ(host.EventLog()[0], "Not enough blocks in partition 1 on SKT 4 \n");
}

TEST_F(UbiScheme, UbifsCutsARangeAtTheImageEnd) {
  // 30 image blocks: P0's blank range 11..30 is cut at 30. Block 0 then carries the template on
  // the last device block of sockets without bad blocks.
  auto* s = Build<BBMgr_UBIFSMPF>({{0, 10, 1, 30, true}}, 1, 30);
  EXPECT_TRUE(s->m_cut);
  EXPECT_TRUE(host.SectorSelGet(1, 0));
  EXPECT_FALSE(Scan(s, {{{}, {7}, {}, {}}}));
  EXPECT_EQ(Translate(s, 0), (Phys{63, kNo, 63, 63}));
  EXPECT_EQ(Translate(s, 29), (Phys{29, 30, 29, 29}));
  const Bytes tmpl(m_img.begin() + 2112, m_img.begin() + 2 * 2112);
  const auto a = Page(s, 0, 0);
  EXPECT_EQ(a.Bytes(0, 2112), tmpl);
  EXPECT_EQ(a.Bytes(1, 2112), Bytes{});
  EXPECT_EQ(Page(s, 0, 1).Bytes(0, 2112), Bytes{});
  EXPECT_EQ(Page(s, 15, 0).Bytes(2, 2112), tmpl);
  EXPECT_EQ(Page(s, 15, 2).Bytes(2, 2112), Bytes{});
  // Data blocks are image data, blank or not.
  const auto d = Page(s, 3, 0);
  EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_COMMON);
  EXPECT_EQ(d.Bytes(0, 2112), Bytes(2112, 0xFF));
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(rt.DebugText(),
            "BBMgr_UBIFSMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_TRUE(host.CheckLeaks().empty());
}

}  // namespace
