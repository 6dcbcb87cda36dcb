// "Skip HCC EFFS" (id 0xA6): the image is placed with plain bad-block skipping, and the last page
// of logical block 0 of every socket carries that socket's bad-block list in the form the HCC
// EFFS file system reads at start-up. The page differs per socket.
//
// The list page (2,048 + 64 bytes; numbers little-endian; bytes not named are 0xFF):
//   0     magic 42 23 1A BB
//   4     CRC over bytes 8..2047 (ecc::kCrc32HccEffs)
//   8     number n of listed bad blocks (the socket's stored list, at most the allowed maximum)
//   10+2k block number of the k-th listed bad block, ascending
//   2048  four erased bytes (the bad-block mark position)
//   2052  spare word over bytes 0..2047: for every set bit k (bit k mod 8 of byte k / 8) the
//         value (k + 1) x 0xFFFF is XORed in, modulo 2^32; computed after the CRC is in place
//   2056  magic 53 74 98 78
//
// The page is built for all four sockets after every power-up scan, also when the scan's checks
// failed a socket; every other page is the image's own. The layout holds 1,019 list entries and
// needs pages of exactly 2,048 + 64 bytes: other pages and a larger bad-block maximum are refused
// at Initialize. On a 16-bit device the page's bytes go into the device in buffer order, as every
// other page. The four page buffers are taken from the host in Initialize (none left: 553) and
// given back when the scheme is destroyed.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"
#include "bbm/fs/FsDutBuffers.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
 public:
  BBMgr_Skip_HCC_EFFS(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_HCC_EFFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  using BBMgr_Skip::BlockNumTranslate;
  void Initialize() override;  // slot 1
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  // The page CRC of `length` bytes, as four little-endian bytes; the one-byte step of it.
  static void CalculateECC_Page63_CRC32(uint8_t out[4], const uint8_t* data, uint32_t length);
  static uint32_t CRC32Helper(uint32_t crc, uint8_t byte);
  // The spare word of `length` bytes (a multiple of 4), as four little-endian bytes.
  static void CalculateECC_SpareArea(uint8_t out[4], const uint8_t* data, uint32_t length);

  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kSpareBytes = 64;
  static constexpr uint32_t kMaxListed = (kMainBytes - 10) / 2;  // 1,019 entries fit

  uint32_t m_hcc_page_bytes;  // one full page, main and spare
  FsDutBuffers m_hcc_page_p;  // the page of each DUT

 private:
  void BuildPage(int dut);
};
