// The NAND bus layer: object, set-up, FPGA kind, pins and the plain bus cycles.
#include "hwapi/NANDAPI.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/ByteOrder.h"
#include "platform/ose/ose.h"

namespace {

constexpr const char* kFile = "hwapi/NANDAPI";

// FPGA control register: the four CE bits (one per DUT) and the data-pin bracket.
constexpr uint32_t kCtrlCeMask = 0x0F;
constexpr uint32_t kCtrlDataPins = 0x40;
// I/O control register bits set and cleared for DUT-specific chip enables.
constexpr uint32_t kIoDutCeSet = 0x0F | 0x30;
constexpr uint32_t kIoDutCeClear = 0xC0;
constexpr uint32_t kIoDataPins = 0x40;
// NAND control register: DUT-specific chip enable.
constexpr uint16_t kNandDutCe = 0x100;
// Mode register: external pins enabled.
constexpr uint16_t kModeExtPins = 0x4000;

// Pins with a fixed role.
constexpr uint32_t kPinOeStdA = 5, kPinOeStdB = 9, kPinOeAdx = 187;
constexpr uint32_t kPinWeStdA = 6, kPinWeStdB = 10, kPinWeAdx = 186;
constexpr uint32_t kPinDutCeWe = 166, kPinDutCeOe = 167, kPinDutCeAle = 165, kPinDutCeCle = 164;

bool Aligned4(const uint8_t* p) {
  return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

// Calls f(k, value) for every element of a byte buffer in memory order: bytes, or 16-bit device
// words formed high byte first. Aligned buffers are fetched 32 bits at a time, with the same
// elements in the same order.
template <bool kWide, typename F>
void ForEachElem(const uint8_t* buf, uint32_t n, F&& f) {
  // n counts elements, not bytes, so a wide buffer holds 2 * n bytes and element k starts at byte
  // 2 * k.
  uint32_t k = 0;
  constexpr uint32_t kPerFetch = kWide ? 2 : 4;
  // The fast path is taken only if the whole buffer divides into fetches: six bytes go through the
  // loop at the end one by one, while six aligned words take three fetches.
  if (n % kPerFetch == 0 && Aligned4(buf)) {
    for (; k < n; k += kPerFetch) {
      // The big-endian load puts the first byte in memory on top. Bytes 12 34 56 78 come out as
      // 0x1234, 0x5678 when wide and as four single bytes in that order when narrow.
      const uint32_t w = plat::LoadBe32(buf + (kWide ? 2 * k : k));
      if constexpr (kWide) {
        f(k, static_cast<uint16_t>(w >> 16));
        f(k + 1, static_cast<uint16_t>(w));
      } else {
        f(k, static_cast<uint16_t>(w >> 24));
        f(k + 1, static_cast<uint16_t>((w >> 16) & 0xFF));
        f(k + 2, static_cast<uint16_t>((w >> 8) & 0xFF));
        f(k + 3, static_cast<uint16_t>(w & 0xFF));
      }
    }
  }
  // Handles everything when the fast path was refused, and nothing after it, since k then equals
  // n.
  for (; k < n; ++k) f(k, kWide ? plat::LoadBe16(buf + 2 * k) : static_cast<uint16_t>(buf[k]));
}

// Calls run(words, count) for the elements of a byte buffer, formed as ForEachElem forms them, a
// stretch at a time: each stretch goes to the bus as one run of accesses.
template <bool kWide, typename F>
void ForEachRun(const uint8_t* buf, uint32_t n, F&& run) {
  // Bounds the stack buffer to 1024 bytes. A buffer of 1300 elements is passed on as runs of 512,
  // 512 and 276.
  constexpr uint32_t kStretch = 512;
  uint16_t words[kStretch];
  for (uint32_t base = 0; base < n; base += kStretch) {
    const uint32_t count = n - base < kStretch ? n - base : kStretch;
    if constexpr (kWide) {
      plat::LoadBe16Run(words, buf + 2 * static_cast<size_t>(base), count);
    } else {
      plat::LoadU8Run(words, buf + base, count);
    }
    run(words, count);
  }
}

void LazyPhapiInit() {
  if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
}

}  // namespace

// Pins 160 to 191 map to bits 0 to 31 of the control register: pin 165 gives 0x20. Other pins give
// 0, which InitPins treats as unsupported.
uint32_t GetAdxRegValue(PIN_NAME_E pin) {
  const uint32_t p = static_cast<uint32_t>(pin);
  return (p >= 160 && p <= 191) ? (1u << (p - 160)) : 0u;
}

// Touches no hardware. The null host pointer marks the object as not set up, which the destructor
// relies on, and the pin masks stay 0 until InitPins fills them.
NANDHardwareAPI::NANDHardwareAPI()
    : m_FPGABase(0),
      m_FPGA_BRAM_p(0),
      m_FPGA_BRAM2_p(0),
      m_FPGA_BRAM3_p(0),
      m_DataMask(0),
      m_CtrlPinMask(0),
      m_StdPinFlags(0),
      m_AleMask(0),
      m_CleMask(0),
      m_SecondBufCode(0),
      m_SecondLen(0),
      m_host_p(nullptr),
      m_pinCE(PIN_NONE),
      m_pinWE(PIN_NONE),
      m_pinOE(PIN_NONE),
      m_pinALE(PIN_NONE),
      m_pinCLE(PIN_NONE),
      m_FPGAVer(12),
      m_FPGARev(0),
      m_HSRev(0),
      m_DataWidth(8),
      m_bDutSpecificCE(false),
      m_bSpeedUp(false),
      m_ErrBitsAllowedPerSector(0),
      m_SectorStruct(0) {}

NANDHardwareAPI::~NANDHardwareAPI() {
  // Nothing was set up on the board before Initialize found it.
  if (m_host_p == nullptr) return;
  // A destructor is noexcept by default, so an error leaving it would end the program.
  // RestoreHWDefaults reaches code that can raise, such as the wait-state setting, so errors are
  // caught and only logged.
  try {
    RestoreHWDefaults();
  } catch (const std::exception& e) {
    ose::dbgprintf("NANDHardwareAPI::~NANDHardwareAPI: restoring the defaults failed: %s\n", e.what());
  } catch (...) {
    ose::dbgprintf("NANDHardwareAPI::~NANDHardwareAPI: restoring the defaults failed\n");
  }
}

// The object lives in the module's pool, which takes blocks back newest first. It must therefore
// be deleted before any block that was drawn earlier.
NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
  void* block = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
  return new (block) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj(NANDHardwareAPI* p) {
  if (p == nullptr) return;
  // The pool only gives back storage, so the destructor is called by hand, and before the block is
  // released.
  p->~NANDHardwareAPI();
  LM_Phapi::AlignedBufFree(p);
}

// The host given to this object comes first. Without one the process-wide path takes over, which
// does not return and so keeps this method from returning.
void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
  if (m_host_p != nullptr) m_host_p->ExceptionRaise(code, line, file, text);
  LM_Phapi::ExceptionThrow(code, line, file, text);
}

// ---- Set-up ----

int NANDHardwareAPI::Initialize(FlashProgAPI* host, bool dutSpecificCE) {
  // Returns 1 without a host, leaving the registers unset, and 0 once set up. Other failures are
  // raised.
  m_bDutSpecificCE = dutSpecificCE;
  // Stored before any further step, because FPGAKindSet posts through this pointer and
  // ExceptionThrow raises through it.
  m_host_p = host;
  if (host == nullptr) return 1;

  m_SinglePortReg = plat::Reg16(host->SinglePortAddrGet());
  m_GangPortReg = plat::Reg16(host->GangPortAddrGet());
  m_CompValueReg = plat::Reg16(host->CompareValueAddrGet());
  m_FpgaCtrlReg = plat::Reg32(host->ResourceAddrGet(HOST_RES_FPGA_CTRL));
  for (int i = 0; i < 4; ++i) m_DutAddrReg[i] = plat::Reg16(host->ResourceAddrGet(HOST_RES_DUT1_ADDR + i));
  for (int i = 0; i < 4; ++i) m_DutDataReg[i] = plat::Reg16(host->ResourceAddrGet(HOST_RES_DUT1_DATA + i));
  m_AddrSubstReg = plat::Reg16(host->ResourceAddrGet(HOST_RES_AUX7));
  m_NandCtrlReg = plat::Reg16(host->ResourceAddrGet(HOST_RES_NAND_CTRL));
  m_TimingReg = plat::Reg32(host->ResourceAddrGet(HOST_RES_OSC_TIMING));
  m_IoCtrlReg = plat::Reg32(host->ResourceAddrGet(HOST_RES_IO_CTRL));
  m_AuxReg = plat::Reg16(host->ResourceAddrGet(HOST_RES_AUX9));
  m_ModeReg = plat::Reg16(host->ResourceAddrGet(HOST_RES_MODE));
  // The FPGA's base is the start of the 64 KB region holding its control register; the page-buffer
  // addresses below are offsets from it.
  m_FPGABase = m_FpgaCtrlReg.Addr() & 0xFFFF0000u;

  m_FpgaVerReg = plat::Reg32(host->ResourceAddrGet(HOST_RES_FPGA_VERSION));
  // Has to come before the buffer addresses are worked out, since it settles the kind and the
  // revision they depend on.
  FPGAKindSet(m_FpgaVerReg.Read());

  // The page buffers: the streaming FPGA keeps them in its own block RAM; the accelerated ones
  // put the second buffer 4 KB behind the first, from revision 4 on at its own place.
  if (IsStreaming()) {
    m_FPGA_BRAM_p = m_FPGABase + HS_BRAM_OFS;
    // The third buffer starts half a window behind the first, and the second shares its address.
    m_FPGA_BRAM3_p = m_FPGA_BRAM_p + HS_WINDOW_BYTES / 2;
    m_FPGA_BRAM2_p = m_FPGA_BRAM3_p;
  } else {
    m_FPGA_BRAM_p = m_FPGABase + BRAM_OFS;
    m_FPGA_BRAM2_p = m_FPGARev > 3 ? m_FPGABase + BRAM2_OFS : m_FPGA_BRAM_p + 0x1000;
    m_FPGA_BRAM3_p = 0;
  }

  // SetFPGAAccessWS refuses an unknown board, so board detection has to have run before it.
  LazyPhapiInit();
  theLM_Phapi.SetFPGAAccessWS(-1);

  if (m_bSpeedUp) FPGARegisterTest();

  uint32_t value = 0;
  m_ErrBitsAllowedPerSector =
      host->SFValueGet("Error bits allowed per sector", &value) ? static_cast<uint8_t>(value & 0xFF) : 0;
  if (m_ErrBitsAllowedPerSector != 0 && !HasBitErrRecords()) {
    // Switched off before the raise, so the object does not keep a tolerance its FPGA cannot serve
    // if the caller catches the error and goes on.
    m_ErrBitsAllowedPerSector = 0;
    ExceptionThrow(EXC_PARAMETER, __LINE__, kFile,
                   "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
  }
  if (m_ErrBitsAllowedPerSector != 0) {
    ose::dbgprintf("ErrBitsAllowedPerSector = #%d \n", m_ErrBitsAllowedPerSector);
  } else {
    ose::dbgprintf("Error Bits Checking for Sector Disabled\n");
  }

  value = 0;
  m_SectorStruct =
      host->SFValueGet("sector structure for error bits", &value) ? static_cast<uint8_t>(value & 0xFF) : 0;
  if (m_ErrBitsAllowedPerSector != 0) {
    if (m_SectorStruct == 0) {
      ose::dbgprintf("Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n");
    } else if (m_SectorStruct == 1) {
      ose::dbgprintf("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n");
    }
  }
  return 0;
}

// The low half of the register is the version and the top byte the revision: 0x0500000C means
// version 0xC, revision 5. Results of an earlier call are reset first, and the speed-up flag is
// set again only by the accelerated and Nand-HS branches.
void NANDHardwareAPI::FPGAKindSet(uint32_t verReg) {
  m_FPGAVer = static_cast<uint16_t>(verReg & 0xFFFF);
  m_FPGARev = static_cast<uint8_t>(verReg >> 24);
  m_HSRev = 0;
  m_bSpeedUp = false;
  const unsigned ver = m_FPGAVer;
  const int rev = m_FPGARev;

  char line[160];
  std::snprintf(line, sizeof line, "FPGA version (0x%X; revision %d)\n", ver, rev);
  ose::dbgwrite(line, std::strlen(line));
  m_host_p->EvtLogPost(line);

  if (ver < FPGA_VER_MIN_STANDARD) {
    std::snprintf(line, sizeof line,
                  "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n", ver);
    m_host_p->EvtLogPost(line);
    ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, "wrong FPGA version");
  }
  // A version above the standard range that matches none of the branches is accepted without a
  // further message and runs without the speed-up.
  if (ver <= FPGA_VER_MAX_STANDARD) {
    std::snprintf(line, sizeof line, "Using standard FPGA (0x%X)\n", ver);
    m_host_p->EvtLogPost(line);
  } else if (ver == FPGA_VER_X16_TSOP) {
    std::snprintf(line, sizeof line, "Using Nandx16 TSOP FPGA (0x%X)\n", ver);
    m_host_p->EvtLogPost(line);
  } else if (ver == FPGA_VER_ACCEL_A || ver == FPGA_VER_ACCEL_B || ver == FPGA_VER_ACCEL_REC) {
    std::snprintf(line, sizeof line, "Using Nand accelerated FPGA (0x%X; revision %d)\n", ver, rev);
    m_host_p->EvtLogPost(line);
    m_bSpeedUp = true;
    // FPGA_VER_ACCEL_REC is exempt from the minimum revision; the other two accelerated versions
    // need revision 3 or higher.
    if (rev <= 2 && ver != FPGA_VER_ACCEL_REC) ObsoleteRevision(m_FPGARev);
  } else if (ver == FPGA_VER_HS || ver == FPGA_VER_HS_REC) {
    std::snprintf(line, sizeof line, "Using Nand-HS FPGA (0x%X; revision %d)\n", ver, rev);
    m_host_p->EvtLogPost(line);
    m_bSpeedUp = true;
    // This kind counts revisions on its own scale, so the number moves to m_HSRev and m_FPGARev
    // becomes 0. Checks against m_FPGARev then cannot mistake it for an accelerated revision.
    m_HSRev = m_FPGARev;
    m_FPGARev = 0;
    if (rev <= 1 && ver != FPGA_VER_HS_REC) ObsoleteRevision(m_HSRev);
  }
}

void NANDHardwareAPI::ObsoleteRevision(uint8_t rev) {
  // A refused FPGA offers no speed-up, whichever kind it is.
  m_bSpeedUp = false;
  char text[64];
  std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", static_cast<unsigned>(rev));
  ose::dbgwrite(text, std::strlen(text));
  // RestoreHWDefaults looks at the speed-up flag too, so when the object is destroyed after this
  // error it leaves out the SM_ calls.
  ExceptionThrow(EXC_ASSERT, __LINE__, kFile, text);
}

// ---- Pins ----

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
  // Every pin is checked before anything is written, so a refused assignment changes nothing.
  uint32_t ctrlMask = 0, stdFlags = 0, mux = 0, aleMask = 0, cleMask = 0;
  // With DUT-specific chip enables the four pins are fixed at 164 to 167. Their masks follow the
  // rule of GetAdxRegValue: CLE on 164 is 0x10, ALE on 165 is 0x20, and all four together make
  // 0xF0.
  if (m_bDutSpecificCE) {
    if (we != kPinDutCeWe || oe != kPinDutCeOe || ale != kPinDutCeAle || cle != kPinDutCeCle) {
      ExceptionThrow(EXC_ASSERT, __LINE__, kFile, nullptr);
    }
    cleMask = 0x10;
    aleMask = 0x20;
    ctrlMask = 0xF0;
  } else {
    // A standard pin is only noted as a flag, while an address-extension pin gets its control
    // register bit: OE on 187 is bit 27, WE on 186 is bit 26.
    if (oe == kPinOeStdA || oe == kPinOeStdB) {
      stdFlags |= 0x1;
    } else if (oe == kPinOeAdx) {
      ctrlMask |= 0x8000000;
      mux |= 0x400000;
    } else {
      ExceptionThrow(EXC_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for OE pin");
    }
    if (we == kPinWeStdA || we == kPinWeStdB) {
      stdFlags |= 0x2;
    } else if (we == kPinWeAdx) {
      ctrlMask |= 0x4000000;
    } else {
      ExceptionThrow(EXC_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for WE pin");
    }
    // With the speed-up only these ALE and CLE pins are accepted. Each mask is again bit (pin -
    // 160), for example 178 gives bit 18 = 0x40000, and some pins also need bits in the pin
    // multiplexer.
    if (m_bSpeedUp) {
      switch (static_cast<uint32_t>(ale)) {
        case 178:
          aleMask = 0x40000;
          break;
        case 188:
          aleMask = 0x10000000;
          mux |= 0x2000000;
          break;
        case 190:
          aleMask = 0x40000000;
          mux |= 0x20000000;
          break;
        default:
          ExceptionThrow(EXC_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for ALE pin");
      }
      switch (static_cast<uint32_t>(cle)) {
        case 177:
          cleMask = 0x20000;
          break;
        case 189:
          cleMask = 0x20000000;
          mux |= 0xC000000;
          break;
        default:
          ExceptionThrow(EXC_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for CLE pin");
      }
      ctrlMask |= aleMask | cleMask;
    } else {
      // Without the speed-up any pin from 160 to 191 will do, and no multiplexer bits are needed.
      aleMask = GetAdxRegValue(ale);
      if (aleMask == 0) ExceptionThrow(EXC_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for ALE pin");
      cleMask = GetAdxRegValue(cle);
      if (cleMask == 0) ExceptionThrow(EXC_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for CLE pin");
    }
  }

  m_pinCE = ce;
  m_pinWE = we;
  m_pinOE = oe;
  m_pinALE = ale;
  m_pinCLE = cle;
  // Both stay 0 while the pins are being reconfigured and get their new values only after the last
  // host call.
  m_CtrlPinMask = 0;
  m_StdPinFlags = 0;
  // Clears the multiplexer bits of an earlier assignment; the new ones are written further down
  // only if there are any.
  SmReg(SM_PINMUX_OFS).Write(0);
  m_host_p->NandPinsSet(16, we, oe, ale, cle);

  if (m_bDutSpecificCE) {
    LazyPhapiInit();
    theLM_Phapi.SetNandLegacyMode(true);
    // One write sets the low six bits and clears bits 6 and 7, so a low byte of 0xC0 becomes 0x3F
    // without passing through a mixed state.
    m_IoCtrlReg.Write((m_IoCtrlReg.Read() | kIoDutCeSet) & ~kIoDutCeClear);
    m_AuxReg.Clear(0x3);
    m_NandCtrlReg.Set(kNandDutCe);
  } else {
    const plat::Reg16 timingHi = plat::UpperHalf(m_TimingReg);
    // The two masks overlap in the low ten bits, so when both pins are in use the WE value has to
    // go in after the OE value, or it would be wiped out.
    if (oe == kPinOeAdx) timingHi.Assign(0x0FFF, 0x800);
    if (we == kPinWeAdx) timingHi.Assign(0x03FF, 0x100);
    if (mux != 0) SmReg(SM_PINMUX_OFS).Write(mux);
    m_host_p->PinModeSet(ale, 1, 0);
    m_host_p->PinModeSet(cle, 1, 0);
    m_host_p->PinModeSet(ce, 1, 1);
    m_host_p->PinModeSet(we, 4, 1);
    m_host_p->PinModeSet(oe, 4, 1);
  }
  m_AleMask = aleMask;
  m_CleMask = cleMask;
  m_CtrlPinMask = ctrlMask;
  m_StdPinFlags = stdFlags;
  // Leaves both latch lines inactive, so the first bus cycle after set-up is not taken as a
  // command or an address.
  m_FpgaCtrlReg.Clear(m_CleMask | m_AleMask);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
  // Low clears the enable bits of the active DUTs only: active mask 0x5 clears bits 0 and 2 and
  // leaves the other two as they were. High sets all four, so a DUT that has since become inactive
  // is released as well.
  if (m_bDutSpecificCE && pin == PIN_CE) {
    if (level == PIN_LEVEL_LOW) {
      m_FpgaCtrlReg.Clear(static_cast<uint32_t>(ActiveDUTMaskGet()) & kCtrlCeMask);
    } else if (level == PIN_LEVEL_HIGH) {
      m_FpgaCtrlReg.Set(kCtrlCeMask);
    } else {
      ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, nullptr);
    }
    return;
  }
  // Every other case, including PIN_CE without DUT-specific enables, is left to the host.
  m_host_p->PinLevelSet(pin, level, 0, 0);
}

// Works with the mask chosen by InitPins. Before that call the mask is 0 and no bit is affected.
void NANDHardwareAPI::SetCLE(bool on) {
  if (on) {
    m_FpgaCtrlReg.Set(m_CleMask);
  } else {
    m_FpgaCtrlReg.Clear(m_CleMask);
  }
}

void NANDHardwareAPI::SetALE(bool on) {
  if (on) {
    m_FpgaCtrlReg.Set(m_AleMask);
  } else {
    m_FpgaCtrlReg.Clear(m_AleMask);
  }
}

void NANDHardwareAPI::SetDataPins(uint16_t value, bool drive) {
  if (!m_bDutSpecificCE) return;
  m_FpgaCtrlReg.Set(kCtrlDataPins);
  m_IoCtrlReg.Set(kIoDataPins);
  // The value goes out as one gang-port write. Otherwise a read is made for its bus cycle alone
  // and the result is dropped.
  if (drive) {
    m_GangPortReg.Write(value);
  } else {
    (void)m_GangPortReg.Read();
  }
  m_IoCtrlReg.Clear(kIoDataPins);
}

void NANDHardwareAPI::CheckExtPinSupport() {
  if (!IsDUTSpecificCESupported()) {
    ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "assert failed: IsDUTSpecificCESupported()==true");
  }
}

// Each supported pin selects a field, four bits apart, in the external pin register: pin 226 with
// value 0x5 changes bits 0x50. Pins 4 and 8 share one field. Pin and level are both checked before
// the register is touched.
void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uint8_t value) {
  CheckExtPinSupport();
  uint32_t shift = 0;
  switch (static_cast<uint32_t>(pin)) {
    case 225:
      shift = 0;
      break;
    case 226:
      shift = 4;
      break;
    case 227:
      shift = 8;
      break;
    case 228:
      shift = 12;
      break;
    case 4:
    case 8:
      shift = 16;
      break;
    case 26:
      shift = 20;
      break;
    default:
      ExceptionThrow(EXC_ARG_RANGE, __LINE__, kFile, nullptr);
  }
  if (level != PIN_LEVEL_LOW && level != PIN_LEVEL_HIGH)
    ExceptionThrow(EXC_ARG_RANGE, __LINE__, kFile, nullptr);
  // Set and Clear touch only the bits named in the value, so the other pins keep their levels.
  const plat::Reg32 ext = SmReg(SM_EXTPIN_OFS);
  const uint32_t bits = static_cast<uint32_t>(value) << shift;
  if (level == PIN_LEVEL_HIGH) {
    ext.Set(bits);
  } else {
    ext.Clear(bits);
  }
}

// Before switching over, the current mode bits are copied into the external pin register, one mode
// bit filling a four-bit field. Mode bits 0x4 and 0x10 together give 0xF0000 | 0xF0 = 0xF00F0.
void NANDHardwareAPI::ExtPinEnable(bool on) {
  CheckExtPinSupport();
  if (!on) {
    m_ModeReg.Clear(kModeExtPins);
    return;
  }
  const uint16_t mode = m_ModeReg.Read();
  uint32_t ext = 0;
  if (mode & 0x4) ext |= 0xF0000;
  if (mode & 0x8) ext |= 0xF;
  if (mode & 0x10) ext |= 0xF0;
  if (mode & 0x20) ext |= 0xF00;
  if (mode & 0x40) ext |= 0xF000;
  if (mode & 0x8000) ext |= 0xF00000;
  SmReg(SM_EXTPIN_OFS).Write(ext);
  // Must follow the write above: enabled earlier, the pins would show whatever the register held
  // before.
  m_ModeReg.Set(kModeExtPins);
}

// Called by the destructor, where an error from one of these steps is caught; the steps after it
// are then skipped.
void NANDHardwareAPI::RestoreHWDefaults() {
  LazyPhapiInit();
  theLM_Phapi.SetNandLegacyMode(false);
  theLM_Phapi.SetFPGAAccessWS(-1);
  if (m_host_p != nullptr) m_host_p->HwParamSet(0);
  m_NandCtrlReg.Clear(kNandDutCe);
  // The SM_ calls are made only for an FPGA that was accepted with the speed-up.
  if (m_bSpeedUp) {
    SM_ResetSwitchMask();
    SM_Clear();
  }
}

// ---- Bus cycles ----

void NANDHardwareAPI::AddrWriteSet(const uint16_t addr[4]) {
  // Each DUT's word is loaded into its own register first, so that one address cycle can deliver
  // four different addresses.
  for (int i = 0; i < 4; ++i) m_DutAddrReg[i].Write(addr[i]);
  // With every substitution bit set the FPGA puts each DUT's own address word on its bus.
  const uint16_t saved = m_AddrSubstReg.Read();
  m_AddrSubstReg.Write(0xFFFF);
  m_FpgaCtrlReg.Set(m_AleMask);
  // This write only produces the cycle; with substitution on, the 0 is replaced by the words
  // loaded above. It has to fall between setting and clearing ALE.
  m_GangPortReg.Write(0);
  m_FpgaCtrlReg.Clear(m_AleMask);
  // Put back once the cycle is over, so later gang writes reach all DUTs as the caller had
  // arranged.
  m_AddrSubstReg.Write(saved);
  for (int i = 0; i < 4; ++i) m_DutAddrReg[i].Write(0);
}

// Every element is one gang-port write; a compare writes each element into the compare value
// and reads the gang port's mismatch mask.
void NANDHardwareAPI::DataWriteBuff8(const uint8_t* data, uint32_t n) {
  ForEachRun<false>(
      data, n, [this](const uint16_t* w, uint32_t c) { plat::BusWriteRun16(m_GangPortReg.Addr(), w, c); });
}

void NANDHardwareAPI::DataWriteBuff16(const uint8_t* data, uint32_t n) {
  // n counts 16-bit words, so the buffer must hold 2 * n bytes, high byte first.
  ForEachRun<true>(
      data, n, [this](const uint16_t* w, uint32_t c) { plat::BusWriteRun16(m_GangPortReg.Addr(), w, c); });
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* expect, uint32_t n) {
  uint16_t mask = 0;
  ForEachRun<false>(expect, n, [&](const uint16_t* w, uint32_t c) {
    // Masks of the stretches are combined, so a DUT that mismatched anywhere in the buffer keeps
    // its bit.
    mask = static_cast<uint16_t>(mask |
                                 plat::BusWriteReadRun16(m_CompValueReg.Addr(), m_GangPortReg.Addr(), w, c));
  });
  return mask;
}

uint16_t NANDHardwareAPI::DataCompareBuff16(const uint8_t* expect, uint32_t n) {
  uint16_t mask = 0;
  ForEachRun<true>(expect, n, [&](const uint16_t* w, uint32_t c) {
    mask = static_cast<uint16_t>(mask |
                                 plat::BusWriteReadRun16(m_CompValueReg.Addr(), m_GangPortReg.Addr(), w, c));
  });
  return mask;
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* expect, uint32_t n, int allowed,
                                           uint32_t firstFail[4]) {
  return CompareCount<false>(expect, n, allowed, firstFail);
}

uint16_t NANDHardwareAPI::DataCompareBuff16(const uint8_t* expect, uint32_t n, int allowed,
                                            uint32_t firstFail[4]) {
  return CompareCount<true>(expect, n, allowed, firstFail);
}

// Compares one element at a time, because bit errors have to be counted per DUT. The gang port
// tells which DUTs differ, and only those are read individually through their own data registers.
template <bool kWide>
uint16_t NANDHardwareAPI::CompareCount(const uint8_t* expect, uint32_t n, int allowed,
                                       uint32_t firstFail[4]) {
  if (firstFail != nullptr) {
    // A DUT that passes keeps 0 here. The returned mask, not this array, tells which DUTs failed.
    for (int i = 0; i < 4; ++i) firstFail[i] = 0;
  }
  // A negative tolerance tolerates nothing, like 0.
  const uint32_t limit = allowed < 0 ? 0u : static_cast<uint32_t>(allowed);
  constexpr uint16_t kBits = kWide ? 0xFFFF : 0xFF;
  uint32_t count[4] = {0, 0, 0, 0};
  uint16_t failed = 0;
  ForEachElem<kWide>(expect, n, [&](uint32_t k, uint16_t exp) {
    m_CompValueReg.Write(exp);
    const uint16_t mis = m_GangPortReg.Read();
    for (int i = 0; i < 4; ++i) {
      // Only DUTs that mismatched and are still within the tolerance are looked at.
      if ((mis & (1u << i)) == 0 || count[i] > limit) continue;
      // The exclusive-or leaves the wrong bits, and the mask drops the upper byte on narrow
      // devices. Expected 0xF0 and read 0xF1 count as one error.
      const uint16_t diff = static_cast<uint16_t>((m_DutDataReg[i].Read() ^ exp) & kBits);
      count[i] += static_cast<uint32_t>(std::popcount(diff));
      // A mismatch the FPGA saw but whose bit errors read as 0 is still a failure.
      const bool unexplained = diff == 0;
      // Errors add up over the whole buffer. With 2 allowed, one wrong bit in element 3 passes,
      // and two more in element 9 bring the count to 3, so the DUT fails at element 9.
      if (count[i] > limit || unexplained) {
        failed = static_cast<uint16_t>(failed | (1u << i));
        if (firstFail != nullptr) {
          const uint32_t shown = count[i] > 255 ? 255u : count[i];
          // The element index takes the low 24 bits and the error count, capped at 255, the top
          // byte: 5 errors at element 0x210 give 0x05000210. It is written once per DUT, since a
          // failed DUT is skipped from then on.
          firstFail[i] = (k & 0x00FFFFFFu) | (shown << 24);
        }
        if (unexplained) count[i] = limit + 1;  // counted no further, like a DUT beyond its tolerance
      }
    }
  });
  return failed;
}
