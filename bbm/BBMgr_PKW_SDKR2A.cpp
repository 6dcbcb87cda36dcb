#include "bbm/BBMgr_PKW_SDKR2A.h"

#include <algorithm>
#include <string>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_PKW_SDKR2A";
constexpr uint16_t kMarkCodes[] = {BBMARK_CODE_LOW_ALL, BBMARK_CODE_LOW_ALL, BBMARK_CODE_SKIP,
                                   BBMARK_CODE_SKIP,    BBMARK_CODE_SKIP,    BBMARK_CODE_LOW_ALL,
                                   BBMARK_CODE_END};
constexpr uint32_t kMbbsBlock = 0;
constexpr uint32_t kIfbsBlock = 1;
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_PKW_SDKR2A::kDesc = {
    .dtor_text = "BBMgr_PKW_SDKR2A:\tdtor\n",
    .file = kFile,
    .special_mark = true,
};

void BBMgr_PKW_SDKR2A::Initialize() {
  BadBlockMgr::Initialize();
  BBMarkDescriptor& mark = MarkList(static_cast<uint32_t>(std::size(kMarkCodes)));
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    RaiseWidth(__LINE__, "device\tdata width specified niether 16\tnor\t8!?");
  for (uint32_t k = 0; k + 1 < std::size(kMarkCodes); ++k) mark.Set(k, kMarkCodes[k]);
}

bool BBMgr_PKW_SDKR2A::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const uint32_t n = std::min(m_bad_blk_cnt[i], m_bad_blk_list_cap);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t b = m_bad_blk_list_p[i][k].block;
      const char* what = b == kMbbsBlock ? "MBBS" : b == kIfbsBlock ? "IFBS" : nullptr;
      if (what == nullptr) continue;
      m_flashapi_p->EvtLogPost(TextFormat("\t%s block of DUT%d\tis bad\n", what, i + 1).c_str());
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << i), 0, 0) == 0)
        stop = true;
    }
  }
  return stop;
}

BadBlockMgr* BBMgr_PKW_SDKR2A::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_PKW_SDKR2A>(p);
}

BB_SCHEME_REGISTER(0x92, "PKW File System for SDKR2A", kFile, &BBMgr_PKW_SDKR2A::Construct);
