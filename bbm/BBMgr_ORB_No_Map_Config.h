// "ORB No Map Config style": the boot-area scheme that counts only the bad blocks inside the boot
// area, against "# of Allowable Bad Blocks in Boot Area" (at most the spare blocks; absent: the
// spare blocks).
#pragma once

#include "bbm/BBMgr_ORB_Family.h"

class BBMgrORB_No_Map_Config : public BBMgr_ORB_Family {
 public:
  BBMgrORB_No_Map_Config(BB_SCHEME_CTOR_PARAMS);
  ~BBMgrORB_No_Map_Config() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const char* const m_spec_func_allowable;
  static const Desc kDesc;
};
