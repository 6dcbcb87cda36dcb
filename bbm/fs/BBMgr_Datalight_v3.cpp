#include "bbm/fs/BBMgr_Datalight_v3.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/LineColumnParity.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v3";

constexpr std::array<uint8_t, 256> MakeCpTable() {
  std::array<uint8_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v) {
    auto b = [v](int k) { return (v >> k) & 1u; };
    const uint32_t all = b(0) ^ b(1) ^ b(2) ^ b(3) ^ b(4) ^ b(5) ^ b(6) ^ b(7);
    t[v] =
        static_cast<uint8_t>((b(0) ^ b(2) ^ b(4) ^ b(6)) | (b(1) ^ b(3) ^ b(5) ^ b(7)) << 1 |
                             (b(0) ^ b(1) ^ b(4) ^ b(5)) << 2 | (b(2) ^ b(3) ^ b(6) ^ b(7)) << 3 |
                             (b(0) ^ b(1) ^ b(2) ^ b(3)) << 4 | (b(4) ^ b(5) ^ b(6) ^ b(7)) << 5 | all << 6);
  }
  return t;
}
}  // namespace

const std::array<uint8_t, 256> BBMgrDatalight_v3::ECC_CP_TABLE = MakeCpTable();

void FlashFxBmpPage::Write(uint8_t* page, uint32_t main_bytes, uint32_t spare_bytes, uint32_t word_size,
                           const Fields& f, int copy, const uint32_t* entries) {
  std::memset(page, 0xFF, main_bytes + spare_bytes);
  std::memcpy(page, kSignature, sizeof kSignature);
  plat::StoreLe32(page + 8, f.blocks);
  plat::StoreLe16(page + 12, f.erase);
  plat::StoreLe16(page + 14, copy == 0 ? 0x0000 : 0xFFFF);
  plat::StoreLe32(page + 16, f.blocks);
  plat::StoreLe16(page + 20, f.erase);
  plat::StoreLe16(page + 22, f.page);
  plat::StoreLe16(page + 26, f.reserve);
  plat::StoreLe16(page + 28, f.reserve);
  const uint32_t n = Entries(main_bytes);
  for (uint32_t k = 0; k < n; ++k) plat::StoreLe32(page + kHeaderBytes + 4 * k, entries[k]);
  if (word_size == 2) {
    for (uint32_t k = 0; k + 1 < main_bytes; k += 2) std::swap(page[k], page[k + 1]);
  }
}

BBMgrDatalight_v3::BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_fx_page_bytes(m_dev_word_size * (main_words + spare_words)),
      m_last_block(dev_blocks - 1) {}

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
  if (m_special_mark_p != nullptr && m_flashapi_p != nullptr) {
    try {
      m_flashapi_p->MemBufFree(m_special_mark_p);
    } catch (...) {
    }
  }
  fc_printf("BBMgrDatalight_v3: dtor\n");
}

const char* BBMgrDatalight_v3::FileName() const {
  return kFile;
}

uint16_t BBMgrDatalight_v3::EraseBlockCode(uint32_t bytes) {
  for (uint16_t code = 15; code <= 21; ++code) {
    if (bytes == (1u << code)) return code;
  }
  return 0;
}

void BBMgrDatalight_v3::InsertParityBit(uint32_t& field, int odd, int bit) const {
  if (bit < 0 || bit > 31) Raise(EXC_PARAMETER, __LINE__, FileName(), "parity bit location invalid");
  field &= ~(1u << bit);
  const bool even_ones = (std::popcount(field) & 1) == 0;
  if (even_ones == (odd != 0)) field |= 1u << bit;
}

void BBMgrDatalight_v3::InsertParityBit(uint16_t& field, int odd, int bit) const {
  if (bit < 0 || bit > 15) Raise(EXC_PARAMETER, __LINE__, FileName(), "parity bit location invalid");
  uint32_t v = field;
  InsertParityBit(v, odd, bit);
  field = static_cast<uint16_t>(v);
}

uint32_t BBMgrDatalight_v3::DclEccGenerate(const uint8_t* data, uint32_t length) {
  // Column word and line words are the complemented P0/P1 pairs of the bit addresses, column
  // bits first: the byte index's bits k give address bits k + 3.
  return ~ecc::LineColumnParity(data, length).Pairs(0, 16);
}

void BBMgrDatalight_v3::InitArea(bool erase_code) {
  if (!m_copy_p[0].Obtain(m_flashapi_p, m_fx_page_bytes, 0x50) ||
      !m_copy_p[1].Obtain(m_flashapi_p, m_fx_page_bytes, 0x51))
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Malloc is not successful.");
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    std::memset(m_copy_p[0][d], 0x50 + 2 * d, m_fx_page_bytes);
    std::memset(m_copy_p[1][d], 0x51 + 2 * d, m_fx_page_bytes);
  }
  m_blank.assign(m_fx_page_bytes, 0xFF);

  m_rba_size = m_blk_bad_max;
  m_rba_start = m_dev_blocks - m_rba_size;
  m_uba_start = 0;
  if (m_img_blocks > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Image blks exceed device blks");
  if (m_uba_start >= m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "UBA area exceeds device size.");
  if (m_rba_start + m_rba_size > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "RBA area exceeds device size.");
  if (m_uba_start >= m_rba_start && m_uba_start <= m_rba_start + m_rba_size)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "UBA start block is in RBA area.");
  // Two adjacent copy blocks and one replacement need at least three reserve blocks.
  if (m_rba_size < 3) Raise(EXC_PARAMETER, __LINE__, FileName(), "RBA area too small for the block map.");
  if (m_mainarea_sz_bytes <= FlashFxBmpPage::kHeaderBytes)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Page size not supported by FlashFX.");
  if (m_rba_size > FlashFxBmpPage::Entries(m_mainarea_sz_bytes))
    Raise(EXC_PARAMETER, __LINE__, FileName(), "RBA area exceeds the block map.");
  if (erase_code && EraseBlockCode(m_mainarea_sz_bytes * m_pages_per_blk) == 0)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Erase block size not supported by FlashFX.");

  const uint32_t base = m_uba_start < m_rba_start ? m_img_blocks : m_img_blocks - m_uba_start;
  m_data_blocks = base > m_rba_size ? base - m_rba_size : 0;
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_data_blocks, true);
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_data_blocks + 1, true);
  m_flashapi_p->SectorSelApply();

  if (m_special_mark_p == nullptr && HasSpecialBBmark()) {
    if (m_data_width == 8)
      Raise(EXC_PARAMETER, __LINE__, FileName(),
            "should not be calculating special BBMark if device has 8 bit words!?");
    if (m_data_width != 16)
      Raise(EXC_PARAMETER, __LINE__, FileName(), "device data width specified niether 16 nor 8!?");
    m_special_mark_p = static_cast<uint16_t*>(m_flashapi_p->MemBufGet(18));
    if (m_special_mark_p != nullptr) {
      // Low byte of spare words 0 and 2 on all DUTs; the rest skipped.
      const uint16_t codes[9] = {3, 0, 3, 0, 0, 0, 15, 15, 15};
      std::memcpy(m_special_mark_p, codes, sizeof codes);
    }
  }
}

void BBMgrDatalight_v3::PostMaxUserData() {
  const uint64_t words = m_page_size + (m_prog_spare != 0 ? m_spare_size : 0);
  const uint64_t bytes = words * m_dev_word_size * m_data_blocks * m_pages_per_blk;
  m_flashapi_p->EvtLogPost(
      TextFormat("Max user data size = %llu bytes", static_cast<unsigned long long>(bytes)).c_str());
}

void BBMgrDatalight_v3::Initialize() {
  m_blk_bad_max = m_dev_blocks * 24 / 1024;
  BadBlockMgr::Initialize();
  for (uint32_t& c : m_bad_blk_cnt) c = 0;
  InitArea();
  PostMaxUserData();
}

uint32_t BBMgrDatalight_v3::NumBlocksProgGet() {
  return m_data_blocks + 2;
}
uint32_t BBMgrDatalight_v3::NumBlocksReadGet() {
  return m_data_blocks;
}

uint32_t BBMgrDatalight_v3::NumWordsProgPerPageGet(uint32_t blk, uint32_t) {
  return m_prog_spare != 0 || blk >= m_data_blocks ? m_page_size + m_spare_size : m_page_size;
}
uint32_t BBMgrDatalight_v3::NumWordsReadPerPageGet(uint32_t, uint32_t) {
  return m_prog_spare != 0 ? m_page_size + m_spare_size : m_page_size;
}

bool BBMgrDatalight_v3::HasSpecialBBmark() {
  return m_data_width == 16;
}
uint16_t* BBMgrDatalight_v3::GetSpecialBBmark() {
  return m_special_mark_p;
}

void BBMgrDatalight_v3::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (logical == m_data_blocks || logical == m_data_blocks + 1) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d)
      phys[d] = m_no_copies[d] ? NO_BLOCK : m_copy_base[d] + (logical - m_data_blocks);
    return;
  }
  uint32_t p = logical + m_uba_start;
  if (m_rba_start >= m_uba_start && p >= m_rba_start) p += m_rba_size;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    phys[d] = p;
    const uint32_t n = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    for (uint32_t k = 0; k < n; ++k) {
      if (m_bad_blk_list_p[d][k].block == p) {
        phys[d] = m_no_copies[d] ? NO_BLOCK : m_bad_blk_list_p[d][k].repl_block;
        break;
      }
    }
  }
}

void BBMgrDatalight_v3::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& ipi) {
  if (blk < m_data_blocks) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  if (page != 0) {
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_blank.data();
    return;
  }
  const uint32_t copy = blk - m_data_blocks;
  if (copy >= 2) Raise(EXC_ASSERT, __LINE__, FileName(), "assert failed: bmp_copy<2 && bmp_copy>=0");
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_no_copies[d] ? nullptr : m_copy_p[copy][d];
}

bool BBMgrDatalight_v3::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return BMPBufferGenerate();
}

bool BBMgrDatalight_v3::FailSocket(int dut) {
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) == 0;
}

void BBMgrDatalight_v3::DropCopies(int dut) {
  m_no_copies[dut] = true;
  m_copy_base[dut] = NO_BLOCK;
  const uint32_t n = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  for (uint32_t k = 0; k < n; ++k) m_bad_blk_list_p[dut][k].repl_block = NO_BLOCK;
}

bool BBMgrDatalight_v3::ShortageCheck(int dut, uint32_t bad, bool* stop) {
  bool failed = false;
  if (bad > m_blk_bad_max || bad + 2 > m_rba_size) {
    m_flashapi_p->EvtLogPost(
        TextFormat("Reserved block array too small, need:%u blocks on DUT%d \n", bad, dut + 1).c_str());
    failed = true;
  } else {
    const uint32_t m = m_mainarea_sz_bytes;
    if ((m <= 512 && bad > 118) || (m > 512 && m <= 2048 && bad > 502) || (m > 2048 && bad > 1014)) {
      m_flashapi_p->EvtLogPost(
          TextFormat("Map table is too small for %u blocks on DUT%d \n", bad, dut + 1).c_str());
      failed = true;
    }
  }
  if (failed && FailSocket(dut)) *stop = true;
  return failed;
}

uint32_t BBMgrDatalight_v3::BlockMapGenerate(int dut, uint32_t* map, bool fromEnd) {
  const uint32_t entries = FlashFxBmpPage::Entries(m_mainarea_sz_bytes);
  std::fill(map, map + entries, FlashFxBmpPage::kFree);
  const uint32_t n = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  BB_LIST_ENTRY* list = m_bad_blk_list_p[dut];
  const uint32_t top = m_dev_blocks - 1;
  auto entry = [&](uint32_t blk) -> uint32_t& { return map[top - blk]; };
  for (uint32_t k = n; k-- > 0 && list[k].block >= m_rba_start;) {
    if (top - list[k].block >= entries) continue;
    entry(list[k].block) = FlashFxBmpPage::kBadReserve;
    m_flashapi_p->EvtLogPost(
        TextFormat("RBA area bad blocks - Skt:%X Index:%X", dut, top - list[k].block).c_str());
  }
  uint32_t upper = NO_BLOCK;
  for (uint32_t k = 0; k + 3 <= m_rba_size && k + 1 < entries; ++k) {
    if (map[k] == FlashFxBmpPage::kFree && map[k + 1] == FlashFxBmpPage::kFree) {
      map[k] = map[k + 1] = FlashFxBmpPage::kMapCopy;
      upper = top - k;
      break;
    }
  }
  if (upper == NO_BLOCK) return NO_BLOCK;  // no two adjacent usable blocks: no copies
  uint32_t c = fromEnd ? top : upper - 2;
  for (uint32_t k = 0; k < n && list[k].block < m_rba_start; ++k) {
    if (list[k].block < m_map_from) continue;
    while (c >= m_rba_start && entry(c) != FlashFxBmpPage::kFree) --c;
    if (c < m_rba_start || c == NO_BLOCK) return NO_BLOCK;
    list[k].repl_block = c;
    entry(c) = list[k].block | FlashFxBmpPage::kReplaces;
    --c;
  }
  return upper;
}

uint32_t BBMgrDatalight_v3::MapBadCount(int dut) const {
  if (m_map_from == 0) return m_bad_blk_cnt[dut];
  uint32_t n = 0;
  const uint32_t cnt = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  for (uint32_t k = 0; k < cnt; ++k) n += m_bad_blk_list_p[dut][k].block >= m_map_from ? 1 : 0;
  return n;
}

FlashFxBmpPage::Fields BBMgrDatalight_v3::PageFields() const {
  FlashFxBmpPage::Fields f{};
  f.blocks = m_dev_blocks - m_rba_size;
  InsertParityBit(f.blocks, 1, 31);
  uint32_t erase = EraseBlockCode(m_mainarea_sz_bytes * m_pages_per_blk);
  InsertParityBit(erase, 1, 15);
  f.erase = static_cast<uint16_t>(erase);
  f.page = m_mainarea_sz_bytes <= 512 ? 512 : 2048;
  f.reserve = static_cast<uint16_t>(m_rba_size);
  InsertParityBit(f.reserve, 1, 15);
  return f;
}

bool BBMgrDatalight_v3::BMPBufferGenerate() {
  const uint32_t map_bytes = (m_mainarea_sz_bytes - FlashFxBmpPage::kHeaderBytes) / 4 * 4;
  auto* map = static_cast<uint32_t*>(m_flashapi_p->MemBufGet(map_bytes));
  if (map == nullptr) Raise(EXC_PARAMETER, __LINE__, FileName(), "Malloc is not successful.");
  bool stop = false;
  const FlashFxBmpPage::Fields f = PageFields();
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_no_copies[d] = false;
    const uint32_t bad = MapBadCount(d);
    if (ShortageCheck(d, bad, &stop)) {
      DropCopies(d);
      continue;
    }
    const uint32_t upper = BlockMapGenerate(d, map, true);
    if (upper == NO_BLOCK) {
      m_flashapi_p->EvtLogPost(
          TextFormat("Reserved block array too small, need:%u blocks on DUT%d \n", bad, d + 1).c_str());
      if (FailSocket(d)) stop = true;
      DropCopies(d);
      continue;
    }
    m_copy_base[d] = upper - 1;
    for (int copy = 0; copy < 2; ++copy)
      FlashFxBmpPage::Write(m_copy_p[copy][d], m_mainarea_sz_bytes, m_spare_sz_bytes, m_dev_word_size, f,
                            copy, map);
  }
  m_flashapi_p->MemBufFree(map);
  return stop;
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrDatalight_v3>(p);
}

BB_SCHEME_REGISTER(0x4c, "Datalight FlashFX Pro 3.0", kFile, &BBMgrDatalight_v3::Construct);
