#include "bbm/bbt/BBMgr_Skip_JRW.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/LineColumnParity.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_JRW";
constexpr uint32_t kDescLength = 56;
constexpr uint32_t kMaxEntries = 14;
constexpr uint32_t kUnits = 4;
}  // namespace

BBMgr_Skip_JRW::BBMgr_Skip_JRW(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_info(kMx31Layout, kFile) {}

BBMgr_Skip_JRW::~BBMgr_Skip_JRW() {
  fc_printf("BBMgr_Skip_JRW: dtor\n");
  for (uint8_t*& p : m_page_p) {
    if (p != nullptr && m_flashapi_p != nullptr) {
      try {
        m_flashapi_p->MemBufFree(p);
      } catch (...) {
      }
    }
    p = nullptr;
  }
}

void BBMgr_Skip_JRW::Initialize() {
  BadBlockMgr::Initialize();
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    Raise(EXC_PARAMETER, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  if (m_mainarea_sz_bytes != 2048 || m_spare_sz_bytes != 64)
    Raise(EXC_PARAMETER, __LINE__, kFile,
          "BBM Skip with JRW only support device with 2048 + 64 bytes page size.");
  for (uint8_t*& p : m_page_p) {
    if (p != nullptr) continue;
    p = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_sz_bytes));
    if (p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Allocation of JRW Failed.");
  }
  if (m_dev_word_size == 1) {
    if (!m_desc.Exists()) m_desc.Create(m_flashapi_p, kDescLength, kFile);
    m_desc.Clear();
    m_desc.Set(0, BBMARK_CODE_LOW_ALL);
    m_desc.Set(53, BBMARK_CODE_LOW_ALL);
    m_desc.Set(54, BBMARK_CODE_END);
  } else {
    BBMarkBuildCommon(m_desc, *this, kFile);
  }
}

bool BBMgr_Skip_JRW::HasSpecialBBmark() {
  return true;
}

uint16_t* BBMgr_Skip_JRW::GetSpecialBBmark() {
  return m_desc.Codes();
}

uint32_t BBMgr_Skip_JRW::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0);
}

uint32_t BBMgr_Skip_JRW::NumBlocksReadGet() {
  const uint32_t m = NumBlocksProgGet();
  return m > 4 ? m - 4 : 0;
}

void BBMgr_Skip_JRW::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  BlockNumTranslate(logical, phys, 0);
}

void BBMgr_Skip_JRW::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
  const uint32_t m = NumBlocksProgGet();
  if (logical + 4 < m || m < 4) {
    SkipWalk(logical, phys, start);
    CheckTranslatedRange(phys, __LINE__, kFile);
    return;
  }
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t p = m_dev_blocks - (m - logical);
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[k];
    const uint32_t n = list != nullptr ? std::min(m_bad_blk_cnt[k], m_bad_blk_list_cap) : 0;
    for (uint32_t i = n; i-- > 0 && list[i].block >= p && p > 0;) --p;
    phys[k] = p;
  }
}

uint32_t BBMgr_Skip_JRW::WordCode(const uint8_t* data_p) {
  const ecc::LcpSums s = ecc::LineColumnParity(data_p, 512, ecc::kLcpWordsLowFirst);
  return ~s.HammingPairs(12) & 0xFFFFFFu;
}

void BBMgr_Skip_JRW::Patch(uint32_t k, uint8_t* page_p) const {
  const BB_LIST_ENTRY* list = m_bad_blk_list_p[k];
  const uint32_t n = list != nullptr ? std::min(m_bad_blk_cnt[k], m_bad_blk_list_cap) : 0;
  auto advance = [&](uint32_t v) {
    for (uint32_t i = 0; i < n && list[i].block <= v; ++i) ++v;
    return v;
  };
  m_info.Put32(page_p, JrwBootInfo::kFirstBlockAt, advance(m_info.Get32(page_p, JrwBootInfo::kFirstBlockAt)));
  m_info.Put32(page_p, JrwBootInfo::kBadCountAt, m_bad_blk_cnt[k]);
  uint32_t prev = 0;
  for (uint32_t j = 0; j < kMaxEntries; ++j) {
    const uint32_t at = 104 + JrwBootInfo::kEntryBytes * j;
    const uint32_t w = m_info.Get32(page_p, at);
    if (j > 0 && w <= prev) break;
    prev = w;
    m_info.Put32(page_p, at, advance(w));
  }
  uint32_t w = m_info.Get32(page_p, 840);
  for (uint32_t i = n; i-- > 0 && list[i].block >= w && w > 0;) --w;
  m_info.Put32(page_p, 840, w);
  for (uint32_t u = 0; u < kUnits; ++u) {
    uint8_t* unit = page_p + u * kMx31Layout.unit_bytes;
    const uint32_t code = WordCode(unit);
    unit[518] = static_cast<uint8_t>(code);
    unit[519] = static_cast<uint8_t>(code >> 8);
    unit[520] = static_cast<uint8_t>(code >> 16);
  }
}

void BBMgr_Skip_JRW::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  const uint32_t m = NumBlocksProgGet();
  if (page != 0 || m < 4 || blk + 4 < m || blk >= m || data[0] == nullptr) return;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (uint32_t k = 0; k < 4; ++k) {
    std::memcpy(m_page_p[k], image, m_page_sz_bytes);
    Patch(k, m_page_p[k]);
    data[k] = m_page_p[k];
  }
}

void BBMgr_Skip_JRW::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) {
  DATA_MODE_E mode{};
  uint8_t* data[4] = {};
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  buf = data[0];
}

BadBlockMgr* BBMgr_Skip_JRW::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_JRW>(p);
}

BB_SCHEME_REGISTER(0x54, "Skip with JRW", kFile, &BBMgr_Skip_JRW::Construct);
