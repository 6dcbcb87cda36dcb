// The base of the UBI partition schemes: the image carries its own partition table in its first
// block; each partition's image blocks are skip-mapped into the partition's physical extent, and
// the physical blocks of a UBI partition that the image leaves unfilled get page 0 only, holding
// an erase-counter header, so that UBI finds every block of its volume initialised.
//
// Image header (image block 0; numbers little-endian):
//   4    partition count
//   512  15 entries of 16 bytes: LStart, LSize, PStart, PSize; on a 16-bit device the bytes of
//        each 16-bit pair of an entry are exchanged before it is read
//   752  15 flag bytes, 1 = UBI partition
// The entries are read up to the first with LSize 0. LStart counts image blocks after the header
// block (logical block LStart + 1), PStart/PSize device blocks. The image data end at
// T = 1 + the sum of LSize.
//
// Blank ranges: each UBI partition with LSize > 0, in table order, gets PSize - LSize logical
// blocks after T (the first from T, each next after the previous one). They hold no image data
// of their own; their blocks map onto the extent's good blocks after the partition's data.
//
// Refused at Initialize (before anything is selected): a count of 0 (553 "Image Error: Number of
// Partitions set to 0."), more than 15 (553 "Image Error: Too many partitions."), LSize above
// PSize (553 "Image Error: Partition data exceeds partition size."), an extent past the device
// (32 "assert failed: endPart<m_dev_blocks"; an extent may end on the last block), extents or
// logical ranges that overlap (553 "Partition overlap."), logical blocks beyond the image block
// count (553 "Image Error: Partition exceeds image size."), an image shorter than the table or a
// header page it needs (552 "Image Error: Image too short.").
//
// Selection: logical block 0 is not programmed; each UBI partition's logical blocks and blank
// range are selected; everything from the end of the ranges up to the image block count is
// deselected.
//
// Map (per socket, image-block-count entries, host buffers, 0xFFFFFFFF = not programmed there):
// built after the framework's power-up check. A partition holding more bad blocks than
// PSize - LSize fails the socket ("Not enough blocks in partition %d on SKT %d \n", table index
// and socket number; a 0 answer from the host stops the job); its blocks that have no good block
// left inside the extent stay unmapped.
#pragma once

#include <cstdint>

#include "bbm/fs/FsDutBuffers.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_UbiFamily : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kMaxParts = 15;
  static constexpr uint32_t kCountAt = 4;
  static constexpr uint32_t kEntriesAt = 512;
  static constexpr uint32_t kFlagsAt = 752;

  struct UBI_PART {
    uint32_t lstart, lsize, pstart, psize;
    bool ubi;
  };
  // Logical blocks [start, end) of a blank range and the partition it belongs to.
  struct UBI_RANGE {
    uint32_t start, end, part;
  };

  template <typename... A>
  explicit BBMgr_UbiFamily(A... a) : BBMgr_Qualcomm(a...) {}
  ~BBMgr_UbiFamily() override;

  using BBMgr_Qualcomm::BlockNumTranslate;
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  bool BadBlocksReadNotify() override;                                  // slot 12

  // Builds every socket's map; true when the host answered 0 to a failure report.
  bool MapBlocks();

  UBI_PART m_part[kMaxParts] = {};
  uint32_t m_part_cnt = 0;  // entries before the first with LSize 0
  UBI_RANGE m_range[kMaxParts] = {};
  uint32_t m_range_cnt = 0;
  uint32_t m_total_blocks = 0;  // T: the header block and the partitions' data
  uint32_t* m_map_p[MAX_SOCKET_NUM] = {};
  uint8_t* m_hdr_page_p[kMaxParts] = {};  // per partition: its header (or template) page
  uint8_t* m_blank_page_p = nullptr;      // page bytes of 0xFF

 protected:
  // The member's blank ranges: 0xfa refuses a range past the image block count, 0x11a cuts it.
  virtual void CheckRange(UBI_RANGE& r) = 0;
  // The member's header pages (one per UBI partition with data).
  virtual void MakeHeaderPages() = 0;
  // Selection of the member after the common steps.
  virtual void SelectMore() {}
  // Image bytes [addr, addr + n) into out; 552 when the image ends before.
  void ImageRead(uint64_t addr, uint8_t* out, uint32_t n);
  // A page buffer of page bytes of 0xFF from the host (553 when it has none).
  uint8_t* NewPage();
  // The partition whose data hold logical block blk, or -1.
  int PartOfData(uint32_t blk) const;
  // The blank range holding logical block blk, or -1.
  int RangeOf(uint32_t blk) const;
  // `page` for every socket that has a block for blk, nothing for the others (common mode when
  // all have one).
  void PerDutPage(uint32_t blk, uint8_t* page, DATA_MODE_E& mode, uint8_t* data[4]) const;
  void FreeBuf(uint8_t*& p) noexcept;

  const char* m_file = "..\\BBMgr_ZENTRIK_UBI";
  uint32_t m_page_bytes = m_page_sz_bytes;

 private:
  void ReadTable();
  void BuildRanges();
  void CheckTable() const;
};
