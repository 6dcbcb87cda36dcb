/*
 * Connects the module to the controller board and to the host that owns it. Registering a host
 * triggers Initialize, which asks the host for register addresses, finds out which chip select
 * carries the FPGA and then runs the start-up callbacks. The free functions near the end run
 * Initialize on demand through LazyInit, except fc_printf and the allocation list. Errors leave
 * through the host when there is one and as a ModuleError otherwise, and register access through
 * the helpers does nothing until addresses are known.
 */
#include "hwapi/LM_Phapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "hwapi/BufPool.h"
#include "platform/bus/Bus.h"
#include "platform/ose/ose.h"

namespace {

constexpr const char* kFile = "hwapi/LM_Phapi";

// The processor's memory controller: internal memory map base in special-purpose register 638,
// base register n at +0x100 + 8n, option register n at +0x104 + 8n.
constexpr uint32_t kSprImmr = 638;
constexpr uint32_t kFpgaBase = 0xFA400000u;
constexpr uint32_t kBaseMask = 0xFFF00000u;
constexpr uint32_t kWsShift = 4;
constexpr uint32_t kWsMask = 0xF0u;
constexpr uint32_t kOrPatchBit = 0x8000u;

// The upper half of the special-purpose register is the base of the memory map; the lower half is
// no part of the address and is masked off.
plat::BusAddr ImmrGet() {
  return plat::SprRead(kSprImmr) & 0xFFFF0000u;
}
plat::BusAddr BrAddr(int n) {
  return ImmrGet() + 0x100u + 8u * static_cast<uint32_t>(n);
}
plat::BusAddr OrAddr(int n) {
  return ImmrGet() + 0x104u + 8u * static_cast<uint32_t>(n);
}

// Mode register bits.
constexpr uint16_t kModeSingleSkt = 0x200;
constexpr uint16_t kModeGngWs = 0x80;
constexpr uint16_t kModeOscEnable = 0x1000;
// DUT/socket register bits.
constexpr uint16_t kDutActiveMask = 0xF000;
constexpr int kDutActiveShift = 12;
constexpr uint16_t kDutReadMask = 0x0300;
constexpr int kDutReadShift = 8;
constexpr uint16_t kDutByteSwap = 0x800;
// NAND control register bits.
constexpr uint16_t kNandLegacy = 0x10;
constexpr uint16_t kNandAddrShift = 0x2;
constexpr uint16_t kNand32BitShift = 0x400;
// Scope-trigger register.
constexpr uint16_t kScopeBit = 0x80;
// I/O control and oscillator registers.
constexpr uint32_t kIoOscOff = 0x80000000u;
constexpr uint32_t kOscFreqMask = 0x00FF0000u;
constexpr int kOscFreqShift = 16;

constexpr size_t kEvtLogPiece = 85;
constexpr uint32_t kWrapMs = 4294967;  // 2^32 microseconds in milliseconds

// Register helpers that do nothing before the registers are known (no host yet): reads answer 0.
template <typename T>
T Rd(const plat::Reg<T>& r) {
  return r.IsNull() ? T{0} : r.Read();
}
template <typename T>
void SetBits(const plat::Reg<T>& r, T bits, bool on) {
  if (r.IsNull()) return;
  if (on) {
    r.Set(bits);
  } else {
    r.Clear(bits);
  }
}

void (*g_InitializeCallBacks[LM_Phapi::kMaxInitCallbacks])() = {};
int g_nNumInitCB = 0;

struct MallocEntry {
  void* p;
  int line;
  char file[100];
};
// Constant initialisation lets static initialisers elsewhere add entries before this file's own
// dynamic initialisation would have run.
constinit std::vector<MallocEntry> g_MallocInfo;

char g_fcBuf[1000];

// State of ClockMS: the last microsecond reading, and the milliseconds gathered from counter wraps
// so far.
uint32_t g_ClockLastUs = 0;
uint32_t g_ClockWrapMs = 0;

// Without a host Initialize returns with the flag still false, so later calls simply try again.
void LazyInit() {
  if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
}

}  // namespace

bool LM_Phapi::m_initialized = false;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;

// Constant-initialised, so that code running from other static initialisers finds it ready.
constinit LM_Phapi theLM_Phapi;

void LM_Phapi::Initialize() {
  FlashProgAPI* host = m_flashapi_p;
  if (host == nullptr) return;

  m_DutSelReg = plat::Reg16(host->ResourceAddrGet(HOST_RES_DUT_SELECT));
  m_ModeReg = plat::Reg16(host->ResourceAddrGet(HOST_RES_MODE));
  m_NandCtrlReg = plat::Reg16(host->ResourceAddrGet(HOST_RES_NAND_CTRL));
  m_FpgaVerReg = plat::Reg32(host->ResourceAddrGet(HOST_RES_FPGA_VERSION));
  // The scope register has no host resource of its own here; it lies at offset 0xC of the 64 KB
  // region holding the DUT select register. A select register at 0xFA400012 would give 0xFA40000C.
  m_ScopeReg = plat::Reg16((m_DutSelReg.Addr() & 0xFFFF0000u) | 0xCu);
  m_SinglePort = host->SinglePortAddrGet();
  m_GangPort = host->GangPortAddrGet();
  m_CompValue = host->CompareValueAddrGet();
  m_CompMask = host->CompareMaskAddrGet();
  m_IoCtrlReg = plat::Reg32(host->ResourceAddrGet(HOST_RES_IO_CTRL));
  m_OscReg = plat::Reg32(host->ResourceAddrGet(HOST_RES_OSC_TIMING));

  // Only the top 12 bits of the base register are compared, so its low control bits do not matter:
  // 0xFA400801 still matches. Chip select 3 is tried first and wins if both match.
  if ((plat::BusRead32(BrAddr(3)) & kBaseMask) == kFpgaBase) {
    m_BoardType = BOARD_FPGA_CS3;
    // The wait states sit in bits 4 to 7 of the option register. A low byte of 0x84 gives 0x80 >>
    // 4 = 8, which SetFPGAAccessWS(-1) later restores.
    m_DefaultWS = static_cast<int>((plat::BusRead32(OrAddr(3)) & kWsMask) >> kWsShift);
  } else if ((plat::BusRead32(BrAddr(0)) & kBaseMask) == kFpgaBase) {
    m_BoardType = BOARD_FPGA_CS0;
    m_DefaultWS = static_cast<int>((plat::BusRead32(OrAddr(0)) & kWsMask) >> kWsShift);
  } else {
    m_BoardType = BOARD_UNKNOWN;
    // Raised before m_initialized is set, so the object still counts as uninitialised afterwards
    // and the next lazy call repeats the detection.
    ExceptionThrow(EXC_BOARD_TYPE, __LINE__, kFile, "unable to determine Controller Board type");
  }

  uint32_t debug = 0;
  m_bDebugToEvtLog = host->SFValueGet("Debug Messages in Eventlog", &debug) && debug != 0;

  SocketFailStatusClear();
  // Set before the callbacks run: a callback that uses one of the lazy services would otherwise
  // enter Initialize again.
  m_initialized = true;

  for (int i = 0; i < g_nNumInitCB; ++i) {
    ose::dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
    if (g_InitializeCallBacks[i] != nullptr) g_InitializeCallBacks[i]();
  }
}

// Once the object is initialised, a further call replaces only the host pointer and does not look
// up the registers again.
void LM_Phapi::LMRegisterAPI(FlashProgAPI* p) {
  if (p == nullptr) return;
  m_flashapi_p = p;
  if (!m_initialized) theLM_Phapi.Initialize();
}

void LM_Phapi::RegisterAPI(BadBlockMgr* p) {
  m_BBMgr_p = p;
}

// Needs a detected board, because the board type decides which option register is changed. The
// other bits of that register are kept: 5 wait states turn a low byte of 0x84 into 0x54.
void LM_Phapi::SetFPGAAccessWS(int ws) {
  if (m_BoardType == BOARD_UNKNOWN)
    ExceptionThrow(EXC_BOARD_TYPE, __LINE__, kFile, "unknown Controller Board type");
  if (ws == -1) ws = m_DefaultWS;
  if (ws < 0 || ws > 15) ExceptionThrow(EXC_ARG_RANGE, __LINE__, kFile, nullptr);

  plat::BusAddr orAddr = OrAddr(m_BoardType == BOARD_FPGA_CS3 ? 3 : 0);
  uint32_t v = plat::BusRead32(orAddr);
  v = (v & ~kWsMask) | (static_cast<uint32_t>(ws) << kWsShift);
  // The extra bit is cleared only on chip select 3 and goes out in the same write as the wait
  // states.
  if (m_BoardType == BOARD_FPGA_CS3 && (v & kOrPatchBit) != 0) {
    ose::dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
    v &= ~kOrPatchBit;
  }
  plat::BusWrite32(orAddr, v);
}

uint32_t LM_Phapi::FPGAVerGet() {
  return Rd(m_FpgaVerReg) & 0xFFFFu;
}

uint16_t LM_Phapi::ActiveDUTMaskGet() {
  return static_cast<uint16_t>((Rd(m_DutSelReg) & kDutActiveMask) >> kDutActiveShift);
}

// Sockets are numbered in the opposite direction to DUTs, so the four bits are mirrored: DUT mask
// 0x1 gives socket mask 0x8, and 0x3 gives 0xC.
uint16_t LM_Phapi::ActiveSocketMaskGet() {
  uint16_t dut = ActiveDUTMaskGet();
  uint16_t skt = 0;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if ((dut & (1u << i)) != 0) skt = static_cast<uint16_t>(skt | (1u << (MAX_SOCKET_NUM - 1 - i)));
  }
  return skt;
}

// The register field counts from 0 and the result from 1: a field of 0x0200 reads as DUT 3. The
// return value tells whether single-socket mode is on; the number is stored in either mode.
bool LM_Phapi::ActiveReadDUTGet(uint16_t* dut) {
  if (dut != nullptr) *dut = static_cast<uint16_t>(((Rd(m_DutSelReg) & kDutReadMask) >> kDutReadShift) + 1);
  return (Rd(m_ModeReg) & kModeSingleSkt) != 0;
}

// Mirrors the number as ActiveSocketMaskGet mirrors the mask: 5 - dut, so DUT 1 is socket 4 and
// DUT 4 is socket 1.
bool LM_Phapi::ActiveReadSocketGet(uint16_t* socket) {
  uint16_t dut = 0;
  bool single = ActiveReadDUTGet(&dut);
  if (socket != nullptr) *socket = static_cast<uint16_t>(MAX_SOCKET_NUM + 1 - dut);
  return single;
}

// One mask bit per DUT, moved to bits 12 to 15: mask 0x5 becomes 0x5000. The range check comes
// before the mode bit is touched, so a refused mask changes nothing.
void LM_Phapi::SetGangSktMode(uint16_t mask) {
  if (mask >= 16) ExceptionThrow(EXC_ARG_RANGE, __LINE__, kFile, nullptr);
  SetBits(m_ModeReg, kModeSingleSkt, false);
  if (m_DutSelReg.IsNull()) return;
  m_DutSelReg.Assign(kDutActiveMask, static_cast<uint16_t>(mask << kDutActiveShift));
}

// DUTs count from 1 here, and 0 leaves none active with the read field at 0. DUT 3 sets active bit
// 0x4000 and read field 0x0200, together 0x4200.
void LM_Phapi::SetSingleSktMode(uint16_t dut) {
  if (dut >= 5) ExceptionThrow(EXC_ARG_RANGE, __LINE__, kFile, nullptr);
  SetBits(m_ModeReg, kModeSingleSkt, true);
  if (m_DutSelReg.IsNull()) return;
  // Only the active and read fields are cleared; the byte-swap bit 0x800 in the same register
  // survives.
  uint16_t v = static_cast<uint16_t>(m_DutSelReg.Read() & ~(kDutActiveMask | kDutReadMask) & 0xFFFF);
  if (dut >= 1) v = static_cast<uint16_t>(v | (1u << (11 + dut)) | ((dut - 1u) << kDutReadShift));
  m_DutSelReg.Write(v);
}

void LM_Phapi::SetNandLegacyMode(bool on) {
  SetBits(m_NandCtrlReg, kNandLegacy, on);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
  SetBits(m_DutSelReg, kDutByteSwap, on);
}

// The shift bit is set when `on` equals the current byte-swap state and cleared when they differ.
// The result therefore depends on the swap bit at the time of the call, and EnableHWByteSwap has
// to come first.
void LM_Phapi::EnableAddressShift(bool on) {
  bool swap = (Rd(m_DutSelReg) & kDutByteSwap) != 0;
  SetBits(m_NandCtrlReg, kNandAddrShift, swap == on);
}

// Mode 1 sets the 32-bit shift, mode 0 the ordinary one, and other values leave both off. Both
// bits change in a single write, so they are never set together in between.
void LM_Phapi::Set32BitAddressShift(int mode) {
  if (m_NandCtrlReg.IsNull()) return;
  uint16_t v = static_cast<uint16_t>(m_NandCtrlReg.Read() & ~(kNandAddrShift | kNand32BitShift) & 0xFFFF);
  if (mode == 1) v = static_cast<uint16_t>(v | kNand32BitShift);
  if (mode == 0) v = static_cast<uint16_t>(v | kNandAddrShift);
  m_NandCtrlReg.Write(v);
}

void LM_Phapi::SetGNGWSBit(bool on) {
  SetBits(m_ModeReg, kModeGngWs, on);
}

void LM_Phapi::ScopePinSet(bool on) {
  SetBits(m_ScopeReg, kScopeBit, on);
}

// Switching on clears the off bit and sets the frequency before the enable bit, so the oscillator
// is enabled with its final setting. Switching off runs in the reverse order. The frequency code
// goes to bits 16 to 23, so code 3 becomes 0x00030000.
void LM_Phapi::OSC_Control_A31(bool on, OSC_FREQ_E freq) {
  if (on) {
    SetBits(m_IoCtrlReg, kIoOscOff, false);
    if (!m_OscReg.IsNull()) m_OscReg.Assign(kOscFreqMask, static_cast<uint32_t>(freq) << kOscFreqShift);
    SetBits(m_ModeReg, kModeOscEnable, true);
  } else {
    SetBits(m_ModeReg, kModeOscEnable, false);
    SetBits(m_IoCtrlReg, kIoOscOff, true);
  }
}

void LM_Phapi::SocketFailStatusSet(DEV_OP_E op, uint8_t dutMask, uint64_t value) {
  // Only the four DUT bits name records; higher bits carry nothing here.
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if ((dutMask & (1u << i)) != 0) m_FailRec[i] = {op, value};
  }
}

// ExcErrorMsg does not return, so an index outside 0..3 never reaches the array.
void LM_Phapi::SocketFailStatusGet(int dut, DEV_OP_E& op, uint64_t& value) {
  if (dut < 0) ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: nDUT>=0");
  if (dut > MAX_SOCKET_NUM - 1)
    ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
  op = m_FailRec[dut].op;
  value = m_FailRec[dut].value;
}

void LM_Phapi::SocketFailStatusClear() {
  for (FailRecord& r : m_FailRec) r = {AlgorithmTypes::DEV_OP_NONE, 0};
}

// Built on first use, so a static initialiser in another file can already draw blocks from it.
BufPool& LM_Phapi::Pool() {
  static BufPool pool(kPoolCapacity, alignof(std::max_align_t));
  return pool;
}

void* LM_Phapi::AlignedBufGet(uint32_t size) {
  return Pool().Get(size);
}

void LM_Phapi::AlignedBufFree(void* p) {
  Pool().Free(p);
}

void LM_Phapi::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
  if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionRaise(code, line, file, text);
  // Reached without a host, and also if the host's raise should come back, so the noreturn promise
  // holds either way.
  NoHostThrow(code, line, file, text);
}

void LM_Phapi::NoHostThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
  const char* f = file != nullptr ? file : "";
  if (text != nullptr) {
    ose::dbgprintf("Error at %s line %d: %s\n", f, line, text);
  } else {
    ose::dbgprintf("Error at %s line %d\n", f, line);
  }
  // The error object copies both strings, so a text in a local buffer, such as the one in
  // BufPool::Get, outlives the unwinding.
  throw ModuleError(code, line, file, text);
}

// The microsecond counter wraps after about 71.6 minutes, and a smaller reading than the last one
// counts as one wrap. It must therefore be called at least once per wrap period. After 4294967000,
// a reading of 5000 gives 5 + 4294967 = 4294972.
uint32_t LM_Phapi::ClockMS() {
  uint32_t now = ose::get_systime_us();
  if (now < g_ClockLastUs) g_ClockWrapMs += kWrapMs;
  g_ClockLastUs = now;
  return now / 1000u + g_ClockWrapMs;
}

// Initialize walks this table when it runs, so a callback has to be registered before that to be
// called. A full table drops the request with a debug line.
void LM_Phapi::InitCallbackSet(void (*cb)()) {
  if (g_nNumInitCB >= kMaxInitCallbacks) {
    ose::dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
    return;
  }
  g_InitializeCallBacks[g_nNumInitCB++] = cb;
}

void LM_Phapi::ResetForTests() {
  m_initialized = false;
  m_flashapi_p = nullptr;
  m_BBMgr_p = nullptr;
  Pool().Reset();
  for (auto& cb : g_InitializeCallBacks) cb = nullptr;
  g_nNumInitCB = 0;
  g_MallocInfo.clear();
  g_ClockLastUs = 0;
  g_ClockWrapMs = 0;
  // Assignment is deleted, so the object is destroyed and constructed again in the same storage;
  // references to it stay usable.
  theLM_Phapi.~LM_Phapi();
  new (&theLM_Phapi) LM_Phapi();
}

// ---- Services without an object pointer ----

void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* text) {
  LazyInit();
  LM_Phapi::ExceptionThrow(code, line, file, text);
}

int SysEvtChk() {
  LazyInit();
  return LM_Phapi::m_flashapi_p != nullptr ? LM_Phapi::m_flashapi_p->SysEvtPoll() : 0;
}

// Output longer than 999 characters is cut off. Unlike its neighbours it does not initialise
// lazily: before initialisation the text goes to the debug channel.
void fc_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(g_fcBuf, sizeof g_fcBuf, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (LM_Phapi::m_initialized && theLM_Phapi.DebugToEvtLog()) {
    Post2EvtLog(g_fcBuf);
  } else {
    ose::dbgwrite(g_fcBuf, std::strlen(g_fcBuf));
  }
}

uint16_t ActiveDUTMaskGet() {
  LazyInit();
  return theLM_Phapi.ActiveDUTMaskGet();
}

uint16_t ActiveSocketMaskGet() {
  LazyInit();
  return theLM_Phapi.ActiveSocketMaskGet();
}

void ScopePinSet(bool on) {
  LazyInit();
  theLM_Phapi.ScopePinSet(on);
}

plat::BusAddr SingleSktBaseAddrGet() {
  LazyInit();
  return theLM_Phapi.SingleSktBaseAddrGet();
}

plat::BusAddr GangSktBaseAddrGet() {
  LazyInit();
  return theLM_Phapi.GangSktBaseAddrGet();
}

namespace {

// One piece to the host's event log (after a lazy Initialize; without a host it goes nowhere).
void PostPiece(const char* p, size_t n) {
  LazyInit();
  if (LM_Phapi::m_flashapi_p == nullptr) return;
  // A piece is a slice of a longer text with no terminator of its own, and the host takes a C
  // string.
  std::string piece(p, n);
  LM_Phapi::m_flashapi_p->EvtLogPost(piece.c_str());
}

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

// Splits into lines first and then into pieces: "ab\n\ncd" is posted as "ab" and "cd", without the
// line ends.
void Post2EvtLog(const char* text) {
  if (text == nullptr) return;
  // The copy keeps the remaining pieces intact if the caller's buffer, for instance the static one
  // of fc_printf, is rewritten while posting.
  const std::string copy(text);
  const size_t len = copy.size();
  size_t pos = 0;
  while (pos < len) {
    // The segment ends at the first line feed; without one, at the first carriage return. A CR
    // standing before the LF that ends a segment stays in the segment.
    size_t end = copy.find('\n', pos);
    if (end == std::string::npos) end = copy.find('\r', pos);
    size_t next = len;
    if (end == std::string::npos) {
      end = len;
    } else {
      next = end;
      while (next < len && IsLineEnd(copy[next])) ++next;  // a run of line ends gives no empty lines
    }
    size_t p = pos;
    // A line of 200 characters goes out as 85, 85 and 30; one of exactly 85 is left whole for the
    // post below.
    while (end - p > kEvtLogPiece) {
      PostPiece(copy.data() + p, kEvtLogPiece);
      p += kEvtLogPiece;
    }
    if (end > p) PostPiece(copy.data() + p, end - p);
    pos = next;
  }
}

void AddMallocInfo(void* p, int line, const char* file) {
  MallocEntry e{p, line, {}};
  // Bounded copy that always leaves the name terminated.
  if (file != nullptr) std::snprintf(e.file, sizeof e.file, "%s", file);
  g_MallocInfo.push_back(e);
}

// Removes the first entry with this address; an address that was never added is ignored.
void RemoveMallocInfo(void* p) {
  for (auto it = g_MallocInfo.begin(); it != g_MallocInfo.end(); ++it) {
    if (it->p == p) {
      g_MallocInfo.erase(it);
      return;
    }
  }
}

void DumpMallocInfo() {
  ose::dbgprintf("DumpMallocInfo:\n");
  for (const MallocEntry& e : g_MallocInfo) ose::dbgprintf("MALLOC: p=%p, %s line %d\n", e.p, e.file, e.line);
}
