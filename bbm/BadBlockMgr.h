// The base of every bad-block scheme: the device geometry as the scheme sees it, the four per-DUT
// bad-block lists, the host interface, the default behaviour of every scheme operation, the
// helpers schemes share (setting lookup, DUT-to-socket numbering, byte-order conversion, event-log
// posting, the skip walk) and the scheme registry.
//
// A scheme object lives in the LM_Phapi pool: it is built by its class's static Construct through
// the placement operator new below and destroyed by DeleteObj, never by delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hwapi/LM_Phapi.h"
#include "include/ImagePageInfo.h"
#include "include/ProgAPI.h"

// The constructor parameters every scheme takes, in the order BBSchemeNew passes them, and the
// same names as arguments for forwarding them to a base:
//
//   BBMgr_X(BB_SCHEME_CTOR_PARAMS);
//   BBMgr_X::BBMgr_X(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {}
// clang-format off
#define BB_SCHEME_CTOR_PARAMS                                                                     \
  uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,        \
  uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,              \
  uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,           \
  uint32_t mark_offset
#define BB_SCHEME_CTOR_ARGS                                                                       \
  dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, data_width,  \
  extra1, extra2, extra3, extra4, extra5, mark_offset
// clang-format on

class BadBlockMgr {
 public:
  static constexpr int MAX_SOCKET_NUM = LM_Phapi::MAX_SOCKET_NUM;
  static constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;  // "no block" wherever a block is answered
  static constexpr int kMaxBBSchemes = 256;          // entries of the registry table
  static constexpr size_t kEvtLogPiece = 85;         // longest event-log piece MgrLogMsg posts
  // The host's indices and values, for the schemes.
  static constexpr int HOST_INFO_IMAGE_SIZE = ProgAPI::HOST_INFO_IMAGE_SIZE;
  static constexpr int HOST_OPT_BYTE_SWAP = ProgAPI::HOST_OPT_BYTE_SWAP;
  static constexpr int SKT_STATE_ACTIVE = ProgAPI::SKT_STATE_ACTIVE;
  static constexpr int SECT_SEL_ERASE = ProgAPI::SECT_SEL_ERASE;
  static constexpr int SECT_SEL_PROGRAM = ProgAPI::SECT_SEL_PROGRAM;

  // The record every scheme is constructed from, in this order.
  struct BB_SCHEME_PARAMS {
    uint32_t dev_blocks;
    uint32_t img_blocks;
    uint32_t pages_per_blk;
    uint32_t blk_bad_max;
    uint32_t main_words;
    uint32_t spare_words;
    FlashProgAPI* flashapi_p;
    uint8_t data_width;  // bits per device word, 8 or 16
    uint32_t extra1;     // per-die image-size words for UserDataSizeCheck
    uint32_t extra2;
    uint32_t extra3;
    uint32_t extra4;
    uint32_t extra5;
  };

  // One entry of a per-DUT bad-block list.
  struct BB_LIST_ENTRY {
    uint32_t block;
    uint32_t repl_block;  // for schemes that keep a replacement beside each bad block
  };

  // How PageDataGet answers: one buffer for every DUT, or one per DUT (null: nothing for it).
  enum DATA_MODE_E : uint32_t {
    DATA_MODE_COMMON = 0,
    DATA_MODE_PER_DUT = 1,
  };

  // Registry queries.
  enum BB_SUPPORT_QUERY_E : uint32_t {
    BB_QUERY_NAME = 0,
    BB_QUERY_ID = 1,
    BB_QUERY_FILE = 2,
    BB_QUERY_CTOR = 3,
  };

  // Selector of the pool operator new.
  enum ALIGNED_BUF_E : uint32_t {
    ALIGNED_BUF_POOL = 1,
  };

  // How StdNand finds factory bad-block marks (BB_QueryStyle).
  enum BB_MARK_STYLE_E : int {
    BBMARK_DEFAULT = 0,
    BBMARK_PAGECHECK = 1,
    BBMARK_TABLE = 2,
  };

  using BBQueryFn = bool (*)(BB_SUPPORT_QUERY_E query, void** out);
  using BBSchemeCtor = BadBlockMgr* (*)(BB_SCHEME_PARAMS* p);

  // What the registry knows of one entry, for the host tool's listing.
  struct BB_SCHEME_INFO {
    uint32_t id;
    std::string name;
    std::string file;
    bool valid;  // false: the entry's queries failed; name and file are empty
  };

  // Names of settings.
  static const char* const m_spec_func_RBA_start;
  static const char* const m_spec_func_RBA_size;
  static const char* const m_spec_func_UBA_start;
  static const char* const m_spec_func_BB_type;
  static const char* const m_spec_func_spare_area_type;
  static const char* const m_spec_func_needed_good_blk_start;
  static const char* const m_spec_func_needed_good_blk_size;

  BadBlockMgr(BB_SCHEME_CTOR_PARAMS);
  BadBlockMgr(const BadBlockMgr&) = delete;
  BadBlockMgr& operator=(const BadBlockMgr&) = delete;

  // ---- Scheme operations, in slot order (slot 0 is the run-time's placeholder) ----
  virtual void Initialize();                                               // slot 1
  virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) = 0;  // slot 2
  virtual uint32_t NumBlocksProgGet() = 0;                                 // slot 3
  virtual uint32_t NumBlocksReadGet() = 0;                                 // slot 4
  virtual uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page);    // slot 5
  virtual uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page);    // slot 6
  // The page data of logical block `blk`, page `page`. The pointers point into the host's window
  // (or a scheme's own buffer); a Read stores what it reads where PageDataGetRead points.
  virtual void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                           ImagePageInfo& ipi);                                                  // slot 7
  virtual void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi);  // slot 8
  virtual int ReportBadBlock(uint16_t dut_mask, uint32_t blk);                                   // slot 9
  virtual int ReportBackBadBlock(uint8_t* map);                                                  // slot 10
  virtual void NewDevicesNotify();                                                               // slot 11
  virtual bool BadBlocksReadNotify();                                                            // slot 12
  virtual void NewImageDataNotify();                                                             // slot 13
  virtual uint32_t GetBadBlockMarkOffset();                                                      // slot 14
  virtual void PostBadBlockInfo();                                                               // slot 15
  virtual int GetBlocksToMarkBad(int* count, uint32_t** blocks, uint8_t* duts, int* state);      // slot 16
  virtual void CleanUpGetBlocksToMarkBad(int* count, uint32_t** blocks);                         // slot 17
  virtual int FillBadBlocksWithZeros();                                                          // slot 18
  virtual int EraseBadBlockBeforeFillWithZeros();                                                // slot 19
  virtual bool HasSpecialBBmark();                                                               // slot 20
  virtual uint16_t* GetSpecialBBmark();                                                          // slot 21
  virtual uint32_t GetNumBlocksPreProg();                                                        // slot 22
  virtual uint32_t GetPreProgBlock(uint32_t index, uint32_t phys[4]);                            // slot 23
  virtual void BlockNumTranslate_Skip(uint32_t logical, uint32_t phys[4], uint32_t start);       // slot 24
  virtual void BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width);          // slot 25
  virtual bool BBMDisturbBlankCheck();                                                           // slot 26
  // n device words (0: main + spare words) of width bits (0: the device's) from a byte buffer of
  // big-endian 16-bit words: 16 copies 2n bytes, 8 takes the second byte of each word.
  virtual void BBTable_Flexmemcpy(uint8_t* dst, const uint8_t* src, uint32_t n, uint8_t width);  // slot 27
  virtual int BB_QueryStyle();                                                                   // slot 28
  virtual int BB_InitialHandleBBMark();                                                          // slot 29
  virtual int BB_MarkQueryPage(int j, int blk, int& page, uint16_t* expect, uint16_t* mask);     // slot 30
  virtual uint16_t BB_MarkAnalyzePageResult(int j, int blk, uint16_t* result);                   // slot 31
  virtual int BB_MarkGetNumPages(int blk);                                                       // slot 32
  virtual int BB_TableQueryPage(int i, int& blk, int& page);                                     // slot 33
  virtual int BB_TableAnalyzeResult(int i, uint16_t* pages[4]);                                  // slot 34
  virtual int BB_TableGetNumPages();                                                             // slot 35
  virtual bool BB_GetBadBlockInfo(uint8_t* map);                                                 // slot 36
  virtual int GetPIValue(uint32_t* value, uint32_t index);                                       // slot 37
  virtual int QueryExpOnChipECCState(int blk);                                                   // slot 38
  virtual bool NeedBBMStyleErase();                                                              // slot 39
  virtual int ErrorBitsAllowedPerSector(int blk);                                                // slot 40
  virtual int TotallyErrorBitsAllowedInBlock(int blk);                                           // slot 41
  virtual ~BadBlockMgr();                                                                        // slot 42

  // The same copy from native 16-bit words, as the algorithm hands pages to BB_TableAnalyzeResult
  // and BB_MarkAnalyzePageResult: width 16 gives each word's high, then its low byte (the page
  // buffer's order), width 8 its low byte. A scheme overriding slot 27 keeps this one visible with
  // `using BadBlockMgr::BBTable_Flexmemcpy;`.
  void BBTable_Flexmemcpy(uint8_t* dst, const uint16_t* src, uint32_t n, uint8_t width);

  // ---- The registry ----
  static int GetAllBBSchemes();
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p, const char* sf_name);
  static int AddBBScheme(BBQueryFn query);
  static bool GetBBSchemeCallBack(int id, BBQueryFn* out);
  static bool BBSchemeGetName(BBQueryFn query, const char** name);
  static bool BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* p, BadBlockMgr** out);
  // Every registry entry in table order, as data.
  static std::vector<BB_SCHEME_INFO> ListBBSchemes();
  // Forgets the entries from index `keep` on (tests only; they add and remove their own).
  static void RegistryResetForTests(int keep);

  // ---- Helpers ----
  // Destroys the object and gives its block back to the pool.
  void DeleteObj();
  // DUT number 1..4 to socket number 4..1 and back.
  static uint32_t SocketNumChange(uint32_t n) { return 5 - n; }
  // The host's SFValueGet; an absent setting raises 553 "Missing parameter: <name>" with the
  // caller's line and file.
  bool SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);
  // Checks the host's image size against `max` and the per-die limits; answers the image size.
  uint64_t UserDataSizeCheck(uint32_t max);
  // Posts a text (ending at its terminator or after `len` characters) in pieces of at most 85
  // characters, each cut after the last comma it holds.
  void MgrLogMsg(const char* text, int len);
  // The stored bad blocks of one DUT as a flat list; answers their number.
  uint32_t GetBadBlockTable(uint32_t dut, uint32_t** out);
  // A strict unsigned decimal number: digits only, no sign or blanks, at most 64 bits. False (and
  // *value untouched) otherwise.
  static bool ParseDecimalU64(const char* text, uint64_t* value);
  // printf into a string, for message texts.
  static std::string TextFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

  static void* operator new(size_t size, ALIGNED_BUF_E where);
  // Used when a constructor raises inside a Construct: the block goes back to the pool.
  static void operator delete(void* p, ALIGNED_BUF_E where) noexcept;
  // Pool objects are destroyed by DeleteObj; this only keeps a stray delete from reaching the heap.
  static void operator delete(void* p) noexcept;

  // ---- Data, read directly by the schemes ----
  uint32_t m_dev_blocks;
  uint32_t m_img_blocks;
  uint32_t m_die_area_start;
  uint32_t m_die_data_start;
  uint32_t m_dev_data_max;
  uint32_t m_die_area_end;
  uint32_t m_die_data_end;
  uint32_t m_pages_per_blk;
  uint32_t m_page_size;  // main-area words per page
  uint32_t m_mainarea_size;
  uint32_t m_spare_size;  // spare-area words per page
  uint32_t m_full_page_size;
  uint32_t m_mainarea_sz_bytes;
  uint32_t m_spare_sz_bytes;
  uint32_t m_page_buf_bytes;
  uint32_t m_page_sz_bytes;  // stride of image pages
  uint32_t m_dev_word_size;  // bytes per device word
  uint32_t m_data_width;
  uint32_t m_prog_spare;  // 1: programmed and read words include the spare area
  uint32_t m_blk_bad_max;
  uint32_t m_needed_good_blk_start;
  uint32_t m_needed_good_blk_size;
  uint8_t m_initialized;
  FlashProgAPI* m_flashapi_p;
  // Per DUT: the stored bad blocks, sorted ascending by block, each block once (ReportBadBlock
  // keeps them so); m_blk_bad_max + 1 entries at most, one more than allowed.
  BB_LIST_ENTRY* m_bad_blk_list_p[MAX_SOCKET_NUM];
  uint32_t* m_bad_blk_table_p;
  uint32_t m_bad_blk_cnt[MAX_SOCKET_NUM];    // entries stored in each list
  uint32_t m_bad_blk_found[MAX_SOCKET_NUM];  // reports, also beyond the capacity and repeated ones
  uint32_t m_bb_mark_offset;
  uint32_t m_post_cnt;
  uint32_t m_bad_blk_list_cap;  // entries each list and the table were allocated with

 protected:
  // Raises through the object's host (through LM_Phapi when it has none); never returns.
  [[noreturn]] void Raise(uint32_t code, uint16_t line, const char* file, const char* text) const;
  // (Re)allocates the four lists and the table, zeroed, for m_blk_bad_max + 1 entries. A scheme
  // that changes m_blk_bad_max after the base Initialize calls it again.
  void AllocateBadBlockLists();
  // Steps 1 and 2 of the skip walk: logical block `logical` walked past the listed bad blocks
  // from `start` on, per DUT. The result saturates at NO_BLOCK.
  void SkipWalk(uint32_t logical, uint32_t phys[4], uint32_t start) const;
  // The checks of BadBlocksReadNotify: too many bad blocks, block 0 bad (unless the scheme gives
  // block 0 the image's first block whatever its state), a bad block in the required good area;
  // one event-log line and one failure report per failing socket. Answers true when no socket is left.
  bool BaseBadBlockChecks(bool block0MustBeGood);
  // Raises 40 when an active DUT's block lies beyond the device.
  void CheckTranslatedRange(const uint32_t phys[4], uint16_t line, const char* file) const;
  // True when `blk` is stored in DUT `dut`'s list.
  bool IsListedBad(int dut, uint32_t blk) const;
  // The host's current operation code (ProgAPI::HOST_OP_...), 0 when it answers none.
  uint32_t HostCurrentOp() const;
  // The blank-page rule of the MLC skip schemes, after PageDataGet: while the host programs
  // (HOST_OP_PROGRAM), a page whose bytes are all 0xFF over its whole length (main and spare
  // area; on a 16-bit device its bytes are twice its words) is programmed on no socket, so that it
  // stays erased instead of being written with ones. Clears data[] and logs the skip.
  void SkipErasedPageWhileProgramming(uint32_t blk, uint32_t page, uint8_t* data[4]) const;

 private:
  void ReleaseBadBlockLists() noexcept;
};
