#include "bbm/fs/BBMgr_QualcommMPF_21_FlashFX_Pro_4.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4";
}

BBMgr_QualcommMPF_21_FX4::~BBMgr_QualcommMPF_21_FX4() {
  fc_printf("BBMgr_QualcommMPF_21_FX4: dtor\n");
}

const char* BBMgr_QualcommMPF_21_FX4::FileName() const {
  return kFile;
}

void BBMgr_QualcommMPF_21_FX4::ReadSettings() {
  uint32_t n = 0, f = 0, d = 0;
  SFValueGetPrivate("QMP Max Partitions", &n, __LINE__, FileName());
  SFValueGetPrivate(TextFormat("QMP Partition %d Start", static_cast<int>(n) - 1).c_str(), &f, __LINE__,
                    FileName());
  SFValueGetPrivate("QMP Data Offset", &d, __LINE__, FileName());
  m_fx_start = f;
  m_tail = 0;
  m_offset = d / (m_pages_per_blk * (m_page_size + m_spare_size));
  m_flashapi_p->EvtLogPost(TextFormat("m_FXstartBlock= #%u \n", f).c_str());
  if (f >= m_img_blocks || static_cast<uint64_t>(f) + m_offset >= m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "FlashFX area lies outside the device.");
}

bool BBMgr_QualcommMPF_21_FX4::BadBlocksReadNotify() {
  const bool stop = BBMgr_FlashFxComposite::BadBlocksReadNotify();
  if (stop) return true;
  for (uint32_t blk : {1792u, 2048u}) {
    if (blk >= m_dev_blocks) continue;
    uint32_t phys[4];
    BlockNumTranslate(blk, phys);
    fc_printf("blk %d, translated_block_nums[3] %d\n", static_cast<int>(blk), static_cast<int>(phys[3]));
  }
  return false;
}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_QualcommMPF_21_FX4>(p);
}

BB_SCHEME_REGISTER(0x117, "Qualcomm V2.1 FlashFXPro 4", kFile, &BBMgr_QualcommMPF_21_FX4::Construct);
