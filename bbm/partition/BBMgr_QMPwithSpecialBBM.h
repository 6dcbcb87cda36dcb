// "QMP with Special BB Mark": the QMP scheme ("Qualcomm Multiple Partition style") whose devices
// mark factory bad blocks in the main area. The scan reads pages "BBM location Page within Block"
// (default 0) and the following ones, "BBM location Pages" in all (default 2), of every block and
// compares "BBM bytes in Main Area" bytes (default one word) from main word "BBM location in Main
// Area" (default 0) with all ones; a socket that reads anything else on any of those pages has the
// block bad. These marks replace StdNand's own scan (BB_QueryStyle answers BBMARK_PAGECHECK). Each
// setting is taken only when present and inside the page (page below the block's pages, pages at
// most the rest of the block, offset below the main words, bytes at most what is left of the main
// area from the offset); otherwise its default stands. The location is posted to the event log.
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_QualcommMPF.h"

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
 public:
  BBMgr_QMP_spBBM(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_QMP_spBBM() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                                                  // slot 1
  int BB_QueryStyle() override;                                                                // slot 28
  int BB_InitialHandleBBMark() override;                                                       // slot 29
  int BB_MarkQueryPage(int j, int blk, int& page, uint16_t* expect, uint16_t* mask) override;  // slot 30
  uint16_t BB_MarkAnalyzePageResult(int j, int blk, uint16_t* result) override;                // slot 31
  int BB_MarkGetNumPages(int blk) override;                                                    // slot 32
  bool BB_GetBadBlockInfo(uint8_t* map) override;                                              // slot 36

  static const Desc kDesc;

  uint8_t* m_BBTable = nullptr;  // one DUT mask per block
  uint16_t m_bbm_page = 0;
  uint16_t m_bbm_pages = 2;
  uint16_t m_bbm_main_offset = 0;
  uint16_t m_bbm_main_bytes;

 private:
  // The main-area words compared, in order.
  template <typename F>
  void ForEachComparedWord(F f) const;
};
