// "Skip_iMX51_2Kpage" (id 0xc5): partitions on 2,048-byte pages placed by skipping bad blocks, and
// a Linux-style bad-block table in the last two logical blocks.
//
// Partitions: "SMP Partition Number" (at most 16) partitions from "SMP Partition %d Start", "End"
// and "Length" (byte addresses of main data; B = pages per block x 2,048): start = Start / B,
// end = (End + 1) / B - 1, length = Length / B rounded up. Each partition's first `length`
// blocks are selected for programming, the rest of it up to its end deselected; the blocks from
// the one after the last partition up to device blocks - 3 are deselected and the last two
// selected. The other blocks keep the host's selection. Logical blocks below device blocks -
// maximum bad blocks are placed by one skip walk over the whole device.
//
// Table: per socket two pages, the mirror ("1tbB") for logical block device blocks - 2 and the
// primary ("Bbt0") for device blocks - 1, each: bytes 0..511 two bits per physical block (block n
// at byte n / 4, bits 2 (n mod 4) and up; 11 good, 00 bad), at 512 the signature, 01 FF FF FF, at
// 520..527 the ECC_Skip_iMX51_8BYTE code of bytes 0..519; all other bytes 0xFF. Page 0 of the two
// blocks gets the table page, their other pages the image's.
//
// Decisions:
// - The two table pages go to the socket's two highest good blocks among its last four (the
//   target's driver looks for its tables there): the primary to the highest, the mirror to the
//   next below. A socket with fewer than two good blocks there fails at the bad-block
//   notification with "No good blocks for the BB tables on Skt%d" (read, its bit, address 0,
//   data 1) and gets no table pages.
// - A socket on which a block selected for data lands on one of its two table blocks (bad blocks
//   below push the data up, or bad top blocks push the tables down) fails at the same
//   notification, once, with the shortage line "Not enough blocks in partition %d on SKT %d \n"
//   (read, its bit, address 0, data 1): the table would be written over that data. The partition
//   is the last one in table order whose range holds the block (0 for a block the host selected
//   outside every partition).
// - The table describes 2,048 blocks: a device with more raises 553 "Device too large for the
//   bad-block table." at Initialize (its bad blocks would be written over the signature and
//   the code).
// - An end of 0xFFFFFFFF (also what End + 1 below one block gives) is not refused and means the
//   partition reaches the device end: its deselection stops at the last block, and nothing is
//   deselected after it. Selections never reach past the device.
// - More than 16 partitions raise 553 "SMP Partition Number exceeds the partition table size.";
//   a maximum of bad blocks above device blocks - 2 raises 553 "Maximum bad blocks too large for
//   the device.".
// - Table pages are as long as the device's pages (2 x 4 of them in one host buffer).
#pragma once

#include "bbm/bbt/BBMgr_SkipMaps.h"

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_SkipMaps {
 public:
  static constexpr uint32_t kMaxPartitions = 16;
  static constexpr uint32_t kTableBlocks = 2048;  // blocks that table bytes 0..511 describe
  static constexpr uint32_t kSignatureAt = 512;
  static constexpr uint32_t kCodeAt = 520;
  static constexpr uint32_t kCandidates = 4;  // the last blocks that may hold a table
  static constexpr uint32_t kNoPartition = 0xFFFFFFFF;

  enum TABLE_E : uint32_t { MIRROR = 0, PRIMARY = 1 };

  struct Partition {
    uint32_t start;   // first block
    uint32_t end;     // last block, 0xFFFFFFFF = to the device end
    uint32_t length;  // blocks selected for programming
    uint32_t count;   // blocks from start to end (to the last block for 0xFFFFFFFF)
  };

  BBMgr_Skip_iMX51_2Kpage(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_iMX51_2Kpage() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  void NewDevicesNotify() override;

  const Partition& PartitionAt(uint32_t j) const { return m_part[j]; }
  uint32_t PartitionCount() const { return m_part_count; }
  const uint8_t* TablePage(uint32_t k, TABLE_E which) const { return Table(k, which); }

 private:
  bool MapLastBlocks() override;
  // The partition of the first data block of socket k mapped onto `primary` or `mirror`;
  // kNoPartition when none is.
  uint32_t DataOnTables(uint32_t k, uint32_t primary, uint32_t mirror) const;
  uint8_t* Table(uint32_t k, TABLE_E which) const {
    return m_table_p + (2 * k + which) * static_cast<size_t>(m_page_sz_bytes);
  }
  void ReadPartitions();
  void SelectBlocks();
  // Socket k's two pages for the bad blocks of its list (none: an all-good table).
  void BuildTables(uint32_t k, bool with_bad_blocks);

  Partition m_part[kMaxPartitions] = {};
  uint32_t m_part_count = 0;
  uint8_t* m_table_p = nullptr;
};
