// Power-up, the initial bad-block scan and power-down on four simulated devices: the factory marks
// each socket carries and the lines and reports the scheme makes of them, the mark pages and mark
// descriptors, the flag-value mark, sockets lost during the scan, the scheme-driven mark styles, the
// re-scan of the power-down, the supply order, and a second set of devices in the same object.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "StdNandFixture.h"
#include "bbm/BBMgr_None.h"
#include "bbm/BBSchemeRegistry.h"
#include "platform/bus/Bus.h"

namespace {

using stdnand_test::Raised;
using stdnand_test::SmallDescription;
using stdnand_test::SmallDevice;
using Report = sim::SimHost::FailReport;
using AT = AlgorithmTypes;

// The scheme number a test sets as "Bad block handling type" to get ScriptedScheme; QueryScripted
// answers with the same number, so the two must stay equal.
constexpr uint32_t kScriptedId = 0x7E57;
constexpr uint32_t kSkipId = 1;

// ---- A scheme whose answers the test chooses ----

struct Script {
  // The defaults describe a scheme that leaves the work to the plain mark scan: default style, no
  // map of its own, no descriptor and nothing to mark. A test sets only the answers it is about.
  int style = BadBlockMgr::BBMARK_DEFAULT;
  bool giveInfo = false;                  // BB_GetBadBlockInfo answers true and fills the map
  std::map<uint32_t, uint8_t> info;       // what it fills in besides the page-check results
  std::vector<uint16_t> descriptor;       // empty: no special mark
  std::vector<int> checkPages;            // page-check style: the pages of every block
  std::map<uint32_t, uint8_t> checkSeen;  // block -> DUTs whose spare word 0 differed from 0xFFFF
  // The (block, page) pairs to be read for the table style, in the order in which tableSeen and
  // tableBytes are filled.
  std::vector<std::pair<int, int>> tablePages;
  // One entry for each analysed page, each holding one vector of words per DUT, so tableSeen[1][3]
  // is the second page as DUT 3 delivered it.
  std::vector<std::array<std::vector<uint16_t>, 4>> tableSeen;
  // The same pages as bytes through the word form of BBTable_Flexmemcpy, at the device's width.
  std::vector<std::array<std::vector<uint8_t>, 4>> tableBytes;
  // 2 means nothing to mark, and the lists in toMark are then not handed out. With 0 or 1 they
  // are.
  int toMarkResult = 2;  // GetBlocksToMarkBad
  std::array<std::vector<uint32_t>, 4> toMark;
  // Counts the calls that give the mark lists back; the power-down test expects exactly one, also
  // when there was nothing to mark.
  int cleanUps = 0;
};
// The tests never hold a pointer to the scheme, because it is built through the Construct callback
// given to the registry. Answers go in and observations come out through this one global, which
// SetUp resets so that no test sees another's script.
Script g_Script;

// Each override reads g_Script at the moment it is called, so a script may be filled in after the
// scheme is registered but has to be complete before the power-up that uses it. Three overrides
// also write back: the page check into checkSeen, the table analysis into tableSeen and
// tableBytes, and the clean-up into cleanUps.
class ScriptedScheme final : public BBMgr_None {
 public:
  using BBMgr_None::BBMgr_None;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<ScriptedScheme>(p); }

  // This and GetSpecialBBmark go by the same test, an empty descriptor, so a true here always
  // comes with a non-null pointer there.
  bool HasSpecialBBmark() override { return !g_Script.descriptor.empty(); }
  uint16_t* GetSpecialBBmark() override {
    return g_Script.descriptor.empty() ? nullptr : g_Script.descriptor.data();
  }
  int BB_QueryStyle() override { return g_Script.style; }
  // The argument is ignored: every block gets the same list of pages, and BB_MarkQueryPage then
  // indexes that list with j, which must stay below this count.
  int BB_MarkGetNumPages(int) override { return static_cast<int>(g_Script.checkPages.size()); }
  // Spare word 0 against the good mark, every other word ignored.
  int BB_MarkQueryPage(int j, int, int& page, uint16_t* expect, uint16_t* mask) override {
    page = g_Script.checkPages[static_cast<size_t>(j)];
    // A mask bit of 1 means "ignore". The loop masks out the whole page, main and spare, and the
    // line after it opens the one word that counts.
    for (uint32_t k = 0; k < m_full_page_size; ++k) {
      expect[k] = 0xFFFF;
      mask[k] = 0xFFFF;
    }
    // m_page_size is the index of the first spare word, since the main words come before it. With
    // 64 main words that is word 64.
    mask[m_page_size] = 0;
    return 0;
  }
  uint16_t BB_MarkAnalyzePageResult(int, int blk, uint16_t* result) override {
    // The result word carries one bit per DUT in its low four bits, set where that device's word
    // differed from the expected one. A difference on DUT 1 alone gives 0x2.
    const uint8_t m = static_cast<uint8_t>(result[m_page_size] & 0xF);
    // The bits are ORed because a block is analysed once for each page in checkPages: DUT 1
    // differing on one page and DUT 3 on another gives 0x2 | 0x8 = 0xA. Blocks without a
    // difference get no entry, which keeps the map equal to the non-zero bytes the tests compare.
    if (m != 0) g_Script.checkSeen[static_cast<uint32_t>(blk)] |= m;
    return 0;
  }
  int BB_TableGetNumPages() override { return static_cast<int>(g_Script.tablePages.size()); }
  int BB_TableQueryPage(int i, int& blk, int& page) override {
    blk = g_Script.tablePages[static_cast<size_t>(i)].first;
    page = g_Script.tablePages[static_cast<size_t>(i)].second;
    return 0;
  }
  // Copies the four pages, since the test compares them only after the power-up has returned. Each
  // call appends one entry, and the table test counts two entries for two pages, so the answer 1
  // does not end the walk early.
  int BB_TableAnalyzeResult(int, uint16_t* pages[4]) override {
    std::array<std::vector<uint16_t>, 4> seen;
    std::array<std::vector<uint8_t>, 4> bytes;
    for (int d = 0; d < 4; ++d) {
      seen[d].assign(pages[d], pages[d] + m_full_page_size);
      // The filler makes a byte that BBTable_Flexmemcpy leaves out keep 0xEE, which then shows up
      // against the expected pattern wherever that pattern has another value.
      bytes[d].assign(m_page_sz_bytes, 0xEE);
      BBTable_Flexmemcpy(bytes[d].data(), pages[d], 0, 0);
    }
    g_Script.tableSeen.push_back(seen);
    g_Script.tableBytes.push_back(bytes);
    return 1;
  }
  // False is the refusal the style tests provoke, and nothing is written to the map then. On
  // success only the listed blocks are written; the entries of checkSeen go in last and replace,
  // not extend, an entry of info for the same block.
  bool BB_GetBadBlockInfo(uint8_t* map) override {
    if (!g_Script.giveInfo) return false;
    for (const auto& [blk, duts] : g_Script.info) map[blk] = duts;
    for (const auto& [blk, duts] : g_Script.checkSeen) map[blk] = duts;
    return true;
  }
  int GetBlocksToMarkBad(int* count, uint32_t** blocks, uint8_t*, int* state) override {
    // Leaves before count, blocks and state are touched, so a caller sees its own values unchanged
    // when there is nothing to mark.
    if (g_Script.toMarkResult == 2) return 2;
    for (int d = 0; d < 4; ++d) {
      count[d] = static_cast<int>(g_Script.toMark[d].size());
      // The pointers lead straight into the vectors of g_Script, which keeps ownership. Changing
      // toMark or resetting the script while the lists are out would leave them dangling.
      blocks[d] = g_Script.toMark[d].data();
    }
    *state = 1;
    return g_Script.toMarkResult;
  }
  // Nothing is freed, because the lists belong to g_Script; clearing the counts and pointers only
  // ends the loan.
  void CleanUpGetBlocksToMarkBad(int* count, uint32_t** blocks) override {
    ++g_Script.cleanUps;
    for (int d = 0; d < 4; ++d) {
      count[d] = 0;
      blocks[d] = nullptr;
    }
  }
};

bool QueryScripted(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, "Scripted test scheme", "test_stdnand_power", kScriptedId,
                        &ScriptedScheme::Construct);
}

// ---- Fixture ----

// A factory mark: `value` in spare word `word` of page `page` of `block` on DUT `dut`.
struct Mark {
  uint32_t dut;
  // Counted over the whole device, also when it has two dies: block 12 of the two-die case lies in
  // the second die.
  uint32_t block;
  uint32_t page;
  // 0xFFFF leaves the word as on a good block, which the x8 case uses for a block that must not be
  // reported.
  uint16_t value;
  uint32_t word = 0;
};

// Registers the scripted scheme next to the built-in ones for the length of one test and resets
// the state that outlives an algorithm object: the script, the scheme registry and the mark pages
// of StdNand. The usual order in a test is host settings and script, Populate, marks, Start,
// PowerUp.
class StdNandPowerTest : public stdnand_test::StdNandSimTest {
 protected:
  void SetUp() override {
    StdNandSimTest::SetUp();
    // A static call: the mark pages are kept for the class and not for one object, so pages worked
    // out from one test's flags would otherwise reach the next test. TearDown does the same for
    // the tests of other fixtures.
    StdNand::ResetBBMarkPagesForTests();
    g_Script = Script{};
    // Has to be read before the scheme is added, because TearDown cuts the registry back to this
    // number. Read afterwards it would count the scripted scheme too, and each test would add
    // another copy.
    m_Builtin = iNumBBQEntries;
    BadBlockMgr::AddBBScheme(&QueryScripted);
  }
  void TearDown() override {
    StdNandSimTest::TearDown();
    BadBlockMgr::RegistryResetForTests(m_Builtin);
    StdNand::ResetBBMarkPagesForTests();
  }

  // Must come after Populate, since the mark goes into the device that stands in the socket at
  // that moment. One call marks one page; a block marked on two pages takes two calls.
  void AddMark(const Mark& m) {
    Nand(m.dut).AddFactoryBad(
        sim::SimFactoryBadBlock{m.block, sim::SimBadMark{{m.page}, m.word, m.value}, true});
  }
  // Replaces the first ID word and keeps the device's blocks and marks. Called after the power-up,
  // it makes a socket that passed its first ID check fail the one of the re-scan.
  void WrongId(uint32_t dut) { Nand(dut).SetIdWords(0, {0x0002, 0x00B1}); }

  // The non-zero bytes of a bad-block map.
  std::map<uint32_t, uint8_t> Bytes(const uint8_t* map) const {
    // Turns the map into block -> DUT bits, so one comparison also catches a block that should
    // have stayed zero. It needs a started algorithm, because the length comes from m_DevBlocks. A
    // block bad on DUTs 0 and 2 appears with 0x5.
    std::map<uint32_t, uint8_t> out;
    for (uint32_t b = 0; b < m_Alg->m_DevBlocks; ++b) {
      if (map[b] != 0) out[b] = map[b];
    }
    return out;
  }
  // The event-log lines that start with one of the prefixes, in order.
  std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& l : m_Host.EventLog()) {
      for (const char* p : prefixes) {
        // rfind with position 0 can match only at the start of the line. A line that starts with
        // two of the prefixes would be listed twice, so callers pass prefixes that exclude each
        // other.
        if (l.rfind(p, 0) == 0) out.push_back(l);
      }
    }
    return out;
  }
  // Compares the whole line, including a trailing comma or newline where the logged text has one.
  bool Logged(const std::string& line) const {
    const std::vector<std::string> log = m_Host.EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  int m_Builtin = 0;
};

// ---- The scan at power-up ----

struct ScanCase {
  const char* name;
  TestDeviceDescription desc;
  sim::SimNandConfig device;
  uint32_t scheme;
  std::map<std::string, uint32_t> settings;
  std::vector<Mark> marks;
  std::vector<uint32_t> wrongId;  // DUTs answering another first ID word
  std::vector<uint16_t> descriptor;
  // Bit d of a byte stands for DUT d, so 0x8 means DUT 3.
  std::map<uint32_t, uint8_t> info;  // expected non-zero bytes of the power-up map
  std::vector<std::string> lines;    // expected "Skt" and "To many" lines
  // Fields in order: operation, DUT mask, address, data. For a single page the address is block <<
  // 12 | page.
  std::vector<Report> reports;
  uint32_t errCode = 0;  // 0: the power-up passes
  // Compared only when errCode is not 0.
  std::string errText = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScanCase. It makes a failing case print its name and not the raw bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class StdNandScanTest : public StdNandPowerTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(StdNandScanTest, FindsEachSocketsMarks) {
  const ScanCase& c = GetParam();
  m_Host.SetValue("Bad block handling type", c.scheme);
  for (const auto& [name, value] : c.settings) m_Host.SetValue(name, value);
  g_Script.descriptor = c.descriptor;
  // The order matters from here: the devices first, then the marks and wrong IDs written into
  // them, then the algorithm, whose power-up reads both.
  Populate(c.device);
  for (const Mark& m : c.marks) AddMark(m);
  for (uint32_t d : c.wrongId) WrongId(d);
  StdNand& a = Start(c.desc);

  if (c.errCode != 0) {
    const sim::HostError e = Raised([&] { a.PowerUp(); });
    EXPECT_EQ(e.code, c.errCode);
    EXPECT_EQ(e.text, c.errText);
  } else {
    EXPECT_EQ(a.PowerUp(), 0u);
  }
  // Checked after a refused power-up as well: the scan fills the map before the scheme judges it,
  // so the marks found are still there when every socket is turned down.
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), c.info);
  // A case that expects an error and lists no lines leaves the log unchecked; a passing case
  // always compares it, so an empty list there means that no such line may appear.
  if (c.errCode == 0 || !c.lines.empty()) {
    EXPECT_EQ(Lines({"Skt", "To many"}), c.lines);
  }
  EXPECT_EQ(m_Host.FailReports(), c.reports);
  // The scan told the host it began and ended.
  const std::vector<int> states = m_Host.BBScanStates();
  // Stops here on a shorter list, because front() and back() below need elements to look at.
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states.front(), 0);
  EXPECT_EQ(states.back(), 1);
}

// Splits the 16 blocks into two dies of 8 with their own second ID word and chip-enable pin. With
// SUBTRACT_STARTBLK a die is addressed from its own block 0, so device block 12 is read as block
// 12 - 8 = 4 of the second die. Both block limits are inclusive.
TestDeviceDescription TwoDieDescription() {
  TestDeviceDescription d = SmallDescription(16);
  NandDieInfo a = {};
  a.id2 = 0x00B1;
  a.ce_pin = 8;
  a.first_block = 0;
  a.last_block = 7;
  NandDieInfo b = a;
  b.id2 = 0x00B2;
  b.ce_pin = 9;
  b.first_block = 8;
  b.last_block = 15;
  d.SetDies({a, b});
  d.m_Parms.flags_c |= StdNand::SUBTRACT_STARTBLK;
  return d;
}

// ORs the bits in, so the flags that SmallDescription already sets stay in force.
TestDeviceDescription WithFlagsC(uint32_t bits) {
  TestDeviceDescription d = SmallDescription(16);
  d.m_Parms.flags_c |= bits;
  return d;
}

// Sockets count against the DUTs: DUT d is Skt 4 - d, so Skt1 is DUT 3 and Skt4 is DUT 0. The log
// lists Skt4 first, and the expected lines follow that order.
const char* const kNoSkt1 = "Skt1 bad blocks= < 0>";
const char* const kNoSkt2 = "Skt2 bad blocks= < 0>";
const char* const kNoSkt3 = "Skt3 bad blocks= < 0>";
const char* const kNoSkt4 = "Skt4 bad blocks= < 0>";

// A row reads from marks to map to lines. In the first case block 3 is marked on DUT 0 (0x1) and
// DUT 2 (0x4), which gives the map byte 0x5 and puts block 3 into the lines of Skt4 and Skt2. DUT
// 2's second mark, on block 9, gives 0x4 and makes that socket's count 2. Mark values other than
// 0xFFFF count as bad there even when a single bit is cleared, as with 0xFFFE.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdNandScanTest,
    ::testing::Values(
        // x16 with 64-word pages: the built-in descriptor compares spare word 0 of pages 0 and 1;
        // any word other than 0xFFFF marks the block bad.
        ScanCase{
            "X16MarksOnPage0Or1",
            SmallDescription(16),
            SmallDevice(16),
            0,
            {},
            {{0, 3, 0, 0x0000}, {1, 5, 1, 0x0000}, {2, 3, 0, 0xFFFE}, {2, 9, 1, 0x00FF}},
            {},
            {},
            {{3, 0x5}, {5, 0x2}, {9, 0x4}},
            {"Skt4 bad blocks= < 1> 3,", "Skt3 bad blocks= < 1> 5,", "Skt2 bad blocks= < 2> 3, 9,", kNoSkt1},
            {}},
        // x8: the low byte of spare byte 0 (the upper half of the bus is not compared).
        ScanCase{"X8LowByte",
                 SmallDescription(8),
                 SmallDevice(8),
                 0,
                 {},
                 {{3, 2, 0, 0x00FE}, {0, 15, 1, 0x0000}, {1, 7, 0, 0xFFFF}},
                 {},
                 {},
                 {{2, 0x8}, {15, 0x1}},
                 {"Skt4 bad blocks= < 1> 15,", kNoSkt3, kNoSkt2, "Skt1 bad blocks= < 1> 2,"},
                 {}},
        // This build's geometry: column 1,024 of pages 0 and 1, the whole word, no descriptor.
        ScanCase{"BuildDevice",
                 TestDeviceDescription::Build(),
                 sim::SimNandConfig::BuildDevice(),
                 0,
                 {},
                 {{1, 1000, 1, 0x0000}, {3, 17, 0, 0xFFFE}, {0, 600, 2, 0x0000}},
                 {},
                 {},
                 {{17, 0x8}, {1000, 0x2}},
                 {kNoSkt4, "Skt3 bad blocks= < 1> 1000,", kNoSkt2, "Skt1 bad blocks= < 1> 17,"},
                 {}},
        // A socket with another device fails its ID check; the others are scanned, and its marks
        // are neither read nor listed.
        ScanCase{"WrongIdOnOneSocket",
                 SmallDescription(16),
                 SmallDevice(16),
                 0,
                 {},
                 {{0, 4, 0, 0x0000}, {2, 4, 0, 0x0000}, {2, 6, 1, 0x0000}},
                 {2},
                 {},
                 {{4, 0x1}},
                 {"Skt4 bad blocks= < 1> 4,", kNoSkt3, "Skt2 bad blocks= <disabled> ", kNoSkt1},
                 {{AT::ID_CHECK, 0x4, 0, 0x0001}}},
        // Three bad blocks where two are allowed: the scheme fails that socket only.
        ScanCase{"TooManyOnOneSocket",
                 SmallDescription(16),
                 SmallDevice(16),
                 kSkipId,
                 {},
                 {{1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 0, 0}, {3, 2, 0, 0}},
                 {},
                 {},
                 {{1, 0x2}, {2, 0xA}, {3, 0x2}},
                 {kNoSkt4, "Skt3 bad blocks= < 3> 1, 2, 3,", kNoSkt2, "Skt1 bad blocks= < 1> 2,",
                  "To many bad blocks on Skt3, need:4 blocks"},
                 {{AT::READ, 0x2, 0, 1}}},
        // Every socket refused: the power-up stops.
        ScanCase{"TooManyOnEverySocket",
                 SmallDescription(16),
                 SmallDevice(16),
                 kSkipId,
                 {},
                 {{0, 1, 0, 0},
                  {0, 2, 0, 0},
                  {0, 3, 0, 0},
                  {1, 1, 0, 0},
                  {1, 2, 0, 0},
                  {1, 3, 0, 0},
                  {2, 1, 0, 0},
                  {2, 2, 0, 0},
                  {2, 3, 0, 0},
                  {3, 1, 0, 0},
                  {3, 2, 0, 0},
                  {3, 3, 0, 0}},
                 {},
                 {},
                 {{1, 0xF}, {2, 0xF}, {3, 0xF}},
                 {},
                 {{AT::READ, 0x1, 0, 1}, {AT::READ, 0x2, 0, 1}, {AT::READ, 0x4, 0, 1}, {AT::READ, 0x8, 0, 1}},
                 553,
                 "unexpected number or position of bad blocks see eventlog"},
        // Two dies with die-relative block numbers: every block is read at its place in its die.
        ScanCase{
            "TwoDies",
            TwoDieDescription(),
            sim::SimNandConfig::Small(16, 2),
            0,
            {},
            {{3, 12, 0, 0x0000}, {0, 7, 1, 0x1234}, {1, 8, 0, 0x0000}},
            {},
            {},
            {{7, 0x1}, {8, 0x2}, {12, 0x8}},
            {"Skt4 bad blocks= < 1> 7,", "Skt3 bad blocks= < 1> 8,", kNoSkt2, "Skt1 bad blocks= < 1> 12,"},
            {}},
        // Mark on the last page only: page 0 is not a mark page.
        ScanCase{"LastPageOnly",
                 WithFlagsC(0x10),
                 SmallDevice(16),
                 0,
                 {},
                 {{0, 4, 3, 0x0000}, {1, 5, 0, 0x0000}, {2, 6, 1, 0x0000}},
                 {},
                 {},
                 {{4, 0x1}},
                 {"Skt4 bad blocks= < 1> 4,", kNoSkt3, kNoSkt2, kNoSkt1},
                 {}},
        // A mark position of its own: spare word 3 is compared, once.
        ScanCase{"MarkPositionSetting",
                 SmallDescription(16),
                 SmallDevice(16),
                 0,
                 {{"BB: mark position", 3}},
                 {{0, 2, 0, 0x0000, 3}, {1, 3, 1, 0x0000, 6}, {2, 4, 0, 0x0000, 0}},
                 {},
                 {},
                 {{2, 0x1}},
                 {"Skt4 bad blocks= < 1> 2,", kNoSkt3, kNoSkt2, kNoSkt1},
                 {}},
        // The scheme's descriptor: the low byte of spare word 2, read from the first spare word.
        ScanCase{"SchemeDescriptor",
                 SmallDescription(16),
                 SmallDevice(16),
                 kScriptedId,
                 {},
                 {{0, 5, 0, 0xFF00, 2}, {1, 6, 1, 0x00FF, 2}, {2, 7, 0, 0x0000, 0}},
                 {},
                 {0, 0, 3, 15},
                 {{5, 0x1}},
                 {"Skt4 bad blocks= < 1> 5,", kNoSkt3, kNoSkt2, kNoSkt1},
                 {}},
        // A flag-value mark: the block is bad where the word equals the flag (0xFFFE is not); a
        // socket out of the job never counts.
        ScanCase{"FlagValueMark",
                 SmallDescription(16),
                 SmallDevice(16),
                 0,
                 {{"Special BB flag", 0x0000}, {"Bad Block Flag Type", 1}},
                 {{0, 3, 0, 0x0000}, {1, 3, 0, 0xFFFE}, {3, 10, 1, 0x0000}, {2, 6, 0, 0x0000}},
                 {2},
                 {},
                 {{3, 0x1}, {10, 0x8}},
                 {"Skt4 bad blocks= < 1> 3,", kNoSkt3, "Skt2 bad blocks= <disabled> ",
                  "Skt1 bad blocks= < 1> 10,"},
                 {{AT::ID_CHECK, 0x4, 0, 0x0001}}},
        ScanCase{"FlagValueMissing",
                 SmallDescription(16),
                 SmallDevice(16),
                 0,
                 {{"Bad Block Flag Type", 1}},
                 {},
                 {},
                 {},
                 {},
                 {},
                 {},
                 552,
                 "Cannot find Special BB mark"}),
    [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.name); });

// With "Fill00 to Initial BB" the mark pages of a bad block get zeros in their main area, in the
// DUTs where the block is bad only.
TEST_F(StdNandPowerTest, Fill00PutsZerosIntoTheMainAreaOfMarkPages) {
  m_Host.SetValue("Fill00 to Initial BB", 1);
  Populate(SmallDevice(16));
  // Only page 0 carries the mark, so page 1 shows whether the fill covers every mark page or just
  // the page the mark was found on.
  AddMark({1, 6, 0, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);

  const sim::SimNandConfig& cfg = Nand(1).Config();
  for (uint32_t page : {0u, 1u}) {
    for (uint32_t w = 0; w < cfg.m_MainWords; ++w) EXPECT_EQ(Nand(1).PageWord(6, page, w), 0x0000) << page;
    // The first spare word tells the fill from a full-page write: page 0 keeps its mark of 0x0000
    // and page 1 still reads 0xFFFF, so nothing was written to the spare area there.
    EXPECT_EQ(Nand(1).PageWord(6, page, cfg.m_MainWords), page == 0 ? 0x0000 : 0xFFFF) << page;
  }
  // Page 2 is not a mark page and has to stay untouched, even in the bad block.
  EXPECT_FALSE(Nand(1).PageProgrammed(6, 2));
  for (uint32_t dut : {0u, 2u, 3u}) EXPECT_FALSE(Nand(dut).PageEverProgrammed(6, 0)) << dut;
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), (std::map<uint32_t, uint8_t>{{6, 0x2}}));
}

TEST_F(StdNandPowerTest, MapQueries) {
  m_Host.SetValue("Hardware ECC", 1);
  Populate(SmallDevice(16));
  AddMark({2, 9, 1, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);
  // The three queries change one coordinate at a time: the marked block on its own DUT, the same
  // block on another DUT, and the neighbouring block on the marked DUT.
  EXPECT_TRUE(a.IsBlockBad(2, 9));
  EXPECT_FALSE(a.IsBlockBad(1, 9));
  EXPECT_FALSE(a.IsBlockBad(2, 8));
  // Valid blocks are 0 to 15, so 16 is the first number out of range. The query raises for it and
  // does not answer false.
  const sim::HostError e = Raised([&] { a.IsBlockBad(0, 16); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: nBlockNum<m_DevBlocks");
  EXPECT_EQ(a.QueryExpOnChipECCState(3), 0xF);
  // The scan switched the on-chip ECC expectation off.
  EXPECT_EQ(a.m_OnChipEccState, 0);
}

// ---- Mark pages ----

struct MarkPagesCase {
  uint32_t flagsC;
  // In the order in which the index of GetRealBBMarkPage counts them, not just as a set.
  std::vector<int> pages;  // with 64 pages per block
};

class StdNandMarkPagesTest : public StdNandPowerTest, public ::testing::WithParamInterface<MarkPagesCase> {};

TEST_P(StdNandMarkPagesTest, PagesFromTheFlags) {
  // With 64 pages the last two, 62 and 63, cannot be confused with pages 0 and 1, which a block of
  // 4 pages would make easier.
  TestDeviceDescription d = TestDeviceDescription::Small(16, 64, 64, 8, 16);
  d.m_Parms.flags_c |= GetParam().flagsC;
  StdNand& a = Start(d);
  // Gives the number of mark pages; GetRealBBMarkPage then turns each index below it into a page
  // of the block. No power-up is needed, as the pages follow from the description alone.
  const int n = a.GetBBMarkPages(0);
  std::vector<int> pages;
  for (int j = 0; j < n; ++j) pages.push_back(a.GetRealBBMarkPage(5, j));
  EXPECT_EQ(pages, GetParam().pages);
}

// Each bit adds its page: 0x40 page 0, 0x20 the last page but one, 0x10 the last page. So 0x50
// gives 0 and 63, and 0x70 all three, in ascending order. Pages 0 and 1 are the default when none
// of the bits is set, and page 1 appears in no other row.
INSTANTIATE_TEST_SUITE_P(Flags, StdNandMarkPagesTest,
                         ::testing::Values(MarkPagesCase{0x00, {0, 1}}, MarkPagesCase{0x40, {0}},
                                           MarkPagesCase{0x10, {63}}, MarkPagesCase{0x20, {62}},
                                           MarkPagesCase{0x50, {0, 63}}, MarkPagesCase{0x30, {62, 63}},
                                           MarkPagesCase{0x70, {0, 62, 63}}));

// ---- Sockets lost during the scan ----

// Forwards every access to the board; when a device receives the read confirm for `row`, the
// chosen devices stay busy from then on.
class StallingBus final : public plat::Bus {
 public:
  // The bus keeps only references and pointers: the board and the devices must outlive it, and the
  // watched devices must not be replaced while it is attached.
  StallingBus(sim::SimBoard& board, std::vector<sim::SimNand*> watched, std::vector<sim::SimNand*> stall,
              uint32_t row)
      : m_board(board), m_watched(std::move(watched)), m_stall(std::move(stall)), m_row(row) {
    // Check reads the cycle traces, which have to be switched on before the first access it is to
    // see.
    for (sim::SimNand* n : m_watched) n->EnableTrace();
  }
  uint8_t Read8(plat::BusAddr a) override { return m_board.Read8(a); }
  uint16_t Read16(plat::BusAddr a) override { return m_board.Read16(a); }
  uint32_t Read32(plat::BusAddr a) override { return m_board.Read32(a); }
  void Write8(plat::BusAddr a, uint8_t v) override {
    // The board takes the write first, so the command is already in the trace when Check looks and
    // the device has accepted the read before it is held busy. The other two write widths keep the
    // same order; reads cannot issue a command and are only forwarded.
    m_board.Write8(a, v);
    Check();
  }
  void Write16(plat::BusAddr a, uint16_t v) override {
    m_board.Write16(a, v);
    Check();
  }
  void Write32(plat::BusAddr a, uint32_t v) override {
    m_board.Write32(a, v);
    Check();
  }
  void ReadBlock(plat::BusAddr a, uint8_t* dst, size_t n) override { m_board.ReadBlock(a, dst, n); }
  void WriteBlock(plat::BusAddr a, const uint8_t* src, size_t n) override { m_board.WriteBlock(a, src, n); }
  uint32_t ReadSpr(uint32_t spr) override { return m_board.ReadSpr(spr); }
  bool Fired() const { return m_fired; }

 private:
  void Check() {
    // The stall happens once; later reads of the same row change nothing more.
    if (m_fired) return;
    for (sim::SimNand* n : m_watched) {
      const std::vector<sim::SimNandTraceEntry>& t = n->Trace();
      const size_t s = t.size();
      // Looks at the end of the trace only. The last cycle has to be the 0x30 command, with at
      // least two cycles before it for the row address.
      if (s < 3 || t[s - 1].m_Kind != sim::NAND_CYCLE_E::COMMAND || t[s - 1].m_Value != 0x30) continue;
      if (t[s - 3].m_Kind != sim::NAND_CYCLE_E::ADDRESS || t[s - 2].m_Kind != sim::NAND_CYCLE_E::ADDRESS)
        continue;
      // The row arrives low byte first. Row 21 comes as 0x15 and then 0x00, which joins to 0x15 |
      // 0x00 << 8 = 21.
      if ((t[s - 3].m_Value | t[s - 2].m_Value << 8) != m_row) continue;
      for (sim::SimNand* st : m_stall) st->SetStuckBusy(true);
      m_fired = true;
      return;
    }
  }

  sim::SimBoard& m_board;
  std::vector<sim::SimNand*> m_watched;
  std::vector<sim::SimNand*> m_stall;
  uint32_t m_row;
  bool m_fired = false;
};

TEST_F(StdNandPowerTest, BusyTimeOutOnEverySocketKeepsEarlierMarksAndFails) {
  Populate(SmallDevice(16));
  AddMark({0, 5, 0, 0x0000});
  AddMark({2, 5, 0, 0x0000});
  AddMark({1, 9, 0, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  // DUT 0 alone is watched, while all four are held. The row is block 5 times 4 pages per block
  // plus page 1, that is 21.
  StallingBus bus(m_Board, {&Nand(0)}, {&Nand(0), &Nand(1), &Nand(2), &Nand(3)}, 5 * 4 + 1);
  // From here the algorithm's accesses go through the stalling bus. Raised catches the error, so
  // the line that attaches the board again is reached; bus is a local object and must not stay
  // attached beyond this test.
  plat::BusAttach(&bus);

  const sim::HostError e = Raised([&] { a.PowerUp(); });
  plat::BusAttach(&m_Board);
  EXPECT_TRUE(bus.Fired());
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Unknown error calling BadBlockMemUpdate");
  // Page 0 of block 5 was read before page 1 timed out; nothing after it.
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), (std::map<uint32_t, uint8_t>{{5, 0x5}}));
  // One report for all four sockets: 0x5001 is block 5 << 12 | page 1, the page whose read never
  // finished.
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::READ, 0xF, 0x5001, 0}}));
  EXPECT_EQ(m_Host.BBScanStates().back(), 1);
}

TEST_F(StdNandPowerTest, BusyTimeOutOnOneSocketFailsItAndScansTheOthers) {
  Populate(SmallDevice(16));
  AddMark({0, 5, 0, 0x0000});
  AddMark({1, 5, 0, 0x0000});
  AddMark({1, 9, 0, 0x0000});
  AddMark({3, 12, 1, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  // DUT 0 is watched and DUT 1 is held, so the trigger does not depend on the device that drops
  // out.
  StallingBus bus(m_Board, {&Nand(0)}, {&Nand(1)}, 5 * 4 + 1);
  plat::BusAttach(&bus);
  const uint32_t r = a.PowerUp();
  plat::BusAttach(&m_Board);
  EXPECT_EQ(r, 0u);
  // DUT 1 counts for block 5, whose page 0 was read before the stall (0x1 | 0x2 = 0x3), but no
  // longer for block 9. Block 12 on DUT 3 shows that the scan went on to later blocks.
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), (std::map<uint32_t, uint8_t>{{5, 0x3}, {12, 0x8}}));
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::READ, 0x2, 0x5001, 0}}));
  // SocketFailed takes the socket number, 4 - DUT, so the stalled DUT 1 is socket 3.
  EXPECT_TRUE(m_Host.SocketFailed(3));
  EXPECT_FALSE(m_Host.SocketFailed(1) || m_Host.SocketFailed(2) || m_Host.SocketFailed(4));
}

// ---- The scheme's mark styles ----

struct StyleCase {
  const char* name;
  // The value of "bad block detection". In the rows below, a scheme that refuses fails the
  // power-up with 1 and falls back to the plain marks with 2.
  uint32_t detection;
  int style;
  bool giveInfo;
  // Lines that must be in the log; others may be there as well.
  std::vector<std::string> logged;
  std::map<uint32_t, uint8_t> info;
  std::vector<Report> reports;
  bool fails;
};

void PrintTo(const StyleCase& c, std::ostream* os) {
  *os << c.name;
}

class StdNandStyleTest : public StdNandPowerTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(StdNandStyleTest, AnswerOfTheScheme) {
  const StyleCase& c = GetParam();
  m_Host.SetValue("Bad block handling type", kScriptedId);
  m_Host.SetValue("bad block detection", c.detection);
  g_Script.style = c.style;
  g_Script.giveInfo = c.giveInfo;
  // The scheme's map names block 11 on DUT 2, while the devices carry a mark on block 3 of DUT 1.
  // The resulting map therefore shows which source was used: {11, 0x4} is the scheme, {3, 0x2} the
  // marks, and nothing a failed update.
  g_Script.info = {{11, 0x4}};
  Populate(SmallDevice(16));
  AddMark({1, 3, 0, 0x0000});
  StdNand& a = Start(SmallDescription(16));

  if (c.fails) {
    const sim::HostError e = Raised([&] { a.PowerUp(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "Unknown error calling BadBlockMemUpdate");
  } else {
    EXPECT_EQ(a.PowerUp(), 0u);
  }
  for (const std::string& l : c.logged) EXPECT_TRUE(Logged(l)) << l;
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), c.info);
  EXPECT_EQ(m_Host.FailReports(), c.reports);
}

// The first two rows reach the same refusal through different styles: checkPages and tablePages
// are empty, so no page is compared or analysed and the false from BB_GetBadBlockInfo decides
// alone. In the last row the scheme gives no map either, but with the default style that is no
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdNandStyleTest,
    ::testing::Values(
        StyleCase{"PageCheckRefusedFailsEverySocket",
                  1,
                  BadBlockMgr::BBMARK_PAGECHECK,
                  false,
                  {"BB mark style As error met\n"},
                  {},
                  {{AT::BB_CHECK, 0xF, 0, 0}},
                  true},
        StyleCase{"TableRefusedFailsEverySocket",
                  1,
                  BadBlockMgr::BBMARK_TABLE,
                  false,
                  {"BB mark style As error met\n"},
                  {},
                  {{AT::BB_CHECK, 0xF, 0, 0}},
                  true},
        StyleCase{"RefusedFallsBackToTheMarks",
                  2,
                  BadBlockMgr::BBMARK_PAGECHECK,
                  false,
                  {"Use BBMARK_DEFAULT BB mark style As error met\n"},
                  {{3, 0x2}},
                  {},
                  false},
        StyleCase{"SchemeMapTaken",
                  1,
                  BadBlockMgr::BBMARK_TABLE,
                  true,
                  {"Skt2 bad blocks= < 1> 11,"},
                  {{11, 0x4}},
                  {},
                  false},
        StyleCase{
            "DefaultStyleReadsTheMarks", 1, BadBlockMgr::BBMARK_DEFAULT, false, {}, {{3, 0x2}}, {}, false}),
    [](const ::testing::TestParamInfo<StyleCase>& i) { return std::string(i.param.name); });

TEST_F(StdNandPowerTest, PageCheckStyleComparesThePagesTheSchemeNames) {
  m_Host.SetValue("Bad block handling type", kScriptedId);
  m_Host.SetValue("bad block detection", 1);
  g_Script.style = BadBlockMgr::BBMARK_PAGECHECK;
  g_Script.giveInfo = true;
  g_Script.checkPages = {2, 3};  // pages the plain scan never looks at
  Populate(SmallDevice(16));
  AddMark({1, 6, 3, 0x0000});
  // One cleared bit is enough for a difference, because the whole word is compared with 0xFFFF.
  AddMark({3, 14, 2, 0x7FFF});
  // The counter-check: the plain scan would report this mark on page 0, so its absence from the
  // map shows that only pages 2 and 3 were looked at.
  AddMark({0, 4, 0, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);
  // Script::info is empty here, so both entries come from checkSeen, collected page by page and
  // handed over in BB_GetBadBlockInfo.
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), (std::map<uint32_t, uint8_t>{{6, 0x2}, {14, 0x8}}));
  EXPECT_TRUE(Logged("Skt3 bad blocks= < 1> 6,"));
  EXPECT_TRUE(Logged("Skt1 bad blocks= < 1> 14,"));
}

TEST_F(StdNandPowerTest, TableStyleHandsTheSchemeEachSocketsPage) {
  m_Host.SetValue("Bad block handling type", kScriptedId);
  m_Host.SetValue("bad block detection", 1);
  g_Script.style = BadBlockMgr::BBMARK_TABLE;
  g_Script.giveInfo = true;
  // Block 2 page 1 gets a pattern below; block 13 page 3 stays erased and must arrive as all ones.
  g_Script.tablePages = {{2, 1}, {13, 3}};
  Populate(SmallDevice(16));
  const sim::SimNandConfig& cfg = Nand(0).Config();
  std::array<std::vector<uint16_t>, 4> want;
  for (uint32_t d = 0; d < 4; ++d) {
    std::vector<uint8_t> bytes(cfg.PageBytes());
    // The term d * 31 gives each device its own page, starting with 1, 32, 63 and 94, so pages
    // handed over in the wrong DUT order would not compare equal.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7 + d * 31 + 1);
    Nand(d).SetPageBytes(2, 1, bytes);
    for (uint32_t w = 0; w < cfg.PageWords(); ++w) want[d].push_back(Nand(d).PageWord(2, 1, w));
  }
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);
  // Has to stop the test on a mismatch, since entries 0 and 1 are indexed below.
  ASSERT_EQ(g_Script.tableSeen.size(), 2u);
  for (uint32_t d = 0; d < 4; ++d) {
    EXPECT_EQ(g_Script.tableSeen[0][d], want[d]) << "DUT " << d + 1;
    EXPECT_EQ(g_Script.tableSeen[1][d], std::vector<uint16_t>(cfg.PageWords(), 0xFFFF)) << "DUT " << d + 1;
  }
}

// The bytes a table-style scheme takes from the words it is handed are the bytes the device holds,
// on both widths.
TEST_F(StdNandPowerTest, TablePageWordsGiveTheDevicesBytesOnEitherWidth) {
  for (uint8_t width : {uint8_t{8}, uint8_t{16}}) {
    // The second round needs a fresh script: tableBytes would still hold the x8 page, and the size
    // check and index 0 would refer to it.
    g_Script = Script{};
    m_Host.SetValue("Bad block handling type", kScriptedId);
    m_Host.SetValue("bad block detection", 1);
    g_Script.style = BadBlockMgr::BBMARK_TABLE;
    g_Script.giveInfo = true;
    g_Script.tablePages = {{5, 2}};
    Populate(SmallDevice(width));
    std::array<std::vector<uint8_t>, 4> want;
    for (uint32_t d = 0; d < 4; ++d) {
      want[d].resize(Nand(d).Config().PageBytes());
      // Neighbouring bytes differ by 13, so two bytes swapped within a word on the x16 device
      // would be noticed.
      for (size_t k = 0; k < want[d].size(); ++k) want[d][k] = static_cast<uint8_t>(k * 13 + d * 5 + 3);
      Nand(d).SetPageBytes(5, 2, want[d]);
    }
    StdNand& a = Start(SmallDescription(width));
    ASSERT_EQ(a.PowerUp(), 0u) << int{width};
    ASSERT_EQ(g_Script.tableBytes.size(), 1u) << int{width};
    for (uint32_t d = 0; d < 4; ++d)
      EXPECT_EQ(g_Script.tableBytes[0][d], want[d]) << "x" << int{width} << " DUT " << d + 1;
    // Ends this round's algorithm before the next one puts in devices of the other width and
    // starts again.
    Destroy();
  }
}

// ---- Power-down ----

struct DownCase {
  const char* name;
  std::map<std::string, uint32_t> settings;
  // What GetBlocksToMarkBad answers: 2 for no list, 0 or 1 with the lists of toMark.
  int toMarkResult;
  std::array<std::vector<uint32_t>, 4> toMark;
  // These blocks are good during the first scan, so only the re-scan of the power-down can find
  // them.
  std::vector<std::pair<uint32_t, uint32_t>> goBad;  // DUT, block, between power-up and power-down
  std::vector<std::string> inconsistent;
  std::vector<Report> reports;
  bool rescan;
};

void PrintTo(const DownCase& c, std::ostream* os) {
  *os << c.name;
}

class StdNandPowerDownTest : public StdNandPowerTest, public ::testing::WithParamInterface<DownCase> {};

TEST_P(StdNandPowerDownTest, RescanFailsSocketsWhoseMarksChanged) {
  const DownCase& c = GetParam();
  m_Host.SetValue("Bad block handling type", kScriptedId);
  for (const auto& [name, value] : c.settings) m_Host.SetValue(name, value);
  g_Script.toMarkResult = c.toMarkResult;
  g_Script.toMark = c.toMark;
  Populate(SmallDevice(16));
  AddMark({0, 3, 0, 0x0000});
  AddMark({2, 8, 1, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);
  // Both sizes are taken after the power-up, so that the checks below see only what the power-down
  // adds.
  const size_t scans = m_Host.BBScanStates().size();
  const size_t supplies = m_Host.SupplyCalls().size();
  for (const auto& [dut, block] : c.goBad) Nand(dut).MakeBlockBad(block);
  // Drops the lines of the power-up; the "Inconsistent" lines compared below can then only come
  // from the power-down.
  m_Host.ClearEventLog();

  // Returns 0 even where sockets fail: a changed mark is reported for its socket and does not stop
  // the power-down.
  EXPECT_EQ(a.PowerDown(), 0u);
  EXPECT_EQ(Lines({"Inconsistent"}), c.inconsistent);
  EXPECT_EQ(m_Host.FailReports(), c.reports);
  // Joins the DUT masks of the expected reports and checks each socket against them, the good ones
  // too. Mask 0x9 stands for DUTs 0 and 3, which are sockets 4 and 1.
  uint8_t failed = 0;
  for (const Report& r : c.reports) failed = static_cast<uint8_t>(failed | r.dut_mask);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m_Host.SocketFailed(4 - i), (failed & (1u << i)) != 0) << i;
  // A scan reports two states, its beginning and its end, so a re-scan adds exactly two.
  EXPECT_EQ(m_Host.BBScanStates().size(), scans + (c.rescan ? 2 : 0));

  // The maps are empty for the next power-up, the scheme has given back its lists, and the
  // supplies are off, supply 3 last.
  EXPECT_TRUE(Bytes(a.m_PrimaryBadBlockInfo_p).empty());
  EXPECT_TRUE(Bytes(a.m_SecondaryBadBlockInfo_p).empty());
  // The snapshot has to be gone, because a power-up that still finds one raises an error.
  EXPECT_EQ(a.m_BadBlockSnapshot_p, nullptr);
  EXPECT_EQ(g_Script.cleanUps, 1);
  const std::vector<sim::SimHost::SupplyCall> off(
      m_Host.SupplyCalls().begin() + static_cast<ptrdiff_t>(supplies), m_Host.SupplyCalls().end());
  // The fields are supply, level and whether it is the last call of the sequence. The order on the
  // way down is 1, 2, 3, not the 1, 3, 2 of the default power-up.
  EXPECT_EQ(off, (std::vector<sim::SimHost::SupplyCall>{{1, 0, false}, {2, 0, false}, {3, 0, true}}));
  EXPECT_EQ(m_Host.PoweredStates().back(), 0);
}

// In the two-socket row block 3 was already bad on DUT 0 (0x1) and goes bad on DUT 3 as well,
// giving 0x9, while block 12 goes from 0x0 to 0x1 on DUT 0. Each block gets its own log line, but
// the sockets share one report with the mask 0x8 | 0x1 = 0x9.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdNandPowerDownTest,
    ::testing::Values(DownCase{"NothingChanged", {}, 2, {}, {}, {}, {}, true},
                      DownCase{"BlockWentBadOnOneSocket",
                               {},
                               2,
                               {},
                               {{1, 7}},
                               {"Inconsistent Bad Block Info: Block 7 was 0x0, now it's 0x2\n"},
                               {{AT::READ, 0x2, 0, 0}},
                               true},
                      DownCase{"TwoSocketsTwoBlocks",
                               {},
                               2,
                               {},
                               {{3, 3}, {0, 12}},
                               {"Inconsistent Bad Block Info: Block 3 was 0x1, now it's 0x9\n",
                                "Inconsistent Bad Block Info: Block 12 was 0x0, now it's 0x1\n"},
                               {{AT::READ, 0x9, 0, 0}},
                               true},
                      DownCase{"NoRescanWithoutTheSetting",
                               {{"Check BB Marker In DataFile", 0}},
                               2,
                               {},
                               {{1, 7}},
                               {},
                               {},
                               false},
                      // Blocks listed for marking count as bad at power-up; a job that never programmed did
                      // not write them, and they do not fail the sockets.
                      DownCase{
                          "ListedForMarkingNeverWritten", {}, 0, {{{}, {5}, {}, {9, 10}}}, {}, {}, {}, true},
                      DownCase{"ListedAndAddedToTheRescan", {}, 1, {{{}, {5}, {}, {9}}}, {}, {}, {}, true}),
    [](const ::testing::TestParamInfo<DownCase>& i) { return std::string(i.param.name); });

TEST_F(StdNandPowerTest, ListedBlocksCountAsBadFromPowerUp) {
  m_Host.SetValue("Bad block handling type", kScriptedId);
  g_Script.toMarkResult = 0;
  g_Script.toMark = {{{}, {5}, {}, {9, 10, 16}}};  // 16 is beyond the device
  Populate(SmallDevice(16));
  // Block 9 of DUT 3 is both marked on the device and listed by the scheme. It has to count once,
  // which gives the 2 in the Skt1 line: blocks 9 and 10.
  AddMark({3, 9, 0, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), (std::map<uint32_t, uint8_t>{{5, 0x2}, {9, 0x8}, {10, 0x8}}));
  ASSERT_NE(a.m_BadBlockSnapshot_p, nullptr);
  // The snapshot holds what the scan found on the devices, without the listed blocks 5 and 10, and
  // so differs from the map the job works with.
  EXPECT_EQ(Bytes(a.m_BadBlockSnapshot_p), (std::map<uint32_t, uint8_t>{{9, 0x8}}));
  EXPECT_TRUE(Logged("Skt1 bad blocks= < 2> 9, 10,"));
  EXPECT_TRUE(Logged("Skt3 bad blocks= < 1> 5,"));
  // A second power-up without a power-down in between finds the snapshot still there.
  const sim::HostError e = Raised([&] { a.PowerUp(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Memory Leak Detected");
  // Gives the snapshot back, which the refused second power-up left in place.
  a.PowerDown();
}

TEST_F(StdNandPowerTest, RescanIdCheckFailsTheSocketNotTheMarks) {
  Populate(SmallDevice(16));
  AddMark({0, 3, 0, 0x0000});
  AddMark({1, 4, 0, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);
  WrongId(1);
  EXPECT_EQ(a.PowerDown(), 0u);
  EXPECT_TRUE(Logged("StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 3, "));
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::ID_CHECK, 0x2, 0, 0x0001}}));
  // DUT 1 dropped out, so its mark on block 4 is not seen by the re-scan. That must not pass for a
  // changed mark: the ID report is the only one.
  EXPECT_TRUE(Lines({"Inconsistent"}).empty());
}

TEST_F(StdNandPowerTest, RescanWithoutAnySocketLeftStillPowersDown) {
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);
  // With every socket out, the re-scan has nothing to read; the power-down must still tell the
  // host that the scan ended and switch all supplies off.
  for (uint32_t d = 0; d < 4; ++d) WrongId(d);
  EXPECT_EQ(a.PowerDown(), 0u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::ID_CHECK, 0xF, 0, 0x0001}}));
  EXPECT_EQ(m_Host.BBScanStates().back(), 1);
  EXPECT_EQ(m_Host.SupplyLevel(1) + m_Host.SupplyLevel(2) + m_Host.SupplyLevel(3), 0);
}

// ---- Supplies, pins, repeated power cycles ----

struct SupplyCase {
  uint32_t flagsC;
  // The supply numbers in the order they are switched on; the loop in the test reads three
  // entries.
  std::vector<int> order;
};

class StdNandSupplyTest : public StdNandPowerTest, public ::testing::WithParamInterface<SupplyCase> {};

TEST_P(StdNandSupplyTest, SuppliesInTheDevicesOrder) {
  TestDeviceDescription d = SmallDescription(16);
  d.m_Parms.flags_c |= GetParam().flagsC;
  d.m_Parms.supply1 = 330;
  d.m_Parms.supply2 = 180;
  d.m_Parms.supply3 = 120;
  StdNand& a = Start(d);
  const size_t before = m_Host.SupplyCalls().size();
  ASSERT_EQ(a.PowerUp(), 0u);

  // Indexed by supply number, so entry 0 is only a placeholder. The three levels differ, which
  // lets a mix-up of two supplies show.
  const uint16_t level[4] = {0, 330, 180, 120};
  std::vector<sim::SimHost::SupplyCall> want;
  for (size_t k = 0; k < 3; ++k) {
    const int s = GetParam().order[k];
    // Only the third call carries the flag for the last supply, whichever supply that is.
    want.push_back({s, level[s], k == 2});
  }
  const std::vector<sim::SimHost::SupplyCall> got(
      m_Host.SupplyCalls().begin() + static_cast<ptrdiff_t>(before), m_Host.SupplyCalls().end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(m_Host.PoweredStates(), std::vector<int>{1});
  EXPECT_EQ(m_Host.BBScanStates(), (std::vector<int>{0, 1}));
  // Starts at the level that would be wrong, so a query that leaves the variable alone fails the
  // check. The same holds for aux, and for wp again after the power-down, when it still holds the
  // high level.
  PIN_LEVEL_E wp = PIN_LEVEL_LOW;
  ASSERT_TRUE(m_Host.PinLevel(static_cast<PIN_NAME_E>(12), &wp));
  EXPECT_EQ(wp, PIN_LEVEL_HIGH);
  PIN_LEVEL_E aux = PIN_LEVEL_HIGH;
  ASSERT_TRUE(m_Host.PinLevel(static_cast<PIN_NAME_E>(179), &aux));
  EXPECT_EQ(aux, PIN_LEVEL_LOW);
  EXPECT_EQ(a.m_HSStreamPos, ~uint64_t{0});
  EXPECT_EQ(a.m_bFirstOpAfterPowerUp, 255);

  EXPECT_EQ(a.PowerDown(), 0u);
  ASSERT_TRUE(m_Host.PinLevel(static_cast<PIN_NAME_E>(12), &wp));
  EXPECT_EQ(wp, PIN_LEVEL_LOW);
  EXPECT_EQ(m_Host.PoweredStates(), (std::vector<int>{1, 0}));
  const std::string dbg = m_Rt.DebugText();
  // Checks only that each text was printed, not the order.
  for (const char* t : {"StdNand::PowerUp\n", "StdNand::SetUpPrePowerUp\n", "StdNand::SetUpPostPowerUp\n",
                        "StdNand::PowerDown()\n"})
    EXPECT_NE(dbg.find(t), std::string::npos) << t;
}

// With the top bit of the flags set, supply 3 moves from second to first place; 1 still comes
// before 2.
INSTANTIATE_TEST_SUITE_P(Order, StdNandSupplyTest,
                         ::testing::Values(SupplyCase{0, {1, 3, 2}}, SupplyCase{0x80000000u, {3, 1, 2}}));

// A second set of devices in the same object: its blocks are read where they are, whatever the
// scheme made of the first set's bad blocks.
TEST_F(StdNandPowerTest, SecondSetOfDevicesIsScannedAtItsOwnBlocks) {
  m_Host.SetValue("Bad block handling type", kSkipId);
  Populate(SmallDevice(16));
  AddMark({0, 1, 0, 0x0000});
  AddMark({0, 2, 1, 0x0000});
  AddMark({2, 4, 0, 0x0000});
  StdNand& a = Start(SmallDescription(16));
  ASSERT_EQ(a.PowerUp(), 0u);
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), (std::map<uint32_t, uint8_t>{{1, 0x1}, {2, 0x1}, {4, 0x4}}));
  // Needed between the two sets: it empties the maps and drops the snapshot, without which the
  // next power-up would raise an error.
  ASSERT_EQ(a.PowerDown(), 0u);

  Populate(SmallDevice(16));
  AddMark({0, 3, 0, 0x0000});
  AddMark({0, 11, 1, 0x0000});
  // Block 1 was bad on DUT 0 in the first set and is now bad on DUT 1. A bit left over from before
  // would turn the expected 0x2 into 0x3.
  AddMark({1, 1, 0, 0x0000});
  // The first power-up logged its own "Skt" lines, which would otherwise stand in front of the
  // ones compared below.
  m_Host.ClearEventLog();
  ASSERT_EQ(a.PowerUp(), 0u);
  EXPECT_EQ(Bytes(a.m_PrimaryBadBlockInfo_p), (std::map<uint32_t, uint8_t>{{1, 0x2}, {3, 0x1}, {11, 0x1}}));
  EXPECT_EQ(Lines({"Skt"}), (std::vector<std::string>{"Skt4 bad blocks= < 2> 3, 11,",
                                                      "Skt3 bad blocks= < 1> 1,", kNoSkt2, kNoSkt1}));
  EXPECT_TRUE(m_Host.FailReports().empty());
  // The re-scan of this power-down compares with the marks of the second set, so it must find
  // nothing changed either.
  EXPECT_EQ(a.PowerDown(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
}

}  // namespace
