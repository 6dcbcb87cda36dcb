// "Skip Bad Blocks within PrivateArea": the skip scheme for large-page devices (64 spare words)
// whose image may use only the first "Blocks of Private Area" logical blocks (required; at most
// the device's blocks less the bad blocks allowed).
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_PRA : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_PRA(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;            // slot 1
  uint32_t NumBlocksProgGet() override;  // slot 3

  static const Desc kDesc;
  static constexpr uint32_t kDefaultPrivateBlocks = 33;

  uint32_t m_private_blocks = kDefaultPrivateBlocks;
};
