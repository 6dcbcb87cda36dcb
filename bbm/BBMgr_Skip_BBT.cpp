#include "bbm/BBMgr_Skip_BBT.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_BBT";
constexpr const char* kSpecFuncEndBlock = "Special partition end block";
// The host's sector selection of program, verify, read and blank check; a sector is a block.
constexpr int kSectSelProgram = 1;

template <typename T>
void FreeHost(FlashProgAPI* host, T*& buf) noexcept {
  try {
    if (buf != nullptr) host->MemBufFree(buf);
  } catch (...) {
  }
  buf = nullptr;
}
}  // namespace

BBMgr_Skip_BBT::BBMgr_Skip_BBT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_end_blk(0), m_map_p{}, m_page_buf_p{}, m_map_entries(0) {}

BBMgr_Skip_BBT::~BBMgr_Skip_BBT() {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    FreeHost(m_flashapi_p, m_map_p[d]);
    FreeHost(m_flashapi_p, m_page_buf_p[d]);
  }
}

void BBMgr_Skip_BBT::Initialize() {
  BBMgr_Skip::Initialize();
  m_map_entries = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  // The whole map, with its end entry, must fit into the pages of one block.
  const uint32_t per_page = EntriesPerPage();
  if (per_page == 0 || (uint64_t{m_map_entries} + per_page) / per_page > m_pages_per_blk)
    Raise(EXC_PARAMETER, __LINE__, kFile, "No Enough space for the BB table\n");

  uint32_t end = m_dev_blocks;
  if (m_flashapi_p->SFValueGet(kSpecFuncEndBlock, &end)) end = std::min(end, m_dev_blocks);
  m_end_blk = static_cast<uint16_t>(end);
  for (uint32_t b = m_end_blk; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
  m_flashapi_p->SectorSelSet(kSectSelProgram, 0, true);
  m_flashapi_p->SectorSelApply();

  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (m_map_p[d] == nullptr) m_map_p[d] = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(MapBytes()));
    if (m_page_buf_p[d] == nullptr)
      m_page_buf_p[d] = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_buf_bytes + kPageBufExtra));
    if (m_map_p[d] == nullptr || m_page_buf_p[d] == nullptr)
      Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the bad block map");
    std::memset(m_map_p[d], 0xFF, MapBytes());
    std::memset(m_page_buf_p[d], 0xFF, m_page_buf_bytes + kPageBufExtra);
  }
}

void BBMgr_Skip_BBT::MapFill() {
  for (uint32_t j = 0; j < m_map_entries; ++j) {
    uint32_t phys[4];
    SkipWalk(j, phys, 0);
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
      if (m_map_p[d] == nullptr) continue;
      const uint16_t entry = phys[d] < m_dev_blocks ? static_cast<uint16_t>(phys[d]) : 0xFFFF;
      plat::StoreBe16(m_map_p[d] + 2 * static_cast<size_t>(j), entry);
    }
  }
}

bool BBMgr_Skip_BBT::BadBlocksReadNotify() {
  const bool stop = BBMgr_Skip::BadBlocksReadNotify();
  MapFill();
  return stop;
}

void BBMgr_Skip_BBT::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& ipi) {
  BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
  if (blk != 0 || m_map_p[0] == nullptr) return;
  // Page p holds the entries from p x E on, as far as the map (with its end entry) goes.
  const uint64_t first = uint64_t{page} * EntriesPerPage();
  const uint64_t total = uint64_t{m_map_entries} + 1;
  const uint64_t count = first < total ? std::min<uint64_t>(EntriesPerPage(), total - first) : 0;
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    std::memset(m_page_buf_p[d], 0xFF, m_page_buf_bytes + kPageBufExtra);
    if (count != 0) std::memcpy(m_page_buf_p[d], m_map_p[d] + 2 * first, 2 * count);
    data[d] = m_page_buf_p[d];
  }
}

BadBlockMgr* BBMgr_Skip_BBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_BBT>(p);
}

BB_SCHEME_REGISTER(0xf7, "Skip BBT", kFile, &BBMgr_Skip_BBT::Construct);
