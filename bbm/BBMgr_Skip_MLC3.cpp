#include "bbm/BBMgr_Skip_MLC3.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MLC3";
// The host's current operation while it programs.
constexpr uint32_t kOpProgram = 3;
constexpr uint8_t kErased = 0xFF;
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_MLC3::kDesc = {
    .dtor_text = "BBMgr_Skip_MLC3: dtor\n",
    .file = kFile,
};

void BBMgr_Skip_MLC3::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& ipi) {
  BBMgr_SkipFamily::PageDataGet(blk, page, mode, data, ipi);
  const uint32_t* op = m_flashapi_p->CurrentOpGet();
  if (op == nullptr || *op != kOpProgram) return;
  // The whole page counts, spare area included: on a 16-bit device its bytes are twice its words.
  const uint8_t* p = data[0];
  if (!std::all_of(p, p + m_page_sz_bytes, [](uint8_t b) { return b == kErased; })) return;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
  fc_printf("Page Skip on Blk = %u, Page = %u\n", blk, page);
}

BadBlockMgr* BBMgr_Skip_MLC3::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MLC3>(p);
}

BB_SCHEME_REGISTER(0x8b, "Skip bad blocks MLC3", kFile, &BBMgr_Skip_MLC3::Construct);
