#include "bbm/fs/BBMgr_FlashFxComposite.h"

#include <algorithm>
#include <string>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_FlashFxComposite";
constexpr uint8_t kCopySpare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
}  // namespace

BBMgr_FlashFxComposite::~BBMgr_FlashFxComposite() {
  // The pool gives blocks back newest first: the FlashFX scheme was built after the front one.
  if (m_fx_p != nullptr) m_fx_p->DeleteObj();
  if (m_front_p != nullptr) m_front_p->DeleteObj();
  m_fx_p = m_front_p = nullptr;
}

BadBlockMgr* BBMgr_FlashFxComposite::Construct(BB_SCHEME_PARAMS* p, int id) {
  BBQueryFn query = nullptr;
  if (!GetBBSchemeCallBack(id, &query))
    p->flashapi_p->ExceptionRaise(EXC_PARAMETER, __LINE__, kFile,
                                  TextFormat("%s ID=0x%2X", "Unsupported ", id).c_str());
  const char* name = nullptr;
  if (!BBSchemeGetName(query, &name) || name == nullptr)
    p->flashapi_p->ExceptionRaise(EXC_PARAMETER, __LINE__, kFile, "Error, BBM not contructed");
  p->flashapi_p->EvtLogPost((std::string("Bad blocking scheme = ") + name).c_str());
  BadBlockMgr* s = nullptr;
  if (!BBSchemeContruct(query, p, &s) || s == nullptr)
    p->flashapi_p->ExceptionRaise(EXC_PARAMETER, __LINE__, kFile, "Error, BBM not contructed");
  return s;
}

BadBlockMgr* BBMgr_FlashFxComposite::Build(int id, uint32_t dev, uint32_t img) {
  BB_SCHEME_PARAMS p{dev,
                     img,
                     m_pages_per_blk,
                     m_blk_bad_max,
                     m_page_size,
                     m_spare_size,
                     m_flashapi_p,
                     static_cast<uint8_t>(m_data_width),
                     m_die_area_start,
                     m_die_data_start,
                     m_dev_data_max,
                     m_die_area_end,
                     m_die_data_end};
  return Construct(&p, id);
}

void BBMgr_FlashFxComposite::Initialize() {
  fc_printf("%s::Initialize () m_dev_word_size = #%dByte\n", ClassName(), static_cast<int>(m_dev_word_size));
  BadBlockMgr::Initialize();
  if (m_mainarea_sz_bytes != 2048)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Only 2048 page devices supportted by this BBM now");
  ReadSettings();
  if (m_front_p == nullptr) m_front_p = Build(FrontId(), m_dev_blocks, m_img_blocks);
  if (m_fx_p == nullptr)
    m_fx_p = Build(kFlashFxId, m_dev_blocks - m_tail - m_fx_start, m_img_blocks - m_tail - m_fx_start);
  if (m_front_p == nullptr) Raise(EXC_PARAMETER, __LINE__, FileName(), FrontMissingText());
  if (m_fx_p == nullptr) Raise(EXC_PARAMETER, __LINE__, FileName(), "FX41 not contructed");
  for (BadBlockMgr* s : {m_front_p, m_fx_p}) {
    s->Initialize();
    s->NewImageDataNotify();
  }
  const uint32_t x = FlashFxEnd();
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, x - 2, true);
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, x - 1, true);
  m_flashapi_p->SectorSelApply();
}

uint32_t BBMgr_FlashFxComposite::NumBlocksProgGet() {
  if (m_fx_p == nullptr) return 0;  // not initialised: no sub-schemes yet
  return std::min({m_img_blocks, m_dev_blocks, FlashFxEnd()});
}

void BBMgr_FlashFxComposite::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = logical;
  if (logical < FrontEnd()) {
    m_front_p->BlockNumTranslate(logical, phys);
    return;
  }
  if (logical >= m_dev_blocks - m_tail)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "BlockNumTranslate() blk over range!");
  const uint32_t x = FlashFxEnd();
  const uint32_t blk = logical < x - 2 ? logical - m_offset : logical;
  m_fx_p->BlockNumTranslate(blk - m_fx_start, phys);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d)
    if (phys[d] != NO_BLOCK) phys[d] += m_fx_start;
  if (logical >= x - 2)
    fc_printf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(logical),
              static_cast<int>(phys[0]));
}

void BBMgr_FlashFxComposite::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                         ImagePageInfo& ipi) {
  if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk)
    Raise(EXC_BLOCK_RANGE, __LINE__, FileName(), nullptr);
  mode = DATA_MODE_COMMON;
  if (blk < FlashFxEnd() - 2 || page != 0) {
    m_front_p->PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  if (blk >= m_dev_blocks - m_tail)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "PageDataGet() block_num over range!");
  m_fx_p->PageDataGet(blk - m_fx_start, 0, mode, data, ipi);
  const int buffers = mode == DATA_MODE_PER_DUT ? MAX_SOCKET_NUM : 1;
  for (int d = 0; d < buffers; ++d) {
    if (data[d] == nullptr) continue;
    std::copy(kCopySpare, kCopySpare + sizeof kCopySpare, data[d] + m_mainarea_sz_bytes);
  }
}

void BBMgr_FlashFxComposite::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGetRead(blk, page, buf, ipi);
}

int BBMgr_FlashFxComposite::ReportBadBlock(uint16_t dut_mask, uint32_t blk) {
  BadBlockMgr::ReportBadBlock(dut_mask, blk);
  m_front_p->ReportBadBlock(dut_mask, blk);
  if (blk >= m_fx_start && blk < m_dev_blocks - m_tail) m_fx_p->ReportBadBlock(dut_mask, blk - m_fx_start);
  return 0;
}

void BBMgr_FlashFxComposite::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  m_front_p->NewDevicesNotify();
  m_fx_p->NewDevicesNotify();
}

bool BBMgr_FlashFxComposite::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  if (m_front_p->BadBlocksReadNotify()) return true;
  return m_fx_p->BadBlocksReadNotify();
}

int BBMgr_FlashFxComposite::QueryExpOnChipECCState(int blk) {
  return static_cast<uint32_t>(blk) < m_fx_start ? 0 : 0xF;
}
