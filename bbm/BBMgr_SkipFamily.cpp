#include "bbm/BBMgr_SkipFamily.h"

#include <algorithm>
#include <string>

namespace {
// Address of a refused required-good block in the socket's failure report: the block's device
// address word with 2048 added.
constexpr uint32_t kBlockAddrShift = 12;
constexpr uint32_t kRefusedBlockAddrAdd = 2048;
}  // namespace

// ---- BBMgr_SkipFamily ----

BBMgr_SkipFamily::BBMgr_SkipFamily(const Desc& desc, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_desc(desc) {}

BBMgr_SkipFamily::~BBMgr_SkipFamily() {
  fc_printf("%s", m_desc.dtor_text);
}

void BBMgr_SkipFamily::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  BlockNumTranslate(logical, phys, 0);
}

void BBMgr_SkipFamily::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
  SkipWalk(logical, phys, start);
  CheckTranslatedRange(phys, __LINE__, m_desc.file);
}

uint32_t BBMgr_SkipFamily::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

uint32_t BBMgr_SkipFamily::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_SkipFamily::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                   ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  mode = DATA_MODE_COMMON;
  if (blk != 0) return;
  const auto& empty = m_desc.block0_empty_pages;
  if (std::find(empty.begin(), empty.end(), page) == empty.end()) return;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
}

bool BBMgr_SkipFamily::HasSpecialBBmark() {
  return m_desc.special_mark;
}

uint16_t* BBMgr_SkipFamily::GetSpecialBBmark() {
  return m_desc.special_mark ? m_mark.Codes() : nullptr;
}

BBMarkDescriptor& BBMgr_SkipFamily::MarkList(uint32_t length) {
  if (m_mark.Exists() && m_mark.Length() == length) {
    m_mark.Clear();
  } else {
    m_mark.Create(m_flashapi_p, length, m_desc.file);
  }
  return m_mark;
}

void BBMgr_SkipFamily::RaiseWidth(uint16_t line, const char* text) const {
  Raise(EXC_PARAMETER, line, m_desc.file, text);
}

// ---- BBMgr_SkipRequiredGood ----

BBMgr_SkipRequiredGood::BBMgr_SkipRequiredGood(const Desc& desc, const Area& area, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipFamily(desc, BB_SCHEME_CTOR_ARGS),
      m_area(area),
      m_req_good_start(area.start),
      m_req_good_size(area.size) {}

void BBMgr_SkipRequiredGood::Initialize() {
  fc_printf("BBMgr_NettaroMP::Initialize ()\n");
  BadBlockMgr::Initialize();
  if (m_spare_size != kLargePageSpareWords) Raise(EXC_PARAMETER, __LINE__, m_desc.file, kLargePageOnly);

  if (m_area.from_settings) {
    // The base has checked that the same settings lie inside the device.
    uint32_t start = 0;
    uint32_t size = 0;
    if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &start))
      Raise(EXC_PARAMETER, __LINE__, m_desc.file,
            "Missed Special Feature 'Required good block area: Start block'");
    if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &size))
      Raise(EXC_PARAMETER, __LINE__, m_desc.file,
            "Missed Special Feature 'Required good block area: Number of blocks'");
    m_req_good_start = start;
    m_req_good_size = size;
    fc_printf("RequiredGood Block start=#%u, Number of Required good block=#%u\n", start, size);
  } else {
    m_req_good_start = m_area.start;
    m_req_good_size = m_area.size;
  }

  BBMarkDescriptor& mark = MarkList(m_spare_size);
  if (m_dev_word_size == 1) {
    for (uint32_t k : m_area.mark_bytes_x8) mark.Set(k, m_area.mark_code_x8);
  } else if (m_dev_word_size == 2) {
    mark.Set(0, BBMARK_CODE_WORD_ALL);
  } else {
    RaiseWidth(__LINE__);
  }
}

int BBMgr_SkipRequiredGood::ReportBadBlock(uint16_t dut_mask, uint32_t blk) {
  if (m_initialized == 0) ExcErrorMsg(EXC_ASSERT, __LINE__, m_desc.file, "not intialized");
  bool stop = false;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const uint16_t bit = static_cast<uint16_t>(1u << i);
    if ((dut_mask & bit) == 0) continue;
    if (blk < m_req_good_start || blk - m_req_good_start >= m_req_good_size) {
      BadBlockMgr::ReportBadBlock(bit, blk);
      continue;
    }
    ++m_bad_blk_found[i];
    fc_printf("%s::ReportBadBlock() ERROR:  badblk#%u found within the block#%u~#%u is not allowed\n",
              m_area.report_name, blk, m_req_good_start, m_req_good_start + m_req_good_size - 1);
    const uint32_t address = (blk << kBlockAddrShift) + kRefusedBlockAddrAdd;
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(bit), address, 0) == 0)
      stop = true;
  }
  return stop ? 1 : 0;
}

// ---- BBMgr_SkipFixedBlock0 ----

BBMgr_SkipFixedBlock0::BBMgr_SkipFixedBlock0(const Desc& desc, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_desc(desc) {}

BBMgr_SkipFixedBlock0::~BBMgr_SkipFixedBlock0() {
  fc_printf("%s", m_desc.dtor_text);
}

void BBMgr_SkipFixedBlock0::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
  if (logical == 0) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = 0;
    return;
  }
  SkipWalk(logical, phys, start);
  CheckTranslatedRange(phys, __LINE__, m_desc.file);
}

bool BBMgr_SkipFixedBlock0::BadBlocksReadNotify() {
  // Without the block-0 check, block 0 takes the image's first block whatever its state.
  return BaseBadBlockChecks(m_desc.check_block0);
}

bool BBMgr_SkipFixedBlock0::NeedBBMStyleErase() {
  return m_desc.bbm_style_erase;
}
