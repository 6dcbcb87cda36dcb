#include "bbm/BBMgr_ReadBack.h"

#include <algorithm>
#include <string>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ReadBack";
// The banner's rule: 58 exclamation marks.
const std::string kRule(58, '!');
// Codes of the mark descriptor beyond the spare words (the host buffer's margin).
constexpr uint32_t kMarkMargin = 10;
}  // namespace

const char* const BBMgr_ReadBack::m_spec_func_read_bad = "BBM RB: Read Bad Blocks";
const char* const BBMgr_ReadBack::m_spec_func_move = "BBM RB: Move Read Blocks";
const char* const BBMgr_ReadBack::m_spec_func_from = "BBM RB: Read Chip Blocks From";
const char* const BBMgr_ReadBack::m_spec_func_total = "BBM RB: Total Read Blocks";
const char* const BBMgr_ReadBack::m_spec_func_mark_style = "BBM RB: BB Mark Style";
const char* const BBMgr_ReadBack::m_spec_func_mark_location = "BBM RB: BB Mark Location";

BBMgr_ReadBack::BBMgr_ReadBack(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_read_bad(0),
      m_move(0),
      m_from(0),
      m_total(std::min(img_blocks, dev_blocks)),
      m_default_mark(1) {}

BBMgr_ReadBack::~BBMgr_ReadBack() {
  fc_printf("BBMgr_ReadBack: dtor\n");
}

void BBMgr_ReadBack::Post(const char* text) {
  m_flashapi_p->EvtLogPost(text);
}

void BBMgr_ReadBack::Initialize() {
  Post("BBMgr_ReadBack::Initialize()\n");
  Post(("\n" + kRule + "\n").c_str());
  Post("This BBM can only be used for 'Load Master' or 'Read Job'\n");
  Post("If you machine get dead while read or verify, Please ask Morvane Algo Engineer\n");
  Post(
      "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() "
      "properly\n");
  Post("\nAnd, it's prefered to close the 'partial download' feature\n");
  Post((kRule + "\n\n").c_str());

  BadBlockMgr::Initialize();
  m_read_bad = 0;
  m_move = 0;
  m_from = 0;
  m_total = std::min(m_img_blocks, m_dev_blocks);
  m_default_mark = 1;

  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_read_bad, &v)) m_read_bad = v != 0 ? 1 : 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_move, &v)) m_move = v != 0 ? 1 : 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_from, &v)) {
    const uint32_t limit = m_move != 0 ? m_dev_blocks : m_total;
    m_from = v < limit ? v : 0;
  }
  if (m_flashapi_p->SFValueGet(m_spec_func_total, &v)) {
    // Sums in 64 bits: a huge value must not wrap into range.
    if (m_move != 0) {
      const bool fits = v != 0 && v <= m_img_blocks && uint64_t{v} + m_from <= m_dev_blocks;
      m_total = fits ? v : m_dev_blocks - m_from;
      m_total = std::min(m_total, m_img_blocks);
    } else {
      const bool fits = v != 0 && uint64_t{v} + m_from <= m_total;
      m_total = fits ? v : m_total - m_from;
    }
  }
  // The window ends inside the device, and without the move inside the image too, whichever
  // settings were given.
  const uint32_t end = m_move != 0 ? m_dev_blocks : std::min(m_img_blocks, m_dev_blocks);
  m_total = std::min(m_total, end - std::min(m_from, end));

  uint32_t style = 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_mark_style, &style)) {
    m_default_mark = style == 0 ? 1 : 0;
    if (style != 0) {
      uint32_t loc = 0;
      if (!m_flashapi_p->SFValueGet(m_spec_func_mark_location, &loc))
        Raise(EXC_PARAMETER, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
      if (loc >= m_spare_size)
        Raise(EXC_PARAMETER, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");
      // Skip codes up to the mark word, the style there, end codes after it.
      m_mark.Create(m_flashapi_p, m_spare_size + kMarkMargin, kFile);
      uint16_t* codes = m_mark.Codes();
      codes[loc] = static_cast<uint16_t>(style);
      for (uint32_t k = loc + 1; k < m_mark.Length(); ++k) codes[k] = BBMARK_CODE_END;
      Post(TextFormat("BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(loc), style)
               .c_str());
    }
  }

  const int first = static_cast<int>(m_from);
  const int last = static_cast<int>(m_from + m_total - 1);
  Post("\nAccording the default settings and/or the special feature settings, \n");
  Post("This BBM will work as below information: \n");
  if (m_read_bad != 0) {
    Post("As enabled to read the bad block, Please pay attention to the below settings:\n");
    Post("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
    Post("___2nd, Verify may have errors because of the error-bits;\n\n");
  }
  Post(
      TextFormat("Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
                 "meaningless\n",
                 first, last)
          .c_str());
  if (m_move != 0) {
    Post(TextFormat(
             "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n",
             first, last, static_cast<int>(m_total - 1))
             .c_str());
  } else {
    Post(TextFormat("#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n",
                    first, last)
             .c_str());
  }
  Post(
      "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over "
      "range!\n");
}

int BBMgr_ReadBack::BadOn(uint32_t blk) const {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (IsListedBad(d, blk)) return d;
  }
  return -1;
}

void BBMgr_ReadBack::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  const uint32_t c = ChipBlock(logical);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = c;
  if (m_read_bad != 0) return;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (!IsListedBad(d, c)) continue;
    phys[d] = 0;
    fc_printf("BlockNumTranslate Bad block at dut #%d, block #%d\n", d, static_cast<int>(c));
  }
}

uint32_t BBMgr_ReadBack::NumBlocksProgGet() {
  return m_move != 0 ? m_total : std::min(m_img_blocks, m_dev_blocks);
}

uint32_t BBMgr_ReadBack::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_ReadBack::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& ipi) {
  mode = DATA_MODE_COMMON;
  uint8_t* p = nullptr;
  PageDataGetRead(blk, page, p, ipi);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = p;
}

void BBMgr_ReadBack::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) {
  buf = nullptr;
  // The page inside the host's window: first byte not before its start, last byte not beyond its
  // last byte. Worked out on offsets, so no pointer is formed outside the window.
  const uint64_t stride = m_page_sz_bytes;
  const uint64_t offset = (uint64_t{blk} * m_pages_per_blk + page) * stride;
  if (ipi.beg_data_p == nullptr || ipi.end_data_p == nullptr || ipi.end_data_p < ipi.beg_data_p)
    Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  if (offset < ipi.img_offset) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  const uint64_t rel = offset - ipi.img_offset;
  const uint64_t last_in_window = static_cast<uint64_t>(ipi.end_data_p - ipi.beg_data_p);
  if (stride == 0 || rel > last_in_window || stride - 1 > last_in_window - rel)
    Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);

  if (m_move == 0) {
    if (blk < m_from || blk - m_from >= m_total) {
      if (page == 0) fc_printf("PageDataGetRead Block #%d over range A\n", static_cast<int>(blk));
      return;
    }
  } else if (blk >= m_total) {
    if (page == 0) fc_printf("PageDataGetRead Block #%d over range B\n", static_cast<int>(blk));
    return;
  }
  if (m_read_bad == 0) {
    const uint32_t c = ChipBlock(blk);
    const int d = BadOn(c);
    if (d >= 0) {
      if (page == 0) fc_printf("PageDataGetRead Bad block at dut #%d, block #%d\n", d, static_cast<int>(c));
      return;
    }
  }
  // The window is the host's: image data on Program and Verify, the read-back buffer on Read.
  buf = const_cast<uint8_t*>(ipi.beg_data_p) + rel;
}

bool BBMgr_ReadBack::BadBlocksReadNotify() {
  return false;
}

bool BBMgr_ReadBack::HasSpecialBBmark() {
  return m_default_mark == 0;
}

uint16_t* BBMgr_ReadBack::GetSpecialBBmark() {
  return m_mark.Codes();
}

BadBlockMgr* BBMgr_ReadBack::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_ReadBack>(p);
}

BB_SCHEME_REGISTER(0x8c, "BBM_ReadBack", kFile, &BBMgr_ReadBack::Construct);
