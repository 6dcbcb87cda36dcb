#include "bbm/reserved/BBMgr_RBA_KRV14.h"

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_RBA_KRV14";
constexpr uint32_t kRbaStart = 960;
constexpr uint32_t kTable = 959;
}  // namespace

const BBMgr_RbaTableFamily::RBA_DESC BBMgrRBAKRV14::kDesc = {
    "BBMgrRBAKRV14", kFile, 0x8192A5A6u, false, 4, true, RBA_CODE_RS10};

void BBMgrRBAKRV14::ComputeLayout() {
  if (m_dev_blocks <= kRbaStart) Fail(EXC_PARAMETER, __LINE__, "RBA area exceeds device size.");
  m_usRBAStart = kRbaStart;
  m_rba_size = m_dev_blocks - kRbaStart;
  m_user_start = 1;
  m_prog_blocks = kRbaStart;
  m_count_limit = kTable;
  m_pair_limit = kRbaStart;
  m_repl_top = m_dev_blocks - 1;
  m_table_logical[0] = kTable;
  m_table_logical[1] = NO_BLOCK;
}

void BBMgrRBAKRV14::SelectBlocks() {
  Select(kTable, kTable + 1, true);
  m_flashapi_p->SectorSelApply();
  Select(kRbaStart, m_dev_blocks, false);
  Select(kTable - 1, kTable, false);  // logical 958 would be the table block
  m_flashapi_p->SectorSelApply();
}

bool BBMgrRBAKRV14::ChooseTableBlocks(int dut, uint32_t phys[2]) {
  if (BBListWalk::Of(*this, dut).IsListed(kTable)) Fail(EXC_PARAMETER, __LINE__, ".");
  phys[0] = kTable;
  return true;
}

BadBlockMgr* BBMgrRBAKRV14::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrRBAKRV14>(p);
}

BB_SCHEME_REGISTER(0x115, "RBAKRV14", kFile, &BBMgrRBAKRV14::Construct);
