// "Quorvel RBA style" (0xde): a pool of N reserved blocks at the top of the device, every bad user
// block replaced by a good pool block, and a table in block 0 of each socket that the next job
// reads back at power-up instead of scanning for marks. Only 512-byte (entry page 30) and
// 2,048-byte pages (entry page 63) carry the table; other page sizes are programmed without it.
//
// Header page (page 0, first 512 bytes; every byte not listed is 0xFF, the rest of the page is the
// image's): 32-bit words at 68 (manufactory ID, device ID, 0, 0), 72 (main words x pages per
// block), 76 (device blocks x main words x pages), 104 (maximum bad blocks), 108 (entry-area offset
// in the block: 15,360 or 130,048), 132 (main bytes per page), and from 176 one word per bad block,
// replacement + 65,536 x bad block. Entry page: the same entry words from byte 0 (512-byte pages)
// or 1,024 (2,048-byte pages), the rest of the page the image's. "Quo: Data Swap Mode" 2 writes
// every word little-endian, 1 with its 16-bit halves exchanged, any other value big-endian; the
// read-back decodes the entries by the same mode.
//
// Spare code of both pages (GenerateECCandCRC_512 over the page's 512 table bytes; on the 2,048-byte
// entry page over bytes 1,024-1,535 with each 4-byte group reversed): the 512-byte Hamming code
// stored complemented (EccGen3 with inversion) and the CRC-16/X-25 (reflected 0x8408, initial
// 0xFFFF, final complement). The 16 code bytes: a lead byte, the CRC's low byte three times, then
// three times {Hamming byte 0, 1, 2, CRC high byte}. They go to spare byte 0 on 512-byte pages
// (lead 0x00, as the layout has it; the algorithm's check of image marks must be off for these
// jobs, "Check BB Marker In DataFile" 0, and a later mark scan reads block 0 as bad), and on
// 2,048-byte pages to spare byte 0 (header page) and 32 (entry page) with lead 0xFF, so block 0's
// mark stays unset there.
//
// Replacements: the pool is [top - N, top), top = "Quo: Next Block of Reserved Area" (default the
// device's block count), and must lie inside the device above the programmed blocks. Bad user
// blocks take the good pool blocks counted down from top - 1 in ascending order, so no bad block
// is ever replaced by a listed one; a bad pool block names itself. A socket with more bad blocks
// than N, or than the 64 entries the read-back takes, fails with "Found too many bad blocks: ..."
// (the smaller maximum) and gets no table.
//
// Read-back ("bad block detection" with the table style): a socket's table counts only when the
// entry page's spare code matches its table bytes and every entry names a device block; entries
// whose bad block reads FF FF are skipped. When any active socket has no valid table, the
// read-back answers false and the algorithm scans marks as usual (an erased block 0 never reads
// as "no bad blocks").
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"

class BBMgrQuorvelRBA : public BadBlockMgr {
 public:
  static constexpr uint32_t kMaxEntries = 64;  // entries the read-back takes
  static constexpr uint32_t kTableBytes = 512;
  static constexpr uint32_t kEntryAt = 176;  // first entry in the header page

  BBMgrQuorvelRBA(BB_SCHEME_CTOR_PARAMS);
  ~BBMgrQuorvelRBA() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                  // slot 7
  bool BadBlocksReadNotify() override;                            // slot 12
  int BB_QueryStyle() override;                                   // slot 28
  int BB_InitialHandleBBMark() override;                          // slot 29
  int BB_TableQueryPage(int i, int& blk, int& page) override;     // slot 33
  int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;  // slot 34
  int BB_TableGetNumPages() override;                             // slot 35
  bool BB_GetBadBlockInfo(uint8_t* map) override;                 // slot 36
  int ErrorBitsAllowedPerSector(int blk) override;                // slot 40
  int TotallyErrorBitsAllowedInBlock(int blk) override;           // slot 41

  // The 16 spare code bytes of 512 table bytes (see the top of this file).
  static void GenerateECCandCRC_512(const uint8_t* data, uint16_t* crc, uint8_t ecc[3]);
  static void SpareCode(const uint8_t* data, uint8_t out[16], uint8_t lead);

  uint32_t ReplacementOf(int dut, uint32_t j) const {
    return j < m_repl[dut].size() ? m_repl[dut][j] : NO_BLOCK;
  }

  // ---- State ----
  uint32_t m_manufactory_id = 255;
  uint32_t m_device_id = 255;
  uint32_t m_reserved_blocks;  // N
  uint32_t m_next_reserved_blk;
  uint32_t m_swap_mode = 0;
  int32_t m_max_err_bits_blk = -1;
  uint32_t m_no_err_start = 0;
  uint32_t m_no_err_blocks = 0;
  std::array<std::vector<uint32_t>, MAX_SOCKET_NUM> m_repl;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_table;  // header page table bytes (512)
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_work;   // composed pages
  std::array<bool, MAX_SOCKET_NUM> m_has_table{};
  std::vector<uint8_t> m_bad_block_info;           // one byte per device block, bit d = bad on DUT d
  std::array<int, MAX_SOCKET_NUM> m_table_read{};  // -1: not read, 1: a valid table was read

 private:
  [[noreturn]] void Fail(uint32_t code, uint16_t line, const char* text) const;
  bool Served() const { return PageBytesMain() == 512 || PageBytesMain() == 2048; }
  uint32_t PageBytesMain() const { return m_dev_word_size * m_page_size; }
  uint32_t PageBytes() const { return m_dev_word_size * (m_page_size + m_spare_size); }
  // The first code byte: 0x00 on 512-byte pages; on 2,048-byte pages 0xFF, so that the header
  // page's spare byte 0 (the bad-block mark) stays unmarked.
  uint8_t LeadByte() const { return PageBytesMain() == 512 ? 0x00 : 0xFF; }
  uint32_t EntryPage() const { return PageBytesMain() == 512 ? 30 : 63; }
  uint32_t EntryOffset() const { return PageBytesMain() == 512 ? 0 : 1024; }
  void PutWord(uint8_t* p, uint32_t v) const;
  uint32_t EntryBad(const uint8_t* p) const;
  uint32_t EntryRepl(const uint8_t* p) const;
  void BuildTable(int dut);
  // The 512 bytes the code covers, from a page as it goes to the device.
  void CodeInput(const uint8_t* page, bool entryPage, uint8_t out[512]) const;
};
