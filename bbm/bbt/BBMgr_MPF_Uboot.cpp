/*
 * Writes a bad-block table for each socket into the last two device blocks and finds factory marks
 * by checking page 0 of blocks. Initialize checks the geometry and gets the buffers that the other
 * methods fill. BadBlocksReadNotify then decides per socket whether the table may be written, and
 * PageDataGet builds the page on demand from that socket's bad-block list. In the mark scan,
 * BB_InitialHandleBBMark clears the map, BB_MarkAnalyzePageResult adds to it block by block, and
 * BB_GetBadBlockInfo hands it over.
 */
#include "bbm/bbt/BBMgr_MPF_Uboot.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/bbt/ImxNfcEcc.h"
#include "bbm/bbt/LinuxBbtTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_Uboot";
}  // namespace

BBMgr_MPF_Uboot::BBMgr_MPF_Uboot(BB_SCHEME_CTOR_PARAMS) : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS) {}

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() {
  fc_printf("BBMgr_MPF_Uboot: dtor\n");
  // The buffers came from the host's pool and can only go back through it; without a host there is
  // nothing to release.
  if (m_flashapi_p == nullptr) return;
  for (uint8_t*& p : m_page_p) {
    if (p != nullptr) m_flashapi_p->MemBufFree(p);
    p = nullptr;
  }
  if (m_map_p != nullptr) m_flashapi_p->MemBufFree(m_map_p);
  m_map_p = nullptr;
}

// The base runs first because the checks use the partitions and geometry. A map needs two bits per
// block: 4096 blocks take 1024 bytes and fit a 2048-byte main area, while 512 bytes hold 2048
// blocks at most.
void BBMgr_MPF_Uboot::Initialize() {
  BBMgr_GenericMPF::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  if ((m_dev_blocks + 3) / 4 > m_mainarea_sz_bytes)
    Raise(EXC_PARAMETER, __LINE__, kFile,
          "Bad block manager does not support creating tables larger than 1 page.");
  if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < 16 * (m_mainarea_sz_bytes / 512) || m_dev_blocks < 2)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Device geometry not supported by the BB-table page.");
  for (uint32_t j = 0; j < kPartitions; ++j) {
    // The minimum of two blocks checked above keeps m_dev_blocks - 2 from wrapping, and the 64-bit
    // sum keeps a huge Start plus Length from wrapping to a small, accepted value.
    if (IsPartitionUsed(j) && uint64_t{m_part_start[j]} + m_part_length[j] > m_dev_blocks - 2)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Partition data reaches the BB table blocks.");
  }
  for (uint8_t*& p : m_page_p) {
    if (p == nullptr) p = static_cast<uint8_t*>(host->MemBufGet(m_page_buf_bytes));
    if (p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Not Enough Available memory.");
  }
  if (m_map_p == nullptr) m_map_p = static_cast<uint8_t*>(host->MemBufGet(m_dev_blocks));
  if (m_map_p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Not Enough Available memory.");
  std::memset(m_map_p, 0, m_dev_blocks);
  // No partition may cover the two table blocks, so they are selected for programming here.
  host->SectorSelSet(SECT_SEL_PROGRAM, m_dev_blocks - 1, true);
  host->SectorSelSet(SECT_SEL_PROGRAM, m_dev_blocks - 2, true);
  host->SectorSelApply();
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
  if (BBMgr_GenericMPF::BadBlocksReadNotify()) return true;
  for (int d = 0; d < 4; ++d) {
    m_table_ok[d] = true;
    // Both blocks get a map entry, themselves or NO_BLOCK when bad. The socket is reported at the
    // first bad one only: m_table_ok is false by the second pass, which then just updates the map.
    for (uint32_t c = 0; c < 2; ++c) {
      const uint32_t b = m_dev_blocks - 1 - c;
      const bool bad = IsListedBad(d, b);
      m_block_map_p[d][b] = bad ? NO_BLOCK : b;
      if (!bad || !m_table_ok[d]) continue;
      m_table_ok[d] = false;
      m_flashapi_p->EvtLogPost(TextFormat("Device failed due to bad block in table area: skt:%d blkNum:%d",
                                          static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)),
                                          static_cast<int>(b))
                                   .c_str());
      m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
    }
  }
  return false;
}

// Adding 2 to the block avoids a subtraction that could wrap. With 1024 blocks, 1022 and 1023
// match; 1024 fails the second test.
bool BBMgr_MPF_Uboot::TableBlock(int, uint32_t block) const {
  return block + 2 >= m_dev_blocks && block < m_dev_blocks;
}

// The order matters: map and signature are written in plain byte order, then swapped for a 16-bit
// device, and the parity comes last because it covers the bytes as they stand in the page. The
// result is the socket's own buffer and is overwritten by the next call for that socket.
uint8_t* BBMgr_MPF_Uboot::GenerateBBTable(int d, uint32_t copy) {
  uint8_t* p = m_page_p[d];
  std::memset(p, 0xFF, m_page_buf_bytes);
  const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
  for (uint32_t i = 0; i < n; ++i) linux_bbt::MarkBad(p, m_bad_blk_list_p[d][i].block);
  uint8_t* spare = p + m_mainarea_sz_bytes;
  std::memcpy(spare, linux_bbt::Signature(copy == 0 ? linux_bbt::COPY_E::PRIMARY : linux_bbt::COPY_E::MIRROR),
              4);
  spare[4] = linux_bbt::kVersion;
  if (m_dev_word_size == 2) {
    for (uint32_t k = 0; k + 1 < m_page_buf_bytes; k += 2) std::swap(p[k], p[k + 1]);
  }
  InsertECCInPage(p);
  return p;
}

// The encoder wants main and spare bytes in one run, so each sub-page is gathered in a local
// sector first. With a 2048-byte main area, sub-page 3 takes main bytes from 1536 and spare bytes
// from 2096, and its parity lands at 2103 to 2111.
void BBMgr_MPF_Uboot::InsertECCInPage(uint8_t* page_p) const {
  uint8_t sector[imx_nfc::kSectorBytes];
  for (uint32_t s = 0; s < m_mainarea_sz_bytes / 512; ++s) {
    uint8_t* chunk = page_p + m_mainarea_sz_bytes + 16 * s;
    std::memcpy(sector, page_p + 512 * s, 512);
    std::memcpy(sector + 512, chunk, 16);
    imx_nfc::ComputeNFC_ECC_IMX35(sector, 0, chunk + 7);
  }
}

void BBMgr_MPF_Uboot::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& ipi) {
  if (blk + 2 < m_dev_blocks) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 0; d < 4; ++d) {
    data[d] = nullptr;
    if (page != 0 || (active >> d & 1u) == 0 || !m_table_ok[d]) continue;
    // The copy number counts down from the last block: dev-1 gives 0, the primary, and dev-2 gives
    // 1, the mirror.
    data[d] = GenerateBBTable(d, m_dev_blocks - 1 - blk);
  }
}

int BBMgr_MPF_Uboot::BB_QueryStyle() {
  return BBMARK_PAGECHECK;
}

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
  if (m_map_p != nullptr) std::memset(m_map_p, 0, m_dev_blocks);
  m_scanned = true;
  return 1;
}

int BBMgr_MPF_Uboot::BB_MarkGetNumPages(int) {
  return 1;
}

// Both entries are filled, but the second counts only when 2 is returned; callers must stop at the
// returned number.
uint32_t BBMgr_MPF_Uboot::MarkWords(uint32_t out[2]) const {
  out[0] = 0;
  out[1] = 5;
  return m_page_size <= 512 && m_spare_size > 5 ? 2 : 1;
}

// The signature's first byte is left out because the mark check already reads that word. On an
// 8-bit device "Bbt0" gives 0xFF62, 0xFF74 and 0xFF30, the upper byte being masked by the caller;
// on a 16-bit device it gives the single word 0x3074.
uint32_t BBMgr_MPF_Uboot::SignatureWords(uint32_t blk, uint32_t index[3], uint16_t value[3]) const {
  if (blk + 2 < m_dev_blocks || blk >= m_dev_blocks) return 0;
  // The copy's spare head as the table page holds it (swapped in pairs on a 16-bit device).
  uint8_t head[8];
  std::memset(head, 0xFF, sizeof head);
  std::memcpy(
      head,
      linux_bbt::Signature(blk + 1 == m_dev_blocks ? linux_bbt::COPY_E::PRIMARY : linux_bbt::COPY_E::MIRROR),
      4);
  head[4] = linux_bbt::kVersion;
  if (m_dev_word_size == 1) {
    for (uint32_t k = 0; k < 3; ++k) {
      index[k] = m_page_size + 1 + k;
      value[k] = static_cast<uint16_t>(0xFF00 | head[1 + k]);
    }
    return 3;
  }
  // Word 1 holds bytes 2 and 3 after the swap: bytes 3 and 2 of the signature.
  index[0] = m_page_size + 1;
  value[0] = static_cast<uint16_t>(head[3] << 8 | head[2]);
  return 1;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int, int blk, int& page, uint16_t* expect, uint16_t* mask) {
  page = 0;
  uint32_t w[2];
  const uint32_t n = MarkWords(w);
  const uint16_t byte_mask = m_dev_word_size == 1 ? 0xFF00 : 0x0000;
  for (uint32_t i = 0; i < n; ++i) {
    expect[m_page_size + w[i]] = 0xFFFF;
    mask[m_page_size + w[i]] = byte_mask;
  }
  uint32_t index[3];
  uint16_t value[3];
  const uint32_t sig = blk < 0 ? 0 : SignatureWords(static_cast<uint32_t>(blk), index, value);
  for (uint32_t i = 0; i < sig; ++i) {
    expect[index[i]] = value[i];
    mask[index[i]] = byte_mask;
  }
  return 1;
}

// Each result word holds one bit per DUT whose data differed. A block is bad when all mark words
// differ and, on a table block, at least one signature word differs too. If word 0 differs on DUTs
// 0 and 1 (0x3) and the signature only on DUT 1 (0x2), the result is 0x2: DUT 0 holds the table.
uint16_t BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int, int blk, uint16_t* result) {
  uint32_t w[2];
  const uint32_t n = MarkWords(w);
  uint16_t bad = 0xF;
  for (uint32_t i = 0; i < n; ++i) bad = static_cast<uint16_t>(bad & result[m_page_size + w[i]]);
  // On the table blocks a page that carries the copy's signature is the table, not a mark.
  uint32_t index[3];
  uint16_t value[3];
  const uint32_t sig = blk < 0 ? 0 : SignatureWords(static_cast<uint32_t>(blk), index, value);
  if (sig != 0) {
    uint16_t differs = 0;
    for (uint32_t i = 0; i < sig; ++i) differs = static_cast<uint16_t>(differs | result[index[i]]);
    bad = static_cast<uint16_t>(bad & differs);
  }
  bad = static_cast<uint16_t>(bad & ActiveDUTMaskGet());
  if (m_map_p != nullptr && blk >= 0 && static_cast<uint32_t>(blk) < m_dev_blocks)
    m_map_p[blk] = static_cast<uint8_t>(m_map_p[blk] | bad);
  return bad;
}

// The map is handed over once per scan: m_scanned is cleared here, and a further call returns
// false until BB_InitialHandleBBMark sets it again.
bool BBMgr_MPF_Uboot::BB_GetBadBlockInfo(uint8_t* map) {
  if (map == nullptr || m_map_p == nullptr || !m_scanned) return false;
  std::memcpy(map, m_map_p, m_dev_blocks);
  m_scanned = false;
  return true;
}

BadBlockMgr* BBMgr_MPF_Uboot::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MPF_Uboot>(p);
}

BB_SCHEME_REGISTER(0xb8, "Multiple Partition Uboot", kFile, &BBMgr_MPF_Uboot::Construct);
