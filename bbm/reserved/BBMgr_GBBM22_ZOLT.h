// "ZOLT GBBM v2.2" (0x70): the reserved-block-area layout with six control blocks, a 254-entry
// map limit, the EQRS information page and the "NumOfPartEntry" partition page, its seven control
// pages per socket in the host work space. The pages are rebuilt when block 0 page 0 is asked for
// (so every pass writes pages matching that pass's bad-block lists); the lines and failure reports
// of the build are repeated then, and a socket failed at the scan stays failed.
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

class BBMgr_GBBM22_ZOLT : public BBMgr_XsrReservedArea {
 public:
  BBMgr_GBBM22_ZOLT(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;
};
