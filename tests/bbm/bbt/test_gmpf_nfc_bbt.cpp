// The Generic-MPF NFC table schemes in real jobs: where each socket's data and table copies land,
// the table pages byte for byte against pages composed here from the format, the tables read
// back at the next power-up (a block only the table lists is skipped, a fresh device among
// re-programmed ones fails as "mixed", also on a later power-up of the same job), the members'
// codes and placements, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/bbt/BbtModel.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using bbt_model::Bytes;
using Report = sim::SimHost::FailReport;

const Geometry kX8{1024, 8, 2048, 64, 8};    // 2,048 + 64 bytes a page
const Geometry kX16{1024, 8, 1024, 32, 16};  // the same page as 16-bit words
const Geometry kBig{4096, 8, 2048, 64, 8};   // the map reaches sector 1

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}
std::set<uint32_t> AsSet(const std::vector<uint32_t>& v) {
  return {v.begin(), v.end()};
}

class NfcTableJob : public PartitionJob {
 protected:
  // The scheme's stored bad blocks of one DUT after a scan.
  // A device without a table in socket of DUT `dut`, with its own factory bad blocks.
  void FreshDevice(uint32_t dut, const std::vector<uint32_t>& bad) {
    sim::SimNandConfig c = sim::SimNandConfig::Small(m_Geo.width);
    c.m_Blocks = m_Geo.blocks;
    c.m_PagesPerBlock = m_Geo.pages;
    c.m_MainWords = m_Geo.main;
    c.m_SpareWords = m_Geo.spare;
    if (c.m_Dies.size() == 1) c.m_Dies[0].m_LastBlock = m_Geo.blocks - 1;
    for (uint32_t b : bad) c.AddFactoryBad(b);
    m_Board.SetDevice(dut, nullptr);
    m_Nand[dut] = std::make_unique<sim::SimNand>(c);
    m_Board.SetDevice(dut, m_Nand[dut].get());
    for (uint32_t b : bad) MarkBad(dut, b, {0, 5});
    m_Bad[dut] = bad;
  }
  void ClearMark(uint32_t dut, uint32_t block) {
    Nand(dut).SetPageBytes(block, 0, std::vector<uint8_t>(m_Geo.PageBytes(), 0xFF));
  }
};

// ---- The representative: both copies at the top of the table partition ----

const std::vector<Part> kParts = {{0, 99, 90}, {100, 1023, 20}};
// DUT3 loses its three top blocks: its copies go to 1020 and 1019, which are also data blocks of
// the table partition written in place, so they get no data there.
const BadLists kBad = {{{5, 1023}, {1010, 1022}, {}, {40, 1021, 1022, 1023}}};

TEST_F(NfcTableJob, RepresentativePlacesDataAndBothCopiesPerSocket) {
  StartJob(0xdc, kX8, kBad, 1024, QmpTable(kParts));
  // Partition 0 from its Start, the table partition downward from its End.
  for (uint32_t b = 0; b < 1024; ++b) EXPECT_EQ(m_Host.SectorSelGet(1, b), b < 90 || b >= 1004) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Mapped socket: 1  BB/PP-table blocks to: 1020 "));
  ASSERT_EQ(Program(), 0u);
  EXPECT_TRUE(Logged("PreProgram (BB-table) Block # 1023 "));
  EXPECT_EQ(Verify(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;

  auto tables = [&](uint32_t dut) { return TopGood(m_Bad[dut], 1023, 2, 100); };
  auto where = [&](uint32_t dut, uint32_t l) {
    const auto t = tables(dut);
    if (l < 90) return KthGoodFrom(m_Bad[dut], 0, l);
    if (l == 1023) return t[0];
    if (l == 1022) return t[1];
    if (l >= 1004 && !Has(m_Bad[dut], l) && !Has(t, l)) return l;
    return kUnmapped;
  };
  ExpectDevices(1024, where, [](uint32_t, uint32_t l, uint32_t page) { return l >= 1022 && page == 0; });
  for (uint32_t dut = 0; dut < 4; ++dut) {
    const auto t = tables(dut);
    for (uint32_t c = 0; c < 2; ++c) {
      const Bytes got = Nand(dut).PageBytes(t[c], 0);
      EXPECT_EQ(got, bbt_model::SectorPage(2112, c == 1, m_Bad[dut], false, {0, 1, 2, 3}))
          << "DUT " << dut << " copy " << c;
      const auto read = bbt_model::ReadTable(got, false, 512, c == 0 ? "Bbt0" : "1tbB", true, 1024);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, AsSet(m_Bad[dut]));
    }
  }
  // DUT2 has no bad block: its sector-0 spare is the known one, every table byte 0xFF.
  const Bytes clean = Nand(2).PageBytes(1023, 0);
  EXPECT_EQ(Bytes(clean.begin() + 512, clean.begin() + 528),
            (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7,
                   0xEB}));
  EXPECT_TRUE(std::all_of(clean.begin(), clean.begin() + 512, [](uint8_t b) { return b == 0xFF; }));

  // Each socket read alone: every block written gives its image pages back at its logical place,
  // the table pages as the device holds them.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u) << dut;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t c = 0; c < 2; ++c)
      EXPECT_EQ(PageOf(back, 1023 - c, 0),
                bbt_model::SectorPage(2112, c == 1, m_Bad[dut], false, {0, 1, 2, 3}))
          << "DUT " << dut << " copy " << c;
    for (uint32_t l = 0; l < 1024; ++l) {
      if (where(dut, l) == kUnmapped) continue;
      for (uint32_t page = l >= 1022 ? 1 : 0; page < kX8.pages; ++page)
        ASSERT_EQ(PageOf(back, l, page), ImagePage(l, page)) << dut << " " << l << " " << page;
    }
  }
}

TEST_F(NfcTableJob, TablesAreReadBackAndAFreshDeviceAmongThemFails) {
  StartJob(0xdc, kX8, kBad, 1024, QmpTable(kParts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);

  // Only DUT0's table still says block 5 is bad; its mark is gone.
  ClearMark(0, 5);
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Listed(dut), Sorted(m_Bad[dut])) << dut;
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(0).BlockProgramCount(5), 0u);
  EXPECT_EQ(Nand(0).PageBytes(6, 0), ImagePage(5, 0));

  // A fresh device in DUT2's socket on a later power-up of the same job: its factory marks were
  // never scanned, so it fails instead of being programmed as if it had none.
  ASSERT_EQ(m_Alg->PowerDown(), 0u);
  FreshDevice(2, {7});
  m_Host.ClearEventLog();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed 3"));
  EXPECT_TRUE(m_Host.SocketFailed(2));
  EXPECT_EQ(m_Host.FailReportsOf(2), (std::vector<Report>{{AlgorithmTypes::READ, 0x4, 0x4242, 1}}));
  for (int s : {1, 3, 4}) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
}

TEST_F(NfcTableJob, AnyPairOtherThanElevenReadsBad) {
  StartJob(0xdc, kX8, {}, 1024, QmpTable(kParts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  // DUT1's primary rewritten by the test: block 8 as 01, block 13 as 10.
  Bytes page = bbt_model::SectorPage(2112, false, {}, false, {0, 1, 2, 3});
  page[2] = static_cast<uint8_t>(0xFC | 0x1);  // block 8: 01
  page[3] = static_cast<uint8_t>(0xF3 | 0x8);  // block 13: 10
  Nand(1).SetPageBytes(1023, 0, page);
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Listed(1), (std::vector<uint32_t>{8, 13}));
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{}));
}

TEST_F(NfcTableJob, ATableListingItsOwnBlockFollowsTheDebugLevel) {
  struct Case {
    uint32_t debug;
    bool selected;  // block 1023 for erase and program afterwards
    const char* line;
  } cases[] = {
      {0, true, nullptr},
      {1, false, "BBmark found: s:4 b:1023 i:3 ofst:ff, Disabling Erase & Program for BBTABLE block."},
      {2, true, "BBmark found: s:4 b:1023 i:3 ofst:ff, Enabling Erase & Program for BBTABLE block."},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    StartJob(0xdc, kX8, {}, 1024, QmpTable(kParts));
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    // DUT0's primary now says its own block and block 9 are bad.
    Nand(0).SetPageBytes(1023, 0, bbt_model::SectorPage(2112, false, {9, 1023}, false, {0, 1, 2, 3}));
    m_Host.SetValue("Debug Messages in Eventlog", c.debug);
    Restart();
    // The opposite of the outcome, so that a change shows.
    for (int kind : {0, 1}) m_Host.SectorSelSet(kind, 1023, !c.selected || c.debug == 0);
    m_Host.SectorSelApply();
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_EQ(Listed(0), (std::vector<uint32_t>{9})) << c.debug;
    for (int kind : {0, 1}) {
      EXPECT_EQ(m_Host.SectorSelGet(kind, 1023), c.selected) << c.debug << "/" << kind;
    }
    if (c.line != nullptr) {
      EXPECT_TRUE(Logged(c.line)) << c.debug;
    }
    Destroy();
  }
}

TEST_F(NfcTableJob, TooFewGoodBlocksForTheCopiesFailTheSocket) {
  // The table partition 1020..1023 holds one good block on DUT1.
  StartJob(0xdc, kX8, {{{}, {1020, 1021, 1023}, {}, {}}}, 1024, QmpTable({{0, 99, 90}, {1020, 1023, 1}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Too many bad (3) blocks in partition 1 on DUT3"));
  EXPECT_EQ(m_Host.FailReportsOf(3), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 3, 0x4444}}));
  ASSERT_EQ(Program(), 0u);
  // Length 1 still writes both copies on the other sockets.
  EXPECT_TRUE(m_Host.SectorSelGet(1, 1022));
  EXPECT_EQ(Nand(0).PageBytes(1022, 0), bbt_model::SectorPage(2112, true, {}, false, {0, 1, 2, 3}));
}

TEST_F(NfcTableJob, SixteenBitPagesAreSwappedBeforeTheParity) {
  StartJob(0xdc, kX16, {{{3}, {}, {}, {1023}}}, 1024, QmpTable(kParts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  const Bytes p0 = Nand(0).PageBytes(1023, 0);
  EXPECT_EQ(p0, bbt_model::SectorPage(2112, false, {3}, true, {0, 1, 2, 3}));
  // The signature's first bus word carries 'b' in its high byte: "Bbt0" swapped in pairs.
  EXPECT_EQ(Bytes(p0.begin() + 512, p0.begin() + 516), (Bytes{'b', 'B', '0', 't'}));
  EXPECT_EQ(Nand(3).PageBytes(1021, 0), bbt_model::SectorPage(2112, true, {1023}, true, {0, 1, 2, 3}));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{3}));
  EXPECT_EQ(Listed(3), (std::vector<uint32_t>{1023}));
}

TEST_F(NfcTableJob, BbtEnabledMakesTheTableBlocksImageBlocks) {
  StartJob(0xdc, kX8, {{{1023}, {}, {}, {}}}, 1024, QmpTable(kParts) + Settings{{"BBT Enabled", 1}});
  EXPECT_FALSE(m_Host.SectorSelGet(1, 1023));  // selected from Start: 100..119
  EXPECT_TRUE(m_Host.SectorSelGet(1, 119));
  EXPECT_EQ(m_Alg->m_bb_mgr_p->BB_QueryStyle(), 0);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->GetNumBlocksPreProg(), 0u);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  ExpectDevices(1024, [&](uint32_t dut, uint32_t l) {
    if (l < 90) return KthGoodFrom(m_Bad[dut], 0, l);
    if (l >= 100 && l < 120) return KthGoodFrom(m_Bad[dut], 100, l - 100);
    return kUnmapped;
  });
}

// ---- The blank check of a table partition written in place ----

// Each member that writes its table partition in place: a socket's bad blocks there keep their
// places, so the blank check after the erase passes them over on that socket, while every block a
// socket takes (the table copies' included) is still checked there.
TEST_F(NfcTableJob, BlankCheckPassesOverTheTablePartitionsBadBlocksOnly) {
  struct Case {
    uint32_t scheme;
    std::vector<Part> parts;
    bool template_page;  // the table page is built on the image's, which carries the signature
    std::vector<uint32_t> copies_of_dut1;
  } cases[] = {
      {0xdc, kParts, false, {1023, 1022}},
      {0xea, kParts, false, {1023, 1022}},
      {0xfc, kParts, false, {1023, 1022}},
      {0xad, {{0, 99, 90}, {1000, 1023, 10}}, true, {1023}},
  };
  // 1004..1009 are data blocks of the table partition in every member; DUT3's copies go below
  // its bad top blocks.
  const BadLists bad = {{{5, 1005, 1023}, {}, {1008}, {1004, 1021, 1022, 1023}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.scheme);
    m_Host.Clear();
    m_Host.ResetSockets();
    StartJob(c.scheme, kX8, bad, 1024, QmpTable(c.parts));
    if (c.template_page) {
      const char sig[6] = {'B', 'b', 't', '0', 1, static_cast<char>(0xFF)};
      std::copy(sig, sig + 6, m_Image.begin() + static_cast<long>(size_t{1023} * kX8.BlockBytes()));
      m_Host.SetImage(m_Image);
    }
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    m_Host.SetCurrentOp(4);
    ASSERT_EQ(m_Alg->Erase(), 0u);
    m_Host.SetCurrentOp(5);
    EXPECT_EQ(m_Alg->BlankCheck(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    m_Host.SetCurrentOp(3);
    ASSERT_EQ(Program(), 0u);
    m_Host.SetCurrentOp(10);
    EXPECT_EQ(Verify(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    for (uint32_t dut = 0; dut < 4; ++dut) {
      for (uint32_t b : bad[dut]) EXPECT_EQ(Nand(dut).BlockProgramCount(b), 0u) << dut << " " << b;
    }

    // Erased again, with a written page left in each of DUT1's copies and in DUT2's block 1005
    // (bad on DUT0 only): those two sockets fail the blank check, the others pass.
    m_Host.SetCurrentOp(4);
    ASSERT_EQ(m_Alg->Erase(), 0u);
    Bytes written(kX8.PageBytes(), 0xFF);
    written[100] = 0x00;
    for (uint32_t t : c.copies_of_dut1) Nand(1).SetPageBytes(t, 3, written);
    Nand(2).SetPageBytes(1005, 3, written);
    m_Host.SetCurrentOp(5);
    EXPECT_EQ(m_Alg->BlankCheck(), 0u);
    EXPECT_TRUE(m_Host.SocketFailed(3));
    EXPECT_TRUE(m_Host.SocketFailed(2));
    EXPECT_FALSE(m_Host.SocketFailed(4));
    EXPECT_FALSE(m_Host.SocketFailed(1));
    Destroy();
  }
}

// ---- The members' codes ----

TEST_F(NfcTableJob, MeccPagesCarryTheirCodeInSectorsZeroAndOne) {
  StartJob(0xea, kX8, {{{2, 1023}, {}, {}, {}}}, 1024, QmpTable(kParts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Nand(0).PageBytes(1022, 0),
            bbt_model::SectorPage(2112, false, {2, 1023}, false, {0, 1}, bbt_model::Code::MECC));
  EXPECT_EQ(Nand(0).PageBytes(1021, 0),
            bbt_model::SectorPage(2112, true, {2, 1023}, false, {0, 1}, bbt_model::Code::MECC));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{2, 1023}));
}

TEST_F(NfcTableJob, Imx25CodesTheSectorsItsMapReaches) {
  // 4,096 blocks: block 2048 is table byte 512, page byte 528 (sector 1), block 2047 bits 6-7 of
  // page byte 511.
  const std::vector<uint32_t> bad = {2047, 2048, 4095};
  StartJob(0xfc, kBig, {{bad, {}, {}, {}}}, 4096, QmpTable({{0, 9, 8}, {4000, 4095, 4}}));
  EXPECT_EQ(m_Alg->m_bb_mgr_p->GetNumBlocksPreProg(), 0u);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  const Bytes p = Nand(0).PageBytes(4094, 0);
  EXPECT_EQ(p, bbt_model::SectorPage(2112, false, bad, false, {0, 1}));
  EXPECT_EQ(p[511], 0x3F);
  EXPECT_EQ(p[528], 0xFC);
  EXPECT_EQ(Nand(1).PageBytes(4094, 0), bbt_model::SectorPage(2112, true, {}, false, {0, 1}));
  // The other pages of the table blocks stay erased.
  for (uint32_t page = 1; page < 8; ++page) EXPECT_FALSE(Nand(0).PageProgrammed(4094, page)) << page;
}

// ---- The Hamming members ----

TEST_F(NfcTableJob, ImxEccBuildsOnTheImagesTemplatePage) {
  const std::vector<Part> parts = {{0, 99, 90}, {1000, 1023, 10}};
  StartJob(0xad, kX8, {{{9, 1023}, {}, {}, {}}}, 1024, QmpTable(parts));
  // The image's table page: "Bbt0" 01 FF at its start, its other bytes kept beyond S.
  const size_t at = static_cast<size_t>(1023) * 8 * 2112;
  const char sig[6] = {'B', 'b', 't', '0', 1, static_cast<char>(0xFF)};
  std::copy(sig, sig + 6, m_Image.begin() + static_cast<long>(at));
  m_Host.SetImage(m_Image);
  EXPECT_TRUE(m_Host.SectorSelGet(1, 1000));  // the last partition selected from its Start
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Nand(0).PageBytes(1022, 0),
            bbt_model::HammingPage(ImagePage(1023, 0), 512, false, {9, 1023}, false));
  EXPECT_EQ(Nand(1).PageBytes(1023, 0), bbt_model::HammingPage(ImagePage(1023, 0), 512, false, {}, false));
  EXPECT_EQ(Nand(1).PageBytes(1023, 3), ImagePage(1023, 3));
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{9, 1023}));
}

TEST_F(NfcTableJob, ImxEccRefusesAnImageWithoutTheSignature) {
  StartJob(0xad, kX8, {}, 1024, QmpTable({{0, 99, 90}, {1000, 1023, 10}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const sim::HostError e = Raised([&] { Program(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "Bbt0 Signature not found in image.bin");
  EXPECT_TRUE(Logged("BB-TABLE not found in image.bin - 0"));
}

TEST_F(NfcTableJob, Imx27TablesOnTheHighestGoodOfTheLastFour) {
  const std::vector<Part> parts = {{0, 99, 90}, {100, 1018, 20}};
  // DUT1: the last two bad, tables on dev-3 and dev-4; DUT3: three of them, fails with 3.
  StartJob(0x10e, kX16, {{{}, {1022, 1023}, {}, {1020, 1021, 1023}}}, 1024, QmpTable(parts));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("SKT:3 BBT[0] mapped 1023 --> 1021, BBT[1] mapped 1022 --> 1020\n"));
  EXPECT_TRUE(Logged("Too many bad (3) blocks in BBTs reserved blocks on DUT1"));
  EXPECT_EQ(m_Host.FailReportsOf(1), (std::vector<Report>{{AlgorithmTypes::READ, 0x8, 3, 0x5555}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  const Bytes blank(2112, 0xFF);
  EXPECT_EQ(Nand(1).PageBytes(1021, 0), bbt_model::HammingPage(blank, 512, false, {1022, 1023}, true));
  EXPECT_EQ(Nand(1).PageBytes(1020, 0), bbt_model::HammingPage(blank, 512, true, {1022, 1023}, true));
  EXPECT_EQ(Nand(0).PageBytes(1023, 0), bbt_model::HammingPage(blank, 512, false, {}, true));
  EXPECT_FALSE(Nand(0).PageProgrammed(1023, 1));
  for (uint32_t dut : {0u, 1u}) {
    const auto t = TopGood(m_Bad[dut], 1023, 2);
    const auto read = bbt_model::ReadTable(Nand(dut).PageBytes(t[1], 0), true, 512, "1tbB", false, 1024);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, AsSet(m_Bad[dut]));
  }
  // A mirror alone is taken: DUT0's primary erased.
  m_Host.ResetSockets();
  Nand(0).SetPageBytes(1023, 0, std::vector<uint8_t>(2112, 0xFF));
  ClearMark(1, 1023);  // only the table knows
  Restart();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(Listed(0), (std::vector<uint32_t>{}));
  EXPECT_EQ(Listed(1), (std::vector<uint32_t>{1022, 1023}));
  EXPECT_TRUE(m_Host.SocketFailed(1));  // DUT3 never got a table
  EXPECT_FALSE(m_Host.SocketFailed(3));
}

// ---- Debug traces ----

std::string Hex(const Bytes& p, size_t at, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", p[at + i]);
    out += b;
  }
  return out;
}

TEST_F(NfcTableJob, SectorTablesTraceTheirPagesAtTheDebugLevel) {
  struct Case {
    uint32_t scheme;
    uint32_t debug;
    std::vector<uint32_t> sectors;  // coded sectors
    bbt_model::Code code;
    size_t code_bytes;
    bool sanity;  // the encoder is checked against the known spare
  } cases[] = {
      {0xdc, 0, {0, 1, 2, 3}, bbt_model::Code::RS, 9, true},
      {0xdc, 1, {0, 1, 2, 3}, bbt_model::Code::RS, 9, true},
      {0xdc, 2, {0, 1, 2, 3}, bbt_model::Code::RS, 9, true},
      {0xea, 2, {0, 1}, bbt_model::Code::MECC, 4, false},
  };
  // DUT0's copies go to 1022 and 1021, DUT1's stay on 1023 and 1022.
  const BadLists bad = {{{5, 1023}, {}, {}, {}}};
  auto starts = [&](const char* prefix) {
    const auto log = Log();
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.scheme << " debug " << c.debug);
    m_Host.Clear();
    StartJob(c.scheme, kX8, bad, 1024, QmpTable(kParts) + Settings{{"Debug Messages in Eventlog", c.debug}});
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    m_Host.ClearEventLog();
    ASSERT_EQ(Program(), 0u);
    if (c.debug == 0) {
      for (const char* prefix : {"ecc-", "Dut:", "Added BB-TABLE"}) EXPECT_EQ(starts(prefix), 0) << prefix;
      Destroy();
      continue;
    }
    if (c.sanity) {
      EXPECT_TRUE(Logged("ecc-SanityChk C8 7C A1 AC F5 D9 62 B7 EB"));
      EXPECT_TRUE(Logged("ecc-SanityChk C8 2B 8B C6 30 9A EB 9B 35"));
    } else {
      EXPECT_EQ(starts("ecc-SanityChk"), 0);
    }
    for (bool mirror : {false, true}) {
      const Bytes page = bbt_model::SectorPage(2112, mirror, bad[0], false, c.sectors, c.code);
      for (uint32_t s : c.sectors) {
        const std::string line =
            "ecc-tbl" + std::to_string(s) + "Check " + Hex(page, 528 * s + 519, c.code_bytes);
        EXPECT_TRUE(Logged(line)) << line;
      }
    }
    EXPECT_EQ(starts("ecc-tbl4Check"), 0);
    if (c.sectors.size() == 2) {
      EXPECT_EQ(starts("ecc-tbl2Check"), 0);
    }
    EXPECT_TRUE(Logged("Added BB-TABLE in image.bin 1023 0 3fe 2"));
    EXPECT_TRUE(Logged("Added BB-TABLE in image.bin 1022 0 3fd 2"));
    EXPECT_TRUE(Logged("Added BB-TABLE in image.bin 1023 1 3ff 0"));
    EXPECT_TRUE(Logged("Added BB-TABLE in image.bin 1022 3 3fe 0"));
    if (c.debug > 1) {
      // Block 5: table byte 1, bits 2-3; block 1023: table byte 255, bits 6-7.
      EXPECT_TRUE(Logged("Dut: 0 Tbl:0: Adding B.Blk#    5 loc:   1 dat:ff f3"));
      EXPECT_TRUE(Logged("Dut: 0 Tbl:1: Adding B.Blk# 1023 loc:  ff dat:ff 3f"));
      EXPECT_EQ(starts("Dut:"), starts("Dut: 0 Tbl:"));  // only DUT0 has bad blocks
    } else {
      EXPECT_EQ(starts("Dut:"), 0);
    }
    Destroy();
  }
}

TEST_F(NfcTableJob, TableSearchIsAnnouncedInEachMembersWords) {
  struct Case {
    uint32_t scheme;
    Geometry geo;
    uint32_t debug;
    const char* line;  // nullptr: no search line
  } cases[] = {
      {0xad, kX8, 0, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"},
      {0x10e, kX16, 0, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 400"},
      {0x10e, kX8, 2, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"},
      {0xdc, kX8, 0, nullptr},
      {0xdc, kX8, 1, "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#0 Blk#:3f7 Psize:800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.scheme << " debug " << c.debug);
    m_Host.Clear();
    // Fresh devices hold no table: detection 2 lets the marks be scanned after the search. The
    // sector tables are sought in the four blocks ending at 1018 (the table partition's End).
    StartJob(c.scheme, c.geo, {}, 16,
             QmpTable({{0, 99, 90}, {100, 1018, 20}}) +
                 Settings{{"Debug Messages in Eventlog", c.debug}, {"bad block detection", 2}});
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    const auto log = Log();
    const auto searching = std::count_if(log.begin(), log.end(), [](const std::string& l) {
      return l.find("Searching") != std::string::npos;
    });
    EXPECT_EQ(searching, c.line != nullptr ? 1 : 0);
    if (c.line != nullptr) {
      EXPECT_TRUE(Logged(c.line));
    }
    Destroy();
  }
}

// ---- Members without a table ----

TEST_F(NfcTableJob, IeccTurnsOnChipEccOnFromItsBlock) {
  StartJob(0x101, kX8, {}, 1024, QmpTable(kParts) + Settings{{"Internal ECC Starting Block #", 100}});
  BadBlockMgr* s = m_Alg->m_bb_mgr_p;
  EXPECT_EQ(s->QueryExpOnChipECCState(99), 0);
  EXPECT_EQ(s->QueryExpOnChipECCState(100), 15);
  EXPECT_EQ(s->BB_QueryStyle(), 0);
  Destroy();
  m_Host.Clear();
  StartJob(0x101, kX8, {}, 1024, QmpTable(kParts));
  EXPECT_EQ(m_Alg->m_bb_mgr_p->QueryExpOnChipECCState(1023), 0);
}

// The loader's magic ED AC A1 at bytes 1..3 of page 0 of image block 1 and, when "Kernel Block #"
// names one, of that block too; checked when the page is programmed and when it is verified.
TEST_F(NfcTableJob, DaVinciChecksTheLoadersMagic) {
  const Geometry g{64, 4, 512, 16, 8};
  struct Case {
    const char* what;
    int kernel;                   // "Kernel Block #"; -1: absent
    std::vector<uint32_t> magic;  // image blocks whose page 0 holds the magic
    const char* error;            // nullptr: programmed and verified
  } cases[] = {
      {"no magic in block 1", -1, {}, "UBL magic number not found in image block 1"},
      {"block 1 only, no kernel block", -1, {1}, nullptr},
      {"the kernel block lacks it", 10, {1}, "UBL magic number not found in image block 10"},
      {"block 1 lacks it, the kernel block has it", 10, {10}, "UBL magic number not found in image block 1"},
      {"both", 10, {1, 10}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_Host.Clear();
    Settings s = QmpTable({{0, 29, 20}, {30, 63, 20}});
    if (c.kernel >= 0) s.push_back({"Kernel Block #", static_cast<uint32_t>(c.kernel)});
    StartJob(0x11c, g, {{{3}, {}, {}, {}}}, 64, s);
    for (uint32_t b : c.magic) {
      const size_t at = size_t{b} * g.BlockBytes();  // page 0
      m_Image[at + 1] = 0xED;
      m_Image[at + 2] = 0xAC;
      m_Image[at + 3] = 0xA1;
    }
    m_Host.SetImage(m_Image);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    if (c.error != nullptr) {
      const sim::HostError e = Raised([&] { Program(); });
      EXPECT_EQ(e.code, 552u);
      EXPECT_EQ(e.text, c.error);
      Destroy();
      continue;
    }
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    EXPECT_EQ(Nand(0).PageBytes(1, 0), ImagePage(1, 0));
    EXPECT_EQ(Nand(0).PageBytes(4, 0), ImagePage(3, 0));  // block 3 skipped on DUT0
    if (c.kernel >= 0) {
      EXPECT_EQ(Nand(0).PageBytes(11, 0), ImagePage(10, 0));
      // An image whose kernel block lost its magic since fails the verify.
      m_Image[size_t{10} * g.BlockBytes() + 2] = 0x00;
      m_Host.SetImage(m_Image);
      const sim::HostError e = Raised([&] { Verify(); });
      EXPECT_EQ(e.code, 552u);
      EXPECT_EQ(e.text, "UBL magic number not found in image block 10");
    }
    Destroy();
  }
}

TEST_F(NfcTableJob, RefusedSettings) {
  struct Case {
    uint32_t scheme;
    Geometry geo;
    std::vector<Part> parts;
    const char* text;
  } cases[] = {
      {0xdc, kX8, {{0, 99, 90}, {kUnmapped, kUnmapped, 0}, {200, 299, 10}}, "Partition overlap."},
      {0xdc, kX8, {{0, 99, 90}, {90, 199, 10}}, "Partition overlap."},
      {0xdc, kX8, {{0, 99, 101}}, "Partition length exceeds partition size."},
      {0xdc, kX8, {{50, 40, 1}}, "Partition Start address exceeds end address."},
      {0xdc, kX8, {{0, 1025, 1}}, "Partition End Address exceeds device size."},
      {0x10e, kX8, {{0, 99, 90}, {100, 1020, 10}}, "There are no enough blocks for BBTs."},
      {0xad, kBig, {{0, 99, 90}}, "Device geometry not supported by the BB-table page."},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(c.scheme, c.geo, {}, 16, QmpTable(c.parts)); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

}  // namespace
