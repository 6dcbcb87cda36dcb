// Initialize on the simulated host and board: this build's derived values, the settings (refused
// values with their texts, accepted values and what they change), the scheme through the registry,
// the die table, the Hyper-Stream decision, and that no host buffer or pool block is left after
// destruction, also when Initialize stops with an error in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"
#include "frame/DeviceDescription.h"
#include "hwapi/BufPool.h"
#include "hwapi/LM_Phapi.h"
#include "hwapi/ModuleError.h"
#include "platform/bus/Bus.h"
#include "platform/ose/ose.h"
#include "sim/board/SimBoard.h"
#include "sim/host/SimHost.h"
#include "stdnand/StdNand.h"

namespace {

// Tests pair kFpgaStreamRecords with board revision 2 and the other three with 6. The choice
// decides two things checked below: the cap on allowed error bits (14 for the first two, 254 for
// the records ones) and whether Hyper-Stream is offered, which here happens with
// kFpgaStreamRecords alone.
constexpr uint16_t kFpgaStandard = 0x0100;
constexpr uint16_t kFpgaAccelPlain = 0xF110;
constexpr uint16_t kFpgaAccelRecords = 0xF116;
constexpr uint16_t kFpgaStreamRecords = 0xF117;

// A scheme whose answers to the algorithm's set-up queries a test chooses.
struct TestSchemeKnobs {
  // Passed on unchecked, so a test can also answer a style that Initialize does not know: 0, 1 and
  // 2 are accepted below, while 7 ends in an error.
  int style = BadBlockMgr::BBMARK_DEFAULT;
  uint32_t mark_offset = 0;
  // A count above zero makes Initialize ask the host for one more buffer, m_PreProgFlags_p; with 0
  // that pointer stays null.
  uint32_t pre_prog = 0;
  int ecc_block = -1;  // the block that expects on-chip ECC (-1: none)
  bool disturb = false;
  // The two counters add up over repeated Initialize calls within one test, since Make leaves the
  // knobs alone and SetUp alone clears them.
  int initialized = 0;
  int notified = 0;
};
// Global because the registry constructs the scheme during Initialize, where a test has no
// instance to configure beforehand. Set the knobs after SetUp and before Init; values written
// earlier are wiped by SetUp.
TestSchemeKnobs g_knobs;
// The refusal case "UnknownSchemeId" uses the next number, 0xFE6, so that one must stay
// unregistered.
constexpr uint32_t kTestSchemeId = 0xFE5;

// Keeps the skip scheme's block handling and replaces just the set-up answers, so a difference in
// the outcome of Initialize comes from a knob. Being a distinct type, it also lets a test prove by
// dynamic_cast which scheme the registry built.
class TestScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  // The base set-up has to run, as the rest of the scheme is inherited; the counter moves after
  // it, so a count of 1 means the base call returned.
  void Initialize() override {
    BBMgr_Skip::Initialize();
    ++g_knobs.initialized;
  }
  void NewImageDataNotify() override { ++g_knobs.notified; }
  uint32_t GetBadBlockMarkOffset() override { return g_knobs.mark_offset; }
  int BB_QueryStyle() override { return g_knobs.style; }
  uint32_t GetNumBlocksPreProg() override { return g_knobs.pre_prog; }
  // One block at most answers 1. Block indexes start at 0, so the default ecc_block of -1 matches
  // none of them.
  int QueryExpOnChipECCState(int blk) override { return blk == g_knobs.ecc_block ? 1 : 0; }
  bool BBMDisturbBlankCheck() override { return g_knobs.disturb; }
};

BadBlockMgr* ConstructTestScheme(BadBlockMgr::BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<TestScheme>(p);
}
// The registry calls this one function for its different queries; BBSchemeAnswer picks the reply
// from the name, the ID and the constructor given here. The ID is the value a selector setting
// must hold to get TestScheme.
bool QueryTestScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, "Test scheme", "..\\TestScheme", kTestSchemeId, &ConstructTestScheme);
}

using Settings = std::vector<std::pair<std::string, uint32_t>>;

// The usual order in a test is: change `desc` and the knobs, call Make, adjust the host, call
// Init, then look at the object, the log and the debug text. The leak checks sit in TearDown, so
// they also cover tests that end in an error.
class StdNandInitTest : public ::testing::Test {
 protected:
  // Clears what outlives a single test: the programming API state, the algorithm's statics and the
  // scheme knobs.
  void SetUp() override {
    LM_Phapi::ResetForTests();
    StdNand::ResetStaticsForTests();
    g_knobs = TestSchemeKnobs{};
    // Must be read before AddBBScheme below, because TearDown uses this count to bring the
    // registry back to its size without the test scheme.
    m_keep = iNumBBQEntries;
    BadBlockMgr::AddBBScheme(QueryTestScheme);
    desc = TestDeviceDescription::Build();
  }
  void TearDown() override {
    // The object has to go while the host still exists, since its destruction gives host buffers
    // back. The pool and leak checks are meaningful only after that.
    Destroy();
    EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 0u);
    // The host is null in a test that never calls Make, such as WithoutHost_Refused.
    if (host) {
      EXPECT_EQ(host->CheckLeaks(), std::vector<std::string>{});
    }
    // The host holds a plain pointer to the board, so it is released first.
    host.reset();
    board.reset();
    plat::BusAttach(nullptr);
    // Without this the test scheme would be added once more for each test that runs in the same
    // process.
    BadBlockMgr::RegistryResetForTests(m_keep);
    LM_Phapi::ResetForTests();
  }

  // A host with the scheme selector set, on a board with the given FPGA, and the object built
  // from `desc` with the host handed over.
  void Make(uint16_t fpga = kFpgaStandard, uint8_t revision = 6, const Settings& settings = {}) {
    Destroy();
    host.reset();
    board.reset();
    sim::SimBoardConfig config;
    config.m_FpgaVersion = fpga;
    config.m_FpgaRevision = revision;
    board = std::make_unique<sim::SimBoard>(config);
    plat::BusAttach(board.get());
    host = std::make_unique<sim::SimHost>();
    host->AttachBoard(board.get());
    LM_Phapi::ResetForTests();
    // Initialize refuses to run without a scheme selector, so each host gets one; 1 leads to the
    // "Skip Bad Blocks" scheme. It is set before the loop so that an entry of the same name in
    // `settings` replaces it.
    host->SetValue("Bad block handling type", 1);
    for (const auto& s : settings) host->SetValue(s.first, s.second);
    nand = CreateStdNand(desc);
    ASSERT_NE(nand, nullptr);
    // The object learns its host here and not in CreateStdNand; an object without this call raises
    // ModuleError from Initialize.
    nand->ProgApiPtrSet(host.get());
  }
  void Destroy() {
    // Released through AlgorithmDestruct, never with delete, as the object lives in a pool block.
    // Setting the pointer to null makes a second call harmless, which happens whenever a test
    // destroys the object itself and TearDown follows.
    if (nand != nullptr) QVAlgorithm::AlgorithmDestruct(nand);
    nand = nullptr;
  }
  // Runs Initialize and answers the error raised (code 0 when none).
  sim::HostError Init() {
    try {
      // Errors from the simulated host arrive as exceptions. The case without a host expects
      // ModuleError instead and therefore calls Initialize with its own try block.
      nand->Initialize();
    } catch (const sim::HostError& e) {
      return e;
    }
    return {};
  }
  // Compares whole log entries, so the expected text needs its trailing "\n" exactly where the
  // code logs one. Debugged, in contrast, looks for a fragment anywhere in the collected debug
  // text.
  bool Logged(const std::string& line) const {
    const auto log = host->EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  bool Debugged(const std::string& text) const { return rt.DebugText().find(text) != std::string::npos; }

  // Declared first, so it is constructed before the other members and destroyed after them.
  ose::Runtime rt;
  TestDeviceDescription desc;
  std::unique_ptr<sim::SimBoard> board;
  std::unique_ptr<sim::SimHost> host;
  // Plain pointer owned by the fixture; Destroy is the one place that releases it.
  StdNand* nand = nullptr;
  int m_keep = 0;
};

// ---- This build's device ----

TEST_F(StdNandInitTest, BuildDevice_Initialized) {
  Make();
  // Drops the text written while the object was built, so the debug lines checked below come from
  // Initialize itself.
  rt.ClearDebugText();
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();

  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 3u);  // object, bus layer, scheme
  ASSERT_NE(nand->m_bb_mgr_p, nullptr);
  ASSERT_NE(nand->m_nand_hw_p, nullptr);
  EXPECT_EQ(nand->m_bSchemeReady, 1);
  EXPECT_EQ(nand->m_bb_mgr_p->m_blk_bad_max, 20u);
  EXPECT_EQ(nand->m_bb_mgr_p->m_dev_blocks, 1024u);
  // Bit 6 is the unshifted position; the case ReadyBitShifted starts from this same mask.
  EXPECT_EQ(nand->m_ReadyBitMask, 0x40);
  EXPECT_EQ(nand->m_uSdelayBusyPoll, 0u);
  EXPECT_EQ(nand->m_BadBlkmarkOffset, 0u);
  EXPECT_EQ(nand->m_BBMarkCompMask, 0u);
  EXPECT_EQ(nand->m_BBHandlingType, 1u);
  EXPECT_EQ(nand->m_VerifyStep, 1);
  EXPECT_EQ(nand->m_ErrBitsAllowed, 0u);
  EXPECT_EQ(nand->m_ExtraIDCount, 0u);
  EXPECT_EQ(nand->m_pPageFreeStatus, nullptr);
  EXPECT_EQ(nand->m_PreProgFlags_p, nullptr);
  // A device with a single die still gets a one-entry table, which spans the whole block range:
  // 1024 blocks give 0 to 1023.
  ASSERT_NE(nand->m_DieInfo_p, nullptr);
  EXPECT_EQ(nand->m_DieInfo_p->id2, 0x00B1u);
  EXPECT_EQ(nand->m_DieInfo_p->ce_pin, 8u);
  EXPECT_EQ(nand->m_DieInfo_p->first_block, 0u);
  EXPECT_EQ(nand->m_DieInfo_p->last_block, 1023u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(nand->m_DutDataReg_p[i], board->ResourceAddr(HOST_RES_DUT1_DATA + i)) << i;
  ASSERT_NE(nand->m_PageBuf_p, nullptr);
  // The page buffer must start as 0xFF throughout, the erased state of NAND flash.
  EXPECT_TRUE(std::all_of(nand->m_PageBuf_p, nand->m_PageBuf_p + 2112, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(host->LiveBuffers(), 3u);  // two bad-block infos, the page buffer
  // The two bad-block infos take one byte per block, 1024 each; the page buffer takes 2112 bytes.
  EXPECT_EQ(host->LiveBufferBytes(), 1024u + 1024u + 2112u);

  EXPECT_TRUE(Logged("Bad blocking scheme = Skip Bad Blocks"));
  EXPECT_TRUE(Logged("While an addressed error report, The address is formatted as:\n"));
  EXPECT_TRUE(Logged("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"));
  // This warning concerns Hyper-Stream and is logged just where the FPGA offers it, so it must be
  // absent on the standard one.
  EXPECT_FALSE(Logged("WARNNING: Hyper-Stream can't fully support checking BB mark within data file\n"));
  EXPECT_TRUE(Debugged("m_BlkBadMax = #20, m_BadBlkmarkOffset = #0, m_BBMarkCompMask = 0x0\n"));
  EXPECT_TRUE(Debugged("m_uSdelayBusyPoll = #0(uS)\n"));
  EXPECT_TRUE(Debugged("StdNand::Initialize DieNumber = #1\n"));
  EXPECT_TRUE(Debugged("bad block detection is #0\n"));
  EXPECT_TRUE(Debugged("*******StdNand was built at "));
  // 2112 is a multiple of 4, so the alignment warning stays away; the case PageNotWordAligned
  // covers 266.
  EXPECT_FALSE(Debugged("Warnning, pagesize"));

  // Destroying the object gives back its three pool blocks and every host buffer.
  Destroy();
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 0u);
  EXPECT_EQ(host->LiveBuffers(), 0u);
}

TEST_F(StdNandInitTest, HyperStream_OfferedOnStreamingFpga_AndDecidedAnewEachTime) {
  Make(kFpgaStreamRecords, 2, {{"Disable Hyper-Stream", 1}});
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  // The flag lives outside the object, so it outlasts a single Initialize and even the object.
  // Each run has to decide it from scratch.
  EXPECT_EQ(bDisable_HS, 1);
  EXPECT_TRUE(Logged("Disable HS as special feature disabled it\n"));
  EXPECT_FALSE(nand->IsSupported(AlgorithmTypes::ALG_SUPPORT_HS, nullptr));
  EXPECT_FALSE(Logged("WARNNING: Hyper-Stream can't fully support checking BB mark within data file\n"));

  // The next job on the same object does not inherit the decision.
  host->Remove("Disable Hyper-Stream");
  // Without clearing, lines from the first run would still be found and the checks on the second
  // run would prove nothing.
  host->ClearEventLog();
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  EXPECT_EQ(bDisable_HS, 0);
  EXPECT_TRUE(nand->IsSupported(AlgorithmTypes::ALG_SUPPORT_HS, nullptr));
  EXPECT_TRUE(Logged("WARNNING: Hyper-Stream can't fully support checking BB mark within data file\n"));
  EXPECT_TRUE(Logged("Hyper-Stream can be disabled via speical feature [Disable Hyper-Stream]\n"));
  // A second Initialize reuses the bus layer and the scheme.
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 3u);
  EXPECT_EQ(host->LiveBuffers(), 3u);

  // Not offered by an FPGA without streaming.
  Make(kFpgaAccelRecords, 6);
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  // The flag is 0 and Hyper-Stream is still unsupported: the FPGA's ability and the disable
  // decision are separate conditions, and IsSupported needs both to be favourable.
  EXPECT_EQ(bDisable_HS, 0);
  EXPECT_FALSE(nand->IsSupported(AlgorithmTypes::ALG_SUPPORT_HS, nullptr));
}

// ---- Refused settings and conditions ----

struct RefusalCase {
  // The table fills this struct by position, so a new field belongs at the end and needs a
  // default, or the existing rows shift.
  const char* name;
  uint16_t fpga;
  Settings settings;
  uint32_t code;
  const char* text;
  // Type 2 is what gets the "Fill00 to Initial BB" setting refused.
  int job_type = 1;
  // Edits the device description before the object is built from it; a null function keeps the
  // description from SetUp.
  std::function<void(TestDeviceDescription&)> device = nullptr;
};

// GoogleTest finds this by argument lookup and prints the case name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class StdNandRefusalTest : public StdNandInitTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StdNandRefusalTest, RaisesWithText) {
  const RefusalCase& c = GetParam();
  // Has to precede Make, which builds the object from `desc`.
  if (c.device) c.device(desc);
  Make(c.fpga, c.fpga == kFpgaStreamRecords ? 2 : 6, c.settings);
  // Has to follow Make, which replaces the host and with it a job type set earlier.
  host->SetJobType(c.job_type);
  const sim::HostError e = Init();
  // Nearly all cases share code 553, so the text is what proves that the intended check stopped
  // Initialize and not an earlier one.
  EXPECT_EQ(e.code, c.code) << e.Describe();
  EXPECT_EQ(e.text, c.text) << e.Describe();
  // Whatever Initialize obtained before it stopped goes back with the object (checked in TearDown).
}

// Limits are probed right above the last accepted value where that is possible: 15 against 14
// error bits, address style 8 against 7. Mark position 40 is below the spare size of 64, so it is
// not ignored as out of the spare area and reaches the descriptor check that refuses it.
const RefusalCase kRefusals[] = {
    {"VerifyLevel30", kFpgaStandard, {{"Verify Level", 30}}, 553, "Unexpected setting for Verify Level"},
    {"VerifyLevel0", kFpgaStandard, {{"Verify Level", 0}}, 553, "Unexpected setting for Verify Level"},
    {"VerifyAfterProgramming2",
     kFpgaStandard,
     {{"Verify After Programming", 2}},
     553,
     "Unexpected setting for Verify After Programming"},
    {"ErrorBits15_PlainAccelerated",
     kFpgaAccelPlain,
     {{"Error bits allowed in one page", 15}},
     553,
     "Error bits allowed per page exceeds maximum of 14"},
    {"ErrorBits15_Standard",
     kFpgaStandard,
     {{"Error bits allowed in one page", 15}},
     553,
     "Error bits allowed per page exceeds maximum of 14"},
    {"ErrorBits300_NoPerSectorCounting",
     kFpgaAccelRecords,
     {{"Error bits allowed in one page", 300}},
     553,
     "Error bits allowed per page exceeds maximum of 254"},
    {"Fill00_OutsideProgramJob",
     kFpgaStandard,
     {{"Fill00 to Initial BB", 1}},
     553,
     "\"Fill00 to Initial BB\" can only be used in Program Job",
     2},
    {"UnknownSchemeId",
     kFpgaStandard,
     {{"Bad block handling type", 0xFE6}},
     553,
     "Unsupported Bad block handling type ID=0xFE6"},
    {"SeveralDiesWithoutTable",
     kFpgaStandard,
     {},
     553,
     "Error: No die info while die numbers > 1",
     1,
     [](TestDeviceDescription& d) { d.m_Parms.flags_c = 0x100; }},
    {"AleStyleAbove7_StateMachine",
     kFpgaAccelRecords,
     {},
     552,
     "m_AleStyle invalid",
     1,
     [](TestDeviceDescription& d) { d.m_Params.ale_style = 8; }},
    // An x16 small-page device with a spare area longer than the mark descriptor.
    {"MarkPositionBeyondDescriptor",
     kFpgaStandard,
     {{"BB: mark position", 40}},
     553,
     "Unexpected setting for BB: mark position",
     1,
     [](TestDeviceDescription& d) { d = TestDeviceDescription::Small(16, 4, 512, 64, 16); }},
};

// The case name becomes part of the test name, so names in the table must be unique and use
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, StdNandRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StdNandInitTest, UnknownMarkStyle_AfterTheWarnings) {
  // 7 lies outside the known styles 0 to 2. The setting "bad block detection" must be nonzero as
  // well, because the scheme is not asked for its style without it.
  g_knobs.style = 7;
  Make(kFpgaStandard, 6, {{"Bad block handling type", kTestSchemeId}, {"bad block detection", 1}});
  const sim::HostError e = Init();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Error: Unknown BB MARK STYLE");
  // Both warnings are logged before the error is raised, so they must be in the log although
  // Initialize failed.
  EXPECT_TRUE(Logged(
      "WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n"));
  EXPECT_TRUE(Logged("Please NOT put on programmed chips and blank chips together!\n"));
}

TEST_F(StdNandInitTest, MissingSelector) {
  Make();
  // Make has just set the selector, so it is taken out again to get a host that lacks it.
  host->Remove("Bad block handling type");
  sim::HostError e = Init();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: Bad block handling type");
  EXPECT_EQ(nand->m_bSchemeReady, 0);

  // The description may name its own selector.
  desc.m_BBTypeSFName = "My BB selector";
  // A new object is needed for the changed description. Make sets "Bad block handling type" again,
  // yet the error below names the other selector: the standard name does not stand in for it.
  Make();
  e = Init();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: My BB selector");
  host->SetValue("My BB selector", kTestSchemeId);
  host->Remove("Bad block handling type");
  // Runs on the same object that just failed, so a refused Initialize must leave it in a state
  // from which a later one succeeds.
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  EXPECT_NE(dynamic_cast<TestScheme*>(nand->m_bb_mgr_p), nullptr);
  EXPECT_EQ(nand->m_BBHandlingType, 1u);  // the default: "Bad block handling type" is absent
}

// ---- Host buffers refused, one after the other ----

TEST_F(StdNandInitTest, EveryRefusedBuffer_RaisesAndLeavesNothingBehind) {
  // Settings, knobs and device are chosen so that Initialize asks for its optional buffers too:
  // "Skip Free Pages" adds two and a pre-programming count above zero adds one.
  const Settings settings = {{"Skip Free Pages", 1}, {"Bad block handling type", kTestSchemeId}};
  g_knobs.pre_prog = 3;
  desc = TestDeviceDescription::Small(8, 4, 256, 8, 16);
  Make(kFpgaStandard, 6, settings);
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  // The undisturbed run counts the buffer requests and so bounds the loop. Six is the least that
  // makes sense: two bad-block infos, the page buffer, two free-space arrays and the
  // pre-programming flags.
  const uint32_t calls = host->MemBufGetCalls();
  ASSERT_GE(calls, 6u);

  std::set<std::string> texts;
  for (uint32_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    // A fresh host per round starts its request count anew, so request n is the same one that the
    // first run made as its n-th.
    Make(kFpgaStandard, 6, settings);
    host->FailMemBufGetAt(n);
    const sim::HostError e = Init();
    EXPECT_NE(e.code, 0u);
    texts.insert(e.text);
    // Destroyed inside the loop, with the host still alive, so that a leak is reported for the
    // request number that caused it and not at the end of the test.
    Destroy();
    EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 0u);
    EXPECT_EQ(host->CheckLeaks(), std::vector<std::string>{});
  }
  // Comparing against the collected set keeps the test independent of the order of the requests;
  // it requires just that each of these texts showed up for some n.
  for (const char* text :
       {"No enough memory m_PrimaryBadBlockInfo_p", "No enough memory m_SecondaryBadBlockInfo_p",
        "No enough memory m_PageBuf_p", "No enough space for m_pPageFreeStatus",
        "No enough space for m_pBlockLastFreeSpaceBgnPage", "No enough memory m_PreProgFlags_p"})
    EXPECT_EQ(texts.count(text), 1u) << text;
}

// ---- Accepted settings and their effects ----

class StdNandAcceptTest;
// Filled by position like RefusalCase, but with the check before the FPGA. The check receives the
// fixture for log, debug text and host, and the object for its fields.
struct AcceptCase {
  const char* name;
  Settings settings;
  std::function<void(StdNandAcceptTest&, StdNand&)> check;
  uint16_t fpga = kFpgaStandard;
  std::function<void(TestDeviceDescription&)> device = nullptr;
};

void PrintTo(const AcceptCase& c, std::ostream* os) {
  *os << c.name;
}

// The lambdas in the table are not members and cannot reach the protected parts of the fixture, so
// these short public wrappers open what they need.
class StdNandAcceptTest : public StdNandInitTest, public ::testing::WithParamInterface<AcceptCase> {
 public:
  bool L(const std::string& line) const { return Logged(line); }
  bool D(const std::string& text) const { return Debugged(text); }
  sim::SimHost& H() { return *host; }
};

TEST_P(StdNandAcceptTest, Effect) {
  const AcceptCase& c = GetParam();
  // Some cases use this step to set a knob and leave the description alone. It is the right
  // moment: SetUp has already cleared the knobs and Initialize has not yet read them.
  if (c.device) c.device(desc);
  Make(c.fpga, c.fpga == kFpgaStreamRecords ? 2 : 6, c.settings);
  rt.ClearDebugText();
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  c.check(*this, *nand);
}

using T = StdNandAcceptTest;
// The descriptor is a table shared by all objects, and Initialize rewrites it for x16 small-page
// devices. Its contents therefore also show whether a run started from the defaults.
const uint16_t* Desc() {
  return default_BBmark_16bitsmallpage;
}
// The small-page descriptor as {index, code} pairs of its non-zero codes.
std::vector<std::pair<int, int>> NonZeroCodes() {
  // Comparing the whole list also proves that the codes not listed are zero. The default table
  // reads {0, 2}, {6, 15}: code 2 at index 0 and code 15 at index 6.
  std::vector<std::pair<int, int>> v;
  for (uint32_t i = 0; i < kBBmark16SmallPageCodes; ++i)
    if (Desc()[i] != 0) v.emplace_back(static_cast<int>(i), Desc()[i]);
  return v;
}
using Codes = std::vector<std::pair<int, int>>;
// 16 blocks of 4 pages, each page 256 words and 8 spare words, so mark position 5 lies inside the
// spare area.
TestDeviceDescription SmallX16() {
  return TestDeviceDescription::Small(16, 4, 256, 8, 16);
}

// A row without an FPGA runs on the standard one, where Hyper-Stream is not offered; rows that
// check IsSupported or a cleared disable flag name the streaming FPGA.
const AcceptCase kAccepted[] = {
    {"VerifyLevel10",
     {{"Verify Level", 10}},
     [](T& t, StdNand& n) {
       // The step is 100 divided by the level: 10 gives 10, 25 gives 4, 50 gives 2 and 100 gives
       // 1.
       EXPECT_EQ(n.m_VerifyStep, 10);
       EXPECT_TRUE(t.L("Verify Level=10"));
     }},
    {"VerifyLevel25", {{"Verify Level", 25}}, [](T&, StdNand& n) { EXPECT_EQ(n.m_VerifyStep, 4); }},
    {"VerifyLevel50", {{"Verify Level", 50}}, [](T&, StdNand& n) { EXPECT_EQ(n.m_VerifyStep, 2); }},
    {"VerifyLevel100", {{"Verify Level", 100}}, [](T&, StdNand& n) { EXPECT_EQ(n.m_VerifyStep, 1); }},
    {"VerifyAfterProgramming1",
     {{"Verify After Programming", 1}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_bVerifyAfterProg, 1);
       EXPECT_TRUE(t.L("Verify After Programming=1"));
     }},
    {"BBMaxAllowed5",
     {{"BB: max allowed", 5}},
     [](T& t, StdNand& n) {
       // The setting replaces the 20 from the description and must reach both the object and the
       // scheme, which keeps its own copy of the limit.
       EXPECT_EQ(n.m_BlkBadMax, 5u);
       EXPECT_EQ(n.m_bb_mgr_p->m_blk_bad_max, 5u);
       EXPECT_TRUE(t.D("m_BlkBadMax = #5,"));
     }},
    {"BBMaxAllowedEqualToBlocksIgnored",
     {{"BB: max allowed", 1024}},
     [](T&, StdNand& n) {
       // A limit equal to the block count is dropped without an error, and the 20 from the
       // description stays in force.
       EXPECT_EQ(n.m_BlkBadMax, 20u);
       EXPECT_EQ(n.m_bb_mgr_p->m_blk_bad_max, 20u);
     }},
    {"MarkPosition3",
     {{"BB: mark position", 3}},
     [](T&, StdNand& n) {
       EXPECT_EQ(n.m_BadBlkmarkOffset, 3u);
       // Large pages: the small-page descriptor is never rebuilt.
       EXPECT_EQ(NonZeroCodes(), (Codes{{0, 2}, {6, 15}}));
     }},
    {"MarkPositionAtSpareSizeIgnored",
     {{"BB: mark position", 32}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_BadBlkmarkOffset, 0u); }},
    {"MarkMaskFF00_x16",
     {{"BB: mark mask", 0xFF00}},
     [](T& t, StdNand& n) {
       // The x16 device starts with mask 0, so this value must come from the setting. The x8
       // small-page case below holds 0xFF00 even though its setting asks for 0x00FF.
       EXPECT_EQ(n.m_BBMarkCompMask, 0xFF00);
       EXPECT_EQ(NonZeroCodes(), (Codes{{0, 2}, {6, 15}}));
       EXPECT_TRUE(t.D("m_BBMarkCompMask = 0xFF00\n"));
     }},
    {"MarkMaskFFFFKeepsDefault",
     {{"BB: mark mask", 0xFFFF}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_BBMarkCompMask, 0u); }},
    {"MarkMask_x8_NotTaken",
     {{"BB: mark mask", 0x00FF}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_BBMarkCompMask, 0xFF00); },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d = TestDeviceDescription::Small(16, 4, 512, 16, 8); }},
    {"MarkMask_8BitMarking_NotTaken",
     {{"BB: mark mask", 0x00FF}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_BBMarkCompMask, 0u); },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d.m_bUse8BitBBMarking = true; }},
    {"SmallPage_MarkPosition5",
     {{"BB: mark position", 5}},
     [](T&, StdNand& n) {
       EXPECT_EQ(n.m_BadBlkmarkOffset, 5u);
       // Against the default {0, 2}, {6, 15}, code 2 moves to the mark position and code 15 moves
       // from index 6 to 32.
       EXPECT_EQ(NonZeroCodes(), (Codes{{5, 2}, {32, 15}}));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d = SmallX16(); }},
    {"SmallPage_MarkPosition5_MaskFF00",
     {{"BB: mark position", 5}, {"BB: mark mask", 0xFF00}},
     [](T&, StdNand&) {
       // Position and mask act independently: the position still decides the index, 5, while mask
       // 0xFF00 turns code 2 into 4.
       EXPECT_EQ(NonZeroCodes(), (Codes{{5, 4}, {32, 15}}));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d = SmallX16(); }},
    {"SmallPage_Mask00FF",
     {{"BB: mark mask", 0x00FF}},
     [](T&, StdNand&) {
       // Mask 0x00FF turns the code at the mark into 6; the position is not set, so the indexes
       // stay at 0 and 6.
       EXPECT_EQ(NonZeroCodes(), (Codes{{0, 6}, {6, 15}}));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d = SmallX16(); }},
    {"SmallPage_Mask0",
     {{"BB: mark mask", 0}},
     [](T&, StdNand&) {
       EXPECT_EQ(NonZeroCodes(), (Codes{{0, 2}, {6, 15}}));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d = SmallX16(); }},
    {"SmallPage_OtherMaskLeavesCodes",
     {{"BB: mark mask", 0x0F0F}},
     [](T&, StdNand& n) {
       // A mask other than 0xFF00 and 0x00FF is taken over for comparing, but the descriptor has
       // no code for it and keeps 2.
       EXPECT_EQ(n.m_BBMarkCompMask, 0x0F0F);
       EXPECT_EQ(NonZeroCodes(), (Codes{{0, 2}, {6, 15}}));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d = SmallX16(); }},
    {"SchemeMarkOffset",
     {{"Bad block handling type", kTestSchemeId}, {"BB: mark position", 3}},
     [](T&, StdNand& n) {
       EXPECT_EQ(n.m_BadBlkmarkOffset, 0x34u);  // low 8 bits of the scheme's answer
       // The scheme's offset also beats the setting "BB: mark position", which asks for 3 here.
       // One Initialize must set up and notify the scheme exactly once.
       EXPECT_EQ(g_knobs.initialized, 1);
       EXPECT_EQ(g_knobs.notified, 1);
     },
     kFpgaStandard,
     [](TestDeviceDescription&) { g_knobs.mark_offset = 0x1234; }},
    {"CheckBBMarkerInDataFile0",
     {{"Check BB Marker In DataFile", 0}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_bCheckBBMarkInDataFile, 0); }},
    {"CheckBBMarkerInDataFile2",
     {{"Check BB Marker In DataFile", 2}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_bCheckBBMarkInDataFile, 1); }},
    {"ErrorBits14_Standard",
     {{"Error bits allowed in one page", 14}},
     [](T& t, StdNand& n) {
       // 14 is the last accepted value on this FPGA; 15 is in the refusal table.
       EXPECT_EQ(n.m_ErrBitsAllowed, 14u);
       EXPECT_EQ(n.m_ErrBitsAllowedCfg, 14u);
       EXPECT_TRUE(t.L("Error bits allowed in one page=14"));
     }},
    {"ErrorBits15_Records",
     {{"Error bits allowed in one page", 15}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_ErrBitsAllowed, 15u); },
     kFpgaAccelRecords},
    {"ErrorBits254_StreamRecords",
     {{"Error bits allowed in one page", 254}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_ErrBitsAllowed, 254u); },
     kFpgaStreamRecords},
    {"ErrorBits300_PerSectorCounting",
     {{"Error bits allowed in one page", 300}, {"Error bits allowed per sector", 3}},
     [](T& t, StdNand& n) {
       // The same value is refused without the per-sector setting. With it the cap of 254 is not
       // applied, and the number is stored whole, not cut to a byte.
       EXPECT_EQ(n.m_ErrBitsAllowed, 300u);
       EXPECT_TRUE(t.L("We don't check SF <Error bits allowed in one page>"));
     },
     kFpgaAccelRecords},
    {"ForceOTPBlankCheck",
     {{"Force OTP Blank Check", 1}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_bForceOTPBlankCheck, 1);
       EXPECT_TRUE(t.D("Force OTP Blank Check Enabled \n"));
     }},
    {"NoneScheme_AllowsErasingBadBlocks",
     {{"Bad block handling type", 0}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_BBHandlingType, 0u);
       EXPECT_EQ(n.m_bEraseBadBlocksAllowed, 1);
       EXPECT_TRUE(t.D("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n"));
     }},
    {"Fill00_ProgramJob",
     {{"Fill00 to Initial BB", 1}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_bFill00InitialBB, 1);
       EXPECT_TRUE(t.D("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n"));
     }},
    {"SkipFreePages_BitmapRoundsUp",
     {{"Skip Free Pages", 1}},
     [](T& t, StdNand& n) {
       // In the byte sum below, 3 and 3 are the bad-block infos with one byte per block, and 20 is
       // the page buffer: (8 + 2) words of two bytes.
       EXPECT_EQ(n.m_bSkipFreePages, 1);
       ASSERT_NE(n.m_pPageFreeStatus, nullptr);
       ASSERT_NE(n.m_pBlockLastFreeSpaceBgnPage, nullptr);
       // 3 blocks of 3 pages: 9 bits need 2 bytes; 2 bytes per block for the last free space.
       EXPECT_EQ(t.H().LiveBufferBytes(), 3u + 3u + 20u + 2u + 6u);
       // The two arrays start out differently: the page bitmap all zero, the last-free-space
       // entries all 0xFF.
       EXPECT_EQ(n.m_pPageFreeStatus[0], 0);
       EXPECT_EQ(n.m_pPageFreeStatus[1], 0);
       EXPECT_TRUE(std::all_of(n.m_pBlockLastFreeSpaceBgnPage, n.m_pBlockLastFreeSpaceBgnPage + 6,
                               [](uint8_t b) { return b == 0xFF; }));
       EXPECT_EQ(bDisable_HS, 1);
       EXPECT_TRUE(t.L("Disable HS as Skip Free Pages enabled.\n"));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d = TestDeviceDescription::Small(3, 3, 8, 2, 16); }},
    {"SkipLastFreeSpace",
     {{"Skip Last Free Space", 1}},
     [](T& t, StdNand& n) {
       // This setting alone also brings the page bitmap and switches Hyper-Stream off, with the
       // same log line as "Skip Free Pages".
       EXPECT_EQ(n.m_bSkipLastFreeSpace, 1);
       EXPECT_NE(n.m_pPageFreeStatus, nullptr);
       EXPECT_TRUE(t.L("Disable HS as Skip Free Pages enabled.\n"));
     }},
    {"BadBlockDetection_DefaultStyle",
     {{"bad block detection", 1}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_BBDetection, 1u);
       EXPECT_EQ(n.m_BBMarkStyle, 0u);
       EXPECT_TRUE(t.L("BBM Use BBMARK_DEFAULT BB mark style\n"));
       // The line depends on bit 0x80 of flags_c, which this device does not set; the next case
       // sets it.
       EXPECT_FALSE(t.L("value 0x00 of BB mark means bad block, otherwise good block\n"));
       EXPECT_TRUE(t.D("bad block detection is #1\n"));
     }},
    {"BadBlockDetection_ZeroMarkIsBad",
     {{"bad block detection", 1}},
     [](T& t, StdNand&) {
       EXPECT_TRUE(t.L("value 0x00 of BB mark means bad block, otherwise good block\n"));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d.m_Parms.flags_c = 0x80; }},
    {"BadBlockDetection_PageCheck",
     {{"Bad block handling type", kTestSchemeId}, {"bad block detection", 2}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_BBMarkStyle, 1u);
       EXPECT_TRUE(t.L("BBM Use BBMARK_PAGECHECK BB mark style\n"));
     },
     kFpgaStandard,
     [](TestDeviceDescription&) { g_knobs.style = 1; }},
    {"BadBlockDetection_Table",
     {{"Bad block handling type", kTestSchemeId}, {"bad block detection", 1}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_BBMarkStyle, 2u);
       EXPECT_TRUE(t.L("BBM Use BBMARK_TABLE BB mark style\n"));
     },
     kFpgaStandard,
     [](TestDeviceDescription&) { g_knobs.style = 2; }},
    {"StyleNotAskedWithoutDetection",
     {{"Bad block handling type", kTestSchemeId}},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_BBMarkStyle, 0u); },
     kFpgaStandard,
     [](TestDeviceDescription&) { g_knobs.style = 9; }},
    {"ForcelyCloseSafetyIDCheck",
     {{"forcely close safety ID check", 1}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_bNoSafetyIDCheck, 1);
       EXPECT_TRUE(
           t.L("safety ID check(what is designed to make sure the chip is properly working while detect "
               "BB) had been forcely closed, NOT recommend!\n"));
     }},
    {"HardwareECC_DisablesHS",
     {{"Hardware ECC", 1}},
     [](T& t, StdNand& n) {
       EXPECT_EQ(n.m_bHardwareECC, 1);
       EXPECT_EQ(bDisable_HS, 1);
       EXPECT_TRUE(t.L("Disable HS as On-Chip ECC enabled.\n"));
       EXPECT_FALSE(n.IsSupported(AlgorithmTypes::ALG_SUPPORT_HS, nullptr));
     },
     kFpgaStreamRecords},
    {"HardwareECC2_NotTaken",
     {{"Hardware ECC", 2}},
     [](T&, StdNand& n) {
       // Only the value 1 switches the feature on; 2 is neither rounded to true nor refused, and
       // Hyper-Stream stays available.
       EXPECT_EQ(n.m_bHardwareECC, 0);
       EXPECT_EQ(bDisable_HS, 0);
     },
     kFpgaStreamRecords},
    {"SchemeOnChipECC_SelectedBlock",
     {{"Bad block handling type", kTestSchemeId}},
     [](T& t, StdNand&) {
       // No sector selection is preset in this case, and block 5 still counts as selected for
       // programming.
       EXPECT_EQ(bDisable_HS, 1);
       EXPECT_TRUE(t.L("Disable HS as On-Chip ECC enabled.\n"));
     },
     kFpgaStreamRecords,
     [](TestDeviceDescription&) { g_knobs.ecc_block = 5; }},
    {"BusyPollDelay_n2",
     {},
     [](T& t, StdNand& n) {
       // The delay does not grow in proportion to the field in flags_b: 0 gives 0, 1 gives 50 and
       // 2 gives 150 microseconds.
       EXPECT_EQ(n.m_uSdelayBusyPoll, 150u);
       EXPECT_TRUE(t.D("m_uSdelayBusyPoll = #150(uS)\n"));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d.m_Parms.flags_b = 0x200; }},
    {"BusyPollDelay_n1",
     {},
     [](T&, StdNand& n) { EXPECT_EQ(n.m_uSdelayBusyPoll, 50u); },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d.m_Parms.flags_b = 0x100; }},
    {"ReadyBitShifted",
     {},
     [](T& t, StdNand& n) {
       // The 3 placed at bit 20 shifts the standard mask down: 0x40 >> 3 = 0x08.
       EXPECT_EQ(n.m_ReadyBitMask, 0x08);
       EXPECT_TRUE(t.D("Ready Bit status is 0x8\n"));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d.m_Parms.flags_a = 0x800000 | (3u << 20); }},
    {"DieTable_DisablesHS",
     {},
     [](T& t, StdNand& n) {
       // 1024 blocks over two dies make 512 each, so the second die begins at block 512.
       EXPECT_EQ(n.m_DieInfo_p[1].first_block, 512u);
       EXPECT_EQ(bDisable_HS, 1);
       EXPECT_TRUE(t.L("Disable HS as Multi-Dies not supported yet\n"));
       EXPECT_TRUE(t.D("StdNand::Initialize DieNumber = #2\n"));
     },
     kFpgaStreamRecords,
     [](TestDeviceDescription& d) { d.SplitIntoDies(2); }},
    {"DebugLines_Flags",
     {},
     [](T& t, StdNand&) {
       EXPECT_TRUE(t.D("SUBTRACT_STARTBLK for die block translate = true\n"));
       EXPECT_TRUE(t.D("Force VXCII to use std mode\n"));
     },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d.m_Parms.flags_c = StdNand::SUBTRACT_STARTBLK | 0x04; }},
    {"PageNotWordAligned",
     {},
     [](T& t, StdNand&) { EXPECT_TRUE(t.D("Warnning, pagesize = #266B not 4bytes aligned!\n")); },
     kFpgaStandard,
     [](TestDeviceDescription& d) { d = TestDeviceDescription::Small(8, 4, 256, 10, 8); }},
    {"PreProgrammedBlocks",
     {{"Bad block handling type", kTestSchemeId}},
     [](T& t, StdNand& n) {
       // The flags must start at zero, meaning no block is marked yet. The answer from
       // BBMDisturbBlankCheck leads to a warning here and does not stop Initialize.
       ASSERT_NE(n.m_PreProgFlags_p, nullptr);
       EXPECT_TRUE(std::all_of(n.m_PreProgFlags_p, n.m_PreProgFlags_p + 7, [](uint8_t b) { return b == 0; }));
       EXPECT_TRUE(t.D("#2 blocks needs to be pre-programmed!\n"));
       EXPECT_TRUE(
           t.D("BBMDisturbBlankCheck return true, Please note it might not work properly while "
               "multi-die supportted!\n"));
     },
     kFpgaStandard,
     [](TestDeviceDescription&) {
       g_knobs.pre_prog = 2;
       g_knobs.disturb = true;
     }},
    {"ExtraIDs",
     {{"extra ID: check extra IDs", 3}, {"extra ID: 1th ID value", 0x2C}, {"extra ID: 3th ID value", 0x15}},
     [](T& t, StdNand& n) {
       // Setting names count from 1 and the array from 0, so the "3th" value lands in
       // m_ExtraIDs[2]. The second value is not set and falls back to 0xFFFF.
       EXPECT_EQ(n.m_ExtraIDCount, 3u);
       EXPECT_EQ(n.m_ExtraIDs[0], 0x2C);
       EXPECT_EQ(n.m_ExtraIDs[1], 0xFFFF);
       EXPECT_EQ(n.m_ExtraIDs[2], 0x15);
       EXPECT_TRUE(t.L("check #3 extra IDs: _0x2C_0xFFFF_0x15"));
     }},
    {"ExtraIDs10",
     {{"extra ID: check extra IDs", 10}, {"extra ID: 10th ID value", 0xABCD}},
     [](T& t, StdNand& n) {
       // Ten is the largest count accepted; the tenth name fills the last index, 9.
       EXPECT_EQ(n.m_ExtraIDCount, 10u);
       EXPECT_EQ(n.m_ExtraIDs[9], 0xABCD);
       EXPECT_TRUE(t.L(
           "check #10 extra IDs: _0xFFFF_0xFFFF_0xFFFF_0xFFFF_0xFFFF_0xFFFF_0xFFFF_0xFFFF_0xFFFF_0xABCD"));
     }},
    {"ExtraIDs11Ignored",
     {{"extra ID: check extra IDs", 11}, {"extra ID: 1th ID value", 0x2C}},
     [](T& t, StdNand& n) {
       // A count of 11 is not cut down to 10: the whole feature is dropped, with no error and no
       // log line.
       EXPECT_EQ(n.m_ExtraIDCount, 0u);
       for (const auto& line : t.H().EventLog()) EXPECT_EQ(line.find("extra IDs"), std::string::npos) << line;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StdNandAcceptTest, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StdNandInitTest, SecondInitialize_StartsFromTheDefaults) {
  // An x16 small-page device is needed here, as only there does the mark position change the
  // shared descriptor that the second run has to restore.
  desc = SmallX16();
  Make(kFpgaStandard, 6,
       {{"BB: max allowed", 1},
        {"BB: mark position", 5},
        {"Verify Level", 10},
        {"extra ID: check extra IDs", 2}});
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  EXPECT_EQ(nand->m_BadBlkmarkOffset, 5u);
  EXPECT_EQ(NonZeroCodes(), (Codes{{5, 2}, {32, 15}}));

  for (const char* name :
       {"BB: max allowed", "BB: mark position", "Verify Level", "extra ID: check extra IDs"})
    host->Remove(name);
  // The same object runs again with the settings gone, so a value that Initialize changes but does
  // not reset first would show up below.
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  EXPECT_EQ(nand->m_BlkBadMax, desc.m_Params.blk_bad_max);
  EXPECT_EQ(nand->m_BadBlkmarkOffset, 0u);
  EXPECT_EQ(NonZeroCodes(), (Codes{{0, 2}, {6, 15}}));
  EXPECT_EQ(nand->m_VerifyStep, 1);
  EXPECT_EQ(nand->m_ExtraIDCount, 0u);
}

TEST_F(StdNandInitTest, OnChipECC_OnlyForBlocksSelectedForProgramming) {
  g_knobs.ecc_block = 5;
  // The host selects by sector number, which is the base plus the block: block 5 becomes sector
  // 100 + 5 = 105.
  desc.m_Params.sector_base = 100;
  Make(kFpgaStreamRecords, 2, {{"Bad block handling type", kTestSchemeId}});
  host->PresetSectorSel(StdNand::SECT_SEL_PROGRAM, 105, false);
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  EXPECT_EQ(bDisable_HS, 0);
  EXPECT_TRUE(nand->IsSupported(AlgorithmTypes::ALG_SUPPORT_HS, nullptr));

  // Selecting the block is the single change before the second run, so the new decision can come
  // from nothing else.
  host->PresetSectorSel(StdNand::SECT_SEL_PROGRAM, 105, true);
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  EXPECT_EQ(bDisable_HS, 1);
}

TEST_F(StdNandInitTest, InitAPIParams) {
  struct Case {
    // Expected address bytes by style: 3 for style 0, 4 for styles 1, 2 and 4, and 5 for styles 3,
    // 5, 6 and 7.
    uint32_t ale_style;
    uint32_t addr_bytes;
    uint32_t flags_a;
    // Either of the bits 0x01 and 0x10 in flags_a asks for the two-byte read command, as do both
    // together; 0x02 and 0x100 do not.
    uint32_t two_byte;
  } const kCases[] = {{0, 3, 0, 0},    {1, 4, 0x10, 1}, {2, 4, 0x01, 1}, {3, 5, 0, 0},
                      {4, 4, 0x11, 1}, {5, 5, 0x02, 0}, {6, 5, 0, 0},    {7, 5, 0x100, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ale_style);
    desc = TestDeviceDescription::Small(8, 4, 512, 16, 8);
    desc.m_Params.ale_style = c.ale_style;
    desc.m_Params.fpga_wait_states = 3;
    desc.m_Parms.flags_a = c.flags_a;
    Make();
    // Initialize is not run in this test, so the delay is set by hand; it must arrive in the
    // structure unchanged.
    nand->m_uSdelayBusyPoll = 350;
    NAND_API_PARMS p;
    // Filled with a pattern so that a field InitAPIParams fails to write shows up as a wrong value
    // and not as a lucky zero.
    std::memset(&p, 0xA5, sizeof p);
    nand->InitAPIParams(&p);
    // The page size includes the spare area: 512 + 16 = 528 bytes.
    EXPECT_EQ(p.PageSize, 528u);
    EXPECT_EQ(p.NumAddrBytes, c.addr_bytes);
    EXPECT_EQ(p.DataWidth, 8u);
    EXPECT_EQ(p.WaitStates, 3u);
    EXPECT_EQ(p.TwoByteReadCmd, c.two_byte);
    EXPECT_EQ(p.BusyPollDelay, 350u);
  }
  desc.m_Params.ale_style = 8;
  Make();
  NAND_API_PARMS p;
  try {
    nand->InitAPIParams(&p);
    // Reached only when nothing was thrown; without it a missing error would let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const sim::HostError& e) {
    EXPECT_EQ(e.code, 552u);
    EXPECT_EQ(e.text, "m_AleStyle invalid");
  }
}

TEST_F(StdNandInitTest, WithoutHost_Refused) {
  // Created directly and not through Make, so there is neither a host nor a board.
  nand = CreateStdNand(desc);
  ASSERT_NE(nand, nullptr);
  try {
    nand->Initialize();
    ADD_FAILURE() << "no error";
  } catch (const ModuleError& e) {
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Initialization failed");
  }
  // The one block is the object itself: Initialize stopped before it obtained the bus layer and
  // the scheme.
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 1u);
}

}  // namespace

namespace {

// Protect and the two section-protection entries select die 0 on every socket and answer 0; the
// die's ID goes into the object's copy of the device record, never into the constant record.
TEST_F(StdNandInitTest, ProtectAndSecProt_SelectDieZero) {
  desc.SplitIntoDies(2);
  // Different IDs per die make the selected die readable through GetDevParms()->id2.
  desc.m_Dies[0].id2 = 0x00B1;
  desc.m_Dies[1].id2 = 0x00B2;
  Make();
  ASSERT_EQ(Init().code, 0u) << host->LastError().Describe();
  using Entry = uint32_t (*)(StdNand&);
  // The lambdas capture nothing and so convert to plain function pointers, which lets one loop
  // cover the three entries.
  const struct {
    const char* name;
    Entry call;
  } kEntries[] = {
      {"Protect", [](StdNand& n) { return n.Protect(); }},
      {"VerifySecProt", [](StdNand& n) { return n.VerifySecProt(); }},
      {"ReadSecProt", [](StdNand& n) { return n.ReadSecProt(); }},
  };
  for (const auto& e : kEntries) {
    SCOPED_TRACE(e.name);
    // Each round starts on die 1; otherwise die 0 might still be selected from the round before
    // and the check after the call would prove nothing.
    ASSERT_TRUE(nand->SwitchToDie(1, nullptr));
    EXPECT_EQ(nand->GetDevParms()->id2, 0x00B2);
    rt.ClearDebugText();
    EXPECT_EQ(e.call(*nand), 0u);
    EXPECT_EQ(nand->GetDevParms()->id2, 0x00B1);
    // Compares two truth values, so it demands the debug line for Protect and its absence for the
    // other two entries.
    EXPECT_EQ(Debugged("StdNand::Protect()\n"), std::string(e.name) == "Protect");
  }
  // Die 1 with ID 0x00B2 was selected in each round, so a write to the shared records would have
  // passed through here as well; both must still hold 0x00B1.
  EXPECT_EQ(devdesc::_parms.id2, 0x00B1);
  EXPECT_EQ(desc.m_Parms.id2, 0x00B1);
}

}  // namespace
