// "BBM_ReadBack": reads a window of chip blocks back into an image (master loading and read
// jobs), either at the same block numbers in the image or moved to the start of the image, and
// leaves out the pages of blocks that are bad on any socket unless bad blocks are to be read too.
// It writes no table, makes no bad-block count checks and fails no socket. With a mark style set
// it gives the algorithm its own bad-block mark descriptor: one compare code at the chosen spare
// word.
//
// The window always lies inside the device (and, without the move, inside the image): settings
// beyond it are cut back, and the report lines show what is used. A page outside the host's
// window, at either end, raises 40.
#pragma once

#include <cstdint>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/BadBlockMgr.h"

class BBMgr_ReadBack : public BadBlockMgr {
 public:
  BBMgr_ReadBack(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_ReadBack() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // Names of the settings.
  static const char* const m_spec_func_read_bad;
  static const char* const m_spec_func_move;
  static const char* const m_spec_func_from;
  static const char* const m_spec_func_total;
  static const char* const m_spec_func_mark_style;
  static const char* const m_spec_func_mark_location;

  // The banner, the base, the settings and the report of what will be read.
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  // The page that PageDataGetRead answers, for every socket.
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  // The page inside the host's window; null outside the read window and for a bad block.
  void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) override;  // slot 8
  // No checks: every socket is read.
  bool BadBlocksReadNotify() override;    // slot 12
  bool HasSpecialBBmark() override;       // slot 20
  uint16_t* GetSpecialBBmark() override;  // slot 21

  uint8_t m_read_bad;      // bad blocks are read like good ones
  uint8_t m_move;          // chip block from + k is image block k
  uint32_t m_from;         // first chip block of the window
  uint32_t m_total;        // blocks in the window
  uint8_t m_default_mark;  // the algorithm's own mark test
  BBMarkDescriptor m_mark;

 private:
  void Post(const char* text);
  // The chip block of image block `blk`.
  uint32_t ChipBlock(uint32_t blk) const { return m_move != 0 ? blk + m_from : blk; }
  // The first socket on which chip block `blk` is listed bad; -1 when none is.
  int BadOn(uint32_t blk) const;
};
