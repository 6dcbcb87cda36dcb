// "ORB No Map style": the boot-area scheme that fails a socket with more bad blocks in the whole
// device than the boot area has spare blocks.
#pragma once

#include "bbm/BBMgr_ORB_Family.h"

class BBMgrORB_No_Map : public BBMgr_ORB_Family {
 public:
  BBMgrORB_No_Map(BB_SCHEME_CTOR_PARAMS);
  ~BBMgrORB_No_Map() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
