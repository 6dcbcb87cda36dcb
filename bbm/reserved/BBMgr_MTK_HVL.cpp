#include "bbm/reserved/BBMgr_MTK_HVL.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"
#include "ecc/LineColumnParity.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_MTK_HVL";
constexpr uint32_t kChunk = 256;

}  // namespace

BBMgr_MTK_HVL::BBMgr_MTK_HVL(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_width(data_width) {
  fc_printf("BBMgr_MTK_HVL::ctor\n");
}

BBMgr_MTK_HVL::~BBMgr_MTK_HVL() {
  fc_printf("BBMgr_MTK_HVL: dtor\n");
}

void BBMgr_MTK_HVL::Fail(uint32_t code, uint16_t line, const char* text) const {
  Raise(code, line, kFile, text);
}

// ---- Codes ----

int BBMgr_MTK_HVL::calculate_ecc1(const uint8_t* chunk, uint32_t mask) {
  return (ecc::LineColumnParity(chunk, kChunk).m_addr & mask) != 0 ? 1 : 0;
}

int BBMgr_MTK_HVL::calculate_ecc2(const uint8_t* chunk, uint32_t mask) {
  const ecc::LcpSums s = ecc::LineColumnParity(chunk, kChunk);
  return ((s.m_addr ^ (s.m_parity != 0 ? 0x7FFu : 0u)) & mask) != 0 ? 1 : 0;
}

void BBMgr_MTK_HVL::UpdateECCLargeBlk(uint8_t* page, uint8_t* spare) const {
  for (uint32_t c = 0; c < 8; ++c) {
    // Index bits 0-2: the bit in the byte, 3-10: the byte in the chunk.
    const ecc::LcpSums s = ecc::LineColumnParity(page + kChunk * c, kChunk);
    const uint32_t a = s.m_addr & 0x7FFu;
    const uint32_t b = (s.m_addr ^ (s.m_parity != 0 ? 0x7FFu : 0u)) & 0x7FFu;
    uint8_t* at = spare + 16 * (c / 2) + 8 + 4 * (c % 2);
    at[0] = static_cast<uint8_t>(a);
    at[1] = static_cast<uint8_t>(a >> 8);
    at[2] = static_cast<uint8_t>(b);
    at[3] = static_cast<uint8_t>(b >> 8);
  }
}

uint32_t BBMgr_MTK_HVL::SwapEndian(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t BBMgr_MTK_HVL::SwapWord(uint16_t v) {
  return static_cast<uint16_t>(v >> 8 | v << 8);
}

void BBMgr_MTK_HVL::SwapEndianBuff(uint8_t* buf, uint32_t n) {
  for (uint32_t k = 0; k + 1 < n; k += 2) std::swap(buf[k], buf[k + 1]);
}

// ---- Set-up ----

uint32_t BBMgr_MTK_HVL::TablePages() const {
  const uint32_t g = TableBytesPerPage();
  return g == 0 ? 0 : (m_usBBTSize + g - 1) / g;
}

void BBMgr_MTK_HVL::Initialize() {
  SFValueGetPrivate(m_spec_bbt_size, &m_usBBTSize, __LINE__, kFile);
  SFValueGetPrivate(m_spec_bitmask_size, &m_usBitMaskSize, __LINE__, kFile);
  fc_printf("m_usBBTSize = %u\n", m_usBBTSize);
  fc_printf("m_usBitMaskSize = %u\n", m_usBitMaskSize);
  const uint64_t rbaBlocks = static_cast<uint64_t>(m_usBBTSize) + 2;
  m_rba_blocks = static_cast<uint32_t>(std::min<uint64_t>(rbaBlocks, UINT32_MAX));
  m_rba_start = rbaBlocks <= m_dev_blocks ? m_dev_blocks - m_rba_blocks : 0;
  m_user_start = 0;
  m_blk_bad_max = std::min<uint32_t>(m_usBBTSize, m_dev_blocks);
  BadBlockMgr::Initialize();
  m_page_bytes = m_dev_word_size * (m_page_size + m_spare_size);

  if (m_img_blocks > m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "Image blks exceed device blks");
  if (m_dev_blocks == 0) Fail(EXC_PARAMETER, __LINE__, "UBA area exceeds device size.");
  if (rbaBlocks > m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "RBA area exceeds device size.");
  if (rbaBlocks == m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "UBA start block is in RBA area.");
  if (m_usBitMaskSize < (m_rba_start + 7) / 8)
    Fail(EXC_PARAMETER, __LINE__, "Bit Mask Table Size is too small for the device");
  if (m_usBitMaskSize > MainBytes()) Fail(EXC_PARAMETER, __LINE__, "Bit Mask Table Size exceeds the page");
  if (4 + static_cast<uint64_t>(TablePages()) > m_pages_per_blk)
    Fail(EXC_PARAMETER, __LINE__, "Bad Block Table pages exceed the block");
  if (m_page_size > 512 && (MainBytes() < 2048 || m_dev_word_size * m_spare_size < 64))
    Fail(EXC_PARAMETER, __LINE__, "Page too small for the spare ECC");

  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_bbt[d].assign(m_usBBTSize, 0xFF);
    m_bitmask[d].assign(m_usBitMaskSize, 0xFF);
    m_page_buf[d].assign(m_page_bytes, 0xFF);
  }
  m_user_blocks = m_img_blocks > m_rba_blocks ? m_img_blocks - m_rba_blocks : 0;

  for (uint32_t b = m_rba_start; b + 2 < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_dev_blocks - 2, true);
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_dev_blocks - 1, true);
  m_flashapi_p->SectorSelApply();
}

uint32_t BBMgr_MTK_HVL::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_MTK_HVL::NumBlocksReadGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_MTK_HVL::NumWordsProgPerPageGet(uint32_t blk, uint32_t) {
  return m_page_size + (m_prog_spare != 0 || blk >= m_user_blocks ? m_spare_size : 0);
}

uint32_t BBMgr_MTK_HVL::NumWordsReadPerPageGet(uint32_t, uint32_t) {
  return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
}

// ---- Replacements ----

bool BBMgr_MTK_HVL::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return CalculateReplacementBlks() != 0;
}

int BBMgr_MTK_HVL::CalculateReplacementBlks() {
  int result = 0;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    const BBListWalk walk = BBListWalk::Of(*this, d);
    std::fill(m_bitmask[d].begin(), m_bitmask[d].end(), 0xFF);
    uint32_t* t = m_table_blk[d];
    t[0] = walk.FirstGoodDown(m_dev_blocks - 1, m_rba_start);
    t[1] = t[0] == NO_BLOCK || t[0] == 0 ? NO_BLOCK : walk.FirstGoodDown(t[0] - 1, m_rba_start);
    uint32_t r = m_rba_start;
    uint32_t user = 0;
    bool overflow = t[1] == NO_BLOCK;
    for (uint32_t k = 0; k < walk.Count(); ++k) {
      const uint32_t b = list[k].block;
      if (b >= m_rba_start) {
        list[k].repl_block = b;
        continue;
      }
      ++user;
      while (!overflow && r < t[1] && walk.IsListed(r)) ++r;
      if (overflow || r >= t[1]) {
        overflow = true;
        list[k].repl_block = NO_BLOCK;
        continue;
      }
      if (b / 8 < m_bitmask[d].size())
        m_bitmask[d][b / 8] = static_cast<uint8_t>(m_bitmask[d][b / 8] & ~(1u << (b % 8)));
      list[k].repl_block = r++;
    }
    m_next_reserve[d] = r;
    if (!overflow && user <= m_usBBTSize / 2) {
      std::fill(m_bbt[d].begin(), m_bbt[d].end(), 0xFF);
      uint32_t at = 0;
      for (uint32_t k = 0; k < walk.Count(); ++k) {
        if (walk[k].block >= m_rba_start) continue;
        m_bbt[d][at++] = static_cast<uint8_t>(walk[k].block);
        m_bbt[d][at++] = static_cast<uint8_t>(walk[k].block >> 8);
      }
      continue;
    }
    m_flashapi_p->EvtLogPost(
        TextFormat("Bad block Table overflow : %u bad blocks on DUT%d \n", walk.Count(), d + 1).c_str());
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
      result = 1;
  }
  return result;
}

void BBMgr_MTK_HVL::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (logical >= NumBlocksProgGet()) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (logical + 1 == m_dev_blocks) {
      phys[d] = m_table_blk[d][0];
    } else if (logical + 2 == m_dev_blocks) {
      phys[d] = m_table_blk[d][1];
    } else {
      // The RBA's logical blocks below the tables stand for themselves.
      const uint32_t p = logical + m_user_start;
      if (p >= m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "effective block number exceeds device size");
      phys[d] = p;
      const BB_LIST_ENTRY* e = BBListWalk::Of(*this, d).Find(p);
      if (e != nullptr && p < m_rba_start) phys[d] = e->repl_block;
    }
  }
  CheckTranslatedRange(phys, __LINE__, kFile);
}

void BBMgr_MTK_HVL::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                ImagePageInfo& ipi) {
  if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  mode = DATA_MODE_COMMON;
  if (blk < m_user_blocks) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  if (blk + 2 < m_dev_blocks) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    return;
  }
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  const uint32_t g = TableBytesPerPage();
  const uint32_t n = TablePages();
  const bool composed = page == 0 || page == 3 || (page >= 4 && page < 4 + n);
  if (!composed) return;
  if (page == 3) fc_printf("Make BitMaskTable : blk = %u, page = %u\n", blk, page);
  if (page >= 4) fc_printf("Make BadBlkTable : blk = %u, page = %u\n", blk, page);
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* buf = m_page_buf[d].data();
    std::memcpy(buf, image, m_page_bytes);
    if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_bytes);
    if (page == 0) {
      buf[12] = static_cast<uint8_t>(m_next_reserve[d]);
      buf[13] = static_cast<uint8_t>(m_next_reserve[d] >> 8);
    } else if (page == 3) {
      std::copy(m_bitmask[d].begin(), m_bitmask[d].end(), buf);
    } else {
      const uint32_t m = page - 4;
      const uint32_t len = std::min(g, m_usBBTSize - g * m);
      std::memcpy(buf, m_bbt[d].data() + g * m, len);
    }
    if (m_page_size > 512) UpdateECCLargeBlk(buf, buf + MainBytes());
    if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_bytes);
    data[d] = buf;
  }
}

BadBlockMgr* BBMgr_MTK_HVL::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_HVL>(p);
}

BB_SCHEME_REGISTER(0x94, "HVL NAND Training", kFile, &BBMgr_MTK_HVL::Construct);
