#include "bbm/BBMgr_1000_Logical_Block_Skip.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_1000_Logical_Block_Skip";
// The page size, in main words, of the devices that take the mark offset, and that offset.
constexpr uint32_t kMarkOffsetPageWords = 2048;
constexpr uint32_t kMarkOffset = 53;
}  // namespace

const char* const BBMgr_1000_Logical_Block_Skip::m_spec_func_mark_offset = "Bad Block Marker Offset";

const BBMgr_ZonedSkip::Desc BBMgr_1000_Logical_Block_Skip::kDesc = {
    .lead = 1,
    .zone_bad_max = 22,
    .file = kFile,
};

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_ZonedSkip(kDesc, BB_SCHEME_CTOR_ARGS) {
  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_mark_offset, &v) && v == 1) {
    if (m_page_size != kMarkOffsetPageWords)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = kMarkOffset;
  }
}

BBMgr_1000_Logical_Block_Skip::~BBMgr_1000_Logical_Block_Skip() {
  fc_printf("BBMgr_1000_Logical_Block_Skip: dtor\n");
}

BadBlockMgr* BBMgr_1000_Logical_Block_Skip::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_1000_Logical_Block_Skip>(p);
}

BB_SCHEME_REGISTER(0x15, "1000 Logical Block Skip", kFile, &BBMgr_1000_Logical_Block_Skip::Construct);
