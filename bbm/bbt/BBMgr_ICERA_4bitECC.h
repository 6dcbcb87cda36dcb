// "BBM ICERA 4bit ECC" (0xf0): the ICERA layout with a 4-bit-correcting spare code. Each
// 528-byte unit u of a header or bitmap page has its 7 bytes at main + 8 + 16u zeroed, then gets
// the 52 parity bits of a binary BCH code over GF(2^13) (x^13 + x^4 + x^3 + x + 1, t = 4) of the
// unit's first 520 bytes, most significant bit first; the 52 parity bits x^51 first, left-aligned
// in the 7 bytes (the low nibble of the seventh byte 0): the code of the other 4-bit table
// schemes (V8200, MBBS), since the format leaves it open. Everything else as "BBM ICERA".
#pragma once

#include "bbm/bbt/BBMgr_ICERA.h"

class BBMgr_ICERA_4bitECC : public BBMgr_ICERA {
 public:
  BBMgr_ICERA_4bitECC(BB_SCHEME_CTOR_PARAMS);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // The 7 parity bytes of one unit's first 520 bytes.
  static void Calculate4bitECC(const uint8_t* unit_p, uint8_t* parity_p);
  uint32_t CodeBytes() const override { return 7; }
  void SpareCode(uint8_t* page_p, uint32_t u) const override;

 protected:
  const char* FileName() const override;
};
