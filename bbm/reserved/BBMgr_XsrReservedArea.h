// The reserved-block-area layout of flash translation layers of the XSR/GBBM kind, shared by seven
// schemes: each member file is a description record (below) plus the few rules only it has.
//
// Device layout, per socket:
//   [0, UBA start)             never programmed
//   [UBA start, unlocked start) the locked area (first partition)
//   [unlocked start, RBA start) the unlocked area (second partition)
//   [RBA start, device end)     the reserved block area (RBA); it must end at the last block
// Bad blocks of the two partitions are not skipped: each is replaced by a good RBA block of that
// socket, and the replacement goes into block-map pages in control blocks at both ends of the RBA.
// Six control blocks (GBBM 2.2 line): the first four good RBA blocks from its start (two heads,
// two unlocked pool control blocks, UPCB) and the last two good blocks of the device (locked pool
// control blocks, LPCB). Three (GBBM 2.0 line): two heads and the last good block.
//
// Replacement: a bad block below the unlocked start takes the next good block from the top of the
// RBA downward (past the LPCBs; the top pointer starts at the RBA's last block), one of the unlocked area the
// next good block from the bottom upward (past the heads and UPCBs), one inside the RBA keeps its own number.
// Bad blocks below the UBA start take pool blocks from the top like locked ones. The pool holds RBA blocks
// minus the control blocks (m_blk_bad_max), so the two pointers cannot meet; a collision still raises 552
// "RBA table overflow".
//
// Logical blocks: user block L lies on UBA start + L (or its replacement); the control blocks
// follow as logical blocks user .. user + control - 1. The control blocks are selected for
// programming and erasing where they are addressed (logical user .. user + control - 1), so they
// are always written, whatever the image size and UBA start.
//
// Control pages (per socket, rebuilt from the bad-block lists after every scan):
//   pool control page: "ULOCKPCH"/"LOCKPCHD", 01 00, LE16 partner block, 8 zero bytes, FF
//   partition page:    signature, LE32 version, LE32 count, 16-byte entries {ID, attr, start, len}
//   block-map pages:   512-byte sectors FE FC 01 00 + 127 entries {LE16 bad, LE16 repl - RBA start}
//   info page:         LE32 EQRSID, LE32 EQRSSize, 252 bytes of each of the two EQRS texts
// A map that holds more entries than the sectors its pages carry (127 where one sector is written,
// 254 where two are) fails that socket with "Map table is too small for %d blocks on DUT%d \n":
// no entry is dropped silently. So does a count above the member's map limit.
//
// Pages by (main words, width) row: 512 x8, 512 x16 (the sector written twice), 1024 x16 and
// 2048 x8 (2,048 main bytes, composed from quarters with one 16-byte spare segment each). 256 words
// raise 552 "Under development."; 1024 words x8, 2048 words x16 and any other size raise 552 "Not
// defined spare area." (their spare segments would fall into the main area or past the page).
// A composed page's spare is four 16-byte segments, one per quarter: the first 16 spare bytes of
// the page the quarter came from, bytes 8-10 replaced by the member's code of that quarter
// (inverted EccGen3; ADI: its GetECC; Samsung XSR: ECC_GenM's 16-bit form). A spare area smaller
// than 16 bytes per 512 main bytes raises 552 "Not defined spare area." (the layouts need it).
// On 16-bit devices every control page is byte-pair swapped unless the host's byte-swap option is
// set; the quarter codes of a composed page cover the quarter as it goes to the device (after the
// swap).
//
// Settings are read in a fixed order, each checked right after its read; everything is mandatory
// (553 "Missing parameter: %s", the EQRS texts included). "NumOfPartEntry" above 31 and "RBA area:
// Number of blocks" below the control-block count raise 553 at their reads. The geometry checks
// follow, then an image smaller than UBA start plus RBA blocks and (2.2 line with the work space)
// a host work space under the 28 pages, each 553; the buffers are handed out and the control blocks
// selected only after all of them pass. An EQRS text fills at most 252 bytes of its field, the rest
// of the field is 0x00. PageDataGet refuses a block at or above NumBlocksProgGet() and a page at or
// above the pages per block with error 40.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/reserved/BBListWalk.h"

class BBMgr_XsrReservedArea : public BadBlockMgr {
 public:
  static constexpr int SECT_SEL_ERASE = 0;
  static constexpr int SECT_SEL_PROGRAM = 1;
  static constexpr int HOST_OPT_BYTE_SWAP = 8;
  static constexpr uint32_t kMaxPartitions = 31;
  static constexpr uint32_t kSectorBytes = 512;
  static constexpr uint32_t kMapEntriesPerSector = 127;

  // Control page buffers of one socket, in build order (the page index of the spare layouts).
  enum XSR_PAGE_E : uint8_t {
    PG_UPCB = 0,   // "ULOCKPCH" naming the partner UPCB (2.2) or head 1 (2.0)
    PG_PART = 1,   // partition page (2.0 line: an unwritten page)
    PG_LPCB = 2,   // "LOCKPCHD"
    PG_UMAP = 3,   // block map of the unlocked area
    PG_LMAP = 4,   // block map of the locked area
    PG_UPCB2 = 5,  // "ULOCKPCH" naming the first UPCB
    PG_INFO = 6,   // EQRS identification page
    PG_COUNT = 7,
    PG_FF = 0x10,          // an erased page of this socket
    PG_IMAGE = 0x11,       // the image page of this logical block
    PG_IMAGE_LAST = 0x12,  // the image page of the device's last block
    PG_NONE = 0xFF,
  };

  // Where one run of pages of a table block comes from. Small pages use `a` alone; 2,048-byte pages
  // are composed of the first 512 bytes of `a` (quarters 0, 1) and of `b` (quarters 2, 3); a map
  // named alone gives its sectors 0 and 1; b = PG_IMAGE keeps the image page's own second half.
  struct XSR_PLACE {
    uint8_t t;           // table block: logical block - user blocks
    uint8_t first_page;  // pages first_page .. last_page
    uint8_t last_page;   // 0xFF: to the end of the block
    XSR_PAGE_E a;
    XSR_PAGE_E b;
  };
  // Pages not named in a row are erased on every socket (one common buffer).
  struct XSR_ROW {
    const XSR_PLACE* places;
    uint32_t count;
  };
  enum XSR_ROW_E : uint8_t {
    ROW_512_X8 = 0,
    ROW_512_X16 = 1,
    ROW_1024_X16 = 2,
    ROW_2048_X8 = 3,
    ROW_COUNT = 4
  };

  enum PART_POLICY_E : uint8_t {
    PART_NONE,           // no partition settings, no partition page (2.0 line)
    PART_COUNTED,        // "NumOfPartEntry" and partitions 1 .. count
    PART_UNTIL_MISSING,  // partitions 1 .. 31 until the first missing key, with the start format
  };
  enum PART_COUNT_E : uint8_t {
    COUNT_SETTING,        // the count read ("NumOfPartEntry" or the partitions read)
    COUNT_NONZERO_START,  // 1 + partitions read whose start is not 0
  };

  // What a member is.
  struct XSR_DESC {
    const char* class_name;  // traces: "<class>::ctor\n", "<class>: dtor\n"
    const char* file;        // source file name of raised errors
    uint32_t ctrl_blocks;    // 6 or 3
    uint32_t map_limit;      // bad blocks per socket the maps may hold
    bool in_work_space;      // the seven page buffers lie in the host work space
    bool os_settings;        // reads "OS: Start block" and "OS: Number of blocks"
    bool eqrs;               // reads the EQRS settings (info page)
    PART_POLICY_E part;
    PART_COUNT_E part_count;
    uint32_t part_version;
    const char* part_signature;  // 8-byte field, zero-padded
    uint32_t max_page_index;     // large-page spare: highest page index; above: 552 "Not a special block."
    bool rebuild_at_block0;      // PageDataGet of block 0 page 0 rebuilds the pages
    bool read_ctrl_blocks;       // NumBlocksReadGet includes the control blocks
    bool small_spare_ff;         // 512 x16: the whole spare stays FF (else the FE marks at 5 and 21)
    std::array<XSR_ROW, ROW_COUNT> rows;  // a row with count 0 raises 552 "Under development."
  };

  BBMgr_XsrReservedArea(const XSR_DESC& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_XsrReservedArea() override;

  void Initialize() override;                                             // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;    // slot 2
  uint32_t NumBlocksProgGet() override;                                   // slot 3
  uint32_t NumBlocksReadGet() override;                                   // slot 4
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override;  // slot 5
  uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page) override;  // slot 6
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12
  void NewImageDataNotify() override {}           // slot 13
  virtual int PCBBufferGenerate();                // slot 43
  virtual int CalculateReplacementBlks();         // slot 44

  // Byte-order helpers of the family (no page path needs them).
  static uint32_t SwapEndian(uint32_t v);
  static void SwapEndianBuff(uint8_t* buf, uint32_t n, uint32_t group);

  // ---- State, per socket where indexed ----
  const XSR_DESC& m_desc;
  uint32_t m_usRBAStartNo = 0;
  uint32_t m_usRBABlkAmount = 0;
  uint32_t m_usUBAStartNo = 0;
  uint32_t m_user_blk_cnt = 0;
  uint32_t m_UnlockedAreaStartBlk = 13;
  uint32_t m_rba_head_blk[2][MAX_SOCKET_NUM] = {};
  uint32_t m_first_UPCB_blk[MAX_SOCKET_NUM] = {};
  uint32_t m_second_UPCB_blk[MAX_SOCKET_NUM] = {};
  uint32_t m_first_LPCB_blk[MAX_SOCKET_NUM] = {};
  uint32_t m_second_LPCB_blk[MAX_SOCKET_NUM] = {};
  uint32_t m_eqrs_id = 0;
  uint32_t m_eqrs_size = 0;
  std::array<uint8_t, 512> m_eqrs_text{};
  uint32_t m_page_bytes = 0;

  // Partition settings.
  struct PART_ENTRY {
    uint32_t id, attribute, start, length;
  };
  uint32_t m_part_read = 0;   // partitions read from the settings
  uint32_t m_part_count = 0;  // entry count written into the partition page
  std::array<PART_ENTRY, kMaxPartitions> m_part{};

 protected:
  [[noreturn]] void Fail(uint32_t code, uint16_t line, const char* text) const {
    Raise(code, line, m_desc.file, text);
  }
  uint32_t ReadSetting(const char* name, uint16_t line);
  // Reads the partition settings of the member's policy.
  virtual void InitializePartInfo();
  // Reads the area settings up to the checks (member-specific order); the base does the rest.
  virtual void ReadAreaSettings();
  // The geometry checks; each raises 553.
  virtual void CheckAreas();
  // Program and erase selection of the control blocks, then SectorSelApply.
  virtual void SelectControlBlocks();

  // The page row of this geometry; raises 552 for rows the member does not serve.
  XSR_ROW_E PageRow() const;
  bool LargePage() const { return m_dev_word_size * m_page_size == 2048; }
  uint8_t* Buf(int dut, XSR_PAGE_E k) { return m_pages_p[dut][k]; }
  uint8_t* Spare(uint8_t* page) const { return page + m_dev_word_size * m_page_size; }
  bool SwapPairs() const;

  // Page builders (the page is pre-filled with FF).
  void BuildPoolPage(uint8_t* page, const char* name, uint32_t partner) const;
  void BuildPartitionPage(uint8_t* page) const;
  // Entries of the unlocked (unlocked = true) or locked map of DUT `dut`; answers the entries.
  uint32_t BuildMapPage(uint8_t* page, int dut, bool unlocked, uint32_t sectors) const;
  void BuildInfoPage(uint8_t* page) const;
  uint32_t MapEntries(int dut, bool unlocked) const;
  // Sectors a map page carries to the device on this geometry (1 or 2).
  uint32_t MapSectorsWritten() const;

  // Spare layouts.
  void SetSpareAreaValues(uint8_t* page, uint8_t* spare, uint8_t k);
  void SetSpareAreaValuesLargeDW(uint8_t* page, uint8_t* spare, uint8_t k);
  void SetSmallX16Spare(uint8_t* spare) const;
  // The member's 3-byte code of one 512-byte quarter as it goes to the device.
  virtual void QuarterCode(const uint8_t* quarter, uint8_t out[3]) const;
  // The member's own large-page code written into spare bytes 8.. of a control page.
  virtual void LargePageCode(const uint8_t* page, uint8_t* spare) const;

  // Composition of 2,048-byte pages into the socket's scratch page.
  uint8_t* ComposeLarge(int dut, const uint8_t* a, const uint8_t* b, bool b_keeps_half);
  uint8_t* ComposeSmallX16(int dut, const uint8_t* src);
  // The image page of this logical block, or of the device's last block (PG_IMAGE_LAST).
  virtual uint8_t* ImagePageFor(uint32_t blk, uint32_t page, XSR_PAGE_E which, ImagePageInfo& ipi);
  // After the composition: a member's own touch on the page (UPCB's second head copy).
  virtual void AdjustComposed(uint32_t /*t*/, uint32_t /*page*/, int /*dut*/, uint8_t* /*out*/) {}
  // The control block of table index t for DUT dut.
  uint32_t ControlBlock(uint32_t t, int dut) const;
  // Fails DUT `dut` with a line; answers true when the host wants to stop.
  bool FailSocket(int dut, const std::string& line);

  uint8_t* m_pages_p[MAX_SOCKET_NUM][PG_COUNT] = {};
  std::vector<uint8_t> m_heap_pages;  // the page buffers of members that keep them on the heap
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_scratch;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_sector_buf;  // 512 bytes of FF, kept only
  std::vector<uint8_t> m_blank[2];                                // [1] is the FF page handed out
};

// Page placements of the members, by page row. Pages of a table block not named stay erased.
namespace xsr_rows {
using P = BBMgr_XsrReservedArea;
using Place = BBMgr_XsrReservedArea::XSR_PLACE;
using Row = BBMgr_XsrReservedArea::XSR_ROW;
constexpr uint8_t kEnd = 0xFF;

// GBBM 2.2 line: t = 2 the first UPCB, t = 3 the second UPCB, t = 4 the first LPCB.
inline constexpr Place k22_512x8[] = {
    {2, 0, 1, P::PG_UPCB, P::PG_NONE},    {2, 2, 3, P::PG_FF, P::PG_NONE},
    {2, 4, kEnd, P::PG_UMAP, P::PG_NONE}, {4, 0, 1, P::PG_LPCB, P::PG_NONE},
    {4, 2, 3, P::PG_PART, P::PG_NONE},    {4, 4, kEnd, P::PG_LMAP, P::PG_NONE},
};
inline constexpr Place k22_512x16[] = {
    {2, 0, 0, P::PG_UPCB, P::PG_NONE}, {2, 1, 1, P::PG_FF, P::PG_NONE},   {2, 2, 3, P::PG_UMAP, P::PG_NONE},
    {4, 0, 0, P::PG_LPCB, P::PG_NONE}, {4, 1, 1, P::PG_PART, P::PG_NONE}, {4, 2, 3, P::PG_LMAP, P::PG_NONE},
};
inline constexpr Place k22_1024x16[] = {
    {2, 0, 0, P::PG_UPCB, P::PG_FF},
    {2, 1, 1, P::PG_UMAP, P::PG_NONE},
    {4, 0, 0, P::PG_LPCB, P::PG_PART},
    {4, 1, 1, P::PG_LMAP, P::PG_NONE},
};
inline constexpr Place k22_2048x8[] = {
    {2, 0, 0, P::PG_UPCB, P::PG_INFO}, {2, 1, 1, P::PG_UMAP, P::PG_NONE}, {3, 0, 0, P::PG_UPCB2, P::PG_INFO},
    {3, 1, 1, P::PG_UMAP, P::PG_NONE}, {4, 0, 0, P::PG_LPCB, P::PG_PART}, {4, 1, 1, P::PG_LMAP, P::PG_NONE},
};

// GBBM 2.0 line: t = 0 the first head, t = 1 the second head, t = 2 the last good block.
inline constexpr Place k20_512[] = {
    {0, 0, 1, P::PG_UPCB, P::PG_NONE},    {0, 2, 3, P::PG_FF, P::PG_NONE},
    {0, 4, kEnd, P::PG_UMAP, P::PG_NONE}, {2, 0, 1, P::PG_LPCB, P::PG_NONE},
    {2, 2, 3, P::PG_IMAGE, P::PG_NONE},   {2, 4, kEnd, P::PG_LMAP, P::PG_NONE},
};
inline constexpr Place k20_1024x16[] = {
    {0, 0, 0, P::PG_UPCB, P::PG_FF},
    {0, 1, 1, P::PG_UMAP, P::PG_NONE},
    {2, 0, 0, P::PG_LPCB, P::PG_IMAGE},
    {2, 1, 1, P::PG_LMAP, P::PG_NONE},
};
inline constexpr Place k20Upcb_large[] = {
    {0, 0, 0, P::PG_UPCB, P::PG_IMAGE}, {0, 1, 1, P::PG_UMAP, P::PG_NONE},
    {1, 0, 0, P::PG_UPCB, P::PG_IMAGE}, {1, 1, 1, P::PG_UMAP, P::PG_NONE},
    {2, 0, 0, P::PG_LPCB, P::PG_IMAGE}, {2, 1, 1, P::PG_LMAP, P::PG_NONE},
};
// Samsung XSR: the 2.2 line's UPCB pages in the first head, its LPCB pages in the last block.
inline constexpr Place kSxsr_512x8[] = {
    {0, 0, 1, P::PG_UPCB, P::PG_NONE},    {0, 2, 3, P::PG_FF, P::PG_NONE},
    {0, 4, kEnd, P::PG_UMAP, P::PG_NONE}, {2, 0, 1, P::PG_LPCB, P::PG_NONE},
    {2, 2, 3, P::PG_PART, P::PG_NONE},    {2, 4, kEnd, P::PG_LMAP, P::PG_NONE},
};
inline constexpr Place kSxsr_512x16[] = {
    {0, 0, 0, P::PG_UPCB, P::PG_NONE}, {0, 1, 1, P::PG_FF, P::PG_NONE},   {0, 2, 3, P::PG_UMAP, P::PG_NONE},
    {2, 0, 0, P::PG_LPCB, P::PG_NONE}, {2, 1, 1, P::PG_PART, P::PG_NONE}, {2, 2, 3, P::PG_LMAP, P::PG_NONE},
};
inline constexpr Place kSxsr_1024x16[] = {
    {0, 0, 0, P::PG_UPCB, P::PG_FF},
    {0, 1, 1, P::PG_UMAP, P::PG_NONE},
    {2, 0, 0, P::PG_LPCB, P::PG_PART},
    {2, 1, 1, P::PG_LMAP, P::PG_NONE},
};

template <size_t N>
constexpr Row R(const Place (&p)[N]) {
  return Row{p, static_cast<uint32_t>(N)};
}
constexpr Row kNone{nullptr, 0};
}  // namespace xsr_rows
