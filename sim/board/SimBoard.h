// The simulated controller board: the processor's internal registers (memory controller, timer),
// the FPGA with its NAND bus to four sockets, its compare logic, program/verify state machine and
// block RAM, and the streaming block. It answers the module's bus accesses (plat::Bus) and what
// the simulated host forwards to the board (HostBoardLink).
//
// Address map (fixed by the board):
// - 0xFA200000: the processor's internal registers (the base SPR 638 answers), 16 KB. Chip select
//   n has its base register at +0x100 + 8n and its option register at +0x104 + 8n; the option
//   register's bits 4..7 are the wait states of that chip select. The FPGA decodes at 0xFA400000
//   on chip select 3 (board kind FPGA_CS3), chip select 0 (FPGA_CS0) or chip select 1 (UNKNOWN:
//   neither of the two the module looks at). Timer 1's free-running 16-bit counter is at +0x99C.
// - 0xFA400000: the FPGA. Its register page (the 64 KB page of the control register) holds the
//   registers below; the state machine's registers start at +0x80 and its address registers at
//   +0x12000 (set 1 five words, set 2 from +0x12020). Accelerated FPGAs have their page buffers
//   at +0x10000 (8 KB; on revisions up to 3 the second buffer starts at +0x11000) and, above
//   revision 3, +0x14000 (8 KB); streaming FPGAs use the streaming page RAM (0x4800 bytes) at
//   +0x18000 instead, from the offset in the second-length register. Bit-error records (255
//   words) are at +0x16000.
// - 0xFA800000: the streaming block: control/status +0x218, page lengths +0x228 and +0x240, and
//   the window +0x24000 onto the streaming page RAM (the same memory as FPGA +0x18000).
// Anything else reads all ones, drops writes and is counted (UnmappedAccesses).
//
// The streaming block's load (control bit 0x20000) fetches pages of the image from the host's
// stream (HostStreamSource, set by the host that attaches to the board) into the streaming page
// RAM: bits 24..29 + 1 pages of the page length (+0x228) bytes each, from the stream's position on
// (the load does not move the stream), to the byte address the streaming buffer address register
// (FPGA +0x250) holds halved, plus half the RAM while the current-buffer bit 0x4000 is set. With
// the address-wrap bit 0x800000 the RAM is addressed modulo its size; without it a load that would
// run past its end loads nothing. Errors, shown in the control word until the next start: 0x800
// the stream ended before the load was complete (what there was is loaded), 0x1000 the load does
// not fit the RAM, 0x2000 no stream source. A SimStreamLoader set on the board takes the place of
// this behaviour. Loads complete at once: busy never shows.
//
// FPGA kinds (version word): 0xF110, 0xF111, 0xF116 accelerated and 0xF112, 0xF117 streaming have
// the state machine; the streaming kinds add the streaming block; 0xF116 and 0xF117 keep bit-error
// records and count bit errors in one byte per DUT (others: one nibble per DUT, bits 4i..4i+3).
// Other versions have the plain bus only: their state-machine places are not decoded.
//
// Plain bus cycles (DUT index i = 0..3, socket 4 - i):
// - A socket takes part in a cycle when it holds a present, powered device, its active bit
//   (DUT register bit 12 + i) is set and at least one of its dies has CE low. A die's CE is the
//   level of its CE pin as the host drives it; in DUT-specific CE mode (NAND control 0x100) pin 8
//   is driven by the FPGA instead: control register bit i clear = CE low.
// - A gang-port write is a command cycle while a CLE control bit is high, an address cycle while
//   an ALE bit is high (CLE wins if both are), else a data cycle. Which control bits are CLE and
//   ALE comes from the host's NAND pin set-up: pin p (160..191) is control bit 1 << (p - 160).
// - The substitution register selects data lines per DUT: DUT i sees (value AND NOT s) OR
//   (its address register AND s), s = the substitution register. 0xFFFF gives every DUT its own
//   address register's word; the same holds for the expected value of a gang read.
// - A gang-port read clocks one data cycle out of every taking-part socket, latches each active
//   socket's word in its data register (an active socket that does not take part reads the
//   floating bus, all ones) and answers the mask of active DUTs whose word differs from the
//   expected value outside the compare mask. Inactive DUTs are neither read nor compared.
// - The single port does the same for the read DUT alone (DUT register bits 8..9) and answers its
//   word.
// - With control bit 0x40 and I/O control bit 0x40 both set, the gang port drives or samples the
//   data pins without a bus cycle.
// - The other bits of the mode, I/O control, NAND control and DUT registers (single-socket mode,
//   byte swap, legacy mode, address shift), the timing and auxiliary registers, the external
//   pins and the switch masks are kept as written; the board gives them no further meaning.
//
// The state machine runs the devices through the same cycles as the processor would, on all
// active DUTs in lock step (shared control lines): program 0x80, the address cycles, the page from
// the block RAM, 0x10, ready wait, 0x70 and the status read (a status with bit 0 set or bit 7
// clear fails the DUT); with interleaved verify the page is then read back as in the compare.
// Compare 0x200: 0x00, the address cycles, 0x30 for the two-command read, ready wait, the page
// read and compared with the block RAM. Compare 0x400 reads and compares without a read command
// (the page comes through the streaming buffer). A failing DUT gets its bit in the compare result
// register; bit errors are counted per DUT. The command register reads busy (low byte 0x02) until
// the pass has finished on the virtual clock; a DUT whose ready wait exceeds the board's ready
// time-out sets its bit 4 + i, a pass that exceeds the watchdog sets bit 0, and those bits stay
// until a reset (0x10000). A start while a pass runs or while reset is held is ignored.
//
// Time: every access to the FPGA's chip select costs its wait states on the virtual clock (the
// option register's field times SimBoardConfig::m_WaitStateNs) in addition to the bus cycle; a
// block transfer costs them once per 32-bit word. State-machine cycles take one bus cycle times
// 1 + the configuration's wait states; while it waits, the state machine samples the ready line
// every SimBoardConfig::m_SmReadySampleNs. The state machine moves on whenever the processor
// touches the FPGA (a pass advances while it is polled).
//
// Devices are not owned: the caller keeps each SimNand alive while it sits in a socket. The
// write-protect input of every device is pin 12 (low = protected); a device is powered while any
// of the three supplies is on. The board is driven from one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/AlgorithmTypes.h"
#include "platform/bus/Bus.h"
#include "sim/host/HostBoardLink.h"

namespace sim {

class SimNand;

// Where the FPGA's chip select sits, as the processor's memory controller shows it.
enum class BOARD_KIND_E : uint8_t {
  UNKNOWN = 0,   // chip select 1: neither place the module recognises
  FPGA_CS3 = 1,  // board type 1
  FPGA_CS0 = 2,  // board type 2
};

// Fills the streaming page RAM when the streaming block is started (control bit 0x20000).
class SimStreamLoader {
 public:
  virtual ~SimStreamLoader() = default;
  // control: the control word as written; ram: the streaming page RAM. Answers the error bits
  // (0x800, 0x1000, 0x2000) the block then shows, 0 for none.
  virtual uint32_t Load(uint32_t control, uint8_t* ram, size_t size) = 0;
};

struct SimBoardConfig {
  BOARD_KIND_E m_Kind = BOARD_KIND_E::FPGA_CS3;
  // Wait-state field of the FPGA's option register after reset (0..15), other option bits set
  // with it (e.g. 0x8000), and the virtual time of one wait state (0: wait states cost nothing).
  // By default an FPGA access costs one bus cycle, as every other access does.
  uint32_t m_WaitStates = 15;
  uint32_t m_OptionExtraBits = 0;
  uint64_t m_WaitStateNs = 0;
  // FPGA version register: version in the low 16 bits, revision in bits 24..31.
  uint16_t m_FpgaVersion = 0xF116;
  uint8_t m_FpgaRevision = 6;
  // Timer 1 counts once per tick.
  uint64_t m_TimerTickNs = 1000;
  // State machine: longest ready wait per DUT and longest pass (0: no limit).
  uint64_t m_SmReadyTimeoutNs = 2'000'000;
  uint64_t m_SmWatchdogNs = 50'000'000;
  // State machine: how often it samples the devices' ready line while it waits.
  uint64_t m_SmReadySampleNs = 1000;
  // What a read of a socket without a driving device answers (pull-ups).
  uint16_t m_FloatingBus = 0xFFFF;
  // The short ways for the accesses that carry a job (the FPGA's registers, gang-port data,
  // state-machine polls, and runs of them handed over whole): the same result, state and stats
  // as the full decode, taken while nothing else can happen on the access (no wait-state cost,
  // no pass due). Off: every access takes the full decode, and runs go access by access.
  bool m_FastAccess = true;
};

struct SimBoardStats {
  uint64_t m_GangWrites = 0;
  uint64_t m_GangReads = 0;
  uint64_t m_SingleReads = 0;
  uint64_t m_SmPrograms = 0;
  uint64_t m_SmCompares = 0;        // 0x200
  uint64_t m_SmStreamCompares = 0;  // 0x400
  uint64_t m_SmTimeouts = 0;        // passes that ended with a time-out bit
  uint64_t m_StreamLoads = 0;       // streaming-block loads started
  uint64_t m_StreamBytes = 0;       // bytes they brought into the page RAM
  uint64_t m_Unmapped = 0;          // accesses to places the board does not decode
};

class SimBoard final : public plat::Bus, public HostBoardLink {
 public:
  // ---- Address map. ----
  static constexpr plat::BusAddr kImmrBase = 0xFA200000u;
  static constexpr uint32_t kImmrBytes = 0x4000;
  static constexpr uint32_t kSprImmr = 638;
  static constexpr plat::BusAddr kTimer1Addr = kImmrBase + 0x99C;
  static constexpr plat::BusAddr kFpgaBase = 0xFA400000u;
  static constexpr uint32_t kFpgaSpan = 0x100000;  // what the FPGA's chip select decodes
  static constexpr plat::BusAddr kStreamBase = 0xFA800000u;
  static constexpr plat::BusAddr kStreamCtrlAddr = 0xFA800218u;
  static constexpr plat::BusAddr kStreamLen1Addr = 0xFA800228u;
  static constexpr plat::BusAddr kStreamLen2Addr = 0xFA800240u;
  static constexpr plat::BusAddr kStreamWindowAddr = 0xFA824000u;
  static constexpr uint32_t kStreamRamBytes = 0x4800;

  // Register offsets in the FPGA's register page.
  static constexpr uint32_t REG_FPGA_CTRL = 0x00;   // resource 4, 32 bits
  static constexpr uint32_t REG_MODE = 0x04;        // resource 5
  static constexpr uint32_t REG_DUT_SELECT = 0x08;  // resource 6
  static constexpr uint32_t REG_SCOPE = 0x0C;       // scope trigger: page of resource 6 + 0xC
  static constexpr uint32_t REG_SUBST = 0x10;       // resource 7, address substitution
  static constexpr uint32_t REG_IO_CTRL = 0x14;     // resource 8, 32 bits
  static constexpr uint32_t REG_AUX9 = 0x18;        // resource 9, 8 bits implemented
  static constexpr uint32_t REG_VERSION = 0x1C;     // resource 12, 32 bits, read-only
  static constexpr uint32_t REG_DUT_ADDR = 0x20;    // resources 0..3, one slot of 4 bytes each
  static constexpr uint32_t REG_DUT_DATA = 0x30;    // resources 13..16, read-only
  static constexpr uint32_t REG_OSC_TIMING = 0x40;  // resource 21, 32 bits
  static constexpr uint32_t REG_NAND_CTRL = 0x44;   // resource 26
  static constexpr uint32_t REG_GANG_PORT = 0x48;
  static constexpr uint32_t REG_SINGLE_PORT = 0x4C;
  static constexpr uint32_t REG_CMP_VALUE = 0x50;
  static constexpr uint32_t REG_CMP_MASK = 0x54;
  static constexpr uint32_t REG_AUX = 0x58;  // the host's auxiliary address, a plain register
  static constexpr uint32_t REG_SM_CMD = 0x80;
  static constexpr uint32_t REG_SM_CFG = 0x84;
  static constexpr uint32_t REG_SM_COUNT = 0x88;
  static constexpr uint32_t REG_SM_COMPQ = 0x8C;
  static constexpr uint32_t REG_SM_SWMASK1 = 0x90;
  static constexpr uint32_t REG_SM_SWMASK2 = 0x94;
  static constexpr uint32_t REG_SM_SWMASK3 = 0x98;
  static constexpr uint32_t REG_SM_PINMUX = 0xA0;
  static constexpr uint32_t REG_SM_BITERR = 0xA4;
  static constexpr uint32_t REG_SM_EXTPIN = 0xA8;
  static constexpr uint32_t REG_SM_BUSYWAIT = 0xAC;
  static constexpr uint32_t REG_SM_LEN2 = 0xB0;
  static constexpr uint32_t REG_HS_BRAM_ADDR = 0x250;
  static constexpr uint32_t BRAM_OFS = 0x10000;
  static constexpr uint32_t BRAM_BYTES = 0x2000;
  static constexpr uint32_t BRAM_LOW_REV_SECOND_OFS = 0x1000;  // second buffer inside the first RAM
  static constexpr uint32_t ADDR_REGS_OFS = 0x12000;
  static constexpr uint32_t ADDR_REGS_BYTES = 0x40;
  static constexpr uint32_t ADDR_SET2_OFS = 0x20;
  static constexpr uint32_t BRAM2_OFS = 0x14000;
  static constexpr uint32_t BITERR_REC_OFS = 0x16000;
  static constexpr uint32_t BITERR_REC_WORDS = 255;
  static constexpr uint32_t STREAM_RAM_OFS = 0x18000;

  // Host pins the board gives a meaning of its own.
  static constexpr uint32_t kPinCe = PIN_CE;
  static constexpr uint32_t kPinWriteProtect = 12;
  static constexpr uint32_t kPins = 256;

  explicit SimBoard(const SimBoardConfig& config = SimBoardConfig{});
  ~SimBoard() override;
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  // ---- Sockets. ----
  // Puts a device into DUT position dut (0..3, socket 4 - dut), null empties it. The board does
  // not own the device. The device gets the board's power, write-protect and CE state at once.
  void SetDevice(uint32_t dut, SimNand* nand);
  SimNand* Device(uint32_t dut) const { return dut < 4 ? m_Nand[dut] : nullptr; }

  // ---- plat::Bus ----
  uint8_t Read8(plat::BusAddr addr) override;
  uint16_t Read16(plat::BusAddr addr) override;
  uint32_t Read32(plat::BusAddr addr) override;
  void Write8(plat::BusAddr addr, uint8_t value) override;
  void Write16(plat::BusAddr addr, uint16_t value) override;
  void Write32(plat::BusAddr addr, uint32_t value) override;
  void ReadBlock(plat::BusAddr addr, uint8_t* dst, size_t n) override;
  void WriteBlock(plat::BusAddr addr, const uint8_t* src, size_t n) override;
  void WriteRun16(plat::BusAddr addr, const uint16_t* values, size_t n) override;
  uint16_t WriteReadRun16(plat::BusAddr wr, plat::BusAddr rd, const uint16_t* values, size_t n) override;
  uint32_t PollRun32(plat::BusAddr addr, uint32_t mask, uint32_t turns, uint32_t max,
                     uint32_t* reads) override;
  uint16_t PollRun16(plat::BusAddr addr, uint16_t mask, uint32_t turns, uint32_t max,
                     uint32_t* reads) override;
  uint32_t ReadSpr(uint32_t spr) override;

  // ---- HostBoardLink ----
  plat::BusAddr ResourceAddr(int index) override;
  plat::BusAddr AuxAddr() override { return kFpgaBase + REG_AUX; }
  plat::BusAddr GangPortAddr() override { return kFpgaBase + REG_GANG_PORT; }
  plat::BusAddr CompareValueAddr() override { return kFpgaBase + REG_CMP_VALUE; }
  plat::BusAddr CompareMaskAddr() override { return kFpgaBase + REG_CMP_MASK; }
  plat::BusAddr SinglePortAddr() override { return kFpgaBase + REG_SINGLE_PORT; }
  void SocketEnabled(int socket, bool enabled) override;
  void NandPins(PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) override;
  void PinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) override;
  void PinMode(PIN_NAME_E pin, int mode, int level) override;
  bool PinCheck(PIN_NAME_E pin) override { return pin != PIN_NONE && pin < kPins; }
  void Supply(int n, uint16_t level) override;
  void DevicePowered(bool powered) override { m_DevicePowered = powered; }
  void HwParam(uint32_t value) override { m_HwParam = value; }
  void StreamSourceSet(HostStreamSource* source) override { m_StreamSource_p = source; }

  // ---- Streaming. ----
  void SetStreamLoader(SimStreamLoader* loader) { m_StreamLoader_p = loader; }
  uint8_t* StreamRam() { return m_StreamRam.data(); }
  HostStreamSource* StreamSource() const { return m_StreamSource_p; }

  // ---- Inspection. ----
  const SimBoardConfig& Config() const { return m_Config; }
  const SimBoardStats& Stats() const { return m_Stats; }
  bool HasStateMachine() const { return m_HasSm; }
  bool IsStreaming() const { return m_Streaming; }
  bool HasBitErrRecords() const { return m_HasRecords; }
  bool HasSecondBram() const { return m_HasBram2; }
  uint16_t ActiveMask() const;  // DUT register bits 12..15
  uint8_t TakingPartMask();     // DUTs that take part in a cycle now
  uint32_t CleBits() const { return m_CleBits; }
  uint32_t AleBits() const { return m_AleBits; }
  PIN_LEVEL_E PinLevelOf(uint32_t pin) const;
  int PinModeOf(uint32_t pin) const { return pin < kPins ? m_PinModes[pin] : 0; }
  uint16_t SupplyLevel(int n) const { return n >= 1 && n <= 3 ? m_Supply[n - 1] : 0; }
  bool Powered() const { return m_Powered; }
  bool DevicePoweredFlag() const { return m_DevicePowered; }
  uint32_t HwParamValue() const { return m_HwParam; }
  bool SmRunning() const { return m_Sm.m_Phase != SM_PHASE_E::IDLE; }
  uint64_t WaitStateCostNs() const { return m_WsNs; }       // added to each FPGA access now
  uint16_t DrivenDataPins() const { return m_DrivenPins; }  // last value of a data-pin drive

 private:
  enum SLOT_E : uint8_t {
    SLOT_ABSENT,
    SLOT_PLAIN,
    SLOT_RO,
    SLOT_GANG,
    SLOT_SINGLE,
    SLOT_CTRL,
    SLOT_SOCKETS,
    SLOT_AUX9,
    SLOT_SM_CMD,
    SLOT_HS_ADDR,
  };
  enum class SM_OP_E : uint8_t { PROGRAM, COMPARE_READ, COMPARE_STREAM };
  enum class SM_PHASE_E : uint8_t { IDLE, PROG_XFER, PROG_BUSY, READ_BUSY, READ_XFER };

  static constexpr uint32_t kRegPageBytes = 0x1000;
  static constexpr uint32_t kMaxSmWords = 0x10000;

  struct SmState {
    SM_OP_E m_Op = SM_OP_E::PROGRAM;
    SM_PHASE_E m_Phase = SM_PHASE_E::IDLE;
    uint64_t m_StartNs = 0;
    uint64_t m_WakeNs = 0;  // nothing changes before this time
    uint64_t m_DueNs = 0;
    uint64_t m_WaitStartNs = 0;
    uint64_t m_CycleNs = 0;
    uint64_t m_BusyWaitNs = 0;
    uint32_t m_Words = 0;
    uint32_t m_AddrCycles = 0;
    uint32_t m_AddrWords[5] = {};
    bool m_Wide = false;
    bool m_TwoByteRead = false;
    bool m_Interleaved = false;
    // Page data: a ring of m_SrcSize bytes, the page starting at m_SrcOfs.
    const uint8_t* m_Src_p = nullptr;
    uint32_t m_SrcSize = 0;
    uint32_t m_SrcOfs = 0;
    uint8_t m_In = 0;   // active DUTs still in the pass
    uint8_t m_Dev = 0;  // those of them with a device on the bus
    uint8_t m_TimeoutBits = 0;
    uint8_t m_Fail = 0;
    uint32_t m_BitErrors[4] = {};
    uint32_t m_RecordCount = 0;
  };

  uint32_t ReadN(plat::BusAddr addr, uint32_t width);
  void WriteN(plat::BusAddr addr, uint32_t width, uint32_t value);
  uint32_t ReadFpga(uint32_t off, uint32_t width);
  void WriteFpga(uint32_t off, uint32_t width, uint32_t value);
  uint32_t ReadImmr(uint32_t off, uint32_t width);
  void WriteImmr(uint32_t off, uint32_t width, uint32_t value);
  uint32_t ReadStream(uint32_t off, uint32_t width);
  void WriteStream(uint32_t off, uint32_t width, uint32_t value);
  // Plain memory of the FPGA at off..off+n (null when the range is not one memory, or is
  // read-only and write is set).
  uint8_t* FpgaMem(uint32_t off, size_t n, bool write);
  uint8_t* StreamWindow(plat::BusAddr addr, size_t n);
  uint32_t Unmapped(uint32_t width);
  void FpgaTouch(uint64_t accesses);
  void OnSlotWrite(SLOT_E slot, uint32_t off, uint32_t old_value, uint32_t new_value);
  void OnCtrlWrite(uint32_t off, uint32_t old_value, uint32_t new_value);
  void StreamControlWrite(uint32_t old_value, uint32_t new_value);
  uint32_t StreamLoad(uint32_t control);
  uint16_t TimerCount() const;

  // Bus cycles.
  // Whether an FPGA access would do nothing before its own decode: no wait states to charge
  // and no state-machine pass due (FpgaTouch would not act).
  bool FpgaTouchIdle() const {
    return m_WsNs == 0 && (m_Sm.m_Phase == SM_PHASE_E::IDLE || plat::VClock::NowNs() < m_Sm.m_WakeNs);
  }
  bool FastReg(plat::BusAddr addr, uint32_t width) const;
  template <uint32_t kWidth>
  uint32_t FastRead(uint32_t off);
  template <uint32_t kWidth>
  void FastWrite(uint32_t off, uint32_t value);
  // Whether the next `accesses` FPGA accesses, one bus cycle each, would all find FpgaTouch idle
  // and the gang port would take them as plain cycles: the short ways on, the sockets up to date,
  // no data-pin bracket, no substitution.
  bool PlainGangRun(uint64_t accesses) const {
    return m_FastGang && !m_Dirty && !m_Bracket && Reg16(REG_SUBST) == 0 && m_WsNs == 0 &&
           (m_Sm.m_Phase == SM_PHASE_E::IDLE ||
            plat::VClock::NowNs() + accesses * plat::kBusCycleNs < m_Sm.m_WakeNs);
  }
  void Refresh() {
    if (m_Dirty) UpdateSockets();
  }
  void UpdateSockets();
  void ForceChipEnables();
  void ApplyWriteProtect();
  bool PinLow(uint32_t pin) const { return pin < kPins && m_Pins[pin] == PIN_LEVEL_LOW; }
  bool DataPinBracket() const;
  void PortWrite(uint8_t duts, uint16_t value);
  uint16_t GangRead();
  uint16_t SingleRead();
  uint32_t ReadDut() const { return (Reg16(REG_DUT_SELECT) >> 8) & 3; }
  uint16_t Reg16(uint32_t off) const;
  uint32_t Reg32(uint32_t off) const;
  void SetReg16(uint32_t off, uint16_t v);
  void SetReg32(uint32_t off, uint32_t v);
  void RecomputeWaitStates();

  // State machine.
  void SmCommandWrite(uint32_t old_value, uint32_t new_value);
  void SmStart(SM_OP_E op);
  void SmReset();
  void SmService();
  bool SmWaitReady(uint64_t now);
  uint64_t SmReadyAtNs() const;
  bool SmQuietSample(uint64_t now, uint64_t ready_at) const;
  void SmSleep(uint64_t until);
  void SmCommand(uint8_t cmd);
  void SmAddress();
  void SmReadCommand();
  void SmProgramData();
  void SmProgramStatus();
  void SmReadCompare();
  void SmFinish();
  const uint16_t* SmPageWords();

  SimBoardConfig m_Config;
  bool m_HasSm = false;
  bool m_FastGang = false;   // fast access on and the gang port and compare value decoded
  bool m_FastSmCmd = false;  // fast access on and the state machine's command register decoded
  bool m_Streaming = false;
  bool m_HasRecords = false;
  bool m_HasBram2 = false;
  uint32_t m_FpgaCs = 3;  // chip select index of the FPGA
  uint64_t m_WsNs = 0;
  uint16_t m_TimerOffset = 0;

  std::array<SimNand*, 4> m_Nand{};
  std::array<std::vector<uint8_t>, 4> m_DieCe;  // 0 high, 1 low, 2 not yet told
  bool m_Dirty = true;
  uint8_t m_PartMask = 0;
  uint8_t m_PartCount = 0;
  uint8_t m_Part[4] = {};

  uint8_t m_ActiveBits = 0;
  uint32_t m_CleBits = 0;
  uint32_t m_AleBits = 0;
  std::array<uint8_t, kPins> m_Pins{};
  std::array<int, kPins> m_PinModes{};
  std::array<uint16_t, 3> m_Supply{};
  bool m_Powered = false;
  bool m_DevicePowered = false;
  uint32_t m_HwParam = 0;
  uint16_t m_DrivenPins = 0xFFFF;
  bool m_Bracket = false;  // data-pin bracket open: the gang port drives the pins, no cycles

  std::array<SLOT_E, kRegPageBytes / 4> m_Slots{};
  std::array<uint8_t, kRegPageBytes> m_Regs{};
  std::vector<uint8_t> m_Immr;
  std::vector<uint8_t> m_Bram;
  std::vector<uint8_t> m_Bram2;
  std::vector<uint8_t> m_AddrRegs;
  std::vector<uint8_t> m_Records;
  std::vector<uint8_t> m_StreamRam;
  std::array<uint8_t, 0x300> m_StreamRegs{};
  SimStreamLoader* m_StreamLoader_p = nullptr;
  HostStreamSource* m_StreamSource_p = nullptr;
  std::vector<uint8_t> m_StreamScratch;  // a load on its way from the stream

  SmState m_Sm;
  std::vector<uint16_t> m_SmWords;        // the page as the state machine fetches it
  std::vector<uint16_t> m_RecordNibbles;  // per page word: bit errors by DUT, during a compare
  std::vector<uint32_t> m_RecordWords;    // the words that have some

  SimBoardStats m_Stats;
};

}  // namespace sim
