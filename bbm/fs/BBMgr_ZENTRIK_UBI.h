// "ZENTRIK UBI Style" (id 0xfa): the UBI family's layout (BBMgr_UbiFamily) with an erase-counter
// header the scheme builds itself, written into page 0 of every blank-range block and of every
// all-0xFF image block of a UBI partition.
//
// The header (64 bytes, big-endian fields, as UBI and its image tools write it; the rest of the
// main area 0xFF):
//   0   magic 55 42 49 23 ("UBI#")      4   version 1, then three zero bytes
//   8   erase counter 0 (8 bytes)       16  VID header offset   20  data offset
//   24  image sequence number: bytes 24..27 of the partition's first image block
//   28  zero (32 bytes)                 60  CRC of bytes 0..59 (UBI's CRC-32: reflected
//       0xEDB88320, register 0xFFFFFFFF, no final inversion)
// The VID header lies at the page after the header and the data at the page after that: offsets
// 0x800 and 0x1000 on 2,048-byte pages, one and two main areas on other page sizes (the offsets
// UBI's image tools use for a device without sub-pages).
//
// Spare of the header page: sector i (512 main bytes) gets 7 BCH bytes at spare bytes
// 16 i + 9 .. 16 i + 15, the rest 0xFF. The code: t = 4 over GF(2^14), x^14 + x^12 + x^11 + x + 1
// (generator 0x1B98B3A06375B75), over the 512 sector bytes followed by 9 bytes 0xFF, most
// significant bit first; parity from x^55 down. Pages with fewer than 16 spare bytes per sector
// are refused (553 "Spare area too small for the UBI header ECC.").
//
// On a 16-bit device the image holds its UBI blocks with the bytes of each 16-bit pair exchanged:
// the sequence number is read with that exchange undone, the header page built as on an 8-bit
// device, and then the whole page (main and spare) pair-exchanged.
//
// Pages: in a UBI partition's data, an image block whose page 0 is all 0xFF (main and spare)
// gets the header page in page 0 and nothing in its other pages; in a blank range page 0 gets
// the header page (where the image page is all 0xFF) and the other pages nothing. A socket
// without a block for the logical block gets nothing. Everything else is image data.
#pragma once

#include "bbm/fs/BBMgr_UbiFamily.h"

class BBMgr_ZENTRIKUBI : public BBMgr_UbiFamily {
 public:
  static constexpr uint32_t kHdrBytes = 64;
  static constexpr uint32_t kEccBytes = 7;

  template <typename... A>
  explicit BBMgr_ZENTRIKUBI(A... a) : BBMgr_UbiFamily(a...) {
    m_file = "..\\BBMgr_ZENTRIK_UBI";
  }
  ~BBMgr_ZENTRIKUBI() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  // The published erase-counter header into out[64].
  static void UbiEcHeader(uint8_t out[kHdrBytes], uint32_t vid_offset, uint32_t data_offset,
                          const uint8_t seq[4]);
  // UBI's CRC-32 of n bytes.
  static uint32_t crc32(const uint8_t* data, uint32_t n);
  // The 7 BCH bytes of one 512-byte sector.
  static void CalculateECC(const uint8_t* sector512, uint8_t out[kEccBytes]);
  // The header page's spare bytes from its main area.
  void CalculateSpareData(uint8_t* page) const;

  uint32_t m_remembered = NO_BLOCK;  // the block whose page 0 was asked last
  bool m_remembered_blank = false;   // its page 0 was blank: the header went there

 protected:
  void CheckRange(UBI_RANGE& r) override;
  void MakeHeaderPages() override;

 private:
  bool IsBlank(const uint8_t* p) const;
};
