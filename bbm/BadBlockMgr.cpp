#include "bbm/BadBlockMgr.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bus/ByteOrder.h"

namespace {

constexpr const char* kFile = "..\\BadBlockMgr";

// Texts of the "Spare area" setting's values.
constexpr const char* kSpareAreaText[] = {"unused",    "enabled",          "ecc",
                                          "ecc linux", "update ecc field", "ecc imx31"};

}  // namespace

const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size =
    "Required good block area: Number of blocks";

BadBlockMgr::BadBlockMgr(BB_SCHEME_CTOR_PARAMS)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_area_start(extra1),
      m_die_data_start(extra2),
      m_dev_data_max(extra5),
      m_die_area_end(extra3),
      m_die_data_end(extra4),
      m_pages_per_blk(pages_per_blk),
      m_page_size(main_words),
      m_mainarea_size(main_words),
      m_spare_size(spare_words),
      m_full_page_size(main_words + spare_words),
      m_mainarea_sz_bytes(main_words * data_width / 8),
      m_spare_sz_bytes(spare_words * data_width / 8),
      m_page_buf_bytes((main_words + spare_words) * (data_width / 8u)),
      m_page_sz_bytes((main_words + spare_words) * (data_width / 8u)),
      m_dev_word_size(data_width / 8u),
      m_data_width(data_width),
      m_prog_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_initialized(0),
      m_flashapi_p(api),
      m_bad_blk_list_p{},
      m_bad_blk_table_p(nullptr),
      m_bad_blk_cnt{},
      m_bad_blk_found{},
      m_bb_mark_offset(mark_offset),
      m_post_cnt(0),
      m_bad_blk_list_cap(0) {}

BadBlockMgr::~BadBlockMgr() {
  fc_printf("BadBlockMgr: dtor\n");
  ReleaseBadBlockLists();
  if (LM_Phapi::m_BBMgr_p == this) LM_Phapi::m_BBMgr_p = nullptr;
}

// ---- Pool placement ----

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) {
  return LM_Phapi::AlignedBufGet(static_cast<uint32_t>(size));
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) noexcept {
  try {
    LM_Phapi::AlignedBufFree(p);
  } catch (...) {
  }
}

void BadBlockMgr::operator delete(void* p) noexcept {
  try {
    LM_Phapi::AlignedBufFree(p);
  } catch (...) {
  }
}

void BadBlockMgr::DeleteObj() {
  // The block starts at the most derived object, which is what the pool handed out.
  void* block = dynamic_cast<void*>(this);
  this->~BadBlockMgr();
  LM_Phapi::AlignedBufFree(block);
}

// ---- Errors and the host ----

std::string BadBlockMgr::TextFormat(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

void BadBlockMgr::Raise(uint32_t code, uint16_t line, const char* file, const char* text) const {
  if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionRaise(code, line, file, text);
  LM_Phapi::ExceptionThrow(code, line, file, text);
}

bool BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
  const bool found = m_flashapi_p->SFValueGet(name, value);
  if (!found) Raise(EXC_PARAMETER, line, file, TextFormat("Missing parameter: %s", name).c_str());
  return found;
}

// ---- Lists ----

void BadBlockMgr::AllocateBadBlockLists() {
  ReleaseBadBlockLists();
  const uint32_t entries = m_blk_bad_max + 1;
  for (BB_LIST_ENTRY*& list : m_bad_blk_list_p) list = new BB_LIST_ENTRY[entries]();
  m_bad_blk_table_p = new uint32_t[entries]();
  m_bad_blk_list_cap = entries;
}

void BadBlockMgr::ReleaseBadBlockLists() noexcept {
  for (BB_LIST_ENTRY*& list : m_bad_blk_list_p) {
    delete[] list;
    list = nullptr;
  }
  delete[] m_bad_blk_table_p;
  m_bad_blk_table_p = nullptr;
  m_bad_blk_list_cap = 0;
}

bool BadBlockMgr::IsListedBad(int dut, uint32_t blk) const {
  const BB_LIST_ENTRY* list = m_bad_blk_list_p[dut];
  if (list == nullptr) return false;
  const uint32_t n = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  for (uint32_t k = 0; k < n; ++k) {
    if (list[k].block == blk) return true;
  }
  return false;
}

uint32_t BadBlockMgr::GetBadBlockTable(uint32_t dut, uint32_t** out) {
  if (out == nullptr) ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: pBBTable != NULL");
  if (dut >= static_cast<uint32_t>(MAX_SOCKET_NUM))
    ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
  const uint32_t n = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  if (m_bad_blk_table_p != nullptr) {
    std::fill_n(m_bad_blk_table_p, m_bad_blk_list_cap, 0u);
    for (uint32_t k = 0; k < n; ++k) m_bad_blk_table_p[k] = m_bad_blk_list_p[dut][k].block;
  }
  *out = m_bad_blk_table_p;
  return n;
}

// ---- Default operations ----

void BadBlockMgr::Initialize() {
  uint32_t start = 0;
  uint32_t size = 0;
  if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &start)) start = 0;
  if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &size)) size = 0;
  // Checked without wrap-around: the area lies inside the device.
  if (start > m_dev_blocks || size > m_dev_blocks - start)
    Raise(EXC_PARAMETER, __LINE__, kFile, "NeededGoodBlock area exceeds device size.");
  m_needed_good_blk_start = start;
  m_needed_good_blk_size = size;

  m_prog_spare = 1;

  uint32_t spare = 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
    const char* what = spare < std::size(kSpareAreaText) ? kSpareAreaText[spare] : "unkonw option";
    m_flashapi_p->EvtLogPost((std::string("Spare Area settings = ") + what).c_str());
    fc_printf(
        "Please note spare area will normally programmed even set as DISABLED unless BBM has other "
        "handling\n");
  }
  fc_printf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

  AllocateBadBlockLists();
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    m_bad_blk_cnt[i] = 0;
    m_bad_blk_found[i] = 0;
  }
  m_post_cnt = 0;
  m_initialized = 1;

  if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
  LM_Phapi::RegisterAPI(this);
}

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
  return m_prog_spare != 0 ? m_page_size + m_spare_size : m_page_size;
}

uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t blk, uint32_t page) {
  return NumWordsProgPerPageGet(blk, page);
}

void BadBlockMgr::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& ipi) {
  mode = DATA_MODE_COMMON;
  const uint64_t stride = m_page_sz_bytes;
  const uint64_t offset = (static_cast<uint64_t>(blk) * m_pages_per_blk + page) * stride;
  const uint64_t image_bytes = static_cast<uint64_t>(m_img_blocks) * m_pages_per_blk * stride;
  // A page is inside its block and a block inside what the scheme programs or reads: page P of
  // block B must not stand for page 0 of block B + 1.
  if (offset >= image_bytes) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  if (blk >= std::max(NumBlocksProgGet(), NumBlocksReadGet()))
    Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  if (page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);

  // The page inside the host's window: first byte not before its start, last byte not beyond
  // its last byte. Worked out on offsets, so no pointer is formed outside the window.
  if (ipi.beg_data_p == nullptr || ipi.end_data_p == nullptr || ipi.end_data_p < ipi.beg_data_p)
    Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  if (offset < ipi.img_offset) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  const uint64_t rel = offset - ipi.img_offset;
  const uint64_t last_in_window = static_cast<uint64_t>(ipi.end_data_p - ipi.beg_data_p);
  if (stride == 0 || rel > last_in_window || stride - 1 > last_in_window - rel)
    Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);

  // The window is the host's: image data on Program and Verify, the read-back buffer on Read.
  uint8_t* p = const_cast<uint8_t*>(ipi.beg_data_p) + rel;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = p;
}

void BadBlockMgr::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) {
  DATA_MODE_E mode = DATA_MODE_COMMON;
  uint8_t* data[4] = {};
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  buf = data[0];
}

int BadBlockMgr::ReportBadBlock(uint16_t dut_mask, uint32_t blk) {
  if (m_initialized == 0) ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "not intialized");
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if ((dut_mask & (1u << i)) == 0) continue;
    ++m_bad_blk_found[i];  // every report counts, a repeated one too
    BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    if (list == nullptr) continue;
    // The list stays sorted by block and holds each block once: schemes search it.
    const uint32_t n = std::min(m_bad_blk_cnt[i], m_bad_blk_list_cap);
    BB_LIST_ENTRY* pos =
        std::lower_bound(list, list + n, blk, [](const BB_LIST_ENTRY& e, uint32_t b) { return e.block < b; });
    if (pos != list + n && pos->block == blk) continue;
    // One entry more than allowed is kept, so that BadBlocksReadNotify sees the excess; never
    // more than the list was allocated with. A report beyond that is not stored.
    if (m_bad_blk_cnt[i] > m_blk_bad_max || m_bad_blk_cnt[i] >= m_bad_blk_list_cap) continue;
    std::copy_backward(pos, list + n, list + n + 1);
    *pos = BB_LIST_ENTRY{blk, 0};
    ++m_bad_blk_cnt[i];
  }
  return 0;
}

int BadBlockMgr::ReportBackBadBlock(uint8_t*) {
  return 0;
}

void BadBlockMgr::NewDevicesNotify() {
  if (m_initialized == 0) ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "not intialized");
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if (m_bad_blk_list_p[i] != nullptr)
      std::fill_n(m_bad_blk_list_p[i], m_bad_blk_list_cap, BB_LIST_ENTRY{0, 0});
    m_bad_blk_cnt[i] = 0;
    m_bad_blk_found[i] = 0;
  }
}

bool BadBlockMgr::BadBlocksReadNotify() {
  return BaseBadBlockChecks(true);
}

bool BadBlockMgr::BaseBadBlockChecks(bool block0MustBeGood) {
  bool stop = false;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const uint32_t s = SocketNumChange(static_cast<uint32_t>(i) + 1);
    std::string line;
    if (m_bad_blk_cnt[i] > m_blk_bad_max) {
      line = TextFormat("To many bad blocks on Skt%u, need:%u blocks", s, m_bad_blk_cnt[i] + 1);
      m_bad_blk_cnt[i] = m_blk_bad_max;
    } else {
      const uint32_t n = std::min(m_bad_blk_cnt[i], m_bad_blk_list_cap);
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t b = m_bad_blk_list_p[i][k].block;
        if (b == 0) {
          if (!block0MustBeGood) continue;
          line = TextFormat("Block 0 is bad on Skt%u", s);
          break;
        }
        if (b >= m_needed_good_blk_start && b - m_needed_good_blk_start < m_needed_good_blk_size) {
          line = TextFormat("Bad block in Required good block area on Skt%u", s);
          break;
        }
      }
    }
    if (line.empty()) continue;
    m_flashapi_p->EvtLogPost(line.c_str());
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << i), 0, 1) == 0)
      stop = true;
  }
  return stop;
}

void BadBlockMgr::NewImageDataNotify() {}

uint32_t BadBlockMgr::GetBadBlockMarkOffset() {
  return m_bb_mark_offset;
}

void BadBlockMgr::PostBadBlockInfo() {
  ++m_post_cnt;
  uint32_t longest = 0;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    longest = std::max(longest, std::min(m_bad_blk_cnt[i], m_bad_blk_list_cap));
  // The line keeps the length limit of a buffer of 8 characters per entry plus 60.
  const size_t buf_len = static_cast<size_t>(longest) * 8 + 60;
  const uint16_t active = ActiveDUTMaskGet();

  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    std::string msg = TextFormat("Skt%u bad blocks= ", SocketNumChange(static_cast<uint32_t>(i) + 1));
    if ((active & (1u << i)) != 0) {
      msg += TextFormat("<%2u>", m_bad_blk_found[i]);
      if (m_bad_blk_found[i] > m_bad_blk_cnt[i])
        msg += TextFormat(" found(only %2u listed)", m_bad_blk_cnt[i]);
    } else {
      msg += "<disabled> ";
    }
    const uint32_t n = std::min(m_bad_blk_cnt[i], m_bad_blk_list_cap);
    for (uint32_t k = 0; k < n; ++k) {
      if (msg.size() + 6 >= buf_len)
        ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: strlen(msg)+6 < buf_len");
      msg += TextFormat(" %u,", m_bad_blk_list_p[i][k].block);
    }
    MgrLogMsg(msg.c_str(), static_cast<int>(msg.size()));
  }
}

int BadBlockMgr::GetBlocksToMarkBad(int*, uint32_t**, uint8_t*, int*) {
  return 2;
}
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, uint32_t**) {}
int BadBlockMgr::FillBadBlocksWithZeros() {
  return 0;
}
int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() {
  return 0;
}
bool BadBlockMgr::HasSpecialBBmark() {
  return false;
}
uint16_t* BadBlockMgr::GetSpecialBBmark() {
  return nullptr;
}
uint32_t BadBlockMgr::GetNumBlocksPreProg() {
  return 0;
}
uint32_t BadBlockMgr::GetPreProgBlock(uint32_t, uint32_t*) {
  return NO_BLOCK;
}

uint32_t BadBlockMgr::HostCurrentOp() const {
  const uint32_t* op = m_flashapi_p->CurrentOpGet();
  return op != nullptr ? *op : 0;
}

void BadBlockMgr::SkipErasedPageWhileProgramming(uint32_t blk, uint32_t page, uint8_t* data[4]) const {
  constexpr uint8_t kErased = 0xFF;
  if (HostCurrentOp() != ProgAPI::HOST_OP_PROGRAM) return;
  const uint8_t* p = data[0];
  if (!std::all_of(p, p + m_page_sz_bytes, [](uint8_t b) { return b == kErased; })) return;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
  fc_printf("Page Skip on Blk = %u, Page = %u\n", blk, page);
}

void BadBlockMgr::SkipWalk(uint32_t logical, uint32_t phys[4], uint32_t start) const {
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = logical;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    const uint32_t cnt = list == nullptr ? 0 : std::min(m_bad_blk_cnt[i], m_bad_blk_list_cap);
    // Each pass moves the block on by the bad blocks passed since the last one; the list need
    // not be sorted.
    uint64_t lo = start;
    uint64_t cur = logical;
    for (;;) {
      uint32_t n = 0;
      for (uint32_t k = 0; k < cnt; ++k) {
        if (list[k].block >= lo && list[k].block <= cur) ++n;
      }
      if (n == 0) break;
      lo = cur + 1;
      cur += n;
    }
    phys[i] = cur > NO_BLOCK ? NO_BLOCK : static_cast<uint32_t>(cur);
  }
}

void BadBlockMgr::CheckTranslatedRange(const uint32_t phys[4], uint16_t line, const char* file) const {
  bool beyond = false;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) beyond = beyond || phys[i] >= m_dev_blocks;
  if (!beyond) return;
  // An empty or failed socket keeps its value silently; only an active one stops the job.
  const uint16_t active = ActiveDUTMaskGet();
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if (phys[i] >= m_dev_blocks && (active & (1u << i)) != 0) Raise(EXC_BLOCK_RANGE, line, file, nullptr);
  }
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t logical, uint32_t phys[4], uint32_t start) {
  SkipWalk(logical, phys, start);
  CheckTranslatedRange(phys, __LINE__, kFile);
}

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width) {
  if (dst == nullptr) dst = src;
  if (src == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "wrong parameters 1\n");
  if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
  if (n == 0) n = m_page_sz_bytes;
  switch (width) {
    case 8:
      if (dst != src) std::memmove(dst, src, n);
      break;
    case 16:
      if (n % 2 != 0) Raise(EXC_PARAMETER, __LINE__, kFile, "wrong parameters A\n");
      for (uint32_t k = 0; k < n; k += 2) {
        const uint8_t a = src[k];
        const uint8_t b = src[k + 1];
        dst[k] = b;
        dst[k + 1] = a;
      }
      break;
    case 32:
      if (n % 4 != 0) Raise(EXC_PARAMETER, __LINE__, kFile, "wrong parameters A\n");
      for (uint32_t k = 0; k < n; k += 4) {
        const uint8_t g[4] = {src[k], src[k + 1], src[k + 2], src[k + 3]};
        dst[k] = g[3];
        dst[k + 1] = g[2];
        dst[k + 2] = g[1];
        dst[k + 3] = g[0];
      }
      break;
    default:
      Raise(EXC_PARAMETER, __LINE__, kFile, "wrong parameters 2\n");
  }
}

bool BadBlockMgr::BBMDisturbBlankCheck() {
  return false;
}

void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, const uint8_t* src, uint32_t n, uint8_t width) {
  if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
  if (n == 0) n = m_page_size + m_spare_size;
  if (width == 16) {
    std::memmove(dst, src, static_cast<size_t>(n) * 2);
  } else if (width == 8) {
    // The low-order (second) byte of each big-endian 16-bit word.
    for (uint32_t k = 0; k < n; ++k) dst[k] = src[2 * static_cast<size_t>(k) + 1];
  } else {
    Raise(EXC_PARAMETER, __LINE__, kFile, "BBTable_Flexmemcpy Error\n");
  }
}

void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, const uint16_t* src, uint32_t n, uint8_t width) {
  if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
  if (n == 0) n = m_page_size + m_spare_size;
  if (width == 16) {
    for (uint32_t k = 0; k < n; ++k) plat::StoreBe16(dst + 2 * static_cast<size_t>(k), src[k]);
  } else if (width == 8) {
    for (uint32_t k = 0; k < n; ++k) dst[k] = static_cast<uint8_t>(src[k] & 0xFFu);
  } else {
    Raise(EXC_PARAMETER, __LINE__, kFile, "BBTable_Flexmemcpy Error\n");
  }
}

int BadBlockMgr::BB_QueryStyle() {
  return BBMARK_DEFAULT;
}
int BadBlockMgr::BB_InitialHandleBBMark() {
  return 1;
}
int BadBlockMgr::BB_MarkQueryPage(int, int, int&, uint16_t*, uint16_t*) {
  return 0;
}
uint16_t BadBlockMgr::BB_MarkAnalyzePageResult(int, int, uint16_t*) {
  return 0xFF00;
}
int BadBlockMgr::BB_MarkGetNumPages(int) {
  return 0;
}
int BadBlockMgr::BB_TableQueryPage(int, int&, int&) {
  return 0;
}
int BadBlockMgr::BB_TableAnalyzeResult(int, uint16_t**) {
  return 0;
}
int BadBlockMgr::BB_TableGetNumPages() {
  return 0;
}
bool BadBlockMgr::BB_GetBadBlockInfo(uint8_t*) {
  return false;
}
int BadBlockMgr::GetPIValue(uint32_t*, uint32_t) {
  return 0;
}
int BadBlockMgr::QueryExpOnChipECCState(int) {
  return 0;
}
bool BadBlockMgr::NeedBBMStyleErase() {
  return false;
}
int BadBlockMgr::ErrorBitsAllowedPerSector(int) {
  return -1;
}
int BadBlockMgr::TotallyErrorBitsAllowedInBlock(int) {
  return -1;
}

// ---- Non-virtual helpers ----

bool BadBlockMgr::ParseDecimalU64(const char* text, uint64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

uint64_t BadBlockMgr::UserDataSizeCheck(uint32_t max) {
  uint64_t size = 0;
  if (!ParseDecimalU64(m_flashapi_p->InfoStrGet(HOST_INFO_IMAGE_SIZE), &size))
    Raise(EXC_IMAGE_SIZE, __LINE__, kFile, "Image size is not a decimal number");

  auto refuse = [this](uint16_t line, const char* what, uint64_t provided, uint64_t limit) {
    const std::string text =
        TextFormat("%s (%" PRIu64 " bytes provided, %" PRIu64 " bytes max)", what, provided, limit);
    Raise(EXC_IMAGE_SIZE, line, kFile, text.c_str());
  };

  if (m_dev_data_max == 0) {
    if (size > max) refuse(__LINE__, "User data image size exceeds maximum available size", size, max);
    return size;
  }
  if (size > m_dev_data_max)
    refuse(__LINE__, "Whole user data image size exceeds whole maximum available size on the devic", size,
           m_dev_data_max);
  // A range whose end lies before its start is refused like one that is too large.
  const uint32_t data_range = m_die_data_end - m_die_data_start;
  const uint32_t area_range = m_die_area_end - m_die_area_start;
  const bool area_ok = m_die_area_end >= m_die_area_start;
  if (m_die_data_end < m_die_data_start || (area_ok && data_range > area_range))
    refuse(__LINE__, "User data image size for the Die exceeds maximum available size on the Die", data_range,
           area_range);
  if (!area_ok || area_range > max)
    refuse(__LINE__,
           "User data image size exceeds maximum available size on the Die for the requirement of the "
           "BadBlockScheme",
           area_range, max);
  return size;
}

void BadBlockMgr::MgrLogMsg(const char* text, int len) {
  if (text == nullptr || len <= 0) return;
  const size_t total = strnlen(text, static_cast<size_t>(len));
  size_t pos = 0;
  while (total - pos > kEvtLogPiece) {
    // Up to and including the last comma among the next 85 characters; without one, 85 of them.
    size_t cut = kEvtLogPiece;
    for (size_t k = kEvtLogPiece; k > 0; --k) {
      if (text[pos + k - 1] == ',') {
        cut = k;
        break;
      }
    }
    m_flashapi_p->EvtLogPost(std::string(text + pos, cut).c_str());
    pos += cut;
  }
  if (total > pos) m_flashapi_p->EvtLogPost(std::string(text + pos, total - pos).c_str());
}
