#include "bbm/bbt/BBMgr_MBBS_MPF_BCH4.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Bch.h"
#include "hwapi/LM_Phapi.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MBBS_MPF_BCH4";
constexpr int kSectSelProgram = 1;
constexpr const char* kMagic[2] = {"Bbt0", "1tbB"};
constexpr uint8_t m_saBBMark[4] = {0xFC, 0xF3, 0xCF, 0x3F};
const char* const kShortage = "Not enough blocks in partition %d on SKT %d \n";

const ecc::Bch& SectorBch() {
  static const ecc::Bch bch(13, 0x201B, 4);
  return bch;
}
}  // namespace

BBMgr_MBBS_MPF_BCH4::BBMgr_MBBS_MPF_BCH4(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_MBBS_Family(kFile, BB_SCHEME_CTOR_ARGS) {}

BBMgr_MBBS_MPF_BCH4::~BBMgr_MBBS_MPF_BCH4() {
  fc_printf("BBMgr_MBBS_MPF_BCH4: dtor\n");
}

void BBMgr_MBBS_MPF_BCH4::BCH_4bits_m13(const uint8_t* data_p, uint8_t* parity_p) {
  ecc::BchPacking pack;
  pack.m_pad_bits = 12;
  std::memset(parity_p, 0, 8);
  SectorBch().Encode(data_p, 512, ecc::BchInput{}, pack, parity_p);
}

void BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(const uint8_t* logical_p, uint8_t* physical_p) {
  for (uint32_t s = 0; s < 4; ++s) {
    std::memcpy(physical_p + 520 * s, logical_p + 512 * s, 512);
    std::memcpy(physical_p + 520 * s + 512, logical_p + kMainBytes + 8 * s, 8);
  }
  std::memcpy(physical_p + 2080, logical_p + kMainBytes + 32, 32);
}

void BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(const uint8_t* physical_p, uint8_t* logical_p) {
  for (uint32_t s = 0; s < 4; ++s) {
    std::memcpy(logical_p + 512 * s, physical_p + 520 * s, 512);
    std::memcpy(logical_p + kMainBytes + 8 * s, physical_p + 520 * s + 512, 8);
  }
  std::memcpy(logical_p + kMainBytes + 32, physical_p + 2080, 32);
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
  BadBlockMgr::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  if (m_mainarea_sz_bytes != kMainBytes || m_page_sz_bytes != kPageBytes)
    Raise(EXC_PARAMETER, __LINE__, kFile, "This BBM only support large page device.");
  if (m_mainarea_sz_bytes * 4 < m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "BBTable format is wrong.");
  ReadPartitions();
  m_bbs = 0;
  m_group = 3;
  host->SFValueGet("ALG_MBBS: BBS 0 partition", &m_bbs);
  host->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_group);
  if (m_bbs >= kPartitions) Raise(EXC_PARAMETER, __LINE__, kFile, "BBS Partition index error.");
  if (m_group == 0 || (IsUsed(m_bbs) && m_length[m_bbs] % m_group != 0))
    Raise(EXC_PARAMETER, __LINE__, kFile, "U-Boot Size must be multiple of Blocks Group.");
  m_init_version = 0;
  m_reset_version =
      host->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_init_version) && m_init_version != 0;

  DeselectOutsideData();

  m_location = m_dev_blocks - 1;
  m_reserved = 4;
  host->SFValueGet("BB-Table location", &m_location);
  host->SFValueGet("BB-Table reserved block number", &m_reserved);
  if (m_location >= m_dev_blocks || m_reserved < 2 || m_location < m_reserved - 1)
    Raise(EXC_PARAMETER, __LINE__, kFile, "BB-Table location or reserved block number error.");
  for (uint32_t j = 0; j < 2; ++j) {
    const uint32_t b = m_dev_blocks - 1 - j;
    if (host->SectorSelGet(kSectSelProgram, b))
      host->EvtLogPost(TextFormat("Warning: BBT reserved block %d may be replaced with BBT information!\n",
                                  static_cast<int>(m_dev_blocks - j))
                           .c_str());
    host->SectorSelSet(kSectSelProgram, b, true);
  }
  host->SectorSelApply();

  for (uint32_t d = 0; d < 4; ++d) {
    m_logical[d].assign(kPageBytes, 0xFF);
    m_physical[d].assign(kPageBytes, 0xFF);
  }
  m_must_be_good.assign(m_dev_blocks, 0);
  host->EvtLogPost("Good block information start");
  for (uint32_t n = 0;; ++n) {
    uint32_t blk = 0;
    if (!host->SFValueGet(BBMgr_PartitionMap::KeyName("Good Block %d number", n).c_str(), &blk)) break;
    if (blk < m_dev_blocks) {
      m_must_be_good[blk] = 1;
      if (n <= 19)
        host->EvtLogPost(
            TextFormat("%d. block %d must be good", static_cast<int>(n), static_cast<int>(blk)).c_str());
    }
    if (n == 20) host->EvtLogPost("Only 20 items listed");
  }
  host->EvtLogPost("Good block information end");

  SetSkipPartitions(m_bbs + 1);
}

bool BBMgr_MBBS_MPF_BCH4::BBMDisturbBlankCheck() {
  return true;
}

bool BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  FlashProgAPI* host = m_flashapi_p;
  uint8_t fail = 0;
  for (uint32_t d = 0; d < 4; ++d) {
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = m_bad_blk_list_p[d][i].block;
      if (b >= m_dev_blocks || m_must_be_good[b] == 0) continue;
      host->EvtLogPost(
          TextFormat("Dut %d found bad block at %d", static_cast<int>(d), static_cast<int>(b)).c_str());
      fail = static_cast<uint8_t>(fail | 1u << d);
      break;
    }
  }
  if (fail != 0 && host->SocketFailReport(AlgorithmTypes::READ, fail, 0, 1) == 0) return true;
  MapBlocks();
  CreateBBT();
  return false;
}

uint8_t BBMgr_MBBS_MPF_BCH4::MapBlocks() {
  FlashProgAPI* host = m_flashapi_p;
  const uint32_t dev = m_dev_blocks;
  uint8_t failed = 0;
  // The table blocks first: the placement check keeps data off them.
  for (uint32_t d = 0; d < 4; ++d) {
    m_table_phys[d][0] = m_table_phys[d][1] = NO_BLOCK;
    uint32_t found = 0;
    for (uint32_t i = 0; i < m_reserved && found < 2; ++i) {
      const uint32_t b = m_location - i;
      if (!IsListedBad(static_cast<int>(d), b)) m_table_phys[d][found++] = b;
    }
  }
  BBMgr_PartitionMap::Walk walk;
  walk.taken = [this](int d, uint32_t p) { return p == m_table_phys[d][0] || p == m_table_phys[d][1]; };
  m_map.Build(walk, kShortage);
  failed = m_map.m_failed_by_build;
  for (uint32_t d = 0; d < 4; ++d) {
    uint32_t* map = m_map.m_block_map_p[d];
    bool ended = false;
    for (uint32_t k = 0; k <= m_bbs && !ended; ++k) {
      if (!IsUsed(k)) continue;
      const uint32_t end = m_start[k] + m_size[k];
      for (uint32_t g = m_start[k]; g < end && !ended; g += m_group) {
        bool any_good = false;
        for (uint32_t b = g; b < std::min(end, g + m_group); ++b) {
          const bool bad = IsListedBad(static_cast<int>(d), b);
          map[b] = bad ? NO_BLOCK : b;
          any_good |= !bad;
        }
        if (any_good) continue;
        FailShort(d, k);
        failed = static_cast<uint8_t>(failed | 1u << d);
        ended = true;
      }
    }
    if (ended) continue;
    map[dev - 1] = m_table_phys[d][0];
    map[dev - 2] = m_table_phys[d][1];
    if (m_table_phys[d][0] == NO_BLOCK) {
      host->EvtLogPost(TextFormat("Not enough blocks to store BBTable on SKT %d \n",
                                  static_cast<int>(SocketNumChange(d + 1)))
                           .c_str());
      host->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
      failed = static_cast<uint8_t>(failed | 1u << d);
    }
  }
  return failed;
}

void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
  for (uint32_t d = 0; d < 4; ++d) {
    uint8_t* buf = m_logical[d].data();
    buf[kMainBytes + 60] = static_cast<uint8_t>(buf[kMainBytes + 60] + 1);
    if (!m_table_read[d]) std::memset(buf, 0xFF, kPageBytes);
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = m_bad_blk_list_p[d][i].block;
      if (b < 4 * kMainBytes) buf[b / 4] &= m_saBBMark[b % 4];
    }
    if (m_reset_version) buf[kMainBytes + 60] = static_cast<uint8_t>(m_init_version);
  }
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  uint8_t* image = data[0];
  const uint32_t dev = m_dev_blocks;
  const bool table = blk == dev - 1 || blk == dev - 2;
  const uint32_t j = blk == dev - 1 ? 0 : 1;
  mode = DATA_MODE_PER_DUT;
  for (uint32_t d = 0; d < 4; ++d) {
    data[d] = image;
    if (table) {
      data[d] = nullptr;
      if (page != 0) continue;
      uint8_t* buf = m_logical[d].data();
      std::memcpy(buf + kMainBytes + 56, kMagic[j], 4);
      for (uint32_t s = 0; s < 4; ++s) BCH_4bits_m13(buf + 512 * s, buf + kMainBytes + 8 * s);
      ConvertLogicPageToPhysicalPage(buf, m_physical[d].data());
      BBMgr_SwapEndian(m_physical[d].data(), kPageBytes, nullptr, 0);
      data[d] = m_physical[d].data();
    } else if (m_map.MapEntry(d, blk) == BBMgr_PartitionMap::kUnmapped) {
      data[d] = nullptr;
    }
  }
}

int BBMgr_MBBS_MPF_BCH4::BB_QueryStyle() {
  return 2;
}

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
  m_BBTExist = 0xF0;
  for (uint32_t d = 0; d < 4; ++d) {
    if (m_flashapi_p->SocketStateGet(static_cast<uint16_t>(4 - d)) != FlashProgAPI::SKT_STATE_ACTIVE)
      m_BBTExist = static_cast<uint8_t>(m_BBTExist | 1u << d);
    m_table_read[d] = false;
    m_logical[d].assign(kPageBytes, 0xFF);
    m_physical[d].assign(kPageBytes, 0xFF);
  }
  return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableGetNumPages() {
  return static_cast<int>(m_reserved);
}

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int i, int& blk, int& page) {
  if (i < 0 || static_cast<uint32_t>(i) >= m_reserved || static_cast<uint32_t>(i) > m_location) return 0;
  blk = static_cast<int>(m_location - static_cast<uint32_t>(i));
  page = 0;
  return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int, uint16_t* pages[4]) {
  for (uint32_t d = 0; d < 4; ++d) {
    if ((m_BBTExist >> d & 1u) != 0 || pages[d] == nullptr) continue;
    BBTable_Flexmemcpy(m_physical[d].data(), pages[d], m_page_size + m_spare_size, 0);
    BBMgr_SwapEndian(m_physical[d].data(), kPageBytes, nullptr, 0);
    std::vector<uint8_t> logical(kPageBytes);
    ConvertPhysicalPageToLogicPage(m_physical[d].data(), logical.data());
    const uint8_t* sig = logical.data() + kMainBytes + 56;
    if (std::memcmp(sig, kMagic[0], 4) != 0 && std::memcmp(sig, kMagic[1], 4) != 0) continue;
    m_logical[d] = logical;
    m_table_read[d] = true;
    m_BBTExist = static_cast<uint8_t>(m_BBTExist | 1u << d);
  }
  return (m_BBTExist & 0x0F) != 0x0F ? 1 : 0;
}

bool BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(uint8_t* map) {
  if (map == nullptr || (m_BBTExist & 0x0F) != 0x0F) return false;
  for (uint32_t d = 0; d < 4; ++d) {
    if (!m_table_read[d]) continue;
    for (uint32_t b = 0; b < m_dev_blocks; ++b)
      if ((m_logical[d][b / 4] >> (2 * (b % 4)) & 3u) != 3u) map[b] = static_cast<uint8_t>(map[b] | 1u << d);
  }
  return true;
}

BadBlockMgr* BBMgr_MBBS_MPF_BCH4::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MBBS_MPF_BCH4>(p);
}

BB_SCHEME_REGISTER(0xf9, "Multi bad block scheme multi partition style", kFile,
                   &BBMgr_MBBS_MPF_BCH4::Construct);
