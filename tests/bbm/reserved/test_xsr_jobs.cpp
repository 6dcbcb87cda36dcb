// The reserved-block-area schemes in real jobs: four simulated devices with bad blocks of their
// own, power-up with the scan, program, verify and read; every page of every device is compared
// with what the layout's definitions say it must hold (test_xsr_model.h).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbm/reserved/BBMgr_GBBM2_UPCB.h"
#include "bbm/reserved/BBMgr_XsrReservedArea.h"
#include "stdnand/StdNandFixture.h"
#include "tests/bbm/reserved/test_xsr_model.h"

namespace {

using namespace xsr_model;
using stdnand_test::Raised;
using stdnand_test::StdNandSimTest;
using BadLists = std::array<std::vector<uint32_t>, 4>;

struct Job {
  Kind kind;
  uint32_t id;
  Geo g;
  Areas a;
  BadLists bad;
  int byteSwapOption = 0;
  uint32_t bootBlocks = 0;    // ADI
  uint32_t lpcbLocation = 0;  // UPCB
  uint32_t partFormat = 0;    // QRS, ADI, XSR: partition start and length in bytes
  uint32_t imgBlocks = 0;     // the description's image blocks; 0: the device's blocks
};

const std::vector<Part> kParts = {{1, 2, 1, 7}, {3, 4, 8, 12}};
const std::string kInf1 = "first EQRS text";
const std::string kInf2 = std::string(300, 'x');

class XsrJob : public StdNandSimTest {
 protected:
  explicit XsrJob(const sim::SimBoardConfig& board = sim::SimBoardConfig{}) : StdNandSimTest(board) {}

  void StartJob(const Job& j) {
    m_Job = j;
    const Geo& g = j.g;
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = sim::SimNandConfig::Small(g.width);
      c.m_Blocks = g.blocks;
      c.m_PagesPerBlock = g.pages;
      c.m_MainWords = g.main;
      c.m_SpareWords = g.spare;
      c.m_Dies[0].m_LastBlock = g.blocks - 1;
      PutDevice(i, c, j.bad[i]);
    }
    m_Host.SetValue("Bad block handling type", j.id);
    m_Host.SetValue("Unlocked area: Start block", j.a.unlocked);
    m_Host.SetValue("RBA area: Start block", j.a.rbaStart);
    m_Host.SetValue("RBA area: Number of blocks", j.a.rbaBlocks);
    if (j.kind != Kind::ADI) m_Host.SetValue("UBA area: Start block", j.a.uba);
    const uint32_t blockBytes = g.pages * g.main * g.WordBytes();
    const uint32_t scale = j.partFormat != 0 ? blockBytes : 1;
    if (j.kind == Kind::ZOLT) {
      m_Host.SetValue("NumOfPartEntry", static_cast<uint32_t>(kParts.size()));
      m_Host.SetValue("EQRSID", 0x11223344);
      m_Host.SetValue("EQRSSize", 0x55);
      m_Host.SetString("EQRSInf1", kInf1);
      m_Host.SetString("EQRSInf2", kInf2);
    }
    if (j.kind == Kind::ZOLT || j.kind == Kind::QRS || j.kind == Kind::ADI || j.kind == Kind::SXSR) {
      for (size_t i = 0; i < kParts.size(); ++i) {
        const std::string n = "Partition " + std::to_string(i + 1) + " ";
        m_Host.SetValue(n + "ID", kParts[i].id);
        m_Host.SetValue(n + "Attribute", kParts[i].attr);
        m_Host.SetValue(n + "Start", kParts[i].start * scale);
        m_Host.SetValue(n + "Length", kParts[i].length * scale);
      }
      m_Host.SetValue("Partition Table Format start size", j.partFormat);
    }
    if (j.kind == Kind::ADI) m_Host.SetValue("BootCode SizeBlock", j.bootBlocks);
    if (j.kind == Kind::GBBM2 || j.kind == Kind::UPCB) {
      m_Host.SetValue("OS: Start block", 3);
      m_Host.SetValue("OS: Number of blocks", 4);
    }
    if (j.kind == Kind::UPCB) m_Host.SetValue("LPCB location in image file", j.lpcbLocation);
    m_Host.SetOption(8, j.byteSwapOption);
    // On 512-byte x8 pages the control pages carry data in spare byte 0, where the algorithm looks
    // for bad-block marks in the image: such jobs switch that check off.
    if (g.MainBytes() == 512) m_Host.SetValue("Check BB Marker In DataFile", 0);
    if (m_Change) m_Change(m_Host);
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(g.blocks) * g.pages * g.PageBytes(),
                                            g.PageBytes(), g.MainBytes(), 0x5EED + j.id, 16);
    m_Host.SetImage(m_Image);
    TestDeviceDescription d =
        TestDeviceDescription::Small(g.blocks, g.pages, g.main, g.spare, static_cast<uint8_t>(g.width));
    if (j.imgBlocks != 0) d.m_Params.img_blocks = j.imgBlocks;
    Start(d);
  }

  void StartJobWith(const Job& j, std::function<void(sim::SimHost&)> change) {
    m_Change = std::move(change);
    StartJob(j);
  }
  std::function<void(sim::SimHost&)> m_Change;

  uint32_t BlockBytes() const { return m_Job.g.pages * m_Job.g.PageBytes(); }
  uint32_t Program() {
    ImagePageInfo w = m_Host.ImageWindow(BlockBytes());
    return m_Alg->Program(w);
  }
  uint32_t Verify() {
    ImagePageInfo w = m_Host.ImageWindow(BlockBytes());
    return m_Alg->Verify(w);
  }
  Bytes ImagePage(uint32_t blk, uint32_t page) const {
    const size_t pb = m_Job.g.PageBytes();
    const size_t at = (static_cast<size_t>(blk) * m_Job.g.pages + page) * pb;
    return Bytes(m_Image.begin() + static_cast<long>(at), m_Image.begin() + static_cast<long>(at + pb));
  }
  uint32_t UserBlocks() const {
    const uint32_t uba = m_Job.kind == Kind::ADI ? 0 : m_Job.a.uba;
    return m_Job.g.blocks - m_Job.a.rbaBlocks - uba;
  }

  // The control pages of one socket, spare set and byte order applied, in the page-index order.
  std::array<Bytes, 7> ControlPages(const Ctrl& c, const std::vector<uint32_t>& badIn) {
    const Job& j = m_Job;
    const Geo& g = j.g;
    const bool l20 = Line20(j.kind);
    std::vector<uint32_t> bad = badIn;
    std::sort(bad.begin(), bad.end());
    std::vector<std::pair<uint32_t, uint32_t>> um, lm;
    for (uint32_t b : bad) {
      if (b >= j.a.unlocked && b < j.a.rbaStart) um.push_back({b, c.repl.at(b) - j.a.rbaStart});
      if (b < j.a.unlocked) lm.push_back({b, c.repl.at(b) - j.a.rbaStart});
    }
    const uint32_t sectors = j.kind == Kind::ZOLT ? std::min<uint32_t>(4, g.MainBytes() / 512) : 1;
    std::array<Bytes, 7> p;
    p[0] = PoolPage(g, "ULOCKPCH", l20 ? c.head1 : c.upcb2);
    p[2] = PoolPage(g, "LOCKPCHD", l20 ? c.lpcb1 : c.lpcb2);
    p[3] = MapPage(g, sectors, um);
    p[4] = MapPage(g, sectors, lm);
    p[5] = PoolPage(g, "ULOCKPCH", c.upcb1);
    p[6] = InfoPage(g, 0x11223344, 0x55, kInf1, kInf2);
    if (j.kind == Kind::ZOLT) {
      p[1] = PartitionPage(g, "XSRPARTI", 0x00011000, 2, kParts);
    } else if (j.kind == Kind::GBBM2 || j.kind == Kind::UPCB) {
      p[1] = Bytes(g.PageBytes(), 0xFF);
    } else {
      // Partitions read until the first missing key; QRS and XSR count 1 + those with a start.
      std::vector<Part> parts = kParts;
      uint32_t count = static_cast<uint32_t>(parts.size());
      if (j.kind != Kind::ADI) {
        count = 1 + 2;
        parts.push_back({0, 0, 0, 0});
      }
      p[1] = PartitionPage(g, j.kind == Kind::SXSR ? std::string("PARTI") : std::string("XSRPARTI"),
                           j.kind == Kind::ADI ? 0x00010000 : 0x00011000, count, parts);
    }
    for (uint32_t k = 0; k < 7; ++k) {
      Bytes& pg = p[k];
      uint8_t* s = &pg[g.MainBytes()];
      if (g.MainBytes() == 512) {
        const uint32_t ppb = g.pages;
        const uint32_t a = k == 0   ? j.a.rbaStart * ppb
                           : k == 2 ? (g.blocks - 1) * ppb
                                    : j.a.rbaStart * ppb + 2;
        SmallSpare(g, pg, k, a);
      } else if (g.main == 512) {
        if (!l20) {
          s[5] = 0xFE;
          s[21] = 0xFE;
        }
      } else {
        s[5] = 0xFE;
        if (j.kind == Kind::QRS) {
          const Bytes code = QrsCode(pg.data());
          std::copy(code.begin(), code.end(), s + 8);
        }
        if (j.kind == Kind::ADI) {
          const Bytes code = AdiCode(pg.data(), g.width == 16);
          std::copy(code.begin(), code.end(), s + 8);
        }
      }
      if (g.width == 16 && j.byteSwapOption == 0) SwapPairs(pg);
    }
    return p;
  }

  Bytes QuarterCode(const uint8_t* q) const {
    if (m_Job.kind == Kind::ADI) return AdiCode(q, m_Job.g.width == 16);
    if (m_Job.kind == Kind::SXSR) return Be16Code(q);
    return Ham3(q, true);
  }

  // Page `page` of table block t of one socket.
  Bytes ControlPage(const std::array<Bytes, 7>& pages, uint32_t t, uint32_t page, const Ctrl& c) {
    const Geo& g = m_Job.g;
    const Place pl = PlaceOf(m_Job.kind, g, t, page);
    const Bytes ff(g.PageBytes(), 0xFF);
    const uint32_t logical = UserBlocks() + t;
    auto src = [&](Src s) -> Bytes {
      if (s == FF) return ff;
      // UPCB's locations 1 and 2 take the LPCB page's image page from the device's last block, on
      // 2,048-byte pages only; 512-word pages keep that logical block's own data.
      if (s == IMAGE)
        return ImagePage(m_Job.kind == Kind::UPCB && g.Large() && t == 2 &&
                                 (m_Job.lpcbLocation == 1 || m_Job.lpcbLocation == 2)
                             ? g.blocks - 1
                             : logical,
                         page);
      return pages[s];
    };
    if (pl.a == NONE) return ff;
    if (g.MainBytes() <= 1024 && pl.a == IMAGE) return src(IMAGE);
    if (g.MainBytes() == 512) return src(pl.a);
    if (g.MainBytes() == 1024) {
      Bytes out = src(pl.a);
      if (pl.a != FF) std::copy(out.begin(), out.begin() + 512, out.begin() + 512);
      return out;
    }
    const Bytes a = src(pl.a);
    const bool keepHalf = pl.b == IMAGE;
    Bytes out = keepHalf ? src(IMAGE) : ff;
    const Bytes b = pl.b == NONE ? Bytes() : src(pl.b);
    for (uint32_t q = 0; q < 4; ++q) {
      if (keepHalf && q >= 2) break;
      const uint8_t* from = q < 2 ? a.data() : (pl.b == NONE ? a.data() + 512 : b.data());
      const uint8_t* seg = q < 2 || pl.b == NONE ? &a[2048] : &b[2048];
      std::copy(from, from + 512, out.begin() + 512 * q);
      std::copy(seg, seg + 16, out.begin() + 2048 + 16 * q);
    }
    if (m_Job.kind == Kind::UPCB && t == 1 && page == 0) {
      // The second head's copy names the first head.
      const bool swap = g.width == 16 && m_Job.byteSwapOption == 0;
      for (uint32_t at : {10u, 522u}) {
        out[at] = static_cast<uint8_t>(swap ? c.head0 >> 8 : c.head0);
        out[at + 1] = static_cast<uint8_t>(swap ? c.head0 : c.head0 >> 8);
      }
    }
    for (uint32_t q = 0; q < 4; ++q) {
      if (keepHalf && q >= 2) break;
      const Bytes code = QuarterCode(&out[512 * q]);
      std::copy(code.begin(), code.end(), out.begin() + 2048 + 16 * q + 8);
    }
    return out;
  }

  // Every good block of DUT dut holds what the layout says.
  void ExpectDevice(uint32_t dut) {
    const Job& j = m_Job;
    const Geo& g = j.g;
    const Ctrl c = ControlOf(j.kind, g, j.a, j.bad[dut]);
    std::map<uint32_t, std::vector<Bytes>> want;  // block -> pages
    const uint32_t user = UserBlocks();
    for (uint32_t l = 0; l < user; ++l) {
      uint32_t p = l + (j.kind == Kind::ADI ? 0 : j.a.uba);
      if (j.kind == Kind::ADI && l < 8) {
        if (l >= j.bootBlocks) continue;  // padding: not programmed
        p = stdnand_test::SkipPhysOf(j.bad[dut], g.blocks, l);
      } else {
        if (j.a.uba <= j.a.rbaStart && j.a.rbaStart <= p) p += j.a.rbaBlocks;  // past the RBA
        if (c.repl.count(p) != 0) p = c.repl.at(p);
      }
      for (uint32_t page = 0; page < g.pages; ++page) want[p].push_back(ImagePage(l, page));
    }
    const std::array<Bytes, 7> pages = ControlPages(c, j.bad[dut]);
    for (uint32_t t = 0; t < CtrlBlocks(j.kind); ++t) {
      const uint32_t b = c.Block(t, Line20(j.kind));
      want[b].clear();
      for (uint32_t page = 0; page < g.pages; ++page) want[b].push_back(ControlPage(pages, t, page, c));
    }
    const Bytes ff(g.PageBytes(), 0xFF);
    for (uint32_t b = 0; b < g.blocks; ++b) {
      if (std::find(j.bad[dut].begin(), j.bad[dut].end(), b) != j.bad[dut].end()) continue;
      for (uint32_t page = 0; page < g.pages; ++page) {
        const Bytes& w = want.count(b) != 0 ? want[b][page] : ff;
        const Bytes got = Nand(dut).PageBytes(b, page);
        ASSERT_EQ(got.size(), w.size());
        for (size_t i = 0; i < w.size(); ++i)
          ASSERT_EQ(got[i], w[i]) << "DUT " << dut << " block " << b << " page " << page << " byte " << i;
      }
    }
  }

  void RunAndCheck() {
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    EXPECT_TRUE(m_Host.FailReports().empty());
    for (uint32_t dut = 0; dut < 4; ++dut) ExpectDevice(dut);
    // Reading socket 3 (DUT 1, with bad blocks in both partitions and the RBA) alone gives the
    // image's user blocks back, wherever they were placed.
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocketAlone(1, m_Image.size(), BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    const uint32_t first = m_Job.kind == Kind::ADI ? 8 : 0;  // ADI: the padding blocks are not written
    const size_t from = static_cast<size_t>(first) * BlockBytes();
    const size_t to = static_cast<size_t>(UserBlocks()) * BlockBytes();
    EXPECT_TRUE(std::equal(back.begin() + static_cast<long>(from), back.begin() + static_cast<long>(to),
                           m_Image.begin() + static_cast<long>(from)));
    if (m_Job.kind == Kind::UPCB && m_Job.lpcbLocation == 1 && m_Job.g.Large()) {
      // Location 1: the LPCB block's page 0 is read into the image's last block.
      const Ctrl c = ControlOf(m_Job.kind, m_Job.g, m_Job.a, m_Job.bad[1]);
      const size_t at = static_cast<size_t>(m_Job.g.blocks - 1) * BlockBytes();
      EXPECT_EQ(Bytes(back.begin() + static_cast<long>(at),
                      back.begin() + static_cast<long>(at + m_Job.g.PageBytes())),
                Nand(1).PageBytes(c.lpcb1, 0));
    }
  }

  Job m_Job{};
  std::vector<uint8_t> m_Image;
};

const BadLists kBad512 = {{{}, {3, 10, 20}, {25, 31}, {5, 12, 13, 22}}};

struct JobCase {
  const char* name;
  Job job;
};

void PrintTo(const JobCase& c, std::ostream* os) {
  *os << c.name;
}

class XsrMemberJob : public XsrJob, public ::testing::WithParamInterface<JobCase> {};

TEST_P(XsrMemberJob, EveryDevicePageIsWhatTheLayoutSays) {
  StartJob(GetParam().job);
  RunAndCheck();
}

const Geo k512x8{32, 8, 512, 16, 8};
const Geo k512x16{32, 8, 512, 16, 16};
const Geo k1024x16{24, 4, 1024, 32, 16};
const Geo k2048x8{24, 4, 2048, 64, 8};
const Areas kAreas32{20, 12, 1, 8};
const Areas kAdiAreas32{20, 12, 0, 9};  // ADI: no UBA start, the unlocked area above the boot area
const Areas kAreas24{14, 10, 2, 6};
const BadLists kBad24 = {{{}, {4, 9, 14}, {23, 16}, {3, 7, 8, 15}}};

INSTANTIATE_TEST_SUITE_P(
    Members, XsrMemberJob,
    ::testing::Values(
        JobCase{"Zolt512x8", {Kind::ZOLT, 0x70, k512x8, kAreas32, kBad512}},
        JobCase{"Rlx512x8", {Kind::ZOLT, 0x5f, k512x8, kAreas32, kBad512}},
        JobCase{"Zolt512x16", {Kind::ZOLT, 0x70, k512x16, kAreas32, kBad512}},
        JobCase{"Zolt512x16InOrder", {Kind::ZOLT, 0x70, k512x16, kAreas32, kBad512, 1}},
        JobCase{"Zolt1024x16Swapped", {Kind::ZOLT, 0x70, k1024x16, kAreas24, kBad24, 0}},
        JobCase{"Zolt1024x16InOrder", {Kind::ZOLT, 0x70, k1024x16, kAreas24, kBad24, 1}},
        JobCase{"Zolt2048x8", {Kind::ZOLT, 0x70, k2048x8, kAreas24, kBad24}},
        JobCase{"Qrs512x8", {Kind::QRS, 0x4d, k512x8, kAreas32, kBad512}},
        JobCase{"Qrs2048x8Bytes", {Kind::QRS, 0x4d, k2048x8, kAreas24, kBad24, 0, 0, 0, 1}},
        JobCase{"Qrs1024x16", {Kind::QRS, 0x4d, k1024x16, kAreas24, kBad24}},
        JobCase{"Adi512x8", {Kind::ADI, 0xac, k512x8, {20, 12, 0, 9}, kBad512, 0, 6}},
        JobCase{"Adi512x8BootWalk",
                {Kind::ADI, 0xac, k512x8, {20, 12, 0, 9}, {{{1, 3}, {}, {2, 30}, {7}}}, 0, 6}},
        // ADI does not require the RBA at the end of the device: the control blocks
        // stay inside it, the blocks after it take user blocks.
        JobCase{
            "Adi512x8RbaNotAtEnd",
            {Kind::ADI, 0xac, k512x8, {18, 12, 0, 9}, {{{}, {3, 10, 18}, {25, 29}, {5, 12, 13, 22}}}, 0, 6}},
        JobCase{"Adi1024x16", {Kind::ADI, 0xac, k1024x16, {14, 10, 0, 9}, kBad24, 0, 5}},
        JobCase{"Gbbm2_512x8", {Kind::GBBM2, 0x21, k512x8, kAreas32, kBad512}},
        JobCase{"Gbbm2_512x16", {Kind::GBBM2, 0x21, k512x16, kAreas32, kBad512}},
        JobCase{"Gbbm2_1024x16", {Kind::GBBM2, 0x21, k1024x16, kAreas24, kBad24}},
        JobCase{"Upcb512x8Loc0", {Kind::UPCB, 0x1c, k512x8, kAreas32, kBad512, 0, 0, 0}},
        JobCase{"Upcb512x8Loc1", {Kind::UPCB, 0x1c, k512x8, kAreas32, kBad512, 0, 0, 1}},
        JobCase{"Upcb512x16Loc2", {Kind::UPCB, 0x1c, k512x16, kAreas32, kBad512, 0, 0, 2}},
        JobCase{"Upcb1024x16Loc0", {Kind::UPCB, 0x1c, k1024x16, kAreas24, kBad24, 0, 0, 0}},
        JobCase{"Upcb2048x8Loc1", {Kind::UPCB, 0x1c, k2048x8, kAreas24, kBad24, 0, 0, 1}},
        JobCase{"Upcb1024x16Loc2", {Kind::UPCB, 0x1c, k1024x16, kAreas24, kBad24, 1, 0, 2}},
        JobCase{"Upcb1024x16Loc3", {Kind::UPCB, 0x1c, k1024x16, kAreas24, kBad24, 0, 0, 3}},
        JobCase{"Sxsr512x8", {Kind::SXSR, 0x106, k512x8, kAreas32, kBad512}},
        JobCase{"Sxsr1024x16", {Kind::SXSR, 0x106, k1024x16, kAreas24, kBad24}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same on the plain bus path (the processor clocks every page).
class XsrStdPathJob : public XsrJob, public ::testing::WithParamInterface<JobCase> {
 protected:
  XsrStdPathJob() : XsrJob(stdnand_test::PlainFpgaBoard()) {}
};
TEST_P(XsrStdPathJob, EveryDevicePageIsWhatTheLayoutSays) {
  StartJob(GetParam().job);
  RunAndCheck();
}
INSTANTIATE_TEST_SUITE_P(
    Members, XsrStdPathJob,
    ::testing::Values(JobCase{"Zolt512x8", {Kind::ZOLT, 0x70, k512x8, kAreas32, kBad512}},
                      JobCase{"Sxsr1024x16", {Kind::SXSR, 0x106, k1024x16, kAreas24, kBad24}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Settings and geometry checks ----

struct CheckCase {
  const char* name;
  std::function<void(sim::SimHost&)> change;
  uint32_t code;
  std::string text;
  Kind kind = Kind::ZOLT;  // ZOLT or ADI, each on 32 blocks of 512-byte x8 pages
  uint32_t imgBlocks = 0;  // the description's image blocks; 0: the device's 32
};
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class XsrSettingsCheck : public XsrJob, public ::testing::WithParamInterface<CheckCase> {};

// Each check in its place: the settings are read in order, each checked after its read, the
// geometry checks follow, and nothing is selected before they pass.
TEST_P(XsrSettingsCheck, RaisesItsErrorBeforeAnythingIsSelected) {
  const CheckCase& c = GetParam();
  Job j = c.kind == Kind::ADI ? Job{Kind::ADI, 0xac, k512x8, kAdiAreas32, {}, 0, 6}
                              : Job{Kind::ZOLT, 0x70, k512x8, kAreas32, {}};
  j.g.blocks = 32;
  j.imgBlocks = c.imgBlocks;
  m_Job = j;
  const sim::HostError e = Raised([&] {
    // StartJob applies the settings, then the change, then initialises.
    m_Host.SetValue("Check BB Marker In DataFile", 0);
    StartJobWith(j, c.change);
  });
  EXPECT_EQ(e.code, c.code);
  EXPECT_EQ(e.text, c.text);
  EXPECT_EQ(m_Host.SectorSelApplyCalls(), 0u);
}

using H = sim::SimHost;
INSTANTIATE_TEST_SUITE_P(
    Zolt, XsrSettingsCheck,
    ::testing::Values(
        CheckCase{"NumOfPartEntryMissing", [](H& h) { h.Remove("NumOfPartEntry"); }, 553,
                  "Missing parameter: NumOfPartEntry"},
        CheckCase{"NumOfPartEntryOver31", [](H& h) { h.SetValue("NumOfPartEntry", 32); }, 553,
                  "'NumOfPartEntry' is over range!"},
        CheckCase{"PartitionKeyMissing", [](H& h) { h.Remove("Partition 2 Length"); }, 553,
                  "Missing parameter: Partition 2 Length"},
        CheckCase{"UnlockedMissing", [](H& h) { h.Remove("Unlocked area: Start block"); }, 553,
                  "Missing parameter: Unlocked area: Start block"},
        CheckCase{"RbaBelowControlBlocks", [](H& h) { h.SetValue("RBA area: Number of blocks", 5); }, 553,
                  "'RBA area: Number of blocks' is too small for the control blocks"},
        CheckCase{"UbaMissing", [](H& h) { h.Remove("UBA area: Start block"); }, 553,
                  "Missing parameter: UBA area: Start block"},
        CheckCase{"EqrsTextMissing", [](H& h) { h.Remove("EQRSInf2"); }, 553, "Missing parameter: EQRSInf2"},
        CheckCase{"UbaBeyondDevice", [](H& h) { h.SetValue("UBA area: Start block", 32); }, 553,
                  "UBA area exceeds device size."},
        CheckCase{"RbaBeyondDevice", [](H& h) { h.SetValue("RBA area: Start block", 21); }, 553,
                  "RBA area exceeds device size."},
        CheckCase{"RbaNotAtEnd", [](H& h) { h.SetValue("RBA area: Start block", 19); }, 553,
                  "RBA area is not at the end of the device"},
        CheckCase{"UbaInRba", [](H& h) { h.SetValue("UBA area: Start block", 25); }, 553,
                  "UBA start block is in RBA area."},
        CheckCase{"UnlockedBelowUba", [](H& h) { h.SetValue("Unlocked area: Start block", 0); }, 553,
                  "Start of second partition is below UBA start"},
        CheckCase{"UnlockedAtRbaStart", [](H& h) { h.SetValue("Unlocked area: Start block", 20); }, 553,
                  "Start of second partition overlaps with RBA area"},
        CheckCase{"WorkSpaceBelow28Pages", [](H& h) { h.SetWorkSpaceSize(28 * 528 - 1); }, 553,
                  "Host work space too small for the control pages: 14783 bytes, 14784 needed"},
        CheckCase{"ImageBeyondDevice", [](H&) {}, 553, "Image blks exceed device blks", Kind::ZOLT, 33},
        // UBA start 1 plus 12 RBA blocks: an image of 13 blocks holds no user block, 12 would hold
        // fewer than none.
        CheckCase{"ImageBelowUbaPlusRba", [](H&) {}, 553,
                  "Image blks below 'UBA area: Start block' plus 'RBA area: Number of blocks'", Kind::ZOLT,
                  12}),
    [](const auto& info) { return std::string(info.param.name); });

// ADI's own checks, in its order: the two reads of the RBA size, the image, the RBA, the unlocked
// start against the boot area and the RBA, the boot-loader size, then the image against the RBA.
INSTANTIATE_TEST_SUITE_P(
    Adi, XsrSettingsCheck,
    ::testing::Values(
        // The RBA size is read twice, with the framework's own set-up between the reads (which logs
        // the "Spare area" setting): a host whose answer changes in between.
        CheckCase{"RbaSizeReadsDiffer",
                  [](H& h) {
                    h.SetValue("Spare area", 1);
                    h.SetEventLogSink([&h](const std::string& l) {
                      if (l.rfind("Spare Area settings = ", 0) == 0)
                        h.SetValue("RBA area: Number of blocks", 13);
                    });
                  },
                  553, "RBA block number does not match", Kind::ADI},
        CheckCase{"BootCodeSizeMissing", [](H& h) { h.Remove("BootCode SizeBlock"); }, 553,
                  "Missing parameter: BootCode SizeBlock", Kind::ADI},
        CheckCase{"ImageBeyondDevice", [](H&) {}, 553, "Image blks exceed device blks", Kind::ADI, 33},
        CheckCase{"RbaBeyondDevice", [](H& h) { h.SetValue("RBA area: Start block", 21); }, 553,
                  "RBA area exceeds device size.", Kind::ADI},
        CheckCase{"UnlockedInBootArea", [](H& h) { h.SetValue("Unlocked area: Start block", 7); }, 553,
                  "Start of second partition is below UBA start", Kind::ADI},
        CheckCase{"UnlockedAtRbaStart", [](H& h) { h.SetValue("Unlocked area: Start block", 20); }, 553,
                  "Start of second partition overlaps with RBA area", Kind::ADI},
        CheckCase{"BootLoaderOver7Blocks", [](H& h) { h.SetValue("BootCode SizeBlock", 8); }, 553,
                  "bootloader block size overlaps with XSR area", Kind::ADI},
        CheckCase{"ImageBelowRba", [](H&) {}, 553, "Image blks below 'RBA area: Number of blocks'", Kind::ADI,
                  11}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Page rows the family does not serve ----

struct RowCase {
  const char* name;
  uint32_t id;
  Kind kind;
  Geo g;
  std::string text;
};
void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.name;
}
class XsrRefusedRow : public XsrJob, public ::testing::WithParamInterface<RowCase> {};

TEST_P(XsrRefusedRow, PowerUpRaises552) {
  const RowCase& c = GetParam();
  StartJob(Job{c.kind, c.id, c.g, {14, 10, 2, 6}, {}});
  const sim::HostError e = Raised([&] { m_Alg->PowerUp(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XsrRefusedRow,
    ::testing::Values(
        RowCase{"Zolt256x16", 0x70, Kind::ZOLT, {24, 4, 256, 8, 16}, "Under development."},
        RowCase{"Zolt1024x8", 0x70, Kind::ZOLT, {24, 4, 1024, 32, 8}, "Not defined spare area."},
        RowCase{"Qrs2048x16", 0x4d, Kind::QRS, {24, 4, 2048, 64, 16}, "Not defined spare area."},
        RowCase{"Gbbm2_2048x8", 0x21, Kind::GBBM2, {24, 4, 2048, 64, 8}, "Under development."},
        RowCase{"Sxsr2048x8", 0x106, Kind::SXSR, {24, 4, 2048, 64, 8}, "Under development."},
        RowCase{"Zolt512x8SpareOf8", 0x70, Kind::ZOLT, {24, 8, 512, 8, 8}, "Not defined spare area."},
        RowCase{"Gbbm2_768x8", 0x21, Kind::GBBM2, {24, 4, 768, 24, 8}, "Not defined spare area."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Control blocks, replacement and translation on the build's block count ----

TEST_F(XsrJob, ControlBlocksReplacementAndTranslationOnA1024BlockDevice) {
  Job j{
      Kind::ZOLT, 0x70, {1024, 8, 512, 16, 8}, {1000, 24, 2, 100}, {{{1000, 1023}, {50, 500, 1010}, {}, {}}}};
  StartJob(j);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  auto* x = dynamic_cast<BBMgr_XsrReservedArea*>(m_Alg->m_bb_mgr_p);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->m_user_blk_cnt, 998u);
  EXPECT_EQ(x->NumBlocksProgGet(), 1004u);
  EXPECT_EQ(x->m_blk_bad_max, 18u);
  uint32_t phys[4] = {};
  // The six control blocks: DUT 0 has the RBA start and the last block bad.
  const uint32_t want[6][4] = {{1001, 1000, 1000, 1000}, {1002, 1001, 1001, 1001}, {1003, 1002, 1002, 1002},
                               {1004, 1003, 1003, 1003}, {1022, 1023, 1023, 1023}, {1021, 1022, 1022, 1022}};
  for (uint32_t t = 0; t < 6; ++t) {
    x->BlockNumTranslate(998 + t, phys);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(phys[s], want[t][s]) << t << " " << s;
  }
  // Locked 50 takes the next block from the top, unlocked 500 the next above the four heads, the
  // RBA's own bad block stays itself.
  x->BlockNumTranslate(48, phys);  // block 50
  EXPECT_EQ(phys[1], 1021u);
  EXPECT_EQ(phys[0], 50u);
  x->BlockNumTranslate(498, phys);  // block 500
  EXPECT_EQ(phys[1], 1004u);
  EXPECT_EQ(BBListWalk::Of(*x, 1).Find(1010)->repl_block, 1010u);
  x->BlockNumTranslate(997, phys);
  EXPECT_EQ(phys[0], 999u);
  const sim::HostError e = Raised([&] { x->BlockNumTranslate(1004, phys); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_FALSE(e.has_text);
  // Pages outside the blocks and pages the scheme programs are refused the same way.
  ImagePageInfo w = m_Host.ImageWindow(BlockBytes());
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
  uint8_t* data[4] = {};
  EXPECT_EQ(Raised([&] { x->PageDataGet(1004, 0, mode, data, w); }).code, 40u);
  EXPECT_EQ(Raised([&] { x->PageDataGet(1003, 8, mode, data, w); }).code, 40u);
  x->PageDataGet(1003, 7, mode, data, w);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);  // the second LPCB: erased on every socket
  // The control blocks are selected where they are addressed.
  for (uint32_t l = 998; l < 1004; ++l) EXPECT_TRUE(m_Host.SectorSelGet(1, l)) << l;
  // The seven pages of socket s lie in the host work space at page bytes x (s + 4k), k in the
  // order UPCB, partition, unlocked map, locked map, LPCB, info, second UPCB.
  const size_t pb = 528;
  const uint8_t* ws = m_Host.WorkSpace();
  const char* names[7] = {"ULOCKPCH", "XSRPARTI", "\xFE\xFC\x01\x00", "\xFE\xFC\x01\x00",
                          "LOCKPCHD", nullptr,    "ULOCKPCH"};
  for (uint32_t sock = 0; sock < 4; ++sock) {
    for (uint32_t k = 0; k < 7; ++k) {
      if (names[k] == nullptr) continue;
      const size_t n = std::strlen(names[k]);
      EXPECT_EQ(std::memcmp(ws + pb * (sock + 4 * k), names[k], n), 0) << sock << " " << k;
    }
    // The UPCB page names the second UPCB, the second UPCB page the first.
    EXPECT_EQ(ws[pb * sock + 10] | ws[pb * sock + 11] << 8, static_cast<int>(want[3][sock]));
    EXPECT_EQ(ws[pb * (sock + 24) + 10] | ws[pb * (sock + 24) + 11] << 8, static_cast<int>(want[2][sock]));
    // The info page: EQRSID first.
    EXPECT_EQ(ws[pb * (sock + 20)], 0x44);
  }
}

// The same layout on every member: RBA start 1000, 24 RBA blocks, UBA start 2 (ADI: none),
// unlocked start 100, 1,024 image blocks; DUT 0 has its RBA start and its last block bad, DUT 1 a
// locked, an unlocked and an RBA bad block.
struct BigCase {
  const char* name;
  Kind kind;
  uint32_t id;
  uint32_t user, prog, read, badMax;
};
void PrintTo(const BigCase& c, std::ostream* os) {
  *os << c.name;
}
class XsrMember1024 : public XsrJob, public ::testing::WithParamInterface<BigCase> {};

TEST_P(XsrMember1024, ControlBlocksReplacementAndTranslation) {
  const BigCase& c = GetParam();
  const Geo g{1024, 8, 512, 16, 8};
  const uint32_t uba = c.kind == Kind::ADI ? 0 : 2;
  const Areas a{1000, 24, uba, 100};
  const BadLists bad = {{{1000, 1023}, {50, 500, 1010}, {}, {}}};
  StartJob(Job{c.kind, c.id, g, a, bad});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  auto* x = dynamic_cast<BBMgr_XsrReservedArea*>(m_Alg->m_bb_mgr_p);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->m_user_blk_cnt, c.user);
  EXPECT_EQ(x->NumBlocksProgGet(), c.prog);
  EXPECT_EQ(x->NumBlocksReadGet(), c.read);
  EXPECT_EQ(x->m_blk_bad_max, c.badMax);
  const bool l20 = Line20(c.kind);
  const uint32_t ctrl = CtrlBlocks(c.kind);
  uint32_t phys[4] = {};
  for (uint32_t t = 0; t < ctrl; ++t) {
    x->BlockNumTranslate(c.user + t, phys);
    for (uint32_t s = 0; s < 4; ++s)
      EXPECT_EQ(phys[s], ControlOf(c.kind, g, a, bad[s]).Block(t, l20)) << t << " " << s;
  }
  // DUT 0: the heads move up past the bad RBA start, the first LPCB down past the bad last block.
  x->BlockNumTranslate(c.user, phys);
  EXPECT_EQ(phys[0], 1001u);
  EXPECT_EQ(phys[1], 1000u);
  x->BlockNumTranslate(c.user + (l20 ? 2 : 4), phys);
  EXPECT_EQ(phys[0], 1022u);
  EXPECT_EQ(phys[1], 1023u);
  // DUT 1: locked 50 takes the next block below the LPCBs, unlocked 500 the next above the heads
  // (and UPCBs); the RBA's own bad block stays itself.
  x->BlockNumTranslate(50 - uba, phys);
  EXPECT_EQ(phys[1], 1023u - (l20 ? 1 : 2));
  EXPECT_EQ(phys[0], 50u);
  x->BlockNumTranslate(500 - uba, phys);
  EXPECT_EQ(phys[1], 1000u + (l20 ? 2 : 4));
  EXPECT_EQ(BBListWalk::Of(*x, 1).Find(1010)->repl_block, 1010u);
  x->BlockNumTranslate(c.user - 1, phys);
  EXPECT_EQ(phys[0], 999u);
  const sim::HostError e = Raised([&] { x->BlockNumTranslate(c.prog, phys); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_FALSE(e.has_text);
  // And the devices hold the layout.
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) ExpectDevice(dut);
}

INSTANTIATE_TEST_SUITE_P(Members, XsrMember1024,
                         ::testing::Values(BigCase{"Zolt", Kind::ZOLT, 0x70, 998, 1004, 998, 18},
                                           BigCase{"Rlx", Kind::ZOLT, 0x5f, 998, 1004, 998, 18},
                                           BigCase{"Qrs", Kind::QRS, 0x4d, 998, 1004, 1004, 18},
                                           BigCase{"Adi", Kind::ADI, 0xac, 1000, 1006, 1006, 18},
                                           BigCase{"Gbbm2", Kind::GBBM2, 0x21, 998, 1001, 998, 21},
                                           BigCase{"Upcb", Kind::UPCB, 0x1c, 998, 1001, 1001, 21},
                                           BigCase{"Sxsr", Kind::SXSR, 0x106, 998, 1001, 998, 21}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Map limits ----

TEST_F(XsrJob, AMapLargerThanItsWrittenSectorFailsOnlyThatSocket) {
  // 512-byte pages carry one map sector: 127 entries fit, 128 do not.
  BadLists bad;
  for (uint32_t b = 2; b < 2 + 128; ++b) bad[1].push_back(b);
  for (uint32_t b = 2; b < 2 + 127; ++b) bad[2].push_back(b);
  Job j{Kind::ZOLT, 0x70, {280, 5, 512, 16, 8}, {140, 140, 1, 2}, bad};
  StartJob(j);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Map table is too small for 128 blocks on DUT2 \n"), log.end());
  ASSERT_EQ(m_Host.FailReports().size(), 1u);
  EXPECT_EQ(m_Host.FailReports()[0], (sim::SimHost::FailReport{AlgorithmTypes::READ, 0x2, 0, 1}));
  ASSERT_EQ(Program(), 0u);
  // The pages are rebuilt when block 0 page 0 is programmed: the line and the report come again,
  // for the same socket only.
  const std::vector<sim::SimHost::FailReport> reports = m_Host.FailReports();
  EXPECT_EQ(reports.size(), 2u);
  for (const auto& r : reports) EXPECT_EQ(r.dut_mask, 0x2);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut : {0u, 2u, 3u}) ExpectDevice(dut);
}

TEST_F(XsrJob, TwoSectorMapsOn2048BytePagesHold254EntriesAndRefuse255) {
  // 128 unlocked bad blocks: sector 0 holds 127 entries, sector 1 the 128th; page 1 of the first
  // UPCB carries sector 0 twice and sector 1 twice. 254 fill both sectors; 255 fail the socket.
  BadLists bad;
  for (uint32_t b = 2; b < 2 + 128; ++b) bad[1].push_back(b);
  for (uint32_t b = 2; b < 2 + 255; ++b) bad[2].push_back(b);
  for (uint32_t b = 2; b < 2 + 254; ++b) bad[3].push_back(b);
  Job j{Kind::ZOLT, 0x70, {540, 4, 2048, 64, 8}, {270, 270, 1, 2}, bad};
  StartJob(j);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Map table is too small for 255 blocks on DUT3 \n"), log.end());
  ASSERT_EQ(m_Host.FailReports().size(), 1u);
  EXPECT_EQ(m_Host.FailReports()[0].dut_mask, 0x4);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut : {0u, 1u, 3u}) ExpectDevice(dut);
  // The 128th entry, first of sector 1: block 129 on the 129th pool block from the RBA's start
  // past the four heads.
  const Ctrl c = ControlOf(Kind::ZOLT, j.g, j.a, bad[1]);
  const Bytes page = Nand(1).PageBytes(c.upcb1, 1);
  EXPECT_EQ(Bytes(page.begin() + 1024, page.begin() + 1032),
            (Bytes{0xFE, 0xFC, 0x01, 0x00, 129, 0x00, static_cast<uint8_t>(4 + 127), 0x00}));
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 512), Bytes(page.begin() + 512, page.begin() + 1024));
  EXPECT_EQ(Bytes(page.begin() + 1024, page.begin() + 1536), Bytes(page.begin() + 1536, page.begin() + 2048));
}

// The map limit per socket: 128 bad blocks on DUT 2, 64 locked and 64 unlocked, so that each map
// fits its one written sector; 127 on DUT 3. Members whose maps hold one sector (limit 127) fail
// DUT 2 alone; the 2.2 line with the work space (limit 254) programs it.
struct MapLimitCase {
  const char* name;
  Kind kind;
  uint32_t id;
  bool fails;
};
void PrintTo(const MapLimitCase& c, std::ostream* os) {
  *os << c.name;
}
class XsrMapLimit : public XsrJob, public ::testing::WithParamInterface<MapLimitCase> {};

TEST_P(XsrMapLimit, ASocketPastTheLimitFailsAlone) {
  const MapLimitCase& c = GetParam();
  BadLists bad;
  for (uint32_t b = 2; b < 2 + 64; ++b) bad[1].push_back(b);
  for (uint32_t b = 70; b < 70 + 64; ++b) bad[1].push_back(b);
  for (uint32_t b = 2; b < 2 + 63; ++b) bad[2].push_back(b);
  for (uint32_t b = 70; b < 70 + 64; ++b) bad[2].push_back(b);
  bad[3] = {5, 80, 150, 279};
  const Areas a = c.kind == Kind::ADI ? Areas{140, 140, 0, 70} : Areas{140, 140, 1, 70};
  StartJob(Job{c.kind, c.id, {280, 5, 512, 16, 8}, a, bad});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  const bool logged =
      std::find(log.begin(), log.end(), "Map table is too small for 128 blocks on DUT2 \n") != log.end();
  EXPECT_EQ(logged, c.fails);
  if (c.fails) {
    EXPECT_EQ(m_Host.FailReports(),
              (std::vector<sim::SimHost::FailReport>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  } else {
    EXPECT_TRUE(m_Host.FailReports().empty());
  }
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    if (c.fails && dut == 1) continue;
    ExpectDevice(dut);
  }
}

INSTANTIATE_TEST_SUITE_P(Members, XsrMapLimit,
                         ::testing::Values(MapLimitCase{"Zolt", Kind::ZOLT, 0x70, false},
                                           MapLimitCase{"Rlx", Kind::ZOLT, 0x5f, false},
                                           MapLimitCase{"Qrs", Kind::QRS, 0x4d, true},
                                           MapLimitCase{"Adi", Kind::ADI, 0xac, true},
                                           MapLimitCase{"Gbbm2", Kind::GBBM2, 0x21, true},
                                           MapLimitCase{"Upcb", Kind::UPCB, 0x1c, true},
                                           MapLimitCase{"Sxsr", Kind::SXSR, 0x106, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Member specifics ----

TEST_F(XsrJob, AdiFailsASocketWithMoreBadBootBlocksThanPadding) {
  Job j{Kind::ADI, 0xac, k512x8, {20, 12, 0, 9}, {{{}, {1, 3, 5}, {}, {6, 7}}}, 0, 6};
  StartJob(j);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "There are too many bad blocks in BootLoader Area on the device need:3 blocks of padding on "
                "DUT2 \n"),
      log.end());
  ASSERT_EQ(m_Host.FailReports().size(), 1u);
  EXPECT_EQ(m_Host.FailReports()[0].dut_mask, 0x2);
  // Logical 6 and 7 (the padding) and everything after the control blocks are not programmed.
  for (uint32_t l : {6u, 7u, 26u, 31u}) EXPECT_FALSE(m_Host.SectorSelGet(1, l)) << l;
  for (uint32_t l : {0u, 5u, 8u, 20u, 25u}) EXPECT_TRUE(m_Host.SectorSelGet(1, l)) << l;
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut : {0u, 2u, 3u}) ExpectDevice(dut);
}

TEST_F(XsrJob, UpcbLocationIsLoggedAndALargerOneActsAsZero) {
  const std::pair<uint32_t, std::string> cases[] = {
      {0, "m_LPCB_Location=0, Next block after UPCB#2"},
      {1, "m_LPCB_Location=1, Last block of device image"},
      {2, "m_LPCB_Location=2, Last block of device image (DLL handle)"},
      {3, "Error: m_LPCB_Location = 3 is larger than 2"},
  };
  for (const auto& c : cases) {
    Destroy();
    m_Host.ClearEventLog();
    m_Host.SetEventLogSink(nullptr);
    std::vector<std::string> lines;
    m_Host.SetEventLogSink([&](const std::string& l) { lines.push_back(l); });
    StartJob(Job{Kind::UPCB, 0x1c, k1024x16, kAreas24, {}, 0, 0, c.first});
    m_Host.SetEventLogSink(nullptr);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.second), lines.end()) << c.first;
    auto* x = dynamic_cast<BBMgr_GBBM2_UPCB*>(m_Alg->m_bb_mgr_p);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->m_LPCB_Location, c.first > 2 ? 0u : c.first);
  }
}

}  // namespace
