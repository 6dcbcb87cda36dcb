// "Skip_TQ_BBT" (0xe3): no partitions: logical blocks 0 .. device blocks - maximum bad blocks - 1
// on the good blocks in order (the plain skip); no block is deselected. The two table copies as
// "Skip_TQ_BBT_MPF" writes them (Hamming code, pages 0-1, header zero to byte 30), no read-back.
#pragma once

#include "bbm/bbt/BBMgr_TQ_BBT_Family.h"

class BBMgr_TQ_BBT : public BBMgr_TQ_BBT_Family {
 public:
  static const Form kForm;

  BBMgr_TQ_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_TQ_BBT_Family(kForm, BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
