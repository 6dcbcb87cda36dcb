// "MTK JNP/QA7/RB3 Style V310" (id 0xe8): the user's image is an MTK image file (IM file) whose
// header describes boot regions, code images and file-system images; each socket gets them laid
// out around its own bad blocks, with the boot-region layout page (BRLYT), the code boot record
// (CBR), the list, space and mapping-table pages and the file-system region tables patched with
// that socket's physical positions, and a re-mark page in its last good block. Every page goes
// to the device in the controller's sector layout (512 main bytes, then their 16 spare bytes);
// every page patched for a socket gets the 4-bit BCH code of each 528-byte unit.
//
// Byte order: the IM file's fields and every patched field are little-endian in the device's byte
// stream; a 16-bit device's image words hold their high byte first, so the scheme exchanges byte
// pairs when it reads the image and patches pages in stream order before exchanging them back.
//
// The IM file is not trusted. Before anything is laid out, and otherwise with 553 "IM File
// Error.\n":
// - counts are bounded by the pages they end up in and by the device: boot regions at most as
//   many as the BRLYT page holds ((main bytes - 16) / 20 + 1), code images at most 21 (the
//   space page's 20 slots after code image 0; the list page holds as many), image entries and
//   control-list entries at most the device's blocks, each list entry naming a block of the
//   device; a table outside the image is refused by GetImageData (below);
// - every boot region, code image and file-system image lies inside the programmed blocks (below
//   device blocks - maximum bad blocks) and not on block 0 (the re-mark block's logical place);
//   the CBR block count fits the control list (0 raises "Invalid mImage[0] blocks");
// - a file-system region header must name at least one lead block (the header's own), a span
//   other than 0, a span inside its image's blocks, an entry list inside the lead blocks and a
//   table (counters and positions, below) inside the region data;
// - no two boot regions, code images or file-system images share a logical block.
// GetImageData refuses a NULL buffer, a zero length (so an IM file without boot regions, image
// entries or control-list entries is refused) and a stretch (start + length) beyond the
// device's image size with 553 "Invalid parameter for GetImageData.\n"; every image read checks
// the count the host delivered (553 "Size unmatch.\n").
//
// Positions: remap entries are in pages (physical block x pages per block): a boot entry is
// {start page, boundary page (the page after its last block), end page (its last page)}, a code
// entry {start page, end page, boundary page}. The CBR's code start, the list page's three words
// and the mapping-table pages give page addresses of the same kind; the space page gives blocks.
// Code images other than image 0 have no reserve (their space-page reserve end is their end
// block). Code image 0 (the CBR copies) takes twice the CBR block count of listed blocks; its
// reserve is the image table's block count, measured in control-list entries from its first
// block: the next code image starts after them (or after image 0's last block when bad blocks
// pushed it further). Blocks are drawn from the control list in list order, skipping bad and
// taken ones, so an image flagged 0x40 already has its first block on the first good position.
//
// The re-mark text ("MTK: Rmark pattern") is cut at 512 characters so that it never reaches the
// indicator at byte 512. Pages must be whole 528-byte units (16 spare bytes per 512 main bytes,
// at least 512 main bytes); other geometries are refused as not matching the IM file.
//
// File-system regions (header words: 0 lead blocks, 1 counters, 2 list entries, 3 reserve
// blocks, 5 initial counter, 7 data bytes): the region's D = ceil(data bytes / block main bytes)
// data blocks follow its lead blocks; the reserve blocks follow them. Data block j's home is the
// physical block of its own (logical) number; when it is bad or taken it is replaced by the lowest free
// reserve block of the region, in ascending order. The region data start with word-1 LE32
// counters, each set to word 5, followed by word-2 LE16 positions: entry k's low 16 bits name a
// data block j (< D), and position k becomes that block's physical block on the socket. The lead
// blocks and the unused reserve blocks are not programmed; a data block's pages past the region
// data are the image's. No free reserve block: "Not enough blocks on SKT %d \n" and the socket
// fails, as for a boot region or code image whose IM bad-block limit is exceeded or for which the
// control list runs out.
//
// The re-mark block (logical block 0, on each socket's highest good block) gets the re-mark text
// at byte 0 and the indicator (LE16) at byte 512 of page 0, all else erased, without BCH code.
//
// A logical block without a physical block on a socket (no IM entry covers it, an unused reserve
// block) translates to 0xFFFFFFFF and is not programmed on that socket: taking the device's last
// block instead would overwrite the block that holds other data (typically the re-mark block).
//
// Power-up read-back (page-check style, two checks on page 0 of every block): byte 512 holds the
// erased indicator 0xFFFF or the re-mark indicator ("MTK: Rmark pattern BI", default 0x1234).
// On 8-bit devices a block holds an indicator only when both bytes match, as the 16-bit word
// compare has it: a one-byte mark in byte 512 is neither erased nor re-marked.
// Per active socket the blocks are scanned from the top: the first erased indicator makes a fresh
// device, the first re-mark indicator a re-marked one (that block is good); blocks with neither
// are taken as factory bad, at most the maximum of bad blocks of them: one more and the socket
// fails ("... BI != 0xFFFF && BI != 0x1234 ..."). Re-marked devices alone hand the check-0 map to
// the algorithm as its bad-block map; fresh and re-marked devices mixed fail the re-marked ones
// for re-programming (op 3).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/fs/FsDutBuffers.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_MTK_JNP_V310 : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kHeaderBytes = 48;
  static constexpr uint32_t kEntryBytes = 16;
  static constexpr uint32_t kRegionHeaderBytes = 48;
  static constexpr uint32_t kMaxCodeImages = 21;

  // An entry of the boot-region table or of the image table.
  struct IM_REGION_S {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t flags = 0;
    uint32_t max_bad = 0;
  };
  // A file-system region of an image.
  struct FS_REGION_S {
    uint32_t image = 0;
    uint32_t first = 0;  // logical block of the header
    std::array<uint32_t, 12> word{};
    std::vector<uint32_t> entries;
    uint32_t data_first = 0;  // first data block
    uint32_t data_blocks = 0;
    uint32_t end = 0;  // one past the region's last block
  };

  BBMgr_MTK_JNP_V310(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MTK_JNP_V310() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  using BBMgr_Qualcomm::BlockNumTranslate;
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                                               // slot 7
  void NewDevicesNotify() override;                                                            // slot 11
  bool BadBlocksReadNotify() override;                                                         // slot 12
  int BB_QueryStyle() override;                                                                // slot 28
  int BB_MarkQueryPage(int j, int blk, int& page, uint16_t* expect, uint16_t* mask) override;  // slot 30
  uint16_t BB_MarkAnalyzePageResult(int j, int blk, uint16_t* result) override;                // slot 31
  int BB_MarkGetNumPages(int blk) override;                                                    // slot 32
  bool BB_GetBadBlockInfo(uint8_t* map) override;                                              // slot 36

  // The physical block of logical block `logical` on DUT `dut` (NO_BLOCK: none).
  uint32_t MapGet(int dut, uint32_t logical) const;

 private:
  // Reads `len` bytes from image address `addr` into `buf` (page-wise: main bytes only), in the
  // device's byte stream (16-bit devices: byte pairs exchanged).
  void GetImageData(uint32_t addr, uint8_t* buf, uint32_t len, bool page_wise);
  uint32_t ImageLe32(uint32_t addr, bool page_wise);
  // The image address of logical block `blk` (553 "IM File Error.\n" beyond 32 bits).
  uint32_t BlockAddr(uint32_t blk) const;
  [[noreturn]] void ImError(uint16_t line) const;
  void EnableBlocks(uint32_t first, uint32_t end, bool on);
  void InitCodeData();
  void InitFsData();
  bool IsActive(int dut) const;
  bool FailDut(int dut);
  bool BadBlockOverNum(int dut, const IM_REGION_S& r) const;
  bool MakeLastGoodBlockTable(int dut);
  bool MakeBootRemapTable(int dut);
  bool MakeCodeRemapTable(int dut);
  bool MakeFsRemapTable(int dut);
  uint32_t TakeListed(int dut, uint32_t& cursor);
  void Assign(int dut, uint32_t logical, uint32_t phys);
  // The page patched for DUT `dut`, in stream order main area first; false: the image's page.
  bool BuildPage(int dut, uint32_t blk, uint32_t page, const uint8_t* img, uint8_t* out);
  void BuildSpacePage(int dut, uint8_t* p) const;
  void ConvertFormat(uint8_t* dst, const uint8_t* page) const;
  void SwapPairs(uint8_t* p, uint32_t n) const;
  int32_t RegionOf(uint32_t blk) const;

  // ---- IM file ----
  uint32_t m_boot_addr = 0, m_image_addr = 0, m_ctrl_addr = 0;
  std::vector<IM_REGION_S> m_boot;
  std::vector<IM_REGION_S> m_image;
  uint32_t m_codeImageCnt = 0;
  uint32_t m_fsImageCnt = 0;
  std::vector<uint32_t> m_ctrl;  // m_ctrlInfo.phyBlkIdx
  uint32_t m_normalCBRBlockCount = 0;
  uint32_t m_code_reserve = 0;  // code image 0's reserve (control-list entries)
  int32_t m_u_image = -1;
  bool m_b_image_last = false;
  std::vector<FS_REGION_S> m_fs;
  std::string m_remark = "REMARKED BLOCK";
  uint16_t m_remark_bi = 0x1234;

  // ---- Per DUT ----
  std::array<std::vector<uint32_t>, MAX_SOCKET_NUM> m_map;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_used;
  std::array<std::vector<uint32_t>, MAX_SOCKET_NUM> m_fs_bytes;
  std::array<std::vector<std::array<uint32_t, 3>>, MAX_SOCKET_NUM> m_boot_remap;
  std::array<std::vector<std::array<uint32_t, 3>>, MAX_SOCKET_NUM> m_code_remap;
  std::array<uint32_t, MAX_SOCKET_NUM> m_code_reserve_end{};  // page address
  std::array<uint32_t, MAX_SOCKET_NUM> m_ctrl_cursor{};
  std::array<std::vector<std::vector<uint8_t>>, MAX_SOCKET_NUM> m_region_buf;
  std::array<std::vector<uint8_t>, 2> m_check;  // the page-check maps (DUT bits per block)
  FsDutBuffers m_page_p;
  std::vector<uint8_t> m_common;
  std::vector<uint8_t> m_work;
};
