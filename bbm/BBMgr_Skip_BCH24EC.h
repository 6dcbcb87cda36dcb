// "Skip BCH24-EC": the skip scheme; the image brings its own BCH spare-area code, nothing is
// added.
#pragma once

#include "bbm/BBMgr_Skip.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  ~BBMgr_Skip_BCH24EC() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
