#include "bbm/bbt/BBMgr_Skip_MX31.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/bbt/ImxNfcEcc.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MX31";
constexpr int kSectSelProgram = 1;
constexpr uint32_t kCodedUnits = 12;  // the first three pages
}  // namespace

BBMgr_Skip_MX31::BBMgr_Skip_MX31(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipMaps(kFile, BB_SCHEME_CTOR_ARGS), m_info(kMx31Layout, kFile) {
  uint32_t offset = 0;
  if (m_flashapi_p != nullptr && m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset) &&
      offset == 1) {
    if (m_page_size != 2048)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = 48;
  }
}

BBMgr_Skip_MX31::~BBMgr_Skip_MX31() {
  fc_printf("BBMgr_Skip_MX31: dtor\n");
  ReleaseMaps();
}

void BBMgr_Skip_MX31::Initialize() {
  BBMgr_Skip::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  if (m_mainarea_sz_bytes != 2048 || m_spare_sz_bytes != 64)
    Raise(EXC_PARAMETER, __LINE__, kFile,
          "BBM Skip_MX31 only support device with 2048 + 64 bytes page size.");
  if (uint64_t{m_blk_bad_max} + 4 > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Maximum bad blocks too large for the device.");
  AllocateMaps("No enough memory for the block map", false);
  for (uint32_t b = 0; b < m_dev_blocks; ++b)
    host->SectorSelSet(kSectSelProgram, b, b < FirstAfterSkip() || b >= m_dev_blocks - 4);
  host->SectorSelApply();
  m_info.Load(*host, uint64_t{m_page_sz_bytes} * m_pages_per_blk * (m_dev_blocks - 4), m_dev_blocks);
}

void BBMgr_Skip_MX31::NewDevicesNotify() {
  BBMgr_Skip::NewDevicesNotify();
  m_info.ResetCopies();
}

void BBMgr_Skip_MX31::MakeCodes(uint8_t* area_p) {
  for (uint32_t u = 0; u < kCodedUnits; ++u) {
    uint8_t* unit = area_p + u * kMx31Layout.unit_bytes;
    const uint32_t main_code = imx_nfc::make_ecc_512byte(unit);
    const uint32_t spare_code = imx_nfc::make_ecc_3byte(unit + 512);
    unit[518] = static_cast<uint8_t>(main_code);
    unit[519] = static_cast<uint8_t>(main_code >> 8);
    unit[520] = static_cast<uint8_t>(main_code >> 16);
    unit[521] = static_cast<uint8_t>(spare_code);
    unit[522] = static_cast<uint8_t>(spare_code >> 8 & 0x03u);
  }
}

bool BBMgr_Skip_MX31::MapLastBlocks() {
  for (uint32_t k = 0; k < 4; ++k) {
    MapTopDown(k, 4);
    m_info.Patch(k, m_map_p[k], FirstAfterSkip(), m_bad_blk_cnt[k], {}, &MakeCodes);
  }
  return false;
}

void BBMgr_Skip_MX31::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& ipi) {
  if (blk < m_dev_blocks - 4 || page >= kMx31Layout.pages || !m_info.Loaded()) {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  mode = DATA_MODE_PER_DUT;
  for (uint32_t k = 0; k < 4; ++k) data[k] = m_info.CopyPage(k, page);
}

BadBlockMgr* BBMgr_Skip_MX31::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MX31>(p);
}

BB_SCHEME_REGISTER(0x86, "Skip_MX31", kFile, &BBMgr_Skip_MX31::Construct);
