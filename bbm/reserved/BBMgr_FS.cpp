#include "bbm/reserved/BBMgr_FS.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_FS";
constexpr uint32_t kMapStart = 8;  // the image's own bytes before the map
constexpr uint32_t kEntryBytes = 4;

}  // namespace

BBMgrFS::~BBMgrFS() {
  fc_printf("BBMgrFS: dtor\n");
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    for (uint8_t** buf : {&m_map_p[i], &m_page0_p[i]}) {
      if (*buf == nullptr) continue;
      try {
        m_flashapi_p->MemBufFree(*buf);
      } catch (...) {
      }
      *buf = nullptr;
    }
  }
}

void BBMgrFS::Initialize() {
  m_flashapi_p->EvtLogPost("No image page get.\n");
  m_usRBABlkAmount = m_blk_bad_max;
  m_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
  BadBlockMgr::Initialize();

  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if (m_map_p[i] == nullptr) {
      m_map_p[i] = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_bytes));
      if (m_map_p[i] == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Allocation of FS map Failed.");
    }
    std::memset(m_map_p[i], 0xFF, m_page_bytes);
    if (m_page0_p[i] == nullptr) {
      m_page0_p[i] = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_bytes));
      if (m_page0_p[i] == nullptr)
        Raise(EXC_PARAMETER, __LINE__, kFile, "Allocation of FS map page 0 Failed.");
    }
    m_has_map[i] = false;
  }

  // The map lives in block 0: the framework's scan check fails a socket whose block 0 is bad.
  m_needed_good_blk_start = 0;
  m_needed_good_blk_size = 1;
  for (uint32_t& n : m_bad_blk_cnt) n = 0;

  m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
  m_flashapi_p->EvtLogPost(
      TextFormat("m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount).c_str());
  m_flashapi_p->EvtLogPost(TextFormat("m_usUBAStartNo=%u", 0u).c_str());

  if (m_img_blocks > m_dev_blocks) Raise(EXC_PARAMETER, __LINE__, kFile, "Image blks exceed device blks");
  if (m_dev_blocks == 0) Raise(EXC_PARAMETER, __LINE__, kFile, "UBA area exceeds device size.");
  if (m_usRBABlkAmount > m_dev_blocks || m_usRBAStartNo + m_usRBABlkAmount > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "RBA area exceeds device size.");
  if (m_usRBAStartNo == 0) Raise(EXC_PARAMETER, __LINE__, kFile, "UBA start block is in RBA area.");

  const uint64_t max_data =
      static_cast<uint64_t>(m_page_bytes) * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
  const uint32_t max = max_data > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(max_data);
  m_flashapi_p->EvtLogPost(TextFormat("Max user data size = %u bytes", max).c_str());
  UserDataSizeCheck(max);
}

bool BBMgrFS::BadBlocksReadNotify() {
  bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (!stop) stop = BMPBufferGenerate();
  return stop;
}

bool BBMgrFS::ReserveTooSmall(int d, uint32_t need) {
  m_flashapi_p->EvtLogPost(
      TextFormat("Reserved block array too small, too many bad blocks, need:%u blocks on DUT%d \n", need,
                 d + 1)
          .c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0;
}

bool BBMgrFS::BMPBufferGenerate() {
  bool stop = false;
  const uint32_t entries_max = m_page_bytes > kMapStart ? (m_page_bytes - kMapStart) / kEntryBytes : 0;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_has_map[d] = false;
    BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    const uint32_t n = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    // Until a map is built, no listed block has a replacement.
    for (uint32_t j = 0; j < n; ++j) list[j].repl_block = NO_BLOCK;

    if (m_bad_blk_cnt[d] > m_blk_bad_max || n > entries_max) {
      stop = ReserveTooSmall(d, m_bad_blk_cnt[d]) || stop;
      continue;
    }
    if (IsListedBad(d, 0)) {
      m_flashapi_p->EvtLogPost(TextFormat("Block 0 for map table is bad on DUT%d.", d + 1).c_str());
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 0) == 0)
        stop = true;
    }

    // The good blocks of the reserved area from its start upward, in list order. When they run
    // out, every listed block of the area lies below the end: the line names the area blocks the
    // list would need.
    const BBListWalk walk = BBListWalk::Of(*this, d);
    uint32_t candidate = m_usRBAStartNo;
    bool ran_out = false;
    for (uint32_t j = 0; j < n && !ran_out; ++j) {
      candidate = walk.FirstGoodUp(candidate, m_dev_blocks);
      ran_out = candidate == NO_BLOCK;
      list[j].repl_block = candidate;
      ++candidate;
    }
    if (ran_out) {
      for (uint32_t j = 0; j < n; ++j) list[j].repl_block = NO_BLOCK;
      stop = ReserveTooSmall(d, n + walk.CountInRange(m_usRBAStartNo, m_dev_blocks)) || stop;
      continue;
    }

    uint8_t* map = m_map_p[d];
    std::memset(map + kMapStart, 0xFF, m_page_bytes - kMapStart);
    // Device-word order on 16-bit devices fed high byte first, low byte first otherwise.
    const bool high_first = m_dev_word_size == 2 && m_flashapi_p->OptionGet(8) == 0;
    auto put16 = [high_first](uint8_t* at, uint32_t v) {
      const uint8_t lo = static_cast<uint8_t>(v & 0xFF);
      const uint8_t hi = static_cast<uint8_t>((v >> 8) & 0xFF);
      at[0] = high_first ? hi : lo;
      at[1] = high_first ? lo : hi;
    };
    for (uint32_t j = 0; j < n; ++j) {
      uint8_t* at = map + kMapStart + kEntryBytes * j;
      put16(at, list[j].block);
      put16(at + 2, list[j].repl_block);
    }
    m_has_map[d] = true;
  }
  return stop;
}

void BBMgrFS::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const BB_LIST_ENTRY* hit = BBListWalk::Of(*this, d).Find(logical);
    if (hit != nullptr) {
      phys[d] = hit->repl_block;
    } else {
      phys[d] = logical < m_usRBAStartNo ? logical : logical + m_usRBABlkAmount;
    }
  }
}

uint32_t BBMgrFS::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - m_usRBABlkAmount);
}

uint32_t BBMgrFS::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgrFS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                          ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (blk != 0 || page != 0) return;
  mode = DATA_MODE_PER_DUT;
  const uint8_t* image = data[0];
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (!m_has_map[d]) {
      data[d] = nullptr;
      continue;
    }
    std::memcpy(m_page0_p[d], image, kMapStart);
    std::memcpy(m_page0_p[d] + kMapStart, m_map_p[d] + kMapStart, m_page_bytes - kMapStart);
    data[d] = m_page0_p[d];
  }
}

BadBlockMgr* BBMgrFS::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrFS>(p);
}

BB_SCHEME_REGISTER(0xb, "File System style", "..\\BBMgr_FS", &BBMgrFS::Construct);
