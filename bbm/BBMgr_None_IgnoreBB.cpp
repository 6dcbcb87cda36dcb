#include "bbm/BBMgr_None_IgnoreBB.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_None_IgnoreBB";
}  // namespace

BBMgr_None_IgnoreBB::BBMgr_None_IgnoreBB(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_None(kFile, BB_SCHEME_CTOR_ARGS), m_blk_map_p{} {}

BBMgr_None_IgnoreBB::~BBMgr_None_IgnoreBB() {
  for (uint32_t*& map : m_blk_map_p) {
    try {
      if (map != nullptr) m_flashapi_p->MemBufFree(map);
    } catch (...) {
    }
    map = nullptr;
  }
}

void BBMgr_None_IgnoreBB::Initialize() {
  BadBlockMgr::Initialize();
  const uint64_t bytes = static_cast<uint64_t>(m_dev_blocks) * sizeof(uint32_t);
  for (uint32_t*& map : m_blk_map_p) {
    if (map != nullptr) continue;
    void* buf = bytes <= UINT32_MAX ? m_flashapi_p->MemBufGet(static_cast<uint32_t>(bytes)) : nullptr;
    if (buf == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the bad block map");
    map = static_cast<uint32_t*>(buf);
  }
  // Until the first scan every block counts as good.
  MapsToIdentity();
}

void BBMgr_None_IgnoreBB::MapsToIdentity() {
  for (uint32_t* map : m_blk_map_p) {
    if (map == nullptr) continue;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
  }
}

bool BBMgr_None_IgnoreBB::BadBlocksReadNotify() {
  MapsToIdentity();
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if (m_blk_map_p[i] == nullptr || m_bad_blk_list_p[i] == nullptr) continue;
    const uint32_t n = m_bad_blk_cnt[i] < m_bad_blk_list_cap ? m_bad_blk_cnt[i] : m_bad_blk_list_cap;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t b = m_bad_blk_list_p[i][k].block;
      if (b < m_dev_blocks) m_blk_map_p[i][b] = 0;
    }
  }
  return false;
}

bool BBMgr_None_IgnoreBB::MappedBad(int dut, uint32_t blk) const {
  return blk != 0 && blk < m_dev_blocks && m_blk_map_p[dut] != nullptr && m_blk_map_p[dut][blk] == 0;
}

void BBMgr_None_IgnoreBB::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    phys[i] = logical < m_dev_blocks && m_blk_map_p[i] != nullptr ? m_blk_map_p[i][logical] : logical;
  }
  CheckLogicalInDevice(logical, phys, __LINE__);
}

void BBMgr_None_IgnoreBB::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if (!MappedBad(i, blk)) continue;
    mode = DATA_MODE_PER_DUT;
    data[i] = nullptr;
    if (page == 0) fc_printf("   Drop Block %u, Skt %d\n", blk, MAX_SOCKET_NUM - i);
  }
}

void BBMgr_None_IgnoreBB::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGetRead(blk, page, buf, ipi);
  // A block that is bad on the socket being read is not read at all.
  if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
  uint16_t dut = 0;
  theLM_Phapi.ActiveReadDUTGet(&dut);
  if (dut >= 1 && dut <= MAX_SOCKET_NUM && MappedBad(dut - 1, blk)) buf = nullptr;
}

BadBlockMgr* BBMgr_None_IgnoreBB::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_None_IgnoreBB>(p);
}

BB_SCHEME_REGISTER(0x111, "None_IgnoreBB", "..\\BBMgr_None_IgnoreBB", &BBMgr_None_IgnoreBB::Construct);
