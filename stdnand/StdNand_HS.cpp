// The streaming (Hyper-Stream) program and verify path.
//
// On a streaming FPGA the host feeds the image into the FPGA's streaming page RAM itself: the
// module tells the host where the stream must stand (HSStreamCtrl: 1 query, 2 advance, 3 seek)
// and starts the streaming block's load, which brings the next page of the stream into the page
// RAM without the processor touching the data. The state machine then programs that page into
// every active socket, or reads the page back from every socket and compares it with it.
//
// The pass (PV_HS) runs like the state-machine pass, block by block: a stop request is honoured
// before each block, blocks the host does not select are left out, each logical block is
// translated into one physical block per socket, and the scheme gives the data of every page. The
// scheme stays the one that says what a page holds:
// - A page whose data (one buffer for all sockets) are the image's own bytes inside the host's
//   window is streamed: the stream is moved to the page's image offset when it is not there
//   already (HS_Seek), one page is loaded into one half of the page RAM, and the stream is
//   advanced past it.
// - A page the scheme makes itself (a table page, fill, a page with its own ECC) is copied into
//   the same half by the processor, as on the state-machine path; a page with data of its own
//   per socket is clocked by the processor.
// - The host may hand a window without data (beg_data_p null: it only streams). Then every page is
//   loaded from the stream at the scheme's page offset (logical page x the scheme's page stride),
//   copied out of the page RAM into a page buffer, and the scheme is asked through a pseudo window
//   over that buffer (CreatePseudoImagePageInfo); a page it answers with that buffer is then
//   programmed or compared straight from the page RAM.
// The halves of the page RAM and the two address-register sets alternate from page to page, so
// the next page is loaded while the state machine works on the last one. The result of a page is
// collected when the next one starts: the program status through GetProgResult, the compare
// through ProcessVerifyBitFail with the page, sector and block tolerances. Sockets fail through
// MisCompare and the others go on, so devices, reports and tolerance are those of the state-
// machine path. The result codes are the operation's own: program 0, 1 (stopped) or 6; verify
// 0, 1 or 11.
//
// The stream position: m_HSStreamPos is where the module knows the host's stream to stand (all
// ones: not known). Each pass starts from what the host's query answers; every seek and advance
// sets it to what the host answers. A seek or an advance the host refuses, or answers with
// another position, raises 689: the FPGA would load other bytes than the page's.
//
// The streaming block is set up once per pass: buffer address 0, no address wrap, one page per
// load; the current-buffer bit picks the half a load fills. Its page length register holds the
// length a load takes; it is rewritten only while the state machine is idle (the previous page
// collected first) and only when the length changes. As the scheme's page data pass through the
// processor's hands on both routes, the image's bad-block marks are checked as on the other paths.
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/Clock.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand_HS";

constexpr uint8_t CMD_PROGRAM = 0x80;
constexpr uint8_t CMD_PROGRAM_CONFIRM = 0x10;

// Host stream commands.
constexpr int HS_QUERY = 1;
constexpr int HS_ADVANCE = 2;
constexpr int HS_SEEK = 3;

constexpr uint32_t kPauseTurns = 10;
constexpr uint64_t kUnknownPos = ~uint64_t{0};
constexpr uint32_t kNoPage = 0xFFFFFFFFu;
constexpr uint32_t kNoPending = 0xFFFFFFFFu;

uint64_t WindowOffset(const ImagePageInfo& w) {
  return static_cast<uint64_t>(w.img_offset_hi) << 32 | w.img_offset;
}

// A pseudo window given back when the scope ends.
class PseudoWindow {
 public:
  explicit PseudoWindow(StdNand& a) : m_alg(a) {}
  ~PseudoWindow() { m_alg.DestroyPseudoImagePageInfo(m_p); }
  PseudoWindow(const PseudoWindow&) = delete;
  PseudoWindow& operator=(const PseudoWindow&) = delete;
  void Set(ImagePageInfo* p) { m_p = p; }
  ImagePageInfo* Get() const { return m_p; }

 private:
  StdNand& m_alg;
  ImagePageInfo* m_p = nullptr;
};

// One streaming pass: the state it keeps from page to page, and the page steps both operations
// share.
class StreamPass {
 public:
  StreamPass(StdNand& a, FlashProgAPI* host, ImagePageInfo& info)
      : m_a(a),
        m_info(info),
        m_hw_p(a.m_nand_hw_p),
        m_host_p(host),
        m_bytesPerWord(a.m_DataWidth > 8 ? 2 : 1),
        m_halfBytes(a.m_nand_hw_p->BRAMBytesGet()),
        m_dataless(info.beg_data_p == nullptr || info.end_data_p == nullptr),
        m_stride(SchemePageStride(a)),
        m_pseudo(a) {}

  // The streaming block's set-up, and the host's stream position. Without data in the window,
  // the page buffer and the pseudo window the scheme is asked through.
  void Begin() {
    m_hw_p->HS_MassStorageSetAddrWrapMode(0);
    m_hw_p->HS_MassStorageSetBRAMAddr(0);
    m_hw_p->SD_MassStorageSetNumPages(1);
    uint32_t state = 0;
    uint32_t extra = 0;
    uint64_t pos = 0;
    m_a.m_HSStreamPos = m_host_p->HSStreamCtrl(HS_QUERY, &state, &pos, &extra) ? pos : kUnknownPos;
    ose::dbgprintf("StdNand::PV_HS() stream at %" PRIu64 ", %u bytes left\n", pos,
                   static_cast<unsigned>(extra));
    if (!m_dataless) return;
    // A whole number of 32-bit words is copied out of the page RAM.
    m_loadBytes = (m_stride + 3) & ~3u;
    if (m_loadBytes > m_halfBytes)
      LM_Phapi::ExceptionThrow(EXC_ASSERT, __LINE__, kSrcFile, "assert failed: nBytes<=BRAM_SIZE");
    m_pageBuf_p = m_pageBuf.Take(m_host_p, m_loadBytes);
    if (m_pageBuf_p == nullptr)
      LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");
    m_pseudo.Set(m_a.CreatePseudoImagePageInfo(m_pageBuf_p, m_stride, 0, 1));
  }

  StreamPass(const StreamPass&) = delete;
  StreamPass& operator=(const StreamPass&) = delete;

  uint32_t ProgramBlock(uint32_t blk, uint32_t* phys);
  uint32_t VerifyBlock(uint32_t blk, uint32_t* phys, uint32_t pages);

 private:
  // Collects what the state machine owes for the previous page: 0, or the failure code.
  using Collect = std::function<uint32_t()>;
  struct Page {
    uint32_t words = 0;
    StdNand::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    bool inRam = false;  // the page is in its half of the page RAM already
  };

  uint32_t HalfOffset(bool second) const { return second ? m_halfBytes : 0; }
  uint32_t PageData(uint32_t blk, uint32_t page, Page& p, bool second, const Collect& collect);
  uint32_t PlaceData(Page& p, uint32_t bytes, bool second, const Collect& collect);
  uint32_t Load(uint64_t offset, uint32_t bytes, bool second, const Collect& collect);
  void Advance(uint32_t bytes);
  bool InWindow(const uint8_t* data, uint32_t bytes, uint64_t* offset) const;

  StdNand& m_a;
  ImagePageInfo& m_info;
  NANDHardwareAPI* m_hw_p;
  FlashProgAPI* m_host_p;
  uint32_t m_bytesPerWord;
  uint32_t m_halfBytes;
  bool m_dataless;
  uint32_t m_stride;
  uint32_t m_loadBytes = 0;
  uint32_t m_streamLen = 0;  // what the page length register holds (0: not set in this pass)
  HostBuffer m_pageBuf;
  uint8_t* m_pageBuf_p = nullptr;
  PseudoWindow m_pseudo;
};

bool StreamPass::InWindow(const uint8_t* data, uint32_t bytes, uint64_t* offset) const {
  if (m_dataless || data == nullptr || bytes == 0) return false;
  const uintptr_t beg = reinterpret_cast<uintptr_t>(m_info.beg_data_p);
  const uintptr_t end = reinterpret_cast<uintptr_t>(m_info.end_data_p);
  const uintptr_t p = reinterpret_cast<uintptr_t>(data);
  if (end < beg || p < beg || p > end || bytes - 1 > end - p) return false;
  *offset = WindowOffset(m_info) + (p - beg);
  return true;
}

void StreamPass::Advance(uint32_t bytes) {
  uint32_t state = 0;
  uint32_t extra = bytes;
  uint64_t pos = 0;
  const uint64_t want = m_a.m_HSStreamPos + bytes;
  if (!m_host_p->HSStreamCtrl(HS_ADVANCE, &state, &pos, &extra) || pos != want) {
    m_a.m_HSStreamPos = kUnknownPos;
    char text[64];
    std::snprintf(text, sizeof text, "HS stream advance to %" PRIu64 " failed", want);
    LM_Phapi::ExceptionThrow(EXC_STREAM_SEEK, __LINE__, kSrcFile, text);
  }
  m_a.m_HSStreamPos = pos;
}

// Loads `bytes` of the stream from image offset `offset` into one half of the page RAM.
uint32_t StreamPass::Load(uint64_t offset, uint32_t bytes, bool second, const Collect& collect) {
  if (bytes != m_streamLen) {
    // The length register is rewritten only while the state machine is idle.
    const uint32_t r = collect();
    if (r != 0) return r;
    m_hw_p->HS_StartOp(AlgorithmTypes::READ, bytes / m_bytesPerWord, HalfOffset(second), false, true, second);
    m_streamLen = bytes;
  }
  m_a.HS_Seek(offset);
  m_hw_p->SD_MassStorageLoad(second);
  m_hw_p->SD_MassStorageWaitDone();
  Advance(bytes);
  return 0;
}

// The scheme's data of one page. Without data in the window the page is first loaded from the
// stream at the scheme's page offset and shown to the scheme through the pseudo window.
uint32_t StreamPass::PageData(uint32_t blk, uint32_t page, Page& p, bool second, const Collect& collect) {
  p.words = m_a.m_bb_mgr_p->NumWordsProgPerPageGet(blk, page);
  if (!m_dataless) {
    m_a.m_bb_mgr_p->PageDataGet(blk, page, p.mode, p.data, m_info);
    return 0;
  }
  const uint64_t offset = (static_cast<uint64_t>(blk) * m_a.m_PagesPerBlk + page) * m_stride;
  const uint32_t r = Load(offset, m_loadBytes, second, collect);
  if (r != 0) return r;
  m_hw_p->HS_CopyBRAMBuffer(m_pageBuf_p, m_loadBytes, HalfOffset(second), false);
  ImagePageInfo& w = *m_pseudo.Get();
  w.img_offset = static_cast<uint32_t>(offset);
  w.img_offset_hi = static_cast<uint32_t>(offset >> 32);
  w.img_offset64 = offset;
  w.beg_sector = blk;
  m_a.m_bb_mgr_p->PageDataGet(blk, page, p.mode, p.data, w);
  p.inRam = p.mode != BadBlockMgr::DATA_MODE_PER_DUT && p.data[0] == m_pageBuf_p;
  return 0;
}

// Puts the common data of a page into its half of the page RAM: streamed where they are the
// image's own bytes, else copied by the processor.
uint32_t StreamPass::PlaceData(Page& p, uint32_t bytes, bool second, const Collect& collect) {
  if (p.inRam && bytes <= m_loadBytes) return 0;
  uint64_t offset = 0;
  if (InWindow(p.data[0], bytes, &offset)) return Load(offset, bytes, second, collect);
  m_hw_p->CopyData2BRAM(p.data[0], second, bytes);
  return 0;
}

uint32_t StreamPass::ProgramBlock(uint32_t blk, uint32_t* phys) {
  StdNand& a = m_a;
  // The free-page analysis reads the window's data (the streaming path is never taken while a
  // free-page setting is on; the analysis then does nothing).
  if (!m_dataless) a.CheckBlockFreePages(m_info, blk);

  DutRestriction blockDuts(a);
  const BLOCK_DUTS_E duts = KeepValidProgramDuts(a, blockDuts, phys, blk, "PV_HS");
  if (duts == BLOCK_DUTS_E::FAILED) return StdNand::ALG_RES_PROGRAM_FAIL;
  if (duts == BLOCK_DUTS_E::NONE_LEFT) return 0;

  SwitchMaskReset switchBack(m_hw_p);
  m_hw_p->SM_SetSwitchMask(2, 1);
  // The status the previous page still owes, before the length register or a socket changes.
  const Collect collect = [&a, blk, phys]() { return a.GetProgResult(blk, phys, 0); };

  bool second = false;
  const uint32_t timeout = a.m_DevParmsCopy.prog_timeout;
  uint32_t result = 0;
  for (uint32_t page = 0; page < a.m_PagesPerBlk && result == 0; ++page) {
    if (a.SkipPageAsFree(blk, page)) continue;
    Page p;
    result = PageData(blk, page, p, second, collect);
    if (result != 0) break;
    const uint8_t live = a.CheckDutlife(p.mode, p.data);
    if (live == 0) continue;
    CheckPageMark(a, p.words, p.data, p.mode, blk, page);

    uint32_t addr[5] = {};
    a.GenerateDevAddr(phys, page, addr);
    m_hw_p->SM_SetNandAddr(addr, second);
    const bool common = p.mode != BadBlockMgr::DATA_MODE_PER_DUT;
    if (common) {
      result = PlaceData(p, p.words * m_bytesPerWord, second, collect);
      if (result != 0) break;
    }

    result = a.GetProgResult(blk, phys, page);
    if (result != 0) break;

    DutRestriction pageDuts(a);
    if (live != kAllDuts && !pageDuts.Keep(live)) continue;

    const uint32_t address = StdNand::DeviceAddrCompute(blk, page);
    if (common) {
      a.CompareMaskSet(a.m_DataCompMask);
      m_hw_p->HS_StartOp(StdNand::PROGRAM, p.words, HalfOffset(second), false, false, second);
      a.m_ProgPendingAddr = address;
      a.m_bProgPendingSM = 1;
    } else {
      // Each socket its own data: the processor clocks the page.
      m_hw_p->SM_ResetSwitchMask();
      if (a.BlkAddSet(CMD_PROGRAM, false, blk, phys, page, timeout, false) != 0)
        return StdNand::ALG_RES_ADDR_FAIL;
      a.PageProgramSet(p.data, p.words);
      a.CommandWrite(CMD_PROGRAM_CONFIRM);
      plat::Pause(kPauseTurns);
      a.m_ProgPendingAddr = address;
      a.m_bProgPendingSM = 0;
      if (a.BusyWait(PollCount(timeout), StdNand::PROGRAM, address) != 0)
        result = StdNand::ALG_RES_PROGRAM_FAIL;
      m_hw_p->SM_SetSwitchMask(2, 1);
    }
    second = !second;
  }
  if (result != 0) return result;
  return a.GetProgResult(blk, phys, a.m_PagesPerBlk);
}

uint32_t StreamPass::VerifyBlock(uint32_t blk, uint32_t* phys, uint32_t pages) {
  StdNand& a = m_a;
  SetBlockAllowances(a, blk);

  DutRestriction blockDuts(a);
  if (!KeepValidDuts(a, blockDuts, phys, blk, "PV_HS")) return 0;

  uint32_t pending = kNoPage;  // the page whose compare the state machine still owes
  // Collects that compare and fails the DUTs beyond their tolerance.
  const Collect collect = [&a, &pending, blk, this]() -> uint32_t {
    if (pending == kNoPage) return 0;
    const uint32_t page = pending;
    pending = kNoPage;
    return CollectPageCompare(a, m_host_p, blk, page);
  };

  bool second = false;
  for (uint32_t page = 0; page < pages; ++page) {
    Page p;
    if (PageData(blk, page, p, second, collect) != 0) return StdNand::ALG_RES_VERIFY_FAIL;
    const uint8_t live = a.CheckDutlife(p.mode, p.data);
    if (live == 0) continue;
    const uint32_t compared = CompareWords(a, blk, p.words);
    const bool common = p.mode != BadBlockMgr::DATA_MODE_PER_DUT;

    uint32_t addr[5] = {};
    a.GenerateDevAddr(phys, page, addr);
    m_hw_p->SM_SetNandAddr(addr, second);
    if (common && PlaceData(p, compared * m_bytesPerWord, second, collect) != 0)
      return StdNand::ALG_RES_VERIFY_FAIL;

    if (collect() != 0) return StdNand::ALG_RES_VERIFY_FAIL;

    DutRestriction pageDuts(a);
    if (live != kAllDuts && !pageDuts.Keep(live)) continue;

    if (common) {
      a.CompareMaskSet(a.m_DataCompMask);
      m_hw_p->HS_StartOp(StdNand::VERIFY, compared, HalfOffset(second), true, false, second);
      pending = page;
    } else {
      // Each socket its own data: the processor reads the page and compares it.
      m_hw_p->SM_ResetSwitchMask();
      if (ReadPage(a, blk, phys, page) != 0) return StdNand::ALG_RES_ADDR_FAIL;
      if (a.PageVerifySet(blk, page, p.data, compared) != 0) return StdNand::ALG_RES_VERIFY_FAIL;
      m_hw_p->SM_SetSwitchMask(2, 1);
    }
    second = !second;
  }
  return collect();
}

}  // namespace

// ---- The pass ----

uint32_t StdNand::PV_HS(ImagePageInfo& info, DEV_OP_E op) {
  if (m_bb_mgr_p == nullptr || m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr || m_bSchemeReady == 0)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, "Initialization failed");
  if (op != PROGRAM && op != VERIFY)
    LM_Phapi::ExceptionThrow(EXC_ASSERT, __LINE__, kSrcFile, "assert failed: false");
  FlashProgAPI* host = m_FlashProgAPI_p;
  const bool program = op == PROGRAM;
  const uint64_t first = info.beg_sector;
  const uint64_t wanted = first + info.num_sectors;
  const uint64_t limit = !program && CurrentOp(host) == kOpReadBack ? m_bb_mgr_p->NumBlocksReadGet()
                                                                    : m_bb_mgr_p->NumBlocksProgGet();
  const uint64_t end = wanted < limit ? wanted : limit;
  ose::dbgprintf("StdNand::PV_HS() %s blk %d to %d\n", program ? "Program" : "Verify",
                 static_cast<int>(first), static_cast<int>(end) - 1);

  const uint32_t verifyPages = VerifyPagesPerBlock(*this);
  if (!program && verifyPages < m_PagesPerBlk) {
    ose::dbgprintf("StdNand::PV_HS() - Verifying %d device pages per device block\n",
                   static_cast<int>(verifyPages));
  }
  if (first >= end) return ALG_RES_PASS;
  if (!program && m_bVerifyAfterProg != 0 && CurrentOp(host) == kOpProgramAndVerify) {
    // The program pass compared every page as it went.
    ose::dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
    return ALG_RES_PASS;
  }

  const uint32_t failCode = program ? ALG_RES_PROGRAM_FAIL : ALG_RES_VERIFY_FAIL;
  uint32_t code = 0;
  m_ProgPendingAddr = kNoPending;
  if (ResetDevice() != 0) {
    if (!program) return ALG_RES_VERIFY_FAIL;
    code = ALG_RES_PROGRAM_FAIL;
  }
  CeSet(PIN_LEVEL_LOW);
  if (program) m_bProgrammedThisCall = 0;
  if (code == 0 && host->SysEvtPoll() != 0) {
    if (!program) return ALG_RES_STOPPED;
    code = ALG_RES_STOPPED;
  }

  {
    SwitchMaskReset switchBack(m_nand_hw_p);
    m_nand_hw_p->SM_Clear();
    if (program) {
      m_nand_hw_p->SM_SetInterleavedVerify(m_bVerifyAfterProg != 0);
    } else {
      m_nand_hw_p->SM_SetSwitchMask(2, 1);
    }
    CompareMaskSet(m_DataCompMask);
    StreamPass pass(*this, host, info);
    if (code == 0) pass.Begin();

    const uint32_t dies = DieCountGet();
    for (uint64_t b = first; b < end && code == 0; ++b) {
      const uint32_t blk = static_cast<uint32_t>(b);
      if (host->SysEvtPoll() != 0) {
        code = ALG_RES_STOPPED;
        break;
      }
      if (!host->SectorSelGet(SECT_SEL_PROGRAM, static_cast<uint32_t>(blk + m_SectorBase))) continue;
      if (program && PreProgrammed(*this, blk)) continue;
      uint32_t phys[4] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
      uint32_t dieBlocks[4] = {};
      uint32_t dieOf[4] = {};
      BlockNumTranslate(blk, phys, dieBlocks, dieOf);
      m_nand_hw_p->SM_ResetSwitchMask();
      SetChipECC(static_cast<uint8_t>(QueryExpOnChipECCState(blk)));
      if (!program) m_nand_hw_p->SM_SetSwitchMask(2, 1);
      for (uint32_t j = 0; j < dies; ++j) {
        if (!CheckDieExist(j, dieOf) || !SwitchToDie(j, dieOf)) continue;
        uint32_t r =
            program ? pass.ProgramBlock(blk, dieBlocks) : pass.VerifyBlock(blk, dieBlocks, verifyPages);
        // The next die's DUTs are others: what this die still owes is collected now.
        if (r == 0 && program && dies > 1) r = GetProgResult(blk, dieBlocks, m_PagesPerBlk);
        if (r != 0) {
          code = failCode;
          break;
        }
      }
    }
  }

  if (program && code == 0) code = ProgStatusCheck();
  m_ProgPendingAddr = kNoPending;
  if (ResetDevice() != 0) code = failCode;
  if (program && code == 0) m_bProgrammedThisCall = 1;
  return code;
}

void StdNand::HS_Seek(uint64_t position) {
  if (m_HSStreamPos == position) return;
  uint32_t state = 0;
  uint32_t extra = 0;
  uint64_t pos = position;
  if (!m_FlashProgAPI_p->HSStreamCtrl(HS_SEEK, &state, &pos, &extra) || pos != position) {
    m_HSStreamPos = kUnknownPos;
    char text[64];
    std::snprintf(text, sizeof text, "HS_Seek to %" PRIu64 " failed", position);
    LM_Phapi::ExceptionThrow(EXC_STREAM_SEEK, __LINE__, kSrcFile, text);
  }
  m_HSStreamPos = position;
}

// ---- Pseudo windows ----

ImagePageInfo* StdNand::CreatePseudoImagePageInfo(uint8_t* buffer, uint32_t bytes, uint32_t block,
                                                  uint32_t count) {
  if (buffer == nullptr || bytes == 0) LM_Phapi::ExceptionThrow(EXC_ARG_RANGE, __LINE__, kSrcFile, nullptr);
  ImagePageInfo* w = new (std::nothrow) ImagePageInfo{};
  if (w == nullptr) LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");
  // The window stands at the block's image offset in the scheme's page layout.
  *w = PseudoWindowAt(*this, buffer, bytes, block, count, SchemePageStride(*this));
  return w;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo* info) {
  delete info;
}
