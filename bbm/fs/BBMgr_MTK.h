// "MTK File Trans format" (id 0x63): the MTK FDM layout (see BBMgr_MTK_FdmFamily) with the
// partitions' "MTK Partition %d MFlag" as map flag and, for the file-system partition, as the
// number of FS logical blocks. Code partitions are skip-mapped from block 0. Pages: the block-0
// records, the region header pages, the partition page (last page of partition 2's first block)
// and the block maps of the mapped code partitions; spare layout 1, whose header form codes the
// first two sectors of a 2,048-byte page.
#pragma once

#include "bbm/fs/BBMgr_MTK_FdmFamily.h"

class BBMgr_MTK : public BBMgr_MTK_FdmFamily {
 public:
  BBMgr_MTK(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

 protected:
  const PAGE_E* PageOrder() const override;
};
