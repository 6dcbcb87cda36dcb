#include "bbm/fs/BBMgr_Datalight_FlashFX_Tera.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/fs/BBMgr_Datalight_v33_BCM5892.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_FlashFX_Tera";
}

BBMgr_Datalight_FlashFX_Tera::~BBMgr_Datalight_FlashFX_Tera() = default;

const char* BBMgr_Datalight_FlashFX_Tera::FileName() const {
  return kFile;
}

void BBMgr_Datalight_FlashFX_Tera::ReadEarlySettings() {
  if (!m_flashapi_p->SFValueGet("ECC store from", &m_ECCStoreFrom_Byte))
    Raise(EXC_WORKSPACE, __LINE__, FileName(), "<<ECC store from>> missed, check Database !!!");
}

void BBMgr_Datalight_FlashFX_Tera::Initialize() {
  BBMgrDatalight_v33::Initialize();
  if (static_cast<uint64_t>(m_ECCStoreFrom_Byte) + m_mainarea_sz_bytes / 512 * 3 > m_spare_sz_bytes)
    Raise(EXC_PARAMETER, __LINE__, FileName(),
          "<<ECC store from>> leaves the ECC result outside the spare area.");
}

void BBMgr_Datalight_FlashFX_Tera::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                               uint8_t* data[4], ImagePageInfo& ipi) {
  BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, ipi);
  if (!IsHeaderPage(blk, page)) return;
  const uint32_t main = m_mainarea_sz_bytes;
  if (main != 512 && main != 2048) Raise(EXC_WORKSPACE, __LINE__, FileName(), nullptr);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* p = data[d];
    if (p == nullptr) continue;
    BBMgr_SwapEndian(p, PageBytes(), nullptr, 0);
    uint8_t* sp = p + main;
    if (main == 512) {
      static constexpr uint8_t kPattern[6] = {0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF};
      std::memcpy(sp, kPattern, 6);
      sp[11] = sp[12] = 0xC2;
    } else {
      static constexpr uint8_t kPattern[6] = {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
      std::memcpy(sp, kPattern, 6);
      sp[44] = sp[45] = 0xC2;
    }
    for (uint32_t n = 0; n < main / 512; ++n) {
      const uint32_t e = ~BBMgrDatalight_v33_BCM5892::NANDCalcSwEcc(p + 512 * n, 512);
      sp[m_ECCStoreFrom_Byte + 3 * n] = static_cast<uint8_t>(e);
      sp[m_ECCStoreFrom_Byte + 3 * n + 1] = static_cast<uint8_t>(e >> 8);
      sp[m_ECCStoreFrom_Byte + 3 * n + 2] = static_cast<uint8_t>(e >> 16);
    }
    BBMgr_SwapEndian(p, PageBytes(), nullptr, 0);
  }
}

BadBlockMgr* BBMgr_Datalight_FlashFX_Tera::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Datalight_FlashFX_Tera>(p);
}

BB_SCHEME_REGISTER(0x107, "Datalight FlashFX Tera", kFile, &BBMgr_Datalight_FlashFX_Tera::Construct);
