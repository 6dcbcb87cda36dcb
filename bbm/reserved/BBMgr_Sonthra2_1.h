// "Sonthra2" (0x41): the management block at the first good block from 65, seven pairs and two
// quads after it, 4 or 5 language regions at the top of the device ("Sonthra2 - language cnt").
#pragma once

#include "bbm/reserved/BBMgr_Sonthra2Family.h"

class BBMgr_Sonthra2_1 : public BBMgr_Sonthra2Family {
 public:
  BBMgr_Sonthra2_1(BB_SCHEME_CTOR_PARAMS);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const Sonthra2Layout& Layout();
};
