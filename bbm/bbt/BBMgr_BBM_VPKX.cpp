#include "bbm/bbt/BBMgr_BBM_VPKX.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/LineColumnParity.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_BBM_VPKX";
const BBMgr_PartitionMap::Keys kKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                        "QMP Partition %d Length", 1, true};
constexpr const char* kShortage = "Not enough blocks in partition %d on SKT %d \n";

// crctab4VPKX: T[i] = i(x) x^24 mod the CRC-32 polynomial, most significant bit first.
struct CrcTable {
  uint32_t t[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
  }
};
const CrcTable kCrc;

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
}  // namespace

BBMgr_BBM_VPKX::BBMgr_BBM_VPKX(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_map(*this, kFile), m_reader(*this, kFile) {
  m_map.Resize(kPartitions);
  for (auto& b : m_bbt_phys) b[0] = b[1] = NO_BLOCK;
}

BBMgr_BBM_VPKX::~BBMgr_BBM_VPKX() {
  fc_printf("BBMgr_BBM_VPKX: dtor\n");
  if (m_flashapi_p == nullptr) return;
  for (int d = 0; d < 4; ++d) {
    for (uint8_t** p : {&m_table_p[d], &m_page_p[d], &m_head_p[d][0], &m_head_p[d][1]}) {
      if (*p != nullptr) m_flashapi_p->MemBufFree(*p);
      *p = nullptr;
    }
  }
}

void* BBMgr_BBM_VPKX::Buffer(uint32_t bytes, uint8_t fill) {
  void* p = m_flashapi_p->MemBufGet(bytes);
  if (p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No memory while Malloc");
  std::memset(p, fill, bytes);
  return p;
}

void BBMgr_BBM_VPKX::Initialize() {
  BadBlockMgr::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  m_map.ReadTable(kKeys);
  m_map.CheckTable(1);
  m_map.DeselectGaps();
  for (int d = 0; d < 4; ++d) {
    if (m_table_p[d] == nullptr) m_table_p[d] = static_cast<uint8_t*>(Buffer(kTableBytes, 0xFF));
    if (m_page_p[d] == nullptr) m_page_p[d] = static_cast<uint8_t*>(Buffer(m_page_buf_bytes, 0xFF));
    for (uint8_t*& h : m_head_p[d]) {
      if (h == nullptr) h = static_cast<uint8_t*>(Buffer(kHeadBytes, 0));
    }
  }
  m_reader.Allocate("No memory while Malloc");
  m_map.AllocateMaps();

  host->SectorSelSet(SECT_SEL_PROGRAM, m_dev_blocks - 1, true);
  host->SectorSelSet(SECT_SEL_PROGRAM, m_dev_blocks - 2, true);
  m_SwVersion = 0;
  m_TotalBlocks = 0;
  m_BlockHeadStartPartition = 2;
  host->SFValueGet("VPKX: SwVersion", &m_SwVersion);
  fc_printf("VPKX: SwVersion = 0x%X\n", m_SwVersion);
  host->SFValueGet("VPKX: TotalBlocks", &m_TotalBlocks);
  fc_printf("VPKX: TotalBlocks = 0x%X\n", m_TotalBlocks);
  host->SFValueGet("VPKX: BlockHeadStartPartition", &m_BlockHeadStartPartition);
  fc_printf("VPKX: BlockHeadStartPartition = 0x%X\n", m_BlockHeadStartPartition);

  const uint32_t h = m_BlockHeadStartPartition;
  if (h < 1 || h > 15 || !IsPartitionUsed(h - 1))
    Raise(EXC_PARAMETER, __LINE__, kFile, "VPKX: BlockHeadStartPartition is not a used partition 1..15");
  fc_printf("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n", m_map.m_part_start[h - 1]);
  fc_printf("BLOCKHEADTOTAL = 0x%X\n", 3u);
  if (m_TotalBlocks > kCrcWord - 1) Raise(EXC_PARAMETER, __LINE__, kFile, "VPKX: TotalBlocks out of range");
  for (uint32_t k = 0; k < 2; ++k) {
    if (!IsPartitionUsed(h - 1 + k)) continue;
    if (uint64_t{m_map.m_part_start[h - 1 + k]} + 3 + m_TotalBlocks > m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, kFile, "VPKX: TotalBlocks out of range");
  }
  if (uint64_t{m_pages_per_blk} * m_mainarea_sz_bytes < kHeadBytes)
    Raise(EXC_PARAMETER, __LINE__, kFile, "VPKX: a block does not hold the block head");
  if ((m_dev_blocks + 3) / 4 > std::min(m_mainarea_sz_bytes, kTableBytes) || m_spare_sz_bytes < 13 ||
      m_dev_blocks < 4)
    Raise(EXC_PARAMETER, __LINE__, kFile, "VPKX: the bad block table does not fit the page");
  for (uint32_t j = 0; j < kPartitions; ++j) {
    if (IsPartitionUsed(j) && uint64_t{m_map.m_part_start[j]} + m_map.m_part_length[j] > m_dev_blocks - 2)
      Raise(EXC_PARAMETER, __LINE__, kFile, "VPKX: partition data reaches the bad block table blocks");
  }
  for (uint32_t k = 0; k < 2; ++k) {
    if (!IsPartitionUsed(h - 1 + k)) continue;
    for (uint32_t b = 0; b < 3; ++b)
      host->SectorSelSet(SECT_SEL_PROGRAM, m_map.m_part_start[h - 1 + k] + b, true);
  }
  host->SectorSelApply();
}

void BBMgr_BBM_VPKX::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_BBM_VPKX::NumBlocksProgGet() {
  return m_dev_blocks;
}

bool BBMgr_BBM_VPKX::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  MapBlocks();
  mapBBT();
  GenerateBlockHead();
  return false;
}

void BBMgr_BBM_VPKX::MapBlocks() {
  m_map.Build(BBMgr_PartitionMap::Walk{}, kShortage);
  for (int d = 0; d < 4; ++d) {
    GETBBTBLOCK(d);
    uint32_t* map = m_map.m_block_map_p[d];
    map[m_dev_blocks - 1] = m_bbt_phys[d][0];
    map[m_dev_blocks - 2] = m_bbt_phys[d][1];
    // Partition data on a table block: the partitions may reach the last four blocks.
    const uint8_t bit = static_cast<uint8_t>(1u << d);
    if ((m_map.m_failed_by_build & bit) != 0) continue;
    for (uint32_t j = 0; j < kPartitions; ++j) {
      if (!IsPartitionUsed(j)) continue;
      bool hit = false;
      for (uint32_t k = 0; k < m_map.m_part_length[j] && !hit; ++k) {
        const uint32_t p = map[m_map.m_part_start[j] + k];
        hit = p != NO_BLOCK && (p == m_bbt_phys[d][0] || p == m_bbt_phys[d][1]);
      }
      if (!hit) continue;
      m_flashapi_p->EvtLogPost(TextFormat(kShortage, static_cast<int>(j),
                                          static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)))
                                   .c_str());
      m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, bit, 0, 1);
      break;
    }
  }
}

void BBMgr_BBM_VPKX::GETBBTBLOCK(int dut) {
  uint32_t hits = 0;
  m_bbt_phys[dut][0] = m_bbt_phys[dut][1] = NO_BLOCK;
  bool failed = false;
  for (uint32_t b = m_dev_blocks; b-- > 0 && hits < 2;) {
    if (IsListedBad(dut, b)) continue;
    m_bbt_phys[dut][hits++] = b;
    if (b < m_dev_blocks - 4 && !failed) {
      m_flashapi_p->EvtLogPost(
          TextFormat("Dut %d BB in the BBT area exceed 2, cause BBT to block %d\n", dut, static_cast<int>(b))
              .c_str());
      m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1);
      failed = true;
    }
  }
}

void BBMgr_BBM_VPKX::mapBBT() {
  for (int d = 0; d < 4; ++d) {
    std::memset(m_table_p[d], 0xFF, kTableBytes);
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = m_bad_blk_list_p[d][i].block;
      if (b / 4 < kTableBytes) linux_bbt::MarkBad(m_table_p[d], b);
    }
  }
}

void BBMgr_BBM_VPKX::GenerateBlockHead() {
  fc_printf("m_TotalBlocks = %d\n", static_cast<int>(m_TotalBlocks));
  const uint32_t h = m_BlockHeadStartPartition - 1;
  for (int d = 0; d < 4; ++d) {
    for (uint32_t k = 0; k < 2; ++k) {
      uint8_t* head = m_head_p[d][k];
      std::memset(head, 0, kHeadBytes);
      if (!IsPartitionUsed(h + k)) continue;
      const uint32_t s = m_map.m_part_start[h + k];
      const uint32_t base = m_map.MapEntry(static_cast<uint32_t>(d), s);
      PutLe32(head, m_SwVersion);
      for (uint32_t j = 0; j < m_TotalBlocks; ++j)
        PutLe32(head + 4 * (1 + j), m_map.MapEntry(static_cast<uint32_t>(d), s + 3 + j) - base);
      const uint32_t crc = crc32word(head, kHeadBytes);
      PutLe32(head + 4 * kCrcWord, crc);
      fc_printf(k == 0 ? "JVD0 tmp_CRC = 0x%X\n" : "JVD1 tmp_CRC = 0x%X\n", crc);
    }
  }
}

uint32_t BBMgr_BBM_VPKX::crc32word(const uint8_t* buf_p, uint32_t bytes) {
  if (bytes % 4 != 0 || bytes < 4) return 0xFFFFFFFFu;
  // Word 0 seeds the register; the words after it enter below the CRC word.
  const uint32_t words = std::min(bytes / 4, kCrcWord);
  uint32_t c = ~Le32(buf_p);
  for (uint32_t i = 1; i < words; ++i) {
    for (int k = 0; k < 4; ++k) c = kCrc.t[c & 0xFFu] ^ (c >> 8);
    c ^= Le32(buf_p + 4 * i);
  }
  return ~c;
}

void BBMgr_BBM_VPKX::stm_ecc_gen(const uint8_t* data_p, uint8_t* ecc_p, uint32_t ecc_size) {
  ecc_p[0] = ecc_p[1] = ecc_p[2] = 0;
  uint32_t index_bits = 0;
  if (ecc_size == 128) index_bits = 7;
  if (ecc_size == 256) index_bits = 8;
  if (ecc_size == 512) index_bits = 9;
  if (index_bits == 0) return;
  const ecc::LcpSums s = ecc::LineColumnParity(data_p, ecc_size);
  const uint32_t line = s.Pairs(3, index_bits);  // LP0.. : P0, P1 of each byte-index bit
  const uint32_t column = s.Pairs(0, 3);         // CP0..CP5
  ecc_p[0] = static_cast<uint8_t>(line);
  ecc_p[1] = static_cast<uint8_t>(line >> 8);
  ecc_p[2] = static_cast<uint8_t>((line >> 16 & 3u) | column << 2);
}

uint8_t BBMgr_BBM_VPKX::stm_afm_lp1617(const uint8_t* data_p) {
  const ecc::LcpSums a = ecc::LineColumnParity(data_p, 256);
  const ecc::LcpSums b = ecc::LineColumnParity(data_p + 256, 256);
  return static_cast<uint8_t>(a.m_parity | b.m_parity << 1);
}

void BBMgr_BBM_VPKX::SetSpareECC(uint8_t* page_p) const {
  const uint32_t sectors = m_mainarea_sz_bytes / 512;
  if (sectors == 0) return;
  const uint32_t chunk = m_spare_sz_bytes / sectors;
  uint8_t* spare = page_p + m_mainarea_sz_bytes;
  std::memset(spare, 0xFF, m_spare_sz_bytes);
  for (uint32_t s = 0; s < sectors && chunk >= 7; ++s) {
    uint8_t* c = spare + chunk * s;
    stm_ecc_gen(page_p + 512 * s, c, 512);
    c[3] = 'A';
    c[4] = 'F';
    c[5] = 'M';
    c[6] = stm_afm_lp1617(page_p + 512 * s);
  }
}

int BBMgr_BBM_VPKX::HeadOf(uint32_t logical) const {
  const uint32_t h = m_BlockHeadStartPartition - 1;
  for (uint32_t k = 0; k < 2; ++k) {
    if (h + k >= kPartitions || !IsPartitionUsed(h + k)) continue;
    const uint32_t s = m_map.m_part_start[h + k];
    if (logical >= s && logical < s + 3) return static_cast<int>(k);
  }
  return -1;
}

void BBMgr_BBM_VPKX::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& ipi) {
  const bool table = page == 0 && (blk == m_dev_blocks - 1 || blk == m_dev_blocks - 2);
  const int head = HeadOf(blk);
  if (!table && head < 0) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const uint16_t active = ActiveDUTMaskGet();
  fc_printf("%d ActiveDUTMaskGet = 0x%X\n", static_cast<int>(blk), active);
  for (int d = 0; d < 4; ++d) {
    data[d] = nullptr;
    if ((active >> d & 1u) == 0) continue;
    uint8_t* p = m_page_p[d];
    std::memset(p, 0xFF, m_page_buf_bytes);
    if (table) {
      std::memcpy(p, m_table_p[d], std::min(m_mainarea_sz_bytes, kTableBytes));
      SetSpareECC(p);
      uint8_t* sig = p + m_mainarea_sz_bytes + 8;
      std::memcpy(sig,
                  linux_bbt::Signature(blk == m_dev_blocks - 1 ? linux_bbt::COPY_E::PRIMARY
                                                               : linux_bbt::COPY_E::MIRROR),
                  4);
      sig[4] = linux_bbt::kVersion;
    } else {
      const uint64_t at = uint64_t{page} * m_mainarea_sz_bytes;
      if (at >= kHeadBytes) continue;
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(m_mainarea_sz_bytes, kHeadBytes - at));
      std::memcpy(p, m_head_p[d][head] + at, n);
      SetSpareECC(p);
    }
    data[d] = p;
  }
}

void BBMgr_BBM_VPKX::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  m_reader.ClearFound();
}

uint32_t BBMgr_BBM_VPKX::GetNumBlocksPreProg() {
  return 2;
}

uint32_t BBMgr_BBM_VPKX::GetPreProgBlock(uint32_t index, uint32_t phys[4]) {
  if (index > 1) Raise(EXC_PARAMETER, __LINE__, kFile, "GetPreProgBlock =>Paremeter Out of range");
  const uint32_t logical = m_dev_blocks - 1 - index;
  BlockNumTranslate(logical, phys);
  return logical;
}

int BBMgr_BBM_VPKX::BB_QueryStyle() {
  return BBMARK_TABLE;
}

int BBMgr_BBM_VPKX::BB_InitialHandleBBMark() {
  m_reader.Begin();
  return 1;
}

int BBMgr_BBM_VPKX::BB_TableGetNumPages() {
  return 4;
}

int BBMgr_BBM_VPKX::BB_TableQueryPage(int i, int& blk, int& page) {
  if (i < 0 || i > 3 || static_cast<uint32_t>(i) >= m_dev_blocks) return 0;
  blk = static_cast<int>(m_dev_blocks - 1 - static_cast<uint32_t>(i));
  page = 0;
  return 1;
}

int BBMgr_BBM_VPKX::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
  int blk = 0;
  int page = 0;
  if (BB_TableQueryPage(i, blk, page) == 0) return 0;
  uint32_t debug = 0;
  m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &debug);
  linux_bbt::ReaderFormat f{};
  f.sig_offset = m_mainarea_sz_bytes + 8;
  f.check_ff = false;
  f.accept_mirror = true;
  f.sector_layout = false;
  f.table_bytes = std::min(m_mainarea_sz_bytes, kTableBytes);
  f.swap16 = false;  // the pages were written in page-buffer order
  FlashProgAPI* host = m_flashapi_p;
  const uint8_t found =
      m_reader.Analyze(i, static_cast<uint32_t>(blk), pages, f, [&](int d, uint32_t b, int idx) {
        if (debug == 0) return;
        const bool enable = debug > 1;
        host->EvtLogPost(TextFormat("BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.", d,
                                    static_cast<int>(b), idx, enable ? "Enabling" : "Disabling")
                             .c_str());
        host->SectorSelSet(SECT_SEL_ERASE, b, enable);
        host->SectorSelSet(SECT_SEL_PROGRAM, b, enable);
        host->SectorSelApply();
      });
  if (debug > 1) {
    for (int d = 0; d < 4; ++d) {
      if ((found >> d & 1u) != 0)
        host->EvtLogPost(
            TextFormat("BB-Signature found in device: %d  block: %d  index: %d", d, blk, i).c_str());
    }
  }
  return m_reader.AnyActiveWithout() ? 1 : 0;
}

bool BBMgr_BBM_VPKX::BB_GetBadBlockInfo(uint8_t* map) {
  return m_reader.GetInfo(map);
}

BadBlockMgr* BBMgr_BBM_VPKX::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_BBM_VPKX>(p);
}

BB_SCHEME_REGISTER(0x4b, "BBM VPKX", kFile, &BBMgr_BBM_VPKX::Construct);
