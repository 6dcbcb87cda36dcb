// "Skip Tirel": the skip scheme (logical block L on the (L+1)-th good block of each socket) with a
// partition head in page 0 of logical block 0. The partitions come from "QMP Partition %d Start",
// "... End" and "... Length" (%d = 1..16, blocks, optional); everything outside their data is
// deselected as the QMP partition map does, except logical block 0, which is always programmed.
//
// The head of each socket (428 bytes, 32-bit little-endian numbers on any host): magic 0xB005F1AD,
// the entry count 9, then nine entries of 28 bytes (physical start in bytes on this socket, data
// length Length * block bytes, physical size in bytes up to the socket's block of End, and a
// 16-byte name: "boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "TirelFS"),
// the rest zero. Entry 0 starts at the socket's block of Start 1, each later entry where the
// previous one ends; block bytes are main bytes only. Page 0 of logical block 0 holds, per
// socket, the head in bytes 0..427 and 0xFF elsewhere, the marker 0x85 0x19 at spare bytes 1 and
// 2, and for each quarter j of the main area the BCH parity (bch_ecc) of its first 512 bytes at
// spare byte j * (spare / 4) + 3.
// On a 16-bit device spare word 0 (the bad-block mark word) holds 0xFF85 on that page: the job
// sets "Check BB Marker In DataFile" to 0 to program it, and a later scan of such a device sees
// block 0 as marked.
//
// Refused at Initialize:
// - a used partition followed by a used one that does not start right behind it: the lines
//   "BBMgr_Skip_Tirel::Initialize===> Partition table check failed!" and "Partition %d start %d not
//   contiguous with Parition %d end %d\n", then 40;
// - partitions 1..9 without a Start or End setting: 553 "Missing parameter: %s" (the head has nine
//   entries, and the walk of an absent End would wrap);
// - a main area below 2,048 bytes or a spare area below 64 bytes: 553 "Page Size is not supported"
//   (the four sectors would overlap and the parity run past the page buffer);
// - tables that the QMP deselection cannot take (the partition map's table check).
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"
#include "bbm/partition/BBMgr_PartitionMap.h"

class BBMgr_Skip_Tirel : public BBMgr_Skip {
 public:
  static constexpr uint32_t kHeadBytes = 428;
  static constexpr uint32_t kEntries = 9;

  BBMgr_Skip_Tirel(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_Tirel() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  // Head of DUT d: m_head_p + d * kHeadBytes.
  const uint8_t* Head(uint32_t d) const { return m_head_p + d * kHeadBytes; }

  BBMgr_PartitionMap m_map;  // the table (m_part_start, m_part_end, m_part_length, m_part_gap)
  uint32_t m_blocksize = 0;
  uint8_t* m_page_buf_p[4] = {};
  uint8_t* m_head_p = nullptr;

 private:
  void BuildHead(uint32_t d);
};
