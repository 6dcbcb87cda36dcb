// "File System style": a reserved block area at the end of the device (the device's maximum
// bad-block count of blocks) replaces each bad block of a socket. The image is programmed at its
// own block numbers; the replacements are published in a map page that takes the place of page 0
// of block 0, after the first 8 bytes of the image's own page:
//
//   bytes 0-7          bytes 0-7 of the image's page 0 of block 0
//   8 + 4j .. 11 + 4j  entry j of the socket's bad-block list: the bad block (16 bits), then its
//                      replacement (16 bits)
//   rest               0xFF up to the end of the page, spare area included (no count, no end mark)
//
// Each 16-bit value is stored low byte first, except on 16-bit devices while the host delivers
// image words high byte first (option 8 is 0): there it is stored high byte first, as the device
// word.
//
// Replacements are the good blocks of the reserved area from its start upward, in list order; a
// listed block inside the area takes a replacement too. Block 0 must be good: the required good
// area is block 0, and a bad block 0 is reported twice (the framework's check and the scheme's
// own line), the map is built all the same.
//
// A socket whose replacements would run past the device, or whose entries do not fit the page,
// is failed with the reserve line and gets no map: its block 0 page 0 is not programmed and its
// bad blocks have no block.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgrFS : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgrFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  // Assigns the replacements and fills the map buffers; true when no socket is left.
  bool BMPBufferGenerate();

  uint32_t m_usRBAStartNo = 0;
  uint32_t m_usRBABlkAmount = 0;
  uint32_t m_page_bytes = 0;
  uint8_t* m_map_p[MAX_SOCKET_NUM] = {};
  uint8_t* m_page0_p[MAX_SOCKET_NUM] = {};

 private:
  bool m_has_map[MAX_SOCKET_NUM] = {};  // the socket's map was built at the last scan
  // Fails DUT d with the reserve line; true when no socket is left.
  bool ReserveTooSmall(int d, uint32_t need);
};
