#include "bbm/BBMgr_Skip_With_ReedSolomonECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_With_ReedSolomonECC";
}  // namespace

BBMgr_Skip_With_ReedSolomonECC::BBMgr_Skip_With_ReedSolomonECC(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_RemarkFrame(BB_SCHEME_CTOR_ARGS) {}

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
