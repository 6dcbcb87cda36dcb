#include "bbm/fs/BBMgr_HiFFS_ADI.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/fs/HiffsMapSector.h"
#include "bbm/reserved/BBListWalk.h"
#include "ecc/LineColumnParity.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_HiFFS_ADI";

// Address-bit order of the 12 code pairs, from bit 7 of ecc[0] down.
constexpr uint32_t kOrder8[12] = {8, 7, 6, 5, 0, 11, 10, 9, 4, 3, 2, 1};
constexpr uint32_t kOrder16[12] = {9, 8, 7, 6, 1, 0, 11, 10, 5, 4, 3, 2};

uint32_t Parity(uint32_t v) {
  v ^= v >> 16;
  v ^= v >> 8;
  v ^= v >> 4;
  return (0x6996u >> (v & 0xFu)) & 1u;
}
}  // namespace

BBMgr_ADI_HiFFS::~BBMgr_ADI_HiFFS() {
  fc_printf("BBMgr_ADI_HiFFS: dtor\n");
}

void BBMgr_ADI_HiFFS::Initialize() {
  BadBlockMgr::Initialize();
  SFValueGetPrivate("HiFFS Version", &m_map_blocks, __LINE__, kFile);
  if (m_map_blocks == 0) m_map_blocks = 2;
  SFValueGetPrivate("BootCode SizeBlock", &m_boot_code, __LINE__, kFile);
  for (uint32_t& c : m_bad_blk_cnt) c = 0;
  if (m_boot_code > kBootArea)
    Raise(EXC_PARAMETER, __LINE__, kFile, "BootCode SizeBlock exceeds the boot area.");
  if (m_img_blocks > m_dev_blocks) Raise(EXC_PARAMETER, __LINE__, kFile, "Image blks exceed device blks");
  m_reserve = m_blk_bad_max + m_map_blocks;
  if (m_reserve > m_dev_blocks || m_reserve + kBootArea > m_img_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "RBA area exceeds device size.");
  m_entries = m_reserve;
  m_first_reserve = m_dev_blocks - m_reserve;
  m_first_map_logical = m_img_blocks - m_reserve;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_entry[d].assign(m_entries, hiffs::kNoEntry);
    m_boot_map[d].assign(kBootArea, NO_BLOCK);
    m_map_blk[d].assign(m_map_blocks, NO_BLOCK);
  }
  if (!m_page_p.Obtain(m_flashapi_p, m_page_sz_bytes, 0xFF) ||
      !m_blank_p.Obtain(m_flashapi_p, m_page_sz_bytes, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, kFile, "Malloc is not successful.");
  for (uint32_t b = m_boot_code; b < kBootArea; ++b) m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();
  for (uint32_t c = 0; c < m_map_blocks; ++c) {
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_first_map_logical + c, true);
    m_flashapi_p->SectorSelSet(SECT_SEL_ERASE, m_first_map_logical + c, true);
  }
  m_flashapi_p->SectorSelApply();
}

uint32_t BBMgr_ADI_HiFFS::NumBlocksProgGet() {
  return m_first_map_logical + m_map_blocks;
}

uint32_t BBMgr_ADI_HiFFS::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

uint32_t BBMgr_ADI_HiFFS::NumWordsProgPerPageGet(uint32_t blk, uint32_t page) {
  return m_prog_spare != 0 || blk >= m_first_map_logical ? m_page_size + m_spare_size
                                                         : BadBlockMgr::NumWordsProgPerPageGet(blk, page);
}

bool BBMgr_ADI_HiFFS::FailDut(int d, const char* line) {
  m_flashapi_p->EvtLogPost(line);
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0;
}

bool BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const int socket = static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1));
    if (m_bad_blk_cnt[d] > m_blk_bad_max) {
      stop =
          FailDut(d, TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                static_cast<int>(m_bad_blk_cnt[d]), socket, static_cast<int>(m_blk_bad_max))
                         .c_str()) ||
          stop;
    } else if (BBListWalk::Of(*this, d).CountInRange(1, kBootArea) > kBootArea - m_boot_code) {
      stop = FailDut(d, TextFormat(
                            "There are too many bad blocks in boot partition on the device need:%d blocks of "
                            "padding on DUT%d \n",
                            static_cast<int>(kBootArea - m_boot_code), socket)
                            .c_str()) ||
             stop;
    }
  }
  if (stop) return true;
  BootLoaderBlockMapGenerate();
  return BMPBufferGenerate();
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate() {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const BBListWalk list = BBListWalk::Of(*this, d);
    for (uint32_t i = 0; i < kBootArea; ++i) m_boot_map[d][i] = list.NthGoodUp(0, i, m_dev_blocks);
  }
}

bool BBMgr_ADI_HiFFS::BMPBufferGenerate() {
  bool stop = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const BBListWalk list = BBListWalk::Of(*this, d);
    std::vector<uint32_t>& e = m_entry[d];
    std::fill(e.begin(), e.end(), hiffs::kFree);
    std::fill(m_map_blk[d].begin(), m_map_blk[d].end(), NO_BLOCK);
    for (uint32_t k = 0; k < list.Count(); ++k) {
      m_bad_blk_list_p[d][k].repl_block = NO_BLOCK;
      if (list[k].block >= m_first_reserve && list[k].block < m_dev_blocks)
        e[list[k].block - m_first_reserve] = hiffs::kBad;
    }
    bool short_of_blocks = false;
    uint32_t next = m_first_reserve;
    for (uint32_t i = 0; i < m_map_blocks; ++i) {
      const uint32_t b = list.FirstGoodUp(next, m_dev_blocks);
      if (b == NO_BLOCK) {
        short_of_blocks = true;
        break;
      }
      m_map_blk[d][i] = b;
      e[b - m_first_reserve] = hiffs::kMapBlock;
      next = b + 1;
    }
    // Replacements from the top of the reserve, passing bad blocks and map blocks.
    uint32_t cand = m_dev_blocks;  // one above the next candidate
    for (uint32_t k = 0; k < list.Count() && !short_of_blocks; ++k) {
      BB_LIST_ENTRY& bad = m_bad_blk_list_p[d][k];
      if (bad.block < kBootArea || bad.block >= m_first_map_logical) continue;
      uint32_t c = NO_BLOCK;
      while (cand > m_first_reserve) {
        --cand;
        if (e[cand - m_first_reserve] == hiffs::kFree) {
          c = cand;
          break;
        }
      }
      if (c == NO_BLOCK) {
        short_of_blocks = true;
        break;
      }
      bad.repl_block = c;
      e[c - m_first_reserve] = bad.block;
    }
    if (short_of_blocks)
      stop = FailDut(d, TextFormat("Reserved block array too small, need:%d blocks on DUT%d \n",
                                   static_cast<int>(m_bad_blk_cnt[d]), d + 1)
                            .c_str()) ||
             stop;
  }
  return stop;
}

void BBMgr_ADI_HiFFS::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (logical < kBootArea) {
      phys[d] = m_boot_map[d].empty() ? NO_BLOCK : m_boot_map[d][logical];
    } else if (logical >= m_first_map_logical && logical < m_first_map_logical + m_map_blocks) {
      phys[d] = m_map_blk[d].empty() ? NO_BLOCK : m_map_blk[d][logical - m_first_map_logical];
    } else {
      // A bad data block goes to its replacement (none on a socket whose reserve ran out).
      const BB_LIST_ENTRY* e = BBListWalk::Of(*this, d).Find(logical);
      phys[d] = e != nullptr && logical < m_first_map_logical ? e->repl_block : logical;
    }
  }
}

void BBMgr_ADI_HiFFS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& ipi) {
  if (blk < m_first_map_logical) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  const uint32_t copy = blk - m_first_map_logical;
  if (copy >= m_map_blocks)
    Raise(EXC_ASSERT, __LINE__, kFile, "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
  const uint32_t sectors = (m_entries + hiffs::kEntriesPerSector - 1) / hiffs::kEntriesPerSector;
  if (uint64_t{page} * hiffs::kEntriesPerSector >= m_entries) {
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_blank_p[0];
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const bool swap = m_dev_word_size == 2 && m_flashapi_p->OptionGet(HOST_OPT_BYTE_SWAP) == 0;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* p = m_page_p[d];
    std::memset(p, 0xFF, m_page_sz_bytes);
    hiffs::WriteMapSector(p, page + copy * sectors, page, m_entry[d].data(), m_entries);
    SetSpareAreaValues(p, p + m_mainarea_sz_bytes);
    if (swap) SwapEndianBuff(p, m_page_sz_bytes, 2);
    data[d] = p;
  }
}

void BBMgr_ADI_HiFFS::SetSpareAreaValues(uint8_t* main, uint8_t* spare) const {
  std::memset(spare, 0xFF, m_spare_sz_bytes);
  MakeECC(main, spare + 8);
  uint8_t meta_code[3];
  ECC_SpareGen(spare + 2, meta_code);
  spare[11] = meta_code[0];
  spare[12] = meta_code[1];
  spare[14] = static_cast<uint8_t>(FMD_CountBits(spare + 2, 6));
}

void BBMgr_ADI_HiFFS::MakeECC(const uint8_t* data, uint8_t ecc[3]) const {
  MakeECC(data, ecc, m_dev_word_size);
}

void BBMgr_ADI_HiFFS::MakeECC(const uint8_t* data, uint8_t ecc[3], uint32_t word_size) {
  const ecc::LcpSums s = ecc::LineColumnParity<512>(data, ecc::kLcpBytes);
  const uint32_t* order = word_size == 2 ? kOrder16 : kOrder8;
  uint32_t v = 0;
  for (uint32_t i = 0; i < 12; ++i) v = v << 2 | s.P1(order[i]) << 1 | s.P0(order[i]);
  v = ~v & 0xFFFFFFu;
  ecc[0] = static_cast<uint8_t>(v >> 16);
  ecc[1] = static_cast<uint8_t>(v >> 8);
  ecc[2] = static_cast<uint8_t>(v);
}

void BBMgr_ADI_HiFFS::ECC_SpareGen(const uint8_t meta[6], uint8_t out[3]) {
  const uint32_t w = static_cast<uint32_t>(meta[0]) | static_cast<uint32_t>(meta[1]) << 8 |
                     static_cast<uint32_t>(meta[2]) << 16 | static_cast<uint32_t>(meta[3]) << 24;
  const uint32_t h = (w ^ (w >> 16)) & 0xFFFFu;
  auto inv = [](uint32_t v) { return Parity(v) ^ 1u; };
  constexpr uint32_t kMasks[6] = {0x993C, 0x3E8A, 0xEE60, 0xE1D1, 0x13C7, 0x443F};
  uint32_t o0 = 0xC0;
  for (uint32_t i = 0; i < 6; ++i) o0 |= inv(h & kMasks[i]) << (5 - i);
  const uint32_t p01 = inv(static_cast<uint32_t>(meta[0]) ^ meta[1]);
  const uint32_t p23 = inv(static_cast<uint32_t>(meta[2]) ^ meta[3]);
  const uint32_t p03 = inv(w);
  out[0] = static_cast<uint8_t>(o0);
  out[1] = static_cast<uint8_t>(0xCC | p01 << 5 | p23 << 4 | p03 << 1 | p03);
  out[2] = static_cast<uint8_t>(FMD_CountBits(meta, 6));
}

uint16_t BBMgr_ADI_HiFFS::FMD_CountBits(const uint8_t* bytes, uint32_t n) {
  uint32_t zeros = 0;
  for (uint32_t k = 0; k < n; ++k) zeros += 8 - static_cast<uint32_t>(__builtin_popcount(bytes[k]));
  return static_cast<uint16_t>(zeros);
}

void BBMgr_ADI_HiFFS::SwapEndianBuff(uint8_t* buf, uint32_t n, uint32_t width) {
  if (width == 2) {
    for (uint32_t k = 0; k + 1 < n; k += 2) std::swap(buf[k], buf[k + 1]);
  } else if (width == 4) {
    for (uint32_t k = 0; k + 3 < n; k += 4) {
      std::swap(buf[k], buf[k + 3]);
      std::swap(buf[k + 1], buf[k + 2]);
    }
  }
}

BadBlockMgr* BBMgr_ADI_HiFFS::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_ADI_HiFFS>(p);
}

BB_SCHEME_REGISTER(0xa3, "ADI With HiFFS System", kFile, &BBMgr_ADI_HiFFS::Construct);
