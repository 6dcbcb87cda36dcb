// The module's process-wide access object for the programmer's controller board: register
// lookup through the host, board detection, socket masks and modes, FPGA wait states, mode
// switches, per-socket failure records, the object pool, event-log posting, error raising with
// and without a host, a millisecond clock, start-up callbacks and allocation tracking.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwapi/ModuleError.h"
#include "include/AlgorithmTypes.h"
#include "include/ProgAPI.h"
#include "platform/bus/Reg.h"

class BadBlockMgr;
class BufPool;

// Error codes raised by the module.
inline constexpr uint32_t EXC_POOL = 31;           // object pool exhausted
inline constexpr uint32_t EXC_ASSERT = 32;         // internal consistency check ("assert failed: ...")
inline constexpr uint32_t EXC_NOT_SUPPORTED = 33;  // operation not provided by the algorithm
inline constexpr uint32_t EXC_BOARD_TYPE = 37;     // controller board not recognised
inline constexpr uint32_t EXC_ARG_RANGE = 39;      // argument out of range
inline constexpr uint32_t EXC_BLOCK_RANGE = 40;    // block, page or window out of range
inline constexpr uint32_t EXC_IMAGE_SIZE = 41;     // image too large
inline constexpr uint32_t EXC_WORKSPACE = 545;     // work space too small
inline constexpr uint32_t EXC_ALG_FAULT = 552;     // image or algorithm fault
inline constexpr uint32_t EXC_PARAMETER = 553;     // setting, geometry or device condition
inline constexpr uint32_t EXC_STREAM_SEEK = 689;   // streaming seek failed

// Controller-board resources, by the index the host's ResourceAddrGet takes.
enum HOST_RES_E : int {
  HOST_RES_DUT1_ADDR = 0,
  HOST_RES_DUT2_ADDR = 1,
  HOST_RES_DUT3_ADDR = 2,
  HOST_RES_DUT4_ADDR = 3,
  HOST_RES_FPGA_CTRL = 4,
  HOST_RES_MODE = 5,
  HOST_RES_DUT_SELECT = 6,
  HOST_RES_AUX7 = 7,
  HOST_RES_IO_CTRL = 8,
  HOST_RES_AUX9 = 9,
  HOST_RES_FPGA_VERSION = 12,
  HOST_RES_DUT1_DATA = 13,
  HOST_RES_DUT2_DATA = 14,
  HOST_RES_DUT3_DATA = 15,
  HOST_RES_DUT4_DATA = 16,
  HOST_RES_OSC_TIMING = 21,
  HOST_RES_NAND_CTRL = 26,
};

class LM_Phapi {
 public:
  using DEV_OP_E = AlgorithmTypes::DEV_OP_E;
  using OSC_FREQ_E = AlgorithmTypes::OSC_FREQ_E;

  static constexpr int MAX_SOCKET_NUM = 4;
  static constexpr int kMaxInitCallbacks = 10;
  static constexpr int kDefaultWaitStates = 8;
  // Board types.
  static constexpr int BOARD_UNKNOWN = 0;
  static constexpr int BOARD_FPGA_CS3 = 1;  // FPGA on chip select 3
  static constexpr int BOARD_FPGA_CS0 = 2;  // FPGA on chip select 0
  // Capacity of the module's object pool: the algorithm object, its bus layer and the largest
  // set of nested bad-block schemes, with room to spare.
  static constexpr size_t kPoolCapacity = 256 * 1024;

  constexpr LM_Phapi()
      : m_DefaultWS(kDefaultWaitStates),
        m_BoardType(BOARD_UNKNOWN),
        m_SinglePort(0),
        m_GangPort(0),
        m_CompValue(0),
        m_CompMask(0),
        m_bDebugToEvtLog(false),
        m_FailRec{} {}
  ~LM_Phapi() = default;
  LM_Phapi(const LM_Phapi&) = delete;
  LM_Phapi& operator=(const LM_Phapi&) = delete;

  // Finds the registers, detects the board, reads the debug setting, clears the failure records
  // and runs the start-up callbacks. Without a registered host it does nothing.
  void Initialize();
  // Registers the host (null: nothing) and initialises on first registration.
  static void LMRegisterAPI(FlashProgAPI* p);
  static void RegisterAPI(BadBlockMgr* p);

  // -1 restores the board's default; else 0..15.
  void SetFPGAAccessWS(int ws);
  uint32_t FPGAVerGet();
  uint16_t ActiveDUTMaskGet();
  uint16_t ActiveSocketMaskGet();
  bool ActiveReadDUTGet(uint16_t* dut);
  bool ActiveReadSocketGet(uint16_t* socket);
  void SetGangSktMode(uint16_t mask);
  void SetSingleSktMode(uint16_t dut);
  void SetNandLegacyMode(bool on);
  void EnableHWByteSwap(bool on);
  void EnableAddressShift(bool on);
  void Set32BitAddressShift(int mode);
  void SetGNGWSBit(bool on);
  void ScopePinSet(bool on);
  void OSC_Control_A31(bool on, OSC_FREQ_E freq);
  plat::BusAddr SingleSktBaseAddrGet() const { return m_SinglePort; }
  plat::BusAddr GangSktBaseAddrGet() const { return m_GangPort; }

  void SocketFailStatusSet(DEV_OP_E op, uint8_t dutMask, uint64_t value);
  void SocketFailStatusGet(int dut, DEV_OP_E& op, uint64_t& value);
  void SocketFailStatusClear();

  int BoardTypeGet() const { return m_BoardType; }
  int DefaultWSGet() const { return m_DefaultWS; }
  bool DebugToEvtLog() const { return m_bDebugToEvtLog; }

  // The object pool.
  static void* AlignedBufGet(uint32_t size);
  static void AlignedBufFree(void* p);
  static BufPool& Pool();

  // Raises through the registered host; without one, prints "Error at ..." to the debug
  // channel and throws ModuleError. Never returns.
  [[noreturn]] static void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);
  // The no-host path alone: debug print, then ModuleError.
  [[noreturn]] static void NoHostThrow(uint32_t code, uint16_t line, const char* file, const char* text);

  static uint32_t ClockMS();
  static void InitCallbackSet(void (*cb)());

  // Puts every piece of process-wide state back to its start-up value. Tests only.
  static void ResetForTests();

  static bool m_initialized;
  static FlashProgAPI* m_flashapi_p;
  static BadBlockMgr* m_BBMgr_p;

 private:
  int m_DefaultWS;
  int m_BoardType;
  plat::Reg16 m_DutSelReg;
  plat::Reg16 m_ModeReg;
  plat::Reg32 m_IoCtrlReg;
  plat::Reg32 m_OscReg;
  plat::Reg16 m_NandCtrlReg;
  plat::Reg32 m_FpgaVerReg;
  plat::Reg16 m_ScopeReg;
  plat::BusAddr m_SinglePort;
  plat::BusAddr m_GangPort;
  plat::BusAddr m_CompValue;
  plat::BusAddr m_CompMask;
  bool m_bDebugToEvtLog;
  struct FailRecord {
    DEV_OP_E op;
    uint64_t value;
  };
  FailRecord m_FailRec[MAX_SOCKET_NUM];
};

extern LM_Phapi theLM_Phapi;

// Services reachable from any code without a pointer to the object. Each initialises the
// object first when a host is registered and it is not yet initialised.
[[noreturn]] void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* text);
int SysEvtChk();
void fc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint16_t ActiveDUTMaskGet();
uint16_t ActiveSocketMaskGet();
void ScopePinSet(bool on);
plat::BusAddr SingleSktBaseAddrGet();
plat::BusAddr GangSktBaseAddrGet();
// Posts a text to the host's event log, one line per line end, in pieces of at most 85 characters.
void Post2EvtLog(const char* text);

// Allocation tracking.
void AddMallocInfo(void* p, int line, const char* file);
void RemoveMallocInfo(void* p);
void DumpMallocInfo();
