// The base of the MTK FDM schemes: code partitions mapped around bad blocks, then a file-system
// (FDM) area of regions of 256 physical blocks, each opening with a pattern (header) block, and
// the pages the phone's loader and FDM driver read (MtkFdmPages). A member scheme states its
// settings form, its setting names, which pages it writes and in which order, as data.
//
// FDM settings form ("MTK File Trans format", "MTK NAND FDM 4.5"), partitions 1..16, all
// required: "MTK Partition %d Start" (0xFFFFFFFF: unused), "... Size", "... CodeFlag" (1: code),
// the map flag (1: the partition has a block map and the tag "ENFB", 2: the tag "RESB") and,
// where the member has it, "... Max blocks". The first partition whose CodeFlag is 0 is the
// file-system partition: its Start opens the FS area on the same logical and physical block (none
// when it is unused or there is no such partition), its Size >> 8 is the number of regions R, and
// its FS count setting the number L of FS logical blocks; the placement values follow the
// pattern blocks in the image (logical block FS+L+R). The partitions before it are the code
// partitions; partitions after it are neither mapped nor listed. The FOTA-style form (the JNP
// members) is described in BBMgr_MTK_JNP_V306.h.
//
// Logical blocks: the code area below FS, the FS blocks FS .. FS+L-1, then the pattern block of
// region r at FS+L+r. Region r covers physical blocks P + 256r .. P + 256r + 255 (P the FS area's
// first physical block) and offers 244 blocks less its bad ones (never below 0). Each FS block
// has one LE32 placement value: the block goes to the region whose cumulative capacity first
// exceeds the value and takes that region's next good block after the pattern block (the region's
// first good block). A placement value at or beyond the area's capacity, or a region whose good
// blocks run out, fails the socket like too many bad blocks in the FS area. The FS area check
// counts the bad blocks of P .. P + 256R - 1. A code partition block that lands on or beyond P
// fails the socket ("FS Image start after ...").
//
// Checks before anything is written: a used Start at or beyond the device, a partition reaching
// beyond it, and an FS area beyond it raise 553 "Partition Address exceeds device size."; more
// file-system blocks than the regions offer (244 each) raise 553 "FS block count exceeds the FS
// area."; an image that does not hold the placement table raises 552. A logical block without a physical
// block on a socket (a gap between partitions, a region without a good block) is not programmed
// on that socket.
//
// All numbers in the pages are little-endian; on 16-bit devices the pages are written byte for
// byte as on 8-bit devices.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bbm/fs/FsDutBuffers.h"
#include "bbm/fs/MtkSpareCodes.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_MTK_FdmFamily : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kPartitions = 16;
  static constexpr uint32_t kRegionBlocks = 256;
  static constexpr uint32_t kRegionCapacity = 244;
  static constexpr uint32_t kRegionReserve = 12;
  static constexpr uint64_t kNoAddr = ~uint64_t{0};

  // The pages a member writes beside the image, in the order PageDataGet tests them.
  enum PAGE_E : uint32_t {
    PAGE_IMAGE,
    PAGE_RECORDS,     // block-0 records
    PAGE_HEADER,      // region header page
    PAGE_PARTITION,   // partition page
    PAGE_BLOCK_MAP,   // block-map pages of the mapped code partitions
    PAGE_FOTA_SUPER,  // FOTA super-block header
    PAGE_FOTA_SPACE,  // FOTA space page
    PAGE_FOTA_LIST,   // FOTA list page
    PAGE_EX_HEADER,   // the page holding the ex-header data (FOTA style, Feature set 1)
  };

  // What a member states.
  struct MTK_FDM_DESC_S {
    const char* file;       // source file name in raised errors
    const char* ctor_text;  // debug lines of construction and destruction
    const char* dtor_text;
    const char* map_flag_key;    // "MFlag" or "MRFlag" (of "MTK Partition %d ...")
    const char* max_blocks_key;  // "Max blocks", or null
    bool fs_count_from_max;      // L from Max blocks (else from the map flag)
    bool has_version_keys;       // reads "Version" and "Feature set"
    bool jnp;                    // the FOTA-style settings (see ReadJnpSettings)
    bool verbose;                // debug lines of every mapping step
    bool b_image_check;          // refuses a B-image before the last code partition
  };

  struct PARTITION_S {
    uint32_t start = NO_BLOCK;
    uint32_t size = 0;
    uint32_t code_flag = 0;
    uint32_t map_flag = 0;
    uint32_t max_blocks = 0;
    uint32_t attr = 0;  // FOTA style: the partition's attribute word
  };

  BBMgr_MTK_FdmFamily(const MTK_FDM_DESC_S& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MTK_FdmFamily() override;

  using BBMgr_Qualcomm::BlockNumTranslate;
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  bool IsPartitionUsed(uint32_t index) const { return m_part[index].start != NO_BLOCK; }
  bool HasFsArea() const { return m_fs_flag; }
  // The physical block of logical block `logical` on DUT `dut` (NO_BLOCK: none).
  uint32_t MapGet(int dut, uint32_t logical) const;

  // ---- Data ----
  const MTK_FDM_DESC_S& m_desc;
  std::array<PARTITION_S, kPartitions> m_part;
  uint32_t m_Codepart_num;
  uint32_t m_FS_Start;
  uint32_t m_region_num;
  uint32_t m_logical_blk_num;
  bool m_fs_flag;
  uint32_t m_version;           // "Version" (2: spare layout 2)
  uint32_t m_feature_set;       // "Feature set" (bit 0: partition page, else the FOTA pages)
  uint32_t m_fs_phys;           // first physical block of the FS area
  uint64_t m_place_addr;        // image byte address of the FS blocks' placement values
  uint64_t m_header_tmpl_addr;  // image page the region header pages start from (kNoAddr: their own)
  uint32_t m_records_blk;       // logical block whose page 0 holds the block-0 records
  uint32_t m_records_limit;     // record entries name logical blocks below this one
  uint32_t m_fota_blk;          // logical block of the FOTA pages (NO_BLOCK: none)
  uint32_t m_fota_page[3];      // pages of the super-block header, the space page, the list page
  uint32_t m_list_first;        // partition of the list page's first entry
  uint32_t m_list_count;        // the list page's count word
  uint32_t m_partitions;        // partitions read
  int32_t m_u_image;            // the U-image partition (-1: none)
  bool m_b_image_last;          // the last code partition is a B-image
  bool m_header_pages;          // the region header pages are written
  bool m_fs_area_check;         // the FS area's bad blocks are checked against its capacity
  uint32_t m_ex_header_blk;     // "Ex-Header Block"
  uint64_t m_ex_header_addr;    // "Ex-Header Addr" (kNoAddr: no ex-header data)
  mtk_spare::MtkSpareLayout m_spare;
  FsDutBuffers m_map_p;   // per DUT one u32 per device block
  FsDutBuffers m_page_p;  // per DUT one page with its spare
  std::array<std::vector<uint32_t>, MAX_SOCKET_NUM> m_BadBlksInRegion;

 protected:
  // The page kinds this member writes, in test order (PAGE_IMAGE ends the list).
  virtual const PAGE_E* PageOrder() const = 0;
  // The code area mapping of one DUT (plain skip by default). False: the DUT failed.
  virtual bool MapCodeArea(int dut);

  // The FOTA-style code area: the partitions from the first windowed one (index 2 on) placed by
  // their predecessors' windows, the blocks before it skip-mapped from `skip_from` on.
  void MapCodeWindows(int dut, uint32_t skip_from);
  // Skip-maps logical blocks [first, end) of DUT `dut` from physical block `phys` on.
  void SkipMapRange(int dut, uint32_t first, uint32_t end, uint32_t phys);
  void MapSet(int dut, uint32_t logical, uint32_t phys);
  uint32_t NextGood(int dut, uint32_t phys) const;
  // Fails DUT `dut` with an event-log line; true when no socket is left.
  bool FailDut(int dut, const std::string& line);
  // The FS area's bad-block limit check text.
  std::string FsAreaText(int dut, uint32_t bad) const;

 private:
  void ReadFdmSettings();
  void ReadJnpSettings();
  void SelectFdmBlocks();
  void SelectJnpBlocks();
  uint32_t ImageLe32(uint64_t addr, const char* what);
  bool MapBlocks();
  bool MapFsArea(int dut, const std::vector<uint32_t>& placement);
  bool CheckCodeArea(int dut);
  void ReadPlacement(std::vector<uint32_t>& placement);
  uint32_t FsAreaBad(int dut) const;
  int32_t FsAreaAllowed() const;
  // Which page logical block `blk`, page `page` is (and the region or partition it belongs to).
  PAGE_E PageKind(PAGE_E kind, uint32_t blk, uint32_t page, uint32_t* which) const;
  void BuildPage(PAGE_E kind, uint32_t which, uint32_t page, int dut, uint8_t* p);
  void BuildRecords(int dut, uint8_t* p) const;
  void BuildPartitionPage(int dut, uint8_t* p) const;
  void BuildMapPage(int dut, uint32_t part, uint32_t page, uint8_t* p) const;
  void BuildSpacePage(int dut, uint8_t* p) const;
  void BuildListPage(int dut, uint8_t* p) const;
  void BuildExHeader(int dut, uint8_t* ex);
  void ReadJnpFeatureSet1(uint32_t parts);
  uint32_t MapEntries() const { return m_page_size / 4; }
  // A little-endian word of the image; the FOTA-style schemes take a 16-bit device's image words
  // high byte first, so they read its bytes pairwise exchanged.
  uint32_t Le32Of(const uint8_t* p) const {
    if (m_desc.jnp && m_data_width == 16)
      return static_cast<uint32_t>(p[1]) | static_cast<uint32_t>(p[0]) << 8 |
             static_cast<uint32_t>(p[3]) << 16 | static_cast<uint32_t>(p[2]) << 24;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
};
