#include "bbm/bbt/BBMgr_Skip_iMX51_2Kpage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/bbt/Imx51Bch.h"
#include "bbm/bbt/LinuxBbtTable.h"
#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/reserved/BBListWalk.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_iMX51_2Kpage";
constexpr uint32_t kToDeviceEnd = 0xFFFFFFFFu;
constexpr const char* kShortage = "Not enough blocks in partition %d on SKT %d \n";
}  // namespace

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipMaps(kFile, BB_SCHEME_CTOR_ARGS) {
  uint32_t offset = 0;
  if (m_flashapi_p != nullptr && m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset))
    m_bb_mark_offset = offset;
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
  fc_printf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
  ReleaseMaps();
  MemBufRelease(m_table_p);
  m_table_p = nullptr;
}

void BBMgr_Skip_iMX51_2Kpage::ReadPartitions() {
  uint32_t n = 0;
  SFValueGetPrivate("SMP Partition Number", &n, __LINE__, kFile);
  if (n > kMaxPartitions)
    Raise(EXC_PARAMETER, __LINE__, kFile, "SMP Partition Number exceeds the partition table size.");
  m_part_count = n;
  const uint32_t block_bytes = m_pages_per_blk * m_mainarea_sz_bytes;
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t length = 0;
    const std::string sn = BBMgr_PartitionMap::KeyName("SMP Partition %d Start", j + 1);
    const std::string en = BBMgr_PartitionMap::KeyName("SMP Partition %d End", j + 1);
    const std::string ln = BBMgr_PartitionMap::KeyName("SMP Partition %d Length", j + 1);
    SFValueGetPrivate(sn.c_str(), &start, __LINE__, kFile);
    SFValueGetPrivate(en.c_str(), &end, __LINE__, kFile);
    SFValueGetPrivate(ln.c_str(), &length, __LINE__, kFile);
    Partition& p = m_part[j];
    p.start = start / block_bytes;
    // End + 1 in 32 bits: an End of 0xFFFFFFFF gives 0xFFFFFFFF, the device end.
    p.end = static_cast<uint32_t>(end + 1u) / block_bytes - 1u;
    p.length = static_cast<uint32_t>((uint64_t{length} + block_bytes - 1) / block_bytes);
    const uint32_t last = p.end == kToDeviceEnd ? m_dev_blocks - 1 : p.end;
    p.count = last >= p.start ? last - p.start + 1u : 0;
    if (p.end != kToDeviceEnd && p.end > m_dev_blocks - 1)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Partition End Address exceeds device size.");
  }
}

void BBMgr_Skip_iMX51_2Kpage::SelectBlocks() {
  FlashProgAPI* host = m_flashapi_p;
  const uint64_t dev = m_dev_blocks;
  auto select = [&](uint64_t from, uint64_t to, bool on) {  // blocks [from, to), within the device
    for (uint64_t b = from; b < std::min(to, dev); ++b)
      host->SectorSelSet(SECT_SEL_PROGRAM, static_cast<uint32_t>(b), on);
  };
  uint64_t after_last = 0;
  for (uint32_t j = 0; j < m_part_count; ++j) {
    const Partition& p = m_part[j];
    const uint64_t data_end = uint64_t{p.start} + p.length;
    const uint64_t end = p.end == kToDeviceEnd ? dev : uint64_t{p.end} + 1;
    select(p.start, data_end, true);
    select(data_end, end, false);
    after_last = end;
  }
  select(after_last, dev - 2, false);
  select(dev - 2, dev, true);
  host->SectorSelApply();
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
  BBMgr_Skip::Initialize();
  ReadPartitions();
  if (m_mainarea_sz_bytes != 2048) {
    fc_printf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
    Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  }
  if (m_dev_blocks > kTableBlocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Device too large for the bad-block table.");
  if (uint64_t{m_blk_bad_max} + 2 > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Maximum bad blocks too large for the device.");

  FlashProgAPI* host = m_flashapi_p;
  AllocateMaps("No enough memory for the block map", true);
  if (m_table_p == nullptr) m_table_p = static_cast<uint8_t*>(host->MemBufGet(8 * m_page_sz_bytes));
  if (m_table_p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the bad-block table");
  SelectBlocks();
  for (uint32_t k = 0; k < 4; ++k) BuildTables(k, false);
}

void BBMgr_Skip_iMX51_2Kpage::BuildTables(uint32_t k, bool with_bad_blocks) {
  const BBListWalk list = BBListWalk::Of(*this, static_cast<int>(k));
  for (TABLE_E which : {MIRROR, PRIMARY}) {
    uint8_t* page = Table(k, which);
    std::memset(page, 0xFF, m_page_sz_bytes);
    const linux_bbt::COPY_E copy = which == PRIMARY ? linux_bbt::COPY_E::PRIMARY : linux_bbt::COPY_E::MIRROR;
    std::memcpy(page + kSignatureAt, linux_bbt::Signature(copy), 4);
    page[kSignatureAt + 4] = linux_bbt::kVersion;
    if (with_bad_blocks) {
      for (uint32_t n = 0; n < list.Count(); ++n) linux_bbt::MarkBad(page, list[n].block);
    }
    imx51_bch::ECC_Skip_iMX51_8BYTE(page, page + kCodeAt);
  }
}

void BBMgr_Skip_iMX51_2Kpage::NewDevicesNotify() {
  BBMgr_Skip::NewDevicesNotify();
  ClearMaps();
  if (m_table_p != nullptr)
    for (uint32_t k = 0; k < 4; ++k) BuildTables(k, false);
}

bool BBMgr_Skip_iMX51_2Kpage::MapLastBlocks() {
  bool stop = false;
  const uint32_t floor = m_dev_blocks - std::min(m_dev_blocks, kCandidates);
  for (uint32_t k = 0; k < 4; ++k) {
    const BBListWalk list = BBListWalk::Of(*this, static_cast<int>(k));
    uint32_t primary = list.NthGoodDown(m_dev_blocks - 1, 0, floor);
    uint32_t mirror = list.NthGoodDown(m_dev_blocks - 1, 1, floor);
    const uint16_t socket = static_cast<uint16_t>(SocketNumChange(k + 1));
    if (mirror == NO_BLOCK && m_flashapi_p->SocketStateGet(socket) == SKT_STATE_ACTIVE) {
      m_flashapi_p->EvtLogPost(
          TextFormat("No good blocks for the BB tables on Skt%d", static_cast<int>(socket)).c_str());
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << k), 0, 1) == 0)
        stop = true;
    }
    if (mirror == NO_BLOCK) primary = NO_BLOCK;
    m_map_p[k][m_dev_blocks - 1] = primary;
    m_map_p[k][m_dev_blocks - 2] = mirror;
    // Data on a table block would be written over by the table.
    const uint32_t part = mirror == NO_BLOCK ? kNoPartition : DataOnTables(k, primary, mirror);
    if (part != kNoPartition && m_flashapi_p->SocketStateGet(socket) == SKT_STATE_ACTIVE) {
      m_flashapi_p->EvtLogPost(
          TextFormat(kShortage, static_cast<int>(part), static_cast<int>(socket)).c_str());
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << k), 0, 1) == 0)
        stop = true;
    }
    BuildTables(k, true);
  }
  return stop;
}

uint32_t BBMgr_Skip_iMX51_2Kpage::DataOnTables(uint32_t k, uint32_t primary, uint32_t mirror) const {
  for (uint32_t l = 0; l + 2 < m_dev_blocks; ++l) {
    const uint32_t p = m_map_p[k][l];
    if ((p != primary && p != mirror) || !m_flashapi_p->SectorSelGet(SECT_SEL_PROGRAM, l)) continue;
    uint32_t part = 0;
    for (uint32_t j = 0; j < m_part_count; ++j)
      if (l >= m_part[j].start && l - m_part[j].start < m_part[j].count) part = j;
    return part;
  }
  return kNoPartition;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                          ImagePageInfo& ipi) {
  if (page != 0 || blk + 2 < m_dev_blocks || blk >= m_dev_blocks || m_table_p == nullptr) {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const TABLE_E which = blk == m_dev_blocks - 1 ? PRIMARY : MIRROR;
  for (uint32_t k = 0; k < 4; ++k) data[k] = m_map_p[k][blk] == NO_BLOCK ? nullptr : Table(k, which);
}

BadBlockMgr* BBMgr_Skip_iMX51_2Kpage::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_iMX51_2Kpage>(p);
}

BB_SCHEME_REGISTER(0xc5, "Skip_iMX51_2Kpage", kFile, &BBMgr_Skip_iMX51_2Kpage::Construct);
