// "Marvell File System": the QMP scheme with the shortage line "... on DUT%d \n", any main-area
// size, and a fixed mark descriptor of 7 codes in a 9-code list (8-bit: the low bytes of spare
// bytes 0 and 5, AND; 16-bit: spare words 0 and 5, AND); no mark setting is read.
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_Marvell : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_Marvell(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
