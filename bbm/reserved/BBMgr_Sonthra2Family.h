// The Sonthra2 management-block schemes: the image is laid out in fixed logical regions, some of
// them on runs of consecutive good blocks (pairs, quads, a triple), the block addresses that certain
// image blocks hold are rewritten to point at each socket's real blocks, and a one-page management
// block records every region's physical start, protected by a line/column parity code per 128
// bytes. A scheme of the family is a layout (Sonthra2Layout) given as data.
//
// Block addresses are block x (main bytes a page x pages a block), big-endian u32.
//
// Translation ("walk from S, capped at X": the skip walk of the block from S, held at X):
// fixed single blocks, capped walks, runs, folds of many logical blocks onto one block, and
// language regions of 398 blocks (g = block - R): g 0-1 on the region's first pair, 2-3 on the
// second, 4-67 walked from the second pair + 2 capped at R + 67, 68-397 walked from R + 68 capped
// at R + 397.
//
// No physical block gets two logical blocks and none gets a listed bad block's data. Where the
// layout folds several logical blocks onto one block (a fixed fold, or a capped walk pushed onto
// its cap), the folded blocks whose image blocks are blank (all 0xFF) get no block; a fixed fold
// whose image holds data in more than one block is refused at Initialize (552); a capped walk
// whose fold holds data twice, or whose remaining block is bad, fails that socket, as does a run
// that leaves its window.
//
// Management page (page 0 of the management block and of logical 0), per socket: bytes 0-9 the
// product name, slot s (s < 100) at 10 + 4s, the code of bytes 0-127 at 124-127; slot 100 + s at
// 128 + 4s, the code of bytes 128-255 at 252-255; slot 200 + m, the m-th listed bad block, at
// 256 + 4m; 0xFF elsewhere. A code is 00 and the three code bytes, taken over its 128 bytes while
// the code's own four bytes are still 0xFF. The page must hold the whole bad-block list (256 +
// 4 (M + 1) bytes) or the job is refused.
//
// The rewritten image blocks are read into the host work space at Initialize, with one copy per
// socket; each of their 4-byte words that is neither 0xFFFFFFFF nor points at or beyond the device
// and whose block lies elsewhere on a socket is moved by the difference on that socket's copy, and
// the code of the new word goes big-endian to the same place of the block that holds the codes.
// A word whose block is the same on a socket keeps its bytes and code there.
//
// Refused at Initialize (553), before anything is programmed: a layout that does not fit the
// device, a work space smaller than the layout's blocks, an image that ends before a block the
// scheme reads, a page too small for the bad-block list. A socket that fails the layout is
// reported with "Sonthra2 layout does not fit on DUT%d: <reason>" and the others go on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bbm/BBMgr_Skip.h"

// A block number from the layout: base + offset, base 0, the device's block count, or the first
// language region.
struct Sonthra2Pos {
  enum BASE_E : uint8_t { ABS, DEV, LANG };
  BASE_E base;
  int32_t off;
};

struct Sonthra2Layout {
  enum RANGE_E : uint8_t {
    RANGE_WALK,    // walk from `start` capped at `cap` (an absolute cap below 0: none)
    RANGE_FOLD,    // every block onto `start`
    RANGE_RUN,     // on runs `run`, `run` + 1, ... of the run table, `len` blocks each
    RANGE_REGION,  // the language regions from here to the end of the device
  };
  struct Range {
    RANGE_E kind;
    Sonthra2Pos first, last;  // logical blocks, both included
    Sonthra2Pos start, cap;
    uint32_t run;
    const char* name;  // in the refusal of a fold
  };
  // Runs of consecutive good blocks, searched in order: the first from `from` (or right after the
  // management block), every next one right after the previous.
  struct Run {
    uint32_t len;
  };
  enum SLOT_E : uint8_t {
    SLOT_FIXED,       // the block `pos`
    SLOT_FIRST_GOOD,  // the first good block from `pos`
    SLOT_MGMT,        // the management block
    SLOT_RUN,         // the start of run `run`, + add
  };
  struct Slot {
    uint32_t slot;
    SLOT_E kind;
    Sonthra2Pos pos;
    uint32_t run, add;
  };
  // Image blocks kept in the work space: `count` blocks from `first` (a region block offset when
  // per_region), at `ws` blocks (+ ws_per_region x n), DUT d's copy at ws + count x (d + 1).
  struct Group {
    std::array<int32_t, 6> blocks;
    uint32_t count;
    bool per_region;
    uint32_t ws, ws_per_region;
  };
  // Words of group block `k` rewritten, their codes into group block `code_k`; the target is the
  // words' own block translated, or the start of run `run` + add.
  struct Rewrite {
    uint32_t group, k, code_k;
    bool to_run;
    uint32_t run, add;
  };

  const char* name;  // 10 bytes
  const char* file;
  const char* dtor_text;
  bool mgmt_block;               // logical 65 is a management block (the first good from 65)
  Sonthra2Pos runs_from;         // without a management block
  const char* language_setting;  // null: `regions` regions
  uint32_t regions;              // without a setting
  Sonthra2Pos first_region;      // without a setting (with one: D - count x 398)
  std::vector<Range> ranges;     // in logical order, covering 0 .. D - 1
  std::vector<Run> run_table;
  std::vector<Slot> slots;            // s < 100, stored at every scan
  std::vector<uint32_t> fixed_slots;  // slots of `slots` stored by NewDevicesNotify
  std::vector<Group> groups;
  std::vector<Rewrite> rewrites;
  std::array<uint32_t, 2> run_window;  // logical runs stay inside [first, last] physically
};

class BBMgr_Sonthra2Family : public BBMgr_Skip {
 public:
  static constexpr uint32_t kRegionBlocks = 398;
  static constexpr uint32_t kMaxRuns = 12;
  static constexpr uint32_t kMaxRegions = 5;

  BBMgr_Sonthra2Family(const Sonthra2Layout& layout, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Sonthra2Family() override;

  using BBMgr_Skip::BlockNumTranslate;
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  void NewDevicesNotify() override;               // slot 11
  bool BadBlocksReadNotify() override;            // slot 12

  // The code of `len` bytes (4 or 128): line and column parities, each byte bit-reversed,
  // result = column << 16 | line high << 8 | line low.
  static uint32_t tools_calculate_ecc(const uint8_t* data, uint32_t len);
  static uint8_t SwapByte(uint8_t v);

  void Store_Address_Into_Managment_Block(int dut, uint32_t slot, uint32_t block);
  void Store_ECC_Into_Managment_Block(int dut, uint32_t half, uint32_t ecc);
  uint32_t Search_Valid_Block(int dut, uint32_t from) const;
  uint32_t Assign_Dynamic_Region(int dut, uint32_t from, uint32_t n) const;

  uint32_t LangCount() const { return m_lang_cnt; }
  const uint8_t* MgmtPage(int dut) const { return mgmt_page_p[dut]; }

 protected:
  uint8_t* mgmt_page_p[MAX_SOCKET_NUM] = {};

 private:
  struct Fold {
    uint32_t target;  // the block the fold lands on
    uint32_t holder;  // the logical block that keeps it; NO_BLOCK: none
  };
  struct DutState {
    uint32_t mgmt_blk = 0;
    std::array<uint32_t, kMaxRuns> run_start{};
    std::array<std::array<uint32_t, 2>, kMaxRegions> lang_pair{};
    std::vector<Fold> folds;  // per capped walk (ranges, then 2 per region)
    bool failed = false;
  };

  uint32_t At(const Sonthra2Pos& p) const;
  uint32_t RegionStart(uint32_t n) const { return m_first_region + kRegionBlocks * n; }
  uint32_t AddressUnit() const { return m_main_bytes * m_pages_per_blk; }
  uint32_t BlockBytes() const { return m_page_bytes * m_pages_per_blk; }
  uint32_t GroupBlock(const Sonthra2Layout::Group& g, uint32_t k, uint32_t n) const;
  uint8_t* WorkBlock(uint32_t ws_block) const;
  uint32_t GroupWs(const Sonthra2Layout::Group& g, uint32_t n) const { return g.ws + g.ws_per_region * n; }
  uint32_t GroupCount(const Sonthra2Layout::Group& g) const { return g.per_region ? m_regions : 1; }
  bool ImageBlockBlank(uint32_t blk);
  // The capped walk of one DUT: the uncapped walk, and the fold when it reaches the cap.
  uint32_t Walk(int dut, uint32_t value, uint32_t start) const;
  uint32_t Capped(int dut, uint32_t logical, uint32_t walked, uint32_t cap, uint32_t fold) const;
  // Index of the fold of range r / region walk; every capped walk has one.
  void BuildFolds(int dut, DutState& s);
  bool FailDut(int dut, const char* what);
  // Every socket's copies of the rewritten blocks back to the blocks as read.
  void CopiesFromImage();
  void Translate(int dut, uint32_t logical, uint32_t& phys) const;
  void RewriteWords();

  const Sonthra2Layout& m_layout;
  uint32_t m_main_bytes;
  uint32_t m_spare_bytes;
  uint32_t m_page_bytes;
  uint32_t m_lang_cnt = 0;
  uint32_t m_regions = 0;
  uint32_t m_first_region = 0;
  uint8_t* work_p = nullptr;
  uint32_t m_work_bytes = 0;
  std::vector<uint32_t> m_fixed_holder;  // per fold range: the logical block with data, NO_BLOCK: none
  std::array<DutState, MAX_SOCKET_NUM> m_dut;
};
