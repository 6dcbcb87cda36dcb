// "1000 Logical Block Skip 2.0": the zoned skip scheme whose zones all hold 1,000 logical blocks.
// A zone absorbs at most its 24 spare blocks: a socket with more bad blocks in one zone is failed,
// so that no zone's blocks run into the next zone.
#pragma once

#include "bbm/BBMgr_ZonedSkip.h"

class BBMgr_2_1000_LogBlock_Skip : public BBMgr_ZonedSkip {
 public:
  BBMgr_2_1000_LogBlock_Skip(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_2_1000_LogBlock_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
