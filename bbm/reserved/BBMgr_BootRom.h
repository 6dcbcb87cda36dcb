// "Boot Rom" (0xe1): the Monahans table with the boot-ROM BCH code always written (over the page
// buffer as it stands, also on 16-bit devices), and a pool given by the reserved-area keys:
//   "RBA area: Number of blocks" (required) N; the constructor's default start is the device
//   blocks minus 2 % of them (1,004 on 1,024 blocks);
//   "Reserved block direction" 1 (default) counts replacements down from the pool's top, any
//   other value up from its start;
//   "RBA area: Start block" moves the start; the top becomes start + N where that lies inside
//   the device.
// The pool in use ([top - N, top) down, [start, start + N) up) must lie inside the device and
// above the programmed blocks, else the key that moved it is refused ("the value of '<key>' is
// over range!"); the table must fit the page ("No Enough space for the BB table\n"). The pages
// before the table page are always programmed ("Spare area" and force FF are not read).
#pragma once

#include "bbm/reserved/BBMgr_Monahans.h"

class BBMgr_BootRom : public BBMgr_Monahans {
 public:
  static const MON_DESC kDesc;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  BBMgr_BootRom(BB_SCHEME_CTOR_PARAMS);

 protected:
  void ReadPoolSettings() override;
};
