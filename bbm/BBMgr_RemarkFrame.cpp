#include "bbm/BBMgr_RemarkFrame.h"

#include <cstring>

namespace {
constexpr const char* kSpecFuncFill00 = "Fill00 to Initial BB";
}  // namespace

BBMgr_RemarkFrame::BBMgr_RemarkFrame(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_remark_blk(NO_REMARK_BLOCK),
      m_bSetBBTable(0),
      m_mark_pos(0),
      m_page_buf_p{} {}

BBMgr_RemarkFrame::~BBMgr_RemarkFrame() {
  for (uint8_t*& buf : m_page_buf_p) {
    try {
      if (buf != nullptr) m_flashapi_p->MemBufFree(buf);
    } catch (...) {
    }
    buf = nullptr;
  }
  fc_printf("BBMgr_MTK6516: dtor\n");
}

void BBMgr_RemarkFrame::FrameBuffers(const char* file) {
  for (uint8_t*& buf : m_page_buf_p) {
    if (buf == nullptr) buf = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_sz_bytes));
    if (buf == nullptr) Raise(EXC_PARAMETER, __LINE__, file, "No enough memory for the bad block map");
    std::memset(buf, 0, m_page_sz_bytes);
  }
}

bool BBMgr_RemarkFrame::FrameBadBlocksReadNotify(const char* mark_text) {
  m_bSetBBTable = 0;
  const bool stop = BBMgr_Skip::BadBlocksReadNotify();
  if (mark_text != nullptr) fc_printf("MARK = %s\n", mark_text);
  // Read for the job's record; nothing here depends on it.
  uint32_t fill00 = 0;
  m_flashapi_p->SFValueGet(kSpecFuncFill00, &fill00);
  m_bSetBBTable = 1;
  fc_printf("m_bSetBBTable = %d\n", m_bSetBBTable);
  return stop;
}

void BBMgr_RemarkFrame::SwapBuff(uint8_t* buf, uint32_t n) {
  for (uint32_t k = 0; k < n; k += 2) {
    const uint8_t a = buf[k];
    buf[k] = buf[k + 1];
    buf[k + 1] = a;
  }
}
