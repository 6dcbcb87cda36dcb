// "MTK NAND FDM 4.5" (id 0x9d): the MTK FDM layout (see BBMgr_MTK_FdmFamily) with
// "MTK Partition %d MRFlag" as map flag (1: block map and "ENFB", 2: "RESB") and
// "MTK Partition %d Max blocks" (the FS partition's number of FS logical blocks; a code
// partition's window). "Version" 2 selects spare layout 2, else layout 1; the header form codes
// the first two sectors of a 2,048-byte page. Both settings are required like the partitions'.
//
// "Feature set" bit 0 set: the pages of the File Trans scheme (records, region headers, block
// maps, partition page) and code partitions skip-mapped from block 0. Bit 0 clear: the FOTA
// pages in the first three pages of partition 2's first block (super-block header, space page,
// list page) instead of the partition page, and the code partitions from the first one with a
// window ("Max blocks" non-zero, from partition index 2 on) placed by their predecessors: each
// starts at its predecessor's first physical block plus the predecessor's window (one past the
// predecessor's last block when it has none) and is skip-mapped from there.
#pragma once

#include "bbm/fs/BBMgr_MTK_FdmFamily.h"

class BBMgr_MTK_FDM45 : public BBMgr_MTK_FdmFamily {
 public:
  BBMgr_MTK_FDM45(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  bool FotaPages() const { return (m_feature_set & 1u) == 0; }

 protected:
  const PAGE_E* PageOrder() const override;
  bool MapCodeArea(int dut) override;
};
