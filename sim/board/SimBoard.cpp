#include "sim/board/SimBoard.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "sim/SimWords.h"
#include "sim/nand/SimNand.h"

namespace sim {

namespace {

constexpr uint32_t kFpgaMask = ~(SimBoard::kFpgaSpan - 1);

// Memory controller: base register n at +0x100 + 8n, option register n at +0x104 + 8n.
constexpr uint32_t kBrOfs = 0x100;
constexpr uint32_t kOrOfs = 0x104;
constexpr uint32_t kCsCount = 8;
constexpr uint32_t kBrValid = 0x1;
constexpr uint32_t kOrMask1M = 0xFFF00000u;
constexpr uint32_t kOrWaitShift = 4;
constexpr uint32_t kOrWaitField = 0xF0;
constexpr uint32_t kBootFlashBase = 0xFF000000u;
constexpr uint32_t kBootFlashOr = 0xFF000000u | 0x74;
constexpr uint32_t kStreamCs = 2;
constexpr uint32_t kTimerOfs = SimBoard::kTimer1Addr - SimBoard::kImmrBase;

// FPGA register bits.
constexpr uint32_t kCtrlCeBits = 0xF;
constexpr uint32_t kCtrlDataPins = 0x40;
constexpr uint32_t kIoDataPins = 0x40;
constexpr uint16_t kNandCtrlDutCe = 0x100;
constexpr uint16_t kAux9Bits = 0x00FF;

// State machine.
constexpr uint32_t kSmStatusByte = 0xFF;
constexpr uint32_t kSmBusy = 0x02;
constexpr uint32_t kSmTimeout = 0x01;
constexpr uint32_t kSmStartProgram = 0x100;
constexpr uint32_t kSmStartCompare = 0x200;
constexpr uint32_t kSmStartStream = 0x400;
constexpr uint32_t kSmReset = 0x10000;
constexpr uint32_t kSmInputSel = 0x20000;
constexpr uint32_t kCountWords = 0xFFFF;
constexpr uint32_t kCountSecond = 0x20000000;
constexpr uint32_t kCfgAddrBytes = 0x7;
constexpr uint32_t kCfgTwoByteRead = 0x10;
constexpr uint32_t kCfgInterleaved = 0x20;
constexpr uint32_t kCfgX16 = 0x400;
constexpr uint32_t kCfgWaitShift = 12;
constexpr uint32_t kCfgWaitField = 0x7;
constexpr uint32_t kMaxAddrCycles = 5;
constexpr uint32_t kBusyWaitClockHz = 48'000'000;
constexpr uint16_t kStatusFail = 0x01;
constexpr uint16_t kStatusNotProtected = 0x80;
constexpr uint32_t kNibbleMax = 15;
constexpr uint32_t kByteMax = 255;

// Streaming block.
constexpr uint32_t kStreamSpan = 0x30000;
constexpr uint32_t kStreamWindowOfs = SimBoard::kStreamWindowAddr - SimBoard::kStreamBase;
constexpr uint32_t kStreamCtrlOfs = SimBoard::kStreamCtrlAddr - SimBoard::kStreamBase;
constexpr uint32_t kStreamLen1Ofs = SimBoard::kStreamLen1Addr - SimBoard::kStreamBase;
constexpr uint32_t kStreamLen2Ofs = SimBoard::kStreamLen2Addr - SimBoard::kStreamBase;
constexpr uint32_t kStreamStart = 0x20000;
constexpr uint32_t kStreamBusy = 0x400;
constexpr uint32_t kStreamErrors = 0x3800;
constexpr uint32_t kStreamShort = 0x800;
constexpr uint32_t kStreamOverrun = 0x1000;
constexpr uint32_t kStreamNoSource = 0x2000;
constexpr uint32_t kStreamCurBuf = 0x4000;
constexpr uint32_t kStreamWrap = 0x800000;
constexpr uint32_t kStreamPagesMask = 0x3F000000;
constexpr int kStreamPagesShift = 24;
constexpr uint32_t kHsAddrStatus = 0x7;

// NAND commands the state machine sends.
constexpr uint8_t kCmdRead = 0x00;
constexpr uint8_t kCmdReadConfirm = 0x30;
constexpr uint8_t kCmdProgram = 0x80;
constexpr uint8_t kCmdProgramConfirm = 0x10;
constexpr uint8_t kCmdStatus = 0x70;

uint32_t Load(const uint8_t* p, uint32_t width) {
  if (width == 1) return p[0];
  if (width == 2) return plat::LoadBe16(p);
  return plat::LoadBe32(p);
}

void Store(uint8_t* p, uint32_t width, uint32_t v) {
  if (width == 1) {
    p[0] = static_cast<uint8_t>(v);
  } else if (width == 2) {
    plat::StoreBe16(p, static_cast<uint16_t>(v));
  } else {
    plat::StoreBe32(p, v);
  }
}

uint32_t Ones(uint32_t width) {
  return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
}

// Control bit of an address-line pin: pin p (160..191) is bit p - 160.
uint32_t PinBit(PIN_NAME_E pin) {
  return pin >= 160 && pin <= 191 ? 1u << (pin - 160) : 0;
}

bool Bit(uint32_t mask, uint32_t i) {
  return ((mask >> i) & 1u) != 0;
}

constexpr uint32_t SlotBit(uint32_t slot) {
  return 1u << slot;
}

}  // namespace

SimBoard::SimBoard(const SimBoardConfig& config) : m_Config(config) {
  const uint16_t ver = config.m_FpgaVersion;
  m_Streaming = ver == 0xF112 || ver == 0xF117;
  m_HasSm = m_Streaming || ver == 0xF110 || ver == 0xF111 || ver == 0xF116;
  m_HasRecords = ver == 0xF116 || ver == 0xF117;
  m_HasBram2 = m_HasSm && !m_Streaming && config.m_FpgaRevision > 3;
  m_FpgaCs = config.m_Kind == BOARD_KIND_E::FPGA_CS3 ? 3 : config.m_Kind == BOARD_KIND_E::FPGA_CS0 ? 0 : 1;
  m_Pins.fill(PIN_LEVEL_HIGH);

  // Memory controller: boot flash on chip select 0 (or 3 when the FPGA holds 0), the FPGA on its
  // chip select, the streaming block on chip select 2.
  m_Immr.assign(kImmrBytes, 0);
  const uint32_t flash_cs = m_FpgaCs == 0 ? 3 : 0;
  plat::StoreBe32(&m_Immr[kBrOfs + 8 * flash_cs], kBootFlashBase | kBrValid);
  plat::StoreBe32(&m_Immr[kOrOfs + 8 * flash_cs], kBootFlashOr);
  plat::StoreBe32(&m_Immr[kBrOfs + 8 * m_FpgaCs], kFpgaBase | kBrValid);
  plat::StoreBe32(&m_Immr[kOrOfs + 8 * m_FpgaCs],
                  kOrMask1M | ((config.m_WaitStates << kOrWaitShift) & kOrWaitField) |
                      (config.m_OptionExtraBits & ~(kOrMask1M | kOrWaitField)));
  if (m_Streaming) {
    plat::StoreBe32(&m_Immr[kBrOfs + 8 * kStreamCs], kStreamBase | kBrValid);
    plat::StoreBe32(&m_Immr[kOrOfs + 8 * kStreamCs], kOrMask1M);
  }

  // The FPGA's register page.
  m_Slots.fill(SLOT_ABSENT);
  auto slot = [this](uint32_t off, SLOT_E s) { m_Slots[off >> 2] = s; };
  slot(REG_FPGA_CTRL, SLOT_CTRL);
  slot(REG_MODE, SLOT_PLAIN);
  slot(REG_DUT_SELECT, SLOT_SOCKETS);
  slot(REG_SCOPE, SLOT_PLAIN);
  slot(REG_SUBST, SLOT_PLAIN);
  slot(REG_IO_CTRL, SLOT_CTRL);
  slot(REG_AUX9, SLOT_AUX9);
  slot(REG_VERSION, SLOT_RO);
  for (uint32_t i = 0; i < 4; ++i) {
    slot(REG_DUT_ADDR + 4 * i, SLOT_PLAIN);
    slot(REG_DUT_DATA + 4 * i, SLOT_RO);
  }
  slot(REG_OSC_TIMING, SLOT_PLAIN);
  slot(REG_NAND_CTRL, SLOT_SOCKETS);
  slot(REG_GANG_PORT, SLOT_GANG);
  slot(REG_SINGLE_PORT, SLOT_SINGLE);
  slot(REG_CMP_VALUE, SLOT_PLAIN);
  slot(REG_CMP_MASK, SLOT_PLAIN);
  slot(REG_AUX, SLOT_PLAIN);
  if (m_HasSm) {
    slot(REG_SM_CMD, SLOT_SM_CMD);
    for (uint32_t off : {REG_SM_CFG, REG_SM_COUNT, REG_SM_SWMASK1, REG_SM_SWMASK2, REG_SM_SWMASK3,
                         REG_SM_PINMUX, REG_SM_EXTPIN, REG_SM_BUSYWAIT, REG_SM_LEN2}) {
      slot(off, SLOT_PLAIN);
    }
    slot(REG_SM_COMPQ, SLOT_RO);
    slot(REG_SM_BITERR, SLOT_RO);
    if (!m_Streaming) m_Bram.assign(BRAM_BYTES, 0);
    m_AddrRegs.assign(ADDR_REGS_BYTES, 0);
    m_SmWords.assign(kMaxSmWords, 0);
    m_RecordNibbles.assign(kMaxSmWords, 0);
    m_RecordWords.reserve(kMaxSmWords);
  }
  if (m_HasBram2) m_Bram2.assign(BRAM_BYTES, 0);
  if (m_HasRecords) m_Records.assign(BITERR_REC_WORDS * 4, 0);
  if (m_Streaming) {
    slot(REG_HS_BRAM_ADDR, SLOT_HS_ADDR);
    m_StreamRam.assign(kStreamRamBytes, 0);
  }
  SetReg32(REG_VERSION, static_cast<uint32_t>(config.m_FpgaRevision) << 24 | ver);
  RecomputeWaitStates();
  m_FastGang = config.m_FastAccess && m_Slots[REG_GANG_PORT >> 2] == SLOT_GANG &&
               m_Slots[REG_CMP_VALUE >> 2] == SLOT_PLAIN;
  m_FastSmCmd = config.m_FastAccess && m_Slots[REG_SM_CMD >> 2] == SLOT_SM_CMD;
}

SimBoard::~SimBoard() {
  if (plat::BusGet() == this) plat::BusAttach(nullptr);
}

// ---------------------------------------------------------------- sockets

void SimBoard::SetDevice(uint32_t dut, SimNand* nand) {
  if (dut >= 4) return;
  m_Nand[dut] = nand;
  // A pass in progress goes on without the removed device: its DUT reads the floating bus.
  m_Sm.m_Dev = static_cast<uint8_t>(m_Sm.m_Dev & ~(1u << dut));
  m_DieCe[dut].assign(nand != nullptr ? nand->DieCount() : 0, 2);
  if (nand != nullptr) {
    nand->SetPowered(m_Powered);
    nand->SetWriteProtect(PinLow(kPinWriteProtect));
  }
  m_Dirty = true;
}

uint16_t SimBoard::ActiveMask() const {
  return static_cast<uint16_t>((Reg16(REG_DUT_SELECT) >> 12) & 0xF);
}

uint8_t SimBoard::TakingPartMask() {
  Refresh();
  return m_PartMask;
}

PIN_LEVEL_E SimBoard::PinLevelOf(uint32_t pin) const {
  return pin < kPins ? static_cast<PIN_LEVEL_E>(m_Pins[pin]) : PIN_LEVEL_HIGH;
}

void SimBoard::UpdateSockets() {
  m_Dirty = false;
  m_ActiveBits = static_cast<uint8_t>(ActiveMask());
  const bool dut_ce = (Reg16(REG_NAND_CTRL) & kNandCtrlDutCe) != 0;
  const uint32_t ctrl = Reg32(REG_FPGA_CTRL);
  m_PartMask = 0;
  m_PartCount = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    SimNand* nand = m_Nand[i];
    if (nand == nullptr || !nand->Present()) continue;
    bool any_low = false;
    std::vector<uint8_t>& ce = m_DieCe[i];
    for (uint32_t d = 0; d < ce.size(); ++d) {
      const uint32_t pin = nand->DieCePin(d);
      const bool low = dut_ce && pin == kPinCe ? !Bit(ctrl, i) : PinLow(pin);
      if (ce[d] != static_cast<uint8_t>(low)) {
        nand->ChipEnable(d, low);
        ce[d] = static_cast<uint8_t>(low);
      }
      any_low = any_low || low;
    }
    if (any_low && m_Powered && Bit(m_ActiveBits, i)) {
      m_Part[m_PartCount++] = static_cast<uint8_t>(i);
      m_PartMask = static_cast<uint8_t>(m_PartMask | 1u << i);
    }
  }
}

void SimBoard::ForceChipEnables() {
  for (std::vector<uint8_t>& ce : m_DieCe) std::fill(ce.begin(), ce.end(), uint8_t{2});
  m_Dirty = true;
}

void SimBoard::ApplyWriteProtect() {
  const bool wp = PinLow(kPinWriteProtect);
  for (SimNand* nand : m_Nand) {
    if (nand != nullptr) nand->SetWriteProtect(wp);
  }
}

// ---------------------------------------------------------------- host link

plat::BusAddr SimBoard::ResourceAddr(int index) {
  uint32_t off;
  switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
      off = REG_DUT_ADDR + 4 * static_cast<uint32_t>(index);
      break;
    case 4:
      off = REG_FPGA_CTRL;
      break;
    case 5:
      off = REG_MODE;
      break;
    case 6:
      off = REG_DUT_SELECT;
      break;
    case 7:
      off = REG_SUBST;
      break;
    case 8:
      off = REG_IO_CTRL;
      break;
    case 9:
      off = REG_AUX9;
      break;
    case 12:
      off = REG_VERSION;
      break;
    case 13:
    case 14:
    case 15:
    case 16:
      off = REG_DUT_DATA + 4 * static_cast<uint32_t>(index - 13);
      break;
    case 21:
      off = REG_OSC_TIMING;
      break;
    case 26:
      off = REG_NAND_CTRL;
      break;
    default:
      return 0;  // the board has no resource under that index
  }
  return kFpgaBase + off;
}

void SimBoard::SocketEnabled(int socket, bool enabled) {
  if (socket < 1 || socket > 4) return;
  const uint16_t bit = static_cast<uint16_t>(1u << (12 + (4 - socket)));
  const uint16_t sel = Reg16(REG_DUT_SELECT);
  SetReg16(REG_DUT_SELECT, static_cast<uint16_t>(enabled ? sel | bit : sel & ~bit));
  m_Dirty = true;
}

void SimBoard::NandPins(PIN_NAME_E /*we*/, PIN_NAME_E /*oe*/, PIN_NAME_E ale, PIN_NAME_E cle) {
  m_CleBits = PinBit(cle);
  m_AleBits = PinBit(ale);
}

void SimBoard::PinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) {
  if (pin >= kPins) return;
  const uint8_t v = level == PIN_LEVEL_LOW ? uint8_t{PIN_LEVEL_LOW} : uint8_t{PIN_LEVEL_HIGH};
  if (m_Pins[pin] == v) return;
  m_Pins[pin] = v;
  if (pin == kPinWriteProtect) ApplyWriteProtect();
  m_Dirty = true;
}

void SimBoard::PinMode(PIN_NAME_E pin, int mode, int /*level*/) {
  if (pin < kPins) m_PinModes[pin] = mode;
}

void SimBoard::Supply(int n, uint16_t level) {
  if (n < 1 || n > 3) return;
  m_Supply[static_cast<size_t>(n - 1)] = level;
  const bool powered = m_Supply[0] != 0 || m_Supply[1] != 0 || m_Supply[2] != 0;
  if (powered == m_Powered) return;
  m_Powered = powered;
  for (SimNand* nand : m_Nand) {
    if (nand != nullptr) nand->SetPowered(powered);
  }
  if (powered) ApplyWriteProtect();
  ForceChipEnables();
}

// ---------------------------------------------------------------- bus decode

uint32_t SimBoard::Unmapped(uint32_t width) {
  ++m_Stats.m_Unmapped;
  return Ones(width);
}

inline void SimBoard::FpgaTouch(uint64_t accesses) {
  if (m_WsNs != 0) plat::VClock::AdvanceNs(m_WsNs * accesses);
  if (m_Sm.m_Phase != SM_PHASE_E::IDLE && plat::VClock::NowNs() >= m_Sm.m_WakeNs) SmService();
}

// The short ways: an access to the FPGA's register page while FpgaTouch would do nothing goes
// straight to the register decode, a register that reads back what is stored (every one but the
// ports) or a plain register (the compare value, the DUT address registers, the substitution)
// straight to its bytes. The full decode stays the reference (SimBoardConfig::m_FastAccess off).
inline bool SimBoard::FastReg(plat::BusAddr addr, uint32_t width) const {
  return m_Config.m_FastAccess && addr - kFpgaBase <= kRegPageBytes - width && FpgaTouchIdle();
}

template <uint32_t kWidth>
inline uint32_t SimBoard::FastRead(uint32_t off) {
  constexpr uint32_t kPorts = SlotBit(SLOT_ABSENT) | SlotBit(SLOT_GANG) | SlotBit(SLOT_SINGLE);
  if ((SlotBit(m_Slots[off >> 2]) & kPorts) == 0) return Load(&m_Regs[off], kWidth);
  return ReadFpga(off, kWidth);
}

template <uint32_t kWidth>
inline void SimBoard::FastWrite(uint32_t off, uint32_t value) {
  const SLOT_E s = m_Slots[off >> 2];
  if (s == SLOT_PLAIN) {
    Store(&m_Regs[off], kWidth, value);
    return;
  }
  if (s == SLOT_CTRL) {
    // The CLE and ALE bits go up and down around every command and address cycle.
    const uint32_t slot_off = off & ~3u;
    const uint32_t old_value = Reg32(slot_off);
    Store(&m_Regs[off], kWidth, value);
    OnCtrlWrite(slot_off, old_value, Reg32(slot_off));
    return;
  }
  WriteFpga(off, kWidth, value);
}

uint8_t SimBoard::Read8(plat::BusAddr addr) {
  if (FastReg(addr, 1)) return static_cast<uint8_t>(FastRead<1>(addr - kFpgaBase));
  return static_cast<uint8_t>(ReadN(addr, 1));
}

uint16_t SimBoard::Read16(plat::BusAddr addr) {
  if (FastReg(addr, 2)) return static_cast<uint16_t>(FastRead<2>(addr - kFpgaBase));
  return static_cast<uint16_t>(ReadN(addr, 2));
}

uint32_t SimBoard::Read32(plat::BusAddr addr) {
  if (FastReg(addr, 4)) return FastRead<4>(addr - kFpgaBase);
  return ReadN(addr, 4);
}

void SimBoard::Write8(plat::BusAddr addr, uint8_t value) {
  if (FastReg(addr, 1)) {
    FastWrite<1>(addr - kFpgaBase, value);
  } else {
    WriteN(addr, 1, value);
  }
}

void SimBoard::Write16(plat::BusAddr addr, uint16_t value) {
  if (FastReg(addr, 2)) {
    FastWrite<2>(addr - kFpgaBase, value);
  } else {
    WriteN(addr, 2, value);
  }
}

void SimBoard::Write32(plat::BusAddr addr, uint32_t value) {
  if (FastReg(addr, 4)) {
    FastWrite<4>(addr - kFpgaBase, value);
  } else {
    WriteN(addr, 4, value);
  }
}

// Runs on the gang port: taken in one step when every access of the run would take the short
// way above and every device that takes part would only move words to or from its page register;
// else access by access.
void SimBoard::WriteRun16(plat::BusAddr addr, const uint16_t* values, size_t n) {
  if (addr == kFpgaBase + REG_GANG_PORT && PlainGangRun(n) &&
      (Reg32(REG_FPGA_CTRL) & (m_CleBits | m_AleBits)) == 0) {
    bool room = true;
    for (uint32_t k = 0; k < m_PartCount; ++k) room = room && m_Nand[m_Part[k]]->DataInRoom() >= n;
    if (room) {
      const uint32_t words = static_cast<uint32_t>(n);
      for (uint32_t k = 0; k < m_PartCount; ++k) m_Nand[m_Part[k]]->DataInWords(values, words);
      m_Stats.m_GangWrites += n;
      plat::VClock::AdvanceNs(plat::kBusCycleNs * n);
      return;
    }
  }
  Bus::WriteRun16(addr, values, n);
}

// The compare: each word into the compare value, then a gang read.
uint16_t SimBoard::WriteReadRun16(plat::BusAddr wr, plat::BusAddr rd, const uint16_t* values, size_t n) {
  if (wr == kFpgaBase + REG_CMP_VALUE && rd == kFpgaBase + REG_GANG_PORT && n != 0 && PlainGangRun(2 * n)) {
    bool room = true;
    for (uint32_t k = 0; k < m_PartCount; ++k) room = room && m_Nand[m_Part[k]]->DataOutRoom() >= n;
    if (room) {
      const uint32_t words = static_cast<uint32_t>(n);
      const uint16_t care = static_cast<uint16_t>(~Reg16(REG_CMP_MASK));
      uint32_t mask = 0;
      for (uint32_t k = 0; k < m_PartCount; ++k) {
        const uint32_t i = m_Part[k];
        const uint16_t* got = m_Nand[i]->DataOutRun(words);
        mask |= static_cast<uint32_t>((OrOfDiffs(got, values, words) & care) != 0) << i;
        SetReg16(REG_DUT_DATA + 4 * i, got[words - 1]);
      }
      // Active sockets that do not take part read the floating bus.
      const uint8_t floating = static_cast<uint8_t>(m_ActiveBits & ~m_PartMask);
      if (floating != 0) {
        const uint16_t bus = m_Config.m_FloatingBus;
        if ((OrOfDiffs(bus, values, words) & care) != 0) mask |= floating;
        for (uint32_t i = 0; i < 4; ++i) {
          if (Bit(floating, i)) SetReg16(REG_DUT_DATA + 4 * i, bus);
        }
      }
      SetReg16(REG_CMP_VALUE, values[words - 1]);
      m_Stats.m_GangReads += n;
      plat::VClock::AdvanceNs(2 * plat::kBusCycleNs * n);
      return static_cast<uint16_t>(mask);
    }
  }
  return Bus::WriteReadRun16(wr, rd, values, n);
}

// Polls of the state machine's command register: until the pass is due to move on (or while no
// pass runs) every read answers the same word and changes nothing, so those reads are counted
// on the clock in one step. A read at which the pass only samples the ready line, finds a device
// still busy and sleeps for another sample does that directly; any other read that finds the pass
// due goes through the full decode.
uint32_t SimBoard::PollRun32(plat::BusAddr addr, uint32_t mask, uint32_t turns, uint32_t max,
                             uint32_t* reads) {
  if (addr != kFpgaBase + REG_SM_CMD || !m_FastSmCmd) return Bus::PollRun32(addr, mask, turns, max, reads);
  const uint64_t pause = plat::kLoopTurnNs * turns;
  const uint64_t period = plat::kBusCycleNs + pause;
  // When the pass's devices are all ready, found once while they stay as they are.
  bool known = false;
  uint64_t ready_at = 0;
  auto ready = [&] {
    if (!known) ready_at = SmReadyAtNs();
    known = true;
    return ready_at;
  };
  uint32_t value = 0;
  uint32_t n = 0;
  while (n < max) {
    const uint64_t at = plat::VClock::NowNs() + plat::kBusCycleNs;  // when the next read arrives
    const bool idle = m_Sm.m_Phase == SM_PHASE_E::IDLE;
    if (m_WsNs == 0 && (idle || at < m_Sm.m_WakeNs)) {
      value = Reg32(REG_SM_CMD);
      uint64_t same = (value & mask) == 0 ? 1 : max - n;
      // Reads at at, at + period, ... before the wake find the pass asleep.
      if (!idle) same = std::min(same, (m_Sm.m_WakeNs - at + period - 1) / period);
      n += static_cast<uint32_t>(same);
      plat::VClock::AdvanceNs(same * plat::kBusCycleNs + (same - 1) * pause);
    } else if (m_WsNs == 0 && !idle && SmQuietSample(at, ready())) {
      // The pass wakes to sample the ready line, finds it busy and sleeps for another sample.
      plat::VClock::AdvanceNs(plat::kBusCycleNs);
      SmSleep(at + m_Config.m_SmReadySampleNs);
      value = Reg32(REG_SM_CMD);
      ++n;
    } else {
      plat::VClock::AdvanceNs(plat::kBusCycleNs);
      value = Read32(addr);
      ++n;
      known = false;  // the pass may have moved on, and its devices with it
    }
    if ((value & mask) == 0 || n == max) break;
    plat::VClock::AdvanceNs(pause);
  }
  if (reads != nullptr) *reads = n;
  return value;
}

// Status polls on the gang port: while every device that takes part only answers its status,
// each read gives the same words and mask until a device turns ready (or a state-machine pass is
// due), so those reads are counted in one step; any other read takes the short way or the decode.
uint16_t SimBoard::PollRun16(plat::BusAddr addr, uint16_t mask, uint32_t turns, uint32_t max,
                             uint32_t* reads) {
  if (addr != kFpgaBase + REG_GANG_PORT || !m_FastGang) return Bus::PollRun16(addr, mask, turns, max, reads);
  const uint64_t pause = plat::kLoopTurnNs * turns;
  const uint64_t period = plat::kBusCycleNs + pause;
  uint16_t value = 0;
  uint32_t n = 0;
  while (n < max) {
    const uint64_t at = plat::VClock::NowNs() + plat::kBusCycleNs;  // when the next read arrives
    uint64_t until = UINT64_MAX;
    uint16_t words[4];
    bool same = PlainGangRun(1) && m_Sm.m_Phase == SM_PHASE_E::IDLE;
    for (uint32_t k = 0; same && k < m_PartCount; ++k) {
      uint64_t u = 0;
      same = m_Nand[m_Part[k]]->StatusPoll(at, &words[k], &u);
      until = std::min(until, u);
    }
    if (!same) {
      plat::VClock::AdvanceNs(plat::kBusCycleNs);
      value = Read16(addr);
      ++n;
    } else {
      // The reads of GangRead, k of them at once.
      const uint16_t expect = Reg16(REG_CMP_VALUE);
      const uint16_t care = static_cast<uint16_t>(~Reg16(REG_CMP_MASK));
      uint32_t found = 0;
      for (uint32_t k = 0; k < m_PartCount; ++k) {
        const uint32_t i = m_Part[k];
        SetReg16(REG_DUT_DATA + 4 * i, words[k]);
        found |= static_cast<uint32_t>(((words[k] ^ expect) & care) != 0) << i;
      }
      const uint8_t floating = static_cast<uint8_t>(m_ActiveBits & ~m_PartMask);
      for (uint32_t i = 0; i < 4; ++i) {
        if (!Bit(floating, i)) continue;
        SetReg16(REG_DUT_DATA + 4 * i, m_Config.m_FloatingBus);
        found |= static_cast<uint32_t>(((m_Config.m_FloatingBus ^ expect) & care) != 0) << i;
      }
      value = static_cast<uint16_t>(found);
      // Reads at at, at + period, ... before `until` answer the same.
      uint64_t count = (value & mask) == 0 ? 1 : max - n;
      if (until != UINT64_MAX) count = std::min(count, (until - at + period - 1) / period);
      for (uint32_t k = 0; k < m_PartCount; ++k) m_Nand[m_Part[k]]->TakeStatusPolls(count);
      m_Stats.m_GangReads += count;
      n += static_cast<uint32_t>(count);
      plat::VClock::AdvanceNs(count * plat::kBusCycleNs + (count - 1) * pause);
    }
    if ((value & mask) == 0 || n == max) break;
    plat::VClock::AdvanceNs(pause);
  }
  if (reads != nullptr) *reads = n;
  return value;
}

uint32_t SimBoard::ReadN(plat::BusAddr addr, uint32_t width) {
  if ((addr & kFpgaMask) == kFpgaBase) {
    FpgaTouch(1);
    return ReadFpga(addr - kFpgaBase, width);
  }
  if (addr - kImmrBase < kImmrBytes) return ReadImmr(addr - kImmrBase, width);
  if (addr - kStreamBase < kStreamSpan && m_Streaming) return ReadStream(addr - kStreamBase, width);
  return Unmapped(width);
}

void SimBoard::WriteN(plat::BusAddr addr, uint32_t width, uint32_t value) {
  if ((addr & kFpgaMask) == kFpgaBase) {
    FpgaTouch(1);
    WriteFpga(addr - kFpgaBase, width, value);
  } else if (addr - kImmrBase < kImmrBytes) {
    WriteImmr(addr - kImmrBase, width, value);
  } else if (addr - kStreamBase < kStreamSpan && m_Streaming) {
    WriteStream(addr - kStreamBase, width, value);
  } else {
    Unmapped(width);
  }
}

uint8_t* SimBoard::FpgaMem(uint32_t off, size_t n, bool write) {
  auto in = [off, n](uint32_t base, const std::vector<uint8_t>& mem) {
    return off >= base && off - base + n <= mem.size();
  };
  if (off < BRAM_OFS) return nullptr;
  if (in(BRAM_OFS, m_Bram)) return &m_Bram[off - BRAM_OFS];
  if (in(ADDR_REGS_OFS, m_AddrRegs)) return &m_AddrRegs[off - ADDR_REGS_OFS];
  if (in(BRAM2_OFS, m_Bram2)) return &m_Bram2[off - BRAM2_OFS];
  if (!write && in(BITERR_REC_OFS, m_Records)) return &m_Records[off - BITERR_REC_OFS];
  if (in(STREAM_RAM_OFS, m_StreamRam)) return &m_StreamRam[off - STREAM_RAM_OFS];
  return nullptr;
}

uint8_t* SimBoard::StreamWindow(plat::BusAddr addr, size_t n) {
  const uint32_t off = addr - kStreamWindowAddr;
  if (addr < kStreamWindowAddr || off + n > m_StreamRam.size()) return nullptr;
  return &m_StreamRam[off];
}

uint32_t SimBoard::ReadFpga(uint32_t off, uint32_t width) {
  if (off < kRegPageBytes) {
    if (off + width > kRegPageBytes) return Unmapped(width);
    const SLOT_E s = m_Slots[off >> 2];
    // The gang port carries nearly every access: tested before the general decode.
    if (s == SLOT_GANG && (off & 3) == 0) return GangRead();
    switch (s) {
      case SLOT_ABSENT:
        return Unmapped(width);
      case SLOT_GANG:
        return (off & 3) != 0 ? Unmapped(width) : GangRead();
      case SLOT_SINGLE:
        return (off & 3) != 0 ? Unmapped(width) : SingleRead();
      default:
        return Load(&m_Regs[off], width);
    }
  }
  if (const uint8_t* p = FpgaMem(off, width, false)) return Load(p, width);
  return Unmapped(width);
}

void SimBoard::WriteFpga(uint32_t off, uint32_t width, uint32_t value) {
  if (off < kRegPageBytes) {
    if (off + width > kRegPageBytes) {
      Unmapped(width);
      return;
    }
    const SLOT_E s = m_Slots[off >> 2];
    // The gang port carries nearly every access: tested before the general decode.
    if (s == SLOT_GANG && (off & 3) == 0) {
      ++m_Stats.m_GangWrites;
      PortWrite(0xF, static_cast<uint16_t>(value));
      return;
    }
    switch (s) {
      case SLOT_ABSENT:
        Unmapped(width);
        return;
      case SLOT_RO:
        return;
      case SLOT_PLAIN:
        Store(&m_Regs[off], width, value);
        return;
      case SLOT_GANG:
        if ((off & 3) != 0) {
          Unmapped(width);
          return;
        }
        ++m_Stats.m_GangWrites;
        PortWrite(0xF, static_cast<uint16_t>(value));
        return;
      case SLOT_SINGLE:
        if ((off & 3) != 0) {
          Unmapped(width);
          return;
        }
        ++m_Stats.m_GangWrites;
        PortWrite(static_cast<uint8_t>(1u << ReadDut()), static_cast<uint16_t>(value));
        return;
      default: {
        const uint32_t slot_off = off & ~3u;
        const uint32_t old_value = Reg32(slot_off);
        Store(&m_Regs[off], width, value);
        OnSlotWrite(s, slot_off, old_value, Reg32(slot_off));
        return;
      }
    }
  }
  if (uint8_t* p = FpgaMem(off, width, true)) {
    Store(p, width, value);
    return;
  }
  Unmapped(width);
}

inline void SimBoard::OnCtrlWrite(uint32_t off, uint32_t old_value, uint32_t new_value) {
  if (off == REG_FPGA_CTRL && ((old_value ^ new_value) & kCtrlCeBits) != 0) m_Dirty = true;
  m_Bracket = DataPinBracket();
}

void SimBoard::OnSlotWrite(SLOT_E slot, uint32_t off, uint32_t old_value, uint32_t new_value) {
  switch (slot) {
    case SLOT_CTRL:
      OnCtrlWrite(off, old_value, new_value);
      break;
    case SLOT_SOCKETS:
      m_Dirty = true;
      break;
    case SLOT_AUX9:
      // Only the low 8 bits of the auxiliary register exist.
      SetReg32(off, new_value & (static_cast<uint32_t>(kAux9Bits) << 16));
      break;
    case SLOT_SM_CMD:
      SmCommandWrite(old_value, new_value);
      break;
    case SLOT_HS_ADDR:
      // The low bits read back the streaming address logic's status: idle.
      SetReg32(off, new_value & ~kHsAddrStatus);
      break;
    default:
      break;
  }
}

uint16_t SimBoard::TimerCount() const {
  const uint64_t ticks = m_Config.m_TimerTickNs != 0 ? plat::VClock::NowNs() / m_Config.m_TimerTickNs : 0;
  return static_cast<uint16_t>(static_cast<uint16_t>(ticks) + m_TimerOffset);
}

uint32_t SimBoard::ReadImmr(uint32_t off, uint32_t width) {
  if (off + width > kImmrBytes) return Unmapped(width);
  if (off < kTimerOfs + 2 && off + width > kTimerOfs) plat::StoreBe16(&m_Immr[kTimerOfs], TimerCount());
  return Load(&m_Immr[off], width);
}

void SimBoard::WriteImmr(uint32_t off, uint32_t width, uint32_t value) {
  if (off + width > kImmrBytes) {
    Unmapped(width);
    return;
  }
  const bool timer = off < kTimerOfs + 2 && off + width > kTimerOfs;
  if (timer) plat::StoreBe16(&m_Immr[kTimerOfs], TimerCount());
  Store(&m_Immr[off], width, value);
  if (timer) {
    // Writing the counter sets it; it counts on from there.
    m_TimerOffset = 0;
    m_TimerOffset = static_cast<uint16_t>(plat::LoadBe16(&m_Immr[kTimerOfs]) - TimerCount());
  }
  if (off < kOrOfs + 8 * kCsCount && off + width > kBrOfs) RecomputeWaitStates();
}

void SimBoard::RecomputeWaitStates() {
  const uint32_t option = plat::LoadBe32(&m_Immr[kOrOfs + 8 * m_FpgaCs]);
  m_WsNs = ((option & kOrWaitField) >> kOrWaitShift) * m_Config.m_WaitStateNs;
}

uint32_t SimBoard::ReadSpr(uint32_t spr) {
  return spr == kSprImmr ? kImmrBase : 0;
}

uint32_t SimBoard::ReadStream(uint32_t off, uint32_t width) {
  if (off >= kStreamWindowOfs) {
    if (off - kStreamWindowOfs + width <= m_StreamRam.size())
      return Load(&m_StreamRam[off - kStreamWindowOfs], width);
    return Unmapped(width);
  }
  const uint32_t slot_off = off & ~3u;
  if ((slot_off == kStreamCtrlOfs || slot_off == kStreamLen1Ofs || slot_off == kStreamLen2Ofs) &&
      off + width <= slot_off + 4) {
    return Load(&m_StreamRegs[off], width);
  }
  return Unmapped(width);
}

void SimBoard::WriteStream(uint32_t off, uint32_t width, uint32_t value) {
  if (off >= kStreamWindowOfs) {
    if (off - kStreamWindowOfs + width <= m_StreamRam.size()) {
      Store(&m_StreamRam[off - kStreamWindowOfs], width, value);
    } else {
      Unmapped(width);
    }
    return;
  }
  const uint32_t slot_off = off & ~3u;
  if ((slot_off == kStreamCtrlOfs || slot_off == kStreamLen1Ofs || slot_off == kStreamLen2Ofs) &&
      off + width <= slot_off + 4) {
    const uint32_t old_value = plat::LoadBe32(&m_StreamRegs[slot_off]);
    Store(&m_StreamRegs[off], width, value);
    if (slot_off == kStreamCtrlOfs) StreamControlWrite(old_value, plat::LoadBe32(&m_StreamRegs[slot_off]));
    return;
  }
  Unmapped(width);
}

void SimBoard::StreamControlWrite(uint32_t old_value, uint32_t new_value) {
  // Busy and the error bits are status; a start loads at once, so busy never shows.
  uint32_t errors = old_value & kStreamErrors;
  if ((new_value & kStreamStart) != 0) {
    errors = m_StreamLoader_p != nullptr
                 ? m_StreamLoader_p->Load(new_value, m_StreamRam.data(), m_StreamRam.size()) & kStreamErrors
                 : StreamLoad(new_value);
  }
  plat::StoreBe32(&m_StreamRegs[kStreamCtrlOfs],
                  (new_value & ~(kStreamStart | kStreamBusy | kStreamErrors)) | errors);
}

uint32_t SimBoard::StreamLoad(uint32_t control) {
  ++m_Stats.m_StreamLoads;
  if (m_StreamSource_p == nullptr) return kStreamNoSource;
  const uint64_t pages = ((control & kStreamPagesMask) >> kStreamPagesShift) + 1;
  const uint64_t bytes = pages * plat::LoadBe32(&m_StreamRegs[kStreamLen1Ofs]);
  const uint64_t size = m_StreamRam.size();
  uint64_t dest = Reg32(REG_HS_BRAM_ADDR) / 2 + ((control & kStreamCurBuf) != 0 ? size / 2 : 0);
  if ((control & kStreamWrap) != 0) {
    dest %= size;
    if (bytes > size) return kStreamOverrun;
  } else if (dest + bytes > size) {
    return kStreamOverrun;
  }
  m_StreamScratch.resize(static_cast<size_t>(bytes));
  const uint32_t got = m_StreamSource_p->StreamRead(m_StreamScratch.data(), static_cast<uint32_t>(bytes));
  for (uint32_t k = 0; k < got; ++k) m_StreamRam[static_cast<size_t>((dest + k) % size)] = m_StreamScratch[k];
  m_Stats.m_StreamBytes += got;
  return got < bytes ? kStreamShort : 0;
}

void SimBoard::ReadBlock(plat::BusAddr addr, uint8_t* dst, size_t n) {
  if (n == 0) return;
  if ((addr & kFpgaMask) == kFpgaBase) {
    if (const uint8_t* p = FpgaMem(addr - kFpgaBase, n, false)) {
      FpgaTouch((n + 3) / 4);
      std::memcpy(dst, p, n);
      return;
    }
  } else if (const uint8_t* p = StreamWindow(addr, n)) {
    std::memcpy(dst, p, n);
    return;
  }
  Bus::ReadBlock(addr, dst, n);
}

void SimBoard::WriteBlock(plat::BusAddr addr, const uint8_t* src, size_t n) {
  if (n == 0) return;
  if ((addr & kFpgaMask) == kFpgaBase) {
    if (uint8_t* p = FpgaMem(addr - kFpgaBase, n, true)) {
      FpgaTouch((n + 3) / 4);
      std::memcpy(p, src, n);
      return;
    }
  } else if (uint8_t* p = StreamWindow(addr, n)) {
    std::memcpy(p, src, n);
    return;
  }
  Bus::WriteBlock(addr, src, n);
}

uint16_t SimBoard::Reg16(uint32_t off) const {
  return plat::LoadBe16(&m_Regs[off]);
}
uint32_t SimBoard::Reg32(uint32_t off) const {
  return plat::LoadBe32(&m_Regs[off]);
}
void SimBoard::SetReg16(uint32_t off, uint16_t v) {
  plat::StoreBe16(&m_Regs[off], v);
}
void SimBoard::SetReg32(uint32_t off, uint32_t v) {
  plat::StoreBe32(&m_Regs[off], v);
}

// ---------------------------------------------------------------- processor bus cycles

bool SimBoard::DataPinBracket() const {
  return (Reg32(REG_FPGA_CTRL) & kCtrlDataPins) != 0 && (Reg32(REG_IO_CTRL) & kIoDataPins) != 0;
}

inline void SimBoard::PortWrite(uint8_t duts, uint16_t value) {
  Refresh();
  if (m_Bracket) {
    m_DrivenPins = value;
    return;
  }
  const uint32_t ctrl = Reg32(REG_FPGA_CTRL);
  const uint16_t subst = Reg16(REG_SUBST);
  const bool command = (ctrl & m_CleBits) != 0;
  const bool address = !command && (ctrl & m_AleBits) != 0;
  if (!command && !address && subst == 0 && duts == 0xF) {
    // A plain data cycle of the gang port (nearly every write): the same word to every DUT.
    for (uint32_t k = 0; k < m_PartCount; ++k) m_Nand[m_Part[k]]->DataIn(value);
    return;
  }
  for (uint32_t k = 0; k < m_PartCount; ++k) {
    const uint32_t i = m_Part[k];
    if (!Bit(duts, i)) continue;
    const uint16_t v =
        subst == 0 ? value : static_cast<uint16_t>((value & ~subst) | (Reg16(REG_DUT_ADDR + 4 * i) & subst));
    SimNand* nand = m_Nand[i];
    if (command) {
      nand->CommandCycle(static_cast<uint8_t>(v));
    } else if (address) {
      nand->AddressCycle(static_cast<uint8_t>(v));
    } else {
      nand->DataIn(v);
    }
  }
}

inline uint16_t SimBoard::GangRead() {
  ++m_Stats.m_GangReads;
  Refresh();
  const uint16_t value = Reg16(REG_CMP_VALUE);
  const uint16_t care = static_cast<uint16_t>(~Reg16(REG_CMP_MASK));
  const uint16_t subst = Reg16(REG_SUBST);
  uint32_t mask = 0;
  auto latch = [&](uint32_t i, uint16_t w) {
    SetReg16(REG_DUT_DATA + 4 * i, w);
    const uint16_t expect =
        subst == 0 ? value : static_cast<uint16_t>((value & ~subst) | (Reg16(REG_DUT_ADDR + 4 * i) & subst));
    if (((w ^ expect) & care) != 0) mask |= 1u << i;
  };
  // Sockets that take part give a data cycle; the other active ones read the floating bus.
  uint8_t floating = m_ActiveBits;
  if (!m_Bracket && subst == 0) {
    for (uint32_t k = 0; k < m_PartCount; ++k) {
      const uint32_t i = m_Part[k];
      const uint16_t w = m_Nand[i]->DataOut();
      SetReg16(REG_DUT_DATA + 4 * i, w);
      mask |= static_cast<uint32_t>(((w ^ value) & care) != 0) << i;
    }
    floating = static_cast<uint8_t>(floating & ~m_PartMask);
  } else if (!m_Bracket) {
    for (uint32_t k = 0; k < m_PartCount; ++k) {
      const uint32_t i = m_Part[k];
      latch(i, m_Nand[i]->DataOut());
    }
    floating = static_cast<uint8_t>(floating & ~m_PartMask);
  }
  for (uint32_t i = 0; floating != 0 && i < 4; ++i) {
    if (Bit(floating, i)) latch(i, m_Config.m_FloatingBus);
  }
  return static_cast<uint16_t>(mask);
}

uint16_t SimBoard::SingleRead() {
  ++m_Stats.m_SingleReads;
  Refresh();
  const uint32_t r = ReadDut();
  if (!Bit(m_ActiveBits, r)) return m_Config.m_FloatingBus;
  const uint16_t w = !m_Bracket && Bit(m_PartMask, r) ? m_Nand[r]->DataOut() : m_Config.m_FloatingBus;
  SetReg16(REG_DUT_DATA + 4 * r, w);
  return w;
}

// ---------------------------------------------------------------- state machine

void SimBoard::SmCommandWrite(uint32_t old_value, uint32_t new_value) {
  // Only reset and data input select are kept; the low byte is status, the start bits trigger.
  SetReg32(REG_SM_CMD, (new_value & (kSmReset | kSmInputSel)) | (old_value & kSmStatusByte));
  if ((new_value & kSmReset) != 0) {
    SmReset();
    return;
  }
  if (m_Sm.m_Phase != SM_PHASE_E::IDLE) return;
  if ((new_value & kSmStartProgram) != 0) {
    SmStart(SM_OP_E::PROGRAM);
  } else if ((new_value & kSmStartCompare) != 0) {
    SmStart(SM_OP_E::COMPARE_READ);
  } else if ((new_value & kSmStartStream) != 0) {
    SmStart(SM_OP_E::COMPARE_STREAM);
  }
}

void SimBoard::SmReset() {
  m_Sm.m_Phase = SM_PHASE_E::IDLE;
  SetReg32(REG_SM_CMD, Reg32(REG_SM_CMD) & ~kSmStatusByte);
  SetReg32(REG_SM_COMPQ, 0);
  SetReg32(REG_SM_BITERR, 0);
  std::fill(m_Records.begin(), m_Records.end(), uint8_t{0});
}

void SimBoard::SmStart(SM_OP_E op) {
  Refresh();
  const uint64_t now = plat::VClock::NowNs();
  const uint32_t cfg = Reg32(REG_SM_CFG);
  const uint32_t count = Reg32(REG_SM_COUNT);
  const bool second = (count & kCountSecond) != 0;
  SmState& s = m_Sm;
  s = SmState{};
  s.m_Op = op;
  s.m_StartNs = now;
  s.m_Words = count & kCountWords;
  s.m_AddrCycles = std::min(cfg & kCfgAddrBytes, kMaxAddrCycles);
  s.m_TwoByteRead = (cfg & kCfgTwoByteRead) != 0;
  s.m_Interleaved = (cfg & kCfgInterleaved) != 0;
  s.m_Wide = (cfg & kCfgX16) != 0;
  s.m_CycleNs = plat::kBusCycleNs * (1 + ((cfg >> kCfgWaitShift) & kCfgWaitField));
  s.m_BusyWaitNs = uint64_t{Reg32(REG_SM_BUSYWAIT)} * 1'000'000'000 / kBusyWaitClockHz;
  const uint32_t set = second ? ADDR_SET2_OFS : 0;
  for (uint32_t j = 0; j < kMaxAddrCycles; ++j) s.m_AddrWords[j] = plat::LoadBe32(&m_AddrRegs[set + 4 * j]);
  // The page buffer: the streaming page RAM from the second-length offset on streaming FPGAs,
  // else the first or second block-RAM buffer.
  if (m_Streaming) {
    s.m_Src_p = m_StreamRam.data();
    s.m_SrcSize = kStreamRamBytes;
    s.m_SrcOfs = static_cast<uint32_t>((uint64_t{Reg32(REG_SM_LEN2)} * (s.m_Wide ? 2 : 1)) % kStreamRamBytes);
  } else if (second && m_HasBram2) {
    s.m_Src_p = m_Bram2.data();
    s.m_SrcSize = BRAM_BYTES;
  } else {
    s.m_Src_p = m_Bram.data();
    s.m_SrcSize = BRAM_BYTES;
    s.m_SrcOfs = second ? BRAM_LOW_REV_SECOND_OFS : 0;
  }
  s.m_In = m_ActiveBits;
  s.m_Dev = m_PartMask;

  SetReg32(REG_SM_CMD, (Reg32(REG_SM_CMD) & ~kSmStatusByte) | kSmBusy);
  SetReg32(REG_SM_COMPQ, 0);
  SetReg32(REG_SM_BITERR, 0);
  std::fill(m_Records.begin(), m_Records.end(), uint8_t{0});

  switch (op) {
    case SM_OP_E::PROGRAM:
      ++m_Stats.m_SmPrograms;
      SmCommand(kCmdProgram);
      SmAddress();
      SmProgramData();
      s.m_Phase = SM_PHASE_E::PROG_XFER;
      s.m_DueNs = now + (1 + s.m_AddrCycles + uint64_t{s.m_Words}) * s.m_CycleNs;
      break;
    case SM_OP_E::COMPARE_READ:
      ++m_Stats.m_SmCompares;
      SmReadCommand();
      s.m_Phase = SM_PHASE_E::READ_BUSY;
      s.m_DueNs = now + (1 + s.m_AddrCycles + (s.m_TwoByteRead ? 1 : 0)) * s.m_CycleNs + s.m_BusyWaitNs;
      s.m_WaitStartNs = s.m_DueNs;
      break;
    case SM_OP_E::COMPARE_STREAM:
      // The device is already giving out the page: no read command, straight to the compare.
      ++m_Stats.m_SmStreamCompares;
      SmReadCompare();
      s.m_Phase = SM_PHASE_E::READ_XFER;
      s.m_DueNs = now + uint64_t{s.m_Words} * s.m_CycleNs;
      break;
  }
}

void SimBoard::SmService() {
  SmState& s = m_Sm;
  const uint64_t now = plat::VClock::NowNs();
  if (m_Config.m_SmWatchdogNs != 0 && now - s.m_StartNs > m_Config.m_SmWatchdogNs) {
    s.m_TimeoutBits = static_cast<uint8_t>(s.m_TimeoutBits | kSmTimeout);
    SmFinish();
    return;
  }
  for (;;) {
    switch (s.m_Phase) {
      case SM_PHASE_E::IDLE:
        return;
      case SM_PHASE_E::PROG_XFER:
        if (now < s.m_DueNs) return SmSleep(s.m_DueNs);
        SmCommand(kCmdProgramConfirm);
        s.m_Phase = SM_PHASE_E::PROG_BUSY;
        s.m_DueNs = now + s.m_CycleNs + s.m_BusyWaitNs;
        s.m_WaitStartNs = s.m_DueNs;
        break;
      case SM_PHASE_E::PROG_BUSY:
        if (now < s.m_DueNs) return SmSleep(s.m_DueNs);
        if (!SmWaitReady(now)) return SmSleep(now + m_Config.m_SmReadySampleNs);
        SmProgramStatus();
        if (!s.m_Interleaved || s.m_In == 0) {
          SmFinish();
          return;
        }
        SmReadCommand();
        s.m_Phase = SM_PHASE_E::READ_BUSY;
        s.m_DueNs = now + (3 + s.m_AddrCycles + (s.m_TwoByteRead ? 1 : 0)) * s.m_CycleNs + s.m_BusyWaitNs;
        s.m_WaitStartNs = s.m_DueNs;
        break;
      case SM_PHASE_E::READ_BUSY:
        if (now < s.m_DueNs) return SmSleep(s.m_DueNs);
        if (!SmWaitReady(now)) return SmSleep(now + m_Config.m_SmReadySampleNs);
        SmReadCompare();
        s.m_Phase = SM_PHASE_E::READ_XFER;
        s.m_DueNs = now + uint64_t{s.m_Words} * s.m_CycleNs;
        break;
      case SM_PHASE_E::READ_XFER:
        if (now < s.m_DueNs) return SmSleep(s.m_DueNs);
        SmFinish();
        return;
    }
  }
}

void SimBoard::SmSleep(uint64_t until) {
  // Nothing happens before `until`, or before the watchdog fires.
  if (m_Config.m_SmWatchdogNs != 0) until = std::min(until, m_Sm.m_StartNs + m_Config.m_SmWatchdogNs + 1);
  m_Sm.m_WakeNs = until;
}

bool SimBoard::SmWaitReady(uint64_t now) {
  SmState& s = m_Sm;
  uint8_t pending = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (Bit(s.m_Dev, i) && !m_Nand[i]->Ready()) pending = static_cast<uint8_t>(pending | 1u << i);
  }
  if (pending == 0) return true;
  if (m_Config.m_SmReadyTimeoutNs == 0 || now - s.m_WaitStartNs < m_Config.m_SmReadyTimeoutNs) return false;
  // Still busy after the time-out: the DUT leaves the pass with its time-out bit.
  s.m_TimeoutBits = static_cast<uint8_t>(s.m_TimeoutBits | pending << 4);
  s.m_In = static_cast<uint8_t>(s.m_In & ~pending);
  s.m_Dev = static_cast<uint8_t>(s.m_Dev & ~pending);
  return true;
}

uint64_t SimBoard::SmReadyAtNs() const {
  uint64_t at = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (Bit(m_Sm.m_Dev, i)) at = std::max(at, m_Nand[i]->ReadyAtNs());
  }
  return at;
}

// Whether SmService at `now` would do no more than sample the ready line, find a device still
// busy and sleep (ready_at: SmReadyAtNs): a ready wait under way, no watchdog or ready time-out
// due. The same tests as SmService and SmWaitReady, in their order.
bool SimBoard::SmQuietSample(uint64_t now, uint64_t ready_at) const {
  const SmState& s = m_Sm;
  if (s.m_Phase != SM_PHASE_E::PROG_BUSY && s.m_Phase != SM_PHASE_E::READ_BUSY) return false;
  if (m_Config.m_SmWatchdogNs != 0 && now - s.m_StartNs > m_Config.m_SmWatchdogNs) return false;
  if (now < s.m_DueNs || now >= ready_at) return false;
  return m_Config.m_SmReadyTimeoutNs == 0 || now - s.m_WaitStartNs < m_Config.m_SmReadyTimeoutNs;
}

void SimBoard::SmCommand(uint8_t cmd) {
  for (uint32_t i = 0; i < 4; ++i) {
    if (Bit(m_Sm.m_Dev, i)) m_Nand[i]->CommandCycle(cmd);
  }
}

void SimBoard::SmAddress() {
  // Address word j holds the byte of DUT i in bits 8i..8i+7. The devices take their cycles at
  // the same time and each its own bytes, so each takes its cycles in one call.
  for (uint32_t i = 0; i < 4; ++i) {
    if (!Bit(m_Sm.m_Dev, i)) continue;
    uint8_t bytes[kMaxAddrCycles];
    for (uint32_t j = 0; j < m_Sm.m_AddrCycles; ++j)
      bytes[j] = static_cast<uint8_t>(m_Sm.m_AddrWords[j] >> (8 * i));
    m_Nand[i]->AddressRun(bytes, m_Sm.m_AddrCycles);
  }
}

void SimBoard::SmReadCommand() {
  SmCommand(kCmdRead);
  SmAddress();
  if (m_Sm.m_TwoByteRead) SmCommand(kCmdReadConfirm);
}

const uint16_t* SimBoard::SmPageWords() {
  // Bus word k of the page: on a 16-bit bus bytes 2k (high) and 2k + 1 of the buffer, else byte k;
  // the buffer's addresses wrap inside its RAM.
  const SmState& s = m_Sm;
  const uint8_t* src = s.m_Src_p;
  const uint32_t size = s.m_SrcSize;
  const uint32_t n = s.m_Words;
  uint16_t* out = m_SmWords.data();
  if (s.m_Wide) {
    if (s.m_SrcOfs + 2 * uint64_t{n} <= size) {
      plat::LoadBe16Run(out, src + s.m_SrcOfs, n);
    } else {
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t pos = static_cast<uint32_t>((s.m_SrcOfs + 2 * uint64_t{k}) % size);
        out[k] = static_cast<uint16_t>(src[pos] << 8 | src[(pos + 1) % size]);
      }
    }
  } else if (s.m_SrcOfs + uint64_t{n} <= size) {
    plat::LoadU8Run(out, src + s.m_SrcOfs, n);
  } else {
    for (uint32_t k = 0; k < n; ++k) out[k] = src[(s.m_SrcOfs + k) % size];
  }
  return out;
}

void SimBoard::SmProgramData() {
  const uint16_t* words = SmPageWords();
  SimNand* devs[4];
  uint32_t count = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (Bit(m_Sm.m_Dev, i)) devs[count++] = m_Nand[i];
  }
  const uint32_t n = m_Sm.m_Words;
  for (uint32_t d = 0; d < count; ++d) devs[d]->DataInWords(words, n);
}

void SimBoard::SmProgramStatus() {
  SmState& s = m_Sm;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!Bit(s.m_In, i)) continue;
    uint16_t status = m_Config.m_FloatingBus;
    if (Bit(s.m_Dev, i)) {
      m_Nand[i]->CommandCycle(kCmdStatus);
      status = m_Nand[i]->DataOut();
    }
    if ((status & kStatusFail) != 0 || (status & kStatusNotProtected) == 0) {
      // A failed page leaves the pass: it is not read back.
      const uint8_t bit = static_cast<uint8_t>(1u << i);
      s.m_Fail = static_cast<uint8_t>(s.m_Fail | bit);
      s.m_In = static_cast<uint8_t>(s.m_In & ~bit);
      s.m_Dev = static_cast<uint8_t>(s.m_Dev & ~bit);
    }
  }
}

void SimBoard::SmReadCompare() {
  SmState& s = m_Sm;
  const uint16_t* expect = SmPageWords();
  const uint16_t bits = static_cast<uint16_t>((s.m_Wide ? 0xFFFFu : 0x00FFu) & ~Reg16(REG_CMP_MASK));
  const uint32_t n = s.m_Words;
  const bool records = !m_Records.empty();
  uint16_t* nibbles = m_RecordNibbles.data();
  m_RecordWords.clear();
  // All DUTs give out the page in the same cycles; each DUT's words are compared in turn.
  for (uint32_t i = 0; i < 4; ++i) {
    if (!Bit(s.m_In, i)) continue;
    SimNand* nand = Bit(s.m_Dev, i) ? m_Nand[i] : nullptr;
    uint32_t errors = 0;
    // The DUT's words come out a run at a time, in place where the device's fast path has them.
    constexpr uint32_t kRun = 256;
    uint16_t buf[kRun];
    for (uint32_t base = 0; base < n; base += kRun) {
      const uint32_t run = std::min(n - base, kRun);
      const uint16_t* got = buf;
      if (nand == nullptr) {
        std::fill_n(buf, run, m_Config.m_FloatingBus);
      } else if (nand->DataOutRoom() >= run) {
        got = nand->DataOutRun(run);
      } else {
        nand->DataOutWords(buf, run);
      }
      // Most runs match: one pass that only tells whether any word differs.
      if ((OrOfDiffs(got, expect + base, run) & bits) == 0) continue;
      for (uint32_t j = 0; j < run; ++j) {
        const uint32_t k = base + j;
        const uint16_t diff = static_cast<uint16_t>((got[j] ^ expect[k]) & bits);
        if (diff == 0) continue;
        const uint32_t pc = static_cast<uint32_t>(std::popcount(diff));
        errors += pc;
        if (records) {
          if (nibbles[k] == 0) m_RecordWords.push_back(k);
          nibbles[k] = static_cast<uint16_t>(nibbles[k] | std::min(pc, kNibbleMax) << (4 * i));
        }
      }
    }
    if (errors != 0) {
      s.m_Fail = static_cast<uint8_t>(s.m_Fail | 1u << i);
      s.m_BitErrors[i] += errors;
    }
  }
  // One record per word that differs on some DUT, in page order: word offset in bits 16..31,
  // DUT j's bit errors in nibble j.
  std::sort(m_RecordWords.begin(), m_RecordWords.end());
  for (uint32_t k : m_RecordWords) {
    if (s.m_RecordCount < BITERR_REC_WORDS) {
      plat::StoreBe32(&m_Records[4 * s.m_RecordCount++], k << 16 | nibbles[k]);
    }
    nibbles[k] = 0;
  }
}

void SimBoard::SmFinish() {
  SmState& s = m_Sm;
  s.m_Phase = SM_PHASE_E::IDLE;
  if (s.m_TimeoutBits != 0) ++m_Stats.m_SmTimeouts;
  SetReg32(REG_SM_CMD, (Reg32(REG_SM_CMD) & ~kSmStatusByte) | s.m_TimeoutBits);
  SetReg32(REG_SM_COMPQ, s.m_Fail & 0xFu);
  // Bit errors per DUT: a byte each where the FPGA keeps records, else a nibble each.
  uint32_t status = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (m_HasRecords) {
      status |= std::min(s.m_BitErrors[i], kByteMax) << (8 * i);
    } else {
      status |= std::min(s.m_BitErrors[i], kNibbleMax) << (4 * i);
    }
  }
  SetReg32(REG_SM_BITERR, status);
}

}  // namespace sim
