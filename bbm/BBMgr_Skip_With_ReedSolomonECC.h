// "Skip With ReedSolomonECC": the plain skip placement (logical block L on the (L+1)-th good
// block) in the frame of the re-mark scheme: it reads "BB: mark position" (kept, 0x0FFFFFFF
// meaning 0) and keeps four page buffers, but it writes nothing but the image: no re-mark block,
// no extra logical block and no ECC.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_RemarkFrame.h"

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_RemarkFrame {
 public:
  BBMgr_Skip_With_ReedSolomonECC(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;           // slot 1
  bool BadBlocksReadNotify() override;  // slot 12
};
