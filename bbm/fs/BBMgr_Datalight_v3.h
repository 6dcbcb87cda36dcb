// "Datalight FlashFX Pro 3.0" (id 0x4C): the FlashFX reserved block area (R = N x 24 / 1024 blocks
// at the top of the device) and its block-map page, written as two copies into page 0 of two
// adjacent good reserve blocks; every bad main-area block is replaced one-to-one by a free reserve
// block, counted down from the top. This class is also the base of the 4.1 members, and its page
// writer, parity rule and software ECC serve every FlashFX map-page scheme.
//
// The block-map page (main area of M bytes; little-endian; spare all 0xFF):
//   0   signature DB C0 95 77 7A 5C F7 2C
//   8   blocks N - R, odd parity in bit 31          16  the same again
//   12  erase-block code, odd parity in bit 15      20  the same again
//   14  copy marker 00 00 (copy 0) / FF FF (copy 1)
//   22  page size 512 (M <= 512) else 2048           24  FF FF
//   26  reserve count R, odd parity in bit 15       28  the same again     30  FF FF
//   32  (M - 32) / 4 entries; entry k describes block N - 1 - k: 0xFFFFFFFF free,
//       0x7FFFFFFE bad reserve block, 0x7FFFFFFF map copy, 0x80000000 | b replaces block b.
// On 16-bit devices the bytes of every pair of the main area are exchanged, so the device holds
// in its words what an 8-bit device holds in its bytes.
//
// Logical blocks: 0 .. L - 1 (L = image blocks - R) are the image, L and L + 1 the two map copies.
// The erase-block code is defined for blocks of 32 KiB to 2 MiB of main bytes; other block sizes
// are refused at Initialize, since the file system could not read the field.
//
// Sockets that cannot take the layout are failed, never the whole job: a socket with more bad
// blocks than the reserve can replace (more than R - 2, or more than the map page lists), and a
// socket whose reserve has no two adjacent usable blocks for the map copies, gets
// "Reserved block array too small, need:%d blocks on DUT%d \n" (or the map-page line), is failed,
// and receives no map copies (its translation answers "no block"). Copies never go to bad blocks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/fs/FsDutBuffers.h"

// Writer of the FlashFX block-map page: the header fields (already carrying their parity), the
// map entries and the spare fill, in the device's byte order.
struct FlashFxBmpPage {
  static constexpr uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
  static constexpr uint32_t kFree = 0xFFFFFFFFu;
  static constexpr uint32_t kBadReserve = 0x7FFFFFFEu;
  static constexpr uint32_t kMapCopy = 0x7FFFFFFFu;
  static constexpr uint32_t kReplaces = 0x80000000u;
  static constexpr uint32_t kHeaderBytes = 32;

  struct Fields {
    uint32_t blocks;   // offsets 8 and 16
    uint16_t erase;    // offsets 12 and 20
    uint16_t page;     // offset 22
    uint16_t reserve;  // offsets 26 and 28
  };
  // Number of map entries of a main area of `main_bytes`.
  static uint32_t Entries(uint32_t main_bytes) { return (main_bytes - kHeaderBytes) / 4; }
  // One copy (0 or 1) into `page` (main_bytes + spare_bytes); `word_size` 2 exchanges byte pairs.
  static void Write(uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes, uint32_t word_size,
                    const Fields& f, int copy, const uint32_t* entries);
};

class BBMgrDatalight_v3 : public BadBlockMgr {
 public:
  BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS);
  ~BBMgrDatalight_v3() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override;
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override;
  uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page) override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  bool BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}
  bool HasSpecialBBmark() override;
  uint16_t* GetSpecialBBmark() override;

  // Builds every socket's map copies; true asks the algorithm to stop (no socket left).
  virtual bool BMPBufferGenerate();
  // Fills DUT d's map (M - 32 bytes of entries) and the replacement words of its list; answers
  // the upper copy block, or NO_BLOCK when the reserve cannot hold the copies or the replacements.
  virtual uint32_t BlockMapGenerate(int dut, uint32_t* map, bool fromEnd);

  // Sets `bit` of the field so that the field holds an odd (odd != 0) or even number of ones;
  // positions beyond the field raise 553 "parity bit location invalid".
  void InsertParityBit(uint32_t& field, int odd, int bit) const;
  void InsertParityBit(uint16_t& field, int odd, int bit) const;
  // The FlashFX software ECC of `length` bytes: bits 2k and 2k + 1 are the complemented parities
  // of the data bits whose bit address has bit k clear and set (k = 0..2 the bit in the byte,
  // k = 3.. the byte index), as the column table below and the line words define it.
  static uint32_t DclEccGenerate(const uint8_t* data, uint32_t length);
  // Column-parity table of the software ECC: bits 0..5 the three column pairs of byte v, bit 6
  // its parity.
  static const std::array<uint8_t, 256> ECC_CP_TABLE;
  // The erase-block code of `bytes` main bytes per block, 0 for a size without one.
  static uint16_t EraseBlockCode(uint32_t bytes);

  uint32_t m_rba_start = 0;    // first reserve block, N - R
  uint32_t m_rba_size = 0;     // R
  uint32_t m_uba_start = 0;    // always 0
  uint32_t m_data_blocks = 0;  // L
  uint32_t m_fx_page_bytes;    // one page, main and spare
  FsDutBuffers m_copy_p[2];    // [copy][DUT]
  std::vector<uint8_t> m_blank;
  uint16_t* m_special_mark_p = nullptr;
  uint32_t m_last_block;
  uint32_t m_copy_base[MAX_SOCKET_NUM] = {};  // copy 0's block; copy 1 is the next one up
  bool m_no_copies[MAX_SOCKET_NUM] = {};      // a failed socket gets no map copies
  uint32_t m_map_from = 0;                    // bad blocks below it are not the map's

 protected:
  // The source file name errors carry.
  virtual const char* FileName() const;
  // The fields of the map page of this scheme.
  virtual FlashFxBmpPage::Fields PageFields() const;
  // The shortage checks of one DUT: posts, fails the socket and answers true when the socket
  // cannot take the layout; *stop is set when no socket is left.
  bool ShortageCheck(int dut, uint32_t bad, bool* stop);
  // Fails DUT d's socket; true when the host has none left.
  bool FailSocket(int dut);
  // Gives DUT d no copies and no replacements.
  void DropCopies(int dut);
  // Common Initialize steps after the framework's: buffers, area, checks, selection; with
  // erase_code the block size must have an erase-block code.
  void InitArea(bool erase_code = true);
  void PostMaxUserData();
  // Bad blocks of DUT d that the map describes (those from m_map_from on).
  uint32_t MapBadCount(int dut) const;
};
