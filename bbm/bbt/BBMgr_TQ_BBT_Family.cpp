#include "bbm/bbt/BBMgr_TQ_BBT_Family.h"

#include <algorithm>
#include <cstring>

#include "ecc/Bch.h"
#include "ecc/LineColumnParity.h"
#include "hwapi/LM_Phapi.h"

namespace {
constexpr int kSectSelProgram = 1;
constexpr uint32_t kHalfBytes = 1024;
constexpr uint32_t kParityBytes = 32;
const BBMgr_PartitionMap::Keys kKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                        "QMP Partition %d Length", 1, true};
const char* const kShortage = "Not enough blocks in partition %d on DUT%d \n";

const ecc::Bch& TableBch() {
  static const ecc::Bch bch(
      ecc::BchPolyFromHex("1b86700b33d15040eabe7cbe946c122db5d0f52d3a106833230dd45006c2f2db"));
  return bch;
}

void PutWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
}  // namespace

BBMgr_TQ_BBT_Family::BBMgr_TQ_BBT_Family(const Form& form, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_form(form), m_map(*this, form.file) {
  m_bb_mark_offset = 48;
  m_map.Resize(kPartitions);
  for (auto& t : m_table_phys) t[0] = t[1] = NO_BLOCK;
  if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kPageBytes - kMainBytes ||
      m_dev_word_size != 1 || m_dev_blocks < 3 || m_dev_blocks > 4 * kMainBytes)
    Raise(EXC_PARAMETER, __LINE__, m_form.file, "Not supported NAND GEOMETRY ");
}

BBMgr_TQ_BBT_Family::~BBMgr_TQ_BBT_Family() {
  if (m_readback_map_p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemBufFree(m_readback_map_p);
  m_readback_map_p = nullptr;
}

void BBMgr_TQ_BBT_Family::Initialize() {
  BadBlockMgr::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  const char* file = m_form.file;
  if (m_form.parts != PARTS_E::NONE) {
    m_map.ReadTable(kKeys);
    for (uint32_t n = 1; n <= kPartitions; ++n) {
      uint32_t attribute = 0;
      SFValueGetPrivate(BBMgr_PartitionMap::KeyName("QMP Partition %d Attribute", n).c_str(), &attribute,
                        __LINE__, file);
    }
  }
  if (m_form.parts == PARTS_E::GAPS) {
    m_map.CheckTable(1);
    m_map.DeselectGaps();
  } else if (m_form.parts == PARTS_E::SELECTED) {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) host->SectorSelSet(kSectSelProgram, b, false);
    for (uint32_t j = 0; j < kPartitions; ++j) {
      if (!m_map.IsPartitionUsed(j)) continue;
      const uint32_t start = m_map.m_part_start[j];
      const uint64_t data_end = uint64_t{start} + m_map.m_part_length[j];
      if (static_cast<int32_t>(start) < 0 || start > m_dev_blocks)
        Raise(EXC_PARAMETER, __LINE__, file, "Partition Start Address is invalid value.");
      if (data_end > m_dev_blocks) Raise(EXC_PARAMETER, __LINE__, file, "Partition Length is invalid value.");
      for (uint64_t b = start; b < data_end; ++b)
        host->SectorSelSet(kSectSelProgram, static_cast<uint32_t>(b), true);
    }
  }
  host->SectorSelSet(kSectSelProgram, m_dev_blocks - 1, true);
  host->SectorSelSet(kSectSelProgram, m_dev_blocks - 2, true);
  host->SectorSelApply();

  void* ws = nullptr;
  const uint32_t ws_bytes = host->WorkSpaceGet(&ws);
  if (ws == nullptr || ws_bytes < kWorkSpaceBytes)
    Raise(EXC_WORKSPACE, __LINE__, file, "Work Space not large enough, check Database !!!");
  m_work_p = static_cast<uint8_t*>(ws);

  if (m_form.read_back && m_readback_map_p == nullptr) {
    m_readback_map_p = static_cast<uint8_t*>(host->MemBufGet(m_dev_blocks));
    if (m_readback_map_p == nullptr)
      Raise(EXC_WORKSPACE, __LINE__, file, "No engoht memory for m_dwBlockMap\n");
  }
  m_read_page.assign(kPageBytes, 0xFF);
  for (uint32_t*& map : m_map.m_block_map_p) {
    if (map != nullptr) continue;
    map = static_cast<uint32_t*>(host->MemBufGet(m_dev_blocks * 4));
    if (map == nullptr) Raise(EXC_WORKSPACE, __LINE__, file, "No engoht memory for m_dwBlockMap\n");
    std::fill_n(map, m_dev_blocks, BBMgr_PartitionMap::kUnmapped);
  }
}

void BBMgr_TQ_BBT_Family::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_TQ_BBT_Family::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_TQ_BBT_Family::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_TQ_BBT_Family::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (uint32_t d = 0; d < 4; ++d) {
    m_header_valid[d] = false;
    m_copy_taken[d] = 0;
  }
  if (m_work_p == nullptr) return;
  std::memset(m_work_p, 0xFF, kWorkSpaceBytes);
  for (uint32_t d = 0; d < 4; ++d)
    for (uint32_t c = 0; c < 2; ++c) std::memset(WorkPage(d, c, 0), 0x00, m_form.zero_end);
}

bool BBMgr_TQ_BBT_Family::FailDut(uint32_t d, const std::string& line) {
  m_flashapi_p->EvtLogPost(line.c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0;
}

bool BBMgr_TQ_BBT_Family::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  const uint32_t dev = m_dev_blocks;
  uint8_t failed = 0;
  bool stop = false;
  if (m_form.parts == PARTS_E::NONE) {
    const uint32_t data = m_blk_bad_max < dev ? dev - m_blk_bad_max : 0;
    for (int d = 0; d < 4; ++d) std::fill_n(m_map.m_block_map_p[d], dev, BBMgr_PartitionMap::kUnmapped);
    for (uint32_t l = 0; l < data; ++l) {
      uint32_t phys[4];
      SkipWalk(l, phys, 0);
      for (int d = 0; d < 4; ++d) m_map.m_block_map_p[d][l] = phys[d] < dev ? phys[d] : NO_BLOCK;
    }
  } else {
    m_map.Build(BBMgr_PartitionMap::Walk{}, kShortage);
    failed = m_map.m_failed_by_build;
  }
  for (uint32_t d = 0; d < 4; ++d) {
    // Reverse skip from the device end: the two highest good blocks.
    uint32_t* map = m_map.m_block_map_p[d];
    m_table_phys[d][0] = m_table_phys[d][1] = NO_BLOCK;
    uint32_t found = 0;
    for (uint32_t b = dev; b-- > 0 && found < 2;) {
      if (IsListedBad(static_cast<int>(d), b)) continue;
      m_table_phys[d][found++] = b;
    }
    map[dev - 1] = map[dev - 2] = NO_BLOCK;
    if (found < 2) {
      m_table_phys[d][0] = m_table_phys[d][1] = NO_BLOCK;
      if ((failed >> d & 1u) == 0)
        stop |= FailDut(d, TextFormat("Not enough blocks to store BBT on DUT%d \n",
                                      static_cast<int>(SocketNumChange(d + 1))));
      failed |= static_cast<uint8_t>(1u << d);
      continue;
    }
    map[dev - 1] = m_table_phys[d][0];
    map[dev - 2] = m_table_phys[d][1];
    // Data that would land on a table block of this socket: the table would overwrite it.
    for (uint32_t l = 0; l + 2 < dev; ++l) {
      if (map[l] != m_table_phys[d][0] && map[l] != m_table_phys[d][1]) continue;
      if (!m_flashapi_p->SectorSelGet(kSectSelProgram, l)) continue;
      uint32_t part = 0;
      for (uint32_t j = 0; j < kPartitions; ++j)
        if (m_map.IsPartitionUsed(j) && l >= m_map.m_part_start[j] && l <= m_map.m_part_end[j]) part = j;
      if ((failed >> d & 1u) == 0)
        stop |= FailDut(
            d, TextFormat(kShortage, static_cast<int>(part), static_cast<int>(SocketNumChange(d + 1))));
      failed |= static_cast<uint8_t>(1u << d);
      break;
    }
  }
  for (uint32_t d = 0; d < 4; ++d) BuildPages(d);
  return stop;
}

uint16_t BBMgr_TQ_BBT_Family::NAND_m_Ecc1Calculate(const uint8_t* chunk_p) {
  const ecc::LcpSums s = ecc::LineColumnParity<256>(chunk_p, ecc::kLcpBytes);
  uint32_t v = s.m_addr & 0x7FFu;  // bits 0-2 column, 3-10 line
  v |= s.P0(0) << 12 | s.P0(1) << 13;
  const uint32_t fold = v & 0x27FEu;  // bits 1-10 and 13
  v |= static_cast<uint32_t>(std::popcount(fold) & 1) << 15;
  return static_cast<uint16_t>(v);
}

void BBMgr_TQ_BBT_Family::Ecc_bch_1kIn_Out32Byte(const uint8_t* half_p, uint8_t* parity_p) {
  ecc::BchInput in;
  in.m_lsb_first = true;
  ecc::BchPacking pack;
  pack.m_high_first = true;
  pack.m_msb_first = false;
  pack.m_pad_bits = 4;
  std::memset(parity_p, 0, kParityBytes);
  TableBch().Encode(half_p, kHalfBytes, in, pack, parity_p);
}

void BBMgr_TQ_BBT_Family::BuildPages(uint32_t d) {
  if (m_work_p == nullptr) return;
  uint8_t* pages[2][2] = {{WorkPage(d, 0, 0), WorkPage(d, 0, 1)}, {WorkPage(d, 1, 0), WorkPage(d, 1, 1)}};
  const uint32_t listed = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
  uint8_t data[2][kMainBytes];
  for (uint32_t c = 0; c < 2; ++c) {
    uint8_t* h = data[c];
    std::memset(h, 0xFF, kMainBytes);
    std::memset(h, 0x00, m_form.zero_end);
    std::memcpy(h, "BBT", 4);
    PutWord(h + 4, 0);
    PutWord(h + 8, c);
    PutWord(h + 12, 0x200);
    PutWord(h + 16, m_bad_blk_cnt[d]);
  }
  uint8_t bitmap[kMainBytes];
  std::memset(bitmap, 0xFF, kMainBytes);
  for (uint32_t i = 0; i < listed; ++i) {
    const uint32_t b = m_bad_blk_list_p[d][i].block;
    if (b >= 4 * kMainBytes) continue;
    bitmap[b / 4] = static_cast<uint8_t>(bitmap[b / 4] & ~(3u << (2 * (b % 4))));
  }
  for (uint32_t c = 0; c < 2; ++c) {
    const uint8_t* main[2] = {data[c], bitmap};
    for (uint32_t k = 0; k < 2; ++k) {
      uint8_t* out = pages[c][k];
      if (m_form.bch) {
        for (uint32_t h = 0; h < 2; ++h) {
          uint8_t* at = out + h * (kHalfBytes + kParityBytes);
          std::memcpy(at, main[k] + h * kHalfBytes, kHalfBytes);
          Ecc_bch_1kIn_Out32Byte(at, at + kHalfBytes);
        }
      } else {
        std::memcpy(out, main[k], kMainBytes);
        std::memset(out + kMainBytes, 0xFF, kPageBytes - kMainBytes);
        for (uint32_t m = 0; m < kMainBytes / 256; ++m) {
          const uint16_t v = NAND_m_Ecc1Calculate(main[k] + 256 * m);
          out[kMainBytes + 2 * m] = static_cast<uint8_t>(v);
          out[kMainBytes + 2 * m + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
  }
}

void BBMgr_TQ_BBT_Family::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  const uint32_t dev = m_dev_blocks;
  if ((blk != dev - 1 && blk != dev - 2) || page >= m_form.pages) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  const uint32_t copy = blk == dev - 1 ? 0 : 1;
  mode = DATA_MODE_PER_DUT;
  for (uint32_t d = 0; d < 4; ++d)
    data[d] =
        m_work_p != nullptr && m_table_phys[d][copy] != NO_BLOCK ? WorkPage(d, copy, page % 2) : nullptr;
}

int BBMgr_TQ_BBT_Family::BB_QueryStyle() {
  return m_form.read_back ? 2 : 0;
}

int BBMgr_TQ_BBT_Family::BB_InitialHandleBBMark() {
  m_last_parsed = -1;
  if (m_readback_map_p != nullptr) std::memset(m_readback_map_p, 0, m_dev_blocks);
  for (uint32_t d = 0; d < 4; ++d) {
    m_header_valid[d] = false;
    m_copy_taken[d] = 0;
  }
  return 1;
}

int BBMgr_TQ_BBT_Family::BB_TableGetNumPages() {
  return m_form.read_back ? static_cast<int>(2 * kReadBlocks) : 0;
}

int BBMgr_TQ_BBT_Family::BB_TableQueryPage(int i, int& blk, int& page) {
  if (!m_form.read_back || i < 0 || i >= static_cast<int>(2 * kReadBlocks) ||
      static_cast<uint32_t>(i / 2) >= m_dev_blocks)
    return 0;
  blk = static_cast<int>(m_dev_blocks - 1 - static_cast<uint32_t>(i / 2));
  page = i % 2;
  return 1;
}

int BBMgr_TQ_BBT_Family::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
  if (!m_form.read_back || i < 0 || i >= static_cast<int>(2 * kReadBlocks) || m_readback_map_p == nullptr)
    return 0;
  const uint16_t active = ActiveDUTMaskGet();
  const uint32_t block = m_dev_blocks - 1 - static_cast<uint32_t>(i / 2);
  bool seen = false;
  for (uint32_t d = 0; d < 4; ++d) {
    if ((active >> d & 1u) == 0 || m_copy_taken[d] != 0 || pages[d] == nullptr) continue;
    seen = true;
    BBTable_Flexmemcpy(m_read_page.data(), pages[d], kPageBytes, 0);
    const uint8_t* p = m_read_page.data();
    if (i % 2 == 0) {
      m_header_valid[d] = p[0] == 'B' && p[1] == 'B' && p[2] == 'T' && p[3] == 0;
      continue;
    }
    if (!m_header_valid[d]) continue;
    for (uint32_t j = 0; j < kMainBytes && 4 * j < m_dev_blocks; ++j) {
      const uint8_t v = p[j < kHalfBytes ? j : j + kParityBytes];
      if (v == 0xFF) continue;
      for (uint32_t f = 0; f < 4; ++f) {
        const uint32_t b = 4 * j + f;
        if (b >= m_dev_blocks - 2 || (v >> (2 * f) & 3u) == 3u) continue;  // any pair but 11 is bad
        m_readback_map_p[b] = static_cast<uint8_t>(m_readback_map_p[b] | 1u << d);
      }
    }
    m_copy_taken[d] = block;
    m_last_parsed = i;
  }
  return seen ? 1 : 0;
}

bool BBMgr_TQ_BBT_Family::BB_GetBadBlockInfo(uint8_t* map) {
  if (map == nullptr || m_last_parsed < 0 || m_readback_map_p == nullptr) return false;
  const uint16_t active = ActiveDUTMaskGet();
  for (uint32_t d = 0; d < 4; ++d) {
    if ((active >> d & 1u) == 0 || m_copy_taken[d] != 0) continue;
    m_flashapi_p->EvtLogPost(TextFormat("Fresh and Reprogram devices are mixed %x", m_last_parsed).c_str());
    m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0x4242, 1);
  }
  std::memcpy(map, m_readback_map_p, m_dev_blocks);
  return true;
}
