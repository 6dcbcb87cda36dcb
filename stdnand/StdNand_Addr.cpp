// Sockets, dies and addressing: block and die translation, device addresses and their address
// cycles, chip selects of the dies, parking and bringing back sockets, reset, the busy wait, the
// gang compare registers, single-socket page programming, the image's bad-block mark check and
// the one way every operation fails a socket (MisCompare).
#include <cstdint>
#include <cstdio>
#include <string>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "platform/bus/Reg.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

constexpr const char* kSrcFile = "stdnand/StdNand_Addr";

constexpr uint8_t CMD_READ = 0x00;
constexpr uint8_t CMD_READ_CONFIRM = 0x30;
constexpr uint8_t CMD_PROGRAM = 0x80;
constexpr uint8_t CMD_PROGRAM_CONFIRM = 0x10;
constexpr uint8_t CMD_STATUS = 0x70;
constexpr uint8_t CMD_RESET = 0xFF;
constexpr uint8_t CMD_READ_ID = 0x90;

// DEVPARMS flag bits used here.
constexpr uint32_t FLAGA_DIRECT_ADDR = 0x100;      // address registers written directly
constexpr uint32_t FLAGA_CE_AFTER_CMD = 0x10000;   // CE pulsed after the command cycle
constexpr uint32_t FLAGB_FF_BEFORE_PARK = 0x20;    // 0xFF on the data lines before sockets change
constexpr uint32_t FLAGC_STATUS_EACH_POLL = 0x02;  // the status command before every poll

// The busy wait pauses 100 loop turns (10 us on the virtual clock) between two status polls, so
// that the devices' time-outs in polls (300 read, 500 program and reset) cover their busy times
// with room to spare.
constexpr uint32_t kPollPauseTurns = 100;
// The pause between a program confirm and the first status poll.
constexpr uint32_t kProgConfirmPauseTurns = 10;

using stdnand_internal::kDutBits;
using stdnand_internal::PollCount;

}  // namespace

// ---- Bus cycles and the gang compare ----

uint32_t StdNand::DieCountGet() const {
  return ((m_DevParms_p->flags_c >> 8) & 0xF) + 1;
}

void StdNand::CompareValueSet(uint16_t value) {
  plat::Reg16(m_HostAddr[6]).Write(value);
}

void StdNand::CompareMaskSet(uint16_t mask) {
  plat::Reg16(m_HostAddr[7]).Write(mask);
}

uint16_t StdNand::GangRead() {
  if (m_FlashProgAPI_p == nullptr) LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  return static_cast<uint16_t>(plat::Reg16(m_FlashProgAPI_p->GangPortAddrGet()).Read() & kDutBits);
}

uint16_t StdNand::GangPoll(uint32_t turns, int polls) {
  if (m_FlashProgAPI_p == nullptr) LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  const uint32_t max = polls > 0 ? static_cast<uint32_t>(polls) : 0;
  return static_cast<uint16_t>(plat::BusPollRun16(m_FlashProgAPI_p->GangPortAddrGet(), kDutBits, turns, max) &
                               kDutBits);
}

void StdNand::CommandWrite(uint8_t cmd) {
  if (m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr) {
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  }
  m_nand_hw_p->SetCLE(true);
  plat::Reg16(m_FlashProgAPI_p->GangPortAddrGet()).Write(cmd);
  m_nand_hw_p->SetCLE(false);
}

void StdNand::AddressWrite(uint8_t addr) {
  if (m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr) {
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  }
  m_nand_hw_p->SetALE(true);
  plat::Reg16(m_FlashProgAPI_p->GangPortAddrGet()).Write(addr);
  m_nand_hw_p->SetALE(false);
}

void StdNand::DataWrite(uint16_t value) {
  if (m_FlashProgAPI_p == nullptr) LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  plat::Reg16(m_FlashProgAPI_p->GangPortAddrGet()).Write(value);
}

void StdNand::CeSet(PIN_LEVEL_E level) {
  if (m_nand_hw_p == nullptr) LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  m_nand_hw_p->PinSet(m_pinCE, level);
}

void StdNand::CePulse() {
  CeSet(PIN_LEVEL_HIGH);
  CeSet(PIN_LEVEL_LOW);
}

void StdNand::ReadIdSequence() {
  CommandWrite(CMD_READ_ID);
  AddressWrite(0x00);
}

// ---- Blocks and dies ----

uint32_t StdNand::BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t* dieblk, uint32_t* die) {
  bool mapped = false;
  if (m_bb_mgr_p != nullptr)
    mapped = log < m_bb_mgr_p->NumBlocksProgGet() || log < m_bb_mgr_p->NumBlocksReadGet();

  for (int i = 0; i < 4; ++i) {
    const uint32_t start = (phys != nullptr && !mapped) ? phys[i] : log;
    if (phys != nullptr) phys[i] = start;
    dieblk[i] = start;
    if (die != nullptr) die[i] = 0;
  }
  if (phys != nullptr && mapped) m_bb_mgr_p->BlockNumTranslate(log, phys);

  const uint32_t dies = m_DieInfo_p != nullptr ? DieCountGet() : 0;
  const bool subtract = (m_DevParms_p->flags_c & SUBTRACT_STARTBLK) != 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t p = phys != nullptr ? phys[i] : dieblk[i];
    dieblk[i] = p;
    for (uint32_t d = 0; d < dies; ++d) {
      const NandDieInfo& info = m_DieInfo_p[d];
      if (p < info.first_block || p > info.last_block) continue;
      if (die != nullptr) die[i] = d;
      if (subtract) dieblk[i] = p - info.first_block;
      break;
    }
  }
  return 1;
}

bool StdNand::CheckDieExist(uint32_t die, uint32_t* dies) {
  if (DieCountGet() == 1 || dies == nullptr) return true;
  for (int i = 0; i < 4; ++i) {
    if (dies[i] == die) return true;
  }
  return false;
}

bool StdNand::SwitchToDie(uint32_t die, uint32_t* dies) {
  const uint32_t count = DieCountGet();
  if (count == 1 || m_DieInfo_p == nullptr) return true;
  // A die the table does not hold cannot be selected.
  if (die >= count) return false;

  CeSet(PIN_LEVEL_HIGH);
  uint8_t keep = 0xFF;
  if (dies != nullptr) {
    keep = 0;
    for (int i = 0; i < 4; ++i) {
      if (dies[i] == die) keep = static_cast<uint8_t>(keep | (1u << i));
    }
  }
  if (!SetDutsState(keep)) return false;
  const NandDieInfo& info = m_DieInfo_p[die];
  m_pinCE = static_cast<PIN_NAME_E>(info.ce_pin);
  CeSet(PIN_LEVEL_LOW);
  m_DevParms_p->id2 = static_cast<uint16_t>(info.id2);
  return true;
}

// ---- Socket states ----

bool StdNand::SetDutsState(uint8_t mask) {
  if ((m_DevParms_p->flags_b & FLAGB_FF_BEFORE_PARK) != 0) DataWrite(0xFF);
  const uint16_t active = ::ActiveDUTMaskGet();
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    const uint16_t socket = static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1));
    if ((mask & bit) == 0 && (active & bit) != 0) {
      m_FlashProgAPI_p->SocketStateSet(SKT_STATE_DISABLED, socket);
      m_ParkedDutMask = static_cast<uint8_t>(m_ParkedDutMask | bit);
      if (m_bDutSpecificCE) CePulse();
    } else if ((mask & bit) != 0 && (active & bit) == 0 && (m_ParkedDutMask & bit) != 0) {
      m_FlashProgAPI_p->SocketStateSet(SKT_STATE_ACTIVE, socket);
      m_ParkedDutMask = static_cast<uint8_t>(m_ParkedDutMask & ~bit);
      if (m_bDutSpecificCE) CeSet(PIN_LEVEL_LOW);
    }
  }
  return (::ActiveDUTMaskGet() & kDutBits) != 0;
}

void StdNand::DisableAllDutsExcept(uint32_t dut, uint32_t was[4]) {
  for (uint32_t i = 0; i < 4; ++i) {
    was[i] = 0;
    if (i == dut) continue;
    const uint16_t socket = static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1));
    if (m_FlashProgAPI_p->SocketStateGet(socket) == SKT_STATE_ACTIVE) {
      m_FlashProgAPI_p->SocketStateSet(SKT_STATE_DISABLED, socket);
      was[i] = 1;
    }
  }
}

void StdNand::EnableDutsExcept(uint32_t dut, uint32_t was[4]) {
  for (uint32_t i = 0; i < 4; ++i) {
    if (i == dut || was[i] == 0) continue;
    m_FlashProgAPI_p->SocketStateSet(SKT_STATE_ACTIVE,
                                     static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1)));
    was[i] = 0;
  }
}

uint8_t StdNand::MisCompare(DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t data) {
  if (mask == 0) return m_ParkedDutMask != 0 ? 1 : 0;
  // Only the four DUT bits, and only DUTs still in the job, are reported.
  const uint8_t report = static_cast<uint8_t>(mask & kDutBits & ::ActiveDUTMaskGet());
  if (report == 0) return (m_ParkedDutMask != 0 || (::ActiveDUTMaskGet() & kDutBits) != 0) ? 1 : 0;
  theLM_Phapi.SocketFailStatusSet(op, report, address);
  const uint8_t goOn = m_FlashProgAPI_p->SocketFailReport(op, report, address, data);
  return m_ParkedDutMask != 0 ? 1 : goOn;
}

// ---- Address cycles, busy wait, reset ----

uint32_t StdNand::BlkAddSet(uint8_t cmd, bool wait, uint32_t blk, uint32_t* phys, uint32_t page,
                            uint32_t timeout, bool rowOnly) {
  const uint32_t address = DeviceAddrCompute(blk, page);
  if (BusyWait(PollCount(timeout), READ, address) != 0) return 1;

  if ((m_bAddrOpt1 && cmd == CMD_PROGRAM) || (m_bAddrOpt2 && (cmd == CMD_READ || cmd == CMD_READ_CONFIRM))) {
    CePulse();
    CommandWrite(CMD_RESET);
    if (BusyWait(PollCount(m_ResetTimeout), READ, address) != 0) return 1;
  }

  // Address bytes per DUT: the column (always 0) first, then the row, low byte first.
  uint32_t cycles = 0;
  uint32_t colCycles = 0;
  switch (m_AleStyle) {
    case 0:
      cycles = 3;
      colCycles = 1;
      break;
    case 1:
      cycles = 4;
      colCycles = 1;
      break;
    case 2:
    case 4:
      cycles = 4;
      colCycles = 2;
      break;
    case 3:
    case 5:
    case 6:
    case 7:
      cycles = 5;
      colCycles = 2;
      break;
    default:
      LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, "m_AleStyle invalid");
  }
  uint8_t bytes[4][6] = {};
  for (int i = 0; i < 4; ++i) {
    const uint32_t b = phys != nullptr ? phys[i] : blk;
    const uint32_t row = b * m_PagesPerBlk + page;
    for (uint32_t k = 0; k < 4; ++k) bytes[i][colCycles + k] = static_cast<uint8_t>(row >> (8 * k));
  }
  const uint32_t first = rowOnly ? colCycles : 0;

  CommandWrite(cmd);
  if ((m_DevParms_p->flags_a & FLAGA_CE_AFTER_CMD) != 0) CePulse();
  if ((m_DevParms_p->flags_a & FLAGA_DIRECT_ADDR) != 0) {
    // Each DUT's address register is loaded for every cycle; with every substitution bit set
    // the FPGA puts each DUT's own byte on its bus while ALE is high.
    [[maybe_unused]] const plat::IrqGuard irqOff;
    plat::Reg16 dutAddr[4];
    for (int i = 0; i < 4; ++i)
      dutAddr[i] = plat::Reg16(m_FlashProgAPI_p->ResourceAddrGet(HOST_RES_DUT1_ADDR + i));
    const plat::Reg16 subst(m_FlashProgAPI_p->ResourceAddrGet(HOST_RES_AUX7));
    const plat::Reg16 gang(m_FlashProgAPI_p->GangPortAddrGet());
    const uint16_t saved = subst.Read();
    subst.Write(0xFFFF);
    for (uint32_t c = first; c < cycles; ++c) {
      for (int i = 0; i < 4; ++i) dutAddr[i].Write(bytes[i][c]);
      m_nand_hw_p->SetALE(true);
      gang.Write(0);
      m_nand_hw_p->SetALE(false);
    }
    subst.Write(saved);
  } else {
    for (uint32_t c = first; c < cycles; ++c) {
      const uint16_t addr[4] = {bytes[0][c], bytes[1][c], bytes[2][c], bytes[3][c]};
      m_nand_hw_p->AddrWriteSet(addr);
    }
  }

  if (!wait) return 0;
  if (BusyWait(PollCount(timeout), READ, address) != 0) return 1;
  CommandWrite(cmd);
  return 0;
}

uint32_t StdNand::BlkAddSet(uint8_t cmd, bool wait, uint32_t blk, uint32_t page, uint32_t timeout,
                            bool rowOnly) {
  uint32_t phys[4] = {blk, blk, blk, blk};
  uint32_t dieblk[4] = {};
  BlockNumTranslate(blk, phys, dieblk, nullptr);
  return BlkAddSet(cmd, wait, blk, dieblk, page, timeout, rowOnly);
}

uint32_t StdNand::BusyWait(int count, DEV_OP_E op, uint32_t address, bool report) {
  if (count <= 0) return 0;
  CompareValueSet(m_ReadyBitMask);
  CompareMaskSet(static_cast<uint16_t>(~m_ReadyBitMask));
  CommandWrite(CMD_STATUS);
  if (m_uSdelayBusyPoll != 0) plat::DelayUs(m_uSdelayBusyPoll);

  const bool statusEachPoll = (m_DevParms_p->flags_c & FLAGC_STATUS_EACH_POLL) != 0;
  uint16_t busy = 0;
  if (!statusEachPoll) {
    busy = GangPoll(kPollPauseTurns, count);
    if (busy == 0) return 0;
  } else {
    for (int n = 0; n < count; ++n) {
      if (n > 0) {
        plat::Pause(kPollPauseTurns);
        CommandWrite(CMD_STATUS);
      }
      busy = GangRead();
      if (busy == 0) return 0;
    }
  }
  if (!report) return 0;
  return MisCompare(op, static_cast<uint8_t>(busy), address, 0) == 0 ? 1 : 0;
}

uint32_t StdNand::ResetDevice() {
  uint32_t result = 0;
  const uint32_t dies = DieCountGet();
  for (uint32_t die = 0; die < dies && result == 0; ++die) {
    if (!SwitchToDie(die, nullptr)) {
      result = 1;
      break;
    }
    result = ResetDie();
  }
  SwitchToDie(0, nullptr);
  CeSet(PIN_LEVEL_HIGH);
  return result;
}

uint32_t StdNand::ResetDie() {
  CePulse();
  CommandWrite(CMD_RESET);
  if (BusyWait(PollCount(m_ResetTimeout), READ, 0) != 0) return 1;
  // A read of block 0, page 0 returns the devices to read mode.
  uint32_t zero[4] = {0, 0, 0, 0};
  const uint32_t r = BlkAddSet(CMD_READ, true, 0, zero, 0, m_read_timeout, false);
  CeSet(PIN_LEVEL_HIGH);
  return r != 0 ? 1 : 0;
}

// ---- One page on one DUT ----

uint32_t StdNand::PageProgramDut(uint32_t dut, uint32_t blk, uint32_t* phys, uint32_t page, uint8_t* data,
                                 uint32_t words) {
  CeSet(PIN_LEVEL_HIGH);
  uint32_t result = 0;
  {
    const stdnand_internal::OnlyDut only(*this, dut);
    CePulse();
    const uint32_t timeout = m_DevParms_p->prog_timeout;
    if (BlkAddSet(CMD_PROGRAM, false, blk, phys, page, timeout, false) != 0) {
      result = ALG_RES_ADDR_FAIL;
    } else if (m_FlashProgAPI_p->SysEvtPoll() != 0) {
      result = ALG_RES_STOPPED;
    } else {
      PageProgramGang(data, words);
      CommandWrite(CMD_PROGRAM_CONFIRM);
      plat::Pause(kProgConfirmPauseTurns);
      BusyWait(PollCount(timeout), PROGRAM, DeviceAddrCompute(blk, page), false);
    }
  }
  CePulse();
  return result;
}

// ---- The image's bad-block marks ----

void StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t* data[4], DATA_MODE_E mode, uint32_t blk,
                                   uint32_t page, const uint16_t* descriptor) {
  if (words <= m_MainWords) return;
  const uint32_t spareWords = words - m_MainWords;
  const bool wide = m_DataWidth > 8;
  const uint32_t bytesPerWord = wide ? 2 : 1;
  const uint32_t spareStart = m_MainWords * bytesPerWord;
  const int buffers = mode == BadBlockMgr::DATA_MODE_PER_DUT ? 4 : 1;

  for (int b = 0; b < buffers; ++b) {
    const uint8_t* buf = data[b];
    if (buf == nullptr) continue;
    const uint8_t* spare = buf + spareStart;

    if (descriptor != nullptr) {
      // One code per spare word; the upper half of an x8 bus reads all ones.
      auto word = [&](uint32_t k) -> uint16_t {
        return wide ? plat::LoadBe16(spare + 2 * k) : static_cast<uint16_t>(0xFF00 | spare[k]);
      };
      bool accepted = false;
      bool rejected = false;
      bool metOrCode = false;
      bool metMarkCode = false;
      uint32_t i = 0;
      for (; i < spareWords && descriptor[i] != 15; ++i) {
        const uint16_t code = descriptor[i];
        if (code < 1 || code > 6) continue;
        metMarkCode = true;
        const uint16_t w = word(i);
        const bool ones = (code <= 2)   ? w == 0xFFFF
                          : (code <= 4) ? (w & 0x00FF) == 0x00FF
                                        : (w & 0xFF00) == 0xFF00;
        if ((code & 1) != 0) {
          if (ones) {
            accepted = true;
            break;
          }
        } else {
          metOrCode = true;
          if (!ones) {
            rejected = true;
            break;
          }
        }
      }
      // A walk that met no mark code has nothing that marks the block bad.
      if (!rejected && (accepted || metOrCode || !metMarkCode)) continue;
      char text[160];
      if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
        std::snprintf(text, sizeof text,
                      "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(blk), static_cast<int>(page), b, static_cast<int>(i));
      } else {
        std::snprintf(text, sizeof text,
                      "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(blk), static_cast<int>(page), static_cast<int>(i));
      }
      m_FlashProgAPI_p->EvtLogPost(text);
      LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, text);
    }

    // The plain mark: one byte (x8, or x16 with 8-bit marking) or one word of the spare area.
    // adjusted is its byte offset in the page.
    bool good = true;
    uint32_t adjusted = 0;
    if (!wide) {
      if (m_BadBlkmarkOffset >= spareWords) continue;
      adjusted = spareStart + m_BadBlkmarkOffset;
      good = buf[adjusted] == 0xFF;
    } else if (m_bUse8BitBadBlockMarking) {
      const uint32_t byte = 2 * m_BadBlkmarkOffset + (m_FlashProgAPI_p->OptionGet(8) != 0 ? 1 : 0);
      if (byte >= 2 * spareWords) continue;
      adjusted = spareStart + byte;
      good = buf[adjusted] == 0xFF;
    } else {
      if (m_BadBlkmarkOffset >= spareWords) continue;
      adjusted = spareStart + 2 * m_BadBlkmarkOffset;
      good = static_cast<uint16_t>(plat::LoadBe16(buf + adjusted) | m_BBMarkCompMask) == 0xFFFF;
    }
    if (good) continue;
    char first[96];
    std::snprintf(first, sizeof first, "Datafile has invalid bad block mark: blk=%d, page=%d\n",
                  static_cast<int>(blk), static_cast<int>(page));
    char second[160];
    std::snprintf(second, sizeof second,
                  "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                  "m_BadBlkmarkOffset = %d\n",
                  static_cast<int>(m_DataWidth), static_cast<int>(m_bUse8BitBadBlockMarking),
                  static_cast<int>(adjusted), static_cast<int>(m_BadBlkmarkOffset));
    m_FlashProgAPI_p->EvtLogPost(first);
    m_FlashProgAPI_p->EvtLogPost(second);
    LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, second);
  }
}
