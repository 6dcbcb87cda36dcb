#include "bbm/bbt/BBMgr_NFC_GMPF_LinBBT.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/bbt/ImxNfcEcc.h"
#include "bbm/bbt/LinuxBbtTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_NFC_GMPF_LinBBT";
const BBMgr_PartitionMap::Keys kKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                        "QMP Partition %d Length", 1, true};

void RsSector(uint8_t* page_p, uint32_t offset) {
  imx_nfc::ComputeNFC_ECC_IMX35(page_p, offset, page_p + offset + imx_nfc::kParityAt);
}
}  // namespace

BBMgr_NFC_GMPF_LinBBT::BBMgr_NFC_GMPF_LinBBT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_map(*this, kFile) {
  m_map.Resize(kPartitions);
}

BBMgr_NFC_GMPF_LinBBT::~BBMgr_NFC_GMPF_LinBBT() {
  fc_printf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
  for (uint8_t*& p : m_page_p) {
    if (p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemBufFree(p);
    p = nullptr;
  }
}

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
  BadBlockMgr::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    Raise(EXC_PARAMETER, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  if (m_mainarea_sz_bytes < 512 || m_page_buf_bytes < 528)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Device geometry not supported by the BB-table page.");
  for (uint8_t*& p : m_page_p) {
    if (p == nullptr) p = static_cast<uint8_t*>(host->MemBufGet(m_page_buf_bytes));
    if (p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No Enough memory allocated\n");
  }
  m_map.ReadTable(kKeys);
  for (uint32_t b = 0; b < m_dev_blocks; ++b) host->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_table_logical = NO_BLOCK;
  for (uint32_t j = 0; j < kPartitions; ++j) {
    if (!m_map.IsPartitionUsed(j)) continue;
    const uint32_t start = m_map.m_part_start[j];
    const uint64_t data_end = uint64_t{start} + m_map.m_part_length[j];
    if (static_cast<int32_t>(start) < 0 || start > m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Partition Start Address is invalid value.");
    if (data_end > m_dev_blocks) Raise(EXC_PARAMETER, __LINE__, kFile, "Partition Length is invalid value.");
    for (uint64_t b = start; b < data_end; ++b)
      host->SectorSelSet(SECT_SEL_PROGRAM, static_cast<uint32_t>(b), true);
    m_table_logical = m_map.m_part_end[j] + 1;
  }
  if (m_table_logical < m_dev_blocks) {
    host->SectorSelSet(SECT_SEL_PROGRAM, m_table_logical, true);
    m_flashapi_p->EvtLogPost(
        TextFormat("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(m_table_logical), 0)
            .c_str());
  }
  host->SectorSelApply();
  m_map.AllocateMaps();
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_NFC_GMPF_LinBBT::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_NFC_GMPF_LinBBT::NumBlocksReadGet() {
  return m_dev_blocks;
}

bool BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
  for (int d = 0; d < 4; ++d) {
    if (m_bad_blk_found[d] > m_blk_bad_max)
      m_flashapi_p->EvtLogPost(TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                          static_cast<int>(m_bad_blk_found[d]),
                                          static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)),
                                          static_cast<int>(m_blk_bad_max))
                                   .c_str());
  }
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  m_map.Build(BBMgr_PartitionMap::Walk{}, "Not enough blocks in partition %d on DUT%d \n");
  for (int d = 0; d < 4; ++d) {
    m_table_phys[d] = NO_BLOCK;
    for (uint32_t b = m_table_logical; b < m_dev_blocks; ++b) {
      if (IsListedBad(d, b)) continue;
      m_table_phys[d] = b;
      break;
    }
    if (m_table_phys[d] == NO_BLOCK) {
      m_flashapi_p->EvtLogPost(TextFormat("No good block for the BB table on DUT%d",
                                          static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)))
                                   .c_str());
      m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
    }
    if (m_table_logical < m_dev_blocks) m_map.m_block_map_p[d][m_table_logical] = m_table_phys[d];
  }
  return false;
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                        ImagePageInfo& ipi) {
  if (blk != m_table_logical) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const uint16_t active = ActiveDUTMaskGet();
  const uint32_t sectors = m_mainarea_sz_bytes / 512;
  const uint32_t all = sectors >= 32 ? 0xFFFFFFFFu : (1u << sectors) - 1u;
  for (int d = 0; d < 4; ++d) {
    data[d] = nullptr;
    if (page != 0 || (active >> d & 1u) == 0 || m_table_phys[d] == NO_BLOCK) continue;
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    linux_bbt::ComposeSectorPage(m_page_p[d], m_page_buf_bytes, m_mainarea_sz_bytes,
                                 linux_bbt::COPY_E::PRIMARY, m_bad_blk_list_p[d], n, m_dev_word_size == 2,
                                 all, &RsSector);
    data[d] = m_page_p[d];
  }
}

int BBMgr_NFC_GMPF_LinBBT::FillBadBlocksWithZeros() {
  return 1;
}

BadBlockMgr* BBMgr_NFC_GMPF_LinBBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_NFC_GMPF_LinBBT>(p);
}

BB_SCHEME_REGISTER(0xa0, "Multi-Partition w NFC an BBT", kFile, &BBMgr_NFC_GMPF_LinBBT::Construct);
