// "None": logical block n is physical block n on every socket; bad blocks are neither skipped
// nor checked.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
 public:
  BBMgr_None(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_None() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  bool BadBlocksReadNotify() override;                                  // slot 12

 protected:
  // The constructor of a scheme that shares these rules; `file` names it in raised errors.
  BBMgr_None(const char* file, BB_SCHEME_CTOR_PARAMS);
  // Raises 40 for a block beyond the device on an active socket.
  void CheckLogicalInDevice(uint32_t logical, const uint32_t phys[4], uint16_t line) const;

  const char* m_file;  // the scheme's file name in raised errors
};
