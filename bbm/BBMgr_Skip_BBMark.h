// "Skip with Specail Bad Block Mark": the skip scheme with a mark descriptor of 32 codes: spare
// words 0 and 5 and the word "Bad Block Marker Offset" names must all be marked (AND). 8-bit
// devices compare the bytes; 16-bit devices the whole word, its low byte or its high byte as
// "Bad Block Mark Masks" 0, 1 or 2 says (any other value leaves those words unchecked), and
// words 1 to 4 are never checked there. An offset at or beyond the end code is refused.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_BBMark : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_BBMark(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1

  static const Desc kDesc;
};
