#include "bbm/bbt/BBMgr_Skip_MPF_KLMR.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Bch.h"
#include "ecc/Crc.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MPF_KLMR";
constexpr int kSectSelProgram = 1;
const BBMgr_PartitionMap::Keys kKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                        "QMP Partition %d Length", 1, true};
constexpr ecc::CrcParams kCrc16Klmr{16, 0x8005u, 0x4F4Eu, false, false, 0};

const ecc::Crc& ListCrc() {
  static const ecc::Crc crc(kCrc16Klmr);
  return crc;
}
const ecc::Bch& SectorBch() {
  static const ecc::Bch bch(13, 0x201B, 8);
  return bch;
}
void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutCrc(uint8_t* p, uint16_t crc) {
  p[0] = static_cast<uint8_t>(crc);
  p[1] = static_cast<uint8_t>(crc >> 8);
}
}  // namespace

BBMgr_MPF_KLRM::BBMgr_MPF_KLRM(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_map(*this, kFile) {
  m_map.Resize(kPartitions);
}

BBMgr_MPF_KLRM::~BBMgr_MPF_KLRM() {
  fc_printf("BBMgr_MPF_KLRM: dtor\n");
}

void BBMgr_MPF_KLRM::Initialize() {
  BadBlockMgr::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kPageBytes - kMainBytes)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Not supported NAND GEOMETRY ");
  if (m_blk_bad_max > kMaxListed)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Maximum bad blocks too large for the bad-block list page.");
  if (m_dev_blocks > 65536)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Device too large for the 16-bit bad-block list.");
  m_map.ReadTable(kKeys);
  for (uint32_t n = 1; n <= kPartitions; ++n) {
    uint32_t attribute = 0;
    SFValueGetPrivate(BBMgr_PartitionMap::KeyName("QMP Partition %d Attribute", n).c_str(), &attribute,
                      __LINE__, kFile);
  }
  for (uint32_t b = 0; b < m_dev_blocks; ++b) host->SectorSelSet(kSectSelProgram, b, false);
  host->SectorSelSet(kSectSelProgram, 0, true);
  for (uint32_t j = 0; j < kPartitions; ++j) {
    if (!m_map.IsPartitionUsed(j)) continue;
    const uint32_t start = m_map.m_part_start[j];
    const uint64_t data_end = uint64_t{start} + m_map.m_part_length[j];
    if (static_cast<int32_t>(start) < 0 || start > m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Partition Start Address is invalid value.");
    if (data_end > m_dev_blocks) Raise(EXC_PARAMETER, __LINE__, kFile, "Partition Length is invalid value.");
    for (uint64_t b = start; b < data_end; ++b)
      host->SectorSelSet(kSectSelProgram, static_cast<uint32_t>(b), true);
  }
  host->SectorSelApply();
  void* ws = nullptr;
  m_work_bytes = host->WorkSpaceGet(&ws);
  if (ws == nullptr || m_work_bytes < kWorkSpaceBytes)
    Raise(EXC_WORKSPACE, __LINE__, kFile, "Work Space not large enough, check Database !!!");
  m_work_p = static_cast<uint8_t*>(ws);
  m_map.AllocateMaps();
}

void BBMgr_MPF_KLRM::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_MPF_KLRM::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_MPF_KLRM::NumBlocksReadGet() {
  return m_dev_blocks;
}

bool BBMgr_MPF_KLRM::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  m_map.Build(BBMgr_PartitionMap::Walk{}, "Not enough blocks in partition %d on DUT%d \n");
  for (uint32_t d = 0; d < 4; ++d) m_map.m_block_map_p[d][0] = 0;
  std::memset(m_work_p, 0xFF, kWorkSpaceBytes);
  for (uint32_t d = 0; d < 4; ++d) BuildPages(d);
  return false;
}

uint16_t BBMgr_MPF_KLRM::CalcCRC(const uint8_t* data_p, uint32_t n) {
  return static_cast<uint16_t>(ListCrc().Compute(data_p, n));
}

void BBMgr_MPF_KLRM::bch_compute_checks(const uint8_t* sector_p, uint8_t* parity_p) {
  SectorBch().Encode(sector_p, 512, ecc::BchInput{}, ecc::BchPacking{}, parity_p);
}

void BBMgr_MPF_KLRM::BuildPages(uint32_t d) {
  uint8_t* list = ListPage(d);
  uint8_t* stat = StatusPage(d);
  const uint32_t count = m_bad_blk_cnt[d];
  const uint32_t listed = m_bad_blk_list_p[d] != nullptr ? std::min(count, m_bad_blk_list_cap) : 0;
  const uint8_t magic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
  std::memcpy(list, magic, 4);
  PutBe16(list + 4, count & 0xFFFFu);
  for (uint32_t i = 0; i < listed; ++i) PutBe16(list + 6 + 2 * i, m_bad_blk_list_p[d][i].block);
  PutCrc(list + 6 + 2 * listed, CalcCRC(list, 6 + 2 * listed));

  std::memcpy(stat, "STAT", 4);
  PutBe16(stat + 4, count & 0xFFFFu);
  const uint8_t version[4] = {0x00, 0x01, 0x00, 0x01};
  std::memcpy(stat + 6, version, 4);
  std::memset(stat + 10, 0x00, 6);
  std::memset(stat + 1266, 0x00, 4);
  PutCrc(stat + 2020, CalcCRC(stat, 2020));

  for (uint8_t* page : {list, stat})
    for (uint32_t s = 0; s < 4; ++s) bch_compute_checks(page + 512 * s, page + kMainBytes + 4 + 14 * s);
}

void BBMgr_MPF_KLRM::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& ipi) {
  if (blk != 0 || page > 3 || m_work_p == nullptr) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  mode = DATA_MODE_PER_DUT;
  for (uint32_t d = 0; d < 4; ++d) data[d] = page < 3 ? ListPage(d) : StatusPage(d);
}

BadBlockMgr* BBMgr_MPF_KLRM::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MPF_KLRM>(p);
}

BB_SCHEME_REGISTER(0xed, "Skip MPF KLMR", kFile, &BBMgr_MPF_KLRM::Construct);
