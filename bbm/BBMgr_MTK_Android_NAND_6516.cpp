#include "bbm/BBMgr_MTK_Android_NAND_6516.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_Android_NAND_6516";
}  // namespace

const char BBMgr_MTK6516::MARK[kMarkBytes] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

BBMgr_MTK6516::BBMgr_MTK6516(BB_SCHEME_CTOR_PARAMS) : BBMgr_RemarkFrame(BB_SCHEME_CTOR_ARGS) {}

BBMgr_MTK6516::~BBMgr_MTK6516() {
  for (uint8_t** buf : {&m_mark_page_p, &m_blank_page_p}) {
    try {
      if (*buf != nullptr) m_flashapi_p->MemBufFree(*buf);
    } catch (...) {
    }
    *buf = nullptr;
  }
}

void BBMgr_MTK6516::Initialize() {
  BBMgr_Skip::Initialize();
  uint32_t pos = kMarkPosFallback;
  if (!m_flashapi_p->SFValueGet(kSpecFuncMarkPos, &pos) || pos == kMarkPosDefault) pos = kMarkPosFallback;
  // The MARK text with the pair its swap reaches, and the list with its longest length, fit
  // into one page; so must the mark byte.
  if (m_page_sz_bytes < kMarkBytes + 1 || 4ull * m_blk_bad_max > m_page_sz_bytes)
    Raise(EXC_PARAMETER, __LINE__, kFile, "No Enough space for the BB table\n");
  if (uint64_t{m_mainarea_sz_bytes} + 2ull * pos >= m_page_sz_bytes)
    Raise(EXC_PARAMETER, __LINE__, kFile, "the value of 'BB: mark position' is over range!");
  m_mark_pos = pos;

  FrameBuffers(kFile);
  for (uint8_t** buf : {&m_mark_page_p, &m_blank_page_p}) {
    if (*buf == nullptr) *buf = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_sz_bytes));
    if (*buf == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the bad block map");
  }
  std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
  BuildMarkPage();

  m_remark_blk = static_cast<uint16_t>(NumBlocksProgGet() - 1);
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_remark_blk, true);
  m_flashapi_p->SectorSelApply();
  fc_printf("BBMgr_MTK6516::Initialize\n");
}

uint32_t BBMgr_MTK6516::ImagePartBlocks() const {
  const uint64_t reserved = uint64_t{m_blk_bad_max} + 1;
  return reserved < m_dev_blocks ? std::min(m_img_blocks, m_dev_blocks - static_cast<uint32_t>(reserved)) : 0;
}

uint32_t BBMgr_MTK6516::NumBlocksProgGet() {
  return ImagePartBlocks() + 1;
}

void BBMgr_MTK6516::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
  if (m_remark_blk != NO_REMARK_BLOCK && logical == m_remark_blk) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_dev_blocks - 1;
    return;
  }
  SkipWalk(logical, phys, start);
  // Block D - 1 belongs to the re-mark block: an image block that reaches it has no place.
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if ((active & (1u << d)) != 0 && uint64_t{phys[d]} + 1 >= m_dev_blocks)
      Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  }
}

void BBMgr_MTK6516::BuildMarkPage() {
  uint8_t* p = m_mark_page_p;
  std::memset(p, 0xFF, m_page_sz_bytes);
  std::memcpy(p, MARK, kMarkBytes);
  if (m_dev_word_size == 2) SwapBuff(p, kMarkBytes);
  p[m_mainarea_sz_bytes + 2 * m_mark_pos] = 0x00;
}

void BBMgr_MTK6516::BuildListPage(int dut) {
  uint8_t* p = m_page_buf_p[dut];
  if (p == nullptr) return;
  std::memset(p, 0x00, m_page_sz_bytes);
  const uint32_t n = std::min({m_bad_blk_cnt[dut], m_bad_blk_list_cap, m_blk_bad_max});
  for (uint32_t k = 0; k < n; ++k) plat::StoreBe32(p + 4 * k, m_bad_blk_list_p[dut][k].block);
}

bool BBMgr_MTK6516::BadBlocksReadNotify() {
  const bool stop = FrameBadBlocksReadNotify(MARK);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) BuildListPage(d);
  return stop;
}

void BBMgr_MTK6516::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                ImagePageInfo& ipi) {
  if (m_remark_blk == NO_REMARK_BLOCK || blk != m_remark_blk) {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  // The re-mark block's pages are the scheme's own; the image has no data for it.
  if (page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  const uint32_t last = m_pages_per_blk - 1;
  mode = DATA_MODE_COMMON;
  uint8_t* common = m_blank_page_p;
  if (page == 0 || page == 1 || page + 4 == m_pages_per_blk || page + 2 == m_pages_per_blk) {
    common = m_mark_page_p;
  } else if (page == last && m_bSetBBTable != 0) {
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_page_buf_p[d];
    return;
  }
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = common;
}

bool BBMgr_MTK6516::NeedBBMStyleErase() {
  return true;
}

BadBlockMgr* BBMgr_MTK6516::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK6516>(p);
}

BB_SCHEME_REGISTER(0xee, "MTK Android Nand Writer 6516", kFile, &BBMgr_MTK6516::Construct);
