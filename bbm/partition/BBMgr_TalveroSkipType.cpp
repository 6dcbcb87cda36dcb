#include "bbm/partition/BBMgr_TalveroSkipType.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_TalveroSkipType";
constexpr uint32_t kBootBlocks = 8;
constexpr uint32_t kBootData = 4;
}  // namespace

BBMgr_TalveroSkipType::BBMgr_TalveroSkipType(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_map(*this, kFile) {
  fc_printf("BBMgr_TalveroSkipType: construct\n");
}

BBMgr_TalveroSkipType::~BBMgr_TalveroSkipType() {
  fc_printf("BBMgr_TalveroSkipType: dtor\n");
}

void BBMgr_TalveroSkipType::Initialize() {
  BadBlockMgr::Initialize();
  if (m_dev_blocks <= kBootBlocks)
    Raise(EXC_PARAMETER, __LINE__, kFile,
          "Talvero FileSystem Partition Length exceeds the file-system partition.");
  m_part_start[0] = 0;
  m_part_end[0] = kBootBlocks - 1;
  m_part_length[0] = kBootData;
  m_part_max_bad[0] = kBootData;
  m_part_start[1] = kBootBlocks;
  m_part_end[1] = m_dev_blocks - 1;
  m_part_length[1] = m_dev_blocks - m_blk_bad_max - kBootBlocks;
  m_part_max_bad[1] = m_blk_bad_max;

  uint32_t length = 0;
  if (m_flashapi_p->SFValueGet("Talvero FileSystem Partition Length", &length)) m_part_length[1] = length;
  if (m_part_length[1] > m_dev_blocks - kBootBlocks)
    Raise(EXC_PARAMETER, __LINE__, kFile,
          "Talvero FileSystem Partition Length exceeds the file-system partition.");
  const uint32_t spare = m_part_end[1] - m_part_start[1] - m_part_length[1] + 1;
  m_part_max_bad[1] = std::min(m_part_max_bad[1], spare);

  const uint32_t last_data = m_part_start[1] + m_part_length[1] - kBootData - 1;  // logical
  for (uint32_t b = 0; b <= last_data && b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, true);
  for (uint32_t b = last_data + 1; b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();
  m_map.AllocateMaps();
  if (m_dev_word_size == 2) {
    const char* warning =
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
        "under 16bit mode.\n";
    MgrLogMsg(warning, static_cast<int>(std::strlen(warning)));
  }
}

void BBMgr_TalveroSkipType::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_TalveroSkipType::NumBlocksProgGet() {
  return std::min(m_dev_blocks, m_img_blocks);
}

uint32_t BBMgr_TalveroSkipType::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

bool BBMgr_TalveroSkipType::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (stop) return stop;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) MapSocket(d);
  return stop;
}

void BBMgr_TalveroSkipType::MapSocket(int d) {
  uint32_t* map = m_map.m_block_map_p[d];
  if (map == nullptr) return;
  std::fill_n(map, m_dev_blocks, BBMgr_PartitionMap::kUnmapped);
  const uint32_t n = m_bad_blk_list_p[d] == nullptr ? 0 : std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
  std::vector<uint32_t> bad(n);
  for (uint32_t k = 0; k < n; ++k) bad[k] = m_bad_blk_list_p[d][k].block;
  std::sort(bad.begin(), bad.end());
  const uint32_t socket = SocketNumChange(static_cast<uint32_t>(d) + 1);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t start = m_part_start[i];
    const uint32_t end = m_part_end[i];
    uint32_t count = 0;
    for (uint32_t b : bad) count += b >= start && b <= end ? 1u : 0u;
    m_part_bad_cnt[d][i] = count;
    if (count > m_part_max_bad[i]) {
      const std::string line = TextFormat("Not enough blocks in partition %d on skt %d \n",
                                          static_cast<int>(i), static_cast<int>(socket));
      m_flashapi_p->EvtLogPost(line.c_str());
      m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
    }
    if (end >= m_dev_blocks)
      ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: endPart < m_dev_blocks");
    const uint32_t first = i == 0 ? start : start - kBootData;
    if (static_cast<int32_t>(first) < 0)
      ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: logBlock >= 0");
    auto next = std::lower_bound(bad.begin(), bad.end(), start);
    uint64_t c = start;
    for (uint64_t k = first; k <= end; ++k) {
      while (next != bad.end() && *next < c) ++next;
      while (next != bad.end() && *next == c) {
        ++c;
        ++next;
      }
      // A candidate past the device is no block (only logical blocks behind the data get one).
      map[k] = c < m_dev_blocks ? static_cast<uint32_t>(c) : BBMgr_PartitionMap::kUnmapped;
      ++c;
    }
  }
}

BadBlockMgr* BBMgr_TalveroSkipType::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_TalveroSkipType>(p);
}

BB_SCHEME_REGISTER(0xcb, "Mixed style Multiple Partition", kFile, &BBMgr_TalveroSkipType::Construct);
