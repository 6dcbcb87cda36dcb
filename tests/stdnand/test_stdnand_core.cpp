// The NAND algorithm object without a host: creation in the pool from this build's description
// and from test descriptions, what the constructors derive from the records, their refusals, the
// small operations of the object, and destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "frame/DeviceDescription.h"
#include "hwapi/BufPool.h"
#include "hwapi/LM_Phapi.h"
#include "hwapi/ModuleError.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"

namespace {

// The algorithm-type word kept by the root interface (pool flag included).
struct TypeWordPeek : StdNand {
  // Naming the member through the derived struct gives access to it even where it is protected.
  // The resulting member pointer has the type of the class that declares the word, so it applies
  // to a plain QVAlgorithm pointer without a cast.
  static uint32_t Of(const QVAlgorithm* alg) { return alg->*(&TypeWordPeek::m_AlgoType); }
};

// Holds at most one object under test. Tests store what they create in nand, so that TearDown
// still destroys it when an ASSERT leaves the test early.
class StdNandCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pool is reached through static calls and outlives a single test. Without this reset,
    // blocks left by an earlier test would count in PoolBlocks().
    LM_Phapi::ResetForTests();
    StdNand::ResetStaticsForTests();
    rt.ClearDebugText();
  }
  void TearDown() override {
    // The object lies in a pool block, so it must be destroyed before the pool itself is reset.
    Destroy();
    LM_Phapi::ResetForTests();
  }
  void Destroy() {
    if (nand != nullptr) QVAlgorithm::AlgorithmDestruct(nand);
    // Clearing the pointer lets a test call Destroy() itself; the later call from TearDown then
    // finds null and does nothing.
    nand = nullptr;
  }
  static uint32_t PoolBlocks() { return LM_Phapi::Pool().LiveBlocks(); }

  ose::Runtime rt;
  // Raw pointer to pool memory: it is released through AlgorithmDestruct, not through delete in
  // the test.
  StdNand* nand = nullptr;
};

// ---- This build's object ----

TEST_F(StdNandCoreTest, BuildDevice_DerivedValues) {
  QVAlgorithm* alg = BuildDeviceAlgorithm();
  ASSERT_NE(alg, nullptr);
  // Storing the cast result also hands the object to the fixture for destruction.
  nand = dynamic_cast<StdNand*>(alg);
  ASSERT_NE(nand, nullptr);
  EXPECT_EQ(PoolBlocks(), 1u);

  // Bit 31 is the pool flag and the low part is the type, here 5. AlgoTypeGet() answers the type
  // without the flag, which is why the two checks expect different values.
  EXPECT_EQ(TypeWordPeek::Of(alg), 0x80000005u);
  EXPECT_EQ(alg->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_FLASH64);
  EXPECT_EQ(alg->APITypeGet(), PROG_API_TYPE_FLASH);
  // The record's mark position is 0x8000: bit 15 makes it explicit and the low bits give offset 0.
  EXPECT_EQ(nand->m_BadBlkmarkOffset, 0u);
  EXPECT_EQ(nand->m_DataCompMask, 0u);
  EXPECT_EQ(nand->m_bDutSpecificCE, 0);
  EXPECT_EQ(nand->m_DataWidth, 16);
  EXPECT_EQ(nand->m_PageWords, 1056u);
  // 1,056 words of 16 bits are 2 * 1,056 = 2,112 bytes.
  EXPECT_EQ(nand->m_PageBytes, 2112u);
  EXPECT_EQ(nand->m_VerifyStep, 1);
  EXPECT_EQ(nand->m_bCheckBBMarkInDataFile, 1);
  EXPECT_EQ(nand->m_OnChipEccState, 0xF0);
  EXPECT_EQ(nand->m_BBHandlingType, 0u);
  EXPECT_EQ(nand->m_BlkBadMax, 20u);
  EXPECT_EQ(nand->m_AleStyle, 2u);
  EXPECT_EQ(nand->m_read_timeout, 300u);
  EXPECT_EQ(nand->m_ResetTimeout, 500u);
  EXPECT_EQ(nand->m_pinWE, static_cast<PIN_NAME_E>(10));
  EXPECT_EQ(nand->m_pinOE, static_cast<PIN_NAME_E>(187));
  EXPECT_EQ(nand->m_pinALE, static_cast<PIN_NAME_E>(188));
  EXPECT_EQ(nand->m_pinCLE, static_cast<PIN_NAME_E>(189));
  EXPECT_EQ(nand->m_pinCE, PIN_CE);
  EXPECT_EQ(nand->m_BBTypeSFName_p, nullptr);
  EXPECT_EQ(nand->m_DieInfo_p, nullptr);
  EXPECT_EQ(nand->m_OtpInfo_p, nullptr);
  EXPECT_NE(rt.DebugText().find("StdNand CtorInit\n"), std::string::npos);

  auto* flash = static_cast<FlashAlg*>(nand);
  EXPECT_EQ(flash->GetNumSectors(), 1024u);
  const DEVSECTORS* sects = flash->GetDevSectors();
  ASSERT_NE(sects, nullptr);
  EXPECT_EQ(sects->first_beg, 0x00000000u);
  // Ends are inclusive word addresses. 64 * 1,056 = 67,584 = 0x10800 words, so the first sector
  // ends at 0x107FF; the last one begins at 1,023 * 0x10800 = 0x041EF800.
  EXPECT_EQ(sects->first_end, 0x000107FFu);
  EXPECT_EQ(sects->last_beg, 0x041EF800u);
  EXPECT_EQ(sects->last_end, 0x041FFFFFu);
  // One sector is one block of 64 pages of 1,056 words.
  EXPECT_EQ(sects->first_end + 1, 64u * 1056u);
  EXPECT_EQ(sects->last_end + 1, 1024u * 64u * 1056u);

  // The parameters are a copy of the constant record; pins and sectors are the records themselves.
  const DEVPARMS* parms = alg->GetDevParms();
  ASSERT_NE(parms, nullptr);
  EXPECT_NE(parms, &devdesc::_parms);
  // A bytewise comparison of the whole record catches a field lost in copying without naming the
  // fields one by one.
  EXPECT_EQ(std::memcmp(parms, &devdesc::_parms, sizeof(DEVPARMS)), 0);
  EXPECT_EQ(alg->GetDevPins(), &devdesc::_pins);
  EXPECT_EQ(sects, &devdesc::_sects);
}

// Reads the constant records directly and creates no object, so a failure here points at the
// description and not at the constructor.
TEST_F(StdNandCoreTest, BuildDevice_RecordsAsDescribed) {
  const DEVPARMS& p = devdesc::_parms;
  EXPECT_EQ(p.dev_num, 650u);
  EXPECT_EQ(p.id1, 0x0001);
  EXPECT_EQ(p.id2, 0x00B1);
  EXPECT_EQ(p.size_words, 1024u * 64u * 1056u);
  EXPECT_EQ(p.sector_cnt, 1024u);
  EXPECT_EQ(p.supply1, 180);
  EXPECT_EQ(p.supply2, 800);
  EXPECT_EQ(p.supply3, 170);
  EXPECT_EQ(p.erase_timeout, 3000u);
  EXPECT_EQ(p.prog_timeout, 500u);
  EXPECT_EQ(p.mark_pos, 0x8000u);
  EXPECT_EQ(p.flags_a, 1u);
  EXPECT_EQ(p.flags_b, 0u);
  EXPECT_EQ(p.flags_c, 0u);  // one die, no busy-poll delay

  // Every pin pair is {31, 0} but the listed ones.
  const struct {
    uint32_t index, first, second;
  } kListed[] = {{2, 187, 1},   {3, 189, 1},   {4, 1, 10},    {5, 8, 1},    {6, 10, 1},   {12, 12, 1},
                 {13, 188, 1},  {14, 3, 11},   {15, 15, 1},   {104, 35, 4}, {105, 37, 4}, {106, 102, 4},
                 {107, 39, 4},  {110, 32, 4},  {111, 33, 4},  {112, 34, 4}, {113, 98, 4}, {114, 1, 10},
                 {115, 38, 4},  {116, 101, 4}, {117, 103, 4}, {121, 96, 4}, {122, 97, 4}, {123, 99, 4},
                 {124, 100, 4}, {125, 3, 11},  {126, 36, 4}};
  int listed = 0;
  for (uint32_t i = 0; i < 130; ++i) {
    // Each pair starts from the default and is overridden when the table lists its index. Unlisted
    // pairs are therefore checked too, and an unexpected assignment fails.
    uint32_t first = 31, second = 0;
    for (const auto& l : kListed) {
      if (l.index == i) {
        first = l.first;
        second = l.second;
        ++listed;
      }
    }
    EXPECT_EQ(devdesc::_pins.pair[i][0], first) << "pair " << i;
    EXPECT_EQ(devdesc::_pins.pair[i][1], second) << "pair " << i;
  }
  // All 27 table rows must have been met by the loop. A row with an index of 130 or more would
  // otherwise go unchecked without notice.
  EXPECT_EQ(listed, 27);

  const StdNandParamsPins& a = devdesc::alg_params;
  EXPECT_EQ(a.dev_blocks, 1024u);
  EXPECT_EQ(a.img_blocks, 1024u);
  EXPECT_EQ(a.pages_per_blk, 64u);
  EXPECT_EQ(a.blk_bad_max, 20u);
  // Main and spare words together make the page: 1,024 + 32 = 1,056, the page size used in the
  // sector arithmetic.
  EXPECT_EQ(a.main_words, 1024u);
  EXPECT_EQ(a.spare_words, 32u);
  EXPECT_EQ(a.pin_se, 0u);
  EXPECT_EQ(a.sector_base, 0u);
  EXPECT_EQ(a.fpga_wait_states, 0);
}

// ---- What construction derives from the records ----

struct DeriveCase {
  const char* name;
  uint8_t width;
  // With bit 15 set, the low bits are the offset: 0x8007 gives 7. Without it they are ignored and
  // a default applies: 5 on x8, 2 on x16 with 8-bit marking, 0 on plain x16.
  uint32_t mark_pos;
  bool use8bit;
  uint32_t offset;
  // Follows the data width alone in these cases: 0xFF00 for x8, 0 for x16, whatever the mark
  // settings are.
  uint16_t comp_mask;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it the parameter would be
// printed as raw bytes, including a pointer value that can change between runs.
void PrintTo(const DeriveCase& c, std::ostream* os) {
  *os << c.name;
}

// Taking the core fixture as base keeps its pool reset and destruction around each parameter.
class StdNandDeriveTest : public StdNandCoreTest, public ::testing::WithParamInterface<DeriveCase> {};

TEST_P(StdNandDeriveTest, MarkOffsetAndCompareMask) {
  const DeriveCase& c = GetParam();
  // The arguments are blocks, pages per block, main words, spare words and data width. The mark
  // settings are changed before creation because the constructor derives its values from them.
  TestDeviceDescription d = TestDeviceDescription::Small(16, 8, 1024, 32, c.width);
  d.m_Parms.mark_pos = c.mark_pos;
  d.m_bUse8BitBBMarking = c.use8bit;
  nand = CreateStdNand(d);
  ASSERT_NE(nand, nullptr);
  EXPECT_EQ(nand->m_BadBlkmarkOffset, c.offset);
  EXPECT_EQ(nand->m_DataCompMask, c.comp_mask);
  EXPECT_EQ(nand->m_bUse8BitBadBlockMarking, c.use8bit ? 1 : 0);
  // The page has 1,024 + 32 = 1,056 words, which makes 1,056 bytes at width 8 and 2,112 at width
  // 16.
  EXPECT_EQ(nand->m_PageBytes, 1056u * (c.width / 8u));
}

INSTANTIATE_TEST_SUITE_P(Cases, StdNandDeriveTest,
                         ::testing::Values(DeriveCase{"x16_Explicit3", 16, 0x8003, false, 3, 0x0000},
                                           DeriveCase{"x8_Explicit7", 8, 0x8007, false, 7, 0xFF00},
                                           DeriveCase{"x8_Explicit0", 8, 0x8000, false, 0, 0xFF00},
                                           DeriveCase{"x16_8bit_ExplicitWins", 16, 0x8000, true, 0, 0x0000},
                                           DeriveCase{"x8_Default", 8, 0, false, 5, 0xFF00},
                                           DeriveCase{"x16_8bit_Default", 16, 0, true, 2, 0x0000},
                                           DeriveCase{"x16_Default", 16, 0, false, 0, 0x0000},
                                           DeriveCase{"x16_LowBitsIgnoredWithoutBit15", 16, 0x0007, false, 0,
                                                      0x0000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StdNandCoreTest, Construct_FlagsAndDeviceNumbers) {
  struct Case {
    uint32_t dev_num;
    // Bit 0 switches the first address option and bit 2 the second, independently: 0x05 sets both.
    uint32_t flags_b;
    // Expected to be 1 for the device numbers 55, 81, 2125 and 2174. The neighbours 56 and 2175
    // are in the table to show that the numbers are matched exactly and not as a range.
    uint8_t dut_ce;
    uint8_t opt1;
    uint8_t opt2;
  } const kCases[] = {
      {650, 0x00, 0, 0, 0}, {650, 0x01, 0, 1, 0},  {650, 0x04, 0, 0, 1},  {650, 0x05, 0, 1, 1},
      {55, 0x00, 1, 0, 0},  {2174, 0x00, 1, 0, 0}, {2125, 0x00, 1, 0, 0}, {81, 0x00, 1, 0, 0},
      {56, 0x00, 0, 0, 0},  {2175, 0x00, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    TestDeviceDescription d = TestDeviceDescription::Small(16, 8, 1024, 32, 16);
    d.m_Parms.dev_num = c.dev_num;
    d.m_Parms.flags_b = c.flags_b;
    nand = CreateStdNand(d);
    ASSERT_NE(nand, nullptr) << c.dev_num;
    EXPECT_EQ(nand->m_bDutSpecificCE, c.dut_ce) << c.dev_num;
    EXPECT_EQ(nand->m_bAddrOpt1, c.opt1) << c.flags_b;
    EXPECT_EQ(nand->m_bAddrOpt2, c.opt2) << c.flags_b;
    // The fixture cleans up once per test, not once per case. Without this call the next creation
    // would overwrite the pointer and leave the block in the pool.
    Destroy();
    EXPECT_EQ(PoolBlocks(), 0u);
  }
}

TEST_F(StdNandCoreTest, Construct_TablesAndSizeWordsKept) {
  TestDeviceDescription d = TestDeviceDescription::Small(32, 4, 256, 8, 8);
  // Two dies share the 32 blocks evenly: 0 to 15 on the first and 16 to 31 on the second.
  d.SplitIntoDies(2);
  NAND_OTP_Info otp = {};
  otp.area_count = 1;
  otp.area[0].sector = 2;
  d.SetOtp(otp);
  d.m_DieAreaStart = 1;
  d.m_DieDataStart = 2;
  d.m_DieAreaEnd = 3;
  d.m_DieDataEnd = 4;
  d.m_DevUserMax = 5;
  d.m_Params.sector_base = 7;
  d.m_Params.fpga_wait_states = 3;
  d.m_BBTypeSFName = "My selector";
  nand = CreateStdNand(d);
  ASSERT_NE(nand, nullptr);
  // The object keeps pointers into the description here and for the OTP record, not copies. The
  // description must stay alive, and its die table must not be reallocated, for as long as the
  // object uses them.
  EXPECT_EQ(nand->m_DieInfo_p, d.m_Dies.data());
  EXPECT_EQ(nand->m_DieInfo_p[1].first_block, 16u);
  EXPECT_EQ(nand->m_DieInfo_p[1].last_block, 31u);
  // Bits 8 to 11 hold 1 for two dies, while the one-die record of this build has 0 there.
  EXPECT_EQ(nand->GetDevParms()->flags_c & 0xF00u, 0x100u);
  EXPECT_EQ(nand->m_OtpInfo_p, &d.m_Otp);
  EXPECT_EQ(nand->m_DieAreaStart, 1u);
  EXPECT_EQ(nand->m_DieDataStart, 2u);
  EXPECT_EQ(nand->m_DieAreaEnd, 3u);
  EXPECT_EQ(nand->m_DieDataEnd, 4u);
  EXPECT_EQ(nand->m_DevUserMax, 5u);
  EXPECT_EQ(nand->m_SectorBase, 7u);
  EXPECT_EQ(nand->m_FpgaWaitStates, 3);
  EXPECT_STREQ(nand->m_BBTypeSFName_p, "My selector");
  // 256 + 8 words at one byte each, since the width is 8.
  EXPECT_EQ(nand->m_PageBytes, 264u);
  EXPECT_EQ(static_cast<FlashAlg*>(nand)->GetNumSectors(), 32u);
}

TEST_F(StdNandCoreTest, Construct_SixtyFourBitForm) {
  TestDeviceDescription d = TestDeviceDescription::Small(16, 8, 1024, 32, 16);
  // These words merely supply two distinct, aligned addresses to compare later; they are not
  // filled in as real records.
  uint64_t groups_storage = 0, parms64_storage = 0;
  auto* groups = reinterpret_cast<DEVSECTORGROUPS*>(&groups_storage);
  auto* parms64 = reinterpret_cast<DEVPARMS_64*>(&parms64_storage);
  // The first and last size words, 0x100000000 and 0x200000000, do not fit in 32 bits. Cut to 32
  // bits anywhere on the way, either would arrive as 0 and fail the checks below.
  nand = StdNand::CreateObj(&d.m_Parms, &d.m_Pins, groups, &d.m_Params, nullptr, nullptr, parms64,
                            AlgorithmTypes::ALGO_TYPE_KIND8, 0x100000000ull, 2, 3, 4, 0x200000000ull, false);
  ASSERT_NE(nand, nullptr);
  EXPECT_EQ(nand->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_KIND8);
  EXPECT_EQ(TypeWordPeek::Of(nand), 0x80000008u);
  // This form is given sector groups instead of a sector record, so the sector pointer stays null.
  EXPECT_EQ(static_cast<FlashAlg*>(nand)->GetDevSectors(), nullptr);
  EXPECT_EQ(nand->GetDevSectorGroups(), groups);
  EXPECT_EQ(nand->GetDevParms64(), parms64);
  EXPECT_EQ(nand->m_DieAreaStart, 0x100000000ull);
  EXPECT_EQ(nand->m_DevUserMax, 0x200000000ull);
  // Type 8 objects in the pool are destroyed and given back like type 5.
  Destroy();
  EXPECT_EQ(PoolBlocks(), 0u);
}

// ---- Refusals: before any host exists, creation answers null and the pool is as it was ----

TEST_F(StdNandCoreTest, Refusals_NullAndPoolUnchanged) {
  struct Case {
    const char* name;
    // The old form passes a parameter set without pins, and the constructor then assigns fixed
    // pins itself. In these cases it is accepted for devices 54 and 55 and refused for 650 and 2.
    bool old_form;
    uint32_t dev_num;
    // Reaches the constructor through the new form alone. Device 54 needs 169 here; the old form
    // sets 169 itself, so its row passes although it lists 0.
    uint32_t pin_se;
    const char* text;  // null: created
  } const kCases[] = {
      {"OldForm_OtherDevice", true, 650, 0, "Obsolete ctor used; please use Parameterset with Pins"},
      {"OldForm_DeviceNumber2", true, 2, 0, "Obsolete ctor used; please use Parameterset with Pins"},
      {"Device54_WrongSE", false, 54, 0, "m_pinSE must be A9 on adapter Q317"},
      {"Device54_SE168", false, 54, 168, "m_pinSE must be A9 on adapter Q317"},
      {"Device54_SE169", false, 54, 169, nullptr},
      {"OldForm_Device54_GetsSE169", true, 54, 0, nullptr},
      {"OldForm_OneCEPerSocket", true, 55, 0, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Something already in the pool stays the newest block after a refusal.
    void* before = LM_Phapi::AlignedBufGet(8);
    // Taken after the filler block is in place, so an equal value later shows that a refused
    // creation gave back all the bytes it had taken, not just its block entry.
    const size_t used = LM_Phapi::Pool().Used();
    // Cleared per case, so that a message found below cannot stem from an earlier one.
    rt.ClearDebugText();

    TestDeviceDescription d = TestDeviceDescription::Small(16, 8, 1024, 32, 16);
    d.m_Parms.dev_num = c.dev_num;
    d.m_Params.pin_se = c.pin_se;
    // Carries the same geometry and timings as the new parameter set, in the member order of the
    // old one; the pin, sector base and wait state values have no place in it.
    StdNandParams old = {d.m_Params.dev_blocks,  d.m_Params.img_blocks,   d.m_Params.pages_per_blk,
                         d.m_Params.blk_bad_max, d.m_Params.main_words,   d.m_Params.spare_words,
                         d.m_Params.ale_style,   d.m_Params.read_timeout, d.m_Params.reset_timeout};
    nand = c.old_form ? StdNand::CreateObj(&d.m_Parms, &d.m_Pins, &d.m_Sects, &old, false) : CreateStdNand(d);
    if (c.text != nullptr) {
      EXPECT_EQ(nand, nullptr);
      EXPECT_EQ(PoolBlocks(), 1u);
      EXPECT_EQ(LM_Phapi::Pool().Used(), used);
      EXPECT_NE(rt.DebugText().find(c.text), std::string::npos) << rt.DebugText();
    } else {
      ASSERT_NE(nand, nullptr);
      // The filler and the new object.
      EXPECT_EQ(PoolBlocks(), 2u);
      if (c.old_form) {
        EXPECT_EQ(nand->m_pinWE, static_cast<PIN_NAME_E>(166));
        EXPECT_EQ(nand->m_pinOE, static_cast<PIN_NAME_E>(167));
        EXPECT_EQ(nand->m_pinALE, static_cast<PIN_NAME_E>(165));
        EXPECT_EQ(nand->m_pinCLE, static_cast<PIN_NAME_E>(164));
        EXPECT_EQ(nand->m_pinSE, static_cast<PIN_NAME_E>(169));
        EXPECT_EQ(nand->m_pinCE, PIN_CE);
        EXPECT_EQ(nand->m_BlkBadMax, d.m_Params.blk_bad_max);
        EXPECT_EQ(nand->m_FpgaWaitStates, 0);
        EXPECT_EQ(nand->m_SectorBase, 0u);
      }
      // The object goes before the older filler, so blocks are returned in the reverse order of
      // their requests.
      Destroy();
    }
    LM_Phapi::AlignedBufFree(before);
    EXPECT_EQ(PoolBlocks(), 0u);
  }
}

TEST_F(StdNandCoreTest, PoolFull_CreationRaisesPoolError) {
  // Fill the pool's block table: the next request is refused with error 31 (no host: ModuleError).
  void* blocks[BufPool::kMaxBlocks];
  // Requests of one byte use up the table entries while taking little of the pool's memory.
  for (auto& b : blocks) b = LM_Phapi::AlignedBufGet(1);
  try {
    BuildDeviceAlgorithm();
    // Reached only when creation did not throw. It is a non-fatal failure, so the blocks are still
    // returned below.
    ADD_FAILURE() << "no error";
  } catch (const ModuleError& e) {
    EXPECT_EQ(e.code, EXC_POOL);
  }
  // The refused request must not have changed the number of live blocks.
  EXPECT_EQ(PoolBlocks(), BufPool::kMaxBlocks);
  // Returns the newest block first. The index is signed because the loop ends when it drops below
  // 0.
  for (int i = BufPool::kMaxBlocks - 1; i >= 0; --i) LM_Phapi::AlignedBufFree(blocks[i]);
}

// ---- Small operations ----

TEST_F(StdNandCoreTest, IsSupported_Queries) {
  nand = StdNand::CreateObj(&devdesc::_parms, &devdesc::_pins, &devdesc::_sects, &devdesc::alg_params, 0, 0,
                            0, 0, 0, false);
  ASSERT_NE(nand, nullptr);
  int marker = 0;
  // A non-null start value makes the null check meaningful: it shows that the query wrote to the
  // output, for a supported and for an unsupported query alike.
  void* out = &marker;
  EXPECT_TRUE(nand->IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, &out));
  EXPECT_EQ(out, nullptr);
  out = &marker;
  EXPECT_FALSE(nand->IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), &out));
  EXPECT_EQ(out, nullptr);
  // The output pointer is optional for this query.
  EXPECT_FALSE(nand->IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(7), nullptr));
  // Before Initialize there is no bus layer to ask: 552 without a text.
  try {
    nand->IsSupported(AlgorithmTypes::ALG_SUPPORT_HS, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ModuleError& e) {
    EXPECT_EQ(e.code, EXC_ALG_FAULT);
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(e.file, "stdnand/StdNand");
  }
}

// Before Initialize there is no scheme: each operation refuses with 552 "Initialization failed",
// naming the file it belongs to.
TEST_F(StdNandCoreTest, OperationsBeforeInitialize_RefuseNamingTheirFile) {
  nand = StdNand::CreateObj(&devdesc::_parms, &devdesc::_pins, &devdesc::_sects, &devdesc::alg_params, 0, 0,
                            0, 0, 0, false);
  ASSERT_NE(nand, nullptr);
  ImagePageInfo info{};
  const struct {
    const char* name;
    // Lambdas without captures convert to plain function pointers. This gives the operations one
    // signature, although PreProgVeriBlocks takes no page info.
    uint32_t (*op)(StdNand&, ImagePageInfo&);
    const char* file;
  } kCases[] = {
      {"Program", [](StdNand& a, ImagePageInfo& i) { return a.Program(i); }, "stdnand/StdNand_Program"},
      {"PreProgVeriBlocks", [](StdNand& a, ImagePageInfo&) { return a.PreProgVeriBlocks(); },
       "stdnand/StdNand_Program"},
      {"Verify", [](StdNand& a, ImagePageInfo& i) { return a.Verify(i); }, "stdnand/StdNand_Verify"},
      {"Read", [](StdNand& a, ImagePageInfo& i) { return a.Read(i); }, "stdnand/StdNand_Verify"},
  };
  for (const auto& c : kCases) {
    try {
      // The four operations run on the same object, so a refusal must also leave it fit to refuse
      // the next call.
      c.op(*nand, info);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ModuleError& e) {
      EXPECT_EQ(e.code, EXC_ALG_FAULT) << c.name;
      EXPECT_EQ(e.text, "Initialization failed") << c.name;
      EXPECT_EQ(e.file, c.file) << c.name;
    }
  }
}

TEST_F(StdNandCoreTest, GetNum512bPages_RoundsUp) {
  const struct {
    // A started unit counts in full: 2,112 = 4 * 512 + 64 gives 5. The largest value guards
    // against rounding by adding 511 first, which would wrap to 510 in 32 bits and give 0 instead
    // of 0x800000.
    uint32_t bytes, units;
  } kCases[] = {{0, 0}, {1, 1}, {511, 1}, {512, 1}, {513, 2}, {2112, 5}, {4096, 8}, {0xFFFFFFFFu, 0x800000u}};
  for (const auto& c : kCases) EXPECT_EQ(GetNum512bPages(c.bytes), c.units) << c.bytes;
}

TEST_F(StdNandCoreTest, Destruction_ReturnsBlockAndPrints) {
  // Kept in a local and not in nand, because the test destroys the object itself and TearDown must
  // not do so again.
  QVAlgorithm* alg = BuildDeviceAlgorithm();
  ASSERT_NE(alg, nullptr);
  EXPECT_EQ(PoolBlocks(), 1u);
  rt.ClearDebugText();
  QVAlgorithm::AlgorithmDestruct(alg);
  EXPECT_EQ(PoolBlocks(), 0u);
  // Besides the block entry, the bytes must be back as well.
  EXPECT_EQ(LM_Phapi::Pool().Used(), 0u);
  const std::string dbg = rt.DebugText();
  EXPECT_NE(dbg.find("QVAlg Destruct: manual delete from LM_Phapi buffer\n"), std::string::npos);
  // The call is made through a QVAlgorithm pointer, so this text shows that the derived destructor
  // ran too.
  EXPECT_NE(dbg.find("StdNand dtor\n"), std::string::npos);
}

// Checks the helper that the other tests build on, so that a wrong geometry shows up here and not
// as a puzzling failure elsewhere.
TEST_F(StdNandCoreTest, TestDescription_SmallGeometry) {
  const TestDeviceDescription d = TestDeviceDescription::Small(8, 4, 512, 16, 8);
  EXPECT_EQ(d.m_Parms.sector_cnt, 8u);
  EXPECT_EQ(d.m_Parms.size_words, 8u * 4u * 528u);
  // A page has 512 + 16 = 528 words and a block 4 * 528 = 2,112, so the first block ends at 2,111
  // and the last one spans 14,784 to 16,895.
  EXPECT_EQ(d.m_Sects.first_end, 4u * 528u - 1);
  EXPECT_EQ(d.m_Sects.last_beg, 7u * 4u * 528u);
  EXPECT_EQ(d.m_Sects.last_end, 8u * 4u * 528u - 1);
  EXPECT_EQ(d.m_Params.blk_bad_max, 1u);
  EXPECT_EQ(d.m_Parms.data_width, 8);
  // The identification is taken over from this build's record, not made up by the helper.
  EXPECT_EQ(d.m_Parms.id1, devdesc::_parms.id1);
}

}  // namespace
