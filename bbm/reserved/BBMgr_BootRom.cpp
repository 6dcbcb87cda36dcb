/*
 * Sets up the Monahans base class with a replacement pool that host settings can move. The
 * constructor puts in defaults, ReadPoolSettings overrides them key by key, and CheckPool judges
 * the result. Both write the same fields, so an absent optional key leaves the default in force.
 */
#include "bbm/reserved/BBMgr_BootRom.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_BootRom";
constexpr const char* kKeyDirection = "Reserved block direction";
}  // namespace

const BBMgr_Monahans::MON_DESC BBMgr_BootRom::kDesc = {"BBMgr_BootRom", kFile, MON_SPARE_BOOT_BCH_RAW, true};

BBMgr_BootRom::BBMgr_BootRom(BB_SCHEME_CTOR_PARAMS) : BBMgr_Monahans(kDesc, BB_SCHEME_CTOR_ARGS) {
  m_reserved_blocks = static_cast<uint32_t>(static_cast<uint64_t>(dev_blocks) * 2 / 100);
  m_next_reserved_blk = dev_blocks;
  m_rba_start = dev_blocks - m_reserved_blocks;
  m_reserve_downward = 1;
}

void BBMgr_BootRom::ReadPoolSettings() {
  if (m_dev_word_size != 1 && m_dev_word_size != 2) Fail(EXC_PARAMETER, __LINE__, "Not Supportted A\n");
  uint32_t n = 0;
  if (!m_flashapi_p->SFValueGet(m_spec_func_RBA_size, &n))
    Fail(EXC_PARAMETER, __LINE__, TextFormat("Missed Special Feature '%s'", m_spec_func_RBA_size).c_str());
  if (n > m_dev_blocks)
    Fail(EXC_PARAMETER, __LINE__,
         TextFormat("the value of '%s' is over range!", m_spec_func_RBA_size).c_str());
  m_reserved_blocks = n;
  fc_printf("Number of Reserved blocks=#%u\n", n);
  // Equality is refused too: with 2048 main bytes, 510 blocks pass (2044) and 511 (2048) do not.
  if (static_cast<uint64_t>(n) * 4 + 4 >= MainBytes())
    Fail(EXC_PARAMETER, __LINE__, "No Enough space for the BB table\n");

  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet(kKeyDirection, &v)) m_reserve_downward = v == 1 ? 1 : 0;
  const bool startGiven = m_flashapi_p->SFValueGet(m_spec_func_RBA_start, &v);
  if (startGiven) {
    m_rba_start = v;
    // The top moves only if the pool ends below the device end; otherwise it stays where it was,
    // at the device's block count after construction.
    if (static_cast<uint64_t>(v) + n < m_dev_blocks) m_next_reserved_blk = v + n;
  }
  CheckPool(startGiven ? m_spec_func_RBA_start : kKeyDirection);
}

BadBlockMgr* BBMgr_BootRom::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_BootRom>(p);
}

BB_SCHEME_REGISTER(0xe1, "Boot Rom", kFile, &BBMgr_BootRom::Construct);
