#include "bbm/fs/BBMgr_Datalight_v33_BCM5892.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/LineColumnParity.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v33_BCM5892";
}

BBMgrDatalight_v33_BCM5892::~BBMgrDatalight_v33_BCM5892() = default;

const char* BBMgrDatalight_v33_BCM5892::FileName() const {
  return kFile;
}

uint32_t BBMgrDatalight_v33_BCM5892::NANDCalcSwEcc(const uint8_t* data, uint32_t count) {
  const ecc::LcpSums s = ecc::LineColumnParity(data, count);
  const uint32_t ones = s.m_addr & 0xFFFu;
  const uint32_t zeros = ones ^ (s.m_parity != 0 ? 0xFFFu : 0u);
  return ones | (zeros & 7u) << 12 | (zeros >> 3) << 15;
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
  BBMgrDatalight_v33::Initialize();
  m_ecc_pos = m_mainarea_sz_bytes == 512 ? 8 : 32;
  const uint32_t codes = m_mainarea_sz_bytes / 512 * 3 + 2;  // chunk codes and the signature code
  const uint32_t limit = m_spare_sz_bytes >= codes ? m_spare_sz_bytes - codes + 1 : 0;
  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
    if (v < limit)
      m_ecc_pos = v;
    else
      m_flashapi_p->EvtLogPost(
          TextFormat("WARNNING! The value %u of [ECC store from] is invalid, max #%d allowed\n", v,
                     static_cast<int>(limit) - 1)
              .c_str());
  }
  if (m_ecc_pos + codes > m_spare_sz_bytes)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "ECC result does not fit the spare area.");
  m_flashapi_p->EvtLogPost(
      TextFormat("ECC result store from #%u byte of spare area, 0 based.\n", m_ecc_pos).c_str());
}

void BBMgrDatalight_v33_BCM5892::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                             ImagePageInfo& ipi) {
  BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, ipi);
  if (!IsHeaderPage(blk, page)) return;
  uint32_t sig_len = 0;
  if (m_mainarea_sz_bytes == 512)
    sig_len = 8;
  else if (m_mainarea_sz_bytes == 2048)
    sig_len = 32;
  else
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Page size note supported yet!\n");
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* p = data[d];
    if (p == nullptr) continue;
    BBMgr_SwapEndian(p, PageBytes(), nullptr, 0);
    uint8_t* sp = p + m_mainarea_sz_bytes;
    static constexpr uint8_t kSig512[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F};
    static constexpr uint8_t kSig2048[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};
    if (sig_len == 8)
      std::memcpy(sp, kSig512, 5);
    else
      std::memcpy(sp + 1, kSig2048, 5);
    const uint32_t chunks = m_mainarea_sz_bytes / 512;
    for (uint32_t n = 0; n < chunks; ++n) {
      const uint32_t e = ~NANDCalcSwEcc(p + 512 * n, 512);
      sp[m_ecc_pos + 3 * n] = static_cast<uint8_t>(e);
      sp[m_ecc_pos + 3 * n + 1] = static_cast<uint8_t>(e >> 8);
      sp[m_ecc_pos + 3 * n + 2] = static_cast<uint8_t>(e >> 16);
    }
    uint8_t sig[512];
    std::memset(sig, 0xFF, sizeof sig);
    std::memcpy(sig, sp, sig_len);
    const uint32_t f = ~NANDCalcSwEcc(sig, 512);
    sp[m_ecc_pos + 3 * chunks] = static_cast<uint8_t>(f);
    sp[m_ecc_pos + 3 * chunks + 1] = static_cast<uint8_t>(((f >> 16) & 0xF) << 4 | ((f >> 12) & 0xF));
    BBMgr_SwapEndian(p, PageBytes(), nullptr, 0);
  }
}

BadBlockMgr* BBMgrDatalight_v33_BCM5892::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrDatalight_v33_BCM5892>(p);
}

BB_SCHEME_REGISTER(0xd0, "FlashFX Pro 3.3 with BCM5892", kFile, &BBMgrDatalight_v33_BCM5892::Construct);
