// "X-Loader Skip": the generic multiple-partition scheme (BBMgr_GenericMPF) under a name of its
// own; settings, selection, maps, failures and descriptor are those of the base.
#pragma once

#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
 public:
  using BBMgr_GenericMPF::BBMgr_GenericMPF;
  ~BBMgr_XLoader_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
