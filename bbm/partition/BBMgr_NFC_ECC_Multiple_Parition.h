// "NFC MPF": the generic multiple-partition scheme (BBMgr_GenericMPF) with a descriptor of its own
// and zero-filled bad blocks.
// - Its descriptor has 64 codes, built by the constructor on the heap: on 8-bit devices the low
//   bytes of spare bytes 0 and 53 are compared (AND), end code at 54; on 16-bit devices spare words
//   0 and 5 (whole word, AND), end code at 6. Other word sizes raise 553 "device data width
//   specified niether 16 nor 8!?" from the constructor. It is reported on every page size; the
//   base's 9-code descriptor is still built by Initialize but not handed out.
// - FillBadBlocksWithZeros answers 1: StdNand fills bad blocks with zeros when programming.
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
 public:
  static constexpr uint32_t kDescCodes = 64;

  BBMgr_NFC_ECC_Multiple_Parition(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_NFC_ECC_Multiple_Parition() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  int FillBadBlocksWithZeros() override;  // slot 18
  bool HasSpecialBBmark() override;       // slot 20
  uint16_t* GetSpecialBBmark() override;  // slot 21

 private:
  uint16_t* m_nfc_desc_p = nullptr;
};
