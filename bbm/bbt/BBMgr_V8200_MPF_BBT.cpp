#include "bbm/bbt/BBMgr_V8200_MPF_BBT.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Bch.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_V8200_MPF_BBT";
constexpr int kSectSelProgram = 1;
const BBMgr_PartitionMap::Keys kKeys = {"SMP Partition %d Start", "SMP Partition %d End",
                                        "SMP Partition %d Length", 1, true};
constexpr uint8_t kTableSig[4] = {0xBB, 0xBB, 0xAC, 0xAC};

const ecc::Bch& TableBch() {
  static const ecc::Bch bch(13, 0x201B, 4);
  return bch;
}
}  // namespace

BBMgr_V8200_MPF_BBT::BBMgr_V8200_MPF_BBT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_map(*this, kFile) {
  fc_printf("BBMgr_V8200_MPF_BBT: ctor\n");
  m_map.Resize(kPartitions);
}

BBMgr_V8200_MPF_BBT::~BBMgr_V8200_MPF_BBT() {
  fc_printf("BBMgr_V8200_MPF_BBT: dtor\n");
}

void BBMgr_V8200_MPF_BBT::CalculateECC(uint8_t* parity_p, const uint8_t* data_p, uint32_t n) {
  ecc::BchPacking pack;
  pack.m_pad_bits = 4;
  std::memset(parity_p, 0, 7);
  TableBch().Encode(data_p, n, ecc::BchInput{}, pack, parity_p);
}

void BBMgr_V8200_MPF_BBT::MakeSpare(uint8_t* page_p) {
  for (uint32_t k = 0; k < 4; ++k) CalculateECC(page_p + kChunk * k + 512, page_p + kChunk * k, 512);
  CalculateECC(page_p + kTail + kTailBytes, page_p + kTail, kTailBytes);
}

void BBMgr_V8200_MPF_BBT::SwapPairs(std::vector<uint8_t>& page) const {
  if (m_dev_word_size != 2) return;
  for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
}

void BBMgr_V8200_MPF_BBT::PresetTable(uint32_t d) {
  m_table[d].assign(kPageBytes, 0xFF);
  std::memcpy(m_table[d].data() + kTail + 8, kTableSig, 4);
}

void BBMgr_V8200_MPF_BBT::Initialize() {
  BadBlockMgr::Initialize();
  fc_printf("BBMgr_V8200_MPF_BBT: Initialize\n");
  FlashProgAPI* host = m_flashapi_p;
  if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kPageBytes - kMainBytes ||
      m_dev_blocks > kMaxBlocks || m_dev_blocks < 2)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Not supported NAND GEOMETRY ");
  if (m_signature.empty()) {
    fc_printf("Write the signature in the 1st page of the last block.\n");
    m_signature.assign(kPageBytes, 0xFF);
    uint8_t* s = m_signature.data();
    s[3] = 0x00;
    std::memcpy(s + 28, kTableSig, 4);
    const uint8_t first[7] = {0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0};
    const uint8_t blank[7] = {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80};
    const uint8_t tail[7] = {0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0};
    std::memcpy(s + 512, first, 7);
    for (uint32_t k = 1; k < 4; ++k) std::memcpy(s + kChunk * k + 512, blank, 7);
    std::memcpy(s + kTail + kTailBytes, tail, 7);
    SwapPairs(m_signature);
  }
  for (uint32_t d = 0; d < 4; ++d) {
    if (!m_table[d].empty()) continue;
    PresetTable(d);
    fc_printf("Write the signature in the 2nd page of the last block.\n");
  }
  m_map.ReadTable(kKeys);
  m_map.CheckTable(1);
  m_map.DeselectGaps();
  host->SectorSelSet(kSectSelProgram, m_dev_blocks - 1, true);
  host->SectorSelApply();
  m_map.AllocateMaps();
  BBMarkBuildCommon(m_mark, *this, kFile);
}

void BBMgr_V8200_MPF_BBT::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_V8200_MPF_BBT::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_V8200_MPF_BBT::NumBlocksReadGet() {
  return m_dev_blocks;
}

bool BBMgr_V8200_MPF_BBT::BadBlocksReadNotify() {
  fc_printf("BBMgr_V8200_MPF_BBT: BadBlocksReadNotify\n");
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  FlashProgAPI* host = m_flashapi_p;
  bool stop = false;
  uint8_t failed = 0;
  for (uint32_t d = 0; d < 4; ++d) {
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    uint32_t run = 1;
    for (uint32_t i = 1; i < n; ++i) {
      run = m_bad_blk_list_p[d][i].block == m_bad_blk_list_p[d][i - 1].block + 1 ? run + 1 : 1;
      if (run < 4) continue;
      host->EvtLogPost(
          TextFormat("There are 4 bad blocks straight on SKT %d \n", static_cast<int>(SocketNumChange(d + 1)))
              .c_str());
      if (host->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0) stop = true;
      failed = static_cast<uint8_t>(failed | 1u << d);
      break;
    }
  }
  if (stop) return true;

  fc_printf("BBMgr_V8200_MPF_BBT: MapBlocks\n");
  const uint32_t dev = m_dev_blocks;
  for (uint32_t d = 0; d < 4; ++d) {
    m_table_phys[d] = NO_BLOCK;
    for (uint32_t b = dev; b-- > 0 && b + 4 >= dev;) {
      if (IsListedBad(static_cast<int>(d), b)) continue;
      m_table_phys[d] = b;
      break;
    }
  }
  BBMgr_PartitionMap::Walk walk;
  walk.taken = [this](int d, uint32_t p) { return p == m_table_phys[d]; };
  m_map.Build(walk, "Not enough blocks in partition %d on SKT %d \n");
  for (uint32_t d = 0; d < 4; ++d) {
    PresetTable(d);
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t c = m_bad_blk_list_p[d][i].block;
      if (c < kMaxBlocks) m_table[d][kChunk * (c / 256) + 2 * (c % 256) + 1] = 0x3F;
    }
    fc_printf("BBMgr_V8200_MPF_BBT: PageDataGet : MakeSpare\n");
    MakeSpare(m_table[d].data());
    SwapPairs(m_table[d]);
    m_map.m_block_map_p[d][dev - 1] = m_table_phys[d];
    if (m_table_phys[d] == NO_BLOCK && (failed >> d & 1u) == 0) {
      host->EvtLogPost(TextFormat("There is no block for the bad block table on SKT %d. \n",
                                  static_cast<int>(SocketNumChange(d + 1)))
                           .c_str());
      host->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1);
    }
  }
  return false;
}

void BBMgr_V8200_MPF_BBT::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  mode = DATA_MODE_COMMON;
  if (blk == m_dev_blocks - 1 && page == 0) {
    fc_printf("BBMgr_V8200_MPF_BBT: PageDataGet : 1st page\n");
    for (uint32_t d = 0; d < 4; ++d) data[d] = m_signature.data();
    return;
  }
  if (blk == m_dev_blocks - 1 && page == 1) {
    fc_printf("BBMgr_V8200_MPF_BBT: PageDataGet : 2nd page\n");
    mode = DATA_MODE_PER_DUT;
    for (uint32_t d = 0; d < 4; ++d) data[d] = m_table[d].data();
    return;
  }
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
}

bool BBMgr_V8200_MPF_BBT::HasSpecialBBmark() {
  return true;
}

uint16_t* BBMgr_V8200_MPF_BBT::GetSpecialBBmark() {
  return m_mark.Codes();
}

BadBlockMgr* BBMgr_V8200_MPF_BBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_V8200_MPF_BBT>(p);
}

BB_SCHEME_REGISTER(0x75, "V8200 Multiple Partition style", kFile, &BBMgr_V8200_MPF_BBT::Construct);
