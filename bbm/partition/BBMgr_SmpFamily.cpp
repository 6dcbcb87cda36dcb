#include "bbm/partition/BBMgr_SmpFamily.h"

#include <string>

namespace {
constexpr BBMarkKind kMark = {BB_MARK_KIND_E::FIXED_LENGTH, 64};
}

BBMgr_SmpFamily::BBMgr_SmpFamily(const Desc& desc, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_desc(desc), m_map(*this, desc.file) {}

BBMgr_SmpFamily::~BBMgr_SmpFamily() {
  fc_printf("%s", m_desc.dtor_text);
}

void BBMgr_SmpFamily::Initialize() {
  if (m_desc.pairs) {
    m_special_range_start = 509;
    m_special_range_end = 3708;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("SWP: Special Range Start Block", &v)) m_special_range_start = v;
    if (m_flashapi_p->SFValueGet("SWP: Special Range End Block", &v)) m_special_range_end = v;
    if (((m_special_range_end - m_special_range_start + 1) & 1u) != 0)
      RaiseParam(__LINE__, "The special Range must have even number of blocks!");
  }
  BadBlockMgr::Initialize();

  uint32_t n = 0;
  SFValueGetPrivate("SMP Partition Number", &n, __LINE__, m_desc.file);
  if (n > m_desc.partitions) RaiseParam(__LINE__, "SMP Partition Number exceeds the partition table size.");
  m_part_count = n;
  m_map.Resize(n);
  m_part_tail.assign(n, 0);
  const uint32_t ppb = m_pages_per_blk;
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t length = 0;
    const std::string sn = BBMgr_PartitionMap::KeyName("SMP Partition %d Start", j + 1);
    const std::string en = BBMgr_PartitionMap::KeyName("SMP Partition %d End", j + 1);
    const std::string ln = BBMgr_PartitionMap::KeyName("SMP Partition %d Length", j + 1);
    SFValueGetPrivate(sn.c_str(), &start, __LINE__, m_desc.file);
    SFValueGetPrivate(en.c_str(), &end, __LINE__, m_desc.file);
    SFValueGetPrivate(ln.c_str(), &length, __LINE__, m_desc.file);
    m_part_start[j] = start / ppb;
    m_part_end[j] = end / ppb;
    m_part_length[j] = static_cast<uint32_t>((uint64_t{length} + ppb - 1) / ppb);
    m_part_size[j] = m_part_end[j] - m_part_start[j] + 1;
    if (m_part_end[j] > m_dev_blocks && m_part_end[j] != BBMgr_PartitionMap::kUnused)
      RaiseParam(__LINE__, "Partition End Address exceeds device size.");
  }
  OnTableRead();

  if (m_desc.gaps) {
    m_map.CheckTable(1);
  } else {
    for (uint32_t j = 0; j < n; ++j) {
      if (m_part_start[j] > m_part_end[j])
        RaiseParam(__LINE__, "Partition Start address exceeds end address.");
      if (m_part_length[j] > m_part_size[j]) RaiseParam(__LINE__, "Partition length exceeds partition size.");
    }
  }

  FlashProgAPI* host = m_flashapi_p;
  for (uint32_t j = n; j-- > m_desc.first_tail;) {
    m_part_tail[j] = m_part_end[j] - (m_part_start[j] + m_part_length[j]) + 1;
    for (uint32_t k = 0; k < m_part_tail[j]; ++k) {
      const uint32_t b = m_part_end[j] - k;
      if (b < m_dev_blocks) host->SectorSelSet(SECT_SEL_PROGRAM, b, false);
    }
  }
  if (m_desc.gaps) {
    uint32_t cursor = 0;
    for (uint64_t b = 0; b < m_dev_blocks; ++b) {
      if (cursor >= n || b < m_part_start[cursor]) {
        host->SectorSelSet(SECT_SEL_PROGRAM, static_cast<uint32_t>(b), false);
      } else {
        b = m_part_end[cursor];
        ++cursor;
      }
    }
  }
  host->SectorSelApply();
  m_map.AllocateMaps();
  OnMapsAllocated();

  if (m_desc.descriptor) BBMarkBuildKind(m_bbmark_desc, *this, kMark, m_desc.file);
}

void BBMgr_SmpFamily::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_SmpFamily::NumBlocksProgGet() {
  return m_dev_blocks;
}

bool BBMgr_SmpFamily::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (!stop) MapBlocks();
  return stop;
}

void BBMgr_SmpFamily::MapBlocks() {
  // A candidate beyond a partition's End is no block of it: a tail that stays selected (0x78,
  // 0x95) must not be written onto the next partition's blocks.
  BBMgr_PartitionMap::Walk walk;
  walk.unmap_beyond_end = true;
  if (m_desc.pairs) {
    walk.pair_start = m_special_range_start;
    walk.pair_end = m_special_range_end;
  }
  m_map.Build(walk, "Not enough blocks in partition %d on DUT%d \n");
}

bool BBMgr_SmpFamily::HasSpecialBBmark() {
  return m_desc.descriptor;
}

uint16_t* BBMgr_SmpFamily::GetSpecialBBmark() {
  return m_desc.descriptor ? m_bbmark_desc.Codes() : nullptr;
}
