/*
 * Places up to kPartitions partitions on the device, each with its own way of treating bad blocks,
 * and keeps bad-block maps in the partitions of styles 2 and 3. Initialize turns the settings into
 * the per-partition arrays that the rest of the code reads. Once the bad blocks are known,
 * BadBlocksReadNotify checks that each socket has room; BlockNumTranslate then picks the device
 * block and PageDataGet the matching data. The BB_Table methods do the reverse, reading stored
 * maps back into m_BadBlockInfo_p. Image block numbers and device block numbers can differ, and
 * m_data_start against m_start converts between them.
 */
#include "bbm/bbt/BBMgr_MixedStyleMPF.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/ReedSolomon.h"
#include "hwapi/LM_Phapi.h"
#include "platform/ose/ose.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MixedStyleMPF";
constexpr int kSectSelProgram = 1;
constexpr uint8_t kPrimarySig[4] = {'B', 'b', 't', '0'};
constexpr uint8_t kMirrorSig[4] = {'1', 't', 'b', 'B'};

// Built on the first call and then shared, so the code tables are set up once for writing and
// checking maps.
const ecc::ReedSolomon& TableRs() {
  static const ecc::ReedSolomon rs(ecc::RsParams{10, 0x409, 1, 1, 8});
  return rs;
}
// Setting names count from 1 while the arrays and log lines count from 0: "QMP Partition 1 Start"
// belongs to index 0, logged as Partition#0.
std::string Key(uint32_t n, const char* what) {
  return "QMP Partition " + std::to_string(n) + " " + what;
}
}  // namespace

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
  // Marks the partitions unused, so lookups made before Initialize find none.
  for (uint32_t k = 0; k < kPartitions; ++k) m_start[k] = m_end[k] = kUnused;
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
  FlashProgAPI* host = m_flashapi_p;
  for (auto& p : m_dut_buf_p)
    if (p != nullptr) host->MemBufFree(p);
  if (m_page_buf_p != nullptr) host->MemBufFree(m_page_buf_p);
  if (m_BadBlockInfo_p != nullptr) host->MemBufFree(m_BadBlockInfo_p);
}

// Eight symbols of 10 bits pack into exactly the 10 bytes at parity_p. BuildMapPage and
// BB_TableAnalyzeResult both use this, so a change here makes maps already on devices fail their
// check.
void BBMgr_MixedStyleMPF::CalculateParity(const uint8_t* main_p, uint8_t* parity_p) {
  uint16_t sym[8];
  TableRs().EncodeBytes(main_p, 512, sym);
  std::memset(parity_p, 0, 10);
  ecc::RsPack(sym, 8, 10, ecc::RsPacking{}, parity_p);
}

// The range test comes first, so kPartitions, the "none" result of FindPartition, can be passed
// without reading past the arrays.
bool BBMgr_MixedStyleMPF::IsPartitionUsed(uint32_t k) const {
  return k < kPartitions && m_start[k] != kUnused && m_length[k] != 0 && m_length[k] != kUnused;
}

// Returns the lowest matching index, or kPartitions for none. Style 2 data sits at the end of its
// partition: with start 100, end 109 and length 4 only blocks 106 to 109 match. The other styles
// match from m_data_start, and the difference is compared with the length so that no sum can
// overflow.
uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t block) const {
  for (uint32_t k = 0; k < kPartitions; ++k) {
    if (!IsPartitionUsed(k)) continue;
    if (m_style[k] == 2) {
      if (block >= m_start[k] && block <= m_end[k] && block > m_end[k] - m_length[k]) return k;
    } else if (block >= m_data_start[k] && block - m_data_start[k] < m_length[k]) {
      // Matched on the image blocks alone: behind a no-padding partition the data starts below Start.
      return k;
    }
  }
  return kPartitions;
}

void BBMgr_MixedStyleMPF::Initialize() {
  BadBlockMgr::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  for (uint32_t k = 0; k < kPartitions; ++k) {
    const uint32_t n = k + 1;
    uint32_t v = 0;
    m_start[k] = host->SFValueGet(Key(n, "Start").c_str(), &v) ? v : kUnused;
    m_end[k] = host->SFValueGet(Key(n, "End").c_str(), &v) ? v : kUnused;
    m_length[k] = host->SFValueGet(Key(n, "Length").c_str(), &v) ? v : 0;
    m_data_start[k] = m_start[k];
    m_no_padding[k] = false;
    uint32_t attr = 0;
    const bool has_attr = host->SFValueGet(Key(n, "Attribute").c_str(), &attr);
    // Style and padding come from the attribute's low byte, and the limit from its upper half
    // unless maxBB is kUnused: 0x00050081 means style 1, no padding and 5 bad blocks. A low byte
    // of 0xFF counts as not set and falls back to style 1.
    uint32_t style = 0;
    if (host->SFValueGet(Key(n, "Style").c_str(), &style) && style == kUnused) {
      m_style[k] = kUnused;
    } else if (has_attr && (attr & 0xFFu) != 0xFFu) {
      m_style[k] = attr & 0x7Fu;
      m_no_padding[k] = (attr & 0x80u) != 0;
    } else {
      m_style[k] = 1;
    }
    uint32_t maxbb = 0;
    // End is inclusive, so size is one less than the number of blocks. With start 100, end 109 and
    // length 4, the default limit is 9 for style 0, 8 for style 3 and 6 otherwise, the blocks left
    // over beside the data. The style must be settled before this, as the default depends on it.
    const uint32_t size = m_end[k] - m_start[k];
    if (host->SFValueGet(Key(n, "maxBB").c_str(), &maxbb) && maxbb == kUnused)
      m_maxbb[k] = kUnused;
    else if (has_attr && (attr >> 16) != 0xFFFFu)
      m_maxbb[k] = attr >> 16;
    else if (m_style[k] == 0)
      m_maxbb[k] = size;
    else if (m_style[k] == 3)
      m_maxbb[k] = size == 0 ? 0 : size - 1;
    else
      m_maxbb[k] = size - m_length[k] + 1;
  }
  // A no-padding partition leaves its unused blocks out of the image, so partitions at higher
  // addresses start earlier there. Blocks 0 to 9 with length 6 leave 4 unused, and a partition at
  // device block 10 has its data at image block 6. Several such partitions add up. This needs its
  // own loop because partitions are compared by start address, whatever their index.
  for (uint32_t j = 0; j < kPartitions; ++j) {
    if (!IsPartitionUsed(j) || !m_no_padding[j]) continue;
    const uint32_t unused = m_end[j] - m_start[j] - m_length[j] + 1;
    for (uint32_t k = 0; k < kPartitions; ++k)
      if (IsPartitionUsed(k) && m_start[k] > m_start[j]) m_data_start[k] -= unused;
  }
  for (uint32_t k = 0; k < kPartitions; ++k) {
    if (!IsPartitionUsed(k)) continue;
    if (m_end[k] != kUnused && m_end[k] > m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Partition End Address exceeds device size.");
    std::string line = TextFormat("Partition#%d: ", static_cast<int>(k));
    line += TextFormat("start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ", m_start[k],
                       m_end[k], m_length[k], static_cast<int>(m_data_start[k]));
    if (m_no_padding[k]) line += "NO PADDING ";
    line += TextFormat("style = 0x%X, maxBB = #%d [IN BLOCK]\n", m_style[k], static_cast<int>(m_maxbb[k]));
    host->EvtLogPost(line.c_str());
  }
  host->EvtLogPost(
      "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");

  // Image blocks outside the partitions are deselected and map blocks selected; other blocks keep
  // their selection. Each map block overwrites m_map_block, so the highest one in range remains
  // for the exchange with block 0.
  m_map_block = kUnused;
  const uint32_t blocks = NumBlocksProgGet();
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t k = FindPartition(b);
    if (k == kPartitions) {
      host->SectorSelSet(kSectSelProgram, b, false);
      host->SectorSelApply();
    } else if (IsMapStyle(m_style[k])) {
      m_map_block = b;
      host->SectorSelSet(kSectSelProgram, b, true);
      host->SectorSelApply();
    }
  }

  // Buffers from an earlier run are kept, so repeating Initialize does not allocate them again.
  for (auto& p : m_dut_buf_p)
    if (p == nullptr) p = static_cast<uint8_t*>(host->MemBufGet(m_page_sz_bytes));
  if (m_page_buf_p == nullptr) m_page_buf_p = static_cast<uint8_t*>(host->MemBufGet(m_page_sz_bytes));
  for (auto* p : m_dut_buf_p)
    if (p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Not enough memory");
  if (m_page_buf_p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Not enough memory");
  if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<uint8_t*>(host->MemBufGet(m_dev_blocks));
  if (m_BadBlockInfo_p == nullptr) Raise(EXC_ASSERT, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
  // One main byte describes four blocks, so a 2048-byte main area covers 8192. A device of 4096
  // blocks needs one page, one of 16384 needs two; the division rounds up.
  const uint32_t per_page = m_mainarea_sz_bytes * 4;
  m_BBTablepagesPerBlock = (m_dev_blocks + per_page - 1) / per_page;
  m_BBTablepages = 0;
  m_disturb = false;
  for (uint32_t k = 0; k < kPartitions; ++k) {
    if (!IsPartitionUsed(k)) continue;
    if (m_style[k] == 0 || m_style[k] == 3) m_disturb = true;
    // Only the first map partition counts, the same one BB_TableQueryPage picks. Each of its
    // blocks holds a full copy, so four blocks with one map page each give four pages to read.
    if (m_BBTablepages == 0 && IsMapStyle(m_style[k])) m_BBTablepages = m_BBTablepagesPerBlock * m_length[k];
  }
  if (m_dev_word_size == 2)
    host->EvtLogPost(
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
        "under 16bit mode.\n");
  const uint32_t sectors = m_page_sz_bytes / kSector;
  host->EvtLogPost(TextFormat("BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                              static_cast<int>(((sectors * kSector - 15) - m_page_size) / m_dev_word_size),
                              static_cast<unsigned>(m_bbmarkmask))
                       .c_str());
}

uint32_t BBMgr_MixedStyleMPF::NumBlocksProgGet() {
  return std::min(m_dev_blocks, m_img_blocks);
}

uint32_t BBMgr_MixedStyleMPF::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

// During programming and the verify that follows it, block 0 and the map block trade places, so
// the map block is handled in block 0's turn. BlockNumTranslate and PageDataGet must both ask
// here; if only one did, data would go to the wrong block.
bool BBMgr_MixedStyleMPF::ExchangeActive() const {
  if (m_map_block == kUnused) return false;
  const uint32_t op = HostCurrentOp();
  return op == ProgAPI::HOST_OP_PROGRAM || op == ProgAPI::HOST_OP_VERIFY_AFTER_PROGRAM;
}

// Counts the bad blocks between c and top, moves down by that number, then looks only at the
// blocks newly passed, until none is bad. For block 107 with end 109 and bad blocks 108 and 106,
// it goes to 106, then to 105. Every list entry counts as one step, so the list must not name a
// block twice.
uint32_t BBMgr_MixedStyleMPF::RevWalk(int dut, uint32_t block, uint32_t end) const {
  const uint32_t n = m_bad_blk_list_p[dut] != nullptr ? std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap) : 0;
  uint32_t c = block;
  uint32_t top = end;
  for (;;) {
    uint32_t j = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = m_bad_blk_list_p[dut][i].block;
      if (b >= c && b <= top) ++j;
    }
    if (j == 0) return c;
    // Below block 0 there is nothing left: the result lies outside the device.
    if (j > c) return NO_BLOCK;
    top = c - 1;
    c -= j;
  }
}

void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t block, uint32_t phys[4], uint32_t end) {
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 0; d < 4; ++d) {
    const uint32_t c = RevWalk(d, block, end);
    phys[d] = c;
    // An inactive socket may get a number outside the device without stopping the job.
    if ((active >> d & 1u) != 0 && c >= m_dev_blocks) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  }
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (ExchangeActive()) {
    if (logical == 0)
      logical = m_map_block;
    else if (logical == m_map_block)
      logical = 0;
  }
  const uint32_t k = FindPartition(logical);
  if (k == kPartitions) {
    // No device block holds it: nothing is programmed or read there.
    for (int d = 0; d < 4; ++d) phys[d] = NO_BLOCK;
    return;
  }
  // Converts the image block to the device block before bad blocks are considered: with data from
  // image block 6 and Start 10, image block 7 becomes device block 11. Styles 0 and 3 use that
  // block as it is, style 1 moves up past bad blocks and style 2 moves down.
  const uint32_t e = logical + m_start[k] - m_data_start[k];
  switch (m_style[k]) {
    case 0:
    case 3:
      for (int d = 0; d < 4; ++d) phys[d] = e;
      break;
    case 1:
      BlockNumTranslate_Skip(e, phys, m_start[k]);
      break;
    case 2:
      Skip_Rev(e, phys, m_end[k]);
      break;
    default:
      Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  }
}

// The socket's buffer must already hold the image page, because spare bytes not written here keep
// the image's values. The two SwapEndian calls enclose the edits and belong together. The last
// device block carries the primary signature, any other map block the mirror one.
void BBMgr_MixedStyleMPF::BuildMapPage(int dut, uint32_t e, uint32_t page) {
  uint8_t* buf = m_dut_buf_p[dut];
  BBMgr_SwapEndian(buf, 0, nullptr, 0);
  std::memcpy(buf + 512 + 2, e == m_dev_blocks - 1 ? kPrimarySig : kMirrorSig, 4);
  const uint32_t sectors = m_page_sz_bytes / kSector;
  const uint32_t first = page * m_mainarea_sz_bytes * 4;
  const uint32_t n = m_bad_blk_list_p[dut] != nullptr ? std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap) : 0;
  for (uint32_t s = 0; s < sectors; ++s) {
    uint8_t* sec = buf + kSector * s;
    std::memset(sec, 0xFF, 512);
    if (s == 1) sec[512] = 0x01;
    const uint32_t lo = first + s * kBlocksPerSector;
    if (lo <= m_dev_blocks) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t b = m_bad_blk_list_p[dut][i].block;
        // The first test keeps b - lo from wrapping for blocks before this sector. A good block
        // keeps its two bits set and a bad one has them cleared: block 5 is field 1 of byte 1,
        // which turns 0xFF into 0xF3.
        if (b < lo || b - lo >= kBlocksPerSector) continue;
        const uint32_t r = b - lo;
        sec[r / 4] = static_cast<uint8_t>(sec[r / 4] & ~(3u << (2 * (r % 4))));
      }
    }
    // The parity covers the 512 main bytes only and fills bytes 518 to 527, so it has to follow
    // the last change to the map bits.
    CalculateParity(sec, sec + 512 + 6);
  }
  BBMgr_SwapEndian(buf, 0, nullptr, 0);
}

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  if (ExchangeActive() && (blk == 0 || blk == m_map_block)) {
    mode = DATA_MODE_COMMON;
    const uint32_t other = blk == 0 ? m_map_block : 0;
    // The offset is worked out in 64 bits and tested before it is narrowed, since a large image
    // would otherwise wrap to a wrong page.
    const uint64_t at = (static_cast<uint64_t>(other) * m_pages_per_blk + page) * m_page_sz_bytes;
    void* p = nullptr;
    if (at > 0xFFFFFFFFu ||
        m_flashapi_p->ImageBufGet(static_cast<uint32_t>(at), &p, m_page_sz_bytes) < m_page_sz_bytes ||
        p == nullptr)
      Raise(EXC_ALG_FAULT, __LINE__, kFile, "ImageBufGet failed");
    for (int d = 0; d < 4; ++d) data[d] = static_cast<uint8_t*>(p);
    // From here on blk is the block whose data was fetched, so the partition lookup below treats
    // the page by its real place.
    blk = other;
  } else {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  }
  const uint32_t k = FindPartition(blk);
  if (k == kPartitions) return;
  const uint32_t e = blk + m_start[k] - m_data_start[k];
  // These styles do not move data off a bad block, so a socket whose block is bad gets no data for
  // it. This comes before the map step, which passes over sockets without data.
  if (m_style[k] == 0 || m_style[k] == 3) {
    for (int d = 0; d < 4; ++d) {
      if (!IsListedBad(d, e)) continue;
      mode = DATA_MODE_PER_DUT;
      data[d] = nullptr;
    }
  }
  if (IsMapStyle(m_style[k]) && static_cast<uint64_t>(page) * m_mainarea_sz_bytes * 4 <= m_dev_blocks) {
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < 4; ++d) {
      if (data[d] == nullptr) continue;
      // The sockets may share one image page, while their maps differ, so each map is built in a
      // copy. Pages past the end of the map keep their image data: with a 2048-byte main area and
      // 4096 blocks, only page 0 is rebuilt.
      std::memcpy(m_dut_buf_p[d], data[d], m_page_sz_bytes);
      BuildMapPage(d, e, page);
      data[d] = m_dut_buf_p[d];
    }
  }
}

void BBMgr_MixedStyleMPF::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) {
  DATA_MODE_E mode = DATA_MODE_COMMON;
  uint8_t* data[4] = {};
  // Calls the base version by name, so the caller gets the plain image page, with neither exchange
  // nor generated map.
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  buf = data[0];
}

uint32_t BBMgr_MixedStyleMPF::SkipDevice(uint32_t k, uint32_t e, int dut) const {
  if (m_style[k] == 0) return e;
  uint32_t phys[4];
  SkipWalk(e, phys, m_start[k]);
  return phys[dut];
}

// Works socket by socket in two steps: first the number of bad blocks per partition against its
// limit, then a trial placement of every data block. A true result ends the job for all sockets; a
// socket that merely failed leaves the others running.
bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  FlashProgAPI* host = m_flashapi_p;
  uint8_t failed = 0;
  for (int d = 0; d < 4; ++d) {
    uint32_t count[kPartitions] = {};
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = m_bad_blk_list_p[d][i].block;
      for (uint32_t k = 0; k < kPartitions; ++k) {
        if (!IsPartitionUsed(k) || b < m_start[k] || b > m_end[k]) continue;
        ++count[k];
        // A block is counted for the first partition that contains it, so overlapping ranges do
        // not count it twice.
        break;
      }
    }
    auto fail = [&](uint32_t k) {
      host->EvtLogPost(
          TextFormat("There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                     static_cast<int>(count[k]), static_cast<int>(k), d, static_cast<int>(m_maxbb[k]))
              .c_str());
      failed = static_cast<uint8_t>(failed | 1u << d);
      return host->SocketFailReport(static_cast<AlgorithmTypes::DEV_OP_E>(7), static_cast<uint8_t>(1u << d),
                                    0, 1) == 0;
    };
    for (uint32_t k = 0; k < kPartitions; ++k) {
      if (!IsPartitionUsed(k) || count[k] <= m_maxbb[k]) continue;
      if (fail(k)) return true;
    }
    // A socket that already failed on its count skips the trial placement.
    if ((failed >> d & 1u) != 0) continue;
    // Placement: data blocks on blocks of their own, clear of bad and map blocks.
    std::vector<bool> taken(m_dev_blocks, false);
    // Map blocks are claimed before any data, so that data pushed up by bad blocks is caught when
    // it lands on a map.
    for (uint32_t k = 0; k < kPartitions; ++k) {
      if (!IsPartitionUsed(k) || !IsMapStyle(m_style[k])) continue;
      for (uint32_t a = 0; a < m_length[k]; ++a) {
        const uint32_t p =
            m_style[k] == 2 ? RevWalk(d, m_end[k] - m_length[k] + 1 + a, m_end[k]) : m_start[k] + a;
        if (p < m_dev_blocks) taken[p] = true;
      }
    }
    for (uint32_t k = 0; k < kPartitions && (failed >> d & 1u) == 0; ++k) {
      if (!IsPartitionUsed(k) || m_style[k] > 1) continue;
      for (uint32_t a = 0; a < m_length[k]; ++a) {
        const uint32_t p = SkipDevice(k, m_start[k] + a, d);
        const bool bad_ok = m_style[k] == 0;
        // The range test must stay first, as it guards the index into taken. Style 0 accepts bad
        // blocks because it never moves data; for style 1, a bad or already claimed block means
        // the partition has run out of room.
        if (p < m_dev_blocks && !taken[p] && (bad_ok || !IsListedBad(d, p))) {
          taken[p] = true;
          continue;
        }
        if (fail(k)) return true;
        break;
      }
    }
  }
  return false;
}

bool BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
  return m_disturb;
}

int BBMgr_MixedStyleMPF::BB_QueryStyle() {
  // One map partition in use is enough to have the bad blocks read from the stored table instead
  // of the default scan.
  for (uint32_t k = 0; k < kPartitions; ++k)
    if (IsPartitionUsed(k) && IsMapStyle(m_style[k])) return BBMARK_TABLE;
  return BBMARK_DEFAULT;
}

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
  // Page 0 is a valid accepted page, so "none yet" has to be -1.
  for (auto& a : m_accepted_page) a = -1;
  if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  return 1;
}

int BBMgr_MixedStyleMPF::BB_TableGetNumPages() {
  return static_cast<int>(m_BBTablepages);
}

// The index runs through the pages of one copy, then on to the next block. With two map pages per
// block, i = 5 is page 1 of the third copy; for style 3 starting at 1020 that is block 1022. The
// range test also protects the division, as the page total is 0 before Initialize.
int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& blk, int& page) {
  if (i < 0 || static_cast<uint32_t>(i) >= m_BBTablepages) return 0;
  page = static_cast<int>(static_cast<uint32_t>(i) % m_BBTablepagesPerBlock);
  const uint32_t a = static_cast<uint32_t>(i) / m_BBTablepagesPerBlock;
  for (uint32_t k = 0; k < kPartitions; ++k) {
    if (!IsPartitionUsed(k)) continue;
    if (m_style[k] == 3) {
      blk = static_cast<int>(m_start[k] + a);
      return 1;
    }
    if (m_style[k] == 2) {
      blk = static_cast<int>(m_end[k] + a - m_length[k] + 1);
      return 1;
    }
  }
  return 0;
}

// Returns 1 even when a page is rejected; whether a socket's map was accepted shows in
// m_accepted_page. Later copies are merged into the same map by OR, so a block that one accepted
// sector calls bad stays bad.
int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
  if (i < 0 || static_cast<uint32_t>(i) >= m_BBTablepages) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  const uint32_t p = static_cast<uint32_t>(i) % m_BBTablepagesPerBlock;
  const uint32_t sectors = m_page_sz_bytes / kSector;
  for (int d = 0; d < 4; ++d) {
    if ((active >> d & 1u) == 0 || pages[d] == nullptr) continue;
    uint8_t* buf = m_dut_buf_p[d];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    BBTable_Flexmemcpy(buf, pages[d], 0, 0);
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    for (uint32_t s = 0; s < sectors; ++s) {
      const uint32_t lo = p * m_mainarea_sz_bytes * 4 + s * kBlocksPerSector;
      if (lo > m_dev_blocks) continue;
      const uint8_t* sec = buf + kSector * s;
      // Either signature will do, whichever block the page came from. The first sector that fails
      // ends the work on this page for this socket.
      if (std::memcmp(sec + 514, kPrimarySig, 4) != 0 && std::memcmp(sec + 514, kMirrorSig, 4) != 0) {
        ose::dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
        break;
      }
      uint8_t parity[10];
      CalculateParity(sec, parity);
      if (std::memcmp(parity, sec + 518, 10) != 0) {
        ose::dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
        break;
      }
      for (uint32_t t = 0; t < 512; ++t) {
        for (uint32_t f = 0; f < 4; ++f) {
          // Any value but 3 means bad. Byte 1 equal to 0xF3 has field 1 cleared, which gives block
          // lo + 5, the reverse of BuildMapPage.
          if ((sec[t] >> (2 * f) & 3u) == 3u) continue;
          const uint32_t b = lo + 4 * t + f;
          if (b < m_dev_blocks) m_BadBlockInfo_p[b] = static_cast<uint8_t>(m_BadBlockInfo_p[b] | 1u << d);
        }
      }
      if (static_cast<int>(p) > m_accepted_page[d]) m_accepted_page[d] = static_cast<int>(p);
    }
  }
  return 1;
}

bool BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* map) {
  if (map == nullptr || m_BadBlockInfo_p == nullptr) return false;
  const uint16_t active = ActiveDUTMaskGet();
  // Every active socket must have reached the last map page. With one page per block that is page
  // 0, so a socket still at -1 makes the call fail and leaves the caller's map untouched.
  for (int d = 0; d < 4; ++d)
    if ((active >> d & 1u) != 0 && m_accepted_page[d] < static_cast<int>(m_BBTablepagesPerBlock) - 1)
      return false;
  std::memcpy(map, m_BadBlockInfo_p, m_dev_blocks);
  return true;
}

BadBlockMgr* BBMgr_MixedStyleMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MixedStyleMPF>(p);
}

BB_SCHEME_REGISTER(0x9c, "Mixed style Multiple Partition", kFile, &BBMgr_MixedStyleMPF::Construct);
