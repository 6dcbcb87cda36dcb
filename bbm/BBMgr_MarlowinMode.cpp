#include "bbm/BBMgr_MarlowinMode.h"

#include <algorithm>
#include <cstring>

#include "platform/bus/ByteOrder.h"

namespace {
constexpr uint32_t kTagBytes = 13;
}  // namespace

const char* const BBMgr_MarlowinMode::m_spec_func_offset = "device blocks offset";

BBMgr_MarlowinMode::BBMgr_MarlowinMode(const Desc& desc, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_page_buf_p{}, m_offset(0), m_desc(desc) {}

BBMgr_MarlowinMode::~BBMgr_MarlowinMode() {
  for (uint8_t*& buf : m_page_buf_p) {
    delete[] buf;
    buf = nullptr;
  }
}

void BBMgr_MarlowinMode::Initialize() {
  BBMgr_Skip::Initialize();
  // The info page, with its longest list, must fit into one page.
  if (ListStart() + 2ull * m_blk_bad_max > m_page_buf_bytes)
    Raise(EXC_PARAMETER, __LINE__, m_desc.file, "No Enough space for the BB table\n");
  for (uint8_t*& buf : m_page_buf_p) {
    if (buf == nullptr) buf = new uint8_t[m_page_buf_bytes];
  }
  m_offset = 0;
  uint32_t offset = 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_offset, &offset)) {
    // The offset, the info block and the worst case of bad blocks must leave the image part
    // inside the device.
    if (uint64_t{offset} + m_blk_bad_max + 1 > m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, m_desc.file, "the value of 'device blocks offset' is over range!");
    m_offset = offset;
  }
  // Until the first scan the pages list no bad block.
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) BuildInfoPage(d);
}

uint32_t BBMgr_MarlowinMode::ImagePartBlocks() const {
  const uint64_t used = uint64_t{m_offset} + m_blk_bad_max;
  if (used >= m_dev_blocks) return 0;
  const uint32_t t = m_dev_blocks - static_cast<uint32_t>(used);
  return std::min(m_img_blocks, t - 1);
}

uint32_t BBMgr_MarlowinMode::NumBlocksProgGet() {
  return ImagePartBlocks() + (m_offset == 0 ? 1u : 0u);
}

uint32_t BBMgr_MarlowinMode::NumBlocksReadGet() {
  return ImagePartBlocks();
}

void BBMgr_MarlowinMode::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (m_offset == 0 && logical == NumBlocksProgGet() - 1) {
    BlockNumTranslate(0, phys, 0);  // the first good block: the info block
    return;
  }
  // The first offset + 1 good blocks hold no image data.
  const uint64_t k = uint64_t{logical} + m_offset + 1;
  BlockNumTranslate(k > NO_BLOCK ? NO_BLOCK : static_cast<uint32_t>(k), phys, 0);
}

void BBMgr_MarlowinMode::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& ipi) {
  const uint32_t n = NumBlocksProgGet();
  if (blk >= n || page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, m_desc.file, nullptr);
  if (m_offset == 0 && blk == n - 1) {
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_page_buf_p[d];
    return;
  }
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
}

bool BBMgr_MarlowinMode::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) BuildInfoPage(d);
  return false;
}

void BBMgr_MarlowinMode::BuildInfoPage(int dut) {
  uint8_t* p = m_page_buf_p[dut];
  if (p == nullptr) return;
  std::memset(p, 0xFF, m_page_buf_bytes);
  std::memcpy(p, m_desc.tag, kTagBytes);
  p[13] = 0x00;
  // The list holds at most M entries here: the base check has cut a longer one down to M.
  const uint32_t n = std::min({m_bad_blk_cnt[dut], m_bad_blk_list_cap, m_blk_bad_max});
  if (m_desc.wide_count) {
    plat::StoreLe16(p + 16, static_cast<uint16_t>(n + 1));
    p[18] = 0x00;
    p[19] = 0x00;
  } else {
    p[16] = static_cast<uint8_t>(n + 1);
    p[17] = 0x00;
    p[18] = 0x00;
  }
  uint8_t* entry = p + ListStart();
  for (uint32_t k = 0; k < n; ++k, entry += 2)
    plat::StoreLe16(entry, static_cast<uint16_t>(m_bad_blk_list_p[dut][k].block));
}
