// "Skip Bad Blocks": the image is placed on the good blocks of each socket, logical block L on
// the (L+1)-th good block. Base of the skip-style schemes, which inherit its translation, its
// block counts and its start-block walk (slot 43). A subclass that overrides one of the two
// BlockNumTranslate forms adds `using BBMgr_Skip::BlockNumTranslate;` to keep the other visible.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // The walk from block 0.
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  // As many blocks as the device holds once the worst case of bad blocks is skipped.
  uint32_t NumBlocksProgGet() override;  // slot 3
  uint32_t NumBlocksReadGet() override;  // slot 4
  // Logical block `logical` walked from block `start`: bad blocks below `start` are not skipped.
  // A result beyond the device raises 40 for an active socket.
  virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);  // slot 43
};
