/*
 * Finds bad blocks by comparing configurable main-area words and keeps the outcome as one socket
 * mask per block. Initialize sizes the table and settles the location. For a scan,
 * BB_InitialHandleBBMark clears the table, BB_MarkQueryPage names a page and the bits to compare,
 * and BB_MarkAnalyzePageResult folds the result into the table, which BB_GetBadBlockInfo copies
 * out. Both page methods take their words from ForEachComparedWord, so the words requested and the
 * words evaluated stay the same.
 */
#include "bbm/partition/BBMgr_QMPwithSpecialBBM.h"

#include <algorithm>
#include <new>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QMPwithSpecialBBM";
}  // namespace

// The QMP scheme's description under this file's name.
const BBMgr_QmpFamily::Desc BBMgr_QMP_spBBM::kDesc = {
    .dtor_text = "BBMgr_QualcommMPF: dtor\n",
    .file = kFile,
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::SPARE_BYTES},
    .page_check = PAGE_CHECK_E::QMP,
    .report_mark = true,
};

BBMgr_QMP_spBBM::BBMgr_QMP_spBBM(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_QualcommMPF(WithDesc{}, kDesc, BB_SCHEME_CTOR_ARGS),
      m_bbm_main_bytes(static_cast<uint16_t>(m_dev_word_size)) {
  fc_printf("BBMgr_QMP_spBBM construct\n");
}

BBMgr_QMP_spBBM::~BBMgr_QMP_spBBM() {
  fc_printf("BBMgr_QMP_spBBM Destruct()\n");
  delete[] m_BBTable;
}

void BBMgr_QMP_spBBM::Initialize() {
  fc_printf("BBMgr_QMP_spBBM Initialize()\n");
  BBMgr_QualcommMPF::Initialize();
  // The table is allocated once and kept by later Initialize calls. The nothrow form makes a
  // failure arrive as null and leave through Raise instead of std::bad_alloc.
  if (m_BBTable == nullptr) {
    m_BBTable = new (std::nothrow) uint8_t[m_dev_blocks]();
    if (m_BBTable == nullptr)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
  }
  // The order of the calls matters, because a limit uses the value taken before it: with 64 pages
  // per block and page 60 accepted, a page count of 4 is taken while 5 leaves the default.
  auto take = [this](const char* name, uint16_t& member, bool (*fits)(const BBMgr_QMP_spBBM&, uint32_t)) {
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet(name, &v) && fits(*this, v)) member = static_cast<uint16_t>(v);
  };
  take("BBM location Page within Block", m_bbm_page,
       [](const BBMgr_QMP_spBBM& s, uint32_t v) { return v < s.m_pages_per_blk; });
  take("BBM location Pages", m_bbm_pages,
       [](const BBMgr_QMP_spBBM& s, uint32_t v) { return v <= s.m_pages_per_blk - s.m_bbm_page; });
  take("BBM location in Main Area", m_bbm_main_offset,
       [](const BBMgr_QMP_spBBM& s, uint32_t v) { return v < s.m_mainarea_size; });
  // The limit is in bytes while the offset is in words: word size 2, 1024 main words and offset
  // 1000 allow 2 * 24 = 48 bytes.
  take("BBM bytes in Main Area", m_bbm_main_bytes, [](const BBMgr_QMP_spBBM& s, uint32_t v) {
    return uint64_t{v} <= uint64_t{s.m_dev_word_size} * (s.m_mainarea_size - s.m_bbm_main_offset);
  });
  m_flashapi_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
  m_flashapi_p->EvtLogPost(
      TextFormat("BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                 m_bbm_main_offset, m_bbm_main_bytes)
          .c_str());
  m_flashapi_p->EvtLogPost(
      TextFormat("In page #%d to #%d, (0 based) of each block\n", m_bbm_page, m_bbm_page + m_bbm_pages - 1)
          .c_str());
  m_flashapi_p->EvtLogPost("----------------------------------------------\n");
}

int BBMgr_QMP_spBBM::BB_QueryStyle() {
  return BBMARK_PAGECHECK;
}

// Results are only ever ORed into the table, so without this reset a block marked in an earlier
// scan would stay bad.
int BBMgr_QMP_spBBM::BB_InitialHandleBBMark() {
  if (m_BBTable != nullptr) std::fill_n(m_BBTable, m_dev_blocks, uint8_t{0});
  return 1;
}

int BBMgr_QMP_spBBM::BB_MarkGetNumPages(int) {
  return m_bbm_pages;
}

// Hands f each word index with its mask, where a 0 bit is compared and a 1 bit ignored. Word size
// 2, offset 4 and 3 bytes give word 4 with 0x0000 and word 5 with 0xFF00.
template <typename F>
void BBMgr_QMP_spBBM::ForEachComparedWord(F f) const {
  if (m_dev_word_size == 1) {
    for (uint32_t i = 0; i < m_bbm_main_bytes; ++i) f(m_bbm_main_offset + i, uint16_t{0xFF00});
  } else if (m_dev_word_size == 2) {
    for (uint32_t i = 0; i < m_bbm_main_bytes; i += 2) {
      // An odd byte count ends on the low byte of its last word.
      const bool last_half = i + 1 == m_bbm_main_bytes;
      f(m_bbm_main_offset + i / 2, last_half ? uint16_t{0xFF00} : uint16_t{0x0000});
    }
  } else {
    Raise(EXC_PARAMETER, __LINE__, kFile, "DEVICE WIDTH not supported!\n");
  }
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int j, int, int& page, uint16_t* expect, uint16_t* mask) {
  page = m_bbm_page + j;
  // Every word starts out ignored; only the mark's words are then opened for comparison. The index
  // test keeps them inside the m_page_size words filled here.
  std::fill_n(expect, m_page_size, uint16_t{0xFFFF});
  std::fill_n(mask, m_page_size, uint16_t{0xFFFF});
  ForEachComparedWord([&](uint32_t w, uint16_t m) {
    if (w < m_page_size) mask[w] = m;
  });
  return 1;
}

uint16_t BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int, int blk, uint16_t* result) {
  uint16_t bad = 0;
  ForEachComparedWord([&](uint32_t w, uint16_t) {
    if (w < m_page_size) bad = static_cast<uint16_t>(bad | result[w]);
  });
  // Four bits remain, one per socket. The table gathers them over the pages of a block: 0x1 from
  // one page and 0x4 from the next leave 0x5, while the return value covers this page alone.
  bad &= 0x0F;
  if (m_BBTable != nullptr && blk >= 0 && static_cast<uint32_t>(blk) < m_dev_blocks)
    m_BBTable[blk] = static_cast<uint8_t>(m_BBTable[blk] | bad);
  return bad;
}

bool BBMgr_QMP_spBBM::BB_GetBadBlockInfo(uint8_t* map) {
  // On false the caller's map is untouched; otherwise it must have room for m_dev_blocks bytes.
  if (map == nullptr || m_BBTable == nullptr) return false;
  std::copy_n(m_BBTable, m_dev_blocks, map);
  return true;
}

BadBlockMgr* BBMgr_QMP_spBBM::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_QMP_spBBM>(p);
}

BB_SCHEME_REGISTER(0xdb, "QMP with Special BB Mark", kFile, &BBMgr_QMP_spBBM::Construct);
