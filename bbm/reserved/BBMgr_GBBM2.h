// "Samsung GBBM2" (0x21): the GBBM 2.0 layout, three control blocks (two RBA heads and the last
// good block), one 127-entry map sector per map, no partition page. It reads "OS: Start block" and
// "OS: Number of blocks" and uses neither. On 512-word pages pages 2-3 of the last block carry the
// image's own data of that logical block; 2,048-word x8 pages are not served ("Under development.").
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

class BBMgr_GBBM2 : public BBMgr_XsrReservedArea {
 public:
  BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;
};
