#include "bbm/BBMgr_Skip_Nettaro.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Crc.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Nettaro";
// Main words of the page size whose bad-block mark is in spare word 0.
constexpr uint32_t kMarkWord0MainWords = 2048;
// Bad blocks among blocks 0 .. kEarlyBlocks - 1 that a socket may have.
constexpr uint32_t kEarlyBlocks = 4;
constexpr uint32_t kEarlyAllowed = 2;

const ecc::Crc& MapCrc() {
  static const ecc::Crc crc(ecc::kCrc32Bzip2);
  return crc;
}

template <typename T>
void FreeHost(FlashProgAPI* host, T*& buf) noexcept {
  try {
    if (buf != nullptr) host->MemBufFree(buf);
  } catch (...) {
  }
  buf = nullptr;
}
}  // namespace

BBMgr_Skip_Nettaro::BBMgr_Skip_Nettaro(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_bb_high_p{},
      m_bb_low_p{},
      m_bb_list_p{},
      m_header(0),
      m_trailer(0),
      m_map_page_p{},
      m_entry_cnt{} {
  m_bb_mark_offset = m_page_size == kMarkWord0MainWords ? 0 : 5;
}

BBMgr_Skip_Nettaro::~BBMgr_Skip_Nettaro() {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    FreeHost(m_flashapi_p, m_bb_high_p[d]);
    FreeHost(m_flashapi_p, m_bb_low_p[d]);
    FreeHost(m_flashapi_p, m_bb_list_p[d]);
    FreeHost(m_flashapi_p, m_map_page_p[d]);
  }
  fc_printf("BBMgr_Skip_Nettaro: dtor\n");
}

void* BBMgr_Skip_Nettaro::HostBuffer(uint32_t bytes) {
  void* buf = m_flashapi_p->MemBufGet(bytes);
  if (buf == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the bad block map");
  return buf;
}

uint32_t BBMgr_Skip_Nettaro::CrcOffset() const {
  return m_bb_mark_offset == 0 ? m_mainarea_sz_bytes + m_dev_word_size : m_mainarea_sz_bytes & ~3u;
}

void BBMgr_Skip_Nettaro::Initialize() {
  m_header = kHeader;
  m_trailer = kTrailer;
  // The map with its longest list and the CRC must fit into the page; the arrays hold the list.
  if (m_mainarea_sz_bytes < 12 + 4ull * m_blk_bad_max || uint64_t{CrcOffset()} + 4 > m_page_sz_bytes ||
      ListCapacity() < m_blk_bad_max)
    Raise(EXC_PARAMETER, __LINE__, kFile, "No Enough space for the BB table\n");
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_entry_cnt[d] = 0;
    if (m_bb_high_p[d] == nullptr) m_bb_high_p[d] = static_cast<uint8_t*>(HostBuffer(m_dev_blocks));
    if (m_bb_low_p[d] == nullptr) m_bb_low_p[d] = static_cast<uint8_t*>(HostBuffer(m_dev_blocks));
    if (m_bb_list_p[d] == nullptr)
      m_bb_list_p[d] = static_cast<uint32_t*>(HostBuffer(ListCapacity() * uint32_t{sizeof(uint32_t)}));
    if (m_map_page_p[d] == nullptr) m_map_page_p[d] = static_cast<uint8_t*>(HostBuffer(m_page_sz_bytes));
    std::memset(m_map_page_p[d], 0xFF, m_page_sz_bytes);
    std::fill_n(m_bb_list_p[d], ListCapacity(), NO_BLOCK);
  }
  BadBlockMgr::Initialize();
}

uint32_t BBMgr_Skip_Nettaro::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

uint32_t BBMgr_Skip_Nettaro::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_Skip_Nettaro::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  SkipWalk(logical, phys, 0);
  CheckTranslatedRange(phys, __LINE__, kFile);
}

bool BBMgr_Skip_Nettaro::BadBlocksReadNotify() {
  bool stop = BadBlockMgr::BadBlocksReadNotify();
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint32_t n = std::min({m_bad_blk_cnt[d], m_bad_blk_list_cap, ListCapacity(), m_dev_blocks});
    uint32_t early = 0;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t b = m_bad_blk_list_p[d][k].block;
      if (b < kEarlyBlocks && ++early > kEarlyAllowed) {
        const std::string line =
            TextFormat("Too many early bad blocks on Skt%u", SocketNumChange(static_cast<uint32_t>(d) + 1));
        m_flashapi_p->EvtLogPost(line.c_str());
        // A host that has no socket left wants the job stopped.
        if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
          stop = true;
      }
      m_bb_low_p[d][k] = static_cast<uint8_t>(b);
      m_bb_high_p[d][k] = static_cast<uint8_t>(b >> 8);
      m_bb_list_p[d][k] = static_cast<uint32_t>(m_bb_low_p[d][k]) | static_cast<uint32_t>(m_bb_high_p[d][k])
                                                                        << 8;
    }
    m_entry_cnt[d] = n;
  }
  return stop;
}

void BBMgr_Skip_Nettaro::BuildMapPage(int dut) {
  uint8_t* p = m_map_page_p[dut];
  std::memset(p, 0xFF, m_page_sz_bytes);
  const uint32_t n = m_entry_cnt[dut];
  plat::StoreBe32(p, m_header);
  plat::StoreLe32(p + 4, n);
  for (uint32_t k = 0; k < n; ++k) plat::StoreLe32(p + 8 + 4 * k, m_bb_list_p[dut][k]);
  plat::StoreBe32(p + 8 + 4 * n, m_trailer);
  const uint32_t wb = m_mainarea_sz_bytes;
  const uint32_t crc = MapCrc().Compute(p, wb - 4) ^ plat::LoadBe32(p + wb - 4);
  plat::StoreLe32(p + CrcOffset(), crc);
}

void BBMgr_Skip_Nettaro::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& ipi) {
  if (blk != 0 || page != kMapPage || page >= m_pages_per_blk || m_map_page_p[0] == nullptr) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    BuildMapPage(d);
    data[d] = m_map_page_p[d];
  }
}

BadBlockMgr* BBMgr_Skip_Nettaro::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_Nettaro>(p);
}

BB_SCHEME_REGISTER(0x27, "Skip Nettaro", kFile, &BBMgr_Skip_Nettaro::Construct);
