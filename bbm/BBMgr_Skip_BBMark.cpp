#include "bbm/BBMgr_Skip_BBMark.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_BBMark";
constexpr uint32_t kMarkCodes = 32;
// Spare words always compared, and on 16-bit devices the words never compared.
constexpr uint32_t kFirstMarkWord = 0;
constexpr uint32_t kSecondMarkWord = 5;
constexpr uint32_t kUncheckedFirst = 1;
constexpr uint32_t kUncheckedLast = 4;
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_BBMark::kDesc = {
    .dtor_text = "BBMgr_Skip_BBMark: dtor\n",
    .file = kFile,
    .special_mark = true,
};

void BBMgr_Skip_BBMark::Initialize() {
  BadBlockMgr::Initialize();
  BBMarkDescriptor& mark = MarkList(kMarkCodes);
  uint32_t offset = 0;
  SFValueGetPrivate("Bad Block Marker Offset", &offset, __LINE__, kFile);
  uint32_t masks = 0;
  if (!m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks)) masks = 0;

  if (m_dev_word_size == 1) {
    for (uint32_t k : {kFirstMarkWord, kSecondMarkWord, offset}) mark.Set(k, BBMARK_CODE_LOW_ALL);
  } else if (m_dev_word_size == 2) {
    if (const auto code = BBMarkMaskedCode(masks)) {
      for (uint32_t k : {kFirstMarkWord, kSecondMarkWord, offset}) mark.Set(k, *code);
    }
    for (uint32_t k = kUncheckedFirst; k <= kUncheckedLast; ++k) mark.Set(k, BBMARK_CODE_SKIP);
  } else {
    RaiseWidth(__LINE__);
  }
}

BadBlockMgr* BBMgr_Skip_BBMark::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_BBMark>(p);
}

BB_SCHEME_REGISTER(0x3c, "Skip with Specail Bad Block Mark", kFile, &BBMgr_Skip_BBMark::Construct);
