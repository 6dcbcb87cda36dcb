// "1000 Logical Block Skip": the zoned skip scheme whose zone 0 holds 1,001 logical blocks (the
// others 1,000); more than 22 bad blocks in one zone fail the socket. "Bad Block Marker Offset" 1
// asks for the mark offset 53, on devices of 2,048 main words per page only.
#pragma once

#include "bbm/BBMgr_ZonedSkip.h"

class BBMgr_1000_Logical_Block_Skip : public BBMgr_ZonedSkip {
 public:
  BBMgr_1000_Logical_Block_Skip(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_1000_Logical_Block_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const char* const m_spec_func_mark_offset;
  static const Desc kDesc;
};
