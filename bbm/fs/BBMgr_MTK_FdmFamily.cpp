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

BBMgr_MTK_FdmFamily::BBMgr_MTK_FdmFamily(const MTK_FDM_DESC_S& desc, uint32_t dev_blocks, uint32_t img_blocks,
                                         uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t main_words,
                                         uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                                         uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4,
                                         uint32_t extra5, uint32_t mark_offset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                     data_width, extra1, extra2, extra3, extra4, extra5, mark_offset),
      m_desc(desc),
      m_part{},
      m_Codepart_num(0),
      m_FS_Start(dev_blocks),
      m_region_num(0),
      m_logical_blk_num(0),
      m_fs_flag(false),
      m_version(0),
      m_feature_set(0) {
  fc_printf("%s", m_desc.ctor_text);
}

BBMgr_MTK_FdmFamily::~BBMgr_MTK_FdmFamily() {
  fc_printf("%s", m_desc.dtor_text);
}

void BBMgr_MTK_FdmFamily::Initialize() {
  BBMgr_Qualcomm::Initialize();
  const char* file = m_desc.file;
  for (uint32_t i = 0; i < kPartitions; ++i) {
    PARTITION_S& p = m_part[i];
    p = PARTITION_S{};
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
  m_Codepart_num = kPartitions;
  m_FS_Start = m_dev_blocks;
  m_fs_flag = false;
  m_region_num = 0;
  m_logical_blk_num = 0;
  for (uint32_t i = 0; i < kPartitions; ++i) {
    if (m_part[i].code_flag != 0) continue;
    m_Codepart_num = i;
    if (IsPartitionUsed(i)) {
      m_fs_flag = true;
      m_FS_Start = m_part[i].start;
      m_region_num = m_part[i].size >> 8;
      m_logical_blk_num = m_desc.fs_count_from_max ? m_part[i].max_blocks : m_part[i].map_flag;
    }
    break;
  }
  fc_printf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
            static_cast<int>(m_region_num), static_cast<int>(m_logical_blk_num),
            static_cast<int>(m_Codepart_num));
  if (m_fs_flag && uint64_t{m_FS_Start} + uint64_t{kRegionBlocks} * m_region_num > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, file, "Partition Address exceeds device size.");
  if (m_fs_flag && uint64_t{m_FS_Start} + m_logical_blk_num + m_region_num > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, file, "Partition Address exceeds device size.");

  m_spare.main_bytes = m_mainarea_sz_bytes;
  m_spare.spare_bytes = m_spare_sz_bytes;
  m_spare.version = m_version == 2 ? 2 : 1;
  m_spare.header_sectors = 2;
  m_spare.header_value = true;
  if (m_spare_sz_bytes < m_spare.SpareNeeded())
    Raise(EXC_PARAMETER, __LINE__, file, "Spare area too small for the MTK spare layout.");

  if (!m_map_p.Obtain(m_flashapi_p, m_dev_blocks * 4, 0xFF) ||
      !m_page_p.Obtain(m_flashapi_p, m_page_sz_bytes, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, file, "Malloc is not successful.");
  for (auto& v : m_BadBlksInRegion) v.assign(m_region_num, 0);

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
    nBlk = m_FS_Start + m_logical_blk_num + m_region_num;
    fc_printf("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(nBlk), static_cast<int>(m_dev_blocks));
    for (uint32_t b = nBlk; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
  }
  m_flashapi_p->SectorSelApply();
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

void BBMgr_MTK_FdmFamily::SkipMapRange(int dut, uint32_t first, uint32_t end, uint32_t phys) {
  for (uint32_t l = first; l < end; ++l) {
    phys = phys == NO_BLOCK ? NO_BLOCK : NextGood(dut, phys);
    MapSet(dut, l, phys);
    if (phys != NO_BLOCK) ++phys;
  }
}

bool BBMgr_MTK_FdmFamily::MapCodeArea(int dut) {
  SkipMapRange(dut, 0, m_FS_Start, 0);
  return true;
}

bool BBMgr_MTK_FdmFamily::FailDut(int dut, const std::string& line) {
  m_flashapi_p->EvtLogPost(line.c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) == 0;
}

uint32_t BBMgr_MTK_FdmFamily::FsAreaBad(int dut) const {
  const uint32_t end = m_FS_Start + kRegionBlocks * m_region_num;
  uint32_t n = 0;
  const uint32_t listed = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  for (uint32_t k = 0; k < listed; ++k) {
    const uint32_t b = m_bad_blk_list_p[dut][k].block;
    if (b >= m_FS_Start && b < end) ++n;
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

bool BBMgr_MTK_FdmFamily::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint32_t socket = SocketNumChange(static_cast<uint32_t>(d) + 1);
    if (m_bad_blk_found[d] > m_blk_bad_max) {
      if (FailDut(d, TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                static_cast<int>(m_bad_blk_found[d]), static_cast<int>(socket),
                                static_cast<int>(m_blk_bad_max))))
        return true;
    } else if (m_fs_flag) {
      const uint32_t bad = FsAreaBad(d);
      if (static_cast<int64_t>(bad) > FsAreaAllowed() && FailDut(d, FsAreaText(d, bad))) return true;
    }
  }
  return MapBlocks();
}

void BBMgr_MTK_FdmFamily::ReadPlacement(std::vector<uint32_t>& placement) {
  placement.assign(m_logical_blk_num, 0);
  if (m_logical_blk_num == 0) return;
  const uint64_t at =
      uint64_t{m_page_sz_bytes} * m_pages_per_blk * (m_FS_Start + m_logical_blk_num + m_region_num);
  const uint64_t bytes = uint64_t{m_logical_blk_num} * 4;
  void* buf = nullptr;
  const uint32_t got = at + bytes > 0xFFFFFFFFu ? 0
                                                : m_flashapi_p->ImageBufGet(static_cast<uint32_t>(at), &buf,
                                                                            static_cast<uint32_t>(bytes));
  if (got < bytes || buf == nullptr)
    Raise(EXC_ALG_FAULT, __LINE__, m_desc.file, "Image Error: the FS placement table is not in the image.");
  const auto* p = static_cast<const uint8_t*>(buf);
  for (uint32_t k = 0; k < m_logical_blk_num; ++k)
    placement[k] = plat::LoadLe32(p + 4 * static_cast<size_t>(k));
}

bool BBMgr_MTK_FdmFamily::CheckCodeArea(int dut) {
  if (!m_fs_flag) return true;
  for (uint32_t i = 0; i < m_Codepart_num; ++i) {
    if (!IsPartitionUsed(i)) continue;
    for (uint32_t l = m_part[i].start; l < m_part[i].start + m_part[i].size; ++l) {
      const uint32_t p = MapGet(dut, l);
      if (p == NO_BLOCK || p < m_FS_Start) continue;
      const std::string line =
          TextFormat("FS Image start after %d, on DUT%d, currently %d \n", static_cast<int>(m_FS_Start),
                     static_cast<int>(SocketNumChange(static_cast<uint32_t>(dut) + 1)), static_cast<int>(p));
      FailDut(dut, line);
      return false;
    }
  }
  return true;
}

bool BBMgr_MTK_FdmFamily::MapFsArea(int dut, const std::vector<uint32_t>& placement) {
  const uint32_t R = m_region_num;
  std::vector<uint32_t> cumulative(R);
  std::vector<uint32_t> used(R, 0);
  uint32_t total = 0;
  for (uint32_t r = 0; r < R; ++r) {
    const uint32_t first = m_FS_Start + kRegionBlocks * r;
    uint32_t bad = 0;
    for (uint32_t b = first; b < first + kRegionBlocks; ++b) bad += IsListedBad(dut, b) ? 1 : 0;
    m_BadBlksInRegion[dut][r] = bad;
    fc_printf("m_BadBlksInRegion[%d][%d] = %d\n", dut, static_cast<int>(r), static_cast<int>(bad));
    total += bad < kRegionCapacity ? kRegionCapacity - bad : 0;
    cumulative[r] = total;
  }
  // The n-th good block (0 = first) of region r, NO_BLOCK when it has fewer.
  auto nth_good = [&](uint32_t r, uint32_t n) {
    const uint32_t first = m_FS_Start + kRegionBlocks * r;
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
    const uint32_t r =
        static_cast<uint32_t>(std::upper_bound(cumulative.begin(), cumulative.end(), v) - cumulative.begin());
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
  std::vector<uint32_t> placement;
  if (m_fs_flag) ReadPlacement(placement);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    std::memset(m_map_p[d], 0xFF, m_map_p.Bytes());
    if (!MapCodeArea(d) || !CheckCodeArea(d)) continue;
    if (m_fs_flag) MapFsArea(d, placement);
  }
  return false;
}

BBMgr_MTK_FdmFamily::PAGE_E BBMgr_MTK_FdmFamily::PageKind(PAGE_E kind, uint32_t blk, uint32_t page,
                                                          uint32_t* which) const {
  const uint32_t last = m_pages_per_blk - 1;
  switch (kind) {
    case PAGE_RECORDS:
      return blk == 0 && page == 0 ? kind : PAGE_IMAGE;
    case PAGE_HEADER:
      if (!m_fs_flag || page != 0 || blk < m_FS_Start + m_logical_blk_num) return PAGE_IMAGE;
      *which = blk - m_FS_Start - m_logical_blk_num;
      return *which < m_region_num ? kind : PAGE_IMAGE;
    case PAGE_PARTITION:
      return IsPartitionUsed(1) && blk == m_part[1].start && page == last ? kind : PAGE_IMAGE;
    case PAGE_BLOCK_MAP:
      for (uint32_t i = 0; i < m_Codepart_num; ++i) {
        const PARTITION_S& p = m_part[i];
        if (!IsPartitionUsed(i) || p.code_flag != 1 || p.map_flag != 1 || blk != p.start) continue;
        if (uint64_t{page} * MapEntries() >= p.size) continue;
        *which = i;
        return kind;
      }
      return PAGE_IMAGE;
    case PAGE_FOTA_SUPER:
    case PAGE_FOTA_SPACE:
    case PAGE_FOTA_LIST: {
      const uint32_t want = kind - PAGE_FOTA_SUPER;
      return IsPartitionUsed(1) && blk == m_part[1].start && page == want ? kind : PAGE_IMAGE;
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
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* p = m_page_p[d];
    std::memcpy(p, image, m_page_sz_bytes);
    BuildPage(kind, which, page, d, p);
    data[d] = p;
  }
}

void BBMgr_MTK_FdmFamily::BuildPage(PAGE_E kind, uint32_t which, uint32_t page, int dut, uint8_t* p) const {
  switch (kind) {
    case PAGE_RECORDS:
      BuildRecords(dut, p);
      mtk_spare::SetSpare(m_spare, p, false, 0);
      break;
    case PAGE_HEADER: {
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

void BBMgr_MTK_FdmFamily::BuildRecords(int dut, uint8_t* p) const {
  for (uint32_t r = 0; r < kRecords; ++r) {
    for (uint32_t j = 0; j < 6; ++j) {
      const uint32_t logical = j + 1;
      const uint32_t phys = logical < m_part[0].size ? MapGet(dut, logical) : 0;
      plat::StoreLe16(p + kRecordBytes * r + 50 + 2 * j, static_cast<uint16_t>(phys));
    }
  }
}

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
    const uint64_t logical = pt.start + 1 + from + k;
    const uint32_t phys = logical < m_dev_blocks ? MapGet(dut, static_cast<uint32_t>(logical)) : NO_BLOCK;
    plat::StoreLe32(p + 4 * static_cast<size_t>(k), phys);
  }
}

void BBMgr_MTK_FdmFamily::BuildSpacePage(int dut, uint8_t* p) const {
  plat::StoreLe32(p + 4, m_Codepart_num - 2);
  uint8_t* e = p + 8;
  for (uint32_t j = 2; j < kPartitions; ++j) {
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
      plat::StoreLe32(e + 8, pt.max_blocks != 0 ? start + pt.max_blocks - 1 : last);
    }
    e += 12;
  }
  std::memset(e, 0, kSpaceSumAt - static_cast<size_t>(e - p));
  uint32_t sum = 0;
  for (uint32_t k = 0; k < kSpaceSumAt; k += 4) sum += plat::LoadLe32(p + k);
  plat::StoreLe32(p + kSpaceSumAt, sum);
}

void BBMgr_MTK_FdmFamily::BuildListPage(int dut, uint8_t* p) const {
  for (uint32_t j = 2; j < 12; ++j) {
    uint8_t* e = p + 16 * (j - 2);
    const bool code = j < m_Codepart_num && IsPartitionUsed(j);
    plat::StoreLe32(e + 8, code ? MapGet(dut, m_part[j].start) : 0);
    if (m_part[j].map_flag == 1) std::memcpy(e + 12, "ENFB", 4);
    if (m_part[j].map_flag == 2) std::memcpy(e + 12, "RESB", 4);
  }
  plat::StoreLe32(p + 160, m_Codepart_num - 2);
}
