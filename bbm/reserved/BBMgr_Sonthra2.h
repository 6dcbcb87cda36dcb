// "Sonthra2" (0x33): seven pairs from 65 and a triple after them, three language regions below a
// last region of 330 blocks at the top of the device.
#pragma once

#include "bbm/reserved/BBMgr_Sonthra2Family.h"

class BBMgr_Sonthra2 : public BBMgr_Sonthra2Family {
 public:
  BBMgr_Sonthra2(BB_SCHEME_CTOR_PARAMS);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const Sonthra2Layout& Layout();
};
