// The scheme base: construction record and members, Initialize's settings, the per-DUT lists and
// their checks, page data and its window, the conversion helpers, the event-log lines, the image
// size check, pool placement and destruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "test_bbm_fixture.h"

namespace bbm_test {
namespace {

using FailReport = sim::SimHost::FailReport;
constexpr AlgorithmTypes::DEV_OP_E kRead = AlgorithmTypes::READ;

// A scheme that keeps every base default and lets the test choose its block counts; its own
// PageDataGet answers a buffer of its own, so that the base read page can be told apart.
class ProbeScheme : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  // Make calls T::Construct and casts the answer straight back to T, so this function has to build
  // a ProbeScheme and nothing else.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<ProbeScheme>(p); }
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
    BlockNumTranslate_Skip(logical, phys, 0);
  }
  // The range check of the base PageDataGet asks both counts and takes the larger one as its block
  // limit. The tests set prog and read to move that limit: with 8 and 10, block 9 passes and block
  // 10 is refused.
  uint32_t NumBlocksProgGet() override { return prog; }
  uint32_t NumBlocksReadGet() override { return read; }
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override {
    // The base call comes first so that its range and window checks still raise and mode is still
    // set. Only the pointers are then replaced.
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    for (int i = 0; i < 4; ++i) data[i] = own;
  }
  uint32_t prog = 0;
  uint32_t read = 0;
  // Only the address of this buffer is compared, its bytes are not.
  uint8_t own[4] = {};
};

using BaseTest = BbmTest;

TEST_F(BaseTest, ConstructorDerivesTheGeometryFromTheRecord) {
  // The image has fewer blocks than the device and the last five values differ from one another,
  // so a member filled from the wrong field shows up. The page is 1024 + 32 = 1056 words, which at
  // two bytes a word makes 2112 bytes.
  BB_SCHEME_PARAMS p{1024, 1000, 64, 20, 1024, 32, &host, 16, 11, 12, 13, 14, 15};
  BadBlockMgr* s = Make<BBMgr_Skip>(p);
  EXPECT_EQ(s->m_dev_blocks, 1024u);
  EXPECT_EQ(s->m_img_blocks, 1000u);
  EXPECT_EQ(s->m_die_area_start, 11u);
  EXPECT_EQ(s->m_die_data_start, 12u);
  EXPECT_EQ(s->m_die_area_end, 13u);
  EXPECT_EQ(s->m_die_data_end, 14u);
  EXPECT_EQ(s->m_dev_data_max, 15u);
  EXPECT_EQ(s->m_page_size, 1024u);
  EXPECT_EQ(s->m_mainarea_size, 1024u);
  EXPECT_EQ(s->m_full_page_size, 1056u);
  EXPECT_EQ(s->m_mainarea_sz_bytes, 2048u);
  EXPECT_EQ(s->m_spare_sz_bytes, 64u);
  EXPECT_EQ(s->m_page_buf_bytes, 2112u);
  EXPECT_EQ(s->m_page_sz_bytes, 2112u);
  EXPECT_EQ(s->m_dev_word_size, 2u);
  EXPECT_EQ(s->m_data_width, 16u);
  EXPECT_EQ(s->m_prog_spare, 0u);
  EXPECT_EQ(s->m_bb_mark_offset, 0u);
  EXPECT_EQ(s->m_flashapi_p, &host);
  EXPECT_FALSE(s->m_initialized);
  // The constructor leaves the lists and the table unallocated. They exist only after Initialize,
  // which is why list calls made earlier are refused.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->m_bad_blk_list_p[i], nullptr);
  EXPECT_EQ(s->m_bad_blk_table_p, nullptr);
  // Before Initialize only the main area is programmed.
  EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 1024u);
  // Initialize changes the words programmed per page from the 1024 of the main area to the full
  // 1056, even though the host holds no spare area setting here.
  s->Initialize();
  EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 1056u);
  EXPECT_EQ(s->NumWordsReadPerPageGet(3, 1), 1056u);
  EXPECT_EQ(LM_Phapi::m_BBMgr_p, s);
}

TEST_F(BaseTest, DefaultOperationsAnswerNothingToDo) {
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(SmallDevice(&host));
  uint32_t phys[4] = {1, 2, 3, 4};
  // page is passed by name to the query calls because they take modifiable arguments, so a literal
  // would not do.
  int page = 7;
  EXPECT_EQ(s->GetBlocksToMarkBad(nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(s->ReportBackBadBlock(nullptr), 0);
  EXPECT_EQ(s->FillBadBlocksWithZeros(), 0);
  EXPECT_EQ(s->EraseBadBlockBeforeFillWithZeros(), 0);
  EXPECT_FALSE(s->HasSpecialBBmark());
  EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
  EXPECT_EQ(s->GetNumBlocksPreProg(), 0u);
  EXPECT_EQ(s->GetPreProgBlock(0, phys), 0xFFFFFFFFu);
  EXPECT_FALSE(s->BBMDisturbBlankCheck());
  EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
  EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
  EXPECT_EQ(s->BB_MarkQueryPage(0, 0, page, nullptr, nullptr), 0);
  EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 0, nullptr), 0xFF00);
  EXPECT_EQ(s->BB_MarkGetNumPages(0), 0);
  EXPECT_EQ(s->BB_TableQueryPage(0, page, page), 0);
  EXPECT_EQ(s->BB_TableAnalyzeResult(0, nullptr), 0);
  EXPECT_EQ(s->BB_TableGetNumPages(), 0);
  EXPECT_FALSE(s->BB_GetBadBlockInfo(nullptr));
  EXPECT_EQ(s->GetPIValue(nullptr, 0), 0);
  EXPECT_EQ(s->QueryExpOnChipECCState(0), 0);
  EXPECT_FALSE(s->NeedBBMStyleErase());
  EXPECT_EQ(s->ErrorBitsAllowedPerSector(0), -1);
  EXPECT_EQ(s->TotallyErrorBitsAllowedInBlock(0), -1);
  EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
  // The mapping mirrors the number: 1 becomes 4 and 4 becomes 1. The event log numbers its sockets
  // the same way round, so the DUT of mask bit 0 appears as Skt4.
  EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
  EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

// ---- Initialize: required good area and spare area settings ----

TEST_F(BaseTest, RequiredGoodAreaMustLieInsideTheDevice) {
  // The area is accepted while start + size is at most 1024, so 1014 + 10 passes and 1014 + 11 =
  // 1025 does not. An empty area may start at 1024, right behind the last block, but not at 1025.
  // In the wrapping cases the 32-bit sum is 1, which a plain comparison of the sum would let
  // through.
  struct Case {
    uint32_t start, size;
    bool refused;
  } cases[] = {
      {0, 0, false},
      {1014, 10, false},
      {1014, 11, true},
      {1024, 0, false},
      {1025, 0, true},
      {0, 1024, false},
      {0, 1025, true},
      // Sums that wrap around 32 bits are refused too.
      {0xFFFFFFFFu, 2, true},
      {2, 0xFFFFFFFFu, true},
  };
  for (const Case& c : cases) {
    // The host values must be in place before Initialize, because that is where they are read and
    // checked.
    host.SetValue("Required good block area: Start block", c.start);
    host.SetValue("Required good block area: Number of blocks", c.size);
    BadBlockMgr* s = Make<BBMgr_Skip>(BuildDevice(&host));
    if (c.refused) {
      sim::HostError e = Raised([&] { s->Initialize(); });
      EXPECT_EQ(e.code, 553u) << c.start << "+" << c.size;
      EXPECT_EQ(e.text, "NeededGoodBlock area exceeds device size.");
      EXPECT_EQ(e.file, "..\\BadBlockMgr");
    } else {
      s->Initialize();
      EXPECT_EQ(s->m_needed_good_blk_start, c.start);
      EXPECT_EQ(s->m_needed_good_blk_size, c.size);
    }
    // Destroy is needed after a refusal too: the scheme was built and sits in m_live although its
    // Initialize raised.
    Destroy(s);
  }
}

TEST_F(BaseTest, SpareAreaSettingIsLoggedByName) {
  struct Case {
    int value;  // -1: absent
    const char* line;
  } cases[] = {{0, "Spare Area settings = unused"},
               {1, "Spare Area settings = enabled"},
               {2, "Spare Area settings = ecc"},
               {3, "Spare Area settings = ecc linux"},
               {4, "Spare Area settings = update ecc field"},
               {5, "Spare Area settings = ecc imx31"},
               {6, "Spare Area settings = unkonw option"},
               {7, "Spare Area settings = unkonw option"},
               {-1, nullptr}};
  for (const Case& c : cases) {
    // The host and the debug text outlive the schemes of this loop, so what the previous case
    // wrote has to go before the next one is compared.
    host.ClearEventLog();
    rt.ClearDebugText();
    if (c.value >= 0) {
      host.SetValue("Spare area", static_cast<uint32_t>(c.value));
    } else {
      // Removing the key is different from setting 0: an absent setting writes neither the
      // event-log line nor the note, while 0 writes both and is logged as unused.
      host.Remove("Spare area");
    }
    BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(SmallDevice(&host));
    const std::string note =
        "Please note spare area will normally programmed even set as DISABLED unless BBM has other "
        "handling\n";
    if (c.line != nullptr) {
      EXPECT_EQ(host.EventLog(), std::vector<std::string>{c.line});
      EXPECT_NE(rt.DebugText().find(note), std::string::npos);
    } else {
      EXPECT_TRUE(host.EventLog().empty());
      EXPECT_EQ(rt.DebugText().find(note), std::string::npos);
    }
    // This line appears whether or not the setting is present.
    EXPECT_NE(rt.DebugText().find("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n"),
              std::string::npos);
    Destroy(s);
  }
}

// ---- Lists and their checks ----

TEST_F(BaseTest, ListsAreRefusedBeforeInitialize) {
  BadBlockMgr* s = Make<BBMgr_Skip>(SmallDevice(&host));
  // The unary plus turns the lambdas into plain function pointers. Two lambdas have two different
  // types, and the braced list needs a single element type.
  for (auto op :
       {+[](BadBlockMgr* m) { m->ReportBadBlock(1, 3); }, +[](BadBlockMgr* m) { m->NewDevicesNotify(); }}) {
    sim::HostError e = Raised([&] { op(s); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "not intialized");
  }
}

TEST_F(BaseTest, TooManyBadBlocksKeepsOneExtraEntryAndIsReportedOnce) {
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(BuildDevice(&host));
  s->NewDevicesNotify();
  // The maximum is 20 and the list has room for 21. Blocks 101 to 121 are stored, the last of them
  // at index 20, while 122 to 125 only raise the found count to 25.
  for (uint32_t b = 1; b <= 25; ++b) s->ReportBadBlock(0x1, 100 + b);
  EXPECT_EQ(s->m_bad_blk_cnt[0], 21u);
  EXPECT_EQ(s->m_bad_blk_found[0], 25u);
  EXPECT_EQ(s->m_bad_blk_list_p[0][20].block, 121u);

  EXPECT_FALSE(s->BadBlocksReadNotify());
  // The number needed is the stored count plus one, 21 + 1 = 22, and not the 25 blocks found.
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"To many bad blocks on Skt4, need:22 blocks"});
  EXPECT_EQ(host.FailReports(), (std::vector<FailReport>{{kRead, 0x1, 0, 1}}));
  // The notify cuts the stored count back to the maximum, dropping the extra entry that served to
  // show the overflow. The counts of 21 must therefore be checked before the call.
  EXPECT_EQ(s->m_bad_blk_cnt[0], 20u);

  // A new device set empties the lists.
  s->NewDevicesNotify();
  EXPECT_EQ(s->m_bad_blk_cnt[0], 0u);
  EXPECT_EQ(s->m_bad_blk_found[0], 0u);
  // The entry held block 101 before, so the entries themselves are cleared along with the counts.
  EXPECT_EQ(s->m_bad_blk_list_p[0][0].block, 0u);
}

TEST_F(BaseTest, FirstFindingPerDutFailsItsSocket) {
  struct Case {
    std::vector<uint32_t> bad;
    const char* line;  // null: the DUT passes
  } cases[] = {
      {{}, nullptr},
      {{15}, nullptr},                                         // just after the area 10..14
      {{9}, nullptr},                                          // just before it
      {{14}, "Bad block in Required good block area on Skt"},  // its last block
      {{10}, "Bad block in Required good block area on Skt"},  // its first block
      {{0, 12}, "Block 0 is bad on Skt"},                      // only the first finding
      {{12, 0}, "Block 0 is bad on Skt"},                      // the list is sorted: 0 comes first
      {{3, 7, 0}, "Block 0 is bad on Skt"},
  };
  // The area covers blocks 10 to 14. It is set once before the loops because each new scheme reads
  // it in its own Initialize.
  host.SetValue("Required good block area: Start block", 10);
  host.SetValue("Required good block area: Number of blocks", 5);
  for (int dut = 0; dut < 4; ++dut) {
    for (const Case& c : cases) {
      BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(BuildDevice(&host));
      // A socket failed by the previous case would otherwise stay failed, and the stop answer
      // depends on how many sockets are still active.
      host.ResetSockets();
      host.ClearEventLog();
      host.ClearFailReports();
      s->NewDevicesNotify();
      Report(s, static_cast<uint16_t>(1u << dut), c.bad);
      // Only one DUT gets bad blocks, so three sockets remain active even when it fails, and the
      // answer is to go on.
      EXPECT_FALSE(s->BadBlocksReadNotify());
      if (c.line == nullptr) {
        EXPECT_TRUE(host.EventLog().empty());
        EXPECT_TRUE(host.FailReports().empty());
      } else {
        // DUT index 0 is socket 4 and index 3 is socket 1, hence 4 - dut. Comparing the whole log
        // also proves that a DUT with two findings, such as blocks 0 and 12, gets a single line.
        EXPECT_EQ(host.EventLog(), std::vector<std::string>{c.line + std::to_string(4 - dut)});
        EXPECT_EQ(host.FailReports(),
                  (std::vector<FailReport>{{kRead, static_cast<uint8_t>(1u << dut), 0, 1}}));
      }
      Destroy(s);
    }
  }
}

TEST_F(BaseTest, EveryFailingDutGetsOneLineAndTheStopAnswerFollowsTheHost) {
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(BuildDevice(&host));
  s->NewDevicesNotify();
  Report(s, 0x1, {0});
  // Mask 0x4 is DUT index 2, which the log calls Skt2. Its second bad block, 5, lies outside any
  // required area and adds no line.
  Report(s, 0x4, {0, 5});
  // DUT 1 and DUT 3 are good; two sockets stay active, so the host does not ask to stop.
  EXPECT_FALSE(s->BadBlocksReadNotify());
  EXPECT_EQ(host.EventLog(), (std::vector<std::string>{"Block 0 is bad on Skt4", "Block 0 is bad on Skt2"}));
  // The reports follow the DUT index upwards, so socket 4 comes before socket 2.
  EXPECT_EQ(host.FailReports(), (std::vector<FailReport>{{kRead, 0x1, 0, 1}, {kRead, 0x4, 0, 1}}));
  EXPECT_TRUE(host.SocketFailed(4));
  EXPECT_TRUE(host.SocketFailed(2));

  // When the reports leave no socket active, the answer is stop.
  host.ResetSockets();
  host.ClearEventLog();
  s->NewDevicesNotify();
  // Mask 0xF puts block 0 on the lists of the four DUTs with one call, so four lines follow and no
  // socket is left.
  Report(s, 0xF, {0});
  EXPECT_TRUE(s->BadBlocksReadNotify());
  EXPECT_EQ(host.EventLog().size(), 4u);
}

// The stored blocks of one DUT, in list order.
std::vector<uint32_t> Listed(const BadBlockMgr* s, int dut) {
  // Only the first m_bad_blk_cnt entries count as stored, so the walk stops there and not at the
  // capacity of the list.
  std::vector<uint32_t> v;
  for (uint32_t k = 0; k < s->m_bad_blk_cnt[dut]; ++k) v.push_back(s->m_bad_blk_list_p[dut][k].block);
  return v;
}

TEST_F(BaseTest, ListsAreSortedHoldEachBlockOnceAndCountEveryReport) {
  // listed is the sorted list without repeats, found the number of reports. For 6, 6, 2, 6, 2 the
  // list is 2, 6 and found is 5. In the last case the repeated 4 takes one place only, so 3, 2, 1
  // and 0 still fit into the five entries, with 9 reports counted.
  struct Case {
    const char* what;
    std::vector<uint32_t> reports;  // for DUT 1, in this order
    std::vector<uint32_t> listed;
    uint32_t found;
  } cases[] = {
      {"ascending", {2, 5, 9}, {2, 5, 9}, 3},
      {"descending", {9, 5, 2}, {2, 5, 9}, 3},
      {"mixed, first and last place", {7, 3, 11, 0, 8}, {0, 3, 7, 8, 11}, 5},
      {"repeated", {6, 6, 2, 6, 2}, {2, 6}, 5},
      // The small device allows 4 and keeps 5; later reports are not stored, even smaller ones.
      {"full list refuses", {10, 20, 30, 40, 50, 5, 60}, {10, 20, 30, 40, 50}, 7},
      {"a repeat of a listed block when full", {10, 20, 30, 40, 50, 30}, {10, 20, 30, 40, 50}, 6},
      {"repeats do not fill the list", {4, 4, 4, 4, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}, 9},
  };
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(SmallDevice(&host));
  for (const Case& c : cases) {
    // This empties the lists and the counts, so a single scheme can serve the whole table.
    s->NewDevicesNotify();
    Report(s, 0x2, c.reports);
    EXPECT_EQ(Listed(s, 1), c.listed) << c.what;
    EXPECT_EQ(s->m_bad_blk_found[1], c.found) << c.what;
    EXPECT_EQ(s->m_bad_blk_cnt[0], 0u) << c.what;  // other DUTs untouched
    EXPECT_EQ(s->m_bad_blk_found[0], 0u) << c.what;
  }

  // One report for several DUTs goes into each of their lists at its own place.
  s->NewDevicesNotify();
  Report(s, 0x1, {3, 9});
  Report(s, 0x8, {1});
  // Mask 0x9 is DUT 0 and DUT 3. Block 5 goes between 3 and 9 in the first list and behind 1 in
  // the second, so the place has to be found per DUT.
  s->ReportBadBlock(0x9, 5);
  EXPECT_EQ(Listed(s, 0), (std::vector<uint32_t>{3, 5, 9}));
  EXPECT_EQ(Listed(s, 3), (std::vector<uint32_t>{1, 5}));
  EXPECT_TRUE(Listed(s, 1).empty());

  // The skip walk over a list built out of order: bad {1, 4, 5}, 3 -> 6.
  s->NewDevicesNotify();
  // The reports leave the list 1, 4, 5. The good blocks are then 0, 2, 3, 6 and so on, which makes
  // logical block 3 physical block 6. DUT 1 has an empty list and keeps 3. The walk relies on the
  // sorted order that the insertion keeps.
  Report(s, 0x1, {5, 1, 4, 4});
  uint32_t phys[4] = {};
  s->BlockNumTranslate(3, phys);
  EXPECT_EQ(phys[0], 6u);
  EXPECT_EQ(phys[1], 3u);
}

TEST_F(BaseTest, RepeatedReportsShowInTheFoundCountOfTheSocketLine) {
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(SmallDevice(&host));
  s->NewDevicesNotify();
  // Block 12 is stored once but counted twice, giving three found and two listed. The line shows
  // both numbers when they differ.
  Report(s, 0x1, {12, 7, 12});
  s->PostBadBlockInfo();
  ASSERT_FALSE(host.EventLog().empty());
  EXPECT_EQ(host.EventLog()[0], "Skt4 bad blocks= < 3> found(only  2 listed) 7, 12,");
  // Too many distinct blocks: the need line counts the stored entries plus one, as ever.
  host.ClearEventLog();
  s->NewDevicesNotify();
  // Blocks 1 to 5 fill the five entries. The second 5 and then 6 and 7 are only counted, so eight
  // are found while the need line says 5 + 1 = 6.
  Report(s, 0x1, {1, 2, 3, 4, 5, 5, 6, 7});
  EXPECT_EQ(s->m_bad_blk_cnt[0], 5u);
  EXPECT_EQ(s->m_bad_blk_found[0], 8u);
  EXPECT_FALSE(s->BadBlocksReadNotify());
  EXPECT_EQ(host.EventLog(), std::vector<std::string>{"To many bad blocks on Skt4, need:6 blocks"});
}

TEST_F(BaseTest, GetBadBlockTableCopiesOneDutsListAndChecksItsArguments) {
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(SmallDevice(&host));
  s->NewDevicesNotify();
  Report(s, 0x2, {9, 3, 17});
  Report(s, 0x1, {5});
  uint32_t* table = nullptr;
  // The caller receives a pointer to the scheme's own table, not a copy of its own. The next call
  // fills the same memory, so the content holds only until then.
  EXPECT_EQ(s->GetBadBlockTable(1, &table), 3u);
  ASSERT_EQ(table, s->m_bad_blk_table_p);
  EXPECT_EQ(std::vector<uint32_t>(table, table + 5), (std::vector<uint32_t>{3, 9, 17, 0, 0}));
  EXPECT_EQ(s->GetBadBlockTable(0, &table), 1u);
  // The places behind the copied entries are zeroed. Without that, 9 and 17 from DUT 1 would still
  // stand behind the single block of DUT 0.
  EXPECT_EQ(std::vector<uint32_t>(table, table + 5), (std::vector<uint32_t>{5, 0, 0, 0, 0}));

  sim::HostError e = Raised([&] { s->GetBadBlockTable(0, nullptr); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: pBBTable != NULL");
  // DUT indexes run from 0 to 3, so 4 is the first one refused.
  e = Raised([&] { s->GetBadBlockTable(4, &table); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: nDUT < MAX_SOCKET_NUM");
}

TEST_F(BaseTest, ListsFollowASchemesNewMaximum) {
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(SmallDevice(&host));
  // A scheme that raises the maximum after the base Initialize without new lists: the lists keep
  // their size and nothing is stored beyond them.
  s->m_blk_bad_max = 10;
  s->NewDevicesNotify();
  // The lists were made for 4 + 1 = 5 entries. Twelve distinct blocks go past both that size and
  // the raised maximum, so a limit taken from m_blk_bad_max alone would write behind the fifth
  // entry.
  for (uint32_t b = 1; b <= 12; ++b) s->ReportBadBlock(0x1, b);
  EXPECT_EQ(s->m_bad_blk_cnt[0], 5u);
  EXPECT_EQ(s->m_bad_blk_found[0], 12u);
}

// ---- Page data ----

class PageDataTest : public BbmTest {
 protected:
  // The base SetUp has to run first, because it activates the DUTs and registers the host that the
  // scheme is built on.
  void SetUp() override {
    BbmTest::SetUp();
    s = MakeInitialized<ProbeScheme>(SmallDevice(&host));  // 20-byte pages, 4 a block, 32 blocks
    s->prog = 8;
    s->read = 10;
    // The image covers the whole device: 32 blocks of 4 pages of 20 bytes, 2560 bytes in all.
    image.resize(32 * 4 * 20);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  }
  // A window over image bytes [first, last], standing for image offset `first`.
  ImagePageInfo Window(size_t first, size_t last) {
    // end_data_p points at the last byte of the window and not behind it. img_offset has to match
    // beg_data_p, since together they tell which image byte the window starts with.
    ImagePageInfo ipi;
    ipi.beg_data_p = image.data() + first;
    ipi.end_data_p = image.data() + last;
    ipi.img_offset = static_cast<uint32_t>(first);
    return ipi;
  }
  uint8_t* Page(uint32_t blk, uint32_t page, ImagePageInfo ipi) {
    // The mode starts with the other value, so the check below proves that the call sets it.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    uint8_t* data[4] = {};
    // The qualified name bypasses the virtual override, which would answer the scheme's own buffer
    // instead of the image.
    s->BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(data[i], data[0]);
    return data[0];
  }

  // The fixture's m_live list holds this scheme as well, and TearDown destroys it, so the tests
  // must not delete it themselves.
  ProbeScheme* s = nullptr;
  std::vector<uint8_t> image;
};

TEST_F(PageDataTest, PageMustLieInsideTheWindow) {
  // A page starts at image byte (blk * 4 + page) * 20, so block 2 page 1 covers 180 to 199. Both
  // ends must lie in the window: an end at 198 or a start at 181 is refused.
  struct Case {
    uint32_t blk, page;
    size_t first, last;  // the window
    bool ok;
  } cases[] = {
      {0, 0, 0, 19, true},                               // exactly one page
      {0, 0, 0, 18, false},                              // its last byte one beyond the window
      {2, 1, 180, 199, true},                            // block 2 page 1 is image bytes 180..199
      {2, 1, 180, 198, false}, {2, 1, 181, 400, false},  // its first byte before the window
      {2, 1, 160, 400, true},  {9, 3, 0, 2559, true},    // last block the reads cover
  };
  for (const Case& c : cases) {
    ImagePageInfo ipi = Window(c.first, c.last);
    if (c.ok) {
      // The answer is the same image address whatever the window. With a window starting at 160,
      // page byte 180 is found 20 bytes behind beg_data_p.
      EXPECT_EQ(Page(c.blk, c.page, ipi), image.data() + (c.blk * 4 + c.page) * 20);
    } else {
      sim::HostError e = Raised([&] { Page(c.blk, c.page, ipi); });
      EXPECT_EQ(e.code, 40u) << c.blk << "/" << c.page;
      // This error carries a code and a place but no message text.
      EXPECT_FALSE(e.has_text);
      EXPECT_EQ(e.file, "..\\BadBlockMgr");
    }
  }
}

TEST_F(PageDataTest, PageAndBlockMustBeInRange) {
  ImagePageInfo all = Window(0, image.size() - 1);
  // The window spans the whole image here, so the refusals inside it come from the page and block
  // limits. Block 0 page 4 would be byte 80, well inside the window, and is refused because a
  // block has pages 0 to 3. Block 32 is below the count of 40, but its first byte would be 2560,
  // one behind the last image byte.
  struct Case {
    uint32_t blk, page, prog, read;
    bool ok;
  } cases[] = {
      {0, 3, 8, 10, true},   {0, 4, 8, 10, false},  // page = pages per block is not page 0 of the next block
      {1, 5, 8, 10, false},  {9, 0, 8, 10, true},   // below the larger count
      {10, 0, 8, 10, false},                        // the larger count itself
      {10, 0, 12, 10, true}, {12, 0, 12, 10, false}, {32, 0, 40, 40, false},  // beyond the image
  };
  for (const Case& c : cases) {
    s->prog = c.prog;
    s->read = c.read;
    if (c.ok) {
      EXPECT_EQ(Page(c.blk, c.page, all), image.data() + (c.blk * 4 + c.page) * 20);
    } else {
      EXPECT_EQ(Raised([&] { Page(c.blk, c.page, all); }).code, 40u) << c.blk << "/" << c.page;
    }
  }
}

TEST_F(PageDataTest, ReadPageIsTheBasePageNotTheSchemesOwn) {
  ImagePageInfo all = Window(0, image.size() - 1);
  uint8_t* buf = nullptr;
  // The read path must not go through the scheme's override. Block 3 page 2 is image byte (3 * 4 +
  // 2) * 20 = 280.
  s->PageDataGetRead(3, 2, buf, all);
  EXPECT_EQ(buf, image.data() + (3 * 4 + 2) * 20);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4] = {};
  s->PageDataGet(3, 2, mode, data, all);
  EXPECT_EQ(data[0], s->own);
}

// ---- Conversions ----

TEST_F(BaseTest, SwapEndianByWidth) {
  // The length must be a multiple of the width in bytes: three bytes at 16 bits and six at 32 are
  // refused. An unsupported width such as 24 has an error text of its own, and width 0 takes the
  // width of the device.
  struct Case {
    uint8_t width;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;  // empty: refused
    const char* error;
  } cases[] = {
      {8, {1, 2, 3}, {1, 2, 3}, nullptr},
      {16, {1, 2, 3, 4}, {2, 1, 4, 3}, nullptr},
      {16, {1, 2, 3}, {}, "wrong parameters A\n"},
      {32, {0, 1, 2, 3, 4, 5, 6, 7}, {3, 2, 1, 0, 7, 6, 5, 4}, nullptr},
      {32, {0, 1, 2, 3, 4, 5}, {}, "wrong parameters A\n"},
      {24, {0, 1, 2}, {}, "wrong parameters 2\n"},
      {0, {1, 2, 3, 4}, {2, 1, 4, 3}, nullptr},  // the device's own width (16 bits)
  };
  // The conversions need only the geometry set by the constructor, so Initialize is not called.
  BadBlockMgr* s = Make<BBMgr_Skip>(SmallDevice(&host));
  for (const Case& c : cases) {
    std::vector<uint8_t> src = c.in;
    std::vector<uint8_t> dst(c.in.size(), 0xEE);
    const uint32_t n = static_cast<uint32_t>(c.in.size());
    if (c.error != nullptr) {
      sim::HostError e = Raised([&] { s->BBMgr_SwapEndian(src.data(), n, dst.data(), c.width); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.text, c.error);
      continue;
    }
    s->BBMgr_SwapEndian(src.data(), n, dst.data(), c.width);
    EXPECT_EQ(dst, c.out) << int{c.width};
    // With a destination given, the source must stay unchanged. The in-place call that follows
    // relies on this, as it starts from the same bytes.
    EXPECT_EQ(src, c.in);
    // In place (no destination) gives the same bytes.
    s->BBMgr_SwapEndian(src.data(), n, nullptr, c.width);
    EXPECT_EQ(src, c.out) << int{c.width};
  }
  EXPECT_EQ(Raised([&] { s->BBMgr_SwapEndian(nullptr, 4, nullptr, 16); }).text, "wrong parameters 1\n");
  // n 0 is one whole page (20 bytes here).
  std::vector<uint8_t> page(24, 0);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
  // A page of the small device is (8 + 2) * 2 = 20 bytes. Bytes 18 and 19 are the last pair
  // swapped, and byte 20 keeps its value.
  s->BBMgr_SwapEndian(page.data(), 0, nullptr, 16);
  EXPECT_EQ(page[0], 1);
  EXPECT_EQ(page[19], 18);
  EXPECT_EQ(page[20], 20);
}

TEST_F(BaseTest, FlexmemcpyTakesTheLowByteOfEachWordOnEightBits) {
  // n counts 16-bit words and not bytes. At 8 bits, three words read six source bytes and write
  // three, taking the second byte of each pair, which is the low one in big-endian order. At 16
  // bits the six bytes are copied as they are.
  struct Case {
    uint8_t width;
    uint32_t n;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  } cases[] = {
      {8, 3, {0x00, 0x11, 0x00, 0x22, 0x00, 0x33}, {0x11, 0x22, 0x33}},
      {16, 3, {0x00, 0x11, 0x00, 0x22, 0x00, 0x33}, {0x00, 0x11, 0x00, 0x22, 0x00, 0x33}},
      {0, 2, {0xAB, 0xCD, 0x12, 0x34}, {0xAB, 0xCD, 0x12, 0x34}},  // the device's 16 bits
  };
  BadBlockMgr* s = Make<BBMgr_Skip>(SmallDevice(&host));
  for (const Case& c : cases) {
    // The two spare bytes keep their fill value if the copy stops where it should.
    std::vector<uint8_t> dst(c.out.size() + 2, 0xEE);
    s->BBTable_Flexmemcpy(dst.data(), c.in.data(), c.n, c.width);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + static_cast<long>(c.out.size())), c.out);
    EXPECT_EQ(dst[c.out.size()], 0xEE);  // nothing beyond the n words
  }
  // n 0: the words of a whole page (10 here).
  std::vector<uint8_t> src(20, 0x5A), dst(22, 0);
  s->BBTable_Flexmemcpy(dst.data(), src.data(), 0, 8);
  EXPECT_EQ(dst[9], 0x5A);
  EXPECT_EQ(dst[10], 0x00);
  sim::HostError e = Raised([&] { s->BBTable_Flexmemcpy(dst.data(), src.data(), 2, 32); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "BBTable_Flexmemcpy Error\n");
}

TEST_F(BaseTest, FlexmemcpyOverWordsGivesThePageBufferOrder) {
  // Here the source holds word values, and the high byte is written first: 0xAB22 gives AB, 22 at
  // 16 bits. At 8 bits the high byte is dropped, so 0xFF11 gives only 11.
  struct Case {
    uint8_t width;
    uint32_t n;
    std::vector<uint16_t> in;
    std::vector<uint8_t> out;
  } cases[] = {
      {16, 3, {0x0011, 0xAB22, 0x1234}, {0x00, 0x11, 0xAB, 0x22, 0x12, 0x34}},
      {8, 3, {0xFF11, 0x0022, 0xA533}, {0x11, 0x22, 0x33}},  // an x8 bus word: the byte is the low one
      {0, 2, {0xABCD, 0x1234}, {0xAB, 0xCD, 0x12, 0x34}},    // the device's 16 bits
  };
  BadBlockMgr* s = Make<BBMgr_Skip>(SmallDevice(&host));
  for (const Case& c : cases) {
    std::vector<uint8_t> dst(c.out.size() + 2, 0xEE);
    s->BBTable_Flexmemcpy(dst.data(), c.in.data(), c.n, c.width);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + static_cast<long>(c.out.size())), c.out)
        << int{c.width};
    EXPECT_EQ(dst[c.out.size()], 0xEE);  // nothing beyond the n words
  }
  // n 0: the words of a whole page (10 here), 20 bytes at 16 bits.
  std::vector<uint16_t> src(12, 0x5AA5);
  std::vector<uint8_t> dst(24, 0);
  s->BBTable_Flexmemcpy(dst.data(), src.data(), 0, 0);
  EXPECT_EQ(dst[18], 0x5A);
  EXPECT_EQ(dst[19], 0xA5);
  EXPECT_EQ(dst[20], 0x00);
  // The byte form and the word form agree on a buffer of big-endian words.
  const uint8_t be[4] = {0x12, 0x34, 0x56, 0x78};
  const uint16_t words[2] = {0x1234, 0x5678};
  uint8_t a[2] = {}, b[2] = {};
  // Both calls must give 0x34 and 0x78, the low bytes of the two words.
  s->BBTable_Flexmemcpy(a, be, 2, 8);
  s->BBTable_Flexmemcpy(b, words, 2, 8);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  sim::HostError e = Raised([&] { s->BBTable_Flexmemcpy(dst.data(), src.data(), 2, 32); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "BBTable_Flexmemcpy Error\n");
}

// ---- Event-log lines ----

TEST_F(BaseTest, PostBadBlockInfoWritesOneLinePerSocket) {
  SetActive(0b1011);  // DUT 2 (socket 2) is out of the job
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(BuildDevice(&host));
  s->NewDevicesNotify();
  // Block 500 is high but neither block 0 nor in a required area. The line lists the stored blocks
  // without judging them.
  Report(s, 0x1, {12, 500});
  Report(s, 0x4, {7});
  // Of 25 blocks 21 are stored, so the line shows both counts. Its head takes 43 characters,
  // blocks 1 to 9 take 27 and 10 to 12 take 12, which is 82. The comma behind 13 would be
  // character 86, one too many, so the line is cut behind 12 and the rest keeps its leading space.
  for (uint32_t b = 1; b <= 25; ++b) s->ReportBadBlock(0x8, b);
  s->PostBadBlockInfo();
  EXPECT_EQ(s->m_post_cnt, 1u);
  // Socket 1's line is longer than 85 characters: it is cut after its last comma in range.
  EXPECT_EQ(host.EventLog(),
            (std::vector<std::string>{
                "Skt4 bad blocks= < 2> 12, 500,",
                "Skt3 bad blocks= < 0>",
                "Skt2 bad blocks= <disabled>  7,",
                "Skt1 bad blocks= <25> found(only 21 listed) 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,",
                " 13, 14, 15, 16, 17, 18, 19, 20, 21,",
            }));
}

TEST_F(BaseTest, MgrLogMsgCutsAfterTheLastCommaAndNeverPostsEmptyPieces) {
  const std::string a85(85, 'a');
  struct Case {
    std::string text;
    // The text ends at len characters or at its terminator, whichever comes first: abcdef with 3
    // gives abc, while the short text with 100 is posted whole.
    int len;
    // A piece has at most 85 characters and ends behind the last comma within them, or at 85 when
    // there is none. The text of x, y, z and w has 187 characters: the comma cuts it after 11, and
    // the remaining 176 have no comma and split into 85, 85 and 6.
    std::vector<std::string> pieces;
  } cases[] = {
      {"short, text", 100, {"short, text"}},
      {a85, 100, {a85}},
      {a85 + "b", 100, {a85, "b"}},  // no comma: cut at 85
      {std::string(40, 'a') + "," + std::string(50, 'b'),
       200,
       {std::string(40, 'a') + ",", std::string(50, 'b')}},
      {std::string(84, 'a') + "," + "tail", 200, {std::string(84, 'a') + ",", "tail"}},
      // The comma is the 85th character and the text ends with it: no empty remainder.
      {std::string(84, 'a') + "," + std::string(84, 'b') + ",",
       500,
       {std::string(84, 'a') + ",", std::string(84, 'b') + ","}},
      {std::string(10, 'x') + "," + std::string(75, 'y') + "z" + std::string(100, 'w'),
       1000,
       {std::string(10, 'x') + ",", std::string(75, 'y') + "z" + std::string(9, 'w'), std::string(91, 'w')}},
      {"abcdef", 3, {"abc"}},  // the length ends the text
      {"", 10, {}},
  };
  // The last case's 91 w's are cut once more.
  cases[6].pieces = {std::string(10, 'x') + ",", std::string(75, 'y') + "z" + std::string(9, 'w'),
                     std::string(85, 'w'), std::string(6, 'w')};
  BadBlockMgr* s = Make<BBMgr_Skip>(SmallDevice(&host));
  for (const Case& c : cases) {
    host.ClearEventLog();
    s->MgrLogMsg(c.text.c_str(), c.len);
    EXPECT_EQ(host.EventLog(), c.pieces) << c.text;
    std::string joined;
    for (const std::string& p : host.EventLog()) {
      EXPECT_LE(p.size(), 85u);
      EXPECT_FALSE(p.empty());
      joined += p;
    }
    // Joined together the pieces give the text back, so cutting neither loses nor repeats a
    // character. substr stops at the end of the text when len is larger.
    EXPECT_EQ(joined, c.text.substr(0, static_cast<size_t>(c.len)));
  }
}

// ---- Settings and the image size ----

TEST_F(BaseTest, SFValueGetPrivateRaisesWithTheCallersPlace) {
  BadBlockMgr* s = Make<BBMgr_Skip>(SmallDevice(&host));
  host.SetValue("Present", 42);
  uint32_t v = 0;
  // The last two arguments are the caller's line and file. They matter only when the value is
  // missing, since the error then names them as its place.
  EXPECT_TRUE(s->SFValueGetPrivate("Present", &v, 77, "..\\Caller"));
  EXPECT_EQ(v, 42u);
  sim::HostError e = Raised([&] { s->SFValueGetPrivate("Absent one", &v, 123, "..\\Caller"); });
  EXPECT_EQ(e, (sim::HostError{553, 123, "..\\Caller", "Missing parameter: Absent one", true}));
}

TEST_F(BaseTest, UserDataSizeCheck) {
  // With the five members at zero the image is held against max alone. Otherwise three checks
  // follow in order: image against device maximum, data range against area, area against max. The
  // sizes are end minus start, so data 10 to 61 is 51 bytes and area 0 to 50 is 50.
  struct Case {
    uint32_t size;  // image bytes
    uint32_t max;
    uint32_t extra[5];  // area start, data start, area end, data end, device maximum
    const char* error;  // null: accepted
  } cases[] = {
      {1000, 1000, {0, 0, 0, 0, 0}, nullptr},
      {1001,
       1000,
       {0, 0, 0, 0, 0},
       "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
      {5000, 100, {0, 10, 50, 40, 5000}, nullptr},
      {5001,
       100,
       {0, 10, 50, 40, 5000},
       "Whole user data image size exceeds whole maximum available size on the devic (5001 bytes provided, "
       "5000 bytes max)"},
      {10,
       100,
       {0, 10, 50, 61, 5000},
       "User data image size for the Die exceeds maximum available size on the Die (51 bytes provided, 50 "
       "bytes max)"},
      {10,
       49,
       {0, 10, 50, 40, 5000},
       "User data image size exceeds maximum available size on the Die for the requirement of the "
       "BadBlockScheme "
       "(50 bytes provided, 49 bytes max)"},
      // Ranges that end before they start.
      {10,
       100,
       {0, 40, 50, 10, 5000},
       "User data image size for the Die exceeds maximum available size on the Die (4294967266 bytes "
       "provided, 50 "
       "bytes max)"},
      {10,
       100,
       {60, 0, 50, 0, 5000},
       "User data image size exceeds maximum available size on the Die for the requirement of the "
       "BadBlockScheme "
       "(4294967286 bytes provided, 100 bytes max)"},
  };
  BadBlockMgr* s = Make<BBMgr_Skip>(SmallDevice(&host));
  for (const Case& c : cases) {
    // The members are overwritten directly, so one scheme serves the whole table without a new
    // record for each case.
    s->m_die_area_start = c.extra[0];
    s->m_die_data_start = c.extra[1];
    s->m_die_area_end = c.extra[2];
    s->m_die_data_end = c.extra[3];
    s->m_dev_data_max = c.extra[4];
    host.SetImage(std::vector<uint8_t>(c.size, 0x11));
    if (c.error == nullptr) {
      // The answer is the image size, not the limit. In the case of 5000 bytes with max 100, the
      // image is measured against the device maximum, and max applies to the area of 50.
      EXPECT_EQ(s->UserDataSizeCheck(c.max), c.size);
    } else {
      // A range that ends before it starts wraps in 32 bits: 10 - 40 becomes 4294967266 and 50 -
      // 60 becomes 4294967286. Such a size exceeds its limit, so the range is refused rather than
      // taken as small.
      sim::HostError e = Raised([&] { s->UserDataSizeCheck(c.max); });
      EXPECT_EQ(e.code, 41u);
      EXPECT_EQ(e.text, c.error);
    }
  }
}

// ParseDecimalU64 is static and needs neither board nor scheme, so this test has no fixture.
TEST(ImageSizeText, IsReadAsAStrictUnsignedDecimal) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", true, 0},
      {"138412032", true, 138412032},
      {"4294967297", true, 4294967297ull},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},  // one beyond 64 bits
      {"", false, 0},
      {nullptr, false, 0},
      {"-1", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"12a", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // A refused text must leave the output alone, and 99 is not a value in the table. One beyond
    // the 64-bit maximum is refused and does not wrap to 0.
    uint64_t v = 99;
    EXPECT_EQ(BadBlockMgr::ParseDecimalU64(c.text, &v), c.ok) << (c.text ? c.text : "null");
    EXPECT_EQ(v, c.ok ? c.value : 99u);
  }
}

// ---- Pool placement ----

TEST_F(BaseTest, DeleteObjRunsTheDestructorsAndEmptiesThePool) {
  // The later counts mean something only if the pool starts empty.
  ASSERT_EQ(PoolBlocks(), 0u);
  BadBlockMgr* s = MakeInitialized<BBMgr_Skip>(SmallDevice(&host));
  // The count is still one after Initialize, so the lists it creates add no pool block of their
  // own.
  EXPECT_EQ(PoolBlocks(), 1u);
  // Construction and Initialize may have written debug text, and only the destructor lines are to
  // be compared.
  rt.ClearDebugText();
  Destroy(s);
  EXPECT_EQ(PoolBlocks(), 0u);
  // The derived destructor runs before the base one, though DeleteObj is called through a base
  // pointer.
  EXPECT_EQ(rt.DebugText(), "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  // The global pointer that named this scheme after Initialize is cleared, so it does not point
  // into freed pool memory.
  EXPECT_EQ(LM_Phapi::m_BBMgr_p, nullptr);
}

}  // namespace
}  // namespace bbm_test
