#include "bbm/reserved/BBMgr_RBA4BCM.h"

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_RBA4BCM";
}  // namespace

const BBMgr_RbaTableFamily::RBA_DESC BBMgrRBA4BCM::kDesc = {
    "BBMgrRBA4BCM", kFile, 0x8192A5A7u, true, 4, false, RBA_CODE_BCH13};

void BBMgrRBA4BCM::ComputeLayout() {
  if (m_dev_blocks < 1024) Fail(EXC_PARAMETER, __LINE__, "RBA area exceeds device size.");
  m_rba_size = m_dev_blocks / 1024 * 32;
  m_usRBAStart = m_dev_blocks - m_rba_size;
  m_zone_start = m_usRBAStart - (MainBytes() <= 2048 ? 32 : 16);
  m_user_start = 0;
  m_prog_blocks = m_usRBAStart + 2;
  m_count_limit = m_zone_start;
  m_pair_limit = m_zone_start;
  m_repl_top = m_dev_blocks - 1;
  m_table_logical[0] = m_usRBAStart;
  m_table_logical[1] = m_usRBAStart + 1;
}

void BBMgrRBA4BCM::SelectBlocks() {
  Select(m_zone_start, m_usRBAStart, false);
  Select(m_usRBAStart, m_usRBAStart + 2, true);
  m_flashapi_p->SectorSelApply();
  m_flashapi_p->EvtLogPost(
      TextFormat("%u & %u devices set enabled for BBT program", m_usRBAStart, m_usRBAStart + 1).c_str());
}

bool BBMgrRBA4BCM::ChooseTableBlocks(int dut, uint32_t phys[2]) {
  const BBListWalk walk = BBListWalk::Of(*this, dut);
  phys[0] = walk.FirstGoodUp(m_zone_start, m_usRBAStart);
  phys[1] = walk.FirstGoodDown(m_usRBAStart - 1, m_zone_start);
  if (phys[0] != NO_BLOCK && phys[1] != NO_BLOCK && phys[0] < phys[1]) return true;
  FailSocket(dut, TextFormat("Not enough blocks for bad block table area %u on DUT%u \n", m_zone_start,
                             SocketNumChange(static_cast<uint32_t>(dut) + 1)));
  return false;
}

BadBlockMgr* BBMgrRBA4BCM::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrRBA4BCM>(p);
}

BB_SCHEME_REGISTER(0xc1, "BCM Rererved Style", kFile, &BBMgrRBA4BCM::Construct);
