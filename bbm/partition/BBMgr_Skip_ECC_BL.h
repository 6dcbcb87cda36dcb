// "Skip ECC BL": the QMP scheme with the shortage line "... on SKT %d \n" for a boot loader that
// finds its next blocks through a table in block 0. Page 0 of logical block 0 is written per socket:
// the image page's main area, with bytes 8 to 39 replaced by the low bytes of that socket's physical
// blocks of logical blocks 1 to 32, and in the spare area, for each 256-byte chunk k of the main
// area (eight chunks), the SmartMedia Hamming code of the chunk as modified (SmartMediaEcc21: spare
// byte 4k the line parity LP7..LP0, 4k + 1 LP15..LP8, 4k + 2 the column parity); every other spare
// byte is 0xFF. Every other page is the image's. A descriptor of one code per spare byte is built
// from the mark settings but not handed to StdNand.
//
// The code of chunk 0 lies in spare byte 0, where the devices keep their bad-block mark: a job
// whose code byte is not 0xFF runs with "Check BB Marker In DataFile" 0 (StdNand otherwise refuses
// the page as one that carries a mark), and a later scan of the device reads block 0 as marked.
// That is the boot loader's layout, kept as it is.
//
// Choices of this implementation:
// - Main areas of 2,048 bytes only, on 8- and 16-bit devices alike; the page is laid out byte for
//   byte as the image holds it (main area, then spare area), so on a 16-bit device the table lies in
//   main bytes 8 to 39 of the image page and the code in spare bytes 0 to 31. Other main sizes raise
//   553 "Page Size is not supported".
// - A device of fewer than 34 blocks (the table reaches logical block 33) raises 553 "Device is too
//   small for the boot loader block table".
// - A socket on which one of the 32 written entries (a mapped block, not 0xFFFFFFFF) lies above
//   block 255 cannot be told by a byte: it fails with "Boot loader block %d lies beyond block 255 on
//   SKT %d \n" (logical block, socket number).
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_Skip_ECC_BL : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_ECC_BL(A... a) : BBMgr_QmpFamily(kDesc, a...) {}
  ~BBMgr_Skip_ECC_BL() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  static const Desc kDesc;
  static constexpr uint32_t kTableBytes = 34;    // low bytes of logical blocks 1..33
  static constexpr uint32_t kTableWritten = 32;  // of them in the page: logical blocks 1..32
  static constexpr uint32_t kTableAt = 8;        // main byte of the first entry
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kChunk = 256;

  uint8_t* m_blk_table_p[4] = {};
  uint8_t* m_page_buf_p[4] = {};

 private:
  uint8_t* HostBuffer(uint32_t bytes);
};
