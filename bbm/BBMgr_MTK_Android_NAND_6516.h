// "MTK Android Nand Writer 6516": the image lies on the good blocks of each socket (logical block
// L on the (L+1)-th good block), and the last device block, D - 1, is a re-mark block on every
// socket, bad or not. It is the last logical block and is reserved: the image's skip walk never
// reaches it, so the image part is bounded by D - M - 1 blocks (a socket with M bad blocks still
// holds it) and an image block that would land on D - 1 is refused with error 40. Its pages are
// generated, never taken from the image:
//   pages 0, 1, P-4, P-2  the 41 bytes of MARK (its NUL included) at byte 0, 0xFF to the end of
//                         the page except byte (main-area bytes + 2 x mark position) = 0x00; on a
//                         16-bit device the first 41 bytes are byte-pair swapped (SwapBuff)
//   page P-1              the socket's bad blocks, one BE32 each, in list order, then 0x00 to the
//                         end of the page (main and spare); all 0xFF until a scan is taken in
//   all others            0xFF
// The mark position is "BB: mark position" (absent or 0x0FFFFFFF: 24); one whose byte lies
// outside the page is refused. Erase goes through the scheme's translation.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_RemarkFrame.h"

class BBMgr_MTK6516 : public BBMgr_RemarkFrame {
 public:
  BBMgr_MTK6516(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MTK6516() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  using BBMgr_Skip::BlockNumTranslate;
  void Initialize() override;            // slot 1
  uint32_t NumBlocksProgGet() override;  // slot 3
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12
  bool NeedBBMStyleErase() override;              // slot 39
  // The re-mark block goes to block D - 1; any other block is walked from `start` and must stay
  // below D - 1.
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) override;  // slot 43

  static constexpr uint32_t kMarkBytes = 41;
  static constexpr uint32_t kMarkPosFallback = 24;  // mark position when none is set
  static const char MARK[kMarkBytes];

 private:
  // Logical blocks of image data: min(I, D - M - 1).
  uint32_t ImagePartBlocks() const;
  void BuildListPage(int dut);
  void BuildMarkPage();

  uint8_t* m_mark_page_p = nullptr;   // the MARK page (host buffer, one page)
  uint8_t* m_blank_page_p = nullptr;  // a page of 0xFF (host buffer, one page)
};
