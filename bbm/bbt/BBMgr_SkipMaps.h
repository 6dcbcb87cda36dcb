// The skip schemes that keep their own per-socket block maps: every device block is a logical
// block, logical block L of socket k is m_map_p[k][L] (NO_BLOCK where nothing is placed). At the
// bad-block notification the maps are built anew: the logical blocks below device blocks -
// maximum bad blocks by the skip walk from block 0, then the rest by the member's own rule (boot
// blocks, table blocks) in MapLastBlocks.
//
// - The maps are host memory, 4 bytes per device block each, taken by the member's Initialize
//   (AllocateMaps, raising 553 with the member's text and file when the host has none) and given
//   back when the scheme is destroyed.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgr_SkipMaps : public BBMgr_Skip {
 public:
  BBMgr_SkipMaps(const char* file, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_SkipMaps() override;

  using BBMgr_Skip::BlockNumTranslate;
  // The maps; NO_BLOCK past the device and before the maps exist.
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  // The base checks, the skip walk into the maps, then MapLastBlocks.
  bool BadBlocksReadNotify() override;  // slot 12

 protected:
  // The logical blocks from device blocks - maximum bad blocks up, and whatever goes with their
  // placement; answers true when no socket is left.
  virtual bool MapLastBlocks() = 0;

  // Takes the maps not yet held and fills them with NO_BLOCK; with `refill_held` the maps already
  // held are filled again too. Raises 553 `text` when the host gives no memory.
  void AllocateMaps(const char* text, bool refill_held);
  // Fills the maps held with NO_BLOCK.
  void ClearMaps();
  // Socket k's logical blocks device blocks - 1, - 2, ... (`count` of them) on its highest good
  // blocks, from the top.
  void MapTopDown(uint32_t k, uint32_t count);
  // Gives the maps back (a member that frees other host memory calls it first, to free the maps
  // before its own buffers).
  void ReleaseMaps();
  // MemBufFree of `p` when there is one and a host; a failure is ignored (destructors).
  void MemBufRelease(void* p);

  uint32_t* m_map_p[4] = {};

 private:
  const char* m_file;
};
