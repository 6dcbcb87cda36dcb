#include "bbm/reserved/BBMgr_XsrReservedArea.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBMgr_ECC.h"

namespace {

constexpr const char* kUnlockedStart = "Unlocked area: Start block";
constexpr const char* kNumOfPartEntry = "NumOfPartEntry";
constexpr const char* kPartFormat = "Partition Table Format start size";
constexpr uint32_t kPoolPageTop = 20;  // bytes 0..19 of a pool control page carry data

void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

BBMgr_XsrReservedArea::BBMgr_XsrReservedArea(const XSR_DESC& desc, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_desc(desc) {
  m_page_bytes = m_dev_word_size * (m_page_size + m_spare_size);
  fc_printf("%s::ctor\n", m_desc.class_name);
}

BBMgr_XsrReservedArea::~BBMgr_XsrReservedArea() {
  fc_printf("%s: dtor\n", m_desc.class_name);
}

// ---- Settings ----

uint32_t BBMgr_XsrReservedArea::ReadSetting(const char* name, uint16_t line) {
  uint32_t v = 0;
  SFValueGetPrivate(name, &v, line, m_desc.file);
  return v;
}

void BBMgr_XsrReservedArea::InitializePartInfo() {
  m_part = {};
  m_part_read = 0;
  if (m_desc.part == PART_NONE) return;
  if (m_desc.part == PART_COUNTED) {
    const uint32_t n = ReadSetting(kNumOfPartEntry, __LINE__);
    if (n > kMaxPartitions) Fail(EXC_PARAMETER, __LINE__, "'NumOfPartEntry' is over range!");
    for (uint32_t i = 0; i < n; ++i) {
      PART_ENTRY& e = m_part[i];
      e.id = ReadSetting(TextFormat("Partition %u ID", i + 1).c_str(), __LINE__);
      e.attribute = ReadSetting(TextFormat("Partition %u Attribute", i + 1).c_str(), __LINE__);
      e.start = ReadSetting(TextFormat("Partition %u Start", i + 1).c_str(), __LINE__);
      e.length = ReadSetting(TextFormat("Partition %u Length", i + 1).c_str(), __LINE__);
    }
    m_part_read = n;
    m_part_count = n;
    return;
  }
  // Partitions 1 .. 31 until the first missing key; start and length in bytes when the format
  // setting says so.
  const uint32_t blockBytes = m_pages_per_blk * m_page_size * m_dev_word_size;
  uint32_t nonzero = 0;
  for (uint32_t i = 0; i < kMaxPartitions; ++i) {
    uint32_t v[4] = {};
    const char* keys[4] = {"ID", "Attribute", "Start", "Length"};
    bool all = true;
    for (int k = 0; k < 4 && all; ++k)
      all = m_flashapi_p->SFValueGet(TextFormat("Partition %u %s", i + 1, keys[k]).c_str(), &v[k]);
    if (!all) break;
    const uint32_t format = ReadSetting(kPartFormat, __LINE__);
    PART_ENTRY& e = m_part[i];
    e.id = v[0];
    e.attribute = v[1];
    e.start = format != 0 && blockBytes != 0 ? v[2] / blockBytes : v[2];
    e.length = format != 0 && blockBytes != 0 ? v[3] / blockBytes : v[3];
    if (e.start != 0) ++nonzero;
    ++m_part_read;
  }
  m_flashapi_p->EvtLogPost(TextFormat("Partition info number is %u \n", m_part_read).c_str());
  if (m_part_read > 0) {
    const PART_ENTRY& e = m_part[m_part_read - 1];
    m_flashapi_p->EvtLogPost(TextFormat("Last partition info = %u, ID = %4X, Attribute = %4X, Start = %4X, "
                                        "m_Length = %4X, \n",
                                        m_part_read, e.id, e.attribute, e.start, e.length)
                                 .c_str());
  }
  if (m_desc.part_count == COUNT_NONZERO_START) {
    m_part_count = 1 + nonzero;
    fc_printf("m_partition_num = %u\n", m_part_count);
  } else {
    m_part_count = m_part_read;
  }
}

void BBMgr_XsrReservedArea::Initialize() {
  InitializePartInfo();
  m_UnlockedAreaStartBlk = ReadSetting(kUnlockedStart, __LINE__);
  const uint32_t rba = ReadSetting(m_spec_func_RBA_size, __LINE__);
  if (rba < m_desc.ctrl_blocks)
    Fail(EXC_PARAMETER, __LINE__, "'RBA area: Number of blocks' is too small for the control blocks");
  m_blk_bad_max = rba - m_desc.ctrl_blocks;
  BadBlockMgr::Initialize();

  ReadAreaSettings();
  if (m_desc.eqrs) {
    m_eqrs_id = ReadSetting("EQRSID", __LINE__);
    m_eqrs_size = ReadSetting("EQRSSize", __LINE__);
    m_eqrs_text.fill(0x00);
    std::fill(m_eqrs_text.begin() + 504, m_eqrs_text.end(), 0xFF);
    const char* keys[2] = {"EQRSInf1", "EQRSInf2"};
    for (int k = 0; k < 2; ++k) {
      const char* text = nullptr;
      if (!m_flashapi_p->SFStringGet(keys[k], &text) || text == nullptr)
        Fail(EXC_PARAMETER, __LINE__, TextFormat("Missing parameter: %s", keys[k]).c_str());
      // At most 252 bytes of the text; a shorter text leaves the rest of its field 0x00.
      const size_t n = strnlen(text, 252);
      std::memcpy(m_eqrs_text.data() + 252 * k, text, n);
    }
  }
  CheckAreas();

  // The page buffers: seven per socket in the host work space, or five per socket on the heap.
  const size_t pb = m_page_bytes;
  if (m_desc.in_work_space) {
    void* ws = nullptr;
    m_flashapi_p->WorkSpaceGet(&ws);
    uint8_t* base = static_cast<uint8_t*>(ws);
    // Socket s, page k at work space + page bytes x (s + 4k), in the order UPCB, partition,
    // unlocked map, locked map, LPCB, info, second UPCB.
    const XSR_PAGE_E order[PG_COUNT] = {PG_UPCB, PG_PART, PG_UMAP, PG_LMAP, PG_LPCB, PG_INFO, PG_UPCB2};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      for (int k = 0; k < PG_COUNT; ++k) m_pages_p[s][order[k]] = base + pb * (s + 4 * k);
  } else {
    m_heap_pages.assign(pb * 5 * MAX_SOCKET_NUM, 0xFF);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
      for (int k = 0; k < 5; ++k) m_pages_p[s][k] = m_heap_pages.data() + pb * (5 * s + k);
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (uint8_t* p : m_pages_p[s])
      if (p != nullptr) std::fill_n(p, pb, 0xFF);
    m_scratch[s].assign(pb, 0xFF);
    m_sector_buf[s].assign(kSectorBytes, 0xFF);
  }
  m_blank[0].assign(pb, 0xFF);
  m_blank[1].assign(pb, 0xFF);

  m_user_blk_cnt = m_img_blocks - m_usRBABlkAmount - m_usUBAStartNo;
  SelectControlBlocks();
}

void BBMgr_XsrReservedArea::ReadAreaSettings() {
  m_usRBAStartNo = ReadSetting(m_spec_func_RBA_start, __LINE__);
  m_usRBABlkAmount = ReadSetting(m_spec_func_RBA_size, __LINE__);
  m_flashapi_p->EvtLogPost(
      TextFormat("m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount).c_str());
  m_usUBAStartNo = ReadSetting(m_spec_func_UBA_start, __LINE__);
  m_flashapi_p->EvtLogPost(TextFormat("m_usUBAStartNo=%u", m_usUBAStartNo).c_str());
  if (m_desc.os_settings) {
    ReadSetting("OS: Start block", __LINE__);
    ReadSetting("OS: Number of blocks", __LINE__);
  }
  m_flashapi_p->EvtLogPost(TextFormat("m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk).c_str());
}

void BBMgr_XsrReservedArea::CheckAreas() {
  const uint64_t rbaEnd = static_cast<uint64_t>(m_usRBAStartNo) + m_usRBABlkAmount;
  if (m_img_blocks > m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "Image blks exceed device blks");
  if (m_usUBAStartNo >= m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "UBA area exceeds device size.");
  if (rbaEnd > m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "RBA area exceeds device size.");
  if (rbaEnd != m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "RBA area is not at the end of the device");
  if (m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rbaEnd)
    Fail(EXC_PARAMETER, __LINE__, "UBA start block is in RBA area.");
  if (m_UnlockedAreaStartBlk < m_usUBAStartNo)
    Fail(EXC_PARAMETER, __LINE__, "Start of second partition is below UBA start");
  if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
    Fail(EXC_PARAMETER, __LINE__, "Start of second partition overlaps with RBA area");
  if (static_cast<uint64_t>(m_usUBAStartNo) + m_usRBABlkAmount > m_img_blocks)
    Fail(EXC_PARAMETER, __LINE__,
         "Image blks below 'UBA area: Start block' plus 'RBA area: Number of blocks'");
  if (m_desc.in_work_space) {
    void* ws = nullptr;
    const uint64_t have = m_flashapi_p->WorkSpaceGet(&ws);
    const uint64_t need = static_cast<uint64_t>(m_page_bytes) * PG_COUNT * MAX_SOCKET_NUM;
    if (ws == nullptr || have < need)
      Fail(EXC_PARAMETER, __LINE__,
           TextFormat("Host work space too small for the control pages: %llu bytes, %llu needed",
                      static_cast<unsigned long long>(have), static_cast<unsigned long long>(need))
               .c_str());
  }
}

void BBMgr_XsrReservedArea::SelectControlBlocks() {
  // The control blocks where they are addressed: logical user .. user + control - 1.
  for (uint32_t t = 0; t < m_desc.ctrl_blocks; ++t) {
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_user_blk_cnt + t, true);
    m_flashapi_p->SectorSelSet(SECT_SEL_ERASE, m_user_blk_cnt + t, true);
  }
  m_flashapi_p->SectorSelApply();
}

// ---- Counts and translation ----

uint32_t BBMgr_XsrReservedArea::NumBlocksProgGet() {
  return m_user_blk_cnt + m_desc.ctrl_blocks;
}

uint32_t BBMgr_XsrReservedArea::NumBlocksReadGet() {
  return m_desc.read_ctrl_blocks ? m_user_blk_cnt + m_desc.ctrl_blocks : m_user_blk_cnt;
}

uint32_t BBMgr_XsrReservedArea::NumWordsProgPerPageGet(uint32_t blk, uint32_t) {
  return (m_prog_spare != 0 || blk >= m_user_blk_cnt) ? m_page_size + m_spare_size : m_page_size;
}

uint32_t BBMgr_XsrReservedArea::NumWordsReadPerPageGet(uint32_t, uint32_t) {
  return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
}

uint32_t BBMgr_XsrReservedArea::ControlBlock(uint32_t t, int dut) const {
  if (m_desc.ctrl_blocks == 3) {
    const uint32_t* blocks[3] = {m_rba_head_blk[0], m_rba_head_blk[1], m_first_LPCB_blk};
    return blocks[t][dut];
  }
  const uint32_t* blocks[6] = {m_rba_head_blk[0], m_rba_head_blk[1], m_first_UPCB_blk,
                               m_second_UPCB_blk, m_first_LPCB_blk,  m_second_LPCB_blk};
  return blocks[t][dut];
}

void BBMgr_XsrReservedArea::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (logical >= NumBlocksProgGet()) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  if (logical >= m_user_blk_cnt) {
    const uint32_t t = logical - m_user_blk_cnt;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = ControlBlock(t, s);
    return;
  }
  uint64_t p = static_cast<uint64_t>(logical) + m_usUBAStartNo;
  if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
  if (p >= m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "effective block number exceeds device size");
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const BBListWalk::Entry* e = BBListWalk::Of(*this, s).Find(static_cast<uint32_t>(p));
    phys[s] = e != nullptr ? e->repl_block : static_cast<uint32_t>(p);
  }
}

// ---- Control and replacement blocks ----

bool BBMgr_XsrReservedArea::FailSocket(int dut, const std::string& line) {
  m_flashapi_p->EvtLogPost(line.c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) == 0;
}

int BBMgr_XsrReservedArea::CalculateReplacementBlks() {
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (m_bad_blk_cnt[s] > m_blk_bad_max) {
      if (FailSocket(s, TextFormat("Reserved block array too small, need:%u blocks on DUT%d \n",
                                   m_bad_blk_cnt[s], s + 1)))
        result = 1;
      continue;
    }
    const BBListWalk w = BBListWalk::Of(*this, s);
    // The RBA's blocks; it ends at the last device block wherever the layout checks that.
    const uint32_t floor = m_usRBAStartNo;
    const uint32_t end = m_usRBAStartNo + m_usRBABlkAmount;
    // Both pointers stay inside the RBA; a walk that finds no block there is the collision.
    auto down = [&](uint32_t from) {
      const uint32_t b = from == NO_BLOCK ? NO_BLOCK : w.FirstGoodDown(from, floor);
      if (b == NO_BLOCK) Fail(EXC_ALG_FAULT, __LINE__, "RBA table overflow");
      return b;
    };
    auto up = [&](uint32_t from) {
      const uint32_t b = w.FirstGoodUp(from, end);
      if (b == NO_BLOCK) Fail(EXC_ALG_FAULT, __LINE__, "RBA table overflow");
      return b;
    };
    uint32_t top = down(end - 1);
    m_first_LPCB_blk[s] = top;
    if (m_desc.ctrl_blocks == 6) {
      top = down(top - 1);
      m_second_LPCB_blk[s] = top;
    }
    top = top == 0 ? NO_BLOCK : top - 1;
    uint32_t bottom = up(m_usRBAStartNo);
    m_rba_head_blk[0][s] = bottom;
    bottom = up(bottom + 1);
    m_rba_head_blk[1][s] = bottom;
    if (m_desc.ctrl_blocks == 6) {
      bottom = up(bottom + 1);
      m_first_UPCB_blk[s] = bottom;
      bottom = up(bottom + 1);
      m_second_UPCB_blk[s] = bottom;
    }
    ++bottom;
    BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    for (uint32_t k = 0; k < w.Count(); ++k) {
      const uint32_t b = list[k].block;
      if (b < m_UnlockedAreaStartBlk) {
        top = down(top);
        list[k].repl_block = top;
        top = top - 1;  // top >= floor >= 1 here: the unlocked area lies below the RBA
      } else if (b < m_usRBAStartNo) {
        bottom = up(bottom);
        list[k].repl_block = bottom;
        ++bottom;
      } else {
        list[k].repl_block = b;
      }
    }
    if (bottom - 1 >= top + 1) Fail(EXC_ALG_FAULT, __LINE__, "RBA table overflow");
    if (m_desc.ctrl_blocks == 6)
      fc_printf(" m_first_UPCB_blk[%d] = %u m_first_LPCB_blk[%d] = %u\n", s, m_first_UPCB_blk[s], s,
                m_first_LPCB_blk[s]);
  }
  return result;
}

bool BBMgr_XsrReservedArea::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return PCBBufferGenerate() != 0;
}

// ---- Pages ----

BBMgr_XsrReservedArea::XSR_ROW_E BBMgr_XsrReservedArea::PageRow() const {
  XSR_ROW_E row = ROW_COUNT;
  if (m_page_size == 256) Fail(EXC_ALG_FAULT, __LINE__, "Under development.");
  if (m_page_size == 512) row = m_dev_word_size == 1 ? ROW_512_X8 : ROW_512_X16;
  if (m_page_size == 1024 && m_dev_word_size == 2) row = ROW_1024_X16;
  if (m_page_size == 2048 && m_dev_word_size == 1) row = ROW_2048_X8;
  if (row == ROW_COUNT) {
    fc_printf("m_page_size = %u\n", m_page_size);
    Fail(EXC_ALG_FAULT, __LINE__, "Not defined spare area.");
  }
  if (m_desc.rows[row].count == 0) Fail(EXC_ALG_FAULT, __LINE__, "Under development.");
  // Every spare layout of the family needs 16 bytes of spare per 512 main bytes.
  if (m_spare_size * m_dev_word_size < 16 * (m_page_size * m_dev_word_size / kSectorBytes))
    Fail(EXC_ALG_FAULT, __LINE__, "Not defined spare area.");
  return row;
}

bool BBMgr_XsrReservedArea::SwapPairs() const {
  return m_dev_word_size == 2 && m_flashapi_p->OptionGet(HOST_OPT_BYTE_SWAP) == 0;
}

void BBMgr_XsrReservedArea::BuildPoolPage(uint8_t* page, const char* name, uint32_t partner) const {
  std::memcpy(page, name, 8);
  page[8] = 0x01;
  page[9] = 0x00;
  PutLe16(page + 10, partner);
  std::fill_n(page + 12, kPoolPageTop - 12, 0x00);
}

void BBMgr_XsrReservedArea::BuildPartitionPage(uint8_t* page) const {
  std::fill_n(page, 8, 0x00);
  std::memcpy(page, m_desc.part_signature, strnlen(m_desc.part_signature, 8));
  PutLe32(page + 8, m_desc.part_version);
  PutLe32(page + 12, m_part_count);
  const uint32_t n = std::min(m_part_count, kMaxPartitions);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* e = page + 16 + 16 * i;
    PutLe32(e, m_part[i].id);
    PutLe32(e + 4, m_part[i].attribute);
    PutLe32(e + 8, m_part[i].start);
    PutLe32(e + 12, m_part[i].length);
  }
}

uint32_t BBMgr_XsrReservedArea::MapEntries(int dut, bool unlocked) const {
  const BBListWalk w = BBListWalk::Of(*this, dut);
  return unlocked ? w.CountInRange(m_UnlockedAreaStartBlk, m_usRBAStartNo)
                  : w.CountInRange(0, m_UnlockedAreaStartBlk);
}

uint32_t BBMgr_XsrReservedArea::MapSectorsWritten() const {
  if (!m_desc.in_work_space) return 1;  // the heap members keep one sector per map
  return LargePage() ? 2 : 1;
}

uint32_t BBMgr_XsrReservedArea::BuildMapPage(uint8_t* page, int dut, bool unlocked, uint32_t sectors) const {
  for (uint32_t sct = 0; sct < sectors; ++sct) {
    uint8_t* h = page + kSectorBytes * sct;
    h[0] = 0xFE;
    h[1] = 0xFC;
    h[2] = 0x01;
    h[3] = 0x00;
  }
  const BBListWalk w = BBListWalk::Of(*this, dut);
  uint32_t n = 0;
  for (uint32_t k = 0; k < w.Count(); ++k) {
    const uint32_t b = w[k].block;
    const bool inMap =
        unlocked ? (b >= m_UnlockedAreaStartBlk && b < m_usRBAStartNo) : b < m_UnlockedAreaStartBlk;
    if (!inMap) continue;
    if (n >= sectors * kMapEntriesPerSector) break;  // refused before the build (MapEntries)
    uint8_t* e = page + kSectorBytes * (n / kMapEntriesPerSector) + 4 + 4 * (n % kMapEntriesPerSector);
    PutLe16(e, b);
    PutLe16(e + 2, w[k].repl_block - m_usRBAStartNo);
    ++n;
  }
  return n;
}

void BBMgr_XsrReservedArea::BuildInfoPage(uint8_t* page) const {
  PutLe32(page, m_eqrs_id);
  PutLe32(page + 4, m_eqrs_size);
  std::memcpy(page + 8, m_eqrs_text.data(), 504);
}

void BBMgr_XsrReservedArea::SetSpareAreaValues(uint8_t* page, uint8_t* spare, uint8_t k) {
  EccGen3(page, false);
  const uint8_t ecc[3] = {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
  if (k == PG_PART) return;
  uint8_t lay[16];
  std::fill_n(lay, 16, 0xFF);
  uint32_t r = 0;
  uint32_t a = 0;
  if (k == PG_UPCB) a = m_usRBAStartNo * m_pages_per_blk;
  if (k == PG_LPCB) a = (m_dev_blocks - 1) * m_pages_per_blk;
  if (k == PG_UMAP) a = m_usRBAStartNo * m_pages_per_blk + 2;
  if (k == PG_UPCB || k == PG_LPCB || k == PG_UMAP) {
    lay[0] = static_cast<uint8_t>(a);
    lay[1] = static_cast<uint8_t>(a >> 8);
    lay[2] = static_cast<uint8_t>(a >> 16);
    r = 3;
  }
  lay[r] = 0xFE;
  lay[r + 3] = ecc[0];
  lay[r + 4] = ecc[1];
  lay[r + 5] = ecc[2];
  lay[r + 6] = 0x00;
  lay[r + 7] = 0x00;
  std::memcpy(spare, lay, std::min<uint32_t>(16, m_spare_size * m_dev_word_size));
}

void BBMgr_XsrReservedArea::SetSmallX16Spare(uint8_t* spare) const {
  const uint32_t n = m_spare_size * m_dev_word_size;
  std::fill_n(spare, n, 0xFF);
  if (m_desc.small_spare_ff) return;
  if (n > 5) spare[5] = 0xFE;
  if (n > 21) spare[21] = 0xFE;
}

void BBMgr_XsrReservedArea::SetSpareAreaValuesLargeDW(uint8_t* page, uint8_t* spare, uint8_t k) {
  if (k > m_desc.max_page_index) {
    fc_printf("special_block = %d\n", k);
    Fail(EXC_ALG_FAULT, __LINE__, "Not a special block.");
  }
  std::fill_n(spare, 8, 0xFF);
  spare[5] = 0xFE;
  LargePageCode(page, spare);
}

void BBMgr_XsrReservedArea::LargePageCode(const uint8_t*, uint8_t*) const {}

void BBMgr_XsrReservedArea::QuarterCode(const uint8_t* quarter, uint8_t out[3]) const {
  EccGen_S(quarter, out);  // the inverted EccGen3
}

int BBMgr_XsrReservedArea::PCBBufferGenerate() {
  const XSR_ROW_E row = PageRow();
  const int cr = CalculateReplacementBlks();
  if (cr != 0) return cr;
  int result = 0;
  const uint32_t sectorsWritten = MapSectorsWritten();
  const uint32_t sectorsBuilt =
      m_desc.in_work_space ? std::min<uint32_t>(4, m_page_size * m_dev_word_size / kSectorBytes) : 1;
  const uint32_t mapCap = sectorsWritten * kMapEntriesPerSector;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    for (uint8_t* p : m_pages_p[s])
      if (p != nullptr) std::fill_n(p, m_page_bytes, 0xFF);
    const uint32_t cnt = m_bad_blk_cnt[s];
    if (cnt > m_desc.map_limit || MapEntries(s, true) > mapCap || MapEntries(s, false) > mapCap) {
      if (FailSocket(s, TextFormat("Map table is too small for %u blocks on DUT%d \n", cnt, s + 1)))
        result = 1;
      continue;
    }
    const bool six = m_desc.ctrl_blocks == 6;
    std::vector<XSR_PAGE_E> build = {PG_UPCB, PG_PART, PG_LPCB, PG_UMAP, PG_LMAP};
    if (m_desc.eqrs) {
      build.push_back(PG_UPCB2);
      build.push_back(PG_INFO);
    }
    for (XSR_PAGE_E k : build) {
      uint8_t* page = Buf(s, k);
      switch (k) {
        case PG_UPCB:
          BuildPoolPage(page, "ULOCKPCH", six ? m_second_UPCB_blk[s] : m_rba_head_blk[1][s]);
          break;
        case PG_PART:
          if (m_desc.part != PART_NONE) BuildPartitionPage(page);
          break;
        case PG_LPCB:
          BuildPoolPage(page, "LOCKPCHD", six ? m_second_LPCB_blk[s] : m_first_LPCB_blk[s]);
          break;
        case PG_UMAP:
          BuildMapPage(page, s, true, sectorsBuilt);
          break;
        case PG_LMAP:
          BuildMapPage(page, s, false, sectorsBuilt);
          break;
        case PG_UPCB2:
          BuildPoolPage(page, "ULOCKPCH", m_first_UPCB_blk[s]);
          break;
        case PG_INFO:
          BuildInfoPage(page);
          break;
        default:
          break;
      }
      if (row == ROW_512_X8)
        SetSpareAreaValues(page, Spare(page), k);
      else if (row == ROW_512_X16)
        SetSmallX16Spare(Spare(page));
      else
        SetSpareAreaValuesLargeDW(page, Spare(page), k);
      if (SwapPairs()) SwapEndianBuff(page, m_page_bytes, 2);
    }
  }
  return result;
}

uint8_t* BBMgr_XsrReservedArea::ComposeSmallX16(int dut, const uint8_t* src) {
  uint8_t* out = m_scratch[dut].data();
  std::memcpy(out, src, m_page_bytes);
  std::memcpy(out + kSectorBytes, src, kSectorBytes);
  return out;
}

uint8_t* BBMgr_XsrReservedArea::ComposeLarge(int dut, const uint8_t* a, const uint8_t* b, bool b_keeps_half) {
  uint8_t* out = m_scratch[dut].data();
  const uint32_t main = m_page_size * m_dev_word_size;
  const uint8_t* aSpare = a + main;
  // b = null: a map alone, its sectors 0 and 1.
  const uint8_t* srcQ[4] = {a, a, b != nullptr ? b : a + kSectorBytes, b != nullptr ? b : a + kSectorBytes};
  const uint8_t* segQ[4] = {aSpare, aSpare, b != nullptr ? b + main : aSpare,
                            b != nullptr ? b + main : aSpare};
  if (b_keeps_half) std::memcpy(out, b, m_page_bytes);
  for (uint32_t q = 0; q < 4; ++q) {
    if (b_keeps_half && q >= 2) break;
    std::memcpy(out + kSectorBytes * q, srcQ[q], kSectorBytes);
    uint8_t* seg = out + main + 16 * q;
    std::memcpy(seg, segQ[q], 16);
    uint8_t code[3];
    QuarterCode(out + kSectorBytes * q, code);
    std::memcpy(seg + 8, code, 3);
  }
  if (!b_keeps_half) std::fill(out + main + 64, out + m_page_bytes, 0xFF);
  return out;
}

uint8_t* BBMgr_XsrReservedArea::ImagePageFor(uint32_t blk, uint32_t page, XSR_PAGE_E, ImagePageInfo& ipi) {
  DATA_MODE_E mode = DATA_MODE_COMMON;
  uint8_t* data[4] = {};
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  return data[0];
}

void BBMgr_XsrReservedArea::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                        ImagePageInfo& ipi) {
  if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  if (m_desc.rebuild_at_block0 && blk == 0 && page == 0) PCBBufferGenerate();
  if (blk < m_user_blk_cnt) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  const uint32_t t = blk - m_user_blk_cnt;
  const XSR_ROW& row = m_desc.rows[PageRow()];
  const XSR_PLACE* place = nullptr;
  for (uint32_t i = 0; i < row.count && place == nullptr; ++i) {
    const XSR_PLACE& p = row.places[i];
    if (p.t == t && page >= p.first_page && page <= p.last_page) place = &p;
  }
  if (place == nullptr) {
    mode = DATA_MODE_COMMON;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_blank[1].data();
    return;
  }
  const bool imageA = place->a == PG_IMAGE || place->a == PG_IMAGE_LAST;
  if (!LargePage() && imageA) {
    // The image's own page, the same on every socket.
    mode = DATA_MODE_COMMON;
    uint8_t* img = ImagePageFor(blk, page, place->a, ipi);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = img;
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const bool bImage = place->b == PG_IMAGE || place->b == PG_IMAGE_LAST;
  uint8_t* img = bImage ? ImagePageFor(blk, page, place->b, ipi) : nullptr;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    auto src = [&](XSR_PAGE_E k) -> uint8_t* { return k == PG_FF ? m_blank[1].data() : Buf(s, k); };
    uint8_t* a = src(place->a);
    if (!LargePage()) {
      data[s] = m_dev_word_size == 2 && place->a != PG_FF ? ComposeSmallX16(s, a) : a;
      continue;
    }
    uint8_t* out = bImage                ? ComposeLarge(s, a, img, true)
                   : place->b == PG_NONE ? ComposeLarge(s, a, nullptr, false)
                                         : ComposeLarge(s, a, src(place->b), false);
    AdjustComposed(t, page, s, out);
    data[s] = out;
  }
}

// ---- Byte order ----

uint32_t BBMgr_XsrReservedArea::SwapEndian(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void BBMgr_XsrReservedArea::SwapEndianBuff(uint8_t* buf, uint32_t n, uint32_t group) {
  if (group < 2) return;
  for (uint32_t k = 0; k + group <= n; k += group) std::reverse(buf + k, buf + k + group);
}
