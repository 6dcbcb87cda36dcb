// "Generic MPF NFC IMX28 BBT" in real jobs, on x8 and x16 devices: boot blocks in place (a
// socket's bad boot block gets no data), the DBBT header and list pages per socket byte for byte
// against pages composed here (checksum, counts, the BCH parity by a bit-serial GF(2) division
// with a generator built here from its minimal polynomials), the partition limit of the list, the
// DBBT read back at the next power-up, the FCB's code (a single-error-correcting, double-error-
// detecting code, shown by its syndromes) and its check on every single-bit error, the CHIP-ID
// page programmed through its own one-page window with the "SIGNATURE" record, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/bbt/BBMgr_GMPF_NFC_IMX28_BBT.h"
#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"
#include "tests/ecc/BchModel.h"

namespace {

using namespace partition_test;
using bbt_model::Bytes;
using Report = sim::SimHost::FailReport;

const Geometry kX8{128, 8, 2048, 64, 8};
const Geometry kX16{128, 8, 1024, 32, 16};  // the same 2,112-byte page as 16-bit words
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
// `mainWords`: the byte at the main area's word count is 0xFF (2,048 on x8, 1,024 on x16).
Bytes List(const std::vector<uint32_t>& bad, size_t mainWords = 2048) {
  Bytes l(2112, 0);
  std::fill(l.begin() + 1, l.begin() + 10, 0xFF);
  l[mainWords] = 0xFF;
  PutLe32(l, 14, static_cast<uint32_t>(bad.size()));
  for (size_t i = 0; i < bad.size(); ++i) PutLe32(l, 18 + 4 * i, bad[i]);
  BootParity(l);
  return l;
}
// Byte pairs exchanged, as a 16-bit bus takes the boot pages.
Bytes Swapped(Bytes p) {
  for (size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
  return p;
}
// The FCB's five parity bits of one data byte, as the format defines them.
uint8_t FcbCode(uint8_t c) {
  auto b = [c](int i) { return (c >> i) & 1; };
  return static_cast<uint8_t>((b(6) ^ b(5) ^ b(3) ^ b(2)) | (b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1)) << 1 |
                              (b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0)) << 2 | (b(7) ^ b(4) ^ b(3) ^ b(0)) << 3 |
                              (b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0)) << 4);
}

// A codeword holds the data byte in bits 0-7 and its parity in bits 8-12; the syndrome of a word
// is the parity recomputed from its data bits XOR its parity bits. Every single-bit error gives
// a nonzero syndrome of its own, the same for every codeword (so the position, and the corrected
// word, follow from it), and every double error a nonzero syndrome that no single error gives:
// the code corrects one error and detects two. Shown for the format's code and the scheme's.
TEST(Imx28FcbCode, SingleErrorsHaveDistinctSyndromesDoubleErrorsAreSeen) {
  for (uint8_t (*code)(uint8_t) : {&FcbCode, &BBMgr_GMPF_NFC_IMX28_BBT::FcbCode}) {
    auto syndrome = [code](uint32_t w) { return static_cast<uint32_t>(code(w & 0xFFu)) ^ (w >> 8); };
    uint32_t of_position[13] = {};
    for (uint32_t c = 0; c < 256; ++c) {
      const uint32_t w = c | uint32_t{code(static_cast<uint8_t>(c))} << 8;
      ASSERT_LT(w, 1u << 13);
      EXPECT_EQ(syndrome(w), 0u) << c;
      std::set<uint32_t> single;
      for (uint32_t i = 0; i < 13; ++i) {
        const uint32_t s = syndrome(w ^ 1u << i);
        EXPECT_NE(s, 0u) << c << " bit " << i;
        if (c == 0) of_position[i] = s;
        EXPECT_EQ(s, of_position[i]) << c << " bit " << i;
        single.insert(s);
      }
      EXPECT_EQ(single.size(), 13u) << c;
      // Correction: the bit whose syndrome it is goes back.
      for (uint32_t i = 0; i < 13; ++i) {
        const uint32_t r = w ^ 1u << i;
        const uint32_t s = syndrome(r);
        uint32_t fixed = r;
        for (uint32_t j = 0; j < 13; ++j)
          if (of_position[j] == s) fixed ^= 1u << j;
        EXPECT_EQ(fixed, w) << c << " bit " << i;
      }
      for (uint32_t i = 0; i < 13; ++i)
        for (uint32_t j = i + 1; j < 13; ++j) {
          const uint32_t s = syndrome(w ^ 1u << i ^ 1u << j);
          EXPECT_NE(s, 0u) << c << " bits " << i << " " << j;
          EXPECT_EQ(single.count(s), 0u) << c << " bits " << i << " " << j;
        }
    }
  }
  for (uint32_t c = 0; c < 256; ++c)
    EXPECT_EQ(BBMgr_GMPF_NFC_IMX28_BBT::FcbCode(static_cast<uint8_t>(c)), FcbCode(static_cast<uint8_t>(c)))
        << c;
}

class Imx28Job : public PartitionJob {
 protected:
  // PartitionJob's job with the image made first: the FCB in block 0, page 0 (valid, with one code
  // byte wrong, or as the image has it) and the DBBT template in block 4, page 0; m_Edit, when
  // set, changes the image further. The partitions are m_Parts.
  enum class FCB_E { NONE, VALID, BAD_CODE };
  void Begin(const BadLists& bad, FCB_E fcb, const Settings& extra = {}, const Geometry& g = kX8) {
    StartJob(0x119, g, bad, g.blocks, QmpTable(m_Parts) + kDbbt + extra, [&](Bytes& img) {
      uint8_t* f = img.data();
      if (fcb != FCB_E::NONE) {
        uint32_t sum = 0;
        for (uint32_t i = 16; i < 524; ++i) sum += f[i];
        sum = ~sum;
        for (int k = 0; k < 4; ++k) f[12 + k] = static_cast<uint8_t>(sum >> (8 * k));
        for (uint32_t i = 0; i < 512; ++i) f[524 + i] = FcbCode(f[12 + i]);
        if (fcb == FCB_E::BAD_CODE) f[524 + 100] ^= 0x01;
      }
      std::memcpy(img.data() + 4 * 8 * g.PageBytes() + 14, "DBBT", 4);
      if (m_Edit) m_Edit(img);
    });
  }
  // A boot page as the device holds it: byte pairs exchanged on a 16-bit bus.
  Bytes OnDevice(const Bytes& p) const { return m_Geo.width == 16 ? Swapped(p) : p; }
  Bytes DeviceList(const std::vector<uint32_t>& bad) const { return OnDevice(List(bad, m_Geo.main)); }
  std::vector<Part> m_Parts = kParts;
  std::function<void(Bytes&)> m_Edit;
  Bytes Template() const { return ImagePage(4, 0); }
};

TEST_F(Imx28Job, BootBlocksAndDbbtPagesPerSocket) {
  const BadLists bad = {{{2, 20}, {5}, {}, {70, 100, 101}}};
  for (const Geometry& g : {kX8, kX16}) {
    SCOPED_TRACE(g.width);
    m_Host.Clear();
    Begin(bad, FCB_E::VALID, {}, g);
    const Bytes templ = Template();
    for (uint32_t b = 0; b < 8; ++b) EXPECT_TRUE(m_Host.SectorSelGet(1, b)) << b;
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    EXPECT_TRUE(Logged("FCB  Blk:0 P:0 S:0 ECC-SED: recalculated & Verified with image."));
    auto header = [&](uint32_t dut) {
      return OnDevice(Header(templ, static_cast<uint32_t>(bad[dut].size())));
    };
    for (uint32_t dut = 0; dut < 4; ++dut) {
      for (uint32_t b = 0; b < 8; ++b) {
        const bool isBad = std::find(bad[dut].begin(), bad[dut].end(), b) != bad[dut].end();
        if (isBad) {
          EXPECT_EQ(Nand(dut).BlockProgramCount(b), 0u) << dut << " " << b;
          continue;
        }
        if (b >= 4) {
          ASSERT_EQ(Nand(dut).PageBytes(b, 0), header(dut)) << dut << " " << b;
          ASSERT_EQ(Nand(dut).PageBytes(b, 4), DeviceList(bad[dut])) << dut << " " << b;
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
        for (uint32_t page = 0; page < g.pages; ++page) {
          Bytes want = ImagePage(b, page);
          if (b >= 4 && page == 0) want = header(dut);
          if (b >= 4 && page == 4) want = DeviceList(bad[dut]);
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
    Destroy();
  }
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

// Every single-bit error in one codeword of a verified FCB (data byte 12 + 100 and its code at
// 524 + 100) is refused: a data bit (the checksum made to match again, so that the FCB still
// counts as verified) or a parity bit.
TEST_F(Imx28Job, FcbCodeMismatchIsRefused) {
  constexpr uint32_t kAt = 100;
  for (uint32_t bit = 0; bit < 13; ++bit) {
    SCOPED_TRACE(bit);
    m_Host.Clear();
    m_Edit = [bit](Bytes& img) {
      uint8_t* f = img.data();
      if (bit < 8) {
        f[12 + kAt] ^= static_cast<uint8_t>(1u << bit);
        uint32_t sum = 0;
        for (uint32_t i = 16; i < 524; ++i) sum += f[i];
        sum = ~sum;
        for (int k = 0; k < 4; ++k) {
          f[12 + k] = static_cast<uint8_t>(sum >> (8 * k));
          f[524 + k] = FcbCode(f[12 + k]);  // the checksum bytes are coded as well
        }
      } else {
        f[524 + kAt] ^= static_cast<uint8_t>(1u << (bit - 8));
      }
    };
    Begin({}, FCB_E::VALID);
    const uint8_t stored = m_Image[524 + kAt];
    const uint8_t recomputed = FcbCode(m_Image[12 + kAt]);
    ASSERT_NE(stored, recomputed);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    const sim::HostError e = Raised([&] { Program(); });
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, "FCB ECC error in Image!");
    EXPECT_TRUE(
        Logged(Line("FCB  Blk:0 P:0 S:%x ECC: %X <-> %X does not match image!", kAt, stored, recomputed)));
    EXPECT_FALSE(m_Host.SocketFailed(1));
    Destroy();
  }
  m_Edit = nullptr;
  // The image's own one-bit change of a code byte, as the job builds it.
  m_Host.Clear();
  Begin({}, FCB_E::BAD_CODE);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Raised([&] { Program(); }).text, "FCB ECC error in Image!");
}

// The CHIP-ID block lies behind the partitions (in place on every socket) and is programmed from
// a window of its own: one page of host data for one block. The rest of the image goes in the
// windows around it; the DBBT is written too.
const std::vector<Part> kChipParts = {{8, 63, 40}, {64, 111, 40}};
constexpr uint32_t kChipBlock = 120;
const std::string kRecord = "CHIPID-0123456789abcdefghijklmno";  // 32 bytes

TEST_F(Imx28Job, ChipIdPageThroughItsOwnWindow) {
  struct Case {
    const char* what;
    const char* signature;  // nullptr: no "SIGNATURE" text
    int programming;        // "ChipID-Programming"; -1: absent
    FCB_E fcb;
    Geometry geo;
    bool programmed;     // the block is selected and receives the window's data
    std::string record;  // what page 0 holds at 0..31 before it is moved; empty: the page as it is
  };
  const Case cases[] = {
      {"the text forces programming on", kRecord.c_str(), -1, FCB_E::VALID, kX8, true, kRecord},
      {"on a 16-bit bus", kRecord.c_str(), -1, FCB_E::VALID, kX16, true, kRecord},
      {"a short text is padded with 0xFF", "ABC", -1, FCB_E::VALID, kX8, true,
       std::string("ABC") + std::string(29, '\xFF')},
      {"an empty text is no record: the window's bytes move", "", 1, FCB_E::VALID, kX8, true, "window"},
      {"a text from 0xFF is no record",
       "\xFF"
       "ABC",
       -1, FCB_E::VALID, kX8, false, ""},
      {"no verified FCB: the window's page as it is", kRecord.c_str(), -1, FCB_E::NONE, kX8, true, ""},
  };
  const BadLists bad = {{{2}, {5}, {}, {70}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.Clear();
    m_Host.ResetSockets();
    if (c.signature != nullptr) m_Host.SetString("SIGNATURE", c.signature);
    Settings extra = {{"ChipID-Sector", kChipBlock}};
    if (c.programming >= 0) extra.push_back({"ChipID-Programming", static_cast<uint32_t>(c.programming)});
    m_Parts = kChipParts;
    Begin(bad, c.fcb, extra, c.geo);
    EXPECT_EQ(m_Host.SectorSelGet(1, kChipBlock), c.programmed);
    // The host's CHIP-ID data: a page of its own.
    Bytes chip = stdnand_test::AsymmetricImage(c.geo.PageBytes(), c.geo.PageBytes(), 2048, 0xC1D, 16);
    ImagePageInfo one;
    one.beg_data_p = chip.data();
    one.end_data_p = chip.data() + chip.size() - 1;
    one.beg_sector = kChipBlock;
    one.num_sectors = 1;
    const uint32_t bb = c.geo.BlockBytes();
    std::vector<ImagePageInfo> windows = {m_Host.ImageWindow(bb, 0, kChipBlock),
                                          m_Host.ImageWindow(bb, kChipBlock + 1, 128 - kChipBlock - 1), one};
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    for (ImagePageInfo w : windows) ASSERT_EQ(m_Alg->Program(w), 0u);
    // Everything verifies afterwards, the DBBT pages programmed before the CHIP-ID page included.
    for (ImagePageInfo w : windows) EXPECT_EQ(m_Alg->Verify(w), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;

    Bytes want = chip;
    if (!c.record.empty()) {
      if (c.record != "window") std::copy(c.record.begin(), c.record.end(), want.begin());
      std::copy_backward(want.begin(), want.begin() + 32, want.begin() + 42);
      std::fill(want.begin(), want.begin() + 10, 0xFF);
      BootParity(want);
      want = OnDevice(want);
    }
    for (uint32_t dut = 0; dut < 4; ++dut) {
      if (!c.programmed) {
        EXPECT_EQ(Nand(dut).BlockProgramCount(kChipBlock), 0u) << dut;
        continue;
      }
      EXPECT_EQ(Nand(dut).PageBytes(kChipBlock, 0), want) << dut;
      for (uint32_t page = 1; page < c.geo.pages; ++page)
        EXPECT_EQ(Nand(dut).PageBytes(kChipBlock, page), chip) << dut << " " << page;
      EXPECT_EQ(Nand(dut).PageBytes(4, 0),
                OnDevice(Header(Template(), static_cast<uint32_t>(bad[dut].size()))))
          << dut;
    }
    if (c.record == kRecord) {
      EXPECT_TRUE(Logged("CHIP-ID - blk: 120 0 43 48 49"));
      EXPECT_TRUE(Logged("CHIP-ID - Blk:120 P:0 - Relocated to offset 10  43 48 49 50"));
    }
    // The whole image in one window reaches the CHIP-ID block with more than a page.
    if (c.programmed) {
      const sim::HostError e = Raised([&] { Program(); });
      EXPECT_EQ(e.code, 32u);
      EXPECT_EQ(e.text, "assert failed: img_page_sz <= m_page_sz_bytes");
    }
    Destroy();
  }
  m_Parts = kParts;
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
  // A "SIGNATURE" record turns CHIP-ID programming on: the default sector 4096 is refused too.
  m_Host.SetString("SIGNATURE", kRecord);
  const sim::HostError e4 = Raised([&] { StartJob(0x119, kX8, {}, 128, QmpTable(kParts)); });
  EXPECT_EQ(e4.code, 553u);
  EXPECT_EQ(e4.text, "ChipID-Sector exceeds device size.");
  Destroy();
  m_Host.Clear();
  // A list of up to 127 entries would run into chunk 0's parity.
  m_MaxBad = 126;
  const sim::HostError e3 = Raised([&] { Begin({}, FCB_E::NONE); });
  EXPECT_EQ(e3.code, 553u);
  EXPECT_EQ(e3.text, "Too many bad blocks allowed for the DBBT list.");
}

}  // namespace
