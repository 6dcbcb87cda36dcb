// "GBBM v2.2 for RLX Image Format" (0x5f): the ZOLT layout, byte for byte; its pages are built
// once per scan and not rebuilt when block 0 page 0 is asked for.
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

class BBMgr_GBBM22_RLXImageFormat : public BBMgr_XsrReservedArea {
 public:
  BBMgr_GBBM22_RLXImageFormat(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;
};
