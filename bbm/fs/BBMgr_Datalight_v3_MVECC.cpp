#include "bbm/fs/BBMgr_Datalight_v3_MVECC.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBMgr_Monahans.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v3_MVECC";
}

BBMgrDatalight_v3MVECC::~BBMgrDatalight_v3MVECC() = default;

const char* BBMgrDatalight_v3MVECC::FileName() const {
  return kFile;
}

void BBMgrDatalight_v3MVECC::Initialize() {
  BBMgrDatalight_v3::Initialize();
  if (kEccAt + 6 * (m_mainarea_sz_bytes / 512) > m_spare_sz_bytes)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Spare area too small for the MarvelECC codes.");
}

uint32_t BBMgrDatalight_v3MVECC::BlockMapGenerate(int dut, uint32_t* map, bool) {
  const uint32_t entries = FlashFxBmpPage::Entries(m_mainarea_sz_bytes);
  std::fill(map, map + entries, FlashFxBmpPage::kFree);
  const uint32_t top = m_dev_blocks - 1;
  const uint32_t n = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  BB_LIST_ENTRY* list = m_bad_blk_list_p[dut];
  for (uint32_t k = 0; k < n; ++k)
    if (list[k].block >= m_rba_start && top - list[k].block < entries)
      map[top - list[k].block] = FlashFxBmpPage::kBadReserve;
  // The copies: the first two adjacent good blocks from the top.
  uint32_t t = 0;
  while (t + 1 < m_rba_size && (map[t] != FlashFxBmpPage::kFree || map[t + 1] != FlashFxBmpPage::kFree)) ++t;
  if (t + 1 >= m_rba_size) return NO_BLOCK;
  map[t] = map[t + 1] = FlashFxBmpPage::kMapCopy;
  const uint32_t upper = top - t;
  uint32_t c = upper - 2;
  for (uint32_t k = 0; k < n && list[k].block < m_rba_start; ++k) {
    if (list[k].block < m_map_from) continue;
    while (c >= m_rba_start && map[top - c] != FlashFxBmpPage::kFree) --c;
    if (c < m_rba_start) return NO_BLOCK;
    list[k].repl_block = c;
    map[top - c] = list[k].block | FlashFxBmpPage::kReplaces;
    --c;
  }
  return upper;
}

bool BBMgrDatalight_v3MVECC::BMPBufferGenerate() {
  const bool stop = BBMgrDatalight_v3::BMPBufferGenerate();
  const uint32_t chunks = m_mainarea_sz_bytes / 512;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (m_no_copies[d]) continue;
    for (int copy = 0; copy < 2; ++copy) {
      uint8_t* page = m_copy_p[copy][d];
      uint8_t* sp = page + m_mainarea_sz_bytes + kEccAt;
      for (uint32_t m = 0; m < chunks; ++m) {
        uint8_t ecc[6];
        ECC_Monahans_6BYTE(page + 512 * m, ecc, static_cast<uint8_t>(m_dev_word_size));
        for (int k = 0; k < 6; ++k) sp[6 * m + k] = m_dev_word_size == 2 ? ecc[k ^ 1] : ecc[k];
      }
    }
  }
  return stop;
}

BadBlockMgr* BBMgrDatalight_v3MVECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrDatalight_v3MVECC>(p);
}

BB_SCHEME_REGISTER(0x8e, "FlashFX Pro 3.0 with MarvelECC", kFile, &BBMgrDatalight_v3MVECC::Construct);
