// "Block 0 Only": the skip scheme with every block but block 0 taken out of the host's program
// selection, so that a job programs, verifies and blank-checks block 0 alone. Its logical range
// is the whole device; a logical block that a socket's bad blocks push beyond the device has no
// block on that socket (NO_BLOCK, the socket sits it out) instead of stopping the job.
#pragma once

#include "bbm/BBMgr_Skip.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
 public:
  template <typename... A>
  explicit BBMgr_Block0OnlyType(A... a) : BBMgr_Skip(a...) {
    Announce();
  }
  ~BBMgr_Block0OnlyType() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  using BBMgr_Skip::BlockNumTranslate;
  // The base, then the program selection: block 0 selected, every other block deselected.
  void Initialize() override;                                                           // slot 1
  uint32_t NumBlocksProgGet() override;                                                 // slot 3
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) override;  // slot 43

 private:
  static void Announce();
};
