#include "bbm/partition/BBMgr_MTK_MTD_MP.h"

#include <algorithm>
#include <string>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_MTD_MP";
}

BBMgr_MTK_MTD_MP::BBMgr_MTK_MTD_MP(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
  fc_printf("BBMgr_MTK_MTD_MP: ctor\n");
}

BBMgr_MTK_MTD_MP::~BBMgr_MTK_MTD_MP() {
  fc_printf("BBMgr_MTK_MTD_MP: dtor\n");
}

void BBMgr_MTK_MTD_MP::Initialize() {
  BadBlockMgr::Initialize();
  fc_printf("BBMgr_MTK_MTD_MP::Initialize()\n");
  const uint64_t block_bytes = uint64_t{m_page_size} * m_dev_word_size * m_pages_per_blk;
  if (block_bytes == 0) Raise(EXC_PARAMETER, __LINE__, kFile, "Page Size is not supported");
  auto blocks_of = [&](const std::string& key, uint32_t bytes) {
    if (bytes % block_bytes != 0) {
      const std::string text = TextFormat("'%s' is not a whole number of blocks", key.c_str());
      Raise(EXC_PARAMETER, __LINE__, kFile, text.c_str());
    }
    return static_cast<uint32_t>(bytes / block_bytes);
  };
  for (uint32_t j = 0; j < kPartitions; ++j) {
    const std::string start_key = TextFormat("Partition %d Physical Start", static_cast<int>(j));
    const std::string size_key = TextFormat("Partition %d Data Size", static_cast<int>(j));
    uint32_t v = 0;
    m_part_phys_start[j] = 0xFFFFFFFF;
    if (m_flashapi_p->SFValueGet(start_key.c_str(), &v) && v != 0xFFFFFFFF)
      m_part_phys_start[j] = blocks_of(start_key, v);
    m_part_data_blocks[j] = 0;
    if (m_flashapi_p->SFValueGet(size_key.c_str(), &v)) m_part_data_blocks[j] = blocks_of(size_key, v);
    m_part_data_start[j] = j == 0 ? 0 : m_part_data_start[j - 1] + m_part_data_blocks[j - 1];
    if (IsPartitionUsed(j)) {
      const std::string line =
          TextFormat("Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                     static_cast<int>(j), static_cast<int>(m_part_phys_start[j]),
                     static_cast<int>(m_part_data_start[j]), static_cast<int>(m_part_data_blocks[j]));
      m_flashapi_p->EvtLogPost(line.c_str());
    }
  }
  const uint32_t blocks = NumBlocksProgGet();
  for (uint32_t b = 0; b < blocks; ++b) {
    if (!m_flashapi_p->SectorSelGet(SECT_SEL_PROGRAM, b)) continue;
    bool in_data = false;
    for (uint32_t j = 0; j < kPartitions && !in_data; ++j) {
      in_data = IsPartitionUsed(j) && b >= m_part_data_start[j] &&
                uint64_t{b} < uint64_t{m_part_data_start[j]} + m_part_data_blocks[j];
    }
    if (!in_data) m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  }
  m_flashapi_p->SectorSelApply();
  m_flashapi_p->EvtLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
  m_flashapi_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (uint32_t j = 0; j < kPartitions; ++j) {
    if (!IsPartitionUsed(j) || logical < m_part_data_start[j] ||
        uint64_t{logical} >= uint64_t{m_part_data_start[j]} + m_part_data_blocks[j])
      continue;
    SkipWalk(logical - m_part_data_start[j] + m_part_phys_start[j], phys, 0);
    const uint16_t active = ActiveDUTMaskGet();
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
      if (phys[d] < m_dev_blocks || (active & (1u << d)) == 0) continue;
      fc_printf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                static_cast<int>(logical), d, static_cast<int>(phys[d]), static_cast<int>(m_dev_blocks));
      Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
    }
    return;
  }
  // Program, verify and blank check never get here (Initialize deselected the block); a read, and
  // an erase through the scheme, cover every image block, and one outside the partitions has
  // nothing on the device to read or erase.
  fc_printf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(logical));
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = 0xFFFFFFFF;
}

uint32_t BBMgr_MTK_MTD_MP::NumBlocksProgGet() {
  return std::min(m_dev_blocks, m_img_blocks);
}

uint32_t BBMgr_MTK_MTD_MP::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

BadBlockMgr* BBMgr_MTK_MTD_MP::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_MTD_MP>(p);
}

BB_SCHEME_REGISTER(0xd5, "MTK_MTD_MP", kFile, &BBMgr_MTK_MTD_MP::Construct);
