// "Samsung GBBM2 XSR" (0x106): the GBBM 2.0 control blocks with the 2.2 line's pages: the first
// head carries the UPCB page and the unlocked map, the last good block the LPCB page, the partition
// page (signature "PARTI", three zero bytes, version 0x00011000, read as the QRS member reads it)
// and the locked map; the second head stays erased. 512-word pages (x8 and x16) and 1,024-word x16
// pages; on the latter each 512-byte quarter carries ECC_GenM's 16-bit code of the quarter as it
// goes to the device (its 16-bit words taken big-endian). 2,048-word x8 pages: "Under development.".
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

// Bus-width code that selects the byte form of ECC_GenM and ECC_GenS.
extern int BW_X08;

// The line/column code of 128 32-bit words (given as values; bit b of word w has address 32w + b):
// out[0..2] = the complemented parity value, low byte first. bw == BW_X08: pairs carry the address
// bits from bit 3 on (the byte form); otherwise from bit 4 (the 16-bit word form).
void ECC_GenM(uint8_t* out, const uint32_t* data, uint8_t bw);
// The same code over the 24 bits of in[0..2] (five address bits): out[0] and 0xFC | out[1].
void ECC_GenS(uint8_t* out, const uint8_t* in, uint8_t bw);

class BBMgr_Samsung_GBBM2_XSR : public BBMgr_XsrReservedArea {
 public:
  BBMgr_Samsung_GBBM2_XSR(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;

  // Reverses the bytes of every 32-bit word of buf (n bytes).
  static void SwapEndianBuff_4BYTE(uint8_t* buf, uint32_t n) { SwapEndianBuff(buf, n, 4); }

 protected:
  void QuarterCode(const uint8_t* quarter, uint8_t out[3]) const override;
};
