#include "bbm/BBMgr_Skip_With_ReedSolomonECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_With_ReedSolomonECC";
}  // namespace

BBMgr_Skip_With_ReedSolomonECC::BBMgr_Skip_With_ReedSolomonECC(
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
    uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width, uint32_t extra1,
    uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_RemarkFrame(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                        data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

void BBMgr_Skip_With_ReedSolomonECC::Initialize() {
  BBMgr_Skip::Initialize();
  uint32_t pos = 0;
  if (m_flashapi_p->SFValueGet(kSpecFuncMarkPos, &pos)) m_mark_pos = pos == kMarkPosDefault ? 0 : pos;
  FrameBuffers(kFile);
  fc_printf("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
}

bool BBMgr_Skip_With_ReedSolomonECC::BadBlocksReadNotify() {
  return FrameBadBlocksReadNotify(nullptr);
}

BadBlockMgr* BBMgr_Skip_With_ReedSolomonECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_With_ReedSolomonECC>(p);
}

BB_SCHEME_REGISTER(0xf2, "Skip With ReedSolomonECC", kFile, &BBMgr_Skip_With_ReedSolomonECC::Construct);
