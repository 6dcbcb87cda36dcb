#include "bbm/partition/BBMgr_Skip_Partition_Table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/PartitionTableBch.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Partition_Table";
constexpr uint32_t kTableBlocks = 8;
constexpr uint32_t kSector = 512;
constexpr uint32_t kChunk = 16;

void PutField(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = 0;
  at[3] = 0;
}
}  // namespace

BBMgr_Skip_Partition_Table::BBMgr_Skip_Partition_Table(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_map(*this, kFile) {}

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
  fc_printf("BBMgr_Skip_Partition_Table: dtor\n");
  for (uint8_t*& buf : m_page_buf_p) {
    if (buf != nullptr && m_flashapi_p != nullptr) {
      try {
        m_flashapi_p->MemBufFree(buf);
      } catch (...) {
      }
    }
    buf = nullptr;
  }
}

uint32_t BBMgr_Skip_Partition_Table::TableWindow(uint32_t blk, uint32_t page) const {
  const uint32_t g = page / 2;
  const uint32_t pair = (blk - m_dwDevPartitionSt[1]) / 2;
  return m_data_start + 16 * (g + (m_pages_per_blk * pair) / 2);
}

bool BBMgr_Skip_Partition_Table::IsImagePageOfTable(uint32_t blk, uint32_t page) const {
  const uint32_t t = m_dwDevPartitionSt[1];
  return (blk == t + 6 || blk == t + 7) && page / 2 >= 236u - 3u * (m_pages_per_blk / 2);
}

bool BBMgr_Skip_Partition_Table::IsFreeAreaPage(uint32_t blk, uint32_t page) const {
  const uint32_t t = m_dwDevPartitionSt[1];
  return (blk == t + 6 || blk == t + 7) && page / 2 == 235u - 3u * (m_pages_per_blk / 2);
}

void BBMgr_Skip_Partition_Table::CheckLayout() {
  auto refuse = [&](uint16_t line, const char* why) {
    const std::string text = TextFormat("Partition table layout is not supported: %s", why);
    Raise(EXC_PARAMETER, line, kFile, text.c_str());
  };
  const uint32_t main_bytes = m_page_size * m_dev_word_size;
  const uint32_t spare_bytes = m_spare_size * m_dev_word_size;
  if (main_bytes < 4096 || spare_bytes < main_bytes / kSector * kChunk)
    refuse(__LINE__, "page below 4096 bytes or spare below 16 bytes per 512");
  const uint32_t t = m_dwDevPartitionSt[1];
  if ((t & 1u) != 0 || (m_free_blocks & 1u) != 0 || (m_dev_blocks & 1u) != 0)
    refuse(__LINE__, "odd table start, free block count or device block count");
  if (m_free_blocks > m_dev_blocks || uint64_t{t} + m_dwDevPartitionLen[1] > m_dev_blocks - m_free_blocks)
    refuse(__LINE__, "table partition runs into the free area");
  // The highest map entry a table page reads.
  uint64_t highest = std::max<uint64_t>(64 + 46, t + kTableBlocks - 1);
  for (uint32_t b = t; b < t + kTableBlocks; ++b) {
    for (uint32_t p = 0; p < m_pages_per_blk; ++p) {
      if (IsImagePageOfTable(b, p)) continue;
      highest = std::max<uint64_t>(highest, uint64_t{TableWindow(b, p)} + 14);
    }
  }
  if (highest >= m_dev_blocks) refuse(__LINE__, "a table page reads beyond the block map");
  if (2260 + 4 * uint64_t{m_free_blocks / 2} > main_bytes) refuse(__LINE__, "free area does not fit a page");
}

void BBMgr_Skip_Partition_Table::Initialize() {
  m_dwDevPartitionSt[0] = 0;
  m_dwDevPartitionLen[0] = 0;
  m_dwDevPartitionSt[1] = 64;
  m_dwDevPartitionLen[1] = 3776;
  m_data_start = 112;
  m_free_blocks = 208;
  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet("SPWT:Table Partition Start Block", &v)) m_dwDevPartitionSt[1] = v;
  if (m_flashapi_p->SFValueGet("SPWT:Table Partition Block Number", &v)) m_dwDevPartitionLen[1] = v;
  if (m_flashapi_p->SFValueGet("SPWT:Data Partition Start Block", &v)) m_data_start = v;
  if (m_flashapi_p->SFValueGet("SPWT:Free Block Numer", &v)) m_free_blocks = v;
  CheckLayout();

  for (uint8_t*& buf : m_page_buf_p) {
    if (buf != nullptr) continue;
    buf = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_buf_bytes));
    if (buf == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the page buffer");
  }
  m_map.AllocateMaps();

  for (int i = 0; i < 2; ++i) {
    const std::string line = TextFormat(
        "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
        i, m_dwDevPartitionSt[i], m_dwDevPartitionLen[i], m_free_blocks, m_data_start);
    m_flashapi_p->EvtLogPost(line.c_str());
  }
  for (uint32_t b = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]; b < m_dwDevPartitionSt[1]; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();
  BadBlockMgr::Initialize();
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (phys[d] >= m_dev_blocks) phys[d] = BBMgr_PartitionMap::kUnmapped;
  }
}

uint32_t BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - m_free_blocks);
}

uint32_t BBMgr_Skip_Partition_Table::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
  const uint32_t dev = m_dev_blocks;
  const uint32_t st[2] = {m_dwDevPartitionSt[0], m_dwDevPartitionSt[1]};
  const uint32_t range_end[2] = {st[1], dev - m_free_blocks};
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint32_t* map = m_block_map_p[d];
    if (map == nullptr) continue;
    m_free_pairs[d] = 0;
    std::fill_n(map, dev, BBMgr_PartitionMap::kUnmapped);
    auto bad = [&](uint64_t b) { return b < 0xFFFFFFFFu && IsListedBad(d, static_cast<uint32_t>(b)); };
    uint64_t c = 0;
    for (int i = 0; i < 2; ++i) {
      c = st[i];
      for (uint64_t k = st[i]; k < range_end[i]; k += 2) {
        while (bad(c) || bad(c + 1)) c += 2;
        map[k] = static_cast<uint32_t>(std::min<uint64_t>(c, 0xFFFFFFFF));
        if (k + 1 < dev) map[k + 1] = static_cast<uint32_t>(std::min<uint64_t>(c + 1, 0xFFFFFFFF));
        c += 2;
      }
    }
    const uint32_t socket = SocketNumChange(static_cast<uint32_t>(d) + 1);
    for (int i = 0; i < 2; ++i) {
      if (m_dwDevPartitionLen[i] == 0) continue;
      const uint32_t last = st[i] + m_dwDevPartitionLen[i] - 1;
      const uint32_t limit = i == 0 ? st[1] : dev;
      if (map[last] < limit) continue;
      fc_printf("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(last), static_cast<int>(dev),
                static_cast<int>(map[last]));
      fc_printf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", static_cast<int>(last + 1));
      const std::string line =
          TextFormat("Not enough blocks in partition %d on DUT%d \n", i, static_cast<int>(socket));
      m_flashapi_p->EvtLogPost(line.c_str());
      m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
    }
    // The free area goes on with partition 1's pairs while they stay inside the device.
    const uint32_t last1 = st[1] + m_dwDevPartitionLen[1] - 1;
    if (m_dwDevPartitionLen[1] != 0 && map[last1] >= dev) continue;
    for (uint64_t k = dev - m_free_blocks; k < dev; k += 2) {
      while (bad(c) || bad(c + 1)) c += 2;
      if (c + 1 >= dev) break;
      map[k] = static_cast<uint32_t>(c);
      map[k + 1] = static_cast<uint32_t>(c + 1);
      ++m_free_pairs[d];
      c += 2;
    }
  }
}

bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (stop) return stop;
  MapBlocks();
  const uint32_t t = m_dwDevPartitionSt[1];
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint32_t n = m_bad_blk_list_p[d] == nullptr ? 0 : std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    std::vector<uint32_t> bad(n);
    for (uint32_t k = 0; k < n; ++k) bad[k] = m_bad_blk_list_p[d][k].block;
    std::sort(bad.begin(), bad.end());
    uint32_t pairs = 0;
    for (size_t k = 0; k < bad.size(); ++k) {
      if (bad[k] < t) continue;
      pairs += 2;
      if ((bad[k] & 1u) == 0 && k + 1 < bad.size() && bad[k + 1] == bad[k] + 1) ++k;
    }
    m_bad_pair_blocks[d] = pairs;
    m_good_blocks[d] = m_dev_blocks - t - pairs;
  }
  return false;
}

void BBMgr_Skip_Partition_Table::PatchTablePage(uint32_t d, uint32_t blk, uint32_t page) {
  uint8_t* buf = m_page_buf_p[d];
  const uint32_t* map = m_block_map_p[d];
  const uint32_t main_bytes = m_page_size * m_dev_word_size;
  const uint32_t sectors = main_bytes / kSector;
  const uint32_t w = TableWindow(blk, page);
  std::vector<uint32_t> recompute;
  if ((page & 1u) != 0) {
    for (uint32_t k = 0; k <= 14; k += 2) PutField(buf + 16 + 2 * k, map[w + k]);
    recompute = {0};
  } else {
    for (uint32_t k = 0; k <= 46; k += 2) PutField(buf + 12 + 2 * k, map[64 + k]);
    for (uint32_t k = 0; k <= 14; k += 2) PutField(buf + 1208 + 2 * k, map[w + k]);
    PutField(buf + 1804, map[2 * (blk / 2)]);
    PutField(buf + 3284, m_good_blocks[d]);
    PutField(buf + 3288, m_bad_pair_blocks[d]);
    recompute = {0, 2, 3, 6};
  }
  if (IsFreeAreaPage(blk, page)) {
    PutField(buf + 2256, m_free_pairs[d]);
    for (uint32_t j = 0; j < m_free_pairs[d]; ++j)
      PutField(buf + 2260 + 4 * j, map[m_dev_blocks - m_free_blocks + 2 * j]);
    recompute.clear();
    for (uint32_t s = 0; s < sectors; ++s) recompute.push_back(s);
  }
  for (uint32_t s : recompute) {
    if (s >= sectors) continue;
    uint8_t* chunk = buf + main_bytes + kChunk * s;
    Ecc_13B_BCH(buf + kSector * s, chunk, chunk + 3);
  }
}

void BBMgr_Skip_Partition_Table::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                             ImagePageInfo& ipi) {
  const uint32_t t = m_dwDevPartitionSt[1];
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (blk < t || blk >= t + kTableBlocks || IsImagePageOfTable(blk, page)) return;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
    std::memcpy(m_page_buf_p[d], image, m_page_buf_bytes);
    PatchTablePage(d, blk, page);
    data[d] = m_page_buf_p[d];
  }
}

BadBlockMgr* BBMgr_Skip_Partition_Table::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_Partition_Table>(p);
}

BB_SCHEME_REGISTER(0xb7, "Skip in Partitions with Table", kFile, &BBMgr_Skip_Partition_Table::Construct);
