// "Datalight FlashFX Pro 3.3" (id 0xCE): the FlashFX "dBBM5.00" layout. Q = R + 2 blocks at the
// top of the device are the reserve (R = "BB: max allowed", default N x 24 / 1024); two good
// reserve blocks near the top hold the bad-block header and its successor; every bad data block
// keeps its number in the image and is replaced one-to-one by a good reserve block, counted down
// from the top. The header lists the replacements and is protected by CRC-32. Logical block
// H = I - 2 carries the header: it goes to the header block of each socket. This class is also
// the base of the BCM5892 and Tera members, which add spare-area codes to the header pages.
//
// The header (little-endian; on 16-bit devices every byte pair exchanged):
//   0  "dBBM5.00"   8  serial ("Serial Number")   12  12   16  pages per block (16 bits)
//   18 page shift (2^k >= main bytes)   19  0      20  Q (16 bits)   22  0
//   24 data blocks N - Q   28  Q   32  1   36  next header block (24 bits)   39  0   40  0
//   44 CRC-32 of the whole header with this field 0
//   44 + 4n (n = 1..Q) the entry of block N - n: the data block it replaces, the block itself when
//      it is bad, the block itself with flag 1 (bits 28..31) for the two header blocks, or
//      FF FF FF FF.
//
// Replacements come only from the reserve (blocks N - Q .. N - 1, header blocks and bad blocks
// excepted), so no data block ever receives another block's data; a socket whose reserve runs
// out is failed ("Reserved block array too small, need:%d blocks on DUT%d \n") and gets no header.
// Every reserve block below I is taken out of the selection except H. "BB: max allowed" is taken
// only while Q stays below N and the header fits one block; fewer than two image blocks leave no
// header block and are refused (553).
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/fs/FsDutBuffers.h"

// Writer of the "dBBM5.00" header: the fields, the entries and the CRC, in 8-bit byte order.
struct FlashFxBbmHeader {
  static constexpr uint32_t kFixedBytes = 48;
  static constexpr uint32_t kHeaderFlag = 0x10000000u;
  static uint32_t Length(uint32_t q) { return q * 4 + kFixedBytes; }
  // entries[n - 1] is the entry of block N - n.
  static void Write(uint8_t* out, uint32_t serial, uint32_t pages, uint32_t main_bytes, uint32_t dev_blocks,
                    uint32_t q, uint32_t next_header, const std::vector<uint32_t>& entries);
};

class BBMgrDatalight_v33 : public BadBlockMgr {
 public:
  BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS);
  ~BBMgrDatalight_v33() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
  uint32_t NumBlocksProgGet() override { return m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  bool BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}

  virtual uint32_t BMPBufferGenerate();

  uint32_t m_ReservedAreaBlocks = 0;  // Q
  uint32_t m_header_len = 0;
  uint32_t m_serial = 0;
  uint32_t m_header_blk = 0;  // H, logical
  FsDutBuffers m_header_p;    // header length plus one page
  FsDutBuffers m_page_p;      // the header page handed out
  uint32_t m_HeaderPhyBlock[MAX_SOCKET_NUM] = {};
  uint32_t m_HeaderPhyBlockNext[MAX_SOCKET_NUM] = {};
  bool m_no_header[MAX_SOCKET_NUM] = {};

 protected:
  virtual const char* FileName() const;
  // The default R of this scheme and its header block.
  virtual uint32_t DefaultMax() const { return m_dev_blocks * 24 / 1024; }
  virtual uint32_t HeaderLogical() const { return m_img_blocks - 2; }
  // Settings read before the framework's Initialize (Tera: its spare position).
  virtual void ReadEarlySettings() {}
  // True for the pages of block H that carry header bytes.
  bool IsHeaderPage(uint32_t blk, uint32_t page) const {
    return blk == m_header_blk && page <= m_header_len / m_mainarea_sz_bytes;
  }
  uint32_t PageBytes() const { return m_page_sz_bytes; }
};
