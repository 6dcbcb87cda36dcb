// "Samsung PocketMory Filesystem" (id 0x6F): the device holds up to seven PocketMory partitions
// per bank. Every socket gets the image placed around its own bad blocks, a VFL context record
// in page 0 of each bank's context block (the bank's first block of partition 5) and a marker in
// page 126 of each bank's system block (its first block), both with a spare area carrying 7
// parity bytes per 512 bytes (enc_reg).
//
// Settings (all required): "PocketMory N Start", "... End", "... Length", "... Option", N = 1..7,
// in blocks relative to a bank. "PocketMory 1 Option" gives the banks (x2 for any of bits 24-27,
// x2 again from 0x10000000) and the plane factor a (2 for any of bits 16-19). Bank b starts at
// b x (device blocks / banks).
//
// Placement (per socket and bank): partition N's image blocks Start N .. Start N + Length N - 1
// go, in order, onto the good blocks of its area, which runs from Start N up to the next
// partition's start (up to End 7 for partition 7): the pad after a partition is its room for bad
// blocks. The blocks below Start 1 (the system block and the pad before partition 1) are placed
// one to one, a bad one not at all. Pad blocks get no image and are taken out of the selection. A
// partition whose area has too few good blocks fails the socket: partition 1 (the TOC) with "Not
// enough blocks in TOC on DUT%d \n", every other partition with "Not enough blocks in VFS reserved
// area on DUT%d \n" (socket numbers). A bad system block fails the socket before.
//
// The record's block list: first one entry per block of partition 6 (0 good, 0xFFFF bad), then,
// following those entries, the good blocks of partition 4 and of partition 7 up to the bank's end,
// each clearing its bit in the group map. A record that cannot hold its list (over 800 entries, or
// partition 5 with over 4 block pairs) is refused, as are partitions out of order, an End at or
// beyond the device, a device without a page 126, main areas below the record's 2,012 bytes and
// spare areas too small for the parity layout.
// Numbers in the record are little-endian. The scheme needs an 8-bit device: the built pages'
// spare starts FF 00, which on a 16-bit device is a bad-block mark in spare word 0. Image pages
// that are all 0xFF are not programmed.
#pragma once

#include <array>
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/fs/FsDutBuffers.h"

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
 public:
  static constexpr uint32_t kParts = 7;
  static constexpr uint32_t kRecordBytes = 2012;
  static constexpr uint32_t kListEntries = 800;
  static constexpr uint32_t kPairBytes = 4;
  static constexpr uint32_t kMarkerPage = 126;

  BBMgr_SAMSUNG_Pocketmory(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_SAMSUNG_Pocketmory() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  // 1 when the block is not in the DUT's bad-block list.
  int CheckInitialBad(uint32_t block, int dut) const;
  // The spare of a built page: FF 00 FF FF, then the parities of the sectors and of the work
  // area (mode 1 marks the work area's byte 4).
  void MakeSpareData(const uint8_t* main, uint8_t* spare, int mode) const;
  // 7 parity bytes of 512 bytes: m(x) x^53 mod (x + 1) g(x), most significant bit first.
  static void enc_reg(uint32_t length, const uint8_t* data, uint8_t out[7]);

  struct PART_S {
    uint32_t start = 0, end = 0, length = 0, option = 0;
  };
  std::array<PART_S, kParts> m_part;
  uint32_t m_dwTotBankNum;
  uint32_t m_bank_blocks;
  uint32_t m_plane;
  std::array<uint32_t, kParts> m_dwPad;
  FsDutBuffers m_map_p;     // per DUT one u32 per device block
  FsDutBuffers m_page_p;    // per DUT the page handed out
  FsDutBuffers m_record_p;  // per DUT the records of every bank

 private:
  bool MapDut(int dut);
  void MakeVFLCxtLs(int dut, uint32_t bank, uint8_t* rec) const;
  uint32_t MapGet(int dut, uint32_t logical) const;
  void MapSet(int dut, uint32_t logical, uint32_t phys);
  // The end (exclusive) of partition n's area, relative to its bank.
  uint32_t AreaEnd(uint32_t n) const {
    return n + 1 < kParts ? m_part[n + 1].start : m_part[kParts - 1].end + 1;
  }
  uint8_t* Record(int dut, uint32_t bank) const {
    return m_record_p[dut] + kRecordBytes * static_cast<size_t>(bank);
  }
};
