/*
 * Supplies the block arithmetic for a replacement area with two fixed table blocks, and leaves the
 * rest to the base class. ComputeLayout derives the limits from the device size alone,
 * SelectBlocks applies the same split to the selection, and ChooseTableBlocks accepts or fails a
 * socket.
 */
#include "bbm/reserved/BBMgr_BrisaneTelecom.h"

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_BrisaneTelecom";
}  // namespace

const BBMgr_RbaTableFamily::RBA_DESC BBMgrBRISANE::kDesc = {"BBMgrBRISANE",  kFile, 0x817Eu, false, 2, false,
                                                            RBA_CODE_HAMMING};

void BBMgrBRISANE::ComputeLayout() {
  if (m_dev_blocks < 1024) Fail(EXC_PARAMETER, __LINE__, "RBA area exceeds device size.");
  // Dividing first drops a partial 1,024: 1,536 blocks still give 20. On 2,048 blocks the area is
  // 40 long, 2006 to 2045, with the tables in 2046 and 2047.
  m_rba_size = m_dev_blocks / 1024 * 20;
  m_usRBAStart = m_dev_blocks - m_rba_size - 2;
  m_user_start = 0;
  m_prog_blocks = m_dev_blocks;
  m_count_limit = m_usRBAStart;
  m_pair_limit = m_usRBAStart;
  m_repl_top = m_dev_blocks - 3;
  m_table_logical[0] = m_dev_blocks - 2;
  m_table_logical[1] = m_dev_blocks - 1;
}

void BBMgrBRISANE::SelectBlocks() {
  Select(m_dev_blocks - 2, m_dev_blocks, true);
  Select(m_usRBAStart, m_dev_blocks - 2, false);
  m_flashapi_p->SectorSelApply();
}

bool BBMgrBRISANE::ChooseTableBlocks(int dut, uint32_t phys[2]) {
  const BBListWalk walk = BBListWalk::Of(*this, dut);
  for (uint32_t i = 0; i < 2; ++i) {
    phys[i] = m_dev_blocks - 2 + i;
    // The positions are fixed, so no other block is tried. phys is complete only when the result
    // is true.
    if (!walk.IsListed(phys[i])) continue;
    FailSocket(dut, TextFormat("Not enough blocks for bad block table area %u on DUT%u \n", phys[i],
                               SocketNumChange(static_cast<uint32_t>(dut) + 1)));
    return false;
  }
  return true;
}

BadBlockMgr* BBMgrBRISANE::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrBRISANE>(p);
}

BB_SCHEME_REGISTER(0xda, "BRISANE", kFile, &BBMgrBRISANE::Construct);
