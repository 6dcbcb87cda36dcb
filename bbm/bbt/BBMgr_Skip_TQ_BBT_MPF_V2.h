// "Skip TQ BBT MPF V2" (0x110): sixteen partitions from "QMP Partition %d Start", "... End",
// "... Length" and "... Attribute" (%d = 1..16, all mandatory; the attribute is read and not
// used), used from partition 1 on without gaps, ascending and not overlapping; each partition's
// data skip-mapped inside its range, everything outside the partitions' data deselected. The two
// table copies carry BCH parity per 1,024-byte half, pages 0-3 of each table block (header,
// bitmap, header, bitmap), and are read back at power-up (see BBMgr_TQ_BBT_Family.h).
#pragma once

#include "bbm/bbt/BBMgr_TQ_BBT_Family.h"

class BBMgr_Skip_TQ_BBT_MPF_V2 : public BBMgr_TQ_BBT_Family {
 public:
  static const Form kForm;

  BBMgr_Skip_TQ_BBT_MPF_V2(BB_SCHEME_CTOR_PARAMS) : BBMgr_TQ_BBT_Family(kForm, BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
