#include "bbm/fs/BBMgr_Datalight_v41.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v41";
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() = default;

const char* BBMgrDatalight_v41::FileName() const {
  return kFile;
}

void BBMgrDatalight_v41::Initialize() {
  BBMgrDatalight_v3::Initialize();
  const uint32_t spare = m_spare_sz_bytes;
  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet("ECC1 store from", &v) && v + 3 <= spare)
    m_ecc1_pos = static_cast<uint16_t>(v);
  if (m_flashapi_p->SFValueGet("ECC2 store from", &v) && v + 3 <= spare)
    m_ecc2_pos = static_cast<uint16_t>(v);
  m_status_pos = static_cast<uint16_t>(m_ecc2_pos - 1);
  if (m_flashapi_p->SFValueGet("Hardware ECC", &v) && v == 1) {
    m_hw_ecc = 1;
    m_status_pos = 3;
  }
  if (m_flashapi_p->SFValueGet("Block Status Position", &v)) m_status_pos = static_cast<uint16_t>(v);
  if (m_flashapi_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_header_ecc = 0;
  if (m_hw_ecc != 0)
    m_flashapi_p->EvtLogPost("HW ECC will be used for the header.");
  else
    m_flashapi_p->EvtLogPost(
        TextFormat("Two copies of ECC result stored from #%u and #%u of spare area, 0 based.", m_ecc1_pos,
                   m_ecc2_pos)
            .c_str());
  if (m_status_pos < spare)
    m_flashapi_p->EvtLogPost(
        TextFormat("Block Status is stored at #%uth byte of spare area, 0 based. will be updated",
                   m_status_pos)
            .c_str());
}

void BBMgrDatalight_v41::AddSpare(uint8_t* page) {
  const uint32_t main = m_mainarea_sz_bytes;
  const uint32_t spare = m_spare_sz_bytes;
  uint8_t* sp = page + main;
  if (m_status_pos < spare) sp[m_status_pos] = 0x0F;
  if (m_hw_ecc != 0) return;
  BBMgr_SwapEndian(page, m_fx_page_bytes, nullptr, 0);
  const uint32_t dist = m_ecc1_pos > m_ecc2_pos ? m_ecc1_pos - m_ecc2_pos : m_ecc2_pos - m_ecc1_pos;
  for (uint32_t n = 0; n < main / 512; ++n) {
    if (dist < 3 * n + 3) break;
    const uint32_t r = DclEccGenerate(page + 512 * n, 512);
    const uint8_t code[3] = {static_cast<uint8_t>(r >> 14), static_cast<uint8_t>(r >> 6),
                             static_cast<uint8_t>(r << 2 | 3)};
    for (uint32_t at : {m_ecc1_pos + 3 * n, m_ecc2_pos + 3 * n}) {
      if (at + 3 > spare) continue;
      for (int k = 0; k < 3; ++k) sp[at + k] = code[k];
    }
  }
  BBMgr_SwapEndian(page, m_fx_page_bytes, nullptr, 0);
}

void BBMgrDatalight_v41::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& ipi) {
  BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, ipi);
  if (blk < m_data_blocks || page != 0 || m_header_ecc == 0) return;
  // The status byte and the codes depend on the main area only: program and verify, each
  // asking for the page, get the same bytes.
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (data[d] != nullptr) AddSpare(data[d]);
  }
}

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrDatalight_v41>(p);
}

BB_SCHEME_REGISTER(0xd2, "Datalight FlashFX Pro 4.1", kFile, &BBMgrDatalight_v41::Construct);
