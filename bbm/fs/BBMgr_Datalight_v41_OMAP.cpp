#include "bbm/fs/BBMgr_Datalight_v41_OMAP.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v41_OMAP";
}

BBMgrDatalight_v41_OMAP::~BBMgrDatalight_v41_OMAP() = default;

const char* BBMgrDatalight_v41_OMAP::FileName() const {
  return kFile;
}

void BBMgrDatalight_v41_OMAP::Initialize() {
  BBMgrDatalight_v3::Initialize();
  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_onchip_ecc_blocks = v;
  const uint32_t codes = m_mainarea_sz_bytes / 512 * 3;
  const uint32_t limit = m_spare_sz_bytes > codes ? m_spare_sz_bytes - codes : 0;
  if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
    if (v < limit)
      m_ecc_pos = static_cast<uint16_t>(v);
    else
      m_flashapi_p->EvtLogPost(
          TextFormat("WARNNING! The value %u of [ECC store from] is invalid, max #%d allowed\n", v,
                     static_cast<int>(limit) - 1)
              .c_str());
  }
  m_flashapi_p->EvtLogPost(
      TextFormat("OMAP ECC result store from #%u byte of spare area, 0 based.\n", m_ecc_pos).c_str());
}

void BBMgrDatalight_v41_OMAP::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                          ImagePageInfo& ipi) {
  BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, ipi);
  if (blk < m_data_blocks || page != 0) return;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (data[d] == nullptr) continue;
    BBMgr_SwapEndian(data[d], m_fx_page_bytes, nullptr, 0);
    data[d][m_mainarea_sz_bytes + 3] = 0x00;
    BBMgr_SwapEndian(data[d], m_fx_page_bytes, nullptr, 0);
  }
}

int BBMgrDatalight_v41_OMAP::QueryExpOnChipECCState(int blk) {
  return static_cast<uint32_t>(blk) < m_onchip_ecc_blocks ? 0 : 0xF;
}

BadBlockMgr* BBMgrDatalight_v41_OMAP::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrDatalight_v41_OMAP>(p);
}

BB_SCHEME_REGISTER(0xd4, "FlashFX Pro 4.1 with OMAP", kFile, &BBMgrDatalight_v41_OMAP::Construct);
