#include "bbm/BBMgr_Sorvik_Nav_Skip.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Sorvik_Nav_Skip";
constexpr uint32_t kMarkCodes = 64;
constexpr uint32_t kMarkByte = 5;
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Sorvik_Nav_Skip::kDesc = {
    .dtor_text = "BBMgr_Sorvik_Nav_Skip: dtor\n",
    .file = kFile,
    .special_mark = true,
};

void BBMgr_Sorvik_Nav_Skip::Initialize() {
  BBMarkDescriptor& mark = MarkList(kMarkCodes);
  if (m_dev_word_size != 1) RaiseWidth(__LINE__);
  mark.Set(kMarkByte, BBMARK_CODE_LOW_ALL);
  BadBlockMgr::Initialize();
}

BadBlockMgr* BBMgr_Sorvik_Nav_Skip::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Sorvik_Nav_Skip>(p);
}

BB_SCHEME_REGISTER(0x96, "Sorvik Navigation large blocks", kFile, &BBMgr_Sorvik_Nav_Skip::Construct);
