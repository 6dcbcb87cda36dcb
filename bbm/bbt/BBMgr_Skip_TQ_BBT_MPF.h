// "Skip_TQ_BBT_MPF" (0xf4): sixteen partitions from "QMP Partition %d Start", "... End",
// "... Length" and "... Attribute" (%d = 1..16, mandatory); every block is deselected, then the
// data blocks of each used partition are selected (553 "Partition Start Address is invalid
// value." / "Partition Length is invalid value." for a Start or Start + Length beyond the
// device); each partition's data skip-mapped inside its range. The two table copies carry the
// 16-bit Hamming code per 256 bytes in pages 0-1 of each table block; header bytes 0-30 are
// zero, 31-63 0xFF. No read-back: the marks are scanned at every power-up.
#pragma once

#include "bbm/bbt/BBMgr_TQ_BBT_Family.h"

class BBMgr_TQ_BBT_MPF : public BBMgr_TQ_BBT_Family {
 public:
  static const Form kForm;

  BBMgr_TQ_BBT_MPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_TQ_BBT_Family(kForm, BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
