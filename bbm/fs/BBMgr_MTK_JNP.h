// "MTK JNP/QA7/RB3 Style" (id 0xb2): "MTK JNP/QA7/RB3 Style V306" (see BBMgr_MTK_JNP_V306.h)
// without the B-image check of Feature set 1, with debug lines of its settings and of every
// code-area mapping step.
#pragma once

#include "bbm/fs/BBMgr_MTK_FdmFamily.h"

class BBMgr_MTK_JNP : public BBMgr_MTK_FdmFamily {
 public:
  BBMgr_MTK_JNP(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

 protected:
  const PAGE_E* PageOrder() const override;
};
