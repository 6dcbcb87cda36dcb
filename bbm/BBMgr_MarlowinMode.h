// The info-page skip schemes ("Marlowin Mode4 style", "Marlowin Mode5 style"): the image lies on
// the good blocks of each socket from the second good block on, and the first good block holds,
// in every one of its pages, an info page with the scheme's text tag and the socket's bad blocks.
// With a non-zero "device blocks offset" k the image starts after the first k + 1 good blocks and
// no info page is written. A scheme file states its tag and count field (a Desc) and its own
// extra steps.
//
// Info page (one per socket, bytes of the page buffer):
//   0-12   the tag, 13 ASCII bytes
//   13     0x00
//   14-15  FF FF
//   count  n + 1 (n = the socket's listed bad blocks): one byte at 16 with 17 and 18 zero (the
//          narrow form), or LE16 at 16-17 with 18 and 19 zero (the wide form)
//   list   n LE16 block numbers (low 16 bits), in list order, from byte 19 (narrow) or 20 (wide)
//   rest   0xFF to the end of the page, main and spare area
// On a 16-bit device the same bytes fill the page buffer in the same order, so device word k
// holds bytes 2k (high) and 2k + 1 (low); the page buffer covers the whole page
// (m_page_buf_bytes) and is 0xFF beyond the layout.
//
// Block counts: the info block takes a good block whether it is written or not, so the image part
// is bounded by t - 1 blocks, t = D - offset - M: a socket with exactly M bad blocks still holds
// the whole image part. With offset 0 the info block is an extra logical block after the image
// part (its last logical block); an image block is never replaced by it.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgr_MarlowinMode : public BBMgr_Skip {
 public:
  // What one scheme of the family is.
  struct Desc {
    const char* tag;   // 13 ASCII bytes
    bool wide_count;   // the count as LE16 and the list from byte 20; else one byte and from 19
    const char* file;  // the scheme's file name in raised errors
  };

  // Name of the setting that holds the offset in blocks.
  static const char* const m_spec_func_offset;

  BBMgr_MarlowinMode(const Desc& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MarlowinMode() override;

  using BBMgr_Skip::BlockNumTranslate;
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  uint8_t* m_page_buf_p[MAX_SOCKET_NUM];  // the info page of each socket
  uint32_t m_offset;                      // "device blocks offset"

 protected:
  // The host's sector-selection kinds.
  static constexpr int SECT_SEL_ERASE = 0;
  static constexpr int SECT_SEL_PROGRAM = 1;

  const Desc& m_desc;

 private:
  // Logical blocks of image data: min(I, t - 1), 0 when t is 0.
  uint32_t ImagePartBlocks() const;
  // Bytes before the list.
  uint32_t ListStart() const { return m_desc.wide_count ? 20u : 19u; }
  void BuildInfoPage(int dut);
};
