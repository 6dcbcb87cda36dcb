// The boot-area schemes ("ORB No Map style", "ORB No Map Config style"): the image lies in a boot
// area at the start of the device whose size follows from the page geometry. The area's lower
// part (area - spares blocks) holds the image; a bad block there is replaced by a good block of
// the spare part at the top of the area, taken from the top downwards. Nothing but the image is
// written. A scheme file states which bad blocks it counts against which allowance (a Desc).
//
// Boot areas, by main words per page and pages per block:
//   512 words, 32 pages:  1024 blocks, 32 spare
//   2048 words, 64 pages: 512 blocks, 32 spare
//   4096 words, 64 pages: 256 blocks, 16 spare
// Any other geometry, or a device smaller than its area, is refused at construction.
//
// Replacement: the bad block b of the data part is replaced by the (j+1)-th good block counted
// downwards from the top of the area, j = the number of the socket's listed bad blocks below b,
// so that two bad blocks never share a replacement whatever order the blocks were reported in.
// A socket that runs out of replacements is failed (reported with the scheme's count line, once);
// its unreplaced blocks have no block (NO_BLOCK) and the other sockets go on.
//
// The data part is the program selection: the blocks from area - spares to the end of the device
// are deselected in Initialize and the selection is applied at once.
#pragma once

#include <cstdint>
#include <string>

#include "bbm/BadBlockMgr.h"

class BBMgr_ORB_Family : public BadBlockMgr {
 public:
  // What one scheme of the family is.
  struct Desc {
    // Count only the bad blocks inside the area, against the allowance; else every listed bad
    // block, against the spare blocks.
    bool area_only;
    // Setting that lowers the allowance (null: none); above the spare blocks it is refused.
    const char* allowance_setting;
    // Event-log line of a socket with too many bad blocks, from its socket number and the count.
    std::string (*too_many_line)(int socket, int count);
    const char* file;  // the scheme's file name in raised errors
  };

  BBMgr_ORB_Family(const Desc& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_ORB_Family() override;

  // The base, the allowance, then the data part as the program selection.
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  // The base checks, the count check per socket, then the maps.
  bool BadBlocksReadNotify() override;  // slot 12

  uint32_t m_area;                    // blocks of the boot area
  uint32_t m_spares;                  // spare blocks at the top of the area
  uint32_t m_allowable;               // most bad blocks a socket may have (counted as the Desc says)
  uint32_t* m_map_p[MAX_SOCKET_NUM];  // per socket: area block to physical block

 protected:
  static constexpr int SECT_SEL_PROGRAM = 1;

  const Desc& m_desc;

 private:
  // The bad blocks of socket `dut` that count against the allowance.
  uint32_t CountedBad(int dut) const;
  // The (j+1)-th good block of the spare part counted from the top; NO_BLOCK when there is none.
  uint32_t Replacement(int dut, uint32_t j) const;
  // Fails socket `dut` with the count line; false when the host has no socket left.
  bool FailSocket(int dut, uint32_t count);
  uint32_t DataBlocks() const { return m_area - m_spares; }
};
