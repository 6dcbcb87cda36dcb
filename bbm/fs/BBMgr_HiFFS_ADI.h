// "ADI With HiFFS System" (id 0xa3): a reserve at the top of the device holds the HiFFS map
// blocks and the replacement blocks; each bad data block is replaced one-to-one by a reserve
// block, and page 0.. of each map block receives the map sectors (hiffs::WriteMapSector) that
// describe every reserve block. The first 8 blocks are a skip-mapped boot area.
//
// Settings: "HiFFS Version" = map block count M (0 means 2; missing: 553), "BootCode SizeBlock" =
// B, the boot code's blocks at the start (missing: 553; above 8: 553 "BootCode SizeBlock exceeds
// the boot area.", as the boot area holds only 8). Blocks B..7 are not programmed.
// Reserve R = maximum bad blocks + M, from block N - R (the first reserve block); entries per copy
// = R, map sectors per copy S = (R + 119) / 120. The map copies are logical blocks I - R ..
// I - R + M - 1 (I image blocks); they are selected for program and erase, and translate by
// copy number to the copy's physical map block.
//
// Map of a socket: map block i is the next good block of the reserve after map block i - 1; each
// listed bad block of the reserve reads 0x00FFFFF9. Bad data blocks (8 and up, below the map
// copies), in ascending order, take the highest reserve blocks not yet given, passing bad blocks
// and map blocks; a socket whose reserve runs out (or has no room for its map blocks) fails
// ("Reserved block array too small, need:%d blocks on DUT%d \n", count and DUT number 1..4).
// Bad blocks below 8 are handled by the boot area's skip walk.
//
// Map page (copy c, page p < S): sequence p + c x S, page index p, then in the spare area: bytes
// 8..10 the 3-byte Hamming code of the sector (MakeECC), 11..12 and 14 the code of spare bytes
// 2..7 (ECC_SpareGen), everything else 0xFF; the rest of the main area 0xFF. Pages p >= S are
// programmed all 0xFF. On a 16-bit device, unless the host delivers image words low byte first,
// the bytes of every 16-bit word of the page are exchanged after the codes were computed.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/fs/FsDutBuffers.h"

class BBMgr_ADI_HiFFS : public BadBlockMgr {
 public:
  static constexpr uint32_t kBootArea = 8;

  template <typename... A>
  explicit BBMgr_ADI_HiFFS(A... a) : BadBlockMgr(a...) {}
  ~BBMgr_ADI_HiFFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                             // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;    // slot 2
  uint32_t NumBlocksProgGet() override;                                   // slot 3
  uint32_t NumBlocksReadGet() override;                                   // slot 4
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override;  // slot 5
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12
  void NewImageDataNotify() override {}           // slot 13
  // Builds every socket's map entries; true when the host asked to stop.
  virtual bool BMPBufferGenerate();

  void BootLoaderBlockMapGenerate();
  void SetSpareAreaValues(uint8_t* main, uint8_t* spare) const;
  // The 3-byte code of 512 bytes for this device's width.
  void MakeECC(const uint8_t* data, uint8_t ecc[3]) const;
  static void MakeECC(const uint8_t* data, uint8_t ecc[3], uint32_t word_size);
  static void ECC_SpareGen(const uint8_t meta[6], uint8_t out[3]);
  static uint16_t FMD_CountBits(const uint8_t* bytes, uint32_t n);
  static void SwapEndianBuff(uint8_t* buf, uint32_t n, uint32_t width);

  uint32_t m_map_blocks = 2;
  uint32_t m_boot_code = 0;
  uint32_t m_reserve = 0;
  uint32_t m_first_reserve = 0;
  uint32_t m_first_map_logical = 0;
  uint32_t m_entries = 0;
  std::vector<uint32_t> m_entry[MAX_SOCKET_NUM];
  std::vector<uint32_t> m_boot_map[MAX_SOCKET_NUM];
  std::vector<uint32_t> m_map_blk[MAX_SOCKET_NUM];
  FsDutBuffers m_page_p;   // the map page of each DUT
  FsDutBuffers m_blank_p;  // [0]: the all-0xFF page

 private:
  bool FailDut(int d, const char* line);
};
