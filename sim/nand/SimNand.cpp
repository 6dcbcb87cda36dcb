/*
 * Simulates a raw NAND flash device at the level of its bus cycles. Command, address and data
 * cycles reach the enabled dies, whose decoder moves through phases and, on a confirm or the last
 * address cycle, copies between the die's page register and an array of pages that get memory only
 * once they hold a zero bit. An operation changes the array or register at once; being busy is
 * just a ready time on the virtual clock. UpdateFastPath publishes pointers straight into one
 * die's register for streaming, and these must be flushed before die state changes. Faults, wear,
 * bit flips and an OTP area act at the confirm or read step, while inspection and load methods
 * reach the array without bus cycles.
 */
#include "sim/nand/SimNand.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <mutex>
#include <ostream>
#include <stdexcept>

#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "sim/SimWords.h"

namespace sim {

namespace {

constexpr uint8_t kCmdRead = 0x00;
// Accepted in the two-command read form only; in the one-command form it counts as unknown,
// because the read has already started with the last address cycle.
constexpr uint8_t kCmdReadConfirm = 0x30;
// The counterpart: accepted in the one-command form only. Its column counts from the start of the
// spare words, so StartRead adds m_MainWords to it.
constexpr uint8_t kCmdReadSpare = 0x50;
constexpr uint8_t kCmdProgram = 0x80;
constexpr uint8_t kCmdProgramConfirm = 0x10;
constexpr uint8_t kCmdErase = 0x60;
constexpr uint8_t kCmdEraseConfirm = 0xD0;
constexpr uint8_t kCmdStatus = 0x70;
constexpr uint8_t kCmdReadId = 0x90;
constexpr uint8_t kCmdReset = 0xFF;
constexpr uint8_t kCmdSetFeatures = 0xEF;
constexpr uint8_t kCmdGetFeatures = 0xEE;

// Feature 0x90, the array operation mode: its first parameter selects the main array, the OTP
// area or OTP protect.
constexpr uint8_t kFeatArrayMode = 0x90;
constexpr uint8_t kModeMain = 0x00;
constexpr uint8_t kModeOtp = 0x01;
// Reads behave as in kModeOtp, but a program confirm locks the area instead of storing data.
constexpr uint8_t kModeOtpProtect = 0x03;
// Set Features takes effect with the last of these bytes, not with the first one.
constexpr uint32_t kFeatParams = 4;

constexpr uint16_t kStatusFail = 0x01;
constexpr uint16_t kStatusReady = 0x60;  // device and array ready
// Reported whether the die is busy or ready, as it follows the write-protect input and not the
// operation.
constexpr uint16_t kStatusNotProtected = 0x80;
constexpr uint16_t kAllOnes = 0xFFFF;

// The contents stored most recently, by any device. Devices that are programmed alike share one
// copy of each page: the four sockets of a gang receive the same page within a few cycles of each
// other, so a handful of entries finds nearly every match.
class RecentPages {
 public:
  // Returns shared, read-only contents equal to the n words given, reusing a recent copy when
  // there is one. As several pages may point at the result, a page is changed by storing new
  // contents, not by writing through its pointer.
  std::shared_ptr<const uint16_t[]> Intern(const uint16_t* words_p, uint32_t n) {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < kEntries; ++i) {
      // Walks from the newest entry to the oldest. With m_Next at 3 the order is 2, 1, 0, 7, 6, 5,
      // 4, 3. Adding kEntries before subtracting keeps the unsigned index from wrapping below
      // zero.
      Entry& e = m_Entries[(m_Next + kEntries - 1 - i) % kEntries];
      if (e.m_Words != n) continue;
      // Locking takes ownership before the compare, so the contents cannot vanish during it. An
      // entry whose last page has dropped them yields null and is passed over.
      std::shared_ptr<const uint16_t[]> data_p = e.m_Data_p.lock();
      if (data_p != nullptr && std::memcmp(data_p.get(), words_p, n * sizeof(uint16_t)) == 0) return data_p;
    }
    std::shared_ptr<uint16_t[]> fresh_p = std::make_shared_for_overwrite<uint16_t[]>(n);
    std::copy(words_p, words_p + n, fresh_p.get());
    // Overwrites the oldest entry. Pages that still use its contents are unaffected, since they
    // own them.
    m_Entries[m_Next] = Entry{fresh_p, n};
    m_Next = (m_Next + 1) % kEntries;
    return fresh_p;
  }

 private:
  static constexpr size_t kEntries = 8;
  struct Entry {
    // Weak, so the table does not count as an owner of the contents.
    std::weak_ptr<const uint16_t[]> m_Data_p;
    uint32_t m_Words = 0;
  };
  // The table is global to the process, so devices driven from different threads meet here.
  std::mutex m_Mutex;
  Entry m_Entries[kEntries];
  size_t m_Next = 0;
};

RecentPages g_recent_pages;

}  // namespace

// Throws std::invalid_argument when the configuration does not pass its own check. The sizes are
// set before the faults are added, because adding a fault indexes m_Blocks and a bad block mark is
// built in m_Scratch.
SimNand::SimNand(SimNandConfig config) : m_Config(std::move(config)) {
  const std::string why = m_Config.Check();
  if (!why.empty()) throw std::invalid_argument("SimNand: " + why);
  m_PageWords = m_Config.PageWords();
  // On an 8-bit device each stored word carries 0xFF in its high byte. An erased word is then
  // 0xFFFF in both widths, and the AND of a program never clears the unused bits.
  m_HighFill = m_Config.m_Width == 8 ? 0xFF00 : 0x0000;
  m_StuckBusy = m_Config.m_StuckBusy;
  m_Blocks.resize(m_Config.m_Blocks);
  m_Dies.resize(m_Config.m_Dies.size());
  for (Die& die : m_Dies) die.m_Reg.assign(m_PageWords, kAllOnes);
  m_Scratch.resize(m_PageWords);
  m_Otp.resize(m_Config.m_OtpPages);

  // The configured faults are applied the same way as faults added later; the configuration keeps
  // the full list.
  std::vector<SimFactoryBadBlock> bad = std::move(m_Config.m_FactoryBad);
  std::vector<SimProgramFault> program = std::move(m_Config.m_ProgramFaults);
  std::vector<SimEraseFault> erase = std::move(m_Config.m_EraseFaults);
  std::vector<SimWearOut> wear = std::move(m_Config.m_WearOuts);
  std::vector<SimBitFlip> flips = std::move(m_Config.m_BitFlips);
  // The Add methods append to these lists again, so they must start out empty or each fault would
  // be listed twice. A moved-from vector has no guaranteed content, hence the explicit clear.
  m_Config.m_FactoryBad.clear();
  m_Config.m_ProgramFaults.clear();
  m_Config.m_EraseFaults.clear();
  m_Config.m_WearOuts.clear();
  m_Config.m_BitFlips.clear();
  for (const SimFactoryBadBlock& b : bad) AddFactoryBad(b);
  for (const SimProgramFault& f : program) AddProgramFault(f);
  for (const SimEraseFault& f : erase) AddEraseFault(f);
  for (const SimWearOut& w : wear) AddWearOut(w);
  for (const SimBitFlip& f : flips) AddBitFlip(f);
}

SimNand::~SimNand() = default;

// ---------------------------------------------------------------------------------------------
// Bus side.

void SimNand::ChipEnable(uint32_t die, bool active) {
  FlushFastPath();
  // The die number and the level share one trace value: die 2 going active is recorded as 5, going
  // inactive as 4.
  Record(NAND_CYCLE_E::CHIP_ENABLE, die << 1 | (active ? 1u : 0u));
  if (die >= m_Dies.size()) return;
  Die& d = m_Dies[die];
  // Counts real changes only, so repeating the same level does not upset m_EnabledDies, on which
  // the choice of the fast path depends.
  if (d.m_Enabled != active) {
    d.m_Enabled = active;
    if (active) {
      ++m_EnabledDies;
    } else {
      --m_EnabledDies;
    }
  }
  UpdateFastPath();
}

// Hands one command to each enabled die, which lets several dies run it together. The statistics
// count the bus cycle once, however many dies take it.
void SimNand::CommandCycle(uint8_t cmd) {
  // Flushed first, since the commands below may read or replace m_Column, which is out of date
  // while a fast run is open.
  FlushFastPath();
  Record(NAND_CYCLE_E::COMMAND, cmd);
  if (!m_Config.m_Present || !m_Powered || m_EnabledDies == 0) return;
  ++m_Stats.m_Commands[cmd];
  const uint64_t now = plat::VClock::NowNs();
  for (uint32_t i = 0; i < m_Dies.size(); ++i) {
    if (m_Dies[i].m_Enabled) DieCommand(m_Dies[i], i, cmd, now);
  }
  UpdateFastPath();
}

void SimNand::AddressRun(const uint8_t* addrs, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) AddressCycle(addrs[k]);
}

void SimNand::AddressCycleSlow(uint8_t addr) {
  FlushFastPath();
  Record(NAND_CYCLE_E::ADDRESS, addr);
  if (!m_Config.m_Present || !m_Powered || m_EnabledDies == 0) return;
  ++m_Stats.m_AddressCycles;
  const uint64_t now = plat::VClock::NowNs();
  for (uint32_t i = 0; i < m_Dies.size(); ++i) {
    Die& die = m_Dies[i];
    if (!die.m_Enabled) continue;
    // Busy dies drop address cycles one by one; another enabled die that is ready still takes the
    // same cycle.
    if (!DieReady(die, now)) {
      ++m_Stats.m_IgnoredCycles;
      continue;
    }
    DieAddress(die, addr);
    // The one-command read starts with its last address cycle.
    if (m_Config.m_ReadForm == READ_FORM_E::ONE_COMMAND && die.m_Phase == PHASE_E::READ_ADDR &&
        die.m_AddrCount == AddressCycles(die)) {
      die.m_Col = die.m_PendCol;
      die.m_Row = die.m_PendRow;
      StartRead(die, i, now);
    }
  }
  UpdateFastPath();
}

// Feeds a word to Set Features or to the page register, depending on each die's phase. The word
// counts as ignored only when no enabled die took it.
void SimNand::DataInSlow(uint16_t word) {
  FlushFastPath();
  Record(NAND_CYCLE_E::DATA_IN, word);
  if (!m_Config.m_Present || !m_Powered || m_EnabledDies == 0) return;
  ++m_Stats.m_DataInCycles;
  bool taken = false;
  for (Die& die : m_Dies) {
    if (die.m_Enabled && die.m_Phase == PHASE_E::FEAT_DATA) {
      FeatureDataIn(die, word);
      taken = true;
      continue;
    }
    // Words past the end of the page are dropped, and the column stays at m_PageWords instead of
    // wrapping to the start.
    if (!die.m_Enabled || die.m_Phase != PHASE_E::PROG_DATA || die.m_Column >= m_PageWords) continue;
    die.m_Reg[die.m_Column++] = static_cast<uint16_t>(word | m_HighFill);
    taken = true;
  }
  if (!taken) ++m_Stats.m_IgnoredCycles;
  UpdateFastPath();
}

uint16_t SimNand::DataOutSlow() {
  // Status polling changes no die state, so it needs no flush. It needs no record either:
  // UpdateFastPath leaves this pointer unset while tracing.
  if (m_FastStatus_p != nullptr) {
    ++m_Stats.m_DataOutCycles;
    ++m_Stats.m_StatusOutCycles;
    return StatusWord(*m_FastStatus_p, plat::VClock::NowNs());
  }
  FlushFastPath();
  // Both the value of an undriven bus and the neutral start for the AND below.
  uint16_t value = kAllOnes;
  if (m_Config.m_Present && m_Powered && m_EnabledDies != 0) {
    ++m_Stats.m_DataOutCycles;
    const uint64_t now = plat::VClock::NowNs();
    // Two enabled dies driving the bus at once: the low level wins.
    bool status = false;
    for (Die& die : m_Dies) {
      if (!die.m_Enabled) continue;
      status = status || die.m_Out == OUT_E::STATUS;
      // With one die at 0xFFE0 (ready) and another at 0xFF80 (busy) the bus reads 0xFF80, so the
      // pair looks ready only once both are. The fail bit combines the same way: 0xFFE1 and 0xFFE0
      // read as 0xFFE0, so a failure shows only if every die reading status has it.
      value &= DieOut(die, now);
    }
    if (status) ++m_Stats.m_StatusOutCycles;
    UpdateFastPath();
  }
  Record(NAND_CYCLE_E::DATA_OUT, value);
  return value;
}

// Copies in runs while a fast run is open and falls back to single cycles otherwise. From column
// 2110 of a 2112-word page, five words become a run of two and three calls of DataInSlow, which
// counts them as ignored.
void SimNand::DataInWords(const uint16_t* words, uint32_t n) {
  uint32_t k = 0;
  while (k < n) {
    if (m_FastWord_p < m_FastInEnd_p) {
      const uint32_t run = std::min(n - k, static_cast<uint32_t>(m_FastInEnd_p - m_FastWord_p));
      CopyWords(m_FastWord_p, words + k, run, m_HighFill);
      m_FastWord_p += run;
      k += run;
    } else {
      DataInSlow(words[k++]);
    }
  }
}

void SimNand::DataOutWords(uint16_t* words, uint32_t n) {
  uint32_t k = 0;
  while (k < n) {
    if (m_FastWord_p < m_FastOutEnd_p) {
      const uint32_t run = std::min(n - k, static_cast<uint32_t>(m_FastOutEnd_p - m_FastWord_p));
      std::memcpy(words + k, m_FastWord_p, run * sizeof(uint16_t));
      m_FastWord_p += run;
      k += run;
    } else {
      // May open a fast run itself, for instance when the die has turned ready since the last
      // cycle, so the next turn of the loop can copy in bulk.
      words[k++] = DataOutSlow();
    }
  }
}

// Tells a polling caller the status word and the time until which it holds, so that it can jump
// the clock instead of polling on. A die ready at 5000 and polled at 3000 gives 5000; a ready or
// stuck die gives UINT64_MAX. Returns false, with the outputs untouched, when no single die is
// driving status. Nothing is counted here: skipped polls are reported through TakeStatusPolls.
bool SimNand::StatusPoll(uint64_t now, uint16_t* word, uint64_t* until) const {
  if (m_FastStatus_p == nullptr) return false;
  *word = StatusWord(*m_FastStatus_p, now);
  // The word changes once, when the die turns ready.
  *until = DieReady(*m_FastStatus_p, now) || m_StuckBusy ? UINT64_MAX : m_FastStatus_p->m_ReadyAtNs;
  return true;
}

void SimNand::TakeStatusPolls(uint64_t n) {
  m_Stats.m_DataOutCycles += n;
  m_Stats.m_StatusOutCycles += n;
}

void SimNand::SetWriteProtect(bool asserted) {
  Record(NAND_CYCLE_E::WRITE_PROTECT, asserted ? 1 : 0);
  // Needs no update of the fast path, because the level is looked up when a status word is built
  // or an operation is confirmed.
  m_WriteProtect = asserted;
}

void SimNand::SetPowered(bool on) {
  // Has to come before the registers are replaced, as the fast pointers point into them.
  FlushFastPath();
  Record(NAND_CYCLE_E::POWER, on ? 1 : 0);
  if (on == m_Powered) {
    UpdateFastPath();
    return;
  }
  m_Powered = on;
  // Power loss clears every die's registers; the array keeps its contents.
  for (Die& die : m_Dies) {
    const bool enabled = die.m_Enabled;
    die = Die{};
    // The enable level belongs to the pins and not to the die's registers; dropping it would leave
    // m_EnabledDies out of step with the dies.
    die.m_Enabled = enabled;
    die.m_Reg.assign(m_PageWords, kAllOnes);
  }
  UpdateFastPath();
}

bool SimNand::Present() const {
  return m_Config.m_Present;
}

uint32_t SimNand::DieCount() const {
  return static_cast<uint32_t>(m_Dies.size());
}

// A die number out of range gives 0xFFFFFFFF instead of an error.
uint32_t SimNand::DieCePin(uint32_t die) const {
  return die < m_Config.m_Dies.size() ? m_Config.m_Dies[die].m_CePin : 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------------------------
// Die decoder.

bool SimNand::DieReady(const Die& die, uint64_t now) const {
  // A stuck device is never ready, whatever ready time its dies hold.
  return !m_StuckBusy && now >= die.m_ReadyAtNs;
}

// On an 8-bit device without write protect, a ready die gives 0xFFE0, a ready die whose last
// operation failed 0xFFE1, and a busy die 0xFF80. The failure stays hidden until the die is ready.
uint16_t SimNand::StatusWord(const Die& die, uint64_t now) const {
  uint16_t status = 0;
  if (DieReady(die, now)) {
    status |= kStatusReady;
    if (die.m_Fail) status |= kStatusFail;
  }
  if (!m_WriteProtect) status |= kStatusNotProtected;
  return static_cast<uint16_t>(status | m_HighFill);
}

uint16_t SimNand::DieOut(Die& die, uint64_t now) {
  // Tested before readiness, since status is the one output a busy die still drives.
  if (die.m_Out == OUT_E::STATUS) return StatusWord(die, now);
  if (!DieReady(die, now)) {
    ++m_Stats.m_DataOutWhileBusy;
    return kAllOnes;
  }
  switch (die.m_Out) {
    case OUT_E::PAGE:
      // Past the end of the page the die reads all ones and the column stands still.
      return die.m_Column < m_PageWords ? die.m_Reg[die.m_Column++] : kAllOnes;
    case OUT_E::ID: {
      // ID words are returned for address 0x00 only; other ID addresses read as all ones.
      if (die.m_IdAddr != 0x00) return kAllOnes;
      const std::vector<uint16_t>& ids = m_Config.m_Dies[static_cast<size_t>(&die - m_Dies.data())].m_IdWords;
      // Past the last ID word the sequence starts again.
      const uint16_t id = ids[die.m_IdIndex++ % ids.size()];
      return m_Config.m_Width == 8 ? static_cast<uint16_t>((id & 0x00FF) | 0xFF00) : id;
    }
    case OUT_E::FEATURE: {
      const uint32_t i = die.m_FeatIndex++;
      // Only the first parameter of the array mode feature is kept; other parameters and features
      // read back as zero.
      const uint8_t v = die.m_FeatAddr == kFeatArrayMode && i == 0 ? die.m_OtpMode : 0;
      return static_cast<uint16_t>(v | m_HighFill);
    }
    default:
      return kAllOnes;
  }
}

void SimNand::SetBusy(Die& die, uint64_t now, uint64_t ns) {
  die.m_ReadyAtNs = now + ns;
}

// Returns the die to the idle state and the main array. Row, column and page register stay as they
// are. The new busy time replaces any that was running, so a reset also cuts a long operation
// short.
void SimNand::ResetDie(Die& die, uint64_t busy_ns) {
  die.m_Phase = PHASE_E::IDLE;
  die.m_Out = OUT_E::NONE;
  die.m_Fail = false;
  die.m_AddrCount = 0;
  die.m_OtpMode = kModeMain;
  die.m_FeatIndex = 0;
  ++m_Stats.m_Resets;
  SetBusy(die, plat::VClock::NowNs(), busy_ns);
}

void SimNand::DieCommand(Die& die, uint32_t index, uint8_t cmd, uint64_t now) {
  const bool two_command = m_Config.m_ReadForm == READ_FORM_E::TWO_COMMAND;
  if (!DieReady(die, now)) {
    // A busy die takes status and reset only.
    if (cmd == kCmdStatus) {
      die.m_Out = OUT_E::STATUS;
    } else if (cmd == kCmdReset) {
      ResetDie(die, m_Config.m_Timings.m_ResetNs);
    } else {
      ++m_Stats.m_CommandsWhileBusy;
    }
    return;
  }
  switch (cmd) {
    case kCmdReset:
      ResetDie(die, m_Config.m_Timings.m_ResetNs);
      return;
    case kCmdStatus:
      // Leaves the phase alone, so a status read may come in the middle of a sequence, and a later
      // kCmdRead switches the output back to the page register.
      die.m_Out = OUT_E::STATUS;
      return;
    case kCmdReadId:
      die.m_Phase = PHASE_E::ID_ADDR;
      die.m_Out = OUT_E::ID;
      die.m_IdIndex = 0;
      die.m_IdAddr = 0;
      ++m_Stats.m_IdReads;
      return;
    case kCmdReadSpare:
      if (two_command) break;
      [[fallthrough]];
    case kCmdRead:
      // Starts an address, or, with none following, returns to data output where it left off.
      die.m_Phase = PHASE_E::READ_ADDR;
      die.m_Out = OUT_E::PAGE;
      die.m_ReadCmd = cmd;
      die.m_AddrCount = 0;
      return;
    case kCmdReadConfirm:
      if (!two_command) break;
      if (die.m_Phase != PHASE_E::READ_ADDR ||
          (die.m_AddrCount != 0 && die.m_AddrCount != AddressCycles(die))) {
        ++m_Stats.m_OutOfSequence;
        return;
      }
      if (die.m_AddrCount != 0) {
        die.m_Col = die.m_PendCol;
        die.m_Row = die.m_PendRow;
      }
      StartRead(die, index, now);
      return;
    case kCmdProgram:
      die.m_Phase = PHASE_E::PROG_ADDR;
      die.m_Out = OUT_E::NONE;
      die.m_AddrCount = 0;
      // Columns that receive no data stay all ones, which leaves the array unchanged there when
      // the register is programmed.
      std::fill(die.m_Reg.begin(), die.m_Reg.end(), kAllOnes);
      return;
    case kCmdProgramConfirm:
      if (die.m_Phase != PHASE_E::PROG_DATA) {
        ++m_Stats.m_OutOfSequence;
        return;
      }
      ConfirmProgram(die, index, now);
      return;
    case kCmdErase:
      die.m_Phase = PHASE_E::ERASE_ADDR;
      die.m_Out = OUT_E::NONE;
      die.m_AddrCount = 0;
      return;
    case kCmdEraseConfirm:
      if (die.m_Phase != PHASE_E::ERASE_ADDR || die.m_AddrCount != AddressCycles(die)) {
        ++m_Stats.m_OutOfSequence;
        return;
      }
      ConfirmErase(die, index, now);
      return;
    case kCmdSetFeatures:
    case kCmdGetFeatures:
      die.m_Phase = PHASE_E::FEAT_ADDR;
      die.m_Out = OUT_E::NONE;
      die.m_FeatGet = cmd == kCmdGetFeatures;
      die.m_FeatIndex = 0;
      return;
    default:
      break;
  }
  // Reached by codes the decoder does not know and by read commands of the other read form, which
  // break out of the switch.
  ++m_Stats.m_UnknownCommands;
}

// Uses an address byte as the phase demands. A program goes on to its data phase with the last
// byte, while reads and erases wait in their address phase for what starts them.
void SimNand::DieAddress(Die& die, uint8_t addr) {
  switch (die.m_Phase) {
    case PHASE_E::READ_ADDR:
    case PHASE_E::PROG_ADDR:
    case PHASE_E::ERASE_ADDR: {
      const uint32_t total = AddressCycles(die);
      if (die.m_AddrCount >= total) {
        ++m_Stats.m_IgnoredCycles;
        return;
      }
      AddressByte(die, addr);
      if (die.m_AddrCount == total && die.m_Phase == PHASE_E::PROG_ADDR) {
        // m_Col and m_Row keep the address in use, while the pending pair is still being filled.
        // An address begun and then abandoned therefore does not move the current one.
        die.m_Col = die.m_PendCol;
        die.m_Row = die.m_PendRow;
        die.m_Column = die.m_PendCol;
        die.m_Phase = PHASE_E::PROG_DATA;
      }
      return;
    }
    case PHASE_E::ID_ADDR:
      die.m_IdAddr = addr;
      die.m_IdIndex = 0;
      die.m_Phase = PHASE_E::IDLE;
      return;
    case PHASE_E::FEAT_ADDR:
      die.m_FeatAddr = addr;
      die.m_FeatIndex = 0;
      if (die.m_FeatGet) {
        // The parameters are ready after tFEAT.
        die.m_Phase = PHASE_E::IDLE;
        die.m_Out = OUT_E::FEATURE;
        SetBusy(die, plat::VClock::NowNs(), m_Config.m_Timings.m_FeatureNs);
      } else {
        die.m_Phase = PHASE_E::FEAT_DATA;
      }
      return;
    default:
      ++m_Stats.m_IgnoredCycles;
      return;
  }
}

uint32_t SimNand::GlobalBlock(uint32_t index, uint32_t row) const {
  // A die decodes only as many block bits as it has blocks: higher address bits are not seen,
  // so die-relative and package-wide block numbers reach the same block.
  const SimNandDie& d = m_Config.m_Dies[index];
  const uint32_t blocks = d.m_LastBlock - d.m_FirstBlock + 1;
  // For a die holding blocks 1024 to 2047 and 64 pages to a block, row 65925 is block 1030 by
  // division; modulo 1024 that is 6, so the result is 1030. Row 389, block 6 within the die, also
  // gives 1030.
  return d.m_FirstBlock + (row / m_Config.m_PagesPerBlock) % blocks;
}

// Fills the page register from the array at once and then marks the die busy; until the ready time
// DieOut returns all ones, so the early copy is not seen.
void SimNand::StartRead(Die& die, uint32_t index, uint64_t now) {
  if (die.m_OtpMode != kModeMain) {
    StartOtpRead(die, now);
    return;
  }
  const uint32_t block = GlobalBlock(index, die.m_Row);
  const uint32_t page = die.m_Row % m_Config.m_PagesPerBlock;
  const PageSlot* slot_p = Slot(block, page);
  if (slot_p != nullptr && slot_p->m_Data_p != nullptr) {
    std::copy(slot_p->m_Data_p.get(), slot_p->m_Data_p.get() + m_PageWords, die.m_Reg.begin());
  } else {
    std::fill(die.m_Reg.begin(), die.m_Reg.end(), kAllOnes);
  }
  // Flips are applied to the register only, so the array keeps the true data. One-shot flips are
  // removed once used. The block flag may stay set after that, which costs a scan of the list and
  // nothing else.
  if (m_Blocks[block].m_HasFlips) {
    const uint16_t width_mask = m_Config.m_Width == 8 ? 0x00FF : 0xFFFF;
    for (size_t i = 0; i < m_Flips.size();) {
      const SimBitFlip& f = m_Flips[i];
      if (f.m_Block == block && f.m_Page == page) {
        die.m_Reg[f.m_Word] ^= static_cast<uint16_t>(f.m_Mask & width_mask);
        if (!f.m_Persistent) {
          m_Flips.erase(m_Flips.begin() + static_cast<ptrdiff_t>(i));
          // The next flip has moved into position i, so the index must not advance.
          continue;
        }
      }
      ++i;
    }
  }
  die.m_Column = die.m_Col;
  if (die.m_ReadCmd == kCmdReadSpare) die.m_Column += m_Config.m_MainWords;
  die.m_Phase = PHASE_E::IDLE;
  die.m_Out = OUT_E::PAGE;
  ++m_Stats.m_PageReads;
  SetBusy(die, now, m_Config.m_Timings.m_ReadNs);
}

// Combines the page register with the stored page and decides whether the program fails. Write
// protect fails it at once, with no busy time. A failing program leaves the page data alone,
// except that a block wearing out now receives its mark.
void SimNand::ConfirmProgram(Die& die, uint32_t index, uint64_t now) {
  die.m_Phase = PHASE_E::IDLE;
  die.m_Out = OUT_E::STATUS;
  if (m_WriteProtect) {
    die.m_Fail = true;
    ++m_Stats.m_WriteProtected;
    return;
  }
  if (die.m_OtpMode != kModeMain) {
    ConfirmOtpProgram(die, now);
    return;
  }
  const uint32_t block = GlobalBlock(index, die.m_Row);
  const uint32_t page = die.m_Row % m_Config.m_PagesPerBlock;
  BlockState& b = m_Blocks[block];
  bool fail = b.m_WornOut;
  // Wear comes first, and the short circuit keeps a counted fault from being used up by a program
  // that fails anyway.
  if (!fail && b.m_HasFaults) fail = WearsOutNow(block) || ProgramFaultHits(block, page);
  ++m_Stats.m_PagePrograms;
  // Counted after the wear check and for failing programs too. With m_AfterPrograms at 3, three
  // programs go through and the fourth wears the block out.
  ++b.m_Programs;
  PageSlot& slot = MakeSlot(block, page);
  if (slot.m_Programs != 0) {
    ++b.m_Partials;
    ++m_Stats.m_PartialPrograms;
  }
  if (fail) {
    ++m_Stats.m_ProgramFailures;
    m_FailedCommands.push_back(SimFailedCommand{false, block, page});
  } else {
    const uint16_t* reg_p = die.m_Reg.data();
    if (slot.m_Data_p == nullptr) {
      // Only a page that gains a zero bit needs memory.
      if (std::any_of(reg_p, reg_p + m_PageWords, [](uint16_t w) { return w != kAllOnes; })) {
        StoreWords(slot, reg_p);
      }
    } else {
      const uint16_t* old_p = slot.m_Data_p.get();
      bool changed = false;
      for (uint32_t k = 0; k < m_PageWords; ++k) {
        // Programming can only clear bits: 0xFFF0 stored and 0xFF0F sent give 0xFF00.
        m_Scratch[k] = static_cast<uint16_t>(old_p[k] & reg_p[k]);
        changed = changed || m_Scratch[k] != old_p[k];
      }
      // Stores only on a change, which avoids a needless copy and leaves shared contents shared.
      if (changed) StoreWords(slot, m_Scratch.data());
    }
    // Counts even if the data was all ones and nothing was stored, so the next program of this
    // page is a partial one.
    ++slot.m_Programs;
    slot.m_Ever = true;
  }
  die.m_Fail = fail;
  SetBusy(die, now, m_Config.m_Timings.m_ProgramNs);
}

// Clears a whole block or fails it. The pending row is used directly and m_Row is not touched, so
// a later read confirm without an address still refers to the page addressed before the erase.
void SimNand::ConfirmErase(Die& die, uint32_t index, uint64_t now) {
  die.m_Phase = PHASE_E::IDLE;
  die.m_Out = OUT_E::STATUS;
  if (m_WriteProtect) {
    die.m_Fail = true;
    ++m_Stats.m_WriteProtected;
    return;
  }
  if (die.m_OtpMode != kModeMain) {
    // The OTP area cannot be erased, and the main array is not reached from OTP mode.
    die.m_Fail = true;
    ++m_Stats.m_OtpRefused;
    SetBusy(die, now, m_Config.m_Timings.m_FeatureNs);
    return;
  }
  const uint32_t block = GlobalBlock(index, die.m_PendRow);
  BlockState& b = m_Blocks[block];
  // A factory bad block refuses the erase only if it was set up to do so; otherwise the erase
  // succeeds and removes the mark, as on a real part.
  bool fail = b.m_WornOut || (b.m_FactoryBad && b.m_EraseFails);
  if (!fail && b.m_HasFaults) fail = WearsOutNow(block) || EraseFaultHits(block);
  ++m_Stats.m_BlockErases;
  ++b.m_Erases;
  if (fail) {
    ++m_Stats.m_EraseFailures;
    m_FailedCommands.push_back(SimFailedCommand{true, block, 0});
  } else {
    if (b.m_Pages_p != nullptr) {
      for (uint32_t p = 0; p < m_Config.m_PagesPerBlock; ++p) {
        b.m_Pages_p[p].m_Data_p.reset();
        // m_Ever is left set on purpose of PageEverProgrammed, which looks past erases.
        b.m_Pages_p[p].m_Programs = 0;
      }
    }
    b.m_FactoryBad = false;  // the mark went with the data
  }
  die.m_Fail = fail;
  SetBusy(die, now, m_Config.m_Timings.m_EraseNs);
}

// Closes the open run: adds its cycles to the statistics and writes the position back to m_Column.
// A run must be open, as m_FastDie_p is used unchecked.
void SimNand::FlushFastDie() {
  const uint64_t cycles = static_cast<uint64_t>(m_FastWord_p - m_FastStart_p);
  if (m_FastInEnd_p != nullptr) {
    m_Stats.m_DataInCycles += cycles;
  } else {
    m_Stats.m_DataOutCycles += cycles;
  }
  m_FastDie_p->m_Column = static_cast<uint32_t>(m_FastWord_p - m_FastDie_p->m_Reg.data());
  m_FastDie_p = nullptr;
  m_FastStart_p = nullptr;
  m_FastWord_p = nullptr;
  m_FastInEnd_p = nullptr;
  m_FastOutEnd_p = nullptr;
}

// Chooses the shortcuts for the next cycles from the current state, and has to run after every
// change that could open or close one. Tracing, a stuck device or more than one enabled die rule
// them out, because such cycles need the full slow path.
void SimNand::UpdateFastPath() {
  FlushFastPath();
  if (m_Tracing || !m_Config.m_Present || !m_Powered || m_StuckBusy || m_EnabledDies != 1) return;
  for (Die& die : m_Dies) {
    if (!die.m_Enabled) continue;
    const bool addr = die.m_Phase == PHASE_E::READ_ADDR || die.m_Phase == PHASE_E::PROG_ADDR ||
                      die.m_Phase == PHASE_E::ERASE_ADDR;
    // Independent of the data run below: after kCmdRead a die may take an address or go on with
    // page output, so both can be open.
    if (addr && DieReady(die, plat::VClock::NowNs())) m_FastAddr_p = &die;
    const bool in = die.m_Phase == PHASE_E::PROG_DATA;
    if (!in && die.m_Out == OUT_E::STATUS) {
      m_FastStatus_p = &die;
      return;
    }
    if (die.m_Column >= m_PageWords) return;
    // A die still busy gets no output run. DataOutSlow calls this method again after each word, so
    // the run opens once the ready time has passed.
    if (!in && (die.m_Out != OUT_E::PAGE || !DieReady(die, plat::VClock::NowNs()))) return;
    m_FastDie_p = &die;
    m_FastStart_p = die.m_Reg.data() + die.m_Column;
    m_FastWord_p = m_FastStart_p;
    (in ? m_FastInEnd_p : m_FastOutEnd_p) = die.m_Reg.data() + m_PageWords;
    return;
  }
}

SimNandStats SimNand::Stats() const {
  SimNandStats stats = m_Stats;
  // Adds the cycles of a run still open without closing it, which keeps the method const.
  if (m_FastDie_p != nullptr) {
    (m_FastInEnd_p != nullptr ? stats.m_DataInCycles : stats.m_DataOutCycles) +=
        static_cast<uint64_t>(m_FastWord_p - m_FastStart_p);
  }
  return stats;
}

void SimNand::ResetStats() {
  m_Stats = SimNandStats{};
  // Cycles already made in the open run belong to the time before the reset. Moving the start
  // keeps the next flush from counting them; the column is unaffected, as it is worked out from
  // the register's base.
  m_FastStart_p = m_FastWord_p;
}

void SimNand::RecordTraced(NAND_CYCLE_E kind, uint32_t value) {
  // Entries past the limit are dropped, so the trace keeps the earliest cycles.
  if (m_Trace.size() < m_TraceLimit) m_Trace.push_back(SimNandTraceEntry{kind, value});
}

// ---------------------------------------------------------------------------------------------
// Array.

void SimNand::CheckBlockPage(uint32_t block, uint32_t page) const {
  if (block >= m_Config.m_Blocks || page >= m_Config.m_PagesPerBlock) {
    throw std::invalid_argument("SimNand: block or page outside the device");
  }
}

SimNand::PageSlot* SimNand::Slot(uint32_t block, uint32_t page) {
  BlockState& b = m_Blocks[block];
  return b.m_Pages_p == nullptr ? nullptr : &b.m_Pages_p[page];
}

const SimNand::PageSlot* SimNand::Slot(uint32_t block, uint32_t page) const {
  const BlockState& b = m_Blocks[block];
  return b.m_Pages_p == nullptr ? nullptr : &b.m_Pages_p[page];
}

// Allocates the slots for a whole block on first use; a block never touched costs no page memory.
SimNand::PageSlot& SimNand::MakeSlot(uint32_t block, uint32_t page) {
  BlockState& b = m_Blocks[block];
  if (b.m_Pages_p == nullptr) b.m_Pages_p = std::make_unique<PageSlot[]>(m_Config.m_PagesPerBlock);
  return b.m_Pages_p[page];
}

// Writes a bad block mark the way a program would, by clearing bits in one spare word of each
// listed page. On an 8-bit device a mark value of 0x00 becomes 0xFF00, so an erased word turns
// from 0xFFFF into 0xFF00. Overwrites m_Scratch, so the scratch page must not be in use by the
// caller.
void SimNand::ApplyMark(uint32_t block, const SimBadMark& mark) {
  for (uint32_t page : mark.m_Pages) {
    PageSlot& slot = MakeSlot(block, page);
    if (slot.m_Data_p == nullptr) {
      std::fill(m_Scratch.begin(), m_Scratch.end(), kAllOnes);
    } else {
      std::copy(slot.m_Data_p.get(), slot.m_Data_p.get() + m_PageWords, m_Scratch.begin());
    }
    m_Scratch[m_Config.m_MainWords + mark.m_SpareWord] &= static_cast<uint16_t>(mark.m_Value | m_HighFill);
    StoreWords(slot, m_Scratch.data());
    // A marked page counts as programmed at least once.
    slot.m_Programs = std::max<uint32_t>(slot.m_Programs, 1);
    slot.m_Ever = true;
  }
}

void SimNand::StoreWords(PageSlot& slot, const uint16_t* words_p) {
  slot.m_Data_p = g_recent_pages.Intern(words_p, m_PageWords);
}

// Compares the counts made before the current operation, as the callers increment them afterwards.
// Either limit is enough, so a program can trip the erase limit too. m_WornOut then latches, and
// callers test it first, so the mark is not applied again.
bool SimNand::WearsOutNow(uint32_t block) {
  BlockState& b = m_Blocks[block];
  for (const SimWearOut& w : m_Config.m_WearOuts) {
    if (w.m_Block != block) continue;
    if (b.m_Erases >= w.m_AfterErases || b.m_Programs >= w.m_AfterPrograms) {
      b.m_WornOut = true;
      ApplyMark(block, w.m_Mark ? *w.m_Mark : m_Config.m_DefaultMark);
      return true;
    }
  }
  return false;
}

bool SimNand::ProgramFaultHits(uint32_t block, uint32_t page) {
  for (auto it = m_ProgramFaults.begin(); it != m_ProgramFaults.end(); ++it) {
    if (it->m_Block != block || (it->m_Page != kSimAnyPage && it->m_Page != page)) continue;
    // m_Times of 0 means the fault never runs out. With 2, two matching programs fail and the
    // second removes the entry. The iterator is invalid after the erase, so the loop must be left
    // right here.
    if (it->m_Times != 0 && --it->m_Times == 0) m_ProgramFaults.erase(it);
    return true;
  }
  return false;
}

bool SimNand::EraseFaultHits(uint32_t block) {
  for (auto it = m_EraseFaults.begin(); it != m_EraseFaults.end(); ++it) {
    if (it->m_Block != block) continue;
    if (it->m_Times != 0 && --it->m_Times == 0) m_EraseFaults.erase(it);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// OTP area.

void SimNand::FeatureDataIn(Die& die, uint16_t word) {
  die.m_FeatParam[die.m_FeatIndex++] = static_cast<uint8_t>(word);
  if (die.m_FeatIndex < kFeatParams) return;
  die.m_FeatIndex = 0;
  die.m_Phase = PHASE_E::IDLE;
  ++m_Stats.m_FeatureSets;
  // Only a device with an OTP area knows the OTP modes; other values and features are ignored.
  const uint8_t mode = die.m_FeatParam[0];
  if (die.m_FeatAddr == kFeatArrayMode && !m_Otp.empty() &&
      (mode == kModeMain || mode == kModeOtp || mode == kModeOtpProtect)) {
    die.m_OtpMode = mode;
  }
  SetBusy(die, plat::VClock::NowNs(), m_Config.m_Timings.m_FeatureNs);
}

void SimNand::StartOtpRead(Die& die, uint64_t now) {
  // The whole row is the OTP page number; there is no split into blocks and no offset per die, so
  // the dies share one area. Pages beyond it read as all ones.
  const uint32_t page = die.m_Row;
  if (page < m_Otp.size() && m_Otp[page].m_Data_p != nullptr) {
    std::copy(m_Otp[page].m_Data_p.get(), m_Otp[page].m_Data_p.get() + m_PageWords, die.m_Reg.begin());
  } else {
    std::fill(die.m_Reg.begin(), die.m_Reg.end(), kAllOnes);
  }
  die.m_Column = die.m_Col;
  if (die.m_ReadCmd == kCmdReadSpare) die.m_Column += m_Config.m_MainWords;
  die.m_Phase = PHASE_E::IDLE;
  die.m_Out = OUT_E::PAGE;
  ++m_Stats.m_OtpPageReads;
  SetBusy(die, now, m_Config.m_Timings.m_ReadNs);
}

void SimNand::ConfirmOtpProgram(Die& die, uint64_t now) {
  bool fail = false;
  if (die.m_OtpMode == kModeOtpProtect) {
    // A program in protect mode locks the whole area, whatever its address and data.
    m_OtpLocked = true;
  } else {
    const uint32_t page = die.m_Row;
    // An OTP page takes a single program, unlike the main array with its partial programs. A
    // program of all ones uses up that one chance as well, though it stores nothing.
    if (m_OtpLocked || page >= m_Otp.size() || m_Otp[page].m_Programs != 0) {
      fail = true;
      ++m_Stats.m_OtpRefused;
    } else {
      PageSlot& slot = m_Otp[page];
      const uint16_t* reg_p = die.m_Reg.data();
      if (std::any_of(reg_p, reg_p + m_PageWords, [](uint16_t w) { return w != kAllOnes; }))
        StoreWords(slot, reg_p);
      slot.m_Programs = 1;
      slot.m_Ever = true;
      ++m_Stats.m_OtpPagePrograms;
    }
  }
  die.m_Fail = fail;
  // A refused program is busy as long as a good one; the status word alone tells them apart.
  SetBusy(die, now, m_Config.m_Timings.m_ProgramNs);
}

void SimNand::CheckOtpPage(uint32_t page) const {
  if (page >= m_Otp.size()) throw std::invalid_argument("SimNand: page outside the OTP area");
}

// Gives the page in dump layout: a 16-bit word 0x1234 becomes the bytes 0x12, 0x34, and an 8-bit
// device drops the fill byte.
std::vector<uint8_t> SimNand::OtpPageBytes(uint32_t page) const {
  CheckOtpPage(page);
  std::vector<uint8_t> bytes(m_Config.PageBytes(), 0xFF);
  const uint16_t* data_p = m_Otp[page].m_Data_p.get();
  if (data_p == nullptr) return bytes;
  for (uint32_t k = 0; k < m_PageWords; ++k) {
    if (m_Config.m_Width == 16) {
      plat::StoreBe16(&bytes[2 * k], data_p[k]);
    } else {
      bytes[k] = static_cast<uint8_t>(data_p[k]);
    }
  }
  return bytes;
}

uint32_t SimNand::OtpPageProgramCount(uint32_t page) const {
  CheckOtpPage(page);
  return m_Otp[page].m_Programs;
}

uint8_t SimNand::OtpMode(uint32_t die) const {
  return die < m_Dies.size() ? m_Dies[die].m_OtpMode : kModeMain;
}

// Replaces the page directly, without regard to the lock or to earlier programs. Contents of all
// 0xFF reset the slot fully, m_Ever included, so the page counts as never programmed.
void SimNand::SetOtpPageBytes(uint32_t page, const std::vector<uint8_t>& bytes) {
  CheckOtpPage(page);
  if (bytes.size() != m_Config.PageBytes()) throw std::invalid_argument("SimNand: page size");
  PageSlot& slot = m_Otp[page];
  if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; })) {
    slot = PageSlot{};
    return;
  }
  for (uint32_t k = 0; k < m_PageWords; ++k) {
    m_Scratch[k] =
        m_Config.m_Width == 16 ? plat::LoadBe16(&bytes[2 * k]) : static_cast<uint16_t>(0xFF00 | bytes[k]);
  }
  StoreWords(slot, m_Scratch.data());
  slot.m_Programs = 1;
  slot.m_Ever = true;
}

// ---------------------------------------------------------------------------------------------
// Faults at run time.

namespace {

// An empty text is how the configuration check reports success.
void Require(const std::string& why) {
  if (!why.empty()) throw std::invalid_argument("SimNand: " + why);
}

}  // namespace

void SimNand::AddFactoryBad(const SimFactoryBadBlock& bad) {
  // The check runs on a copy whose list holds just the new entry, so a rejected one throws before
  // anything in the device has changed.
  SimNandConfig probe = m_Config;
  probe.m_FactoryBad = {bad};
  Require(probe.Check());
  m_Config.m_FactoryBad.push_back(bad);
  BlockState& b = m_Blocks[bad.m_Block];
  b.m_FactoryBad = true;
  b.m_EraseFails = bad.m_EraseFails;
  ApplyMark(bad.m_Block, bad.m_Mark ? *bad.m_Mark : m_Config.m_DefaultMark);
}

void SimNand::AddProgramFault(const SimProgramFault& fault) {
  SimNandConfig probe = m_Config;
  probe.m_ProgramFaults = {fault};
  Require(probe.Check());
  m_Config.m_ProgramFaults.push_back(fault);
  // The configuration keeps the fault as given, while this working copy is counted down and
  // removed as programs hit it.
  m_ProgramFaults.push_back(fault);
  // Lets ConfirmProgram and ConfirmErase skip the fault lists for blocks that have no entry.
  m_Blocks[fault.m_Block].m_HasFaults = true;
}

void SimNand::AddEraseFault(const SimEraseFault& fault) {
  SimNandConfig probe = m_Config;
  probe.m_EraseFaults = {fault};
  Require(probe.Check());
  m_Config.m_EraseFaults.push_back(fault);
  m_EraseFaults.push_back(fault);
  m_Blocks[fault.m_Block].m_HasFaults = true;
}

void SimNand::AddWearOut(const SimWearOut& wear) {
  SimNandConfig probe = m_Config;
  probe.m_WearOuts = {wear};
  Require(probe.Check());
  m_Config.m_WearOuts.push_back(wear);
  // Wear entries are not used up, so WearsOutNow reads them from the configuration and no working
  // copy is kept.
  m_Blocks[wear.m_Block].m_HasFaults = true;
}

void SimNand::MakeBlockBad(uint32_t block) {
  CheckBlockPage(block, 0);
  // Enough on its own: both confirm methods test it before m_HasFaults, so later programs and
  // erases of the block fail.
  m_Blocks[block].m_WornOut = true;
  ApplyMark(block, m_Config.m_DefaultMark);
}

void SimNand::AddBitFlip(const SimBitFlip& flip) {
  SimNandConfig probe = m_Config;
  probe.m_BitFlips = {flip};
  Require(probe.Check());
  m_Config.m_BitFlips.push_back(flip);
  m_Flips.push_back(flip);
  m_Blocks[flip.m_Block].m_HasFlips = true;
}

void SimNand::ClearBitFlips() {
  m_Flips.clear();
  m_Config.m_BitFlips.clear();
  for (BlockState& b : m_Blocks) b.m_HasFlips = false;
}

void SimNand::SetStuckBusy(bool stuck) {
  m_StuckBusy = stuck;
  m_Config.m_StuckBusy = stuck;
  // Closes or reopens the fast path. The dies' ready times are not touched, so once released they
  // are busy or ready as their last operation left them.
  UpdateFastPath();
}

void SimNand::SetIdWords(uint32_t die, std::vector<uint16_t> words) {
  // An empty list is refused because DieOut takes the index modulo the number of words.
  if (die >= m_Config.m_Dies.size() || words.empty()) throw std::invalid_argument("SimNand: ID words");
  m_Config.m_Dies[die].m_IdWords = std::move(words);
}

// ---------------------------------------------------------------------------------------------
// Inspection and content.

std::vector<uint8_t> SimNand::PageBytes(uint32_t block, uint32_t page) const {
  CheckBlockPage(block, page);
  std::vector<uint8_t> bytes(m_Config.PageBytes(), 0xFF);
  const PageSlot* slot_p = Slot(block, page);
  if (slot_p == nullptr || slot_p->m_Data_p == nullptr) return bytes;
  const uint16_t* data_p = slot_p->m_Data_p.get();
  if (m_Config.m_Width == 16) {
    for (uint32_t k = 0; k < m_PageWords; ++k) plat::StoreBe16(&bytes[2 * k], data_p[k]);
  } else {
    for (uint32_t k = 0; k < m_PageWords; ++k) bytes[k] = static_cast<uint8_t>(data_p[k]);
  }
  return bytes;
}

// On an 8-bit device the fill byte is masked off, so an erased word reads 0x00FF here and not
// 0xFFFF.
uint16_t SimNand::PageWord(uint32_t block, uint32_t page, uint32_t word) const {
  CheckBlockPage(block, page);
  if (word >= m_PageWords) throw std::invalid_argument("SimNand: word outside the page");
  const PageSlot* slot_p = Slot(block, page);
  const uint16_t w = slot_p == nullptr || slot_p->m_Data_p == nullptr ? kAllOnes : slot_p->m_Data_p[word];
  return m_Config.m_Width == 8 ? static_cast<uint16_t>(w & 0x00FF) : w;
}

// Goes by the program count and not the data, so a page programmed with all ones is reported as
// programmed.
bool SimNand::PageProgrammed(uint32_t block, uint32_t page) const {
  return PageProgramCount(block, page) != 0;
}

bool SimNand::PageEverProgrammed(uint32_t block, uint32_t page) const {
  CheckBlockPage(block, page);
  const PageSlot* slot_p = Slot(block, page);
  return slot_p != nullptr && slot_p->m_Ever;
}

uint32_t SimNand::PageProgramCount(uint32_t block, uint32_t page) const {
  CheckBlockPage(block, page);
  const PageSlot* slot_p = Slot(block, page);
  return slot_p == nullptr ? 0 : slot_p->m_Programs;
}

uint32_t SimNand::BlockEraseCount(uint32_t block) const {
  CheckBlockPage(block, 0);
  return m_Blocks[block].m_Erases;
}

// Counts program confirms since the start, failed ones included; erases do not reset it and
// SetPageBytes does not raise it.
uint32_t SimNand::BlockProgramCount(uint32_t block) const {
  CheckBlockPage(block, 0);
  return m_Blocks[block].m_Programs;
}

uint32_t SimNand::BlockPartialPrograms(uint32_t block) const {
  CheckBlockPage(block, 0);
  return m_Blocks[block].m_Partials;
}

bool SimNand::BlockWornOut(uint32_t block) const {
  CheckBlockPage(block, 0);
  return m_Blocks[block].m_WornOut;
}

// Counts pages that hold data. Pages sharing one copy count separately, so this is not a measure
// of memory used.
size_t SimNand::StoredPages() const {
  size_t n = 0;
  for (const BlockState& b : m_Blocks) {
    if (b.m_Pages_p == nullptr) continue;
    for (uint32_t p = 0; p < m_Config.m_PagesPerBlock; ++p) {
      if (b.m_Pages_p[p].m_Data_p != nullptr) ++n;
    }
  }
  return n;
}

void SimNand::EnableTrace(size_t limit) {
  m_Tracing = true;
  m_TraceLimit = limit;
  // Closes an open run, whose cycles would otherwise bypass the trace.
  UpdateFastPath();
}

void SimNand::DisableTrace() {
  m_Tracing = false;
  UpdateFastPath();
}

// Replaces the page instead of ANDing into it, and leaves the block's counters and the statistics
// alone.
void SimNand::SetPageBytes(uint32_t block, uint32_t page, const std::vector<uint8_t>& bytes) {
  CheckBlockPage(block, page);
  if (bytes.size() != m_Config.PageBytes()) throw std::invalid_argument("SimNand: page size");
  const bool erased = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
  // A block without slots already reads as erased, so loading a mostly empty image allocates
  // little.
  if (erased && Slot(block, page) == nullptr) return;
  PageSlot& slot = MakeSlot(block, page);
  if (erased) {
    slot.m_Data_p.reset();
    slot.m_Programs = 0;
    return;
  }
  for (uint32_t k = 0; k < m_PageWords; ++k) {
    m_Scratch[k] =
        m_Config.m_Width == 16 ? plat::LoadBe16(&bytes[2 * k]) : static_cast<uint16_t>(0xFF00 | bytes[k]);
  }
  StoreWords(slot, m_Scratch.data());
  slot.m_Programs = std::max<uint32_t>(slot.m_Programs, 1);
  slot.m_Ever = true;
}

std::vector<uint8_t> SimNand::Dump() const {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(m_Config.DeviceBytes()));
  for (uint32_t b = 0; b < m_Config.m_Blocks; ++b) {
    for (uint32_t p = 0; p < m_Config.m_PagesPerBlock; ++p) {
      const std::vector<uint8_t> page = PageBytes(b, p);
      out.insert(out.end(), page.begin(), page.end());
    }
  }
  return out;
}

// Produces the same bytes as Dump but holds just one page at a time.
void SimNand::WriteDump(std::ostream& out) const {
  for (uint32_t b = 0; b < m_Config.m_Blocks; ++b) {
    for (uint32_t p = 0; p < m_Config.m_PagesPerBlock; ++p) {
      const std::vector<uint8_t> page = PageBytes(b, p);
      out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
    }
  }
}

// Takes an image of exactly the device size, in the layout of Dump, and returns false without
// changes for any other size or a null pointer.
bool SimNand::Load(const uint8_t* data, size_t size) {
  if (data == nullptr || size != m_Config.DeviceBytes()) return false;
  const size_t page_bytes = m_Config.PageBytes();
  std::vector<uint8_t> page(page_bytes);
  for (uint32_t b = 0; b < m_Config.m_Blocks; ++b) {
    for (uint32_t p = 0; p < m_Config.m_PagesPerBlock; ++p) {
      // Block 2, page 3 with 64 pages of 2112 bytes is page 131 and starts at byte 276672. The
      // cast to size_t comes first so that a large device does not overflow 32-bit arithmetic.
      const uint8_t* src_p = data + (static_cast<size_t>(b) * m_Config.m_PagesPerBlock + p) * page_bytes;
      page.assign(src_p, src_p + page_bytes);
      SetPageBytes(b, p, page);
    }
  }
  return true;
}

bool SimNand::ReadDump(std::istream& in) {
  std::vector<uint8_t> all(static_cast<size_t>(m_Config.DeviceBytes()));
  in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size()));
  // The whole image is read before the array is touched, so a stream that ends early leaves the
  // device as it was.
  if (static_cast<size_t>(in.gcount()) != all.size()) return false;
  return Load(all.data(), all.size());
}

}  // namespace sim
