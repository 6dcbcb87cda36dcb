#include "bbm/fs/BBMgr_MTK_FDM45.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_FDM45";

using F = BBMgr_MTK_FdmFamily;
const F::MTK_FDM_DESC_S kDesc{
    kFile, "BBMgr_MTK_FDM45: ctor\n", "BBMgr_MTK_FDM45: dtor\n", "MRFlag", "Max blocks", true, true};

constexpr F::PAGE_E kPartitionPages[] = {F::PAGE_RECORDS, F::PAGE_HEADER, F::PAGE_BLOCK_MAP,
                                         F::PAGE_PARTITION, F::PAGE_IMAGE};
constexpr F::PAGE_E kFotaPages[] = {F::PAGE_RECORDS,    F::PAGE_HEADER,     F::PAGE_BLOCK_MAP,
                                    F::PAGE_FOTA_SUPER, F::PAGE_FOTA_SPACE, F::PAGE_FOTA_LIST,
                                    F::PAGE_IMAGE};
}  // namespace

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                                 uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_MTK_FdmFamily(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                          api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

const F::PAGE_E* BBMgr_MTK_FDM45::PageOrder() const {
  return FotaPages() ? kFotaPages : kPartitionPages;
}

bool BBMgr_MTK_FDM45::MapCodeArea(int dut) {
  if (!FotaPages()) return BBMgr_MTK_FdmFamily::MapCodeArea(dut);
  // n: the first partition from index 2 on that is not code; m: the first windowed one before it.
  uint32_t n = 2;
  while (n < kPartitions && m_part[n].code_flag == 1) ++n;
  uint32_t m = 2;
  while (m < n && m_part[m].max_blocks == 0) ++m;
  const uint32_t skip_end = m < n && IsPartitionUsed(m) ? std::min(m_part[m].start, m_FS_Start) : m_FS_Start;
  SkipMapRange(dut, 0, skip_end, 0);
  for (uint32_t j = m; j < n; ++j) {
    if (!IsPartitionUsed(j)) continue;
    uint32_t pred = j - 1;
    while (pred > 0 && !IsPartitionUsed(pred)) --pred;
    const PARTITION_S& pp = m_part[pred];
    uint32_t phys = NO_BLOCK;
    if (IsPartitionUsed(pred)) {
      const uint32_t pstart = MapGet(dut, pp.start);
      const uint32_t plast = pp.size != 0 ? MapGet(dut, pp.start + pp.size - 1) : pstart;
      if (pp.max_blocks != 0) {
        phys = pstart == NO_BLOCK ? NO_BLOCK : pstart + pp.max_blocks;
      } else {
        phys = plast == NO_BLOCK ? NO_BLOCK : plast + 1;
      }
    }
    if (phys != NO_BLOCK && phys >= m_dev_blocks) phys = NO_BLOCK;
    SkipMapRange(dut, m_part[j].start, m_part[j].start + m_part[j].size, phys);
  }
  return true;
}

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_FDM45>(p);
}

BB_SCHEME_REGISTER(0x9d, "MTK NAND FDM 4.5", kFile, &BBMgr_MTK_FDM45::Construct);
