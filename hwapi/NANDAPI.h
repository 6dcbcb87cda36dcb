// The NAND bus layer: up to four devices (DUTs) driven through the programmer's FPGA. Commands and
// data go to every active DUT at once on the gang port, each DUT gets its own address word in the
// same address cycle, and read data is compared in the FPGA (a per-DUT mismatch mask, or bit
// errors counted per DUT). Accelerated and streaming FPGAs add a program/verify state machine
// with block RAM, and the streaming FPGA a mass-storage buffer filled by the host.
//
// Page and table buffers hold bytes in the controller's memory order: on a 16-bit bus, device
// word k of a buffer is buf[2k] << 8 | buf[2k + 1], and a 32-bit block-RAM word is formed from
// four buffer bytes, the first in the top bits.
#pragma once

#include <cstdint>

#include "include/AlgorithmTypes.h"
#include "include/ProgAPI.h"
#include "platform/bus/Reg.h"

// Bus parameters that the algorithm hands to the FPGA state machine.
struct NAND_API_PARMS {
  uint32_t PageSize;        // page size in bus words, main plus spare area
  uint32_t NumAddrBytes;    // address cycles per page address (3, 4 or 5)
  uint32_t DataWidth;       // bus width 8 or 16
  uint32_t WaitStates;      // FPGA wait states (0..7 used)
  uint32_t TwoByteReadCmd;  // non-zero: the device's read is a two-command sequence
  uint32_t BusyPollDelay;   // microseconds to wait before polling ready
};

// The ALE/CLE control bit of an address-line pin (160..191); 0 for any other pin.
uint32_t GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
 public:
  using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

  // FPGA kinds, by the low 16 bits of the version register.
  static constexpr uint16_t FPGA_VER_MIN_STANDARD = 8;
  static constexpr uint16_t FPGA_VER_MAX_STANDARD = 4095;
  static constexpr uint16_t FPGA_VER_X16_TSOP = 0xF019;
  static constexpr uint16_t FPGA_VER_ACCEL_A = 0xF110;
  static constexpr uint16_t FPGA_VER_ACCEL_B = 0xF111;
  static constexpr uint16_t FPGA_VER_ACCEL_REC = 0xF116;  // accelerated, with bit-error records
  static constexpr uint16_t FPGA_VER_HS = 0xF112;
  static constexpr uint16_t FPGA_VER_HS_REC = 0xF117;  // streaming, with bit-error records

  // Poll limits of the state machine and the streaming buffer (register reads, not times).
  static constexpr uint32_t kProgPolls = 1000001;
  static constexpr uint32_t kVerPolls = 100000;
  static constexpr uint32_t kStreamPolls = 750000;

  // Register places as offsets from the FPGA base (the 64 KB page of the FPGA control register).
  static constexpr uint32_t SM_CMD_OFS = 0x80;         // command/status
  static constexpr uint32_t SM_CFG_OFS = 0x84;         // configuration
  static constexpr uint32_t SM_COUNT_OFS = 0x88;       // transfer length and buffer select
  static constexpr uint32_t SM_COMPQ_OFS = 0x8C;       // per-DUT compare result
  static constexpr uint32_t SM_SWMASK1_OFS = 0x90;     // data mask
  static constexpr uint32_t SM_SWMASK2_OFS = 0x94;     // control-pin mask
  static constexpr uint32_t SM_SWMASK3_OFS = 0x98;     // standard-pin flags
  static constexpr uint32_t SM_PINMUX_OFS = 0xA0;      // pin multiplexer
  static constexpr uint32_t SM_BITERR_OFS = 0xA4;      // bit errors, one byte per DUT
  static constexpr uint32_t SM_EXTPIN_OFS = 0xA8;      // external pins
  static constexpr uint32_t SM_BUSYWAIT_OFS = 0xAC;    // delay before ready polling, 48 MHz clocks
  static constexpr uint32_t SM_LEN2_OFS = 0xB0;        // streaming FPGAs: second length
  static constexpr uint32_t HS_BRAMADDR_OFS = 0x250;   // streaming buffer address (x 2)
  static constexpr uint32_t BRAM_OFS = 0x10000;        // first page buffer
  static constexpr uint32_t SM_ADDR_OFS = 0x12000;     // address register sets 1 and 2
  static constexpr uint32_t BRAM2_OFS = 0x14000;       // second page buffer, revisions above 3
  static constexpr uint32_t BITERR_REC_OFS = 0x16000;  // bit-error records
  static constexpr uint32_t HS_BRAM_OFS = 0x18000;     // streaming FPGA: page buffers
  // Fixed addresses of the streaming block and the processor's timer.
  static constexpr plat::BusAddr HS_CTRL_ADDR = 0xFA800218u;
  static constexpr plat::BusAddr HS_PAGELEN1_ADDR = 0xFA800228u;
  static constexpr plat::BusAddr HS_PAGELEN2_ADDR = 0xFA800240u;
  static constexpr plat::BusAddr HS_WINDOW_ADDR = 0xFA824000u;
  static constexpr uint32_t HS_WINDOW_BYTES = 0x4800;
  static constexpr plat::BusAddr TIMER_ADDR = 0xFA20099Cu;

  // Command/status bits.
  static constexpr uint32_t SM_CMD_BUSY_MASK = 0xFF;
  static constexpr uint32_t SM_CMD_SM_TIMEOUT = 0x1;
  static constexpr uint32_t SM_CMD_DUT_TIMEOUT_MASK = 0xF0;
  static constexpr uint32_t SM_CMD_PROGRAM = 0x100;
  static constexpr uint32_t SM_CMD_COMPARE_READ = 0x200;    // reads the page from the devices and compares
  static constexpr uint32_t SM_CMD_COMPARE_STREAM = 0x400;  // compares data streaming through the buffer
  static constexpr uint32_t SM_CMD_RESET = 0x10000;
  static constexpr uint32_t SM_CMD_INPUT_SEL = 0x20000;
  // Streaming control/status bits.
  static constexpr uint32_t HS_BUSY = 0x400;
  static constexpr uint32_t HS_ERR1 = 0x800;
  static constexpr uint32_t HS_ERR2 = 0x1000;
  static constexpr uint32_t HS_ERR3 = 0x2000;
  static constexpr uint32_t HS_CUR_BUF = 0x4000;
  static constexpr uint32_t HS_START = 0x20000;
  static constexpr uint32_t HS_PAGES_MASK = 0x3F000000u;
  static constexpr uint32_t HS_WRAP = 0x800000;
  static constexpr uint32_t HS_MUX_MASK = 0xC0000000u;
  static constexpr uint32_t HS_MUX_BIT = 0x80000000u;

  // Self-test buffer and rounds.
  static constexpr uint32_t kBramTestBytes = 16384;
  static constexpr uint32_t kRegTestRounds = 1000;
  static constexpr uint32_t kBramRampRounds = 1000;
  static constexpr uint32_t kBramCopyRounds = 100;

  NANDHardwareAPI();
  // Puts the board back to its defaults (RestoreHWDefaults); never raises: a failure is written
  // to the debug channel.
  virtual ~NANDHardwareAPI();
  NANDHardwareAPI(const NANDHardwareAPI&) = delete;
  NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

  // The object in a block of the module's pool; DeleteObj destroys it and gives the block back
  // (it must be the newest block). DeleteObj(nullptr) does nothing.
  static NANDHardwareAPI* CreateObj();
  static void DeleteObj(NANDHardwareAPI* p);

  // ---- Set-up and the plain bus cycles ----
  // 0 ok, 1 no host.
  int Initialize(FlashProgAPI* host, bool dutSpecificCE);
  void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
  void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
  void SetCLE(bool on);
  void SetALE(bool on);
  // One address cycle: addr[i] reaches DUT i + 1.
  void AddrWriteSet(const uint16_t addr[4]);
  // n bytes, one gang-port write each.
  void DataWriteBuff8(const uint8_t* data, uint32_t n);
  // n device words of 16 bits (2n bytes), one gang-port write each.
  void DataWriteBuff16(const uint8_t* data, uint32_t n);
  // Mask of the DUTs that mismatched at least once (bit i = DUT i + 1).
  uint16_t DataCompareBuff8(const uint8_t* expect, uint32_t n);
  uint16_t DataCompareBuff16(const uint8_t* expect, uint32_t n);
  // Counting compares: bit errors counted per DUT; a DUT fails when its count exceeds `allowed`.
  // firstFail (may be null) is cleared first; for a failing DUT it holds the byte (word) index
  // where the tolerance was first exceeded, with the count there (at most 255) in bits 24..31.
  uint16_t DataCompareBuff8(const uint8_t* expect, uint32_t n, int allowed, uint32_t firstFail[4]);
  uint16_t DataCompareBuff16(const uint8_t* expect, uint32_t n, int allowed, uint32_t firstFail[4]);
  void SetDataPins(uint16_t value, bool drive);
  void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uint8_t value);
  void ExtPinEnable(bool on);
  void RestoreHWDefaults();
  [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);

  bool SpeedUpInstalled() const { return m_bSpeedUp; }
  bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FPGARev > 4; }
  bool IsHSSupported() const { return m_HSRev > 1 || m_FPGAVer == FPGA_VER_HS_REC; }
  uint16_t FPGAVerGet() const { return m_FPGAVer; }
  uint8_t FPGARevGet() const { return m_FPGARev; }
  uint8_t HSRevGet() const { return m_HSRev; }
  uint8_t DataWidthGet() const { return m_DataWidth; }
  // The FPGA keeps per-position bit-error records (per-sector counting possible).
  bool HasBitErrRecords() const { return m_FPGAVer == FPGA_VER_ACCEL_REC || m_FPGAVer == FPGA_VER_HS_REC; }
  uint8_t ErrBitsAllowedPerSectorGet() const { return m_ErrBitsAllowedPerSector; }
  uint8_t SectorStructGet() const { return m_SectorStruct; }

  // ---- FPGA state machine ----
  void SM_InitNandParameters(const NAND_API_PARMS* p);
  void SetFPGADefaults();
  void SM_Clear();
  void SM_SetNandAddr(const uint32_t addr[5], bool second);
  void SM_SetInterleavedVerify(bool on);
  void SM_SetSwitchMask(int mux, int input);
  void SM_ResetSwitchMask();
  // Copies n bytes into the first or second page buffer as 32-bit words; a partial last word is
  // padded with 0xFF. A length beyond the buffer raises 32. Answers the bus address after the
  // last word written.
  plat::BusAddr CopyData2BRAM(const uint8_t* data, bool second, uint32_t n);
  // Bytes one page buffer holds.
  uint32_t BRAMBytesGet() const;
  void SM_DataWriteBuff8(uint32_t n, bool second);
  int SM_DataCompareBuff8(uint32_t n, bool second, bool mode);
  // 0 all DUTs passed; else bits 0..3 failed DUTs and bits 4..7 DUTs that timed out (0xFF: the
  // state machine itself timed out or failed).
  uint8_t SM_ProgData_GetResult();
  uint8_t SM_VerData_GetResult();
  // Reads the bit-error status register. With bit-error records and per-sector counting on,
  // adds each active DUT's bit errors per sector into counts[sector][dut] (saturating at 255);
  // counts has `rows` rows, and a sector beyond them is not counted.
  uint32_t GetBitErrStatus(uint8_t (*counts)[4], uint16_t mainBytes, uint32_t rows);

  // ---- Streaming buffer ----
  void HS_StartOp(DEV_OP_E op, uint32_t pageLen, uint32_t bramOffset, bool modeA, bool setLength,
                  bool second);
  void HS_Reset();
  void HS_SetBRAM_Mux(int m);
  void HS_DataInputSel(int i);
  void HS_CopyBRAMBuffer(uint8_t* dest, uint32_t n, uint32_t offset, bool setLength);
  void HS_MassStorageSetBRAMAddr(uint32_t addr);
  void HS_MassStorageSetAddrWrapMode(int on);
  int HS_MassStorageGetCurrentBRAMBuffer();
  void SD_MassStorageLoad(int pages);
  void SD_MassStorageLoad(bool second);
  void SD_MassStorageSetNumPages(int pages);
  void SD_MassStorageWaitDone();

  // ---- Self-tests ----
  void FPGARegisterTest();
  void FPGATest_BRAM();

  // Bus addresses of the page buffers and the FPGA base (for the board's tests and tools).
  plat::BusAddr FPGABaseGet() const { return m_FPGABase; }
  plat::BusAddr BRAMAddrGet(bool second) const { return second ? m_FPGA_BRAM2_p : m_FPGA_BRAM_p; }

 private:
  template <bool kWide>
  uint16_t CompareCount(const uint8_t* expect, uint32_t n, int allowed, uint32_t firstFail[4]);
  plat::Reg32 SmReg(uint32_t ofs) const { return plat::Reg32(m_FPGABase + ofs); }
  bool IsStreaming() const { return m_FPGAVer == FPGA_VER_HS || m_FPGAVer == FPGA_VER_HS_REC; }
  void SetCountAndBuffer(uint32_t n, bool second);
  uint8_t GetResult(uint32_t polls, const char* who);
  void CheckExtPinSupport();
  void FPGAKindSet(uint32_t verReg);
  [[noreturn]] void ObsoleteRevision(uint8_t rev);
  int FPGATest_BRAM_Run(uint8_t* buf);

  plat::Reg16 m_SinglePortReg;
  plat::Reg16 m_GangPortReg;
  plat::Reg16 m_CompValueReg;
  plat::Reg32 m_FpgaCtrlReg;
  plat::Reg16 m_DutAddrReg[4];
  plat::Reg16 m_DutDataReg[4];
  plat::Reg16 m_AddrSubstReg;
  plat::Reg16 m_NandCtrlReg;
  plat::Reg32 m_TimingReg;
  plat::Reg32 m_IoCtrlReg;
  plat::Reg16 m_AuxReg;
  plat::Reg16 m_ModeReg;
  plat::Reg32 m_FpgaVerReg;
  plat::BusAddr m_FPGABase;
  plat::BusAddr m_FPGA_BRAM_p;
  plat::BusAddr m_FPGA_BRAM2_p;
  plat::BusAddr m_FPGA_BRAM3_p;
  uint32_t m_DataMask;
  uint32_t m_CtrlPinMask;
  uint32_t m_StdPinFlags;
  uint32_t m_AleMask;
  uint32_t m_CleMask;
  uint32_t m_SecondBufCode;  // state-machine lengths: the second-buffer code and the second length
  uint32_t m_SecondLen;
  FlashProgAPI* m_host_p;
  PIN_NAME_E m_pinCE;
  PIN_NAME_E m_pinWE;
  PIN_NAME_E m_pinOE;
  PIN_NAME_E m_pinALE;
  PIN_NAME_E m_pinCLE;
  uint16_t m_FPGAVer;
  uint8_t m_FPGARev;
  uint8_t m_HSRev;
  uint8_t m_DataWidth;
  bool m_bDutSpecificCE;
  bool m_bSpeedUp;
  uint8_t m_ErrBitsAllowedPerSector;
  uint8_t m_SectorStruct;
};
