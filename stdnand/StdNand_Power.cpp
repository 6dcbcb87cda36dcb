// Power-up, the initial bad-block scan and power-down. At power-up every socket's factory bad
// blocks are found by reading the marks of every block on all DUTs at once with the gang compare,
// handed to the scheme and checked by it; at power-down the marks may be read again, and every
// socket whose marks changed in between fails.
//
// The scan walks physical blocks: each block is read at its own number on every DUT (only the die
// lookup applies), never through the scheme's translation, which belongs to the image.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "bbm/BBMarkDescriptor.h"
#include "hwapi/LM_Phapi.h"
#include "platform/bus/Clock.h"
#include "platform/bus/Reg.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand_Power";

constexpr uint8_t CMD_READ = 0x00;
constexpr uint8_t CMD_READ_CONFIRM = 0x30;
constexpr uint8_t CMD_READ_SPARE = 0x50;
constexpr uint8_t CMD_RESET = 0xFF;

// DEVPARMS flag bits used here.
constexpr uint32_t FLAGA_TWO_CYCLE_READ = 0x01 | 0x10;  // read is 0x00, address, 0x30
constexpr uint32_t FLAGA_CONFIRM_AGAIN = 0x10;          // 0x30 again when going back to data output
constexpr uint32_t FLAGA_DIRECT_ADDR = 0x100;           // address registers written directly
constexpr uint32_t FLAGA_CE_AFTER_CMD = 0x10000;        // CE pulsed after the command cycle
constexpr uint32_t FLAGA_CE_BEFORE_ID = 0x20000;        // page-check style: CE pulsed before the ID check
constexpr uint32_t FLAGB_RESET_BEFORE_MARK = 0x40;      // reset before every mark page read
constexpr uint32_t FLAGC_DOUBLE_READ_ID = 0x02;         // extra read-ID; no ID check after a bad block
constexpr uint32_t FLAGC_MARK_PAGE_LAST = 0x10;
constexpr uint32_t FLAGC_MARK_PAGE_BEFORE_LAST = 0x20;
constexpr uint32_t FLAGC_MARK_PAGE_FIRST = 0x40;
constexpr uint32_t FLAGC_MARK_PAGES =
    FLAGC_MARK_PAGE_LAST | FLAGC_MARK_PAGE_BEFORE_LAST | FLAGC_MARK_PAGE_FIRST;
constexpr uint32_t FLAGC_MARK_ZERO_IS_BAD = 0x80;      // a mark word of 0x00 means bad
constexpr uint32_t FLAGC_SUPPLY3_FIRST = 0x80000000u;  // supply 3 before supply 1

// Pins driven around power changes: the devices' write protect, and a board line held low
// except on two adapters that use it otherwise.
constexpr uint32_t kPinWriteProtect = 12;
constexpr uint32_t kPinAux179 = 179;
constexpr uint32_t kDevNumsKeep179[] = {531, 294};

constexpr uint32_t kShortPauseTurns = 2000;
constexpr uint32_t kPowerSettleMs = 10;
constexpr int kIdLoopPasses = 256;
constexpr uint32_t kLargePageMainWords = 1024;
constexpr int kBlocksToMarkNone = 2;  // GetBlocksToMarkBad: nothing to mark

// Process-wide count of mark pages per block for devices that name their mark pages.
int g_BBMarkPageCount = -1;

PIN_NAME_E Pin(uint32_t n) {
  return static_cast<PIN_NAME_E>(n);
}

// Takes `bytes` from the host into `buffer`; a refusal raises 553 with `text`.
void TakeOrRaise(HostBuffer& buffer, FlashProgAPI* host, uint32_t bytes, uint16_t line, const char* text) {
  if (buffer.Take(host, bytes) == nullptr) RaiseVia(host, EXC_PARAMETER, line, kSrcFile, text);
}

// Spare words read on every active DUT at once through the gang compare. With a flag-value mark
// the mismatch mask is inverted (a DUT counts when its word equals the flag), limited to the
// sockets the host reports active.
class GangWordSource final : public BBMarkWordSource {
 public:
  GangWordSource(StdNand& alg, bool invert, uint8_t active)
      : m_alg(alg), m_invert(invert), m_active(active) {}
  void SkipWord() override { (void)m_alg.GangRead(); }
  uint8_t CompareWord(uint16_t compare_mask) override {
    m_alg.CompareMaskSet(compare_mask);
    uint8_t m = static_cast<uint8_t>(m_alg.GangRead() & kDutBits);
    if (m_invert) m = static_cast<uint8_t>(~m & m_active & kDutBits);
    return m;
  }

 private:
  StdNand& m_alg;
  bool m_invert;
  uint8_t m_active;
};

// Index of the first compare code of a descriptor; the descriptor's length when it has none.
uint32_t FirstCompareIndex(const uint16_t* codes, uint32_t length) {
  for (uint32_t i = 0; i < length && codes[i] != BBMARK_CODE_END; ++i) {
    if (BBMarkIsCompare(codes[i])) return i;
  }
  return length;
}

}  // namespace

void StdNand::ResetBBMarkPagesForTests() {
  g_BBMarkPageCount = -1;
}

// ---- Mark pages ----

int StdNand::GetBBMarkPages(int) {
  const uint32_t flags = m_DevParms_p->flags_c;
  if ((flags & FLAGC_MARK_PAGES) == 0) return 2;
  if (g_BBMarkPageCount < 0) {
    g_BBMarkPageCount = ((flags & FLAGC_MARK_PAGE_FIRST) != 0 ? 1 : 0) +
                        ((flags & FLAGC_MARK_PAGE_BEFORE_LAST) != 0 ? 1 : 0) +
                        ((flags & FLAGC_MARK_PAGE_LAST) != 0 ? 1 : 0);
  }
  return g_BBMarkPageCount;
}

int StdNand::GetRealBBMarkPage(int blk, int j) {
  const uint32_t flags = m_DevParms_p->flags_c;
  if ((flags & FLAGC_MARK_PAGES) == 0) return j;
  const int last = static_cast<int>(m_PagesPerBlk) - 1;
  if ((flags & FLAGC_MARK_PAGE_FIRST) != 0 && j == 0) return 0;
  if ((flags & FLAGC_MARK_PAGE_LAST) != 0 && j == GetBBMarkPages(blk) - 1) return last;
  if ((flags & FLAGC_MARK_PAGE_BEFORE_LAST) != 0) return last - 1;
  return j;
}

// ---- Small queries ----

bool StdNand::IsBlockBad(uint32_t dut, uint32_t blk) {
  if (blk >= m_DevBlocks)
    RaiseVia(m_FlashProgAPI_p, EXC_ASSERT, __LINE__, kSrcFile, "assert failed: nBlockNum<m_DevBlocks");
  if (dut >= 4 || m_PrimaryBadBlockInfo_p == nullptr) return false;
  return (m_PrimaryBadBlockInfo_p[blk] & (1u << dut)) != 0;
}

int StdNand::QueryExpOnChipECCState(uint32_t blk) {
  int state = m_bb_mgr_p != nullptr ? m_bb_mgr_p->QueryExpOnChipECCState(static_cast<int>(blk)) : 0;
  if (m_bHardwareECC != 0) state |= 0xF;
  return state;
}

void StdNand::AddNewBadBlocksToTable(uint8_t* info) {
  if (info == nullptr) return;
  const uint8_t active = ActiveDuts();
  for (uint32_t d = 0; d < 4; ++d) {
    const uint8_t bit = static_cast<uint8_t>(1u << d);
    const uint32_t* list = m_NewBadList_p[d];
    if ((active & bit) == 0 || list == nullptr) continue;
    for (int k = 0; k < m_NewBadCnt_p[d]; ++k) {
      // A block beyond the device has no entry to mark.
      if (list[k] < m_DevBlocks) info[list[k]] = static_cast<uint8_t>(info[list[k]] | bit);
    }
  }
}

// ---- The mark descriptor ----

uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* codes) {
  FlashProgAPI* host = m_FlashProgAPI_p;
  const uint16_t savedMask = plat::Reg16(m_HostAddr[7]).Read();

  // A flag-value mark: the block is bad where the word equals the flag.
  uint32_t flagType = 0;
  const bool flag = host->SFValueGet("Bad Block Flag Type", &flagType) && flagType != 0;
  uint8_t active = kDutBits;
  if (flag) {
    uint32_t value = 0;
    if (!host->SFValueGet("Special BB flag", &value))
      RaiseVia(host, EXC_ALG_FAULT, __LINE__, kSrcFile, "Cannot find Special BB mark");
    CompareValueSet(static_cast<uint16_t>(value));
    active = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint16_t socket = static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1));
      if (host->SocketStateGet(socket) == SKT_STATE_ACTIVE) active = static_cast<uint8_t>(active | (1u << i));
    }
  }

  GangWordSource source(*this, flag, active);
  const uint8_t result = BBMarkEvaluate(codes, m_SpareWords, source);
  CompareMaskSet(savedMask);
  CompareValueSet(0xFFFF);
  return result;
}

// ---- The scan ----

namespace {

// One bad-block scan into one info map.
class BadBlockScan {
 public:
  enum STEP_E { STEP_OK, STEP_BUSY, STEP_ABORT };

  BadBlockScan(StdNand& alg, FlashProgAPI* host, const DEVPARMS& dev, uint8_t* info)
      : m_alg(alg), m_host_p(host), m_dev(dev), m_info_p(info), m_scheme_p(alg.m_bb_mgr_p) {}

  uint32_t Run();

 private:
  bool TwoCycleRead() const { return (m_dev.flags_a & FLAGA_TWO_CYCLE_READ) != 0; }
  bool SafetyIdEnabled() const { return m_alg.m_bNoSafetyIDCheck == 0; }
  uint32_t DieCount() const { return m_alg.m_DieInfo_p != nullptr ? m_alg.DieCountGet() : 1; }
  void Translate(uint32_t blk, uint32_t dieblk[4], uint32_t dieOf[4]) {
    m_alg.BlockNumTranslate(blk, nullptr, dieblk, dieOf);
  }

  bool SafetyIdCheck(uint32_t blk);
  void AddressCycles(uint32_t column, const uint32_t dieblk[4], uint32_t page);
  STEP_E ReadMarkPage(uint32_t blk, const uint32_t dieblk[4], uint32_t page, uint32_t column);
  bool StylePageRead(uint32_t blk, uint32_t dieblk[4], uint32_t page, bool table);
  STEP_E DefaultScan();
  STEP_E PageCheckStyle();
  STEP_E TableStyle();
  void FillZero(uint32_t blk, uint32_t dieblk[4], uint8_t duts);

  StdNand& m_alg;
  FlashProgAPI* m_host_p;
  const DEVPARMS& m_dev;
  uint8_t* m_info_p;
  BadBlockMgr* m_scheme_p;
  int m_ByteOrder = 0;
  bool m_BusyFailed = false;
  HostBuffer m_Zeros;
};

// Puts back what the scan changed in the FPGA and tells the host the scan is over, on every way
// out of it.
class ScanEnd {
 public:
  ScanEnd(StdNand& alg, FlashProgAPI* host) : m_alg(alg), m_host_p(host) {}
  ScanEnd(const ScanEnd&) = delete;
  ScanEnd& operator=(const ScanEnd&) = delete;
  ~ScanEnd() {
    try {
      m_alg.CompareMaskSet(m_alg.m_DataCompMask);
      m_host_p->BBScanStateSet(1);
    } catch (...) {
      // Nothing more can be done while an error is on its way to the host.
    }
  }

 private:
  StdNand& m_alg;
  FlashProgAPI* m_host_p;
};

// The ID of every DUT read once more before a block is scanned: a socket whose bus or device
// stopped working must not make its blocks look good or bad. False when no socket is left.
bool BadBlockScan::SafetyIdCheck(uint32_t blk) {
  const DEVPARMS& dev = *m_alg.GetDevParms();  // id2 follows the selected die
  if ((dev.flags_c & FLAGC_DOUBLE_READ_ID) != 0) {
    m_alg.ReadIdSequence();
    m_alg.CompareValueSet(dev.id1);
    (void)m_alg.GangRead();
  }
  m_alg.ReadIdSequence();
  uint16_t expected = dev.id1;
  m_alg.CompareValueSet(expected);
  m_alg.CompareMaskSet(m_alg.m_DataCompMask);
  uint16_t m = m_alg.GangRead();
  if (m == 0) {
    expected = dev.id2;
    m_alg.CompareValueSet(expected);
    m = m_alg.GangRead();
  }
  if (m == 0) return true;
  char head[96];
  std::snprintf(head, sizeof head, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                static_cast<int>(blk));
  m_host_p->EvtLogPost((head + SocketList(m)).c_str());
  return m_alg.MisCompare(StdNand::ID_CHECK, static_cast<uint8_t>(m), 0, expected) != 0;
}

// The address cycles of a page read from `column`, one byte per DUT in each cycle.
void BadBlockScan::AddressCycles(uint32_t column, const uint32_t dieblk[4], uint32_t page) {
  uint32_t cycles = 0;
  bool oneColumnByte = false;
  switch (m_alg.m_AleStyle) {
    case 0:
      cycles = 3;
      oneColumnByte = true;
      break;
    case 1:
      cycles = 4;
      oneColumnByte = true;
      break;
    case 2:
    case 4:
      cycles = 4;
      break;
    case 3:
    case 5:
    case 6:
    case 7:
      cycles = 5;
      break;
    default:
      RaiseVia(m_host_p, EXC_ALG_FAULT, __LINE__, kSrcFile, "m_AleStyle invalid");
  }
  uint8_t bytes[4][6] = {};
  for (int i = 0; i < 4; ++i) {
    const uint32_t row = dieblk[i] * m_alg.m_PagesPerBlk + page;
    uint32_t n = 0;
    bytes[i][n++] = static_cast<uint8_t>(column);
    if (!oneColumnByte) bytes[i][n++] = static_cast<uint8_t>(column >> 8);
    for (uint32_t k = 0; n < 6; ++k) bytes[i][n++] = static_cast<uint8_t>(row >> (8 * k));
  }

  if ((m_dev.flags_a & FLAGA_DIRECT_ADDR) != 0) {
    // Each DUT's address register is loaded for every cycle; with every substitution bit set
    // the FPGA puts each DUT's own byte on its bus while ALE is high.
    [[maybe_unused]] const plat::IrqGuard irqOff;
    plat::Reg16 dutAddr[4];
    for (int i = 0; i < 4; ++i) dutAddr[i] = plat::Reg16(m_host_p->ResourceAddrGet(HOST_RES_DUT1_ADDR + i));
    const plat::Reg16 subst(m_host_p->ResourceAddrGet(HOST_RES_AUX7));
    const plat::Reg16 gang(m_host_p->GangPortAddrGet());
    const uint16_t saved = subst.Read();
    subst.Write(0xFFFF);
    for (uint32_t c = 0; c < cycles; ++c) {
      for (int i = 0; i < 4; ++i) dutAddr[i].Write(bytes[i][c]);
      m_alg.m_nand_hw_p->SetALE(true);
      gang.Write(0);
      m_alg.m_nand_hw_p->SetALE(false);
    }
    subst.Write(saved);
    return;
  }
  for (uint32_t c = 0; c < cycles; ++c) {
    const uint16_t addr[4] = {bytes[0][c], bytes[1][c], bytes[2][c], bytes[3][c]};
    m_alg.m_nand_hw_p->AddrWriteSet(addr);
  }
}

// Reads one mark page up to its first mark word: the read command at the mark's column, the
// busy wait, and back to data output.
BadBlockScan::STEP_E BadBlockScan::ReadMarkPage(uint32_t blk, const uint32_t dieblk[4], uint32_t page,
                                                uint32_t column) {
  const bool two = TwoCycleRead();
  const uint32_t address = StdNand::DeviceAddrCompute(blk, page);
  if ((m_dev.flags_b & FLAGB_RESET_BEFORE_MARK) != 0) {
    m_alg.CePulse();
    m_alg.CommandWrite(CMD_RESET);
    if (m_alg.BusyWait(PollCount(m_alg.m_ResetTimeout), StdNand::READ, address) != 0) return STEP_ABORT;
  }
  m_alg.CommandWrite(two ? CMD_READ : CMD_READ_SPARE);
  if ((m_dev.flags_a & FLAGA_CE_AFTER_CMD) != 0) m_alg.CePulse();
  AddressCycles(two ? column + m_alg.m_MainWords : column, dieblk, page);
  if (two) m_alg.CommandWrite(CMD_READ_CONFIRM);
  if (m_alg.BusyWait(PollCount(m_alg.m_read_timeout), StdNand::READ, address) != 0) return STEP_BUSY;
  m_alg.CommandWrite(two ? CMD_READ : CMD_READ_SPARE);
  if (two && (m_dev.flags_a & FLAGA_CONFIRM_AGAIN) != 0) m_alg.CommandWrite(CMD_READ_CONFIRM);
  return STEP_OK;
}

// Zeros into the main area of every mark page of a bad block, in each DUT where it is bad.
void BadBlockScan::FillZero(uint32_t blk, uint32_t dieblk[4], uint8_t duts) {
  const uint32_t bytes = m_alg.m_PageBytes;
  if (m_Zeros.Get() == nullptr) {
    TakeOrRaise(m_Zeros, m_host_p, bytes, __LINE__, "No enough memory for the zero page");
    std::memset(m_Zeros.Get(), 0x00, bytes);
  }
  const int pages = m_alg.GetBBMarkPages(static_cast<int>(blk));
  for (uint32_t d = 0; d < 4; ++d) {
    if ((duts & (1u << d)) == 0) continue;
    for (int j = 0; j < pages; ++j) {
      const int page = m_alg.GetRealBBMarkPage(static_cast<int>(blk), j);
      if (page < 0 || static_cast<uint32_t>(page) >= m_alg.m_PagesPerBlk) continue;
      m_alg.PageProgramDut(d, blk, dieblk, static_cast<uint32_t>(page), m_Zeros.Get(), m_alg.m_MainWords);
    }
  }
}

BadBlockScan::STEP_E BadBlockScan::DefaultScan() {
  // Where the words compared start, and the descriptor that says which ones are compared.
  const uint16_t* codes = nullptr;
  uint32_t column = m_alg.m_BadBlkmarkOffset;
  if (m_scheme_p->HasSpecialBBmark() && m_scheme_p->GetSpecialBBmark() != nullptr) {
    codes = m_scheme_p->GetSpecialBBmark();
    column = 0;
  } else if (m_alg.m_DataWidth == 16 && m_alg.m_MainWords < kLargePageMainWords) {
    codes = default_BBmark_16bitsmallpage;
    // The built-in descriptor either names the mark word itself (its code at index 0) or, once
    // rebuilt for a mark position, holds its code at that spare word: then it is read from the
    // first spare word, so that the position is not counted twice.
    if (FirstCompareIndex(codes, kBBmark16SmallPageCodes) != 0) column = 0;
  }
  const bool zeroIsBad = (m_dev.flags_c & FLAGC_MARK_ZERO_IS_BAD) != 0;
  uint16_t compMask = m_alg.m_BBMarkCompMask;
  if (m_alg.m_DataWidth == 16 && m_alg.m_bUse8BitBadBlockMarking != 0)
    compMask = m_ByteOrder != 0 ? 0xFF00 : 0x00FF;
  const plat::Reg16 maskReg(m_host_p->CompareMaskAddrGet());

  m_alg.CeSet(PIN_LEVEL_LOW);
  const uint32_t dies = DieCount();
  for (uint32_t die = 0; die < dies; ++die) {
    m_alg.SwitchToDie(die, nullptr);
    uint32_t first = 0;
    uint32_t last = 0;
    DieBlockRange(m_alg, die, first, last);
    bool previousBad = false;
    for (uint32_t blk = first; blk <= last && blk < m_alg.m_DevBlocks; ++blk) {
      const bool skipId = (m_dev.flags_c & FLAGC_DOUBLE_READ_ID) != 0 && previousBad;
      if (SafetyIdEnabled() && !skipId && !SafetyIdCheck(blk)) return STEP_ABORT;

      uint32_t dieblk[4] = {};
      uint32_t dieOf[4] = {};
      Translate(blk, dieblk, dieOf);
      uint8_t g = 0;
      const int pages = m_alg.GetBBMarkPages(static_cast<int>(blk));
      for (int j = 0; j < pages; ++j) {
        const int page = m_alg.GetRealBBMarkPage(static_cast<int>(blk), j);
        if (page < 0 || static_cast<uint32_t>(page) >= m_alg.m_PagesPerBlk) continue;
        const STEP_E step = ReadMarkPage(blk, dieblk, static_cast<uint32_t>(page), column);
        if (step == STEP_ABORT) return STEP_ABORT;
        if (step == STEP_BUSY) {
          // The marks found on earlier pages stand; the scan goes on and fails at its end.
          m_BusyFailed = true;
          break;
        }

        const uint16_t savedMask = maskReg.Read();
        m_alg.CompareMaskSet(compMask);
        m_alg.CompareValueSet(zeroIsBad ? 0x0000 : 0xFFFF);
        uint8_t c = codes != nullptr ? static_cast<uint8_t>(m_alg.SpecialBBmarkCompare(codes))
                                     : static_cast<uint8_t>(m_alg.GangRead());
        if (zeroIsBad) c = static_cast<uint8_t>(ActiveDuts() & ~c);
        c &= kDutBits;
        m_alg.CompareMaskSet(savedMask);

        for (uint32_t i = 0; i < 4; ++i) {
          if ((c & (1u << i)) == 0) continue;
          uint16_t v = plat::Reg16(m_alg.m_DutDataReg_p[i]).Read();
          if (m_alg.m_DataWidth == 8) v &= 0xFF;
          if (v != 0)
            ose::dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                           static_cast<unsigned>(v), static_cast<int>(blk), page, static_cast<int>(i + 1));
        }
        g = static_cast<uint8_t>(g | c);
      }
      if (m_alg.m_bFill00InitialBB != 0 && g != 0) FillZero(blk, dieblk, g);
      m_info_p[blk] = g;
      previousBad = g != 0;
    }
    m_alg.SetDutsState(255);
  }
  return STEP_OK;
}

// The page read of the scheme-driven styles: the whole page from its first word.
bool BadBlockScan::StylePageRead(uint32_t blk, uint32_t dieblk[4], uint32_t page, bool table) {
  const uint32_t address = StdNand::DeviceAddrCompute(blk, page);
  if (TwoCycleRead()) {
    if (m_alg.BlkAddSet(CMD_READ, false, blk, dieblk, page, m_alg.m_read_timeout, false) != 0) {
      ose::dbgprintf(table ? "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, "
                             "checkpageindex, m_read_timeout) != 0\n"
                           : "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                             "m_read_timeout) != 0\n");
      return false;
    }
    m_alg.CommandWrite(CMD_READ_CONFIRM);
    if (m_alg.BusyWait(PollCount(m_alg.m_read_timeout), StdNand::READ, address) != 0) {
      ose::dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
      return false;
    }
    m_alg.CommandWrite(CMD_READ);
    return true;
  }
  if (m_alg.BlkAddSet(CMD_READ, true, blk, dieblk, page, m_alg.m_read_timeout, false) != 0) {
    ose::dbgprintf(
        table ? "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n"
              : "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, "
                "m_read_timeout) != 0\n");
    return false;
  }
  return true;
}

BadBlockScan::STEP_E BadBlockScan::PageCheckStyle() {
  const uint32_t bytes = 2 * m_alg.m_PageWords;
  HostBuffer expected;
  HostBuffer masks;
  HostBuffer results;
  TakeOrRaise(expected, m_host_p, bytes, __LINE__, "NO enough memory for pcompdata\n");
  TakeOrRaise(masks, m_host_p, bytes, __LINE__, "NO enough memory for pcompmask\n");
  TakeOrRaise(results, m_host_p, bytes, __LINE__, "NO enough memory for pcompresult\n");
  uint16_t* exp = expected.Words();
  uint16_t* msk = masks.Words();
  uint16_t* res = results.Words();

  const uint32_t dies = DieCount();
  for (uint32_t die = 0; die < dies; ++die) {
    m_alg.SwitchToDie(die, nullptr);
    uint32_t first = 0;
    uint32_t last = 0;
    DieBlockRange(m_alg, die, first, last);
    bool previousBad = false;
    for (uint32_t blk = first; blk <= last && blk < m_alg.m_DevBlocks; ++blk) {
      const bool skipId = (m_dev.flags_c & FLAGC_DOUBLE_READ_ID) != 0 && previousBad;
      if (SafetyIdEnabled() && !skipId) {
        if ((m_dev.flags_a & FLAGA_CE_BEFORE_ID) != 0) m_alg.CePulse();
        if (!SafetyIdCheck(blk)) return STEP_ABORT;
      }
      uint32_t dieblk[4] = {};
      uint32_t dieOf[4] = {};
      Translate(blk, dieblk, dieOf);
      bool bad = false;
      const int wanted = m_scheme_p->BB_MarkGetNumPages(static_cast<int>(blk));
      for (int j = 0; j < wanted && static_cast<uint32_t>(j) < m_alg.m_PagesPerBlk; ++j) {
        int page = 0;
        for (uint32_t k = 0; k < m_alg.m_PageWords; ++k) {
          exp[k] = 0xFFFF;
          msk[k] = 0xFFFF;
        }
        m_scheme_p->BB_MarkQueryPage(j, static_cast<int>(blk), page, exp, msk);
        if (page < 0 || static_cast<uint32_t>(page) >= m_alg.m_PagesPerBlk) continue;
        if (!StylePageRead(blk, dieblk, static_cast<uint32_t>(page), false)) return STEP_OK;
        for (uint32_t k = 0; k < m_alg.m_PageWords; ++k) {
          m_alg.CompareMaskSet(msk[k]);
          m_alg.CompareValueSet(exp[k]);
          res[k] = m_alg.GangRead();
        }
        const uint16_t r = m_scheme_p->BB_MarkAnalyzePageResult(j, static_cast<int>(blk), res);
        if ((r & 0xFF) != 0) bad = true;
        if (((r >> 8) & ActiveDuts()) != 0) return STEP_OK;
      }
      previousBad = bad;
    }
    m_alg.SetDutsState(255);
  }
  return STEP_OK;
}

BadBlockScan::STEP_E BadBlockScan::TableStyle() {
  const uint32_t bytes = 2 * m_alg.m_PageWords;
  HostBuffer pages[4];
  uint16_t* buf[4] = {};
  for (int d = 0; d < 4; ++d) {
    TakeOrRaise(pages[d], m_host_p, bytes, __LINE__, "No enough memory allocated\n");
    buf[d] = pages[d].Words();
  }
  const uint64_t limit = static_cast<uint64_t>(m_alg.m_PagesPerBlk) * m_alg.m_DevBlocks;
  const int count = m_scheme_p->BB_TableGetNumPages();
  for (int i = 0; i < count && static_cast<uint64_t>(i) < limit; ++i) {
    int blk = 0;
    int page = 0;
    m_scheme_p->BB_TableQueryPage(i, blk, page);
    // A page outside the device cannot be read.
    if (blk < 0 || static_cast<uint32_t>(blk) >= m_alg.m_DevBlocks || page < 0 ||
        static_cast<uint32_t>(page) >= m_alg.m_PagesPerBlk) {
      ose::dbgprintf("BBMARK_TABLE page %d: block %d, page %d is outside the device\n", i, blk, page);
      break;
    }
    const uint32_t b = static_cast<uint32_t>(blk);
    uint32_t dieblk[4] = {};
    uint32_t dieOf[4] = {};
    Translate(b, dieblk, dieOf);
    m_alg.SwitchToDie(dieOf[0], nullptr);
    if (SafetyIdEnabled() && !SafetyIdCheck(b)) return STEP_ABORT;
    if (!StylePageRead(b, dieblk, static_cast<uint32_t>(page), true)) break;
    // Each gang read clocks one word out of every DUT into its own data register. The scheme
    // gets the pages as native bus words (an 8-bit device's byte in the low half); the word form
    // of BBTable_Flexmemcpy turns them into page bytes.
    for (uint32_t k = 0; k < m_alg.m_PageWords; ++k) {
      (void)m_alg.GangRead();
      for (int d = 0; d < 4; ++d) buf[d][k] = plat::Reg16(m_alg.m_DutDataReg_p[d]).Read();
    }
    if (m_scheme_p->BB_TableAnalyzeResult(i, buf) == 0) break;
  }
  return STEP_OK;
}

uint32_t BadBlockScan::Run() {
  m_ByteOrder = m_host_p->OptionGet(8);
  m_host_p->BBScanStateSet(0);
  const ScanEnd end(m_alg, m_host_p);
  plat::Pause(kShortPauseTurns);
  if (m_alg.ResetDevice() != 0) return 1;
  m_alg.SetChipECC(0);
  (void)m_scheme_p->BB_InitialHandleBBMark();

  bool defaultScan = true;
  if (m_alg.m_BBDetection != 0) {
    m_alg.CeSet(PIN_LEVEL_LOW);
    const uint32_t style = m_alg.m_BBMarkStyle;
    if (style == BadBlockMgr::BBMARK_PAGECHECK || style == BadBlockMgr::BBMARK_TABLE) {
      const STEP_E step = style == BadBlockMgr::BBMARK_TABLE ? TableStyle() : PageCheckStyle();
      if (step == STEP_ABORT) return 1;
      const uint8_t active = ActiveDuts();
      if (active == 0) {
        ose::dbgprintf("No active sockets left!\n");
        return 1;
      }
      if (m_scheme_p->BB_GetBadBlockInfo(m_info_p)) {
        ose::dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
        defaultScan = false;
      } else if (m_alg.m_BBDetection < 2) {
        m_host_p->EvtLogPost("BB mark style As error met\n");
        m_alg.MisCompare(StdNand::BB_CHECK, active, 0, 0);
        return 1;
      } else {
        m_host_p->EvtLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
        if (m_alg.ResetDevice() != 0) return 1;
      }
    }
  }
  if (defaultScan && DefaultScan() == STEP_ABORT) return 1;

  const bool resetFailed = m_alg.ResetDevice() != 0;
  return resetFailed || m_BusyFailed ? 1 : 0;
}

}  // namespace

uint32_t StdNand::BadBlockMemUpdate(uint8_t* info) {
  FlashProgAPI* host = m_FlashProgAPI_p;
  if (host == nullptr || m_nand_hw_p == nullptr || m_bb_mgr_p == nullptr || info == nullptr)
    RaiseVia(host, EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  BadBlockScan scan(*this, host, *m_DevParms_p, info);
  return scan.Run();
}

// ---- Power-up ----

uint32_t StdNand::SetUpPrePowerUp() {
  ose::dbgprintf("StdNand::SetUpPrePowerUp\n");
  FlashProgAPI* host = m_FlashProgAPI_p;
  if (host == nullptr || m_nand_hw_p == nullptr) RaiseVia(host, EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  m_ParkedDutMask = 0;
  m_bFirstOpAfterPowerUp = 255;
  m_StateFlags = static_cast<uint8_t>(m_StateFlags | 0x01);  // no program since this power-up
  m_OnChipEccState = 0xF0;
  for (uint32_t& w : m_DutWork) w = 0xFFFFFFFFu;
  if (m_PrimaryBadBlockInfo_p != nullptr) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  if (m_SecondaryBadBlockInfo_p != nullptr) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);

  if (m_nand_hw_p->SpeedUpInstalled()) {
    NAND_API_PARMS parms;
    InitAPIParams(&parms);
    m_nand_hw_p->SetFPGADefaults();
    m_nand_hw_p->SM_InitNandParameters(&parms);
  }
  m_nand_hw_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
  if (host->PinCheck(m_pinSE)) host->PinLevelSet(m_pinSE, PIN_LEVEL_LOW, 0, 0);
  m_nand_hw_p->PinSet(Pin(kPinWriteProtect), PIN_LEVEL_LOW);
  const uint32_t dev = m_DevParms_p->dev_num;
  if (dev != kDevNumsKeep179[0] && dev != kDevNumsKeep179[1])
    m_nand_hw_p->PinSet(Pin(kPinAux179), PIN_LEVEL_LOW);
  CeSet(PIN_LEVEL_HIGH);
  return 0;
}

uint32_t StdNand::SetUpPostPowerUp() {
  ose::dbgprintf("StdNand::SetUpPostPowerUp\n");
  FlashProgAPI* host = m_FlashProgAPI_p;
  BadBlockMgr* scheme = m_bb_mgr_p;
  if (host == nullptr || m_nand_hw_p == nullptr || scheme == nullptr || m_PrimaryBadBlockInfo_p == nullptr)
    RaiseVia(host, EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  plat::Pause(kShortPauseTurns);
  SwitchToDie(0, nullptr);

  m_nand_hw_p->PinSet(Pin(kPinWriteProtect), PIN_LEVEL_HIGH);
  const uint32_t dev = m_DevParms_p->dev_num;
  if (dev != kDevNumsKeep179[0] && dev != kDevNumsKeep179[1])
    m_nand_hw_p->PinSet(Pin(kPinAux179), PIN_LEVEL_LOW);
  CeSet(PIN_LEVEL_HIGH);
  host->DevicePoweredSet(1);
  plat::DelayMs(kPowerSettleMs);

  if (ResetDevice() != 0) RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling ResetDie");
  // A socket that fails here is out of the job; the power-up goes on with the others.
  if (m_bNoSafetyIDCheck == 0) (void)IDCheckLoop(kIdLoopPasses);
  uint8_t* primary = m_PrimaryBadBlockInfo_p;
  if (BadBlockMemUpdate(primary) != 0)
    RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling BadBlockMemUpdate");

  // Blocks the scheme wants marked bad count as bad from now on; the map as the devices have it
  // is kept beside.
  m_BlocksToMarkResult =
      scheme->GetBlocksToMarkBad(m_NewBadCnt_p, m_NewBadList_p, m_PageBuf_p, &m_NewBadFlags);
  if (m_BlocksToMarkResult != kBlocksToMarkNone) {
    if (m_BadBlockSnapshot_p != nullptr)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Memory Leak Detected");
    m_BadBlockSnapshot_p = new (std::nothrow) uint8_t[m_DevBlocks];
    if (m_BadBlockSnapshot_p == nullptr)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "No enough memory m_BadBlockSnapshot_p");
    std::memcpy(m_BadBlockSnapshot_p, primary, m_DevBlocks);
    AddNewBadBlocksToTable(primary);
  }

  scheme->NewDevicesNotify();
  for (uint32_t blk = 0; blk < m_DevBlocks; ++blk) {
    if (primary[blk] == 0) continue;
    if (scheme->ReportBadBlock(primary[blk], blk) != 0)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling ReportBadBlock");
  }
  scheme->ReportBackBadBlock(primary);
  scheme->PostBadBlockInfo();
  if (scheme->BadBlocksReadNotify())
    RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile,
             "unexpected number or position of bad blocks see eventlog");

  if (ResetDevice() != 0) RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling ResetDie");
  return PreProgVeriBlocksFlagRestore();
}

uint32_t StdNand::PowerUp() {
  ose::dbgprintf("StdNand::PowerUp\n");
  SetUpPrePowerUp();
  FlashProgAPI* host = m_FlashProgAPI_p;
  const DEVPARMS& dev = *m_DevParms_p;
  if ((dev.flags_c & FLAGC_SUPPLY3_FIRST) != 0) {
    host->Supply3Set(dev.supply3, false);
    host->Supply1Set(dev.supply1, false);
  } else {
    host->Supply1Set(dev.supply1, false);
    host->Supply3Set(dev.supply3, false);
  }
  host->Supply2Set(dev.supply2, true);
  const uint32_t result = SetUpPostPowerUp();
  m_HSStreamPos = ~uint64_t{0};
  return result;
}

// ---- Power-down ----

uint32_t StdNand::PowerDown() {
  ose::dbgprintf("StdNand::PowerDown()\n");
  FlashProgAPI* host = m_FlashProgAPI_p;
  if (host == nullptr || m_nand_hw_p == nullptr) RaiseVia(host, EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  SwitchToDie(0, nullptr);
  (void)ResetDevice();

  // The marks read again must be the ones found at power-up, apart from the blocks the scheme
  // listed: those count as bad in both maps when they are (or would have been) marked.
  uint8_t changed = 0;
  uint8_t* primary = m_PrimaryBadBlockInfo_p;
  uint8_t* secondary = m_SecondaryBadBlockInfo_p;
  if (m_bCheckBBMarkInDataFile != 0 && m_bb_mgr_p != nullptr && primary != nullptr && secondary != nullptr &&
      host->SysEvtPoll() == 0 && BadBlockMemUpdate(secondary) == 0) {
    // Without a program since the power-up the listed blocks were never written.
    const bool neverProgrammed = (m_StateFlags & 0x01) != 0;
    if (m_BlocksToMarkResult != kBlocksToMarkNone &&
        (m_BlocksToMarkResult == 1 || m_bAddNewBadOnRescan != 0 || neverProgrammed))
      AddNewBadBlocksToTable(secondary);
    m_bAddNewBadOnRescan = 0;
    const uint8_t active = ActiveDuts();
    for (uint32_t blk = 0; blk < m_DevBlocks; ++blk) {
      const uint8_t differ = static_cast<uint8_t>((primary[blk] ^ secondary[blk]) & active);
      if (differ == 0) continue;
      EvtLogf(host, "Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", static_cast<int>(blk),
              static_cast<unsigned>(primary[blk]), static_cast<unsigned>(secondary[blk]));
      changed = static_cast<uint8_t>(changed | differ);
    }
  }
  if (changed != 0) MisCompare(READ, changed, 0, 0);

  if (primary != nullptr) std::memset(primary, 0, m_DevBlocks);
  if (secondary != nullptr) std::memset(secondary, 0, m_DevBlocks);
  delete[] m_BadBlockSnapshot_p;
  m_BadBlockSnapshot_p = nullptr;
  if (m_PageBuf_p != nullptr) std::memset(m_PageBuf_p, 0xFF, m_PageBytes);
  if (m_bb_mgr_p != nullptr) m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_NewBadCnt_p, m_NewBadList_p);

  CeSet(PIN_LEVEL_HIGH);
  m_nand_hw_p->PinSet(Pin(kPinWriteProtect), PIN_LEVEL_LOW);
  plat::Pause(kShortPauseTurns);
  host->DevicePoweredSet(0);
  host->Supply1Set(0, false);
  host->Supply2Set(0, false);
  host->Supply3Set(0, true);
  if (m_nand_hw_p->SpeedUpInstalled()) m_nand_hw_p->HS_Reset();
  return 0;
}
