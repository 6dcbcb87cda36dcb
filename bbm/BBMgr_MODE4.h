// "Marlowin Mode4 style": the info-page skip scheme with the tag "NAND128MMODE4" and a one-byte
// count (the list from byte 19).
#pragma once

#include "bbm/BBMgr_MarlowinMode.h"

class BBMgr_MODE4 : public BBMgr_MarlowinMode {
 public:
  BBMgr_MODE4(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MODE4() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
