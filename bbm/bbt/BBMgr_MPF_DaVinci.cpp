#include "bbm/bbt/BBMgr_MPF_DaVinci.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_DaVinci";
}  // namespace

const BBMgr_GMPF_NFC_Family::Desc BBMgr_MPF_DaVinci::kDesc = {"BBMgr_MPF_DaVinci: dtor\n",
                                                              kFile,
                                                              "BBMgr_MPF_DaVinci",
                                                              BANNER_E::DATE_ONLY,
                                                              TABLE_E::NONE,
                                                              PLACE_E::TABLE_PARTITION,
                                                              0,
                                                              0,
                                                              false,
                                                              false,
                                                              false,
                                                              false,
                                                              0,
                                                              "",
                                                              true};

BadBlockMgr* BBMgr_MPF_DaVinci::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MPF_DaVinci>(p);
}

void BBMgr_MPF_DaVinci::OnInitialize() {
  m_kernel_block = NO_BLOCK;
  m_flashapi_p->SFValueGet("Kernel Block #", &m_kernel_block);
  if (m_kernel_block != NO_BLOCK) Post(TextFormat("Kernel Block # = %d", static_cast<int>(m_kernel_block)));
}

void BBMgr_MPF_DaVinci::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& ipi) {
  BBMgr_GMPF_NFC_Family::PageDataGet(blk, page, mode, data, ipi);
  if (page != 0 || (blk != 1 && blk != m_kernel_block) || data[0] == nullptr) return;
  const uint8_t* p = data[0];
  if (p[1] != 0xED || p[2] != 0xAC || p[3] != 0xA1)
    Raise(EXC_ALG_FAULT, __LINE__, kFile,
          TextFormat("UBL magic number not found in image block %d", static_cast<int>(blk)).c_str());
}

BB_SCHEME_REGISTER(0x11c, "MPF - Davinci", kFile, &BBMgr_MPF_DaVinci::Construct);
