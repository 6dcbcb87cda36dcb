// One simulated NAND package in a socket: a device model, driven one bus cycle at a time by the
// simulated board.
//
// The package holds one or more dies, each with its own chip enable, command decoder, page
// register and busy timer; they share the array, the write-protect input and the ready/busy line
// (wired: ready only when every die is). The array is sparse: a page costs memory only once it
// holds a zero bit, an erased page reads all ones, and devices programmed alike share their page
// contents. A die addresses blocks within its own range only (higher block bits are not seen), so
// die-relative and package-wide row addresses reach the same block. All dies start with CE
// inactive; power is on at construction and a device is ready at once after power-up.
//
// Command set: reset 0xFF, read ID 0x90 (address 0x00), status 0x70, page read 0x00 + address +
// 0x30 (two-command form) or 0x00 / 0x50 + address (one-command form; 0x50 addresses the spare
// area), page program 0x80 + address + data + 0x10, block erase 0x60 + row address + 0xD0.
// After a status read, 0x00 (or 0x50 in the one-command form) without an address returns to data
// output where it left off; in the two-command form 0x30 without a new address reads the last
// page again. Data output advances the column one word per cycle; past the page end it reads all
// ones. While a die is busy it takes only status and reset; its data output reads all ones except
// in status mode. Programming only clears bits (stored = old AND new). Anything else is ignored
// and counted in the statistics.
//
// OTP area (SimNandConfig::m_OtpPages pages, one area per package, of the same page size): a die
// enters OTP mode with SET FEATURES 0xEF, feature address 0x90 and four parameter bytes (the low
// byte of each data cycle) whose first is 0x01; 0x00 returns it to the main array, 0x03 enters
// OTP protect mode. GET FEATURES 0xEE + 0x90 answers the four bytes. A feature setting keeps the
// die busy for tFEAT. In OTP mode the ordinary page read and page program reach OTP page `row`
// (the whole row address) instead of the array; every OTP page takes one program only (a second
// one fails and changes nothing), erase fails, and a row beyond the area reads all ones and fails
// to program. In OTP protect mode a page program (any address) locks the area: every later OTP
// program fails. Reset and power loss return a die to the main array; the OTP area keeps its
// contents. The OTP area is not part of the dump.
//
// Status: bit 6 (and 5) ready, bit 7 not write-protected, bit 0 the last program or erase failed.
// x16 status and ID words have an upper byte of 0; on an x8 device every data word read has an
// upper byte of 0xFF (the unconnected half of the bus).
//
// Byte form (inspection, dumps): x16 word k of a page is bytes 2k (high) and 2k+1 (low); x8 word
// k is byte k. A dump holds every page in order, main area then spare area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "platform/bus/Clock.h"
#include "sim/nand/SimNandConfig.h"

namespace sim {

enum class NAND_CYCLE_E : uint8_t {
  CHIP_ENABLE,  // value: die << 1 | active
  COMMAND,
  ADDRESS,
  DATA_IN,
  DATA_OUT,       // value: the word answered
  WRITE_PROTECT,  // value: 1 asserted
  POWER,          // value: 1 on
};

// A program or erase of the main array that ended with the fail status.
struct SimFailedCommand {
  bool m_Erase = false;
  uint32_t m_Block = 0;
  uint32_t m_Page = 0;  // erase: 0
};

struct SimNandTraceEntry {
  NAND_CYCLE_E m_Kind;
  uint32_t m_Value;
};

struct SimNandStats {
  std::array<uint64_t, 256> m_Commands{};  // command cycles seen by an enabled die, by byte
  uint64_t m_UnknownCommands = 0;          // not in the command set: ignored
  uint64_t m_OutOfSequence = 0;            // known, but not valid in the current state: ignored
  uint64_t m_CommandsWhileBusy = 0;        // ignored because the die was busy
  uint64_t m_AddressCycles = 0;
  uint64_t m_DataInCycles = 0;
  uint64_t m_DataOutCycles = 0;
  uint64_t m_StatusOutCycles = 0;   // of those, status reads (a die in status output)
  uint64_t m_IgnoredCycles = 0;     // address or data-in cycles no die expected
  uint64_t m_DataOutWhileBusy = 0;  // data (not status) read while busy
  uint64_t m_PageReads = 0;
  uint64_t m_PagePrograms = 0;  // confirmed programs that reached the array, failed ones included
  uint64_t m_BlockErases = 0;   // likewise
  uint64_t m_PartialPrograms = 0;
  uint64_t m_ProgramFailures = 0;
  uint64_t m_EraseFailures = 0;
  uint64_t m_WriteProtected = 0;  // programs and erases refused by write protect
  uint64_t m_Resets = 0;
  uint64_t m_IdReads = 0;
  uint64_t m_FeatureSets = 0;      // SET FEATURES completed
  uint64_t m_OtpPageReads = 0;     // page reads in OTP mode
  uint64_t m_OtpPagePrograms = 0;  // OTP pages programmed
  uint64_t m_OtpRefused = 0;       // OTP programs and erases refused (programmed, locked, outside)
};

class SimNand {
 public:
  // Throws std::invalid_argument when the configuration cannot be built.
  explicit SimNand(SimNandConfig config);
  ~SimNand();
  SimNand(const SimNand&) = delete;
  SimNand& operator=(const SimNand&) = delete;

  // ---- Bus side: one call per bus cycle. ----
  void ChipEnable(uint32_t die, bool active);  // active = CE driven low
  void CommandCycle(uint8_t cmd);
  void AddressCycle(uint8_t addr);  // inline below
  // n address cycles in a row: the same as n calls of AddressCycle.
  void AddressRun(const uint8_t* addrs, uint32_t n);
  void DataIn(uint16_t word);  // x8: low 8 bits used
  uint16_t DataOut();          // x8: upper byte reads 0xFF
  // n data cycles in a row, the same as n calls of DataIn or DataOut.
  void DataInWords(const uint16_t* words, uint32_t n);
  void DataOutWords(uint16_t* words, uint32_t n);
  // How many data-in (data-out) cycles in a row from now on move words to (from) the page
  // register and do nothing else; 0 when the next one would do more.
  uint32_t DataInRoom() const;
  uint32_t DataOutRoom() const;
  // n data-out cycles, n at most DataOutRoom(): the same as n calls of DataOut, whose words it
  // answers in place (valid until the next cycle).
  const uint16_t* DataOutRun(uint32_t n);
  // While a data-out cycle only answers a die's status (a status poll): true, with the word it
  // answers at `now` and the clock reading before which every one answers that word (UINT64_MAX:
  // for good). False when a data-out cycle would do more.
  bool StatusPoll(uint64_t now, uint16_t* word, uint64_t* until) const;
  // n data-out cycles of a status poll before its `until`: the same as n calls of DataOut.
  void TakeStatusPolls(uint64_t n);
  bool Ready() const;  // the ready/busy line
  // The clock reading from which on the line reads ready while nothing else happens (at most
  // now when it is ready; never, UINT64_MAX, while stuck busy).
  uint64_t ReadyAtNs() const;
  void SetWriteProtect(bool asserted);
  void SetPowered(bool on);  // unpowered: cycles ignored, data reads 0xFFFF; the array is kept
  bool Present() const;
  uint32_t DieCount() const;
  uint32_t DieCePin(uint32_t die) const;

  // ---- Faults added at run time (as in the configuration). ----
  void AddFactoryBad(const SimFactoryBadBlock& bad);
  void AddProgramFault(const SimProgramFault& fault);
  void AddEraseFault(const SimEraseFault& fault);
  void AddWearOut(const SimWearOut& wear);
  void MakeBlockBad(uint32_t block);  // wears the block out now, with the default mark
  void AddBitFlip(const SimBitFlip& flip);
  void ClearBitFlips();
  void SetStuckBusy(bool stuck);
  void SetIdWords(uint32_t die, std::vector<uint16_t> words);

  // ---- Inspection. ----
  const SimNandConfig& Config() const { return m_Config; }
  bool Powered() const { return m_Powered; }
  bool WriteProtected() const { return m_WriteProtect; }
  std::vector<uint8_t> PageBytes(uint32_t block, uint32_t page) const;  // main + spare, byte form
  uint16_t PageWord(uint32_t block, uint32_t page, uint32_t word) const;
  bool PageProgrammed(uint32_t block, uint32_t page) const;  // since the block's last erase
  bool PageEverProgrammed(uint32_t block, uint32_t page) const;
  uint32_t PageProgramCount(uint32_t block, uint32_t page) const;  // since the last erase
  uint32_t BlockEraseCount(uint32_t block) const;
  uint32_t BlockProgramCount(uint32_t block) const;
  uint32_t BlockPartialPrograms(uint32_t block) const;
  bool BlockWornOut(uint32_t block) const;
  uint64_t PartialProgramCount() const { return m_Stats.m_PartialPrograms; }
  size_t StoredPages() const;  // pages that hold memory (not all ones)
  SimNandStats Stats() const;
  // Every failed program and erase of the main array, in order.
  const std::vector<SimFailedCommand>& FailedCommands() const { return m_FailedCommands; }
  void ResetStats();

  // OTP area (pages 0 .. OtpPages() - 1).
  uint32_t OtpPages() const { return m_Config.m_OtpPages; }
  std::vector<uint8_t> OtpPageBytes(uint32_t page) const;  // main + spare, byte form
  uint32_t OtpPageProgramCount(uint32_t page) const;
  bool OtpLocked() const { return m_OtpLocked; }
  // Array operation mode of a die: 0x00 main array, 0x01 OTP, 0x03 OTP protect.
  uint8_t OtpMode(uint32_t die) const;
  // Test side: sets an OTP page's content (as the factory would; counts as its one program)
  // and locks the area.
  void SetOtpPageBytes(uint32_t page, const std::vector<uint8_t>& bytes);
  void LockOtp() { m_OtpLocked = true; }

  // Cycle trace: off until enabled; keeps at most `limit` entries.
  void EnableTrace(size_t limit = 1'000'000);
  void DisableTrace();
  const std::vector<SimNandTraceEntry>& Trace() const { return m_Trace; }
  void ClearTrace() { m_Trace.clear(); }

  // ---- Content. ----
  // Sets a page's content directly (not a program; no busy time). Size must be PageBytes().
  // A page that is not all ones counts as programmed once since its erase.
  void SetPageBytes(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes);
  // The whole array in byte form, page by page (main then spare).
  std::vector<uint8_t> Dump() const;
  void WriteDump(std::ostream& out) const;
  // Replaces the whole array from a dump of exactly DeviceBytes(); false (and nothing changed)
  // for any other size or a short stream. Block counters are kept.
  bool Load(const uint8_t* data, size_t size);
  bool ReadDump(std::istream& in);

 private:
  enum class PHASE_E : uint8_t {
    IDLE,
    READ_ADDR,
    PROG_ADDR,
    PROG_DATA,
    ERASE_ADDR,
    ID_ADDR,
    FEAT_ADDR,
    FEAT_DATA
  };
  enum class OUT_E : uint8_t { NONE, PAGE, STATUS, ID, FEATURE };

  struct Die {
    bool m_Enabled = false;
    PHASE_E m_Phase = PHASE_E::IDLE;
    OUT_E m_Out = OUT_E::NONE;
    bool m_Fail = false;       // status bit 0
    uint8_t m_ReadCmd = 0x00;  // 0x00 or 0x50
    uint64_t m_ReadyAtNs = 0;
    // Address being received.
    uint32_t m_AddrCount = 0;
    uint32_t m_PendCol = 0;
    uint32_t m_PendRow = 0;
    // Address of the last read or program.
    uint32_t m_Col = 0;
    uint32_t m_Row = 0;
    uint32_t m_Column = 0;  // page register pointer
    uint32_t m_IdIndex = 0;
    uint8_t m_IdAddr = 0;
    std::vector<uint16_t> m_Reg;  // page register; x8 words carry 0xFF in the upper byte
    // Features: the array operation mode (feature 0x90) and a SET or GET FEATURES in progress.
    uint8_t m_OtpMode = 0;
    bool m_FeatGet = false;
    uint8_t m_FeatAddr = 0;
    uint32_t m_FeatIndex = 0;
    uint8_t m_FeatParam[4] = {};
  };

  // Page contents are immutable once stored and may be shared: between pages and between devices
  // that hold the same data (a gang programs the same page into every socket). A change stores a
  // new content.
  using PageData = std::shared_ptr<const uint16_t[]>;

  struct PageSlot {
    PageData m_Data_p;        // null: all ones
    uint32_t m_Programs = 0;  // since the last erase
    bool m_Ever = false;
  };

  struct BlockState {
    std::unique_ptr<PageSlot[]> m_Pages_p;  // null: never touched
    uint32_t m_Erases = 0;
    uint32_t m_Programs = 0;
    uint32_t m_Partials = 0;
    bool m_FactoryBad = false;
    bool m_EraseFails = false;
    bool m_WornOut = false;
    bool m_HasFaults = false;  // program, erase or wear-out faults listed for it
    bool m_HasFlips = false;
  };

  uint16_t DataOutSlow();
  void AddressCycleSlow(uint8_t addr);
  void AddressByte(Die& die, uint8_t addr);
  void DataInSlow(uint16_t word);
  void UpdateFastPath();
  void FlushFastPath() {
    m_FastStatus_p = nullptr;
    m_FastAddr_p = nullptr;
    if (m_FastDie_p != nullptr) FlushFastDie();
  }
  void FlushFastDie();
  void Record(NAND_CYCLE_E kind, uint32_t value) {
    if (m_Tracing) RecordTraced(kind, value);
  }
  void RecordTraced(NAND_CYCLE_E kind, uint32_t value);
  bool DieReady(const Die& die, uint64_t now) const;
  uint16_t StatusWord(const Die& die, uint64_t now) const;
  uint16_t DieOut(Die& die, uint64_t now);
  void DieCommand(Die& die, uint32_t index, uint8_t cmd, uint64_t now);
  void DieAddress(Die& die, uint8_t addr);
  void ResetDie(Die& die, uint64_t busy_ns);
  void StartRead(Die& die, uint32_t index, uint64_t now);
  void ConfirmProgram(Die& die, uint32_t index, uint64_t now);
  void ConfirmErase(Die& die, uint32_t index, uint64_t now);
  void SetBusy(Die& die, uint64_t now, uint64_t ns);
  uint32_t GlobalBlock(uint32_t index, uint32_t row) const;
  uint32_t AddressCycles(const Die& die) const {
    return die.m_Phase == PHASE_E::ERASE_ADDR ? m_Config.m_RowCycles
                                              : m_Config.m_ColumnCycles + m_Config.m_RowCycles;
  }

  // Array access. Every page of the array is reached through these; another area of pages (such as
  // a one-time-programmable one) would be selected here by a die mode.
  PageSlot* Slot(uint32_t block, uint32_t page);
  const PageSlot* Slot(uint32_t block, uint32_t page) const;
  PageSlot& MakeSlot(uint32_t block, uint32_t page);
  void ApplyMark(uint32_t block, const SimBadMark& mark);
  void StoreWords(PageSlot& slot, const uint16_t* words_p);
  bool WearsOutNow(uint32_t block);
  bool ProgramFaultHits(uint32_t block, uint32_t page);
  bool EraseFaultHits(uint32_t block);
  void CheckBlockPage(uint32_t block, uint32_t page) const;
  // OTP area.
  void FeatureDataIn(Die& die, uint16_t word);
  void StartOtpRead(Die& die, uint64_t now);
  void ConfirmOtpProgram(Die& die, uint64_t now);
  void CheckOtpPage(uint32_t page) const;

  SimNandConfig m_Config;
  uint32_t m_PageWords;
  uint16_t m_HighFill;  // 0xFF00 on x8, 0 on x16
  std::vector<BlockState> m_Blocks;
  std::vector<Die> m_Dies;
  std::vector<SimBitFlip> m_Flips;               // live: transient ones leave when seen
  std::vector<SimProgramFault> m_ProgramFaults;  // live: counted ones leave when used up
  std::vector<SimEraseFault> m_EraseFaults;
  std::vector<PageSlot> m_Otp;  // the OTP area's pages
  bool m_OtpLocked = false;
  std::vector<uint16_t> m_Scratch;  // a page being composed
  bool m_Powered = true;
  bool m_WriteProtect = false;
  bool m_StuckBusy = false;
  uint32_t m_EnabledDies = 0;
  bool m_Tracing = false;
  size_t m_TraceLimit = 0;
  std::vector<SimNandTraceEntry> m_Trace;
  SimNandStats m_Stats;
  std::vector<SimFailedCommand> m_FailedCommands;
  // Fast path for the common data cycles: with one enabled die in plain data input, or in page
  // output while ready, the die's page register and column are worked here directly (the column
  // and the cycle counts are handed back to the die before anything else happens). Likewise the
  // address cycles before the last one of an address while the one enabled die is ready. Any
  // other state goes through the full decoder.
  Die* m_FastDie_p = nullptr;
  uint16_t* m_FastStart_p = nullptr;   // the register word the fast path started at
  uint16_t* m_FastWord_p = nullptr;    // the next register word
  uint16_t* m_FastInEnd_p = nullptr;   // set: data input goes to the register up to here
  uint16_t* m_FastOutEnd_p = nullptr;  // set: data output comes from the register up to here
  Die* m_FastStatus_p = nullptr;       // set: data output is this die's status (a busy poll)
  Die* m_FastAddr_p = nullptr;         // set: this die takes an address (ready, in an address phase)
};

// An address byte of the address being received (the die in an address phase, not past its last
// cycle).
inline void SimNand::AddressByte(Die& die, uint8_t addr) {
  if (die.m_AddrCount == 0) {
    die.m_PendCol = 0;
    die.m_PendRow = 0;
  }
  const uint32_t i = die.m_AddrCount++;
  const uint32_t col_cycles = die.m_Phase == PHASE_E::ERASE_ADDR ? 0 : m_Config.m_ColumnCycles;
  if (i < col_cycles) {
    die.m_PendCol |= uint32_t{addr} << (8 * i);
  } else {
    die.m_PendRow |= uint32_t{addr} << (8 * (i - col_cycles));
  }
}

inline void SimNand::AddressCycle(uint8_t addr) {
  // A cycle before the last of an address only adds its byte; the last one may start more.
  Die* die = m_FastAddr_p;
  if (die != nullptr && die->m_AddrCount + 1 < AddressCycles(*die)) {
    ++m_Stats.m_AddressCycles;
    AddressByte(*die, addr);
    return;
  }
  AddressCycleSlow(addr);
}

inline void SimNand::DataIn(uint16_t word) {
  if (m_FastWord_p < m_FastInEnd_p) {
    *m_FastWord_p++ = static_cast<uint16_t>(word | m_HighFill);
    return;
  }
  DataInSlow(word);
}

inline bool SimNand::Ready() const {
  if (!m_Config.m_Present || !m_Powered) return true;  // nothing pulls the line low
  if (m_StuckBusy) return false;
  const uint64_t now = plat::VClock::NowNs();
  for (const Die& die : m_Dies) {
    if (now < die.m_ReadyAtNs) return false;
  }
  return true;
}

inline uint32_t SimNand::DataInRoom() const {
  return m_FastWord_p < m_FastInEnd_p ? static_cast<uint32_t>(m_FastInEnd_p - m_FastWord_p) : 0;
}

inline uint32_t SimNand::DataOutRoom() const {
  return m_FastWord_p < m_FastOutEnd_p ? static_cast<uint32_t>(m_FastOutEnd_p - m_FastWord_p) : 0;
}

inline const uint16_t* SimNand::DataOutRun(uint32_t n) {
  const uint16_t* words = m_FastWord_p;
  m_FastWord_p += n;
  return words;
}

inline uint64_t SimNand::ReadyAtNs() const {
  if (!m_Config.m_Present || !m_Powered) return 0;
  if (m_StuckBusy) return UINT64_MAX;
  uint64_t at = 0;
  for (const Die& die : m_Dies) at = die.m_ReadyAtNs > at ? die.m_ReadyAtNs : at;
  return at;
}

inline uint16_t SimNand::DataOut() {
  if (m_FastWord_p < m_FastOutEnd_p) return *m_FastWord_p++;
  return DataOutSlow();
}

}  // namespace sim
