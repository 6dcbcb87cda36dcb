// "RBAKRV22" (0x118): "RBAKRV25" with the numbers of the larger device: user blocks 0 .. 3951,
// table blocks logical 3952 and 3953 (physical 3952 .. 3967), the RBA from 3968 on. A device of
// 3,968 blocks or fewer is refused.
#pragma once

#include "bbm/reserved/BBMgr_RBA_KRV25.h"

class BBMgrRBAKRV22 : public BBMgrRBAKRV25 {
 public:
  static const RBA_DESC kDesc;
  BBMgrRBAKRV22(BB_SCHEME_CTOR_PARAMS) : BBMgrRBAKRV25(kDesc, 3968, 3952, BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
