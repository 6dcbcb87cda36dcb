// "Marlowin Mode5 style": the info-page skip scheme with the tag "NAND002GMODE5" and a 16-bit
// count (the list from byte 20). Its Initialize also selects the last logical block (the info
// block with offset 0) for programming and erasing, whatever the job's selection.
#pragma once

#include "bbm/BBMgr_MarlowinMode.h"

class BBMgr_MODE5 : public BBMgr_MarlowinMode {
 public:
  BBMgr_MODE5(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MODE5() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1

  static const Desc kDesc;
};
