// What "MTK Android Nand Writer 6516" and "Skip With ReedSolomonECC" share: the skip walk of the
// plain skip scheme, the setting "BB: mark position", four page buffers of one page each (host
// buffers, zeroed in Initialize), a flag that is set once a bad-block scan has been taken in,
// the byte-pair swap and the destructor's line.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgr_RemarkFrame : public BBMgr_Skip {
 public:
  BBMgr_RemarkFrame(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_RemarkFrame() override;

  // Exchanges the two bytes of each pair of the first n bytes (pairs 0-1, 2-3, ...); with an odd n
  // the last pair reaches the byte after them.
  virtual void SwapBuff(uint8_t* buf, uint32_t n);  // slot 44

  static constexpr uint16_t NO_REMARK_BLOCK = 0xFFFF;

  uint16_t m_remark_blk;  // logical block of the re-mark block (NO_REMARK_BLOCK: none)
  uint8_t m_bSetBBTable;  // 1 once a scan has been taken in
  uint32_t m_mark_pos;    // "BB: mark position"
  uint8_t* m_page_buf_p[MAX_SOCKET_NUM];

 protected:
  static constexpr const char* kSpecFuncMarkPos = "BB: mark position";
  static constexpr uint32_t kMarkPosDefault = 0x0FFFFFFF;  // the setting's value for "not set"

  // The page buffers: obtained where missing (553 with `file` when the host has none), zeroed.
  void FrameBuffers(const char* file);
  // The base scan checks with the flag cleared meanwhile, the setting "Fill00 to Initial BB"
  // read and the flag's debug line; answers the base result. `mark_text` (null: none) is printed
  // as "MARK = %s\n" first.
  bool FrameBadBlocksReadNotify(const char* mark_text);
  // The host's sector-selection kind of program, verify, read and blank check.
  static constexpr int SECT_SEL_PROGRAM = 1;
};
