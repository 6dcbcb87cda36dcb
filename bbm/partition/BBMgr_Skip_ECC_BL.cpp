/*
 * Gives each socket its own version of page 0 of block 0: the image's main bytes, a table of the
 * physical blocks its logical blocks landed on, and newly computed ECC in the spare area.
 * Initialize obtains the host buffers, BadBlocksReadNotify fills the tables from the maps, and
 * PageDataGet assembles the page, so they must run in that order. Every other page passes through
 * as the base delivers it.
 */
#include "bbm/partition/BBMgr_Skip_ECC_BL.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBMgr_ECC.h"
#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_ECC_BL";
}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_Skip_ECC_BL::kDesc = {
    .dtor_text = "BBMgr_Skip_ECC_BL: dtor\n",
    .file = kFile,
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::SPARE_BYTES},
    .page_check = PAGE_CHECK_E::WITHOUT_8192,
    .report_mark = false,
};

BBMgr_Skip_ECC_BL::~BBMgr_Skip_ECC_BL() {
  for (uint32_t d = 0; d < 4; ++d) {
    for (uint8_t** p : {&m_blk_table_p[d], &m_page_buf_p[d]}) {
      if (*p != nullptr) {
        // An exception leaving a destructor would end the program, so a failed free is swallowed
        // and the remaining buffers are still released.
        try {
          m_flashapi_p->MemBufFree(*p);
        } catch (...) {
        }
      }
      *p = nullptr;
    }
  }
}

uint8_t* BBMgr_Skip_ECC_BL::HostBuffer(uint32_t bytes) {
  void* buf = m_flashapi_p->MemBufGet(bytes);
  if (buf == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the boot loader page");
  std::memset(buf, 0xFF, bytes);
  return static_cast<uint8_t*>(buf);
}

void BBMgr_Skip_ECC_BL::Initialize() {
  BBMgr_QmpFamily::Initialize();
  // Each chunk of the main area needs 4 spare bytes for its ECC; four chunks, for example, need
  // 16.
  if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < 4 * (kMainBytes / kChunk))
    Raise(EXC_PARAMETER, __LINE__, kFile, "Page Size is not supported");
  // Keeps the highest map index read in BadBlocksReadNotify, kTableBytes - 1, below the device
  // block count.
  if (m_dev_blocks < kTableBytes)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Device is too small for the boot loader block table");
  for (uint32_t d = 0; d < 4; ++d) {
    // A repeated Initialize keeps the buffers it already has instead of allocating them again.
    if (m_blk_table_p[d] == nullptr) m_blk_table_p[d] = HostBuffer(kTableBytes);
    if (m_page_buf_p[d] == nullptr) m_page_buf_p[d] = HostBuffer(m_page_buf_bytes + 100);
  }
}

bool BBMgr_Skip_ECC_BL::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (!stop) MapBlocks();
  for (uint32_t d = 0; d < 4; ++d) {
    if (m_blk_table_p[d] == nullptr) continue;
    bool reported = false;
    for (uint32_t i = 0; i + 1 < kTableBytes; ++i) {
      // Byte i describes logical block i + 1: if block 5 landed on physical block 6, byte 4 holds
      // 6. The last byte is not written here and keeps its 0xFF fill.
      const uint32_t phys = m_map.MapEntry(d, i + 1);
      m_blk_table_p[d][i] = static_cast<uint8_t>(phys);
      // An entry is one byte, so block 0x105 would be stored as 0x05. That fails the socket, once
      // per scan, but only within the first kTableWritten bytes, since just those are copied into
      // the page.
      if (i < kTableWritten && phys != BBMgr_PartitionMap::kUnmapped && phys > 0xFF && !reported) {
        reported = true;
        m_flashapi_p->EvtLogPost(TextFormat("Boot loader block %u lies beyond block 255 on SKT %u \n", i + 1,
                                            SocketNumChange(d + 1))
                                     .c_str());
        m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
      }
    }
  }
  return stop;
}

void BBMgr_Skip_ECC_BL::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (blk != 0 || page != 0) return;
  // Saved before the loop, whose first pass replaces data[0] with socket 0's own buffer.
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (uint32_t d = 0; d < 4; ++d) {
    uint8_t* buf = m_page_buf_p[d];
    if (buf == nullptr) {
      data[d] = nullptr;
      continue;
    }
    // Spare bytes without ECC stay 0xFF; the image's own spare bytes are not copied.
    std::memset(buf, 0xFF, m_page_buf_bytes);
    std::memcpy(buf, image, m_mainarea_sz_bytes);
    std::memcpy(buf + kTableAt, m_blk_table_p[d], kTableWritten);
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    // Computed after the table is copied in, so the ECC matches the main bytes as they are handed
    // over. Chunk 1's code goes to spare + 4.
    for (uint32_t k = 0; k < kMainBytes / kChunk; ++k) SmartMediaEcc21(buf + k * kChunk, spare + 4 * k);
    data[d] = buf;
  }
}

BadBlockMgr* BBMgr_Skip_ECC_BL::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_ECC_BL>(p);
}

BB_SCHEME_REGISTER(0x105, "Skip ECC BL", kFile, &BBMgr_Skip_ECC_BL::Construct);
