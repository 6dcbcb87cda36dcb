/*
 * Turns the image's logical blocks into physical blocks for each socket and rebuilds the pages
 * that record those positions. Initialize reads the partition settings in one of two forms, checks
 * them against the device and allocates the map and page buffers. Once the bad blocks are known,
 * BadBlocksReadNotify fills m_map_p through MapBlocks, code partitions first and the file system
 * second. BlockNumTranslate and PageDataGet rely on that map, so they must come later. A page that
 * PageKind recognises is copied from the image for each socket and patched by BuildPage.
 */
#include "bbm/fs/BBMgr_MTK_FdmFamily.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bus/ByteOrder.h"

namespace {
constexpr int kSectSelProgram = 1;
constexpr const char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";  // 31 characters
constexpr uint32_t kRecords = 8;
constexpr uint32_t kRecordBytes = 64;
constexpr uint32_t kSpaceSumAt = 268;

// "MTK Partition <n> <what>".
std::string Key(uint32_t n, const char* what) {
  char text[64];
  std::snprintf(text, sizeof text, "MTK Partition %d %s", static_cast<int>(n), what);
  return text;
}
}  // namespace

BBMgr_MTK_FdmFamily::BBMgr_MTK_FdmFamily(const MTK_FDM_DESC_S& desc, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_desc(desc),
      m_part{},
      m_Codepart_num(0),
      m_FS_Start(dev_blocks),
      m_region_num(0),
      m_logical_blk_num(0),
      m_fs_flag(false),
      m_version(0),
      m_feature_set(0),
      m_fs_phys(dev_blocks),
      m_place_addr(0),
      m_header_tmpl_addr(kNoAddr),
      m_records_blk(0),
      m_records_limit(0),
      m_fota_blk(NO_BLOCK),
      m_fota_page{0, 1, 2},
      m_list_first(2),
      m_list_count(0),
      m_partitions(kPartitions),
      m_u_image(-1),
      m_b_image_last(false),
      m_header_pages(true),
      m_fs_area_check(true),
      m_ex_header_blk(0),
      m_ex_header_addr(kNoAddr) {
  fc_printf("%s", m_desc.ctor_text);
}

BBMgr_MTK_FdmFamily::~BBMgr_MTK_FdmFamily() {
  fc_printf("%s", m_desc.dtor_text);
}

// Clears partitions, flags and addresses first, so a second call does not inherit them from the
// first. The order matters: the settings give the region count that sizes m_BadBlksInRegion and
// the blocks that the Select methods mark, and SectorSelApply comes after the marks are made.
void BBMgr_MTK_FdmFamily::Initialize() {
  BBMgr_Qualcomm::Initialize();
  const char* file = m_desc.file;
  m_part.fill(PARTITION_S{});
  m_Codepart_num = kPartitions;
  m_FS_Start = m_dev_blocks;
  m_fs_flag = false;
  m_region_num = 0;
  m_logical_blk_num = 0;
  m_header_tmpl_addr = kNoAddr;
  m_fota_blk = NO_BLOCK;
  m_u_image = -1;
  m_b_image_last = false;
  m_header_pages = true;
  m_fs_area_check = true;
  m_ex_header_addr = kNoAddr;
  if (m_desc.jnp) {
    ReadJnpSettings();
  } else {
    ReadFdmSettings();
  }
  fc_printf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
            static_cast<int>(m_region_num), static_cast<int>(m_logical_blk_num),
            static_cast<int>(m_Codepart_num));
  // The file system must fit twice: physically as whole regions from m_fs_phys, and logically as
  // its blocks plus one header block per region from m_FS_Start. The sums are 64-bit so that large
  // settings cannot wrap round and pass.
  if (m_fs_flag && (uint64_t{m_fs_phys} + uint64_t{kRegionBlocks} * m_region_num > m_dev_blocks ||
                    uint64_t{m_FS_Start} + m_logical_blk_num + m_region_num > m_dev_blocks))
    Raise(EXC_PARAMETER, __LINE__, file, "Partition Address exceeds device size.");
  // More file-system blocks than the regions offer would leave every socket a negative number of
  // bad blocks allowed in the area, so each would fail whatever its bad blocks.
  if (m_fs_flag && uint64_t{m_logical_blk_num} > uint64_t{m_region_num} * kRegionCapacity)
    Raise(EXC_PARAMETER, __LINE__, file, "FS block count exceeds the FS area.");

  m_spare.main_bytes = m_mainarea_sz_bytes;
  m_spare.spare_bytes = m_spare_sz_bytes;
  m_spare.version = m_version == 2 ? 2 : 1;
  m_spare.header_sectors = m_desc.jnp ? 4 : 2;
  m_spare.header_value = true;
  if (m_spare_sz_bytes < m_spare.SpareNeeded())
    Raise(EXC_PARAMETER, __LINE__, file, "Spare area too small for the MTK spare layout.");

  if (!m_map_p.Obtain(m_flashapi_p, m_dev_blocks * 4, 0xFF) ||
      !m_page_p.Obtain(m_flashapi_p, m_page_sz_bytes, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, file, "Malloc is not successful.");
  for (auto& v : m_BadBlksInRegion) v.assign(m_region_num, 0);

  if (m_desc.jnp) {
    SelectJnpBlocks();
  } else {
    SelectFdmBlocks();
  }
  m_flashapi_p->SectorSelApply();
}

void BBMgr_MTK_FdmFamily::ReadFdmSettings() {
  const char* file = m_desc.file;
  m_partitions = kPartitions;
  for (uint32_t i = 0; i < kPartitions; ++i) {
    PARTITION_S& p = m_part[i];
    // Keys are numbered from 1 here, so m_part[0] is "MTK Partition 1"; ReadJnpSettings numbers
    // them from 0.
    SFValueGetPrivate(Key(i + 1, "Start").c_str(), &p.start, __LINE__, file);
    SFValueGetPrivate(Key(i + 1, "Size").c_str(), &p.size, __LINE__, file);
    SFValueGetPrivate(Key(i + 1, "CodeFlag").c_str(), &p.code_flag, __LINE__, file);
    SFValueGetPrivate(Key(i + 1, m_desc.map_flag_key).c_str(), &p.map_flag, __LINE__, file);
    if (m_desc.max_blocks_key != nullptr)
      SFValueGetPrivate(Key(i + 1, m_desc.max_blocks_key).c_str(), &p.max_blocks, __LINE__, file);
    if (p.start != NO_BLOCK && (p.start >= m_dev_blocks || uint64_t{p.start} + p.size > m_dev_blocks))
      Raise(EXC_PARAMETER, __LINE__, file, "Partition Address exceeds device size.");
  }
  if (m_desc.has_version_keys) {
    SFValueGetPrivate("Version", &m_version, __LINE__, file);
    SFValueGetPrivate("Feature set", &m_feature_set, __LINE__, file);
  }
  // The file-system partition: the first that is not code.
  for (uint32_t i = 0; i < kPartitions; ++i) {
    // The search ends at the first zero CodeFlag even if that partition is unused; m_fs_flag then
    // stays false, and later partitions count neither as code nor as file system.
    if (m_part[i].code_flag != 0) continue;
    m_Codepart_num = i;
    if (IsPartitionUsed(i)) {
      m_fs_flag = true;
      m_FS_Start = m_part[i].start;
      // One region per 256 blocks with the remainder dropped: a size of 1,100 gives 4 regions.
      m_region_num = m_part[i].size >> 8;
      m_logical_blk_num = m_desc.fs_count_from_max ? m_part[i].max_blocks : m_part[i].map_flag;
    }
    break;
  }
  m_fs_phys = m_FS_Start;
  // In the image the placement table follows the logical blocks and the region header blocks. With
  // m_FS_Start 300, 900 logical blocks and 4 regions it begins at image block 1,204.
  m_place_addr =
      uint64_t{m_page_sz_bytes} * m_pages_per_blk * (m_FS_Start + m_logical_blk_num + m_region_num);
  m_records_blk = 0;
  m_records_limit = m_part[0].size;
  if (m_desc.has_version_keys && (m_feature_set & 1u) == 0 && IsPartitionUsed(1))
    m_fota_blk = m_part[1].start;
  m_fota_page[0] = 0;
  m_fota_page[1] = 1;
  m_fota_page[2] = 2;
  m_list_first = 2;
  m_list_count = m_Codepart_num - 2;
}

// Selects the blocks whose pages PageDataGet may rebuild, then clears the ranges on both sides of
// the file system. Without a file system no range is cleared.
void BBMgr_MTK_FdmFamily::SelectFdmBlocks() {
  // The blocks the pages go into are programmed; the gaps are not.
  for (uint32_t i = 0; i < m_Codepart_num; ++i) {
    if (IsPartitionUsed(i)) m_flashapi_p->SectorSelSet(kSectSelProgram, m_part[i].start, true);
  }
  if (m_fs_flag) {
    for (uint32_t r = 0; r < m_region_num; ++r)
      m_flashapi_p->SectorSelSet(kSectSelProgram, m_FS_Start + m_logical_blk_num + r, true);
    uint32_t nBlk = 0;
    for (uint32_t i = m_Codepart_num; i-- > 0;) {
      if (!IsPartitionUsed(i)) continue;
      nBlk = m_part[i].start + m_part[i].size;
      break;
    }
    fc_printf("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(nBlk), static_cast<int>(m_FS_Start));
    for (uint32_t b = nBlk; b < m_FS_Start; ++b) m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
    // The placement table starts at this block of the image, so deselecting from here on keeps it
    // from being programmed.
    nBlk = m_FS_Start + m_logical_blk_num + m_region_num;
    fc_printf("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(nBlk), static_cast<int>(m_dev_blocks));
    for (uint32_t b = nBlk; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
  }
}

uint32_t BBMgr_MTK_FdmFamily::ImageLe32(uint64_t addr, const char* what) {
  void* buf = nullptr;
  const uint32_t got =
      addr + 4 > 0xFFFFFFFFu ? 0 : m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &buf, 4);
  if (got < 4 || buf == nullptr)
    Raise(EXC_ALG_FAULT, __LINE__, m_desc.file,
          TextFormat("Image Error: %s is not in the image.", what).c_str());
  return Le32Of(static_cast<const uint8_t*>(buf));
}

void BBMgr_MTK_FdmFamily::ReadJnpSettings() {
  const char* file = m_desc.file;
  uint32_t fmd = 0x400;
  uint32_t ecc = 1;
  uint32_t features = 0;
  uint32_t parts = 0;
  m_flashapi_p->SFValueGet("FMD Version", &fmd);
  m_flashapi_p->SFValueGet("ECC Version", &ecc);
  m_flashapi_p->SFValueGet("Feature set", &features);
  m_flashapi_p->SFValueGet("Max Partitions", &parts);
  if (fmd == 0x500) Raise(EXC_PARAMETER, __LINE__, file, "FMD 5 layout is not supported.");
  m_version = ecc == 2 ? 2 : 1;
  m_feature_set = features;
  // The low two bits choose the layout: 1 takes the file system from a partition attribute, 2 and
  // 3 from the settings. A feature set of 0x7 gives 3; 0x4 gives 0 and is refused.
  const uint32_t variant = features & 3u;
  if (variant == 0)
    Raise(EXC_PARAMETER, __LINE__, file,
          TextFormat("Feature set %u is not supported.", static_cast<unsigned>(variant)).c_str());
  if (parts == 0) Raise(EXC_PARAMETER, __LINE__, file, "Image Error: Number of Partitions set to 0.");
  if (parts > kPartitions)
    Raise(EXC_PARAMETER, __LINE__, file, "Image Error: Number of Partitions exceeds 16.");
  m_partitions = parts;
  for (uint32_t k = 0; k < parts; ++k) {
    PARTITION_S& p = m_part[k];
    uint32_t attr = 0;
    SFValueGetPrivate(Key(k, "Start").c_str(), &p.start, __LINE__, file);
    SFValueGetPrivate(Key(k, "Size").c_str(), &p.size, __LINE__, file);
    m_flashapi_p->SFValueGet(Key(k, "Attribute").c_str(), &attr);
    m_flashapi_p->SFValueGet(Key(k, "Max Blks").c_str(), &p.max_blocks);
    p.code_flag = 1;
    p.attr = attr;
    // Bit 0 wins over bit 1: attributes 1 and 3 give map flag 1, 2 gives 2, and 4 gives 0.
    // PageKind matches block map pages only for flag 1.
    p.map_flag = (attr & 1u) != 0 ? 1 : (attr & 2u) != 0 ? 2 : 0;
    if (p.start >= m_dev_blocks || uint64_t{p.start} + p.size > m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, file, "Partition Address exceeds device size.");
  }
  m_Codepart_num = parts;
  uint32_t fs_start = NO_BLOCK;
  if (variant == 1) {
    ReadJnpFeatureSet1(parts);
    if (m_Codepart_num < parts) fs_start = m_part[m_Codepart_num].start;
  } else {
    m_flashapi_p->SFValueGet("FielSystem Start Block", &fs_start);
  }
  m_fs_phys = m_dev_blocks;
  if (fs_start != NO_BLOCK) {
    if (fs_start >= m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, file, "Partition Address exceeds device size.");
    m_fs_flag = true;
    m_FS_Start = fs_start;
    // m_FS_Start is the position in the image and m_fs_phys the one in the device; they are equal
    // unless the setting read below moves the physical start.
    m_fs_phys = fs_start;
    uint32_t fs_blocks = 0;
    uint32_t map_table = 0;
    m_flashapi_p->SFValueGet("FielSystem Start Physical Block", &m_fs_phys);
    m_flashapi_p->SFValueGet("FileSystem Physical number of Blocks", &fs_blocks);
    SFValueGetPrivate("Map Table Offset", &map_table, __LINE__, file);
    m_region_num = fs_blocks >> 8;
    if (m_fs_phys >= m_dev_blocks ||
        uint64_t{m_fs_phys} + uint64_t{kRegionBlocks} * m_region_num > m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, file, "Partition Address exceeds device size.");
    m_logical_blk_num = ImageLe32(map_table, "the FS map table");
    if (uint64_t{m_logical_blk_num} > uint64_t{m_region_num} * kRegionCapacity)
      Raise(EXC_ALG_FAULT, __LINE__, file, "Image Error: the FS block count exceeds the FS area.");
    m_place_addr = uint64_t{map_table} + 4;
    if (map_table < m_page_sz_bytes)
      Raise(EXC_ALG_FAULT, __LINE__, file, "Image Error: the FS header page is not in the image.");
    // The header template is the page just before the one holding the table. With 2,112-byte pages
    // and a table at 21,120 (page 10), it starts at page 9, byte 19,008. The check above keeps the
    // page number from wrapping below zero.
    m_header_tmpl_addr = (uint64_t{map_table} / m_page_sz_bytes - 1) * m_page_sz_bytes;
  }
  m_records_blk = m_part[0].start;
  m_records_limit = parts > 1 ? m_part[1].start : m_part[0].start + m_part[0].size;
  m_fota_blk = parts > 1 ? m_part[1].start : NO_BLOCK;
  m_fota_page[0] = 0;
  m_fota_page[1] = 1;
  // Feature set 3 moves the list to the last page of the block and starts it one partition
  // earlier: with 6 code partitions the count is 5, against 4 for feature set 2.
  m_fota_page[2] = variant == 3 ? m_pages_per_blk - 1 : 2;
  m_list_first = variant == 3 ? 1 : 2;
  m_list_count = m_Codepart_num - m_list_first;
  // For feature set 1 the count leaves out a closing B-image and the U-image: 7 code partitions
  // with both give 7 - 2 - 2 = 3.
  if (variant == 1) m_list_count -= (m_b_image_last ? 1 : 0) + (m_u_image >= 0 ? 1 : 0);
  if (m_desc.verbose) {
    fc_printf("m_FS_Start = %d, m_fs_phys = %d, m_partitions = %d, m_feature_set = 0x%X\n",
              static_cast<int>(m_FS_Start), static_cast<int>(m_fs_phys), static_cast<int>(m_partitions),
              static_cast<unsigned>(m_feature_set));
  }
}

// Feature set 1: the first partition with attribute 0x4 is the file-system partition and ends
// the code partitions; B-image (0x80) and U-image (0x10) rules; the ex-header data.
void BBMgr_MTK_FdmFamily::ReadJnpFeatureSet1(uint32_t parts) {
  const char* file = m_desc.file;
  m_Codepart_num = parts;
  for (uint32_t k = 0; k < parts; ++k) {
    if ((m_part[k].attr & 0x4u) == 0) continue;
    m_Codepart_num = k;
    m_part[k].code_flag = 0;
    break;
  }
  // The region header pages then come unchanged from the image, and BadBlocksReadNotify skips the
  // area count; a shortage of good blocks is still caught in MapFsArea.
  m_header_pages = false;
  m_fs_area_check = false;
  const uint32_t code = m_Codepart_num;
  m_b_image_last = code > 0 && (m_part[code - 1].attr & 0x80u) != 0;
  for (uint32_t k = 0; k < code; ++k) {
    if (m_desc.b_image_check && (m_part[k].attr & 0x80u) != 0 && k + 1 != code)
      Raise(EXC_PARAMETER, __LINE__, file, "B-Image is not the last code image");
    if ((m_part[k].attr & 0x10u) == 0) continue;
    // A U-image is accepted only when the last code partition is a B-image. If several partitions
    // carry 0x10, the highest index is kept, and BuildListPage skips that one.
    if (!m_b_image_last) Raise(EXC_PARAMETER, __LINE__, file, "U-Image is not the last code image");
    m_u_image = static_cast<int32_t>(k);
  }
  uint32_t addr = NO_BLOCK;
  m_flashapi_p->SFValueGet("Ex-Header Block", &m_ex_header_blk);
  m_flashapi_p->SFValueGet("Ex-Header Addr", &addr);
  if (addr == NO_BLOCK) return;
  // The 128 bytes lie in one page's main area of the image.
  const uint32_t in_page = addr % m_page_sz_bytes;
  // BuildExHeader reads partition index 1, hence the need for two partitions. With a 2,048-byte
  // main area the data may start at byte 1,920 at the latest.
  if (in_page + 128 > m_mainarea_sz_bytes || parts < 2)
    Raise(EXC_ALG_FAULT, __LINE__, file, "Image Error: the ex-header data are not in one page.");
  m_ex_header_addr = addr;
}

// Deselects the blocks before the first partition, the gaps up to each following start and, with a
// file system, the tail behind its header blocks. The first block of each partition is selected
// for its computed pages.
void BBMgr_MTK_FdmFamily::SelectJnpBlocks() {
  for (uint32_t b = 0; b < m_part[0].start; ++b) m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
  for (uint32_t k = 0; k < m_partitions; ++k) {
    const PARTITION_S& p = m_part[k];
    m_flashapi_p->SectorSelSet(kSectSelProgram, p.start, true);
    const uint32_t end = p.start + p.size;
    const uint32_t next = k + 1 < m_partitions ? m_part[k + 1].start : m_fs_flag ? m_FS_Start : end;
    for (uint32_t b = end; b < next; ++b) m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
  }
  if (!m_fs_flag) return;
  for (uint32_t r = 0; r < m_region_num; ++r)
    m_flashapi_p->SectorSelSet(kSectSelProgram, m_FS_Start + m_logical_blk_num + r, true);
  for (uint32_t b = m_FS_Start + m_logical_blk_num + m_region_num; b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
}

uint32_t BBMgr_MTK_FdmFamily::NumBlocksProgGet() {
  return m_dev_blocks - m_blk_bad_max;
}

uint32_t BBMgr_MTK_FdmFamily::MapGet(int dut, uint32_t logical) const {
  if (!m_map_p.Held() || logical >= m_dev_blocks) return NO_BLOCK;
  return plat::LoadLe32(m_map_p[dut] + 4 * static_cast<size_t>(logical));
}

void BBMgr_MTK_FdmFamily::MapSet(int dut, uint32_t logical, uint32_t phys) {
  if (logical < m_dev_blocks) plat::StoreLe32(m_map_p[dut] + 4 * static_cast<size_t>(logical), phys);
}

void BBMgr_MTK_FdmFamily::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    phys[d] = MapGet(d, logical);
    if (phys[d] == NO_BLOCK) fc_printf("unused %d blk in %d has called\n", static_cast<int>(logical), d);
  }
}

uint32_t BBMgr_MTK_FdmFamily::NextGood(int dut, uint32_t phys) const {
  while (phys < m_dev_blocks && IsListedBad(dut, phys)) ++phys;
  return phys < m_dev_blocks ? phys : NO_BLOCK;
}

// Gives logical blocks first to end - 1 the successive good blocks from phys on. With only block 1
// bad, logical 0, 1, 2 from phys 0 become 0, 2, 3. Once the device is used up, the rest of the
// range gets NO_BLOCK.
void BBMgr_MTK_FdmFamily::SkipMapRange(int dut, uint32_t first, uint32_t end, uint32_t phys) {
  for (uint32_t l = first; l < end; ++l) {
    phys = phys == NO_BLOCK ? NO_BLOCK : NextGood(dut, phys);
    MapSet(dut, l, phys);
    if (phys != NO_BLOCK) ++phys;
  }
}

bool BBMgr_MTK_FdmFamily::MapCodeArea(int dut) {
  if (!m_desc.jnp) {
    SkipMapRange(dut, 0, m_FS_Start, 0);
    return true;
  }
  const uint32_t first = m_part[0].start;
  if ((m_feature_set & 3u) == 3) {
    // Feature set 3: the code area from the first partition's start is placed from block 0 on.
    SkipMapRange(dut, first, std::min(m_FS_Start, m_dev_blocks), 0);
  } else {
    MapCodeWindows(dut, 0);
  }
  if (m_desc.verbose) {
    for (uint32_t l = first; l < m_FS_Start && l < m_dev_blocks; ++l)
      fc_printf("code blk %d ==> %d on DUT%d\n", static_cast<int>(l), static_cast<int>(MapGet(dut, l)), dut);
  }
  return true;
}

// Skip-maps one run up to the first windowed partition m, then places each partition from m on by
// its nearest used predecessor. The loop must go upwards, since it reads the predecessor's map
// entries. If there is no windowed partition, or m is unused, the run goes on to m_FS_Start.
void BBMgr_MTK_FdmFamily::MapCodeWindows(int dut, uint32_t skip_from) {
  // n: the first partition from index 2 on that is not code; m: the first windowed one before it.
  uint32_t n = 2;
  while (n < m_partitions && m_part[n].code_flag == 1) ++n;
  uint32_t m = 2;
  while (m < n && m_part[m].max_blocks == 0) ++m;
  const uint32_t skip_end = m < n && IsPartitionUsed(m) ? std::min(m_part[m].start, m_FS_Start) : m_FS_Start;
  SkipMapRange(dut, 0, std::min(skip_end, m_dev_blocks), skip_from);
  for (uint32_t j = m; j < n; ++j) {
    if (!IsPartitionUsed(j)) continue;
    uint32_t pred = j - 1;
    while (pred > 0 && !IsPartitionUsed(pred)) --pred;
    const PARTITION_S& pp = m_part[pred];
    uint32_t phys = NO_BLOCK;
    if (IsPartitionUsed(pred)) {
      const uint32_t pstart = MapGet(dut, pp.start);
      const uint32_t plast = pp.size != 0 ? MapGet(dut, pp.start + pp.size - 1) : pstart;
      // A window fixes the next start whatever bad blocks lie inside it: physical start 10 and
      // max_blocks 20 give 30. Without a window the predecessor's last block counts, so 17 gives
      // 18.
      if (pp.max_blocks != 0) {
        phys = pstart == NO_BLOCK ? NO_BLOCK : pstart + pp.max_blocks;
      } else {
        phys = plast == NO_BLOCK ? NO_BLOCK : plast + 1;
      }
    }
    if (phys != NO_BLOCK && phys >= m_dev_blocks) phys = NO_BLOCK;
    SkipMapRange(dut, m_part[j].start, m_part[j].start + m_part[j].size, phys);
  }
}

// Logs the line and fails one socket by its mask bit (index 2 gives 4). True means
// SocketFailReport returned 0: BadBlocksReadNotify then stops, while the mapping methods ignore
// the result and give up on this socket only.
bool BBMgr_MTK_FdmFamily::FailDut(int dut, const std::string& line) {
  m_flashapi_p->EvtLogPost(line.c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) == 0;
}

uint32_t BBMgr_MTK_FdmFamily::FsAreaBad(int dut) const {
  const uint32_t end = m_fs_phys + kRegionBlocks * m_region_num;
  uint32_t n = 0;
  const uint32_t listed = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  for (uint32_t k = 0; k < listed; ++k) {
    const uint32_t b = m_bad_blk_list_p[dut][k].block;
    if (b >= m_fs_phys && b < end) ++n;
  }
  return n;
}

int32_t BBMgr_MTK_FdmFamily::FsAreaAllowed() const {
  return static_cast<int32_t>(m_region_num * kRegionCapacity) - static_cast<int32_t>(m_logical_blk_num);
}

std::string BBMgr_MTK_FdmFamily::FsAreaText(int dut, uint32_t bad) const {
  return TextFormat("Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                    static_cast<int>(bad), static_cast<int>(SocketNumChange(static_cast<uint32_t>(dut) + 1)),
                    static_cast<int>(FsAreaAllowed()));
}

// A socket over the device limit is not tested for the file-system area as well. When FailDut
// gives false the loop goes on, and MapBlocks later tries every socket, reported ones included.
bool BBMgr_MTK_FdmFamily::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint32_t socket = SocketNumChange(static_cast<uint32_t>(d) + 1);
    if (m_bad_blk_found[d] > m_blk_bad_max) {
      if (FailDut(d, TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                static_cast<int>(m_bad_blk_found[d]), static_cast<int>(socket),
                                static_cast<int>(m_blk_bad_max))))
        return true;
    } else if (m_fs_flag && m_fs_area_check) {
      const uint32_t bad = FsAreaBad(d);
      if (static_cast<int64_t>(bad) > FsAreaAllowed() && FailDut(d, FsAreaText(d, bad))) return true;
    }
  }
  return MapBlocks();
}

// Loads one little-endian position per logical block, counted over the usable blocks of all
// regions. The table is shared by the sockets; MapFsArea applies each socket's bad blocks to it.
// With no logical blocks the image is not read.
void BBMgr_MTK_FdmFamily::ReadPlacement(std::vector<uint32_t>& placement) {
  placement.assign(m_logical_blk_num, 0);
  if (m_logical_blk_num == 0) return;
  const uint64_t at = m_place_addr;
  const uint64_t bytes = uint64_t{m_logical_blk_num} * 4;
  void* buf = nullptr;
  const uint32_t got = at + bytes > 0xFFFFFFFFu ? 0
                                                : m_flashapi_p->ImageBufGet(static_cast<uint32_t>(at), &buf,
                                                                            static_cast<uint32_t>(bytes));
  if (got < bytes || buf == nullptr)
    Raise(EXC_ALG_FAULT, __LINE__, m_desc.file, "Image Error: the FS placement table is not in the image.");
  const auto* p = static_cast<const uint8_t*>(buf);
  for (uint32_t k = 0; k < m_logical_blk_num; ++k) placement[k] = Le32Of(p + 4 * static_cast<size_t>(k));
}

// Bad blocks push code upwards, and it must not reach the file system. With m_fs_phys 300, a
// skip-mapped partition whose last block is logical 299 lands on 300 after one bad block and fails
// the socket. Unmapped entries are passed over.
bool BBMgr_MTK_FdmFamily::CheckCodeArea(int dut) {
  if (!m_fs_flag) return true;
  for (uint32_t i = 0; i < m_Codepart_num; ++i) {
    if (!IsPartitionUsed(i)) continue;
    for (uint32_t l = m_part[i].start; l < m_part[i].start + m_part[i].size; ++l) {
      const uint32_t p = MapGet(dut, l);
      if (p == NO_BLOCK || p < m_fs_phys) continue;
      const std::string line =
          TextFormat("FS Image start after %d, on DUT%d, currently %d \n", static_cast<int>(m_fs_phys),
                     static_cast<int>(SocketNumChange(static_cast<uint32_t>(dut) + 1)), static_cast<int>(p));
      FailDut(dut, line);
      return false;
    }
  }
  return true;
}

// Counts each region's bad blocks and usable capacity, reserves its first good block for the
// header page, then hands out the following good blocks in placement order. The table value
// selects only the region; the place within it comes from how many blocks that region has already
// received.
bool BBMgr_MTK_FdmFamily::MapFsArea(int dut, const std::vector<uint32_t>& placement) {
  const uint32_t R = m_region_num;
  std::vector<uint32_t> cumulative(R);
  std::vector<uint32_t> used(R, 0);
  uint32_t total = 0;
  for (uint32_t r = 0; r < R; ++r) {
    const uint32_t first = m_fs_phys + kRegionBlocks * r;
    uint32_t bad = 0;
    for (uint32_t b = first; b < first + kRegionBlocks; ++b) bad += IsListedBad(dut, b) ? 1 : 0;
    // Kept for BuildPage, which writes it into the region's header page, so MapBlocks must run
    // before those pages are asked for.
    m_BadBlksInRegion[dut][r] = bad;
    fc_printf("m_BadBlksInRegion[%d][%d] = %d\n", dut, static_cast<int>(r), static_cast<int>(bad));
    total += bad < kRegionCapacity ? kRegionCapacity - bad : 0;
    cumulative[r] = total;
  }
  // The n-th good block (0 = first) of region r, NO_BLOCK when it has fewer.
  auto nth_good = [&](uint32_t r, uint32_t n) {
    const uint32_t first = m_fs_phys + kRegionBlocks * r;
    for (uint32_t b = first; b < first + kRegionBlocks; ++b) {
      if (IsListedBad(dut, b)) continue;
      if (n-- == 0) return b;
    }
    return NO_BLOCK;
  };
  for (uint32_t r = 0; r < R; ++r) {
    const uint32_t pattern = nth_good(r, 0);
    fc_printf("Make Pattern blk %d ==> %d\n", static_cast<int>(m_FS_Start + m_logical_blk_num + r),
              static_cast<int>(pattern));
    MapSet(dut, m_FS_Start + m_logical_blk_num + r, pattern);
  }
  for (uint32_t k = 0; k < m_logical_blk_num; ++k) {
    const uint32_t v = placement[k];
    // upper_bound finds the first region whose running total exceeds v. With totals 5, 5, 9 the
    // values 0 to 4 go to region 0 and 5 to 8 to region 2, as region 1 has no capacity; 9 gives R
    // and fails the socket.
    const uint32_t r =
        static_cast<uint32_t>(std::upper_bound(cumulative.begin(), cumulative.end(), v) - cumulative.begin());
    // The count is raised before the call because good block 0 holds the header: in a region from
    // block 300 with only 300 bad, the header is at 301 and the first data block at 302.
    const uint32_t phys = r < R ? nth_good(r, ++used[r]) : NO_BLOCK;
    if (phys == NO_BLOCK) {
      FailDut(dut, FsAreaText(dut, FsAreaBad(dut)));
      return false;
    }
    MapSet(dut, m_FS_Start + k, phys);
  }
  return true;
}

bool BBMgr_MTK_FdmFamily::MapBlocks() {
  if (!m_map_p.Held()) return true;  // not initialised
  std::vector<uint32_t> placement;
  if (m_fs_flag) ReadPlacement(placement);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    // Clearing first removes the entries of an earlier run. A socket whose code area fails keeps
    // its code entries but gets no file-system map, and the others go on.
    std::memset(m_map_p[d], 0xFF, m_map_p.Bytes());
    if (!MapCodeArea(d) || !CheckCodeArea(d)) continue;
    if (m_fs_flag) MapFsArea(d, placement);
  }
  return false;
}

// Tests one candidate kind against an image position and gives it back on a match, else
// PAGE_IMAGE. On a match, which holds the region index for a header page and the partition index
// for a block map.
BBMgr_MTK_FdmFamily::PAGE_E BBMgr_MTK_FdmFamily::PageKind(PAGE_E kind, uint32_t blk, uint32_t page,
                                                          uint32_t* which) const {
  const uint32_t last = m_pages_per_blk - 1;
  switch (kind) {
    case PAGE_RECORDS:
      return blk == m_records_blk && page == 0 ? kind : PAGE_IMAGE;
    case PAGE_HEADER:
      // The lower bound on blk must be tested before the subtraction, which is unsigned and would
      // wrap for smaller blocks.
      if (!m_fs_flag || !m_header_pages || page != 0 || blk < m_FS_Start + m_logical_blk_num)
        return PAGE_IMAGE;
      *which = blk - m_FS_Start - m_logical_blk_num;
      return *which < m_region_num ? kind : PAGE_IMAGE;
    case PAGE_PARTITION:
      return IsPartitionUsed(1) && blk == m_part[1].start && page == last ? kind : PAGE_IMAGE;
    case PAGE_BLOCK_MAP:
      for (uint32_t i = 0; i < m_Codepart_num; ++i) {
        const PARTITION_S& p = m_part[i];
        if (!IsPartitionUsed(i) || p.code_flag != 1 || p.map_flag != 1 || blk != p.start) continue;
        // A partition uses as many map pages as its size needs: at 512 entries a page, size 600
        // matches pages 0 and 1, while page 2 would start at entry 1,024.
        if (uint64_t{page} * MapEntries() >= p.size) continue;
        *which = i;
        return kind;
      }
      return PAGE_IMAGE;
    case PAGE_FOTA_SUPER:
    case PAGE_FOTA_SPACE:
    case PAGE_FOTA_LIST: {
      // The subtraction needs the three FOTA kinds to be consecutive enumerators in the order of
      // m_fota_page.
      const uint32_t want = m_fota_page[kind - PAGE_FOTA_SUPER];
      return m_fota_blk != NO_BLOCK && blk == m_fota_blk && page == want ? kind : PAGE_IMAGE;
    }
    case PAGE_EX_HEADER: {
      if (m_ex_header_addr == kNoAddr) return PAGE_IMAGE;
      const uint64_t at =
          uint64_t{blk} * m_pages_per_blk * m_page_sz_bytes + uint64_t{page} * m_page_sz_bytes;
      return m_ex_header_addr >= at && m_ex_header_addr < at + m_page_sz_bytes ? kind : PAGE_IMAGE;
    }
    case PAGE_IMAGE:
      break;
  }
  return PAGE_IMAGE;
}

void BBMgr_MTK_FdmFamily::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, ipi);
  PAGE_E kind = PAGE_IMAGE;
  uint32_t which = 0;
  for (const PAGE_E* k = PageOrder(); *k != PAGE_IMAGE && kind == PAGE_IMAGE; ++k)
    kind = PageKind(*k, blk, page, &which);
  if (kind == PAGE_IMAGE || !m_page_p.Held()) return;
  // Taken before the loop, which overwrites data[0] with the first socket's own page.
  const uint8_t* image = data[0];
  if (kind == PAGE_HEADER && m_header_tmpl_addr != kNoAddr) {
    void* tmpl = nullptr;
    const uint32_t got =
        m_header_tmpl_addr + m_page_sz_bytes > 0xFFFFFFFFu
            ? 0
            : m_flashapi_p->ImageBufGet(static_cast<uint32_t>(m_header_tmpl_addr), &tmpl, m_page_sz_bytes);
    if (got < m_page_sz_bytes || tmpl == nullptr)
      Raise(EXC_ALG_FAULT, __LINE__, m_desc.file, "Image Error: the FS header page is not in the image.");
    image = static_cast<const uint8_t*>(tmpl);
  }
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* p = m_page_p[d];
    std::memcpy(p, image, m_page_sz_bytes);
    BuildPage(kind, which, page, d, p);
    data[d] = p;
  }
}

void BBMgr_MTK_FdmFamily::BuildPage(PAGE_E kind, uint32_t which, uint32_t page, int dut, uint8_t* p) {
  switch (kind) {
    case PAGE_RECORDS:
      BuildRecords(dut, p);
      if (m_ex_header_addr != kNoAddr) {
        // The ex-header data are folded into record bytes 24..27.
        uint8_t ex[128];
        BuildExHeader(dut, ex);
        for (uint32_t r = 0; r < kRecords; ++r) {
          // The ex-header's 32 words are XORed into the value the image already has there, so it
          // is adjusted, not replaced. They come from BuildExHeader, as does the ex-header page,
          // so both carry the same block numbers.
          uint32_t v = plat::LoadLe32(p + kRecordBytes * r + 24);
          for (uint32_t w = 0; w < 32; ++w) v ^= plat::LoadLe32(ex + 4 * w);
          plat::StoreLe32(p + kRecordBytes * r + 24, v);
        }
      }
      mtk_spare::SetSpare(m_spare, p, false, 0);
      break;
    case PAGE_EX_HEADER:
      BuildExHeader(dut, p + m_ex_header_addr % m_page_sz_bytes);
      mtk_spare::SetSpare(m_spare, p, false, 0);
      break;
    case PAGE_HEADER: {
      // The region's bad blocks plus kRegionReserve; the two places in the data and the spare all
      // get this one number.
      const uint32_t v = m_BadBlksInRegion[dut][which] + kRegionReserve;
      plat::StoreLe32(p + 64, v);
      plat::StoreLe32(p + 320, v);
      mtk_spare::SetSpare(m_spare, p, true, v);
      break;
    }
    case PAGE_PARTITION:
      BuildPartitionPage(dut, p);
      mtk_spare::SetSpare(m_spare, p, false, 0);
      break;
    case PAGE_BLOCK_MAP:
      BuildMapPage(dut, which, page, p);
      mtk_spare::SetSpare(m_spare, p, false, 0);
      break;
    case PAGE_FOTA_SUPER:
      std::memcpy(p, kFotaHeader, sizeof kFotaHeader - 1);
      break;
    case PAGE_FOTA_SPACE:
      BuildSpacePage(dut, p);
      mtk_spare::SetSpare(m_spare, p, false, 0);
      break;
    case PAGE_FOTA_LIST:
      BuildListPage(dut, p);
      mtk_spare::SetSpare(m_spare, p, false, 0);
      break;
    case PAGE_IMAGE:
      break;
  }
}

// Writes the same six 16-bit physical numbers into each 64-byte record, for the blocks after
// m_records_blk. With m_records_blk 0 and a limit of 4, blocks 1 to 3 are looked up and the other
// three slots get 0. Slot 0 of record 1 is at byte 64 + 50 = 114.
void BBMgr_MTK_FdmFamily::BuildRecords(int dut, uint8_t* p) const {
  for (uint32_t r = 0; r < kRecords; ++r) {
    for (uint32_t j = 0; j < 6; ++j) {
      const uint32_t logical = m_records_blk + j + 1;
      const uint32_t phys = logical < m_records_limit ? MapGet(dut, logical) : 0;
      plat::StoreLe16(p + kRecordBytes * r + 50 + 2 * j, static_cast<uint16_t>(phys));
    }
  }
}

// Entries are 8 bytes, physical start then flag: j = 1 sits at byte 8 and j = 10 at byte 80, just
// before the count at 88, which leaves out partition index 0. For a map flag other than 1 the flag
// bytes stay as in the image.
void BBMgr_MTK_FdmFamily::BuildPartitionPage(int dut, uint8_t* p) const {
  for (uint32_t j = 1; j <= 10; ++j) {
    uint8_t* e = p + 8 + 8 * (j - 1);
    const bool code = j < m_Codepart_num && IsPartitionUsed(j);
    plat::StoreLe32(e, code ? MapGet(dut, m_part[j].start) : 0);
    if (m_part[j].map_flag == 1) std::memcpy(e + 4, "ENFB", 4);
  }
  plat::StoreLe16(p + 88, static_cast<uint16_t>(m_Codepart_num - 1));
}

void BBMgr_MTK_FdmFamily::BuildMapPage(int dut, uint32_t part, uint32_t page, uint8_t* p) const {
  const PARTITION_S& pt = m_part[part];
  const uint32_t n = MapEntries();
  const uint64_t from = uint64_t{page} * n;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, pt.size - from));
  for (uint32_t k = 0; k < count; ++k) {
    // The list begins with the partition's second block: start 10 and size 5 give entries for
    // logical blocks 11 to 15.
    const uint64_t logical = pt.start + 1 + from + k;
    const uint32_t phys = logical < m_dev_blocks ? MapGet(dut, static_cast<uint32_t>(logical)) : NO_BLOCK;
    plat::StoreLe32(p + 4 * static_cast<size_t>(k), phys);
  }
}

void BBMgr_MTK_FdmFamily::BuildSpacePage(int dut, uint8_t* p) const {
  plat::StoreLe32(p + 4, m_Codepart_num - 2);
  uint8_t* e = p + 8;
  for (uint32_t j = 2; j < kPartitions; ++j) {
    // Ten 12-byte entries from byte 8 end at byte 128; 16 bytes of 0xFF come there before
    // partition index 12.
    if (j == 12) {
      std::memset(e, 0xFF, 16);
      e += 16;
    }
    const PARTITION_S& pt = m_part[j];
    if (j >= m_Codepart_num || !IsPartitionUsed(j)) {
      std::memset(e, 0, 12);
    } else {
      const uint32_t start = MapGet(dut, pt.start);
      const uint32_t last = pt.size != 0 ? MapGet(dut, pt.start + pt.size - 1) : start;
      plat::StoreLe32(e, start);
      plat::StoreLe32(e + 4, last);
      // Last block of the window: start 100 with max_blocks 50 gives 149. Without a window it
      // repeats the partition's last block.
      plat::StoreLe32(e + 8, pt.max_blocks != 0 ? start + pt.max_blocks - 1 : last);
    }
    e += 12;
  }
  std::memset(e, 0, kSpaceSumAt - static_cast<size_t>(e - p));
  uint32_t sum = 0;
  // Adds the 67 words in bytes 0 to 267, modulo 2^32. The first word is still the image's and is
  // included, so the sum must follow all other writes.
  for (uint32_t k = 0; k < kSpaceSumAt; k += 4) sum += plat::LoadLe32(p + k);
  plat::StoreLe32(p + kSpaceSumAt, sum);
}

void BBMgr_MTK_FdmFamily::BuildListPage(int dut, uint8_t* p) const {
  const bool feature1 = m_desc.jnp && (m_feature_set & 3u) == 1;
  uint32_t j = m_list_first;
  for (uint32_t slot = 0; slot < 10; ++slot, ++j) {
    // With m_list_first 2 and the U-image at 4, slots 0, 1 and 2 hold partitions 2, 3 and 5.
    if (m_u_image >= 0 && j == static_cast<uint32_t>(m_u_image)) ++j;  // the U-image is not listed
    uint8_t* e = p + 16 * slot;
    const bool code = j < m_Codepart_num && j < kPartitions && IsPartitionUsed(j);
    // Under feature set 1 slot 0 stays 0 unless a partition with attribute 0x8 fills it below.
    plat::StoreLe32(e + 8, code && !(feature1 && slot == 0) ? MapGet(dut, m_part[j].start) : 0);
    if (j >= kPartitions) continue;
    if (m_part[j].map_flag == 1) std::memcpy(e + 12, "ENFB", 4);
    if (m_part[j].map_flag == 2) std::memcpy(e + 12, "RESB", 4);
  }
  // A partition with attribute 0x8 gives the first entry its start block.
  for (uint32_t k = 0; k < m_Codepart_num && m_desc.jnp; ++k) {
    if ((m_part[k].attr & 0x8u) == 0) continue;
    plat::StoreLe32(p + 8, MapGet(dut, m_part[k].start));
    break;
  }
  plat::StoreLe32(p + 160, m_list_count);
}

void BBMgr_MTK_FdmFamily::BuildExHeader(int dut, uint8_t* ex) {
  void* src = nullptr;
  const uint32_t got = m_ex_header_addr + 128 > 0xFFFFFFFFu
                           ? 0
                           : m_flashapi_p->ImageBufGet(static_cast<uint32_t>(m_ex_header_addr), &src, 128);
  if (got < 128 || src == nullptr)
    Raise(EXC_ALG_FAULT, __LINE__, m_desc.file, "Image Error: the ex-header data are not in the image.");
  std::memmove(ex, src, 128);
  const PARTITION_S& p1 = m_part[1];
  const uint32_t from = m_ex_header_blk != 0 ? p1.start : 0;
  // Each number goes into the second word of an 8-byte entry, so the first is at byte 32 and the
  // tenth at 104; partition index 1's last block follows at 108. MapGet gives NO_BLOCK for a
  // logical block past the device.
  for (uint32_t i = 0; i < 10; ++i) plat::StoreLe32(ex + 28 + 8 * i + 4, MapGet(dut, from + i));
  plat::StoreLe32(ex + 108, p1.size != 0 ? MapGet(dut, p1.start + p1.size - 1) : MapGet(dut, p1.start));
}
