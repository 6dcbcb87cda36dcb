#include "bbm/bbt/BBMgr_MBBS_MPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MBBS_MPF";
}  // namespace

BBMgr_MBBS_MPF::BBMgr_MBBS_MPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_MBBS_Family(kFile, BB_SCHEME_CTOR_ARGS) {}

BBMgr_MBBS_MPF::~BBMgr_MBBS_MPF() {
  fc_printf("BBMgr_MBBS_MPF: dtor\n");
}

void BBMgr_MBBS_MPF::Initialize() {
  BadBlockMgr::Initialize();
  ReadPartitions();
  m_bbs[0] = m_bbs[1] = 0;
  m_flashapi_p->SFValueGet("ALG_MBBS: BBS 0 partition", &m_bbs[0]);
  m_flashapi_p->SFValueGet("ALG_MBBS: BBS 1 partition", &m_bbs[1]);
  if (m_bbs[0] >= kPartitions || m_bbs[1] >= kPartitions || m_bbs[0] > m_bbs[1])
    Raise(EXC_PARAMETER, __LINE__, kFile, "BBS Partition index error.");
  for (uint32_t k = m_bbs[0] + 1; k <= m_bbs[1]; ++k)
    if (IsUsed(k) && (m_start[k] % 2 != 0 || m_size[k] % 2 != 0))
      Raise(EXC_PARAMETER, __LINE__, kFile, "BBS 2 must be aligned to 2.");
  DeselectOutsideData();
  SetSkipPartitions(m_bbs[1] + 1);
  BBMarkBuildCommon(m_mark, *this, kFile);
}

bool BBMgr_MBBS_MPF::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  m_map.Build(BBMgr_PartitionMap::Walk{}, "Not enough blocks in partition %d on SKT %d \n");
  for (uint32_t d = 0; d < 4; ++d) {
    uint32_t* map = m_map.m_block_map_p[d];
    auto bad = [&](uint32_t b) { return IsListedBad(static_cast<int>(d), b); };
    for (uint32_t k = 0; k <= m_bbs[1]; ++k) {
      if (!IsUsed(k)) continue;
      const uint32_t end = m_start[k] + m_size[k];
      bool any = false;
      const uint32_t step = k <= m_bbs[0] ? 1 : 2;
      for (uint32_t b = m_start[k]; b < end; b += step) {
        const bool good = step == 1 ? !bad(b) : !bad(b) && !bad(b + 1);
        for (uint32_t i = 0; i < step; ++i) map[b + i] = good ? b + i : NO_BLOCK;
        any |= good;
      }
      if (!any && (m_map.m_failed_by_build >> d & 1u) == 0) FailShort(d, k);
    }
  }
  return false;
}

bool BBMgr_MBBS_MPF::HasSpecialBBmark() {
  return true;
}

uint16_t* BBMgr_MBBS_MPF::GetSpecialBBmark() {
  return m_mark.Codes();
}

BadBlockMgr* BBMgr_MBBS_MPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MBBS_MPF>(p);
}

BB_SCHEME_REGISTER(0xf3, "Multi bad block scheme multi partition style", kFile, &BBMgr_MBBS_MPF::Construct);
