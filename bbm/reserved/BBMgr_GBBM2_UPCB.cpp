#include "bbm/reserved/BBMgr_GBBM2_UPCB.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM2_UPCB";
constexpr const char* kLocationText[3] = {"m_LPCB_Location=0, Next block after UPCB#2",
                                          "m_LPCB_Location=1, Last block of device image",
                                          "m_LPCB_Location=2, Last block of device image (DLL handle)"};
}  // namespace

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_GBBM2_UPCB::kDesc = {
    .class_name = "BBMgr_GBBM2_UPCB",
    .file = kFile,
    .ctrl_blocks = 3,
    .map_limit = 127,
    .in_work_space = false,
    .os_settings = true,
    .eqrs = false,
    .part = PART_NONE,
    .part_count = COUNT_SETTING,
    .part_version = 0,
    .part_signature = "",
    .max_page_index = 4,
    .rebuild_at_block0 = false,
    .read_ctrl_blocks = true,
    .small_spare_ff = true,
    .rows = {xsr_rows::R(xsr_rows::k20_512), xsr_rows::R(xsr_rows::k20_512),
             xsr_rows::R(xsr_rows::k20Upcb_large), xsr_rows::R(xsr_rows::k20Upcb_large)},
};

BBMgr_GBBM2_UPCB::BBMgr_GBBM2_UPCB(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_XsrReservedArea(kDesc, BB_SCHEME_CTOR_ARGS) {}

void BBMgr_GBBM2_UPCB::ReadAreaSettings() {
  BBMgr_XsrReservedArea::ReadAreaSettings();
  m_LPCB_Location = ReadSetting("LPCB location in image file", __LINE__);
  if (m_LPCB_Location > 2) {
    m_flashapi_p->EvtLogPost(
        TextFormat("Error: m_LPCB_Location = %u is larger than 2", m_LPCB_Location).c_str());
    m_LPCB_Location = 0;
  } else {
    m_flashapi_p->EvtLogPost(kLocationText[m_LPCB_Location]);
  }
}

void BBMgr_GBBM2_UPCB::SelectControlBlocks() {
  m_flashapi_p->SectorSelApply();
}

uint8_t* BBMgr_GBBM2_UPCB::PageDataGetExtra(uint32_t blk, uint32_t page) {
  const uint64_t stride = m_page_sz_bytes;
  const uint64_t addr = (static_cast<uint64_t>(blk) * m_pages_per_blk + page) * stride;
  if (page >= m_pages_per_blk ||
      addr + stride > static_cast<uint64_t>(m_img_blocks) * m_pages_per_blk * stride || addr > 0xFFFFFFFFu)
    Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  void* buf = nullptr;
  const uint32_t got = m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &buf, m_page_sz_bytes);
  if (buf == nullptr || got < m_page_sz_bytes) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  return static_cast<uint8_t*>(buf);
}

uint8_t* BBMgr_GBBM2_UPCB::ImagePageFor(uint32_t blk, uint32_t page, XSR_PAGE_E which, ImagePageInfo& ipi) {
  // The location concerns the LPCB page of 2,048-byte pages only; on 512-word pages the LPCB block
  // carries its own logical block's data.
  if (LargePage() && blk == m_user_blk_cnt + 2 && m_LPCB_Location != 0)
    return PageDataGetExtra(m_dev_blocks - 1, page);
  return BBMgr_XsrReservedArea::ImagePageFor(blk, page, which, ipi);
}

void BBMgr_GBBM2_UPCB::AdjustComposed(uint32_t t, uint32_t page, int dut, uint8_t* out) {
  if (t != 1 || page != 0) return;
  // The copy in the second head names the first head, in both copies of the UPCB sector.
  const uint32_t b = m_rba_head_blk[0][dut];
  const bool swap = SwapPairs();
  for (uint32_t at : {10u, 522u}) {
    out[at] = static_cast<uint8_t>(swap ? b >> 8 : b);
    out[at + 1] = static_cast<uint8_t>(swap ? b : b >> 8);
  }
  // The quarters changed: their codes follow.
  for (uint32_t q = 0; q < 2; ++q)
    QuarterCode(out + kSectorBytes * q, out + m_page_size * m_dev_word_size + 16 * q + 8);
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) {
  if (m_LPCB_Location == 1 && LargePage() && blk == m_user_blk_cnt + 2 && page == 0) {
    // The LPCB block's page 0 is stored where the image holds the device's last block.
    const uint64_t stride = m_page_sz_bytes;
    const uint64_t offset = (static_cast<uint64_t>(m_dev_blocks - 1) * m_pages_per_blk) * stride;
    const uint8_t* p = ipi.beg_data_p + (offset - ipi.img_offset);
    if (ipi.beg_data_p == nullptr || offset < ipi.img_offset || p + stride - 1 > ipi.end_data_p)
      Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
    buf = const_cast<uint8_t*>(p);
    return;
  }
  BadBlockMgr::PageDataGetRead(blk, page, buf, ipi);
}

BadBlockMgr* BBMgr_GBBM2_UPCB::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GBBM2_UPCB>(p);
}

BB_SCHEME_REGISTER(0x1c, "Samsung GBBM2_UPCB", kFile, &BBMgr_GBBM2_UPCB::Construct);
