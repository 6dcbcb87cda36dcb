// Verify and read through the simulated board and four simulated devices, each with bad blocks of
// its own, on the standard path (a plain FPGA: the processor reads, the FPGA compares on the gang
// port) and on the state-machine path (FPGAs with and without bit-error records): the round trip
// of an image, bit errors tolerated per page, per sector and per block with the exact lines, the
// sampled pages of "Verify Level", on-chip ECC, the scheme's own page data and blocks, time-outs
// and stop requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"
#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::Raised;
using stdnand_test::StdNandSchemeTest;
using AT = AlgorithmTypes;

constexpr uint32_t kSkipScheme = 1;       // "Skip Bad Blocks"
constexpr uint32_t kTestScheme = 0xF0B2;  // the test scheme below

enum class PATH_E { STD, SM, SM_NIBBLE };

const char* PathName(PATH_E p) {
  switch (p) {
    case PATH_E::STD:
      return "Std";
    case PATH_E::SM:
      return "Sm";
    case PATH_E::SM_NIBBLE:
      return "SmNibble";
  }
  return "?";
}

sim::SimBoardConfig BoardFor(PATH_E p, uint64_t smReadyTimeoutNs = 0) {
  sim::SimBoardConfig c = p == PATH_E::STD ? stdnand_test::PlainFpgaBoard() : sim::SimBoardConfig{};
  if (p == PATH_E::SM_NIBBLE) {
    c.m_FpgaVersion = 0xF110;  // accelerated, bit errors in one nibble per DUT, no records
  }
  if (smReadyTimeoutNs != 0) c.m_SmReadyTimeoutNs = smReadyTimeoutNs;
  return c;
}

struct Geometry {
  uint32_t blocks, pages, main, spare;
  uint32_t width = 16;
  uint32_t PageBytes() const { return (main + spare) * width / 8; }
  uint32_t BlockBytes() const { return pages * PageBytes(); }
};
constexpr Geometry kSmall{16, 8, 64, 8};
constexpr Geometry kSmall8{16, 8, 64, 8, 8};
constexpr Geometry kLevelGeo{16, 64, 64, 8};
constexpr Geometry kSectorGeo{16, 4, 1024, 32};  // 2,048 main bytes: four 512-byte sectors

// Factory bad blocks of DUTs 0..3 (sockets 4..1): all different (block 0 must be good).
const std::array<std::vector<uint32_t>, 4> kBad = {{{1}, {2, 5}, {}, {3, 7}}};

// Logical block l of a DUT lies on its (l+1)-th good block.
uint32_t PhysOf(uint32_t dut, uint32_t logical) {
  return stdnand_test::SkipPhysOf(kBad[dut], 64, logical);
}

// Asymmetric data (see AsymmetricImage) of `blocks` blocks.
std::vector<uint8_t> MakeImage(const Geometry& g, uint32_t blocks, uint32_t seed) {
  return stdnand_test::AsymmetricImage(static_cast<size_t>(blocks) * g.BlockBytes(), g.PageBytes(),
                                       g.main * g.width / 8, seed);
}

// A skip scheme whose block allowance, on-chip ECC and page data the tests choose.
class VerifyScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  using BBMgr_Skip::BlockNumTranslate;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<VerifyScheme>(p); }
  static bool Query(BB_SUPPORT_QUERY_E query, void** out) {
    return BBSchemeAnswer(query, out, "Verify test scheme", "test_stdnand_verify", kTestScheme, &Construct);
  }

  int TotallyErrorBitsAllowedInBlock(int) override { return s_BlockAllowance; }
  int QueryExpOnChipECCState(int blk) override { return blk == s_EccBlock ? 1 : 0; }

  // With s_Special: logical block 1 page 2 only for DUTs 0 and 2, each its own data, page 3 no
  // data at all; logical block 3 page 2 no data.
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
    if (!s_Special) return;
    if (blk == 1 && page == 2) {
      for (uint32_t d : {0u, 2u}) {
        s_PerDut[d].assign(m_page_sz_bytes, 0);
        for (uint32_t k = 0; k < m_page_sz_bytes; ++k) s_PerDut[d][k] = static_cast<uint8_t>(k * (d + 3) + d);
        for (uint32_t k = m_mainarea_sz_bytes; k < m_mainarea_sz_bytes + 8; ++k) s_PerDut[d][k] = 0xFF;
      }
      mode = DATA_MODE_PER_DUT;
      data[0] = s_PerDut[0].data();
      data[1] = nullptr;
      data[2] = s_PerDut[2].data();
      data[3] = nullptr;
    } else if ((blk == 1 && page == 3) || (blk == 3 && page == 2)) {
      data[0] = data[1] = data[2] = data[3] = nullptr;
    }
  }

  // With s_Special: logical block 2 unmapped on DUT 1, outside the device on DUT 3.
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
    BBMgr_Skip::BlockNumTranslate(logical, phys);
    if (logical != 2 || !s_Special) return;
    phys[1] = NO_BLOCK;
    phys[3] = m_dev_blocks + 3;
  }

  static inline int s_BlockAllowance = -1;
  static inline int s_EccBlock = -1;
  static inline bool s_Special = false;
  static inline std::array<std::vector<uint8_t>, 4> s_PerDut;
};

struct Flip {
  uint32_t dut, logical, page, word;
  uint16_t mask;
};

struct Rep {
  uint8_t mask;
  uint32_t address;
  bool operator==(const Rep&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rep& r) {
  return os << "{mask 0x" << std::hex << static_cast<int>(r.mask) << ", address 0x" << r.address << std::dec
            << "}";
}

struct JobOptions {
  Geometry geo = kSmall;
  uint32_t imageBlocks = 12;
  uint32_t scheme = kSkipScheme;
  std::vector<std::pair<std::string, uint32_t>> settings;
  // Device timings: tPROG and tR of every DUT, tR of one DUT (0: the defaults).
  uint64_t progNs = 0;
  uint64_t readNs = 0;
  int slowDut = -1;
  uint64_t slowReadNs = 0;
};

class VerifyTest : public StdNandSchemeTest {
 protected:
  explicit VerifyTest(PATH_E path, uint64_t smReadyTimeoutNs = 0)
      : StdNandSchemeTest(&VerifyScheme::Query, BoardFor(path, smReadyTimeoutNs)), m_Path(path) {}

  void SetUp() override {
    StdNandSchemeTest::SetUp();
    VerifyScheme::s_BlockAllowance = -1;
    VerifyScheme::s_EccBlock = -1;
    VerifyScheme::s_Special = false;
  }

  // Devices, algorithm, settings and image; power-up with the initial scan; the image programmed.
  void StartJob(const JobOptions& o) {
    m_Geo = o.geo;
    m_ImageBlocks = o.imageBlocks;
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = sim::SimNandConfig::Small(o.geo.width);
      c.m_Blocks = o.geo.blocks;
      c.m_PagesPerBlock = o.geo.pages;
      c.m_MainWords = o.geo.main;
      c.m_SpareWords = o.geo.spare;
      for (uint32_t b : kBad[i]) c.AddFactoryBad(b);
      if (o.progNs != 0) c.m_Timings.m_ProgramNs = o.progNs;
      if (o.readNs != 0) c.m_Timings.m_ReadNs = o.readNs;
      if (static_cast<int>(i) == o.slowDut) c.m_Timings.m_ReadNs = o.slowReadNs;
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(c);
      m_Board.SetDevice(i, m_Nand[i].get());
    }
    m_Host.SetValue("Bad block handling type", o.scheme);
    for (const auto& s : o.settings) m_Host.SetValue(s.first, s.second);
    m_Image = MakeImage(o.geo, o.imageBlocks, 5);
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(o.geo.blocks, o.geo.pages, o.geo.main, o.geo.spare,
                                       static_cast<uint8_t>(o.geo.width)));
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
    ASSERT_EQ(m_Alg->Program(w), 0u);
    ASSERT_TRUE(m_Host.FailReports().empty());
    m_Host.ClearEventLog();
    m_Rt.ClearDebugText();
  }

  uint32_t Verify() {
    ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
    return m_Alg->Verify(w);
  }

  // Reads the image back from one socket (DUT index dut) alone.
  std::vector<uint8_t> ReadSocket(uint32_t dut, uint32_t* result) {
    return ReadSocketAlone(dut, m_Image.size(), m_Geo.BlockBytes(), result);
  }

  void AddFlips(const std::vector<Flip>& flips) {
    for (const Flip& f : flips)
      Nand(f.dut).AddBitFlip(sim::SimBitFlip{PhysOf(f.dut, f.logical), f.page, f.word, f.mask, true});
  }

  // The verify reports, all with operation VERIFY.
  std::vector<Rep> Reports() {
    std::vector<Rep> v;
    for (const auto& r : m_Host.FailReports()) {
      EXPECT_EQ(r.op, AT::VERIFY);
      v.push_back(Rep{r.dut_mask, r.address});
    }
    return v;
  }

  // The event-log lines about bit errors, in order.
  std::vector<std::string> BitErrorLines() const {
    std::vector<std::string> v;
    for (const std::string& l : m_Host.EventLog()) {
      if (l.rfind("Verify blk", 0) == 0 || l.rfind("Dut#", 0) == 0) v.push_back(l);
    }
    return v;
  }

  // The blocks a device was asked to read (page reads: 0x00 and a full address) in its trace.
  std::set<uint32_t> BlocksRead(uint32_t dut) {
    std::set<uint32_t> blocks;
    const auto& t = Nand(dut).Trace();
    for (size_t k = 0; k + 4 < t.size(); ++k) {
      if (t[k].m_Kind != sim::NAND_CYCLE_E::COMMAND || t[k].m_Value != 0x00) continue;
      if (t[k + 1].m_Kind != sim::NAND_CYCLE_E::ADDRESS) continue;
      const uint32_t row = t[k + 3].m_Value | t[k + 4].m_Value << 8;
      blocks.insert(row / m_Geo.pages);
    }
    return blocks;
  }

  PATH_E m_Path;
  Geometry m_Geo = kSmall;
  uint32_t m_ImageBlocks = 0;
  std::vector<uint8_t> m_Image;
};

class VerifySm : public VerifyTest {
 protected:
  VerifySm() : VerifyTest(PATH_E::SM) {}
};

class VerifyByPath : public VerifyTest, public ::testing::WithParamInterface<PATH_E> {
 protected:
  VerifyByPath() : VerifyTest(GetParam()) {}
};

const auto kTwoPaths = ::testing::Values(PATH_E::STD, PATH_E::SM);
auto PathParamName = [](const auto& info) { return std::string(PathName(info.param)); };

// ---- The round trip ----

struct RoundTripCase {
  PATH_E path;
  uint32_t width;
};

class VerifyRoundTrip : public VerifyTest, public ::testing::WithParamInterface<RoundTripCase> {
 protected:
  VerifyRoundTrip() : VerifyTest(GetParam().path) {}
};

TEST_P(VerifyRoundTrip, ProgramVerifyReadGivesBackTheImageInEverySocket) {
  JobOptions o;
  if (GetParam().width == 8) o.geo = kSmall8;
  StartJob(o);
  EXPECT_EQ(m_Alg->m_nand_hw_p->SpeedUpInstalled(), GetParam().path != PATH_E::STD);
  TraceAll();
  m_Alg->m_StateFlags = static_cast<uint8_t>(m_Alg->m_StateFlags | 2u);

  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  EXPECT_TRUE(BitErrorLines().empty());
  EXPECT_EQ(m_Alg->m_StateFlags & 2u, 0u);  // nothing left waiting for its verify
  EXPECT_EQ(m_Board.Stats().m_SmCompares > 0, GetParam().path != PATH_E::STD);

  // Every page read is 0x00, the address, 0x30: no status poll between the address and 0x30.
  const auto& t = Nand(3).Trace();
  uint32_t reads = 0;
  for (size_t k = 0; k + 5 < t.size(); ++k) {
    if (t[k].m_Kind != sim::NAND_CYCLE_E::COMMAND || t[k].m_Value != 0x00) continue;
    if (t[k + 1].m_Kind != sim::NAND_CYCLE_E::ADDRESS) continue;
    const uint32_t row = t[k + 3].m_Value | t[k + 4].m_Value << 8;
    if (row == 0) continue;  // the resets' return to read mode, and block 0 page 0
    ++reads;
    EXPECT_EQ(t[k + 5].m_Kind, sim::NAND_CYCLE_E::COMMAND) << "read of row " << row;
    EXPECT_EQ(t[k + 5].m_Value, 0x30u) << "read of row " << row;
  }
  EXPECT_EQ(reads, m_ImageBlocks * m_Geo.pages - 1);

  // Each socket's own copy, around its own bad blocks, reads back as the image.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    uint32_t r = 99;
    const std::vector<uint8_t> back = ReadSocket(dut, &r);
    EXPECT_EQ(r, 0u) << "DUT " << dut;
    EXPECT_TRUE(back == m_Image) << "DUT " << dut;
  }
  EXPECT_TRUE(m_Host.FailReports().empty());
  EXPECT_EQ(m_Host.CmdPhaseCalls(1), m_Host.CmdPhaseCalls(2));
  EXPECT_GE(m_Host.CmdPhaseCalls(2), 4 * m_ImageBlocks * m_Geo.pages);
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyRoundTrip,
                         ::testing::Values(RoundTripCase{PATH_E::STD, 16}, RoundTripCase{PATH_E::SM, 16},
                                           RoundTripCase{PATH_E::SM_NIBBLE, 16},
                                           RoundTripCase{PATH_E::STD, 8}, RoundTripCase{PATH_E::SM, 8}),
                         [](const auto& info) {
                           return std::string(PathName(info.param.path)) + "_x" +
                                  std::to_string(info.param.width);
                         });

// ---- Bit-error tolerance ----

struct ToleranceCase {
  const char* name;
  PATH_E path;
  uint32_t width;
  int pageAllowed;   // "Error bits allowed in one page"; -1: not set
  int blockAllowed;  // the scheme's block allowance; -1: no limit
  std::vector<Flip> flips;
  std::vector<Rep> reports;
  std::vector<std::string> lines;
  std::string debug;  // a debug line that must appear (empty: none)
};

class VerifyTolerance : public VerifyTest, public ::testing::WithParamInterface<ToleranceCase> {
 protected:
  VerifyTolerance() : VerifyTest(GetParam().path) {}
};

TEST_P(VerifyTolerance, SocketsWithinTheAllowancePassOthersAreReported) {
  const ToleranceCase& c = GetParam();
  JobOptions o;
  if (c.width == 8) o.geo = kSmall8;
  if (c.pageAllowed >= 0) o.settings.emplace_back("Error bits allowed in one page", c.pageAllowed);
  if (c.blockAllowed >= 0) {
    o.scheme = kTestScheme;
    VerifyScheme::s_BlockAllowance = c.blockAllowed;
  }
  StartJob(o);
  AddFlips(c.flips);

  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Reports(), c.reports);
  EXPECT_EQ(BitErrorLines(), c.lines);
  if (!c.debug.empty()) {
    EXPECT_NE(m_Rt.DebugText().find(c.debug), std::string::npos) << m_Rt.DebugText();
  }
  for (const Rep& r : c.reports) {
    for (uint32_t dut = 0; dut < 4; ++dut) {
      if ((r.mask & (1u << dut)) != 0) {
        EXPECT_TRUE(m_Host.SocketFailed(4 - static_cast<int>(dut)));
      }
    }
  }
}

// Three single-bit errors of DUT 1 (socket 3) in logical block 2, page 1.
const std::vector<Flip> kThreeBits = {{1, 2, 1, 5, 0x0001}, {1, 2, 1, 9, 0x0100}, {1, 2, 1, 20, 0x8000}};

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyTolerance,
    ::testing::Values(
        ToleranceCase{"SmOneBitWithinPageAllowance",
                      PATH_E::SM,
                      16,
                      2,
                      -1,
                      {{1, 2, 1, 5, 0x0001}},
                      {},
                      {},
                      "Verify blk 2 page 1 - pass Skt3 (1 bit-errors)\n"},
        ToleranceCase{
            "StdOneBitWithinPageAllowance", PATH_E::STD, 16, 2, -1, {{1, 2, 1, 5, 0x0001}}, {}, {}, ""},
        ToleranceCase{"SmThreeBitsBeyondPageAllowance",
                      PATH_E::SM,
                      16,
                      2,
                      -1,
                      kThreeBits,
                      {{0x2, 0x2001}},
                      {"Verify blk 2 page 1 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 2\n"},
                      ""},
        ToleranceCase{"SmNibbleThreeBitsBeyondPageAllowance",
                      PATH_E::SM_NIBBLE,
                      16,
                      2,
                      -1,
                      kThreeBits,
                      {{0x2, 0x2001}},
                      {"Verify blk 2 page 1 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 2\n"},
                      ""},
        ToleranceCase{"StdThreeBitsBeyondPageAllowance",
                      PATH_E::STD,
                      16,
                      2,
                      -1,
                      kThreeBits,
                      {{0x2, 0x2001}},
                      {"Verify blk 2 page 1 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 2\n",
                       "Dut#1 found ErrorBits#3 till byte#20 (in one page), block=#2, page=#1\n"},
                      ""},
        ToleranceCase{"StdX8ThreeBitsBeyondPageAllowance",
                      PATH_E::STD,
                      8,
                      2,
                      -1,
                      {{1, 2, 1, 5, 0x01}, {1, 2, 1, 9, 0x10}, {1, 2, 1, 20, 0x80}},
                      {{0x2, 0x2001}},
                      {"Verify blk 2 page 1 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 2\n",
                       "Dut#1 found ErrorBits#3 till byte#20 (in one page), block=#2, page=#1\n"},
                      ""},
        ToleranceCase{"SmX8ThreeBitsBeyondPageAllowance",
                      PATH_E::SM,
                      8,
                      2,
                      -1,
                      {{1, 2, 1, 5, 0x01}, {1, 2, 1, 9, 0x10}, {1, 2, 1, 20, 0x80}, {2, 2, 1, 3, 0x02}},
                      {{0x2, 0x2001}},
                      {"Verify blk 2 page 1 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 2\n"},
                      "Verify blk 2 page 1 - pass Skt2 (1 bit-errors)\n"},
        ToleranceCase{"SmNoAllowanceOneBit",
                      PATH_E::SM,
                      16,
                      -1,
                      -1,
                      {{1, 2, 1, 5, 0x0001}},
                      {{0x2, 0x2001}},
                      {"Verify blk 2 page 1 - fail Skt3 (1 bit-errors) - PageErrorBitsAllowed 0\n"},
                      ""},
        ToleranceCase{
            "StdNoAllowanceOneBit", PATH_E::STD, 16, -1, -1, {{1, 2, 1, 5, 0x0001}}, {{0x2, 0x2001}}, {}, ""},
        // The last page of a block: its compare is collected once, after the block.
        ToleranceCase{"SmLastPageOfBlockReportedOnce",
                      PATH_E::SM,
                      16,
                      -1,
                      -1,
                      {{3, 4, 7, 0, 0x0010}},
                      {{0x8, 0x4007}},
                      {"Verify blk 4 page 7 - fail Skt1 (1 bit-errors) - PageErrorBitsAllowed 0\n"},
                      ""},
        // Two sockets beyond the allowance on one page: one report; the third within it passes.
        ToleranceCase{
            "SmTwoSocketsOnePage",
            PATH_E::SM,
            16,
            2,
            -1,
            {{0, 6, 3, 1, 0x0001}, {1, 6, 3, 2, 0x0007}, {3, 6, 3, 70, 0x0300}, {3, 6, 3, 71, 0x0001}},
            {{0xA, 0x6003}},
            {"Verify blk 6 page 3 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 2\n",
             "Verify blk 6 page 3 - fail Skt1 (3 bit-errors) - PageErrorBitsAllowed 2\n"},
            "Verify blk 6 page 3 - pass Skt4 (1 bit-errors)\n"},
        ToleranceCase{
            "StdTwoSocketsOnePage",
            PATH_E::STD,
            16,
            2,
            -1,
            {{0, 6, 3, 1, 0x0001}, {1, 6, 3, 2, 0x0007}, {3, 6, 3, 30, 0x0300}, {3, 6, 3, 40, 0x0003}},
            {{0xA, 0x6003}},
            {"Verify blk 6 page 3 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 2\n",
             "Verify blk 6 page 3 - fail Skt1 (4 bit-errors) - PageErrorBitsAllowed 2\n",
             "Dut#1 found ErrorBits#3 till byte#2 (in one page), block=#6, page=#3\n",
             "Dut#3 found ErrorBits#4 till byte#40 (in one page), block=#6, page=#3\n"},
            ""},
        // A block allowance of 5: DUT 1 passes page 1 with 3 and fails page 4 with 3 more; DUT 2
        // uses exactly 5, and starts the next block afresh.
        ToleranceCase{"SmBlockAllowance",
                      PATH_E::SM,
                      16,
                      4,
                      5,
                      {{1, 2, 1, 5, 0x0001},
                       {1, 2, 1, 9, 0x0003},
                       {1, 2, 4, 1, 0x0007},
                       {2, 2, 1, 8, 0x0007},
                       {2, 2, 4, 8, 0x0300},
                       {2, 3, 0, 3, 0x0007}},
                      {{0x2, 0x2004}},
                      {"Verify blk 2 page 4 - fail Skt3 (3 bit-errors) - PageErrorBitsAllowed 4\n",
                       "Verify blk 2 page 4 - fail Skt3 (3 bit-errors, only 2 bit-errors left allowed in "
                       "this block)\n"},
                      "Verify blk 2 page 4 - pass Skt2 (2 bit-errors)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class VerifyStdBlockAllowance : public VerifyTest {
 protected:
  VerifyStdBlockAllowance() : VerifyTest(PATH_E::STD) {}
};

TEST_F(VerifyStdBlockAllowance, RaisesTheFpgaOnlyError) {
  JobOptions o;
  o.scheme = kTestScheme;
  StartJob(o);
  VerifyScheme::s_BlockAllowance = 5;
  const sim::HostError e = Raised([&] { Verify(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "TotallyErrorBitsAllowedInBlock not supported on VXC");
  EXPECT_NE(m_Rt.DebugText().find("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n"),
            std::string::npos);
  EXPECT_EQ(m_Alg->m_StateFlags & 2u, 0u);
  // The allowance that means no limit is accepted.
  VerifyScheme::s_BlockAllowance = 0x0FFFFFFF;
  EXPECT_EQ(Verify(), 0u);
}

// Per-sector counting: the FPGA's records put each bit error into its 512-byte sector.
class VerifySectors : public VerifyTest {
 protected:
  VerifySectors() : VerifyTest(PATH_E::SM) {}
};

TEST_F(VerifySectors, ASectorBeyondItsAllowanceFailsWithinThePageAllowance) {
  JobOptions o;
  o.geo = kSectorGeo;
  o.imageBlocks = 3;
  o.settings = {{"Error bits allowed in one page", 8}, {"Error bits allowed per sector", 2}};
  StartJob(o);
  // DUT 1: three bits in sector 1 (bytes 600..800). DUT 2: two in sector 0 and two in sector 2.
  AddFlips({{1, 1, 2, 300, 0x0001},
            {1, 1, 2, 350, 0x0100},
            {1, 1, 2, 400, 0x0001},
            {2, 1, 2, 10, 0x0003},
            {2, 1, 2, 600, 0x0300}});

  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Reports(), (std::vector<Rep>{{0x2, 0x1002}}));
  EXPECT_EQ(BitErrorLines(),
            (std::vector<std::string>{
                "Verify blk 1 page 2 sector 1 - fail Skt3 (3 bit-errors)- ErrBitsAllowedPerSector 2\n"}));
  EXPECT_NE(m_Rt.DebugText().find("Verify blk 1 page 2 - pass Skt2 (4 bit-errors)\n"), std::string::npos);
  EXPECT_NE(m_Rt.DebugText().find("Verify blk 1 page 2 - pass Skt3 (3 bit-errors)\n"), std::string::npos);
}

// ---- "Verify Level" ----

class VerifyLevel : public VerifyByPath {};

TEST_P(VerifyLevel, StateMachineSamplesTheFirstQuarterStandardPathEveryPage) {
  JobOptions o;
  o.geo = kLevelGeo;
  o.imageBlocks = 3;
  o.settings = {{"Verify Level", 25}};
  StartJob(o);
  // Page 15 is the last sampled page, page 16 the first one left out.
  AddFlips({{0, 1, 15, 3, 0x0001}, {2, 2, 16, 3, 0x0001}, {3, 0, 63, 0, 0x0001}});
  const uint64_t readsBefore = Nand(1).Stats().m_PageReads;

  EXPECT_EQ(Verify(), 0u);
  const uint64_t reads = Nand(1).Stats().m_PageReads - readsBefore;
  if (GetParam() == PATH_E::STD) {
    EXPECT_EQ(Reports(), (std::vector<Rep>{{0x8, 0x003F}, {0x1, 0x100F}, {0x4, 0x2010}}));
    EXPECT_GE(reads, 3u * 64);
  } else {
    EXPECT_EQ(Reports(), (std::vector<Rep>{{0x1, 0x100F}}));
    EXPECT_GE(reads, 3u * 16);
    EXPECT_LT(reads, 3u * 16 + 8);
    EXPECT_NE(m_Rt.DebugText().find("StdNand::Verify_SM() - Verifying 16 device pages per device block\n"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyLevel, kTwoPaths, PathParamName);

// ---- On-chip ECC ----

class VerifyOnChipEcc : public VerifyByPath {};

TEST_P(VerifyOnChipEcc, SpareAreaOfAnEccBlockIsNotCompared) {
  JobOptions o;
  o.scheme = kTestScheme;
  VerifyScheme::s_EccBlock = 2;
  StartJob(o);
  // Spare word 4: in block 2 the device corrects it itself, in block 3 it counts.
  AddFlips({{1, 2, 0, 64 + 4, 0x0001}, {2, 3, 0, 64 + 4, 0x0001}, {3, 2, 1, 10, 0x0001}});

  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Reports(), (std::vector<Rep>{{0x8, 0x2001}, {0x4, 0x3000}}));
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyOnChipEcc, kTwoPaths, PathParamName);

// ---- The scheme's own data and blocks ----

class VerifySchemeData : public VerifyByPath {};

TEST_P(VerifySchemeData, PerSocketPagesMissingBuffersAndUnmappedBlocks) {
  JobOptions o;
  o.scheme = kTestScheme;
  VerifyScheme::s_Special = true;
  StartJob(o);
  TraceAll();

  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  // Logical block 2 is never read where the scheme gave no real block.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    std::set<uint32_t> expected = {PhysOf(0, 0)};  // the reset's read of block 0
    for (uint32_t l = 0; l < m_ImageBlocks; ++l) {
      if (l == 2 && (dut == 1 || dut == 3)) continue;
      expected.insert(PhysOf(dut, l));
    }
    EXPECT_EQ(BlocksRead(dut), expected) << "DUT " << dut;
  }

  // A socket's own page is compared with its own data; a page before a page without data is
  // reported with its own address.
  AddFlips({{2, 1, 2, 7, 0x0400}, {1, 3, 1, 0, 0x0001}});
  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Reports(), (std::vector<Rep>{{0x4, (0x1002u) + 7}, {0x2, 0x3001}}));
}

TEST_P(VerifySchemeData, ReadLeavesOutUnmappedBlocks) {
  JobOptions o;
  o.scheme = kTestScheme;
  VerifyScheme::s_Special = true;
  StartJob(o);
  TraceAll();
  uint32_t r = 99;
  const std::vector<uint8_t> back = ReadSocket(1, &r);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(BlocksRead(3), std::set<uint32_t>{});  // only the read socket takes part
  std::set<uint32_t> expected = {PhysOf(1, 0), 0};
  for (uint32_t l = 0; l < m_ImageBlocks; ++l) {
    if (l != 2) expected.insert(PhysOf(1, l));
  }
  EXPECT_EQ(BlocksRead(1), expected);
  // Block 2 of the read-back stays as prepared; block 0 is the image.
  const size_t bb = m_Geo.BlockBytes();
  EXPECT_TRUE(std::all_of(back.begin() + static_cast<long>(2 * bb), back.begin() + static_cast<long>(3 * bb),
                          [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + static_cast<long>(bb), m_Image.begin()));
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifySchemeData, kTwoPaths, PathParamName);

// A socket's own page is counted over the whole page and charged to the block once.
TEST_F(VerifySm, PerSocketPageIsChargedOnce) {
  JobOptions o;
  o.scheme = kTestScheme;
  o.settings = {{"Error bits allowed in one page", 4}};
  VerifyScheme::s_Special = true;
  VerifyScheme::s_BlockAllowance = 5;
  StartJob(o);
  // DUT 2: four bits on its own page 2 (within both allowances), two more on page 4.
  AddFlips({{2, 1, 2, 7, 0x0003}, {2, 1, 2, 30, 0x0300}, {2, 1, 4, 1, 0x0003}});

  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Reports(), (std::vector<Rep>{{0x4, 0x1004}}));
  EXPECT_EQ(
      BitErrorLines(),
      (std::vector<std::string>{
          "Verify blk 1 page 4 - fail Skt2 (2 bit-errors) - PageErrorBitsAllowed 4\n",
          "Verify blk 1 page 4 - fail Skt2 (2 bit-errors, only 1 bit-errors left allowed in this block)\n"}));
  EXPECT_NE(m_Rt.DebugText().find("Verify blk 1 page 2 - pass Skt2 (4 bit-errors)\n"), std::string::npos);
}

// ---- "Verify After Programming" ----

class VerifyAfterProgramming : public VerifyTest {
 protected:
  VerifyAfterProgramming() : VerifyTest(PATH_E::SM) {}
};

TEST_F(VerifyAfterProgramming, SeparateVerifySkippedOnlyInAProgramAndVerifyJob) {
  JobOptions o;
  o.settings = {{"Verify After Programming", 1}};
  StartJob(o);
  AddFlips({{1, 0, 0, 0, 0x0001}});

  m_Host.SetCurrentOp(10);
  const uint64_t compares = m_Board.Stats().m_SmCompares;
  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(m_Board.Stats().m_SmCompares, compares);
  EXPECT_TRUE(m_Host.FailReports().empty());
  EXPECT_NE(m_Rt.DebugText().find("Verify After Programming - Skip separate Verify\n"), std::string::npos);

  m_Host.SetCurrentOp(0);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Reports(), (std::vector<Rep>{{0x2, 0x0000}}));
}

// ---- Time-outs, stop requests, results ----

class VerifyDutTimeout : public VerifyTest {
 protected:
  VerifyDutTimeout() : VerifyTest(PATH_E::SM, 20'000) {}
};

TEST_F(VerifyDutTimeout, TimedOutSocketIsReportedWhateverItsBitErrors) {
  JobOptions o;
  o.settings = {{"Error bits allowed in one page", 10}};
  o.progNs = 5'000;
  o.readNs = 5'000;
  o.slowDut = 2;
  o.slowReadNs = 50'000;  // beyond the state machine's ready time-out
  StartJob(o);

  EXPECT_EQ(Verify(), 0u);
  EXPECT_EQ(Reports(), (std::vector<Rep>{{0x4, 0x0000}}));
  EXPECT_TRUE(m_Host.SocketFailed(2));
  EXPECT_GT(m_Board.Stats().m_SmTimeouts, 0u);
}

// With nothing counted for a DUT whose compare failed, and with a DUT's time-out bit, the DUT
// stays a failure; a DUT whose bit errors are within the allowance passes.
TEST_F(VerifySm, UncountedMismatchAndTimeOutStayFailures) {
  JobOptions o;
  o.settings = {{"Error bits allowed in one page", 5}};
  StartJob(o);
  AddFlips({{0, 11, 7, 2, 0x0001}});  // the last page compared
  ASSERT_EQ(Verify(), 0u);
  ASSERT_TRUE(m_Host.FailReports().empty());
  m_Host.ClearEventLog();

  // The bit-error status still holds the last compare: one error of DUT 0.
  EXPECT_EQ(m_Alg->ProcessVerifyBitFail(11, 7, 0x03, nullptr), 0x02u);
  EXPECT_EQ(BitErrorLines(),
            (std::vector<std::string>{
                "Verify blk 11 page 7 - fail Skt3 (0 bit-errors) - PageErrorBitsAllowed 5\n"}));
  EXPECT_EQ(m_Alg->ProcessVerifyBitFail(11, 7, 0x45, nullptr), 0x44u);
  // Processor counts: only DUTs with a count are looked at.
  int counts[4] = {0, 6, 2, 0};
  EXPECT_EQ(m_Alg->ProcessVerifyBitFail(11, 7, 0, counts), 0x02u);
}

struct StopCase {
  PATH_E path;
  uint32_t pollsAnswered;
};

class VerifyStop : public VerifyTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  VerifyStop() : VerifyTest(GetParam().path) {}
};

TEST_P(VerifyStop, StopRequestEndsVerifyAndRead) {
  StartJob(JobOptions{});
  m_Host.StopAfterPolls(GetParam().pollsAnswered);
  EXPECT_EQ(Verify(), StdNand::ALG_RES_STOPPED);
  EXPECT_EQ(m_Alg->m_StateFlags & 2u, 0u);
  m_Host.StopAfterPolls(GetParam().pollsAnswered);
  uint32_t r = 99;
  ReadSocket(0, &r);
  EXPECT_EQ(r, StdNand::ALG_RES_STOPPED);
  EXPECT_TRUE(m_Host.FailReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyStop,
                         ::testing::Values(StopCase{PATH_E::STD, 0}, StopCase{PATH_E::STD, 3},
                                           StopCase{PATH_E::SM, 0}, StopCase{PATH_E::SM, 3}),
                         [](const auto& info) {
                           return std::string(PathName(info.param.path)) + "_after" +
                                  std::to_string(info.param.pollsAnswered);
                         });

// Every socket failing answers VERIFY_FAIL.
class VerifyAllFail : public VerifyByPath {};

TEST_P(VerifyAllFail, NoSocketLeftAnswersVerifyFail) {
  StartJob(JobOptions{});
  AddFlips({{0, 4, 2, 1, 0x1}, {1, 4, 2, 1, 0x1}, {2, 4, 2, 1, 0x1}, {3, 4, 2, 1, 0x1}});
  EXPECT_EQ(Verify(), StdNand::ALG_RES_VERIFY_FAIL);
  EXPECT_EQ(Reports(), (std::vector<Rep>{{0xF, 0x4002}}));
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyAllFail, kTwoPaths, PathParamName);

}  // namespace
