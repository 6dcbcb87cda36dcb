// "Monahans BBM" (0x6c) and the concrete base of its family: a pool of N reserved blocks at the
// top of the device, every bad block of a socket replaced by a good pool block, and a relocation
// table in the last page of block 0 of each socket, read by the Monahans boot ROM.
//
// Table page of one socket (bytes of an 8-bit device; a 16-bit device gets every byte pair
// exchanged, so each bus word carries the same two bytes):
//   0-1          'N' 'R'
//   2-3          number of bad blocks, LE16
//   4+4j, 6+4j   j-th bad block (ascending) and its replacement, LE16 each; 0xFFFF as the
//                replacement of a bad block at or above the pool's bottom
//   .. 4N+3      0xFF
//   4N+4 ..      the image's own bytes of that page (spare included)
//   spare        overwritten by the member's code where it writes one
//
// Replacements: the pool is [top - N, top), top = "MON: Next Block of Reserved Area" (default the
// device's block count). The j-th bad block of the ascending list takes the (j+1)-th good block
// counted down from top - 1: bad user blocks, which sort first, get the highest good pool blocks,
// and bad pool blocks use up numbers too. The walk is bounded by the pool's bottom; a bad block
// without a good pool block left (only a pool block itself) gets no replacement.
//
// Configuration checks beyond the common ones (553 each):
//   - the pool in use lies inside the device and above the programmed blocks [0,
//     NumBlocksProgGet()); otherwise the key that moved it is refused with "the value of '<key>'
//     is over range!" (a moved top can let replacements land in the user area otherwise);
//   - a member that writes a spare code refuses a main area above 2,048 bytes (its fields would
//     leave the 64-byte spare area), the boot-ROM BCH members any main area but 2,048 bytes, with
//     "Only Large page devices supportted by this BBM now";
//   - "MON: Force filling FF to reserved bad block tables" leaves pages P - 24 .. P - 2 of block 0
//     unprogrammed; a block of fewer than 25 pages starts that range at page 0.
//
// As a sub-scheme: a composite may build "Monahans BBM" by id through the registry with its own
// construction record (the whole device) and forward Initialize, NewImageDataNotify,
// BlockNumTranslate, PageDataGet (any block below NumBlocksProgGet()), ReportBadBlock (any
// block), NewDevicesNotify and BadBlocksReadNotify. The scheme reads only its own settings, keeps
// every buffer in host memory (the object itself is small enough to share the pool with two more
// schemes), fails only its own sockets and never assumes it is the top scheme.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

// The 6-byte code of 512 bytes: two interleaved Hamming codes over 256 16-bit words (word i =
// data[2i] + 256 data[2i+1] for width 1, 256 data[2i] + data[2i+1] for width 2), the even code
// over bits 0, 2, .., 14, the odd one over bits 1, 3, .., 15. The 22 terms cp0', cp1', cp2',
// rp0' .. rp7', cp0, cp1, cp2, rp0 .. rp7, each first for the even and then for the odd code, fill
// 44 bits from bit 0 of ecc[0] up; ecc[5] bits 4-7 are 0. Any other width leaves ecc unchanged.
void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char width);
// 3-byte Hamming code of 256 bytes, complemented: ecc[0] = ~(a7 b7 .. a4 b4), ecc[1] = ~(a3 b3 ..
// a0 b0), ecc[2] = ~(e2 f2 e1 f1 e0 f0 0 0), a / b the XOR of the indices (255 - indices) of the
// odd-parity bytes, e / f of the bit numbers (7 - bit numbers) of the XOR of all bytes.
void Compute256(const unsigned char* data, unsigned char* ecc);
// Exchanges every byte pair of 256 bytes in place.
void Byte256Swap(unsigned char* data);
// Compute256 of each 256-byte half of 512 bytes after Byte256Swap of a copy: ecc[3h .. 3h + 2].
void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc);

class BBMgr_Monahans : public BadBlockMgr {
 public:
  // The spare code a member writes into the table page.
  enum MON_SPARE_E : uint8_t {
    MON_SPARE_6BYTE,         // ECC_Monahans_6BYTE per 512 bytes at spare 40 + 6j
    MON_SPARE_2_3B,          // ECC_Monahans_2_3BByte per 512 bytes at spare 40 + 6j
    MON_SPARE_INTERNAL,      // spare 16j + 8 .. 16j + 15 set to 0xFF (the chip's own ECC fields)
    MON_SPARE_OMAP,          // 6-byte code while "OMAP ECC Block Cnt" > 0, else the 0xFF fields
    MON_SPARE_BOOT_BCH,      // boot-ROM BCH of the 2,080 first bytes at spare 32-61, over x8 bytes
    MON_SPARE_BOOT_BCH_RAW,  // the same over the page buffer as it stands (x16 not exchanged)
  };

  // What a member is.
  struct MON_DESC {
    const char* class_name;  // traces: "<class>::Initialize () ..", "<class>: dtor\n"
    const char* file;        // source file name of raised errors
    MON_SPARE_E spare;
    bool always_code;  // the code is written whatever "Spare area" says (no force FF either)
  };

  static const MON_DESC kDesc;

  BBMgr_Monahans(BB_SCHEME_CTOR_PARAMS) : BBMgr_Monahans(kDesc, BB_SCHEME_CTOR_ARGS) {}
  BBMgr_Monahans(const MON_DESC& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Monahans() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                                                  // slot 7
  void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) override;  // slot 8
  bool BadBlocksReadNotify() override;                                                            // slot 12
  virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);             // slot 43

  // The replacement of the j-th entry of DUT dut's list (NO_BLOCK: none).
  uint32_t ReplacementOf(int dut, uint32_t j) const;
  const uint8_t* TablePage(int dut) const { return m_table_page_p[dut]; }

  // ---- State ----
  const MON_DESC& m_desc;
  uint32_t m_reserved_blocks = 16;  // N
  uint32_t m_next_reserved_blk;     // top of the pool (downward)
  uint8_t m_update_ecc = 0;
  uint8_t m_force_ff = 0;
  // Upward pool (BBMgr_BootRom): [m_rba_start, m_rba_start + N).
  uint32_t m_rba_start = 0;
  uint8_t m_reserve_downward = 1;
  uint8_t m_ecc_byte_swap = 0;   // AtmelECC: x16 code bytes in straight order
  uint32_t m_sw_ecc_blocks = 1;  // InternalECC V2: blocks below this get the software code
  uint32_t* m_repl_blk_p[MAX_SOCKET_NUM] = {};
  uint8_t* m_table_page_p[MAX_SOCKET_NUM] = {};

 protected:
  [[noreturn]] void Fail(uint32_t code, uint16_t line, const char* text) const {
    Raise(code, line, m_desc.file, text);
  }
  // The pool settings and their checks (the family's keys; BBMgr_BootRom has its own).
  virtual void ReadPoolSettings();
  // Member settings read after the pool settings.
  virtual void ReadMemberSettings() {}
  // Refuses a pool that leaves the device or overlaps the programmed blocks, naming `key`.
  void CheckPool(const char* key) const;
  // The geometry a member's spare code needs.
  void CheckSpareCodeGeometry() const;
  bool WritesCode() const { return m_desc.always_code || m_update_ecc != 0; }
  // The member's code of the socket's finished table page.
  void ApplySpareCode(uint8_t* page) const;
  void BuildTable(int dut);
  void ComputeReplacements(int dut);
  uint32_t TableBytes() const { return 4 * m_reserved_blocks + 4; }
  uint32_t PageBytes() const { return m_dev_word_size * (m_page_size + m_spare_size); }
  uint32_t MainBytes() const { return m_dev_word_size * m_page_size; }
};
