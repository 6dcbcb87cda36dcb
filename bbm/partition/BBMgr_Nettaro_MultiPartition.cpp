#include <algorithm>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_NettaroMP.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Nettaro_MultiPartition";
}

BBMgr_NettaroMP::BBMgr_NettaroMP(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
  fc_printf("BBMgr_NettaroMP: contruct\n");
}

BBMgr_NettaroMP::~BBMgr_NettaroMP() {
  fc_printf("BBMgr_NettaroMP: dtor\n");
}

void BBMgr_NettaroMP::Initialize() {
  BadBlockMgr::Initialize();
  struct Key {
    const char* name;
    uint32_t* value;
    const char* missing;
  } keys[] = {
      {"NMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB,
       "Missed Special Feature 'NMP: BootCode Parition MaxBB'"},
      {"NMP: Tokens Parition MaxBB", &m_dwTokensMaxBB, "Missed Special Feature 'NMP: Tokens Parition MaxBB'"},
      {"NMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
       "Missed NMP: Tokens Parition Physical Block starts'"},
      {"NMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
       "Missed NMP: OS Image Parition Physical Block starts'"},
  };
  for (const Key& k : keys) {
    if (!m_flashapi_p->SFValueGet(k.name, k.value)) Raise(EXC_PARAMETER, __LINE__, kFile, k.missing);
  }
  if (m_dwBootCodeMaxBB > m_dwTokensPhyStartBlock)
    Raise(EXC_PARAMETER, __LINE__, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
  if (m_dwTokensMaxBB >= m_dwOSImagePhyStartBlock - m_dwTokensPhyStartBlock)
    Raise(EXC_PARAMETER, __LINE__, kFile,
          "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
  if (m_dwTokensPhyStartBlock >= m_dwOSImagePhyStartBlock || m_dwOSImagePhyStartBlock >= m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile,
          "ERROR: m_dwTokensPhyStartBlock<m_dwOSImagePhyStartBlock<m_dev_blocks required");

  for (uint32_t b = m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB; b < m_dwTokensPhyStartBlock; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  for (uint32_t b = m_dwOSImagePhyStartBlock - m_dwTokensMaxBB; b < m_dwOSImagePhyStartBlock; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();
  fc_printf("BBMgr_NettaroMP::Initialize ()\n");
  fc_printf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(m_dwBootCodeMaxBB),
            static_cast<int>(m_dwTokensMaxBB), static_cast<int>(m_dwTokensPhyStartBlock),
            static_cast<int>(m_dwOSImagePhyStartBlock));
}

void BBMgr_NettaroMP::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  const bool boot_reserve =
      logical >= m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB && logical < m_dwTokensPhyStartBlock;
  const bool tokens_reserve =
      logical >= m_dwOSImagePhyStartBlock - m_dwTokensMaxBB && logical < m_dwOSImagePhyStartBlock;
  if (boot_reserve || tokens_reserve) {
    uint32_t b = m_dev_blocks - 1;
    auto bad_anywhere = [&](uint32_t blk) {
      for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (IsListedBad(d, blk)) return true;
      }
      return false;
    };
    while (b > 0 && bad_anywhere(b)) --b;
    // A reserve holds no data (deselected, so only a read or an erase through the scheme asks for
    // it): when no such block lies above the programmed blocks it has none, and the read or
    // erase passes it by instead of taking a data block or stopping the job.
    if (NumBlocksProgGet() > b) b = 0xFFFFFFFF;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = b;
    return;
  }
  const uint32_t area = logical < m_dwTokensPhyStartBlock    ? 0
                        : logical < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                             : m_dwOSImagePhyStartBlock;
  SkipWalk(logical, phys, area);
  CheckTranslatedRange(phys, __LINE__, kFile);
}

uint32_t BBMgr_NettaroMP::NumBlocksProgGet() {
  return std::min<uint32_t>(m_img_blocks, m_dev_blocks - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB);
}

uint32_t BBMgr_NettaroMP::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

bool BBMgr_NettaroMP::BadBlocksReadNotify() {
  bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (stop) return stop;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const int socket = static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1));
    const uint32_t n = m_bad_blk_list_p[d] == nullptr ? 0 : std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    std::string line;
    if (m_bad_blk_cnt[d] > m_blk_bad_max) {
      line = TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                        static_cast<int>(m_bad_blk_cnt[d]), socket, static_cast<int>(m_blk_bad_max));
    } else {
      uint32_t boot = 0;
      uint32_t tokens = 0;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t b = m_bad_blk_list_p[d][k].block;
        if (b < m_dwTokensPhyStartBlock) ++boot;
        if (b >= m_dwTokensPhyStartBlock && b < m_dwOSImagePhyStartBlock) ++tokens;
      }
      if (boot > m_dwBootCodeMaxBB) {
        line = TextFormat("There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                          static_cast<int>(boot), socket);
      } else if (tokens > m_dwTokensMaxBB) {
        line = TextFormat("There are too many bad blocks#%d in tokens partition on DUT%d \n",
                          static_cast<int>(tokens), socket);
      }
    }
    if (line.empty()) continue;
    m_flashapi_p->EvtLogPost(line.c_str());
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
      stop = true;
  }
  return stop;
}

BadBlockMgr* BBMgr_NettaroMP::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_NettaroMP>(p);
}

BB_SCHEME_REGISTER(0x5d, "Nettaro MultiPartition", kFile, &BBMgr_NettaroMP::Construct);
