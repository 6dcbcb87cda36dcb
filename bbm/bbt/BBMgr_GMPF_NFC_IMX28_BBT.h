// "Generic MPF NFC IMX28 BBT" (0x119): the Generic-MPF NFC family's partitions without a Linux
// table, for the i.MX28 boot ROM. Blocks below "iMX FW Starting Block #" (default 8) are boot
// blocks, selected and written in place; a socket where one is bad gets no data there. Blocks 0
// .. "iMX FCB Copies" - 1 (default 4) hold the image's FCB copies, the blocks from there up to the
// firmware start the DBBT copies.
//
// Boot pages use the controller's BCH layout: bytes 0..9 metadata (0xFF), then per 512-byte chunk
// k the data at 10 + 525 k and 13 parity bytes at 522 + 525 k; chunk 0's code also covers the
// metadata. BCH over GF(2^13), x^13 + x^4 + x^3 + x + 1, t = 8: message bits each byte from bit 0,
// the first at the highest degree; parity from its highest degree, each byte filled from bit 0.
// The encoder is checked once per Initialize against a fixed chunk (512 bytes of i mod 256),
// whose parity is 08 50 22 66 9C E0 21 A0 6D CD 6C 79 36; a mismatch raises 552 "DBBT->ECC
// Generation error!".
//
// FCB check (image block 0, page 0, when it is handed out): when the complemented byte sum of
// 16..523 equals LE32 12..15 the FCB counts as verified (this object's flag, cleared at
// Initialize) and each byte 524 + i must hold the 5-bit code of byte 12 + i (i < 512), else 552
// "FCB ECC error in Image!"; a checksum that does not match is silent.
//
// DBBT ("iMX DBBT Create?" non-zero): the template is image block "iMX FCB Copies", page 0, with
// "DBBT" at 14..17 (else 553 "Image: DBBT signature incorrect"). Per socket, page 0 of each DBBT
// block is the template with the count of listed bad blocks (those up to the End of partition "iMX
// DBBT last partition included in DBBT" when that is 1..16) at 22 (LE32), the pages it takes at 26,
// the checksum of 14..521 at 10, and the parity; page 4 is the list: zeros, 1..9 0xFF, the byte at
// the main-area word count 0xFF, the count at 14, one LE32 per block from 18, the parity. On a
// 16-bit device both pages are swapped in byte pairs after coding. The list lies in chunk 0: a
// "maximum bad blocks" above 125 is refused (553).
//
// CHIP-ID ("ChipID-Programming" non-zero, or a "SIGNATURE" text whose first byte is not 0xFF):
// "ChipID-Sector" must lie inside the device (553). Its page 0, when the FCB was verified, is the
// host window's page with the 32-byte record (the text's first 32 bytes, 0xFF beyond) at 0..31,
// moved to 10..41 with 0..9 0xFF, and coded as a boot page. It is built in a buffer of its own,
// so that the DBBT pages of the same power-up still verify after it.
//
// Read-back (table style): pages 0 and 4 of each DBBT block. A page with "DBBT" at 14 is a header
// (its count at 22): the socket counts as found whatever the count; a later page whose count at
// 14 equals it is the list, whose blocks (LE32 from 18) are bad on that socket. An active socket
// without a header, beside one with a header, fails as a fresh device among re-programmed ones
// ("Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x", READ, its bit, 0x4242, 1).
//
// Event log: each checksum from "Debug Messages in Eventlog" 2; the first DBBT header page of
// the object with its checksum and last chunk's parity; each CHIP-ID page coded; a refused
// partition explained ("Partition Table Error: ...") before its 553.
#pragma once

#include <memory>

#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"
#include "ecc/Bch.h"

class BBMgr_GMPF_NFC_IMX28_BBT : public BBMgr_GMPF_NFC_Family {
 public:
  static const Desc kDesc;
  template <class... A>
  explicit BBMgr_GMPF_NFC_IMX28_BBT(A... a) : BBMgr_GMPF_NFC_Family(kDesc, a...) {}
  ~BBMgr_GMPF_NFC_IMX28_BBT() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                  // slot 7
  void NewDevicesNotify() override;                               // slot 11
  bool BadBlocksReadNotify() override;                            // slot 12
  bool BBMDisturbBlankCheck() override;                           // slot 26
  int BB_QueryStyle() override;                                   // slot 28
  int BB_InitialHandleBBMark() override;                          // slot 29
  int BB_TableQueryPage(int i, int& blk, int& page) override;     // slot 33
  int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;  // slot 34
  int BB_TableGetNumPages() override;                             // slot 35
  bool BB_GetBadBlockInfo(uint8_t* map) override;                 // slot 36

  // The complemented byte sum of page_p[first .. first + length - 1].
  uint32_t ComputeCheckSum_IMX28(const uint8_t* page_p, uint32_t first, uint32_t length) const;
  static uint8_t FcbCode(uint8_t c);
  // The parity of every chunk of a boot page.
  void AddBootParity(uint8_t* page_p) const;
  void CreateDBBTPage();

  uint32_t m_fw_start = 8;
  uint32_t m_dbbt_create = 0;
  uint32_t m_fcb_copies = 4;
  uint32_t m_dbbt_copies = 4;
  uint32_t m_dbbt_last_partition = 0;
  uint32_t m_chipid_programming = 0;
  uint32_t m_chipid_sector = 4096;
  uint8_t m_chipid[32] = {};
  bool m_fcb_verified = false;
  bool m_dbbt_page_posted = false;  // the first header page's line, once per object
  uint8_t* m_header_p[4] = {};
  uint8_t* m_list_p[4] = {};
  uint8_t* m_template_p = nullptr;
  uint8_t* m_read_p = nullptr;
  uint8_t* m_chipid_page_p = nullptr;  // the CHIP-ID page every active DUT gets
  uint8_t* m_dbbt_map_p = nullptr;
  uint32_t m_dbbt_count[4] = {};
  bool m_header_found[4] = {};
  int m_found_counter = -1;

 protected:
  void OnInitialize() override;
  void OnPartitionError(PART_ERROR_E error, uint32_t partition) const override;

 private:
  std::unique_ptr<ecc::Bch> m_bch;
  void* Take(uint32_t bytes);
};
