// Helpers shared by the source files of the standard NAND algorithm: socket masks, poll counts,
// raised errors and event-log lines, the guards that set sockets aside or give host buffers and
// FPGA state back on every way out of a scope, the read sequence of one page and the walks over
// the dies of a block and the blocks of a die. Internal to stdnand/: not part of the module's
// interface.
#pragma once

#include <cstdint>
#include <string>

#include "stdnand/StdNand.h"

namespace stdnand_internal {

constexpr uint32_t kNoBlock = BadBlockMgr::NO_BLOCK;
constexpr uint8_t kAllDuts = 0xFF;  // a DUT mask that keeps every DUT
constexpr uint8_t kDutBits = 0x0F;  // the four DUT bits of a mask

// The active DUTs as the host has them (bits 0..3).
uint8_t ActiveDuts();

// The host's socket number of DUT index dut (0..3).
uint16_t SocketOf(uint32_t dut);

// "1, " for socket 1 (DUT 4, bit 0x8) up to "4, " for socket 4 (DUT 1, bit 0x1).
std::string SocketList(uint16_t mask);

// A time-out in polls as the busy wait's count (limited to the largest int).
int PollCount(uint32_t timeout);

// Raises through the host; without one (every constructor refusal, before the object has a host)
// through the module's no-host path, which throws ModuleError. file names the raising file (inside
// StdNand's members a file's own name is kSrcFile: the base class has a kFile of its own).
[[noreturn]] void RaiseVia(FlashProgAPI* host, uint32_t code, uint16_t line, const char* file,
                           const char* text);

// Raises "Initialization failed" (from file) unless the scheme and the NAND bus layer are ready.
void RequireReady(const StdNand& a, const char* file);

// One formatted line (up to 255 characters) into the host's event log.
void EvtLogf(FlashProgAPI* host, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether the processor must clock every cycle: the device forces the standard path, or the FPGA
// has no state machine.
bool ForcedStandard(const StdNand& a);

// The DUTs whose physical block is unmapped or outside the device: nothing may be addressed there.
uint8_t InvalidBlockDuts(const StdNand& a, const uint32_t* phys);

// The active DUTs of logical block blk that InvalidBlockDuts names, each time noted in the debug
// output of `who` (the operation's name).
uint8_t InvalidActiveDuts(const StdNand& a, const uint32_t* phys, uint32_t blk, const char* who);

// The DUTs in which physical block blk is listed bad.
uint8_t BadBlockDuts(StdNand& a, uint32_t blk);

// The physical blocks of die `die`, bounded by the device: the die table's range, or the whole
// device without a table.
void DieBlockRange(const StdNand& a, uint32_t die, uint32_t& first, uint32_t& last);

// Host's current-operation codes: a program with its verify, and a read-back job.
constexpr uint32_t kOpProgramAndVerify = ProgAPI::HOST_OP_VERIFY_AFTER_PROGRAM;
constexpr uint32_t kOpReadBack = ProgAPI::HOST_OP_READ;

// The host's current operation code (0 when it has none).
uint32_t CurrentOp(FlashProgAPI* host);

// The value the gang compare last expected, from the host's compare-value register.
uint16_t CompareValueGet(FlashProgAPI* host);

// True when the pre-program pass of this power cycle has already programmed logical block blk.
bool PreProgrammed(StdNand& a, uint32_t blk);

// The image must not mark the block bad on the pages that carry the marks: checks page `page` of
// logical block blk when it is one of them (not once the call has programmed).
void CheckPageMark(StdNand& a, uint32_t words, uint8_t* data[4], StdNand::DATA_MODE_E mode, uint32_t blk,
                   uint32_t page);

// The page and block allowances of a block: the page allowance is the smaller of the setting and
// the scheme's per-sector value (the scheme's -1 is no limit); each DUT starts the block with the
// scheme's block allowance.
void SetBlockAllowances(StdNand& a, uint32_t blk);

// Words of a page that take part in the compare: a device that corrects its own spare area
// (on-chip ECC expected in the block) is compared over its main area only.
uint32_t CompareWords(StdNand& a, uint32_t blk, uint32_t words);

// "Verify Level": how many of the first pages of every block are verified, at least one.
uint32_t VerifyPagesPerBlock(const StdNand& a);

// Collects the compare the state machine owes for page `page` of logical block blk and fails the
// DUTs beyond their tolerance: 0 to go on, or the verify failure code.
uint32_t CollectPageCompare(StdNand& a, FlashProgAPI* host, uint32_t blk, uint32_t page);

// A socket whose block the scheme left unmapped, or put outside the device, gets nothing of the
// block: for a program, the outstanding status of those sockets is collected before they are set
// aside (FAILED when it fails); NONE_LEFT when no socket is left for the block.
class DutRestriction;
enum class BLOCK_DUTS_E { GO_ON, NONE_LEFT, FAILED };
BLOCK_DUTS_E KeepValidProgramDuts(StdNand& a, DutRestriction& blockDuts, uint32_t* phys, uint32_t blk,
                                  const char* who);
// For a read or a compare: sets those sockets aside; answers whether any socket is left.
bool KeepValidDuts(StdNand& a, DutRestriction& blockDuts, const uint32_t* phys, uint32_t blk,
                   const char* who);

// The page stride the scheme reads images with: its own page size, or the device's page bytes.
uint32_t SchemePageStride(const StdNand& a);

// The window a scheme's page-data query expects for page 0 of logical block `block`: `bytes` of
// `buffer`, standing at the block's byte offset in the image (block x pages per block x stride),
// `count` blocks long, page_mode 1.
ImagePageInfo PseudoWindowAt(const StdNand& a, uint8_t* buffer, uint32_t bytes, uint32_t block,
                             uint32_t count, uint32_t stride);

// The read sequence of one page on every active DUT (each at its own block phys[i]): the devices
// leave it with the page ready for data output from column 0. 0 ok, 1 failure (no socket left).
uint32_t ReadPageSequence(StdNand& a, uint32_t blk, uint32_t* phys, uint32_t page);
// The same read sequence with external interrupts masked where the device asks for it (flags C).
uint32_t ReadPage(StdNand& a, uint32_t blk, uint32_t* phys, uint32_t page);

// Where logical block blk lies in each DUT: its physical block, its block within its die and its
// die. A DUT whose block the scheme does not map keeps `unmapped` as its physical block.
struct BlockPlace {
  BlockPlace(StdNand& a, uint32_t blk, uint32_t unmapped = kNoBlock)
      : phys{unmapped, unmapped, unmapped, unmapped} {
    a.BlockNumTranslate(blk, phys, dieBlocks, dieOf);
  }
  uint32_t phys[4];
  uint32_t dieBlocks[4] = {};
  uint32_t dieOf[4] = {};
};

// Runs f() on each die of a block (dieOf: each DUT's die) that holds it and can be selected,
// after selecting it, until f answers non-zero; answers that, or 0.
template <typename F>
uint32_t ForEachBlockDie(StdNand& a, uint32_t dies, uint32_t* dieOf, F&& f) {
  for (uint32_t j = 0; j < dies; ++j) {
    if (!a.CheckDieExist(j, dieOf) || !a.SwitchToDie(j, dieOf)) continue;
    const uint32_t r = f();
    if (r != 0) return r;
  }
  return 0;
}

// Sets DUTs aside (SetDutsState) for a page or a block and brings exactly those back at the end,
// also when an error leaves early. DUTs set aside by others (another die) stay aside.
class DutRestriction {
 public:
  explicit DutRestriction(StdNand& a) : m_alg(a) {}
  ~DutRestriction();
  DutRestriction(const DutRestriction&) = delete;
  DutRestriction& operator=(const DutRestriction&) = delete;

  // Keeps only the DUTs of `keep` active; answers whether any DUT is left.
  bool Keep(uint8_t keep);
  void Restore();

 private:
  StdNand& m_alg;
  uint8_t m_restore = 0;
  bool m_set = false;
};

// DUTs taken out of the job through the host (state DISABLED) and given back (ACTIVE) by Restore
// or at the end of the scope, also when an error leaves early. Only DUTs that were active are
// taken out; the dies' parking (SetDutsState) never sees them, so it cannot bring them back early.
class DutsAside {
 public:
  explicit DutsAside(FlashProgAPI* host) : m_host_p(host) {}
  ~DutsAside();
  DutsAside(const DutsAside&) = delete;
  DutsAside& operator=(const DutsAside&) = delete;

  void Add(uint8_t duts);
  void Restore();
  // Whether any DUT was taken out (also after it came back).
  bool Taken() const { return m_bTaken; }

 private:
  FlashProgAPI* m_host_p;
  uint8_t m_Aside = 0;
  bool m_bTaken = false;
};

// One DUT alone for a step: the others are taken out (DisableAllDutsExcept) and come back
// (EnableDutsExcept) however the step ends.
class OnlyDut {
 public:
  OnlyDut(StdNand& alg, uint32_t dut) : m_alg(alg), m_dut(dut) { m_alg.DisableAllDutsExcept(m_dut, m_was); }
  ~OnlyDut();
  OnlyDut(const OnlyDut&) = delete;
  OnlyDut& operator=(const OnlyDut&) = delete;

 private:
  StdNand& m_alg;
  uint32_t m_dut;
  uint32_t m_was[4] = {};
};

// Leaves the state machine's switch masks reset when a block or a pass ends, also on an error.
class SwitchMaskReset {
 public:
  explicit SwitchMaskReset(NANDHardwareAPI* hw) : m_hw_p(hw) {}
  ~SwitchMaskReset();
  SwitchMaskReset(const SwitchMaskReset&) = delete;
  SwitchMaskReset& operator=(const SwitchMaskReset&) = delete;

 private:
  NANDHardwareAPI* m_hw_p;
};

// A host buffer given back when the scope ends: taken at construction, or later by Take.
class HostBuffer {
 public:
  HostBuffer() = default;
  HostBuffer(FlashProgAPI* host, uint32_t bytes) { Take(host, bytes); }
  ~HostBuffer();
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;

  // Asks the host for `bytes` (a buffer takes once); answers the buffer, null when refused.
  uint8_t* Take(FlashProgAPI* host, uint32_t bytes);
  uint8_t* Get() const { return static_cast<uint8_t*>(m_buf_p); }
  uint16_t* Words() const { return static_cast<uint16_t*>(m_buf_p); }

 private:
  FlashProgAPI* m_host_p = nullptr;
  void* m_buf_p = nullptr;
};

}  // namespace stdnand_internal
