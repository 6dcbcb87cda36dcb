// "UBIFS Multiple Partition Style" (id 0x11a): the UBI family's layout (BBMgr_UbiFamily) with
// ready header pages taken from the image: the template of UBI partition i (table index) is the
// page (main and spare) at image byte offset (i + 1) x page bytes, inside the header block.
//
// Pages: the partitions' data are plain image data; page 0 of a blank-range block gets its
// partition's template, the other pages nothing (a socket without a block gets nothing).
//
// A blank range that would run past the image block count is cut there; then logical block 0
// is selected for programming and maps to the last device block on a socket without bad
// blocks (none elsewhere), and its page 0 gets the template of the cut range, its other pages
// nothing.
#pragma once

#include "bbm/fs/BBMgr_UbiFamily.h"

class BBMgr_UBIFSMPF : public BBMgr_UbiFamily {
 public:
  template <typename... A>
  explicit BBMgr_UBIFSMPF(A... a) : BBMgr_UbiFamily(a...) {
    m_file = "..\\BBMgr_UBIFS";
  }
  ~BBMgr_UBIFSMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  bool m_cut = false;       // a blank range was cut at the image block count
  uint32_t m_cut_part = 0;  // the partition of that range

 protected:
  void CheckRange(UBI_RANGE& r) override;
  void MakeHeaderPages() override;
  void SelectMore() override;
};
