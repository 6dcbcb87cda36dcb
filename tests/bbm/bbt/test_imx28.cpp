// "Generic MPF NFC IMX28 BBT" in real jobs: boot blocks in place (a socket's bad boot block gets
// no data), the DBBT header and list pages per socket byte for byte against pages composed here
// (checksum, counts, the BCH parity by a bit-serial GF(2) division with a generator built here
// from its minimal polynomials), the partition limit of the list, the DBBT read back at the next
// power-up, the FCB check, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"
#include "tests/ecc/BchModel.h"

namespace {

using namespace partition_test;
using bbt_model::Bytes;
using Report = sim::SimHost::FailReport;

const Geometry kX8{128, 8, 2048, 64, 8};
const std::vector<Part> kParts = {{8, 63, 40}, {64, 127, 40}};
const Settings kDbbt = {{"iMX DBBT Create?", 1}};

// ---- BCH model: GF(2^13), x^13 + x^4 + x^3 + x + 1, t = 8; each byte from bit 0, the first at
// the highest degree; the parity from x^103 down, bytes filled from bit 0 ----
Bytes BootBch(const uint8_t* d, size_t len) {
  static const std::vector<uint8_t> g = ecc_test::BchGeneratorModel(13, 0x201B, 8);
  return ecc_test::PackFromTop(ecc_test::BchRemainderModel(ecc_test::BitsLsbFirst(d, len), g), 13, true);
}

void PutLe32(Bytes& p, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}
void BootParity(Bytes& p) {
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t from = k == 0 ? 0 : 10 + 525 * k;
    const auto par = BootBch(p.data() + from, k == 0 ? 522 : 512);
    std::copy(par.begin(), par.end(), p.begin() + 10 + 525 * k + 512);
  }
}
Bytes Header(Bytes t, uint32_t count) {
  PutLe32(t, 22, count);
  PutLe32(t, 26, count * 4 / 2048 + (count * 4 % 2048 != 0 ? 1 : 0) + 1);
  uint32_t sum = 0;
  for (uint32_t i = 14; i < 522; ++i) sum += t[i];
  PutLe32(t, 10, ~sum);
  BootParity(t);
  return t;
}
Bytes List(const std::vector<uint32_t>& bad) {
  Bytes l(2112, 0);
  std::fill(l.begin() + 1, l.begin() + 10, 0xFF);
  l[2048] = 0xFF;
  PutLe32(l, 14, static_cast<uint32_t>(bad.size()));
  for (size_t i = 0; i < bad.size(); ++i) PutLe32(l, 18 + 4 * i, bad[i]);
  BootParity(l);
  return l;
}
uint8_t FcbCode(uint8_t c) {
  auto b = [c](int i) { return (c >> i) & 1; };
  return static_cast<uint8_t>((b(6) ^ b(5) ^ b(3) ^ b(2)) | (b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1)) << 1 |
                              (b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0)) << 2 | (b(7) ^ b(4) ^ b(3) ^ b(0)) << 3 |
                              (b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0)) << 4);
}

class Imx28Job : public PartitionJob {
 protected:
  std::vector<uint32_t> Listed(uint32_t dut) {
    BadBlockMgr* s = m_Alg->m_bb_mgr_p;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < s->m_bad_blk_cnt[dut]; ++i) out.push_back(s->m_bad_blk_list_p[dut][i].block);
    return out;
  }
  // PartitionJob's job with the image made first: the FCB in block 0, page 0 (valid, with one code
  // byte wrong, or as the image has it) and the DBBT template in block 4, page 0.
  enum class FCB_E { NONE, VALID, BAD_CODE };
  void Begin(const BadLists& bad, FCB_E fcb, const Settings& extra = {}) {
    m_Geo = kX8;
    m_Bad = bad;
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = sim::SimNandConfig::Small(8);
      c.m_Blocks = 128;
      c.m_PagesPerBlock = 8;
      c.m_MainWords = 2048;
      c.m_SpareWords = 64;
      if (c.m_Dies.size() == 1) c.m_Dies[0].m_LastBlock = 127;
      for (uint32_t b : bad[i]) c.AddFactoryBad(b);
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(c);
      m_Board.SetDevice(i, m_Nand[i].get());
      for (uint32_t b : bad[i]) MarkBad(i, b, {0, 5});
    }
    m_Host.SetValue("Bad block handling type", 0x119);
    for (const auto& kv : QmpTable(kParts) + kDbbt + extra) m_Host.SetValue(kv.first, kv.second);
    m_Image = stdnand_test::AsymmetricImage(128 * kX8.BlockBytes(), kX8.PageBytes(), 2048, 0x119, 16);
    uint8_t* f = m_Image.data();
    if (fcb != FCB_E::NONE) {
      uint32_t sum = 0;
      for (uint32_t i = 16; i < 524; ++i) sum += f[i];
      sum = ~sum;
      for (int k = 0; k < 4; ++k) f[12 + k] = static_cast<uint8_t>(sum >> (8 * k));
      for (uint32_t i = 0; i < 512; ++i) f[524 + i] = FcbCode(f[12 + i]);
      if (fcb == FCB_E::BAD_CODE) f[524 + 100] ^= 0x01;
    }
    std::memcpy(m_Image.data() + 4 * 8 * kX8.PageBytes() + 14, "DBBT", 4);
    m_Host.SetImage(m_Image);
    m_Host.SetSectorCount(128);
    TestDeviceDescription d = TestDeviceDescription::Small(128, 8, 2048, 64, 8);
    if (m_MaxBad != 0) d.m_Params.blk_bad_max = m_MaxBad;
    Start(d);
  }
  Bytes Template() const { return ImagePage(4, 0); }
};

TEST_F(Imx28Job, BootBlocksAndDbbtPagesPerSocket) {
  const BadLists bad = {{{2, 20}, {5}, {}, {70, 100, 101}}};
  Begin(bad, FCB_E::VALID);
  const Bytes templ = Template();
  for (uint32_t b = 0; b < 8; ++b) EXPECT_TRUE(m_Host.SectorSelGet(1, b)) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(Logged("FCB  Blk:0 P:0 S:0 ECC-SED: recalculated & Verified with image."));
  for (uint32_t dut = 0; dut < 4; ++dut) {
    for (uint32_t b = 0; b < 8; ++b) {
      const bool isBad = std::find(bad[dut].begin(), bad[dut].end(), b) != bad[dut].end();
      if (isBad) {
        EXPECT_EQ(Nand(dut).BlockProgramCount(b), 0u) << dut << " " << b;
        continue;
      }
      if (b >= 4) {
        ASSERT_EQ(Nand(dut).PageBytes(b, 0), Header(templ, static_cast<uint32_t>(bad[dut].size())))
            << dut << " " << b;
        ASSERT_EQ(Nand(dut).PageBytes(b, 4), List(bad[dut])) << dut << " " << b;
        EXPECT_EQ(Nand(dut).PageBytes(b, 1), ImagePage(b, 1));
      } else {
        EXPECT_EQ(Nand(dut).PageBytes(b, 0), ImagePage(b, 0)) << dut << " " << b;
      }
    }
  }
  // Each socket read alone: the good boot blocks in place, the DBBT blocks' header and list
  // pages as the device holds them.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u) << dut;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t b = 0; b < 8; ++b) {
      if (std::find(bad[dut].begin(), bad[dut].end(), b) != bad[dut].end()) continue;
      for (uint32_t page = 0; page < kX8.pages; ++page) {
        Bytes want = ImagePage(b, page);
        if (b >= 4 && page == 0) want = Header(templ, static_cast<uint32_t>(bad[dut].size()));
        if (b >= 4 && page == 4) want = List(bad[dut]);
        ASSERT_EQ(PageOf(back, b, page), want) << dut << " " << b << " " << page;
      }
    }
  }
  // The next power-up takes the bad blocks from the DBBT: DUT0's block 20 only the list knows.
  Nand(0).SetPageBytes(20, 0, Bytes(2112, 0xFF));
  Destroy();
  m_Host.SetValue("bad block detection", 1);
  Start(m_Desc);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Listed(dut), bad[dut]) << dut;
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
}

TEST_F(Imx28Job, ListStopsAtTheChosenPartitionAndAnEmptyListStillCounts) {
  const BadLists bad = {{{}, {}, {}, {30, 70, 100}}};
  // No valid FCB: nothing is checked, nothing raised.
  Begin(bad, FCB_E::NONE, {{"iMX DBBT last partition included in DBBT", 1}});
  const Bytes templ = Template();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(3).PageBytes(4, 0), Header(templ, 1));
  EXPECT_EQ(Nand(3).PageBytes(4, 4), List({30}));
  EXPECT_EQ(Nand(0).PageBytes(4, 4), List({}));
  Destroy();
  m_Host.SetValue("bad block detection", 1);
  Start(m_Desc);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  // DUT0's count of 0 makes it a re-programmed device like the others, not a fresh one.
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  EXPECT_EQ(Listed(3), (std::vector<uint32_t>{30}));
}

TEST_F(Imx28Job, FcbCodeMismatchIsRefused) {
  Begin({}, FCB_E::BAD_CODE);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const sim::HostError e = Raised([&] { Program(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "FCB ECC error in Image!");
}

// printf's rendering of one line, for the lines whose numbers the test computes.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  char b[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(b, sizeof b, format, ap);
  va_end(ap);
  return b;
}

TEST_F(Imx28Job, EventLogShowsChecksumsTheFirstHeaderChipIdPagesAndPartitionErrors) {
  // Checksums from level 2, the first header page once per object.
  const BadLists bad = {{{2, 20}, {5}, {}, {}}};
  Begin(bad, FCB_E::VALID, {{"Debug Messages in Eventlog", 2}});
  const Bytes templ = Template();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  auto checksum = [&](const Bytes& p, size_t at) {
    const uint32_t sum =
        uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
    return Line("CheckSum32 : %4x %2x %2x %2x %2x ", sum, p[at], p[at + 1], p[at + 2], p[at + 3]);
  };
  for (uint32_t dut = 0; dut < 4; ++dut)
    EXPECT_TRUE(Logged(checksum(Header(templ, static_cast<uint32_t>(bad[dut].size())), 10))) << dut;
  const Bytes h0 = Header(templ, 2);  // DUT0's, the first made
  const uint8_t* e = h0.data() + 10 + 525 * 3 + 512;
  const std::string first =
      Line("DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ", 0,
           h0[10], h0[11], h0[12], h0[13], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10],
           e[11], e[12]);
  EXPECT_TRUE(Logged(first));
  ASSERT_EQ(Program(), 0u);
  EXPECT_TRUE(Logged(checksum(ImagePage(0, 0), 12)));  // the FCB's
  ASSERT_EQ(m_Alg->PowerDown(), 0u);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const auto log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("DBBT Page:", 0) == 0; }),
            1);
  Destroy();

  // A CHIP-ID page, once the FCB is verified: the record at 10..41, the page coded.
  m_Host.Clear();
  const std::string record = "CHIPID-0123456789abcdefghijklmno";
  ASSERT_EQ(record.size(), 32u);
  m_Host.SetString("SIGNATURE", record);
  Begin({}, FCB_E::VALID, {{"ChipID-Programming", 1}, {"ChipID-Sector", 100}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  BadBlockMgr* s = m_Alg->m_bb_mgr_p;
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
  uint8_t* data[4] = {};
  ImagePageInfo all = m_Host.ImageWindow(kX8.BlockBytes());
  s->PageDataGet(0, 0, mode, data, all);  // the FCB check
  const Bytes page = ImagePage(100, 0);
  ImagePageInfo one;
  one.beg_data_p = page.data();
  one.end_data_p = page.data() + page.size() - 1;
  one.num_sectors = 1;
  s->PageDataGet(100, 0, mode, data, one);
  EXPECT_TRUE(Logged("CID B:100 P:0 d: 43 48 49 50"));  // "CHIP"
  const auto log1 = Log();                              // debug level 1: no checksum lines
  EXPECT_TRUE(std::none_of(log1.begin(), log1.end(),
                           [](const std::string& l) { return l.rfind("CheckSum32", 0) == 0; }));
  Bytes want = page;
  std::fill(want.begin(), want.begin() + 10, 0xFF);
  std::copy(record.begin(), record.end(), want.begin() + 10);
  BootParity(want);
  ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ASSERT_NE(data[dut], nullptr) << dut;
    EXPECT_EQ(Bytes(data[dut], data[dut] + 2112), want) << dut;
  }
  Destroy();

  // A refused partition is explained first (partition index, its numbers).
  struct Case {
    std::vector<Part> parts;
    const char* line;
    const char* error;
  } cases[] = {
      {{{8, 129, 1}},
       "Partition Table Error: Partition End Address exceeds device size 0  129 128 ",
       "Partition End Address exceeds device size."},
      {{{8, 63, 40}, {80, 70, 1}},
       "Partition Table Error: Partition Start address exceeds end address 1  80 70 1",
       "Partition Start address exceeds end address."},
      {{{8, 63, 40}, {64, 100, 40}},
       "Partition Table Error: Partition length exceeds partition size 1  64 100 40",
       "Partition length exceeds partition size."},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError err = Raised([&] { StartJob(0x119, kX8, {}, 128, QmpTable(c.parts)); });
    EXPECT_EQ(err.code, 553u) << c.line;
    EXPECT_EQ(err.text, c.error);
    EXPECT_TRUE(Logged(c.line)) << c.line;
    Destroy();
  }
}

TEST_F(Imx28Job, Refusals) {
  // No "DBBT" in the template; a CHIP-ID block beyond the device.
  const sim::HostError e1 = Raised([&] { StartJob(0x119, kX8, {}, 128, QmpTable(kParts) + kDbbt); });
  EXPECT_EQ(e1.code, 553u);
  EXPECT_EQ(e1.text, "Image: DBBT signature incorrect");
  Destroy();
  m_Host.Clear();
  const sim::HostError e2 = Raised([&] {
    StartJob(0x119, kX8, {}, 128, QmpTable(kParts) + Settings{{"ChipID-Programming", 1}});
  });
  EXPECT_EQ(e2.code, 553u);
  EXPECT_EQ(e2.text, "ChipID-Sector exceeds device size.");
  Destroy();
  m_Host.Clear();
  // A list of up to 127 entries would run into chunk 0's parity.
  m_MaxBad = 126;
  const sim::HostError e3 = Raised([&] { Begin({}, FCB_E::NONE); });
  EXPECT_EQ(e3.code, 553u);
  EXPECT_EQ(e3.text, "Too many bad blocks allowed for the DBBT list.");
}

}  // namespace
