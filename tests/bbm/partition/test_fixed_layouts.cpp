// The fixed-layout partition schemes: Nettaro's three areas, the mixed-style boot and file-system
// partitions, MTK's byte-sized partitions, and the XOR-remapped QMP table; where each socket's
// blocks land in real jobs, the failures, and the refused settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/partition/BBMgr_QX410_Broadcom.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/test_bbm_fixture.h"

namespace {

using namespace partition_test;

// The skip walk from `from`: logical l moved past the bad blocks in [from, l], repeatedly.
uint32_t WalkFrom(const std::vector<uint32_t>& bad, uint32_t from, uint32_t l) {
  uint32_t low = from, p = l;
  for (;;) {
    uint32_t n = 0;
    for (uint32_t b : bad) n += b >= low && b <= p ? 1u : 0u;
    if (n == 0) return p;
    low = p + 1;
    p += n;
  }
}
std::set<uint32_t> Deselected(sim::SimHost& host, uint32_t blocks) {
  std::set<uint32_t> out;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (!host.SectorSelGet(1, b)) out.insert(b);
  }
  return out;
}
std::vector<int> FailedSockets(sim::SimHost& host) {
  std::vector<int> out;
  for (int s = 1; s <= 4; ++s) {
    if (host.SocketFailed(s)) out.push_back(s);
  }
  return out;
}

const Geometry k1024{1024, 2, 8, 2, 16};  // this build's block count, small pages

class FixedJob : public PartitionJob {
 protected:
  FixedJob() { m_MaxBad = 20; }
};

// ---- Nettaro MultiPartition ----

Settings Nettaro(uint32_t bootMax, uint32_t tokensMax, uint32_t tokens, uint32_t os) {
  return {{"NMP: BootCode Parition MaxBB", bootMax},
          {"NMP: Tokens Parition MaxBB", tokensMax},
          {"NMP: Tokens Parition Physical Block starts", tokens},
          {"NMP: OS Image Parition Physical Block starts", os}};
}

TEST_F(FixedJob, NettaroAreasPushDataOnlyWithinThemselves) {
  const BadLists bad = {{{20}, {5, 20}, {17, 96, 97, 1023}, {100, 101, 500}}};
  StartJob(0x5d, k1024, bad, 1024, Nettaro(2, 3, 20, 100));
  EXPECT_EQ(Deselected(m_Host, 1024), (std::set<uint32_t>{18, 19, 97, 98, 99}));
  EXPECT_EQ(m_Alg->m_bb_mgr_p->NumBlocksProgGet(), 1024u - 20 + 5);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(21, phys);
  EXPECT_EQ(phys[0], 22u);  // bad 20 moves it
  EXPECT_EQ(phys[1], 22u);  // bad 5 (boot area) does not move it further
  EXPECT_EQ(phys[2], 21u);
  // A reserve block is the last block that is good on every socket.
  m_Alg->m_bb_mgr_p->BlockNumTranslate(18, phys);
  for (uint32_t p : phys) EXPECT_EQ(p, 1022u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  auto where = [&](uint32_t dut, uint32_t l) {
    if ((l >= 18 && l < 20) || (l >= 97 && l < 100)) return kUnmapped;
    const uint32_t area = l < 20 ? 0 : l < 100 ? 20 : 100;
    return WalkFrom(bad[dut], area, l);
  };
  ExpectDevices(1009, [&](uint32_t dut, uint32_t l) { return l < 1009 ? where(dut, l) : kUnmapped; });
  // Each socket read alone: the read covers the 1009 blocks programmed, the reserve blocks read
  // the last block good on every socket (erased).
  ExpectReadBack(
      [&](uint32_t dut, uint32_t l) {
        if (l >= 1009) return kUnmapped;
        if ((l >= 18 && l < 20) || (l >= 97 && l < 100)) return 1022u;
        return where(dut, l);
      },
      [&](uint32_t dut, uint32_t l) { return l < 1009 ? where(dut, l) : kUnmapped; });
}

TEST_F(FixedJob, NettaroReservesWithoutACommonGoodBlockAboveTheDataReadNothing) {
  // Fifteen bad blocks at the top of DUT 0: the last block good on every socket (1008) lies inside
  // the 1009 programmed blocks, so no block is left for the reserves. They hold no data: the job
  // programs and verifies, and each socket reads back with the reserves empty.
  std::vector<uint32_t> top;
  for (uint32_t b = 1009; b < 1024; ++b) top.push_back(b);
  const BadLists bad = {{top, {}, {}, {}}};
  StartJob(0x5d, k1024, bad, 1024, Nettaro(2, 3, 20, 100));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(98, phys);
  for (uint32_t p : phys) EXPECT_EQ(p, kUnmapped);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  auto reserve = [](uint32_t l) { return (l >= 18 && l < 20) || (l >= 97 && l < 100); };
  auto where = [&](uint32_t dut, uint32_t l) {
    if (l >= 1009 || reserve(l)) return kUnmapped;
    return WalkFrom(bad[dut], l < 20 ? 0 : l < 100 ? 20 : 100, l);
  };
  ExpectDevices(1024, where);
  ExpectReadBack(where, where);
}

TEST_F(FixedJob, NettaroCountsEachAreasBadBlocksInThatArea) {
  struct Case {
    BadLists bad;
    std::string line;  // for DUT 0 (socket 4)
  } cases[] = {
      // Bad 20, 50, 60, 70 all lie in the tokens area: four for a reserve of three. Counted as
      // boot (20) and tokens (50, 60, 70) they would pass, and logical 96 would land on block 100,
      // the OS area's first block, which logical 100 takes too.
      {{{{20, 50, 60, 70}, {}, {}, {}}}, "There are too many bad blocks#4 in tokens partition on DUT4 \n"},
      // Three bad blocks in the boot area, two reserved.
      {{{{3, 8, 19}, {}, {}, {}}}, "There are too many bad blocks#3 in bootcode partition on DUT4 \n"},
  };
  for (const Case& c : cases) {
    StartJob(0x5d, k1024, c.bad, 1024, Nettaro(2, 3, 20, 100));
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{4}));
    Destroy();
    m_Host.ResetSockets();
  }
  // A bad block exactly at the tokens start uses up one tokens reserve block.
  StartJob(0x5d, k1024, {{{20, 30, 40}, {}, {}, {}}}, 1024, Nettaro(0, 3, 20, 100));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
}

TEST_F(FixedJob, NettaroStopsWhenNoSocketIsLeft) {
  const std::vector<uint32_t> b = {3, 8, 19};
  StartJob(0x5d, k1024, {{b, b, b, b}}, 1024, Nettaro(2, 3, 20, 100));
  const sim::HostError e = Raised([&] { m_Alg->PowerUp(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "unexpected number or position of bad blocks see eventlog");
  EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(FixedJob, NettaroRefusals) {
  struct Case {
    Settings settings;
    const char* text;
  } cases[] = {
      {{Nettaro(2, 3, 20, 100)[1], Nettaro(2, 3, 20, 100)[2], Nettaro(2, 3, 20, 100)[3]},
       "Missed Special Feature 'NMP: BootCode Parition MaxBB'"},
      {{Nettaro(2, 3, 20, 100)[0], Nettaro(2, 3, 20, 100)[2], Nettaro(2, 3, 20, 100)[3]},
       "Missed Special Feature 'NMP: Tokens Parition MaxBB'"},
      {{Nettaro(2, 3, 20, 100)[0], Nettaro(2, 3, 20, 100)[1], Nettaro(2, 3, 20, 100)[3]},
       "Missed NMP: Tokens Parition Physical Block starts'"},
      {{Nettaro(2, 3, 20, 100)[0], Nettaro(2, 3, 20, 100)[1], Nettaro(2, 3, 20, 100)[2]},
       "Missed NMP: OS Image Parition Physical Block starts'"},
      {Nettaro(21, 3, 20, 100), "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
      {Nettaro(2, 80, 20, 100), "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
      // Areas out of order (the tokens area size would wrap) or an OS area beyond the device.
      {Nettaro(2, 3, 100, 20),
       "ERROR: m_dwTokensPhyStartBlock<m_dwOSImagePhyStartBlock<m_dev_blocks required"},
      {Nettaro(2, 3, 20, 1024),
       "ERROR: m_dwTokensPhyStartBlock<m_dwOSImagePhyStartBlock<m_dev_blocks required"},
  };
  for (const Case& c : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(0x5d, k1024, {}, 1024, c.settings); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_EQ(e.text, c.text);
    Destroy();
  }
}

// ---- Mixed style Multiple Partition ----

TEST_F(FixedJob, MixedStyleBootAndFileSystemPartitions) {
  const BadLists bad = {{{}, {2, 3}, {9, 10, 500}, {5, 6, 7, 8}}};
  StartJob(0xcb, k1024, bad, 1024, {{"Talvero FileSystem Partition Length", 900}});
  EXPECT_EQ(Deselected(m_Host, 1024), [] {
    std::set<uint32_t> s;
    for (uint32_t b = 904; b < 1024; ++b) s.insert(b);
    return s;
  }());
  // The warning of Initialize, cut into pieces of the event log.
  m_Host.ClearEventLog();
  m_Alg->m_bb_mgr_p->Initialize();
  std::string log;
  for (const std::string& l : Log()) log += l;
  EXPECT_EQ(log,
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
            "function under 16bit mode.\n");
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  auto walk = [&](uint32_t dut, uint32_t l) {
    return l < 4 ? KthGoodFrom(bad[dut], 0, l) : KthGoodFrom(bad[dut], 8, l - 4);
  };
  ExpectDevices(1024, [&](uint32_t dut, uint32_t l) { return l < 904 ? walk(dut, l) : kUnmapped; });
  // Each socket read alone: the blocks behind the file system's data read the blocks its walk goes
  // on to (erased), as far as the device reaches.
  ExpectReadBack(walk, [&](uint32_t dut, uint32_t l) { return l < 904 ? walk(dut, l) : kUnmapped; });
}

TEST_F(FixedJob, MixedStyleTolerances) {
  struct Case {
    uint32_t length;
    std::vector<uint32_t> bad;  // DUT 1 (socket 3)
    std::string line;
  } cases[] = {
      {900, {1, 2, 3, 4, 5}, "Not enough blocks in partition 0 on skt 3 \n"},
      // Spare room 6 (1016 blocks - 1010): seven bad blocks would push the last data blocks
      // past the device end; the device's maximum (20) is no bound here.
      {1010, {100, 200, 300, 400, 500, 600, 700}, "Not enough blocks in partition 1 on skt 3 \n"},
      {1010, {100, 200, 300, 400, 500, 600}, ""},
  };
  for (const Case& c : cases) {
    StartJob(0xcb, k1024, {{{}, c.bad, {}, {}}}, 1024, {{"Talvero FileSystem Partition Length", c.length}});
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    if (c.line.empty()) {
      EXPECT_TRUE(m_Host.FailReports().empty());
      uint32_t phys[4];
      m_Alg->m_bb_mgr_p->BlockNumTranslate(1013, phys);  // the last data block
      EXPECT_EQ(phys[1], 1023u);
    } else {
      EXPECT_TRUE(Logged(c.line)) << c.line;
      EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{3}));
    }
    Destroy();
    m_Host.ResetSockets();
  }
  m_Host.Clear();
  const sim::HostError e = Raised([&] {
    StartJob(0xcb, k1024, {}, 1024, {{"Talvero FileSystem Partition Length", 1017}});
  });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Talvero FileSystem Partition Length exceeds the file-system partition.");
}

// ---- MTK_MTD_MP ----

TEST_F(FixedJob, MtkPartitionsBackToBackInTheImage) {
  const Geometry g{64, 2, 8, 2, 16};
  m_MaxBad = 8;
  const uint32_t bb = g.pages * g.main * 2;  // main bytes of one block
  const BadLists bad = {{{}, {1, 11}, {12}, {5, 6}}};
  StartJob(0xd5, g, bad, 64,
           {{"Partition 0 Physical Start", 0},
            {"Partition 0 Data Size", 3 * bb},
            {"Partition 1 Physical Start", 10 * bb},
            {"Partition 1 Data Size", 5 * bb}});
  std::set<uint32_t> want;
  for (uint32_t b = 8; b < 64; ++b) want.insert(b);
  EXPECT_EQ(Deselected(m_Host, 64), want);
  m_Host.ClearEventLog();
  m_Alg->m_bb_mgr_p->Initialize();
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#3\n",
                       "Partition #1: PhyStartBlock#10, DataStartBlock#3, DataBlocks#5\n",
                       "Please note data blocks should be continuously allocated, NO padding data!!!!\n",
                       "Please note FW >= 5.35.00 required!!!!\n",
                   }));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(3, phys);
  EXPECT_EQ(phys[0], 10u);
  EXPECT_EQ(phys[1], 12u);  // bad 1 moves 10 to 11, bad 11 moves it on to 12
  EXPECT_EQ(phys[3], 12u);  // 5 and 6 lie in partition 0's range and still count
  // A block outside every partition has no block on any socket.
  m_Alg->m_bb_mgr_p->BlockNumTranslate(8, phys);
  for (uint32_t p : phys) EXPECT_EQ(p, kUnmapped);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  auto where = [&](uint32_t dut, uint32_t l) {
    if (l < 3) return WalkFrom(bad[dut], 0, l);
    if (l < 8) return WalkFrom(bad[dut], 0, 10 + l - 3);
    return kUnmapped;
  };
  ExpectDevices(64, where);
  // Each socket read alone: the partitions' data come back, the image blocks behind them belong
  // to no partition and read nothing (the read does not stop there).
  ExpectReadBack(where, where);
}

TEST_F(FixedJob, MtkRefusesPartialBlocks) {
  const Geometry g{64, 2, 8, 2, 16};
  const uint32_t bb = g.pages * g.main * 2;
  const std::pair<Settings, const char*> cases[] = {
      {{{"Partition 0 Physical Start", 0}, {"Partition 0 Data Size", 3 * bb + 2}},
       "'Partition 0 Data Size' is not a whole number of blocks"},
      {{{"Partition 3 Physical Start", bb / 2}},
       "'Partition 3 Physical Start' is not a whole number of blocks"},
  };
  for (const auto& [s, text] : cases) {
    m_Host.Clear();
    const sim::HostError e = Raised([&] { StartJob(0xd5, g, {}, 64, s); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, text);
    Destroy();
  }
}

// ---- BroadCom XOR Remapping ----

const Geometry kBuild{1024, 64, 1024, 32, 16};  // 128 MiB main area: r <-> r XOR 992

TEST_F(FixedJob, XorRemappingExchangesBlocksWith992) {
  const std::vector<Part> parts = {{0, 9, 8}, {32, 41, 8}};
  // Physical 993 is remapped 1, physical 965 remapped 37.
  const BadLists bad = {{{}, {993}, {965, 966}, {}}};
  StartJob(0x56, kBuild, bad, 42, QmpTable(parts));
  auto* s = dynamic_cast<BBMgr_QX410_Broadcom*>(m_Alg->m_bb_mgr_p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_dwStartOffset, 0x18000000u);
  for (uint32_t r : {0u, 31u, 32u, 992u, 5u}) EXPECT_EQ(s->ToPhysical(r), r ^ 992u) << r;
  EXPECT_EQ(s->ToRemapped(5), 997u);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  auto remapped = [&](uint32_t dut) {
    std::vector<uint32_t> r;
    for (uint32_t b : bad[dut]) r.push_back(b ^ 992u);
    return r;
  };
  auto where = [&](uint32_t dut, uint32_t l) {
    const uint32_t r = QmpPhys(parts, remapped(dut), l);
    return r == kUnmapped ? kUnmapped : r ^ 992u;
  };
  ExpectDevices(42, where);
  // Each socket read alone: the spare room reads the remapped blocks the walk goes on to, the
  // blocks between the partitions nothing.
  ExpectReadBack(
      [&](uint32_t dut, uint32_t l) {
        const uint32_t r = QmpReadPhys(parts, remapped(dut), l);
        return r == kUnmapped ? kUnmapped : r ^ 992u;
      },
      where);
}

TEST_F(FixedJob, XorRemappingBadPhysical5IsRemapped997) {
  StartJob(0x56, kBuild, {{{5}, {}, {}, {}}}, 1, QmpTable({{990, 999, 8}}));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  auto* s = dynamic_cast<BBMgr_QX410_Broadcom*>(m_Alg->m_bb_mgr_p);
  EXPECT_EQ(s->m_remap_bad[0], (std::vector<uint32_t>{997}));
  uint32_t phys[4];
  s->BlockNumTranslate(996, phys);
  EXPECT_EQ(phys[0], 996u ^ 992u);
  s->BlockNumTranslate(997, phys);
  EXPECT_EQ(phys[0], 998u ^ 992u);  // remapped 997 is bad: the data moves on to remapped 998
  EXPECT_EQ(phys[1], 997u ^ 992u);
}

class XorInit : public bbm_test::BbmTest {
 protected:
  // A device of `blocks` blocks of `pages` pages of `mainWords` 16-bit words.
  sim::HostError Refused(uint32_t blocks, uint32_t pages, uint32_t mainWords,
                         const std::vector<Part>& parts) {
    for (const auto& kv : QmpTable(parts)) host.SetValue(kv.first, kv.second);
    host.SetSectorCount(blocks);
    return bbm_test::Raised([&] {
      MakeInitialized<BBMgr_QX410_Broadcom>(
          {blocks, blocks, pages, 20, mainWords, 32, &host, 16, 0, 0, 0, 0, 0});
    });
  }
};

TEST_F(XorInit, DeviceSizes) {
  // 64 MiB: every block would map past the device end.
  sim::HostError e = Refused(512, 64, 1024, {{0, 9, 8}});
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Device size is not supported by the XOR remapping.");
  // 1 GiB: offset 0; a partition from block 4096 on lies beyond the 512-MiB window.
  e = Refused(8192, 64, 1024, {{0, 9, 8}, {4096, 4105, 8}});
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Partition Start is outside the XOR remapping window.");
  // 256 MiB: offset 0x10000000, every block exchanged with another one of the device.
  for (const auto& kv : QmpTable({{0, 9, 8}})) host.SetValue(kv.first, kv.second);
  host.SetSectorCount(2048);
  auto* s = MakeInitialized<BBMgr_QX410_Broadcom>({2048, 2048, 64, 20, 1024, 32, &host, 16, 0, 0, 0, 0, 0});
  EXPECT_EQ(s->m_dwStartOffset, 0x10000000u);
  EXPECT_EQ(s->ToPhysical(0), 2016u);
  EXPECT_EQ(s->ToRemapped(2016), 0u);
}

}  // namespace
