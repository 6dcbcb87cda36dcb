#include "bbm/bbt/BBMgr_MBBS_Family.h"

namespace {
constexpr int kSectSelProgram = 1;
}  // namespace

BBMgr_MBBS_Family::BBMgr_MBBS_Family(const char* file, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_map(*this, file), m_file(file) {
  m_map.Resize(kPartitions);
}

void BBMgr_MBBS_Family::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_MBBS_Family::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_MBBS_Family::NumBlocksReadGet() {
  return m_dev_blocks;
}

void BBMgr_MBBS_Family::ReadPartitions() {
  FlashProgAPI* host = m_flashapi_p;
  uint32_t prev_end = 0;
  bool have_prev = false;
  for (uint32_t k = 0; k < kPartitions; ++k) {
    uint32_t start = 0, length = 0, size = 0;
    const bool used =
        host->SFValueGet(BBMgr_PartitionMap::KeyName("ALG_MBBS: Partition %d Start", k).c_str(), &start) &&
        host->SFValueGet(BBMgr_PartitionMap::KeyName("ALG_MBBS: Partition %d Length", k).c_str(), &length) &&
        host->SFValueGet(BBMgr_PartitionMap::KeyName("ALG_MBBS: Partition %d Size", k).c_str(), &size);
    m_start[k] = m_length[k] = m_size[k] = 0xFFFFFFFFu;
    if (!used) continue;
    if (size < length) Raise(EXC_PARAMETER, __LINE__, m_file, "Partition size too small for data.");
    if (have_prev && start < prev_end) Raise(EXC_PARAMETER, __LINE__, m_file, "Partition overlap.");
    if (uint64_t{start} + size > m_dev_blocks || size == 0)
      Raise(EXC_PARAMETER, __LINE__, m_file, "Partition End Address exceeds device size.");
    m_start[k] = start;
    m_length[k] = length;
    m_size[k] = size;
    prev_end = start + size;
    have_prev = true;
  }
}

void BBMgr_MBBS_Family::DeselectOutsideData() {
  FlashProgAPI* host = m_flashapi_p;
  uint32_t from = 0;
  for (uint32_t k = 0; k < kPartitions; ++k) {
    if (!IsUsed(k)) continue;
    for (uint32_t b = from; b < m_start[k]; ++b) host->SectorSelSet(kSectSelProgram, b, false);
    host->SectorSelApply();
    from = m_start[k] + m_length[k];
  }
  for (uint32_t b = from; b < m_dev_blocks; ++b) host->SectorSelSet(kSectSelProgram, b, false);
  host->SectorSelApply();
}

void BBMgr_MBBS_Family::SetSkipPartitions(uint32_t first) {
  for (uint32_t k = 0; k < kPartitions; ++k) {
    const bool skip = IsUsed(k) && k >= first;
    m_map.m_part_start[k] = skip ? m_start[k] : BBMgr_PartitionMap::kUnused;
    m_map.m_part_end[k] = skip ? m_start[k] + m_size[k] - 1 : BBMgr_PartitionMap::kUnused;
    m_map.m_part_length[k] = skip ? m_length[k] : 0;
    m_map.m_part_size[k] = skip ? m_size[k] : 0;
  }
  m_map.AllocateMaps();
}

void BBMgr_MBBS_Family::FailShort(uint32_t d, uint32_t k) {
  m_flashapi_p->EvtLogPost(TextFormat("Not enough blocks in partition %d on SKT %d \n", static_cast<int>(k),
                                      static_cast<int>(SocketNumChange(d + 1)))
                               .c_str());
  m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
}
