#include "bbm/reserved/BBMgr_RBA_KRV25.h"

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_RBA_KRV25";
}  // namespace

const BBMgr_RbaTableFamily::RBA_DESC BBMgrRBAKRV25::kDesc = {
    "BBMgrRBAKRV25", kFile, 0x8192A5A7u, true, 4, false, RBA_CODE_BCH14};

void BBMgrRBAKRV25::ComputeLayout() {
  if (m_dev_blocks <= m_fixed_rba_start) Fail(EXC_PARAMETER, __LINE__, "RBA area exceeds device size.");
  m_usRBAStart = m_fixed_rba_start;
  m_rba_size = m_dev_blocks - m_fixed_rba_start;
  m_user_start = 0;
  m_prog_blocks = m_fixed_user_blocks + 2;
  m_count_limit = m_fixed_user_blocks;
  m_pair_limit = m_fixed_rba_start;
  m_repl_top = m_dev_blocks - 1;
  m_table_logical[0] = m_fixed_user_blocks;
  m_table_logical[1] = m_fixed_user_blocks + 1;
}

void BBMgrRBAKRV25::SelectBlocks() {
  Select(m_fixed_user_blocks, m_dev_blocks, false);
  m_flashapi_p->SectorSelApply();
  Select(m_fixed_user_blocks, m_fixed_user_blocks + 2, true);
  m_flashapi_p->SectorSelApply();
}

bool BBMgrRBAKRV25::ChooseTableBlocks(int dut, uint32_t phys[2]) {
  const BBListWalk walk = BBListWalk::Of(*this, dut);
  const uint32_t lo = m_fixed_user_blocks;
  const uint32_t hi = m_fixed_rba_start - 1;
  phys[0] = walk.FirstGoodUp(lo, hi);
  phys[1] = phys[0] == NO_BLOCK ? NO_BLOCK : walk.FirstGoodDown(hi, phys[0] + 1);
  if (phys[1] == NO_BLOCK) Fail(EXC_PARAMETER, __LINE__, ".");
  return true;
}

BadBlockMgr* BBMgrRBAKRV25::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrRBAKRV25>(p);
}

BB_SCHEME_REGISTER(0x113, "RBAKRV25", kFile, &BBMgrRBAKRV25::Construct);
