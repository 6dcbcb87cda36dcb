// "Skip MPF KLMR" (0xed): sixteen partitions from "QMP Partition %d Start", "... End", "... Length"
// and "... Attribute" (%d = 1..16, all mandatory; the attribute is read and not used), each
// skip-mapped inside its own range ("Not enough blocks in partition %d on DUT%d \n"), and in block
// 0 of every socket a list of that socket's bad blocks (pages 0, 1 and 2) and a status record
// (page 3), built for the four sockets in the host work space.
//
// - Selection: every block deselected, then block 0 and the data blocks Start .. Start + Length -
//   1 of each used partition selected (553 "Partition Start Address is invalid value." /
//   "Partition Length is invalid value." for a Start or Start + Length beyond the device).
// - Logical block 0 is physical block 0 on every socket, whether or not a partition holds it: the
//   list belongs there (a socket whose block 0 is bad is failed by the base check).
// - List page: BA DD B1 0C, the number n of bad blocks (big-endian u16), the n blocks (big-endian
//   u16 each), the CRC-16 of everything before it (low byte first); 0xFF elsewhere.
//   Status page: "STAT", n, 00 01 00 01, six zeros, 0xFF to byte 1265, four zeros at 1266-1269,
//   0xFF to byte 2019, the CRC-16 of bytes 0-2019 at 2020 (low byte first), 0xFF to the end.
//   CRC-16: polynomial 0x8005, most significant bit first, register 0x4F4E, no final XOR.
//   Spare of both pages: for each 512-byte sector s the 13 bytes of its BCH parity (GF(2^13),
//   x^13 + x^4 + x^3 + x + 1, t = 8, most significant bit first, x^103 first) at spare bytes 4 +
//   14s .. 16 + 14s; all other spare bytes 0xFF.
// - Geometry: pages of 2,048 + 64 bytes (x8, or x16 pages of 1,024 + 32 words going out as built),
//   else 553 "Not supported NAND GEOMETRY "; the list page holds at most 1,020 blocks (maximum
//   bad blocks + 1) of 16 bits: a maximum above 1,019 gives 553 "Maximum bad blocks too large
//   for the bad-block list page.", more than 65,536 device blocks 553 "Device too large for the
//   16-bit bad-block list.".
// - Work space: 8 pages (4 sockets x 2), 16,896 bytes; less gives 545 "Work Space not large
//   enough, check Database !!!".
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_MPF_KLRM : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kPartitions = 16;
  static constexpr uint32_t kPageBytes = 2112;
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kWorkSpaceBytes = 8 * kPageBytes;
  static constexpr uint32_t kMaxListed = 1019;

  BBMgr_MPF_KLRM(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MPF_KLRM() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  // The CRC-16 of n bytes.
  static uint16_t CalcCRC(const uint8_t* data_p, uint32_t n);
  // The 13 parity bytes of a 512-byte sector.
  static void bch_compute_checks(const uint8_t* sector_p, uint8_t* parity_p);

  uint8_t* ListPage(uint32_t d) const { return m_work_p + 2 * d * kPageBytes; }
  uint8_t* StatusPage(uint32_t d) const { return ListPage(d) + kPageBytes; }

  BBMgr_PartitionMap m_map;
  uint8_t* m_work_p = nullptr;
  uint32_t m_work_bytes = 0;

 private:
  void BuildPages(uint32_t d);
};
