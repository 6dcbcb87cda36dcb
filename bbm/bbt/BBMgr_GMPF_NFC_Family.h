// The Generic-MPF NFC family for i.MX-class targets: sixteen partitions from "QMP Partition %d
// Start", "... End", "... Length" (%d = 1..16, all mandatory, Start 0xFFFFFFFF = unused), each
// mapped on every socket to the good blocks of its range, and, in the table-writing members, a
// Linux-style bad-block table per socket. A member states its differences as data (Desc).
//
// Initialize: the banner, the base Initialize, one page buffer per DUT and the block map of the
// read-back, the table, refused with 553 as "Partition End Address exceeds device size.",
// "Partition Start address exceeds end address.", "Partition length exceeds partition size." or
// "Partition overlap." (a used partition after an unused one overlaps it: the unused End is
// 0xFFFFFFFF). Then every block is deselected for programming and the data blocks of each used
// partition selected: Length blocks from Start, or, in the members that keep their table at the
// top of the last used partition (the table partition) and say so, Length blocks downward from
// that partition's End. The logical table blocks (device blocks - 1 for the primary, - 2 for the
// mirror) are selected as well, so that both copies are written whatever the table partition's
// Length. One SectorSelApply.
//
// Tables: "BBT Enabled" (members that read it; absent = 0) 0 writes them, non-zero makes the
// table blocks ordinary image blocks (and the scan the default one: there is no table to read).
//
// Mapping, per socket, after the power-up scan: a partition holding more listed bad blocks than
// Size - Length fails the socket with "Not enough blocks in partition %d on DUT%d \n" (READ, its
// bit, 0, 1). Partitions are skip-mapped from Start, except the table partition of the
// TABLE_PARTITION members: its blocks are written in place, and the copies go on the highest good
// blocks at or below its End, the primary on the highest. Fewer good blocks there than copies
// fail the socket with "Too many bad (%d) blocks in partition %d on DUT%d" (READ, bit, the
// partition's bad count, 0x4444). A table-partition block that is bad on a socket, or that holds
// one of its table copies, gets no data on that socket, and the blank check passes it over there:
// while the table partition is written in place the scheme takes part in the blank check, and
// asked for a table copy's block then it answers for every socket without building the page (the
// blank check's page is no image page). LAST_FOUR members skip-map every partition and take the
// two highest good blocks among the last four of the device ("Too many bad (%d) blocks in BBTs
// reserved blocks on DUT%d", 4 - hits, 0x5555).
//
// Read-back (table style, when tables are written): page 0 of the four blocks that end at the
// table partition's End (TABLE_PARTITION) or of the device's last four blocks (LAST_FOUR); see
// LinuxBbtReader. A table that lists its own block: with "Debug Messages in Eventlog" 1 the last
// device block is deselected for erase and program, with 2 or more selected, with 0 left alone.
//
// Debug traces go to the event log while "Debug Messages in Eventlog" is non-zero; the sector
// tables show their encoder check, each coded sector's parity and the page added, and, from
// level 2, each bad block entered. The Hamming members announce their table search always.
#pragma once

#include <cstdint>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/bbt/LinuxBbtTable.h"
#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_GMPF_NFC_Family : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kPartitions = 16;

  enum class TABLE_E : uint8_t {
    NONE,              // no table
    RS_ALL,            // sector format, Reed-Solomon parity of every sector
    RS_IMX25,          // sector format, parity of sector 0 (and 1 when the map reaches it)
    MECC,              // sector format, the 4-byte MECC code in sectors 0 and 1
    HAMMING_TEMPLATE,  // the image's page, map at 0, signature at S, Hamming codes
    HAMMING_SCRATCH,   // the same page built from 0xFF
  };
  enum class PLACE_E : uint8_t { TABLE_PARTITION, LAST_FOUR };
  enum class BANNER_E : uint8_t { WITH_SETTINGS, DATE_ONLY };

  struct Desc {
    const char* dtor_text;
    const char* file;
    const char* banner_name;  // "<name> was built on <date> <time>"
    BANNER_E banner_kind;
    TABLE_E table;
    PLACE_E place;
    uint32_t copies;             // 1: primary only, 2: primary and mirror
    uint32_t preprog;            // table blocks reported as pre-programmed
    bool reads_bbt_enabled;      // "BBT Enabled" decides whether tables are written
    bool select_down;            // the table partition's data is selected downward from its End
    bool other_pages_blank;      // pages other than 0 of the table blocks get no data
    bool print_always;           // partition and map lines also at debug level 0
    uint32_t debug_default;      // "Debug Messages in Eventlog" when absent
    const char* preprog_prefix;  // before "PreProgram (BB-table) Block # %d "
    bool self_with_offset;       // the line of a table that lists its own block shows its offset
  };

  BBMgr_GMPF_NFC_Family(const Desc& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_GMPF_NFC_Family() override;

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                        // slot 7
  void NewDevicesNotify() override;                                     // slot 11
  bool BadBlocksReadNotify() override;                                  // slot 12
  bool HasSpecialBBmark() override;                                     // slot 20
  uint16_t* GetSpecialBBmark() override;                                // slot 21
  uint32_t GetNumBlocksPreProg() override;                              // slot 22
  uint32_t GetPreProgBlock(uint32_t index, uint32_t phys[4]) override;  // slot 23
  bool BBMDisturbBlankCheck() override;                                 // slot 26
  int BB_QueryStyle() override;                                         // slot 28
  int BB_InitialHandleBBMark() override;                                // slot 29
  int BB_TableQueryPage(int i, int& blk, int& page) override;           // slot 33
  int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;        // slot 34
  int BB_TableGetNumPages() override;                                   // slot 35
  bool BB_GetBadBlockInfo(uint8_t* map) override;                       // slot 36

  bool IsPartitionUsed(uint32_t j) const { return m_map.IsPartitionUsed(j); }
  bool WritesTables() const { return m_write_tables; }
  // The table page DUT d gets for a copy (0 primary, 1 mirror), in that DUT's page buffer.
  uint8_t* BuildTablePage(int d, uint32_t copy, const uint8_t* image_page_p);
  void MapBlocks();

  const Desc& m_desc;
  BBMgr_PartitionMap m_map;
  BBMarkDescriptor m_bbmark_desc;
  linux_bbt::LinuxBbtReader m_reader;
  uint32_t m_bbt_enabled = 0;
  uint32_t m_debug = 0;
  uint32_t m_max_partitions = 0;
  uint32_t m_sig_offset = 0;         // S of the Hamming layout
  uint32_t m_table_phys[4][2] = {};  // per DUT the blocks of the copies (NO_BLOCK: none)
  uint8_t* m_page_p[4] = {};

 protected:
  // A member's own settings, read at the end of Initialize.
  virtual void OnInitialize() {}
  // Called just before a partition of the table is refused (553); a member may explain it.
  enum class PART_ERROR_E : uint8_t { END, START, LENGTH };
  virtual void OnPartitionError(PART_ERROR_E /*error*/, uint32_t /*partition*/) const {}
  [[noreturn]] void RaiseParam(uint16_t line, const char* text) const {
    Raise(EXC_PARAMETER, line, m_desc.file, text);
  }
  void Post(const std::string& line) const { m_flashapi_p->EvtLogPost(line.c_str()); }

 private:
  uint32_t TablePartition() const { return m_max_partitions - 1; }
  bool InTablePartition(uint32_t blk) const;
  int CopyOf(uint32_t logical) const;  // -1: not a table block
  void BuildDescriptor();
  void CheckEncoder(const uint8_t* spare_p);
  void PrintPartitions() const;
  bool m_write_tables = false;
};
