// The zoned skip schemes ("1000 Logical Block Skip", "1000 Logical Block Skip 2.0"): the device
// is cut into zones of 1,024 physical blocks that hold 1,000 logical blocks each, and bad blocks
// are skipped inside each zone, per socket. Nothing but the image is written.
//
// Zone z starts at physical block 1024z; its logical blocks are walked past the socket's bad
// blocks from there on (bad blocks below the zone do not count). With a lead of one logical
// block, zone 0 holds logical blocks 0 .. 1000 and zone z >= 1 holds 1000z + 1 .. 1000z + 1000;
// without one, zone z holds 1000z .. 1000z + 999. A socket with more bad blocks in one zone than
// the scheme allows is failed (its walk would run into the next zone's blocks); the others go
// on. A walk that ends beyond the device raises 40 for an active socket.
//
// A scheme file states its lead, its per-zone allowance and its file name (a Desc).
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_ZonedSkip : public BadBlockMgr {
 public:
  static constexpr uint32_t kZoneBlocks = 1024;   // physical blocks of a zone
  static constexpr uint32_t kZoneLogical = 1000;  // logical blocks of a zone
  static constexpr uint32_t kZoneSpare = kZoneBlocks - kZoneLogical;

  // What one scheme of the family is.
  struct Desc {
    uint32_t lead;          // 1: zone 0 holds one logical block more than the others
    uint32_t zone_bad_max;  // most bad blocks a socket may have in one zone
    const char* file;       // the scheme's file name in raised errors
  };

  BBMgr_ZonedSkip(const Desc& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_ZonedSkip() override;

  // The zone count (a device of fewer than 1,024 blocks is refused), then the base.
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  // The base checks; then, when they do not stop the job, the per-zone check of every socket.
  bool BadBlocksReadNotify() override;  // slot 12

  // The zone of a logical block, and the physical block its walk starts from.
  uint32_t ZoneOf(uint32_t logical) const;
  uint32_t WalkStart(uint32_t logical) const;

  uint32_t m_zones;  // whole zones of the device

 protected:
  const Desc& m_desc;
};
