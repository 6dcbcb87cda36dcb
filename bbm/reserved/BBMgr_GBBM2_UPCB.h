// "Samsung GBBM2_UPCB" (0x1c): the GBBM 2.0 layout that also reads its three control blocks back
// (NumBlocksReadGet = NumBlocksProgGet) and serves both 2,048-byte page rows. On those pages page 0
// of both heads is the image page of that logical block with its first two quarters replaced by
// the UPCB page (the copy in the second head naming the first head), and page 0 of the last block
// is an image page with its first two quarters replaced by the LPCB page. "LPCB location in image
// file" says which image page: 0 "Next block after UPCB#2" (that logical block's own), 1 "Last
// block of device image" and 2 "Last block of device image (DLL handle)" (the image page of the
// device's last block, fetched from the host outside the current window); with 1 a read of the
// last block's page 0 lands there too. A larger value is logged and taken as 0. 512-word pages
// keep the GBBM 2.0 placement whatever the location.
// The control blocks follow the job's own sector selection (nothing is selected for them).
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

class BBMgr_GBBM2_UPCB : public BBMgr_XsrReservedArea {
 public:
  BBMgr_GBBM2_UPCB(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;

  void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) override;  // slot 8
  // Page `page` of image block `blk`, read from the host whatever the current window (slot 45).
  virtual uint8_t* PageDataGetExtra(uint32_t blk, uint32_t page);

  uint32_t m_LPCB_Location = 0;

 protected:
  void ReadAreaSettings() override;
  void SelectControlBlocks() override;
  uint8_t* ImagePageFor(uint32_t blk, uint32_t page, XSR_PAGE_E which, ImagePageInfo& ipi) override;
  void AdjustComposed(uint32_t t, uint32_t page, int dut, uint8_t* out) override;
};
