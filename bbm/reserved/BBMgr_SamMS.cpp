#include "bbm/reserved/BBMgr_SamMS.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBMgr_ECC.h"
#include "bbm/BBSchemeRegistry.h"
#include "platform/bus/ByteOrder.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_SamMS";
constexpr uint32_t kEccSpareByte = 8;  // the code's first byte in a table page's spare area
constexpr uint32_t kSector = 512;

}  // namespace

BBMgr_SamMS::~BBMgr_SamMS() {
  fc_printf("BBMgr_SamMS: dtor\n");
  auto give_back = [this](uint8_t*& buf) {
    if (buf == nullptr) return;
    try {
      m_flashapi_p->MemBufFree(buf);
    } catch (...) {
    }
    buf = nullptr;
  };
  for (SocketTable& s : m_sock) give_back(s.table_p);
  give_back(m_spare_copy_p);
  give_back(m_next_page_p);
  give_back(m_first_page_p);
}

void BBMgr_SamMS::Initialize() {
  // Checked before anything is taken: the table and the shift need what they need.
  if (m_pages_per_blk < 2) Raise(EXC_PARAMETER, __LINE__, kFile, "Bad pBFFI");
  if (m_mainarea_sz_bytes < kSector)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Page main area is smaller than one 512-byte sector");
  if (m_dev_blocks < m_blk_bad_max + 2) Raise(EXC_PARAMETER, __LINE__, kFile, "Bad pBFFI");
  const uint64_t table_words = static_cast<uint64_t>(m_dev_blocks) + 1;
  if ((table_words + EntriesPerPage() - 1) / EntriesPerPage() > m_pages_per_blk - 1)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Bad pBFFI");

  const uint32_t needed = m_dev_blocks - m_blk_bad_max;
  uint64_t image_bytes = 0;
  const bool sized = ParseDecimalU64(m_flashapi_p->InfoStrGet(HOST_INFO_IMAGE_SIZE), &image_bytes);
  const uint64_t needed_bytes = static_cast<uint64_t>(needed) * m_pages_per_blk * m_page_sz_bytes;
  if (m_img_blocks < needed || (sized && image_bytes < needed_bytes))
    Raise(EXC_PARAMETER, __LINE__, kFile,
          TextFormat("Image too small for the remap table: %u blocks needed", needed).c_str());

  auto get = [this](uint8_t*& buf, uint32_t bytes) {
    if (buf == nullptr) buf = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(bytes));
    if (buf == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Allocation of the remap table buffers failed");
  };
  m_spare_bytes = m_spare_size * m_dev_word_size;
  get(m_first_page_p, m_page_sz_bytes);
  get(m_next_page_p, m_page_sz_bytes);
  get(m_spare_copy_p, m_spare_bytes);

  void* first = nullptr;
  if (m_flashapi_p->ImageBufGet(0, &first, m_page_sz_bytes) < m_page_sz_bytes || first == nullptr)
    Raise(EXC_ALG_FAULT, __LINE__, kFile, "Image page 0 not delivered");
  std::memcpy(m_first_page_p, first, m_page_sz_bytes);
  std::memcpy(m_spare_copy_p, m_first_page_p + m_mainarea_sz_bytes, m_spare_bytes);

  m_table_buf_size = (m_pages_per_blk - 1) * m_page_sz_bytes;
  for (SocketTable& s : m_sock) {
    get(s.table_p, m_table_buf_size);
    s.table_block = NO_BLOCK;
  }
  BadBlockMgr::Initialize();
}

uint32_t BBMgr_SamMS::WordOffset(uint32_t t) const {
  return (t / EntriesPerPage()) * m_page_sz_bytes + 2 * (t % EntriesPerPage());
}

uint8_t* BBMgr_SamMS::GetPointerToBlockInBBFI(uint8_t* table, uint32_t b) const {
  return table + WordOffset(b + 1);
}

void BBMgr_SamMS::SealPage(uint8_t* table, uint32_t k) const {
  uint8_t* page = table + static_cast<size_t>(k) * m_page_sz_bytes;
  uint8_t* spare = page + m_mainarea_sz_bytes;
  std::memcpy(spare, m_spare_copy_p, m_spare_bytes);
  make_ecc_512(page);
  for (uint32_t n = 0; n < 3 && kEccSpareByte + n < m_spare_bytes; ++n) spare[kEccSpareByte + n] = ecc_gen[n];
}

bool BBMgr_SamMS::FailSocket(int d) {
  m_flashapi_p->EvtLogPost(TextFormat("Number of bad blocks exceeds maximum on dut%u",
                                      SocketNumChange(static_cast<uint32_t>(d) + 1))
                               .c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0;
}

bool BBMgr_SamMS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  const uint32_t lowest_table = m_dev_blocks - m_blk_bad_max - 2;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    SocketTable& s = m_sock[d];
    s.used = 0;
    s.candidate = 0;
    s.table_block = m_dev_blocks - 1;
    std::memset(s.table_p, 0xFF, m_table_buf_size);
    while (s.table_block > lowest_table && IsListedBad(d, s.table_block)) {
      ++s.used;
      --s.table_block;
    }
    if (s.used >= m_blk_bad_max) {
      s.table_block = NO_BLOCK;
      stop = FailSocket(d) || stop;
      continue;
    }

    s.candidate = s.table_block - 1;
    const uint32_t per_page = EntriesPerPage();
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
      uint16_t entry = 0xFFFF;
      if (IsListedBad(d, b)) {
        ++s.used;
        while (IsListedBad(d, s.candidate) && s.used <= m_blk_bad_max) {
          --s.candidate;
          ++s.used;
        }
        entry = static_cast<uint16_t>(s.candidate);
        --s.candidate;
      }
      plat::StoreLe16(GetPointerToBlockInBBFI(s.table_p, b), entry);
      // Page 1 waits for the used count (word 0) before its code is taken.
      const uint32_t t = b + 1;
      if ((t + 1) % per_page == 0 && t / per_page > 0) SealPage(s.table_p, t / per_page);
    }
    plat::StoreLe16(s.table_p + WordOffset(0), static_cast<uint16_t>(s.used));
    if (per_page <= m_dev_blocks + 1) SealPage(s.table_p, 0);
    if (s.used >= m_blk_bad_max) stop = FailSocket(d) || stop;
  }
  return stop;
}

void BBMgr_SamMS::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (logical == TableLogicalBlock()) {
      phys[d] = m_sock[d].table_block;
      continue;
    }
    uint8_t* table = m_sock[d].table_p;
    const uint16_t entry = table != nullptr && logical < m_dev_blocks
                               ? plat::LoadLe16(GetPointerToBlockInBBFI(table, logical))
                               : 0xFFFF;
    phys[d] = entry == 0xFFFF ? logical : entry;
  }
}

uint32_t BBMgr_SamMS::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

uint32_t BBMgr_SamMS::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_SamMS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& ipi) {
  mode = DATA_MODE_COMMON;
  if (blk == TableLogicalBlock()) {
    if (m_pages_per_blk < 2) Raise(EXC_PARAMETER, __LINE__, kFile, "Bad pBFFI");
    if (page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
    if (page == 0) {
      for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_first_page_p;
      return;
    }
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d)
      data[d] = m_sock[d].table_p + static_cast<size_t>(page - 1) * m_page_sz_bytes;
    return;
  }
  if (page + 1 < m_pages_per_blk) {
    BadBlockMgr::PageDataGet(blk, page + 1, mode, data, ipi);
    return;
  }
  if (page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  // The last page holds the next block's page 0: from the host when it lies past the window.
  const uint64_t window_last = static_cast<uint64_t>(ipi.beg_sector) + ipi.num_sectors - 1;
  if (ipi.num_sectors != 0 && blk == window_last) {
    const uint64_t addr = (static_cast<uint64_t>(blk) + 1) * m_pages_per_blk * m_page_sz_bytes;
    void* next = nullptr;
    if (addr > UINT32_MAX ||
        m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &next, m_page_sz_bytes) < m_page_sz_bytes ||
        next == nullptr)
      Raise(EXC_ALG_FAULT, __LINE__, kFile, "Image page after the window not delivered");
    std::memcpy(m_next_page_p, next, m_page_sz_bytes);
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_next_page_p;
    return;
  }
  BadBlockMgr::PageDataGet(blk + 1, 0, mode, data, ipi);
}

BadBlockMgr* BBMgr_SamMS::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_SamMS>(p);
}

BB_SCHEME_REGISTER(0x10, "Samsung Windows CE style", "..\\BBMgr_SamMS", &BBMgr_SamMS::Construct);
