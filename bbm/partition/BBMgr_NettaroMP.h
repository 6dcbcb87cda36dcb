// "Nettaro MultiPartition": three areas fixed by four settings (all required, blocks):
// boot code 0 .. TokensStart - 1, tokens TokensStart .. OSStart - 1, OS image OSStart .. device
// end, where TokensStart = "NMP: Tokens Parition Physical Block starts" and OSStart = "NMP: OS
// Image Parition Physical Block starts". The last "NMP: BootCode Parition MaxBB" blocks of the
// boot area and the last "NMP: Tokens Parition MaxBB" blocks of the tokens area are reserves:
// deselected, and bad blocks push the area's data into them. Translation is computed per call:
// a logical block is walked past the socket's bad blocks from its area's start on, so bad blocks
// move data only within their own area; a reserve block (if asked for: only a read or an erase
// through the scheme does) is the last block of the device that is good on every socket, or no
// block (0xFFFFFFFF) when that one lies among the programmed blocks.
//
// Refused with 553: a missing setting (its own text), BootCode MaxBB above TokensStart, Tokens
// MaxBB not below the tokens area, and any layout other than TokensStart < OSStart < device blocks
// (the areas would overlap, the tokens area size would wrap, or the OS area would be empty).
//
// At each scan a socket fails ("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
// "There are too many bad blocks#%d in bootcode partition on DUT%d \n", "... in tokens partition
// ...") when it holds more bad blocks than the device allows, more in the boot area [0,
// TokensStart) than its reserve, or more in the tokens area [TokensStart, OSStart) than its
// reserve. Each area's bad blocks are counted in that area: a bad block at TokensStart moves
// tokens data, so it counts for the tokens area; counting it for the boot area (and OSStart for
// the tokens area) would let the tokens data run onto the first OS block. A scan that leaves no
// socket stops the job. A block walked past the device end raises 40 for an active socket only.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_NettaroMP : public BadBlockMgr {
 public:
  BBMgr_NettaroMP(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_NettaroMP() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  bool BadBlocksReadNotify() override;                                  // slot 12

  uint32_t m_dwBootCodeMaxBB = 0;
  uint32_t m_dwTokensMaxBB = 0;
  uint32_t m_dwTokensPhyStartBlock = 0;
  uint32_t m_dwOSImagePhyStartBlock = 0;
};
