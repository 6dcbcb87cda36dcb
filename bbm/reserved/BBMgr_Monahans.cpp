#include "bbm/reserved/BBMgr_Monahans.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"
#include "ecc/LineColumnParity.h"
#include "ecc/Monahans_BCH.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_Monahans";
constexpr const char* kKeyReserved = "MON: Number of Reserved blocks";
constexpr const char* kKeyForceFF = "MON: Force filling FF to reserved bad block tables";
constexpr const char* kKeyNextBlock = "MON: Next Block of Reserved Area";
constexpr const char* kLargeOnly = "Only Large page devices supportted by this BBM now";
constexpr uint32_t kSector = 512;
constexpr uint32_t kForceFFPages = 24;  // pages P - 24 .. P - 2 of block 0

void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void SwapPairs(uint8_t* p, uint32_t n) {
  for (uint32_t k = 0; k + 1 < n; k += 2) std::swap(p[k], p[k + 1]);
}

}  // namespace

// ---- Codes ----

void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char width) {
  if (width != 1 && width != 2) return;
  uint16_t words[256];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t a = data[2 * i];
    const uint32_t b = data[2 * i + 1];
    words[i] = static_cast<uint16_t>(width == 1 ? a | b << 8 : a << 8 | b);
  }
  // The two bit planes: plane byte i bit c is bit 2c (even) or 2c + 1 (odd) of word i, so a plane
  // in byte form has the column c in address bits 0-2 and the word index in bits 3-10.
  uint8_t odd[256];
  uint8_t even[256];
  stream_split(words, odd, even);
  const ecc::LcpSums e = ecc::LineColumnParity(even, 256, ecc::kLcpBytes);
  const ecc::LcpSums o = ecc::LineColumnParity(odd, 256, ecc::kLcpBytes);
  // Terms cp0'..cp2', rp0'..rp7' (the P0 sums of address bits 0..10), then cp0..cp2, rp0..rp7
  // (the P1 sums), each even then odd.
  uint64_t bits = 0;
  uint32_t n = 0;
  for (int half = 0; half < 2; ++half) {
    for (uint32_t k = 0; k < 11; ++k) {
      const uint32_t ev = half == 0 ? e.P0(k) : e.P1(k);
      const uint32_t od = half == 0 ? o.P0(k) : o.P1(k);
      bits |= static_cast<uint64_t>(ev) << n++;
      bits |= static_cast<uint64_t>(od) << n++;
    }
  }
  for (int i = 0; i < 6; ++i) ecc[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void Compute256(const unsigned char* data, unsigned char* ecc) {
  const ecc::LcpSums s = ecc::LineColumnParity(data, 256, ecc::kLcpBytes);
  // Pairs(3, 8): the line bits (a = P1, b = P0), Pairs(0, 3): the column bits (e = P1, f = P0).
  ecc[0] = static_cast<unsigned char>(~s.Pairs(7, 4));
  ecc[1] = static_cast<unsigned char>(~s.Pairs(3, 4));
  ecc[2] = static_cast<unsigned char>(~(s.Pairs(0, 3) << 2));
}

void Byte256Swap(unsigned char* data) {
  SwapPairs(data, 256);
}

void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc) {
  unsigned char copy[256];
  for (int h = 0; h < 2; ++h) {
    std::memcpy(copy, data + 256 * h, 256);
    Byte256Swap(copy);
    Compute256(copy, ecc + 3 * h);
  }
}

// ---- The scheme ----

const BBMgr_Monahans::MON_DESC BBMgr_Monahans::kDesc = {"BBMgr_Monahans", kFile, MON_SPARE_6BYTE, false};

BBMgr_Monahans::BBMgr_Monahans(const MON_DESC& desc, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_desc(desc), m_next_reserved_blk(dev_blocks) {}

BBMgr_Monahans::~BBMgr_Monahans() {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (m_repl_blk_p[d] != nullptr) m_flashapi_p->MemBufFree(m_repl_blk_p[d]);
    if (m_table_page_p[d] != nullptr) m_flashapi_p->MemBufFree(m_table_page_p[d]);
    m_repl_blk_p[d] = nullptr;
    m_table_page_p[d] = nullptr;
  }
  fc_printf("%s: dtor\n", m_desc.class_name);
}

void BBMgr_Monahans::ReadPoolSettings() {
  m_reserved_blocks = 16;
  uint32_t n = 0;
  if (!m_flashapi_p->SFValueGet(kKeyReserved, &n))
    Fail(EXC_PARAMETER, __LINE__, TextFormat("Missed Special Feature '%s'", kKeyReserved).c_str());
  if (n > m_dev_blocks)
    Fail(EXC_PARAMETER, __LINE__, TextFormat("the value of '%s' is over range!", kKeyReserved).c_str());
  m_reserved_blocks = n;
  if (static_cast<uint64_t>(n) * 4 + 4 >= MainBytes())
    Fail(EXC_PARAMETER, __LINE__, "No Enough space for the BB table\n");
  fc_printf("Number of Reserved blocks=#%u\n", n);

  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &v) && v != 0) {
    m_update_ecc = 1;
    fc_printf("Need to Update ECC field\n");
  }
  if (m_flashapi_p->SFValueGet(kKeyForceFF, &v) && v == 1) m_force_ff = 1;
  if (m_flashapi_p->SFValueGet(kKeyNextBlock, &v)) {
    m_next_reserved_blk = v;
    CheckPool(kKeyNextBlock);
  }
}

void BBMgr_Monahans::CheckPool(const char* key) const {
  const uint64_t n = m_reserved_blocks;
  uint64_t lo = 0;
  if (m_reserve_downward != 0) {
    if (m_next_reserved_blk < n)
      lo = UINT64_MAX;  // below block 0
    else
      lo = m_next_reserved_blk - n;
  } else {
    lo = m_rba_start;
  }
  const uint64_t prog = std::min<uint64_t>(m_img_blocks, m_dev_blocks - m_reserved_blocks);
  if (lo == UINT64_MAX || lo + n > m_dev_blocks || lo < prog)
    Fail(EXC_PARAMETER, __LINE__, TextFormat("the value of '%s' is over range!", key).c_str());
}

void BBMgr_Monahans::CheckSpareCodeGeometry() const {
  if (!WritesCode()) return;
  const bool bch = m_desc.spare == MON_SPARE_BOOT_BCH || m_desc.spare == MON_SPARE_BOOT_BCH_RAW;
  if (bch ? MainBytes() != 2048 : MainBytes() > 2048) Fail(EXC_PARAMETER, __LINE__, kLargeOnly);
}

void BBMgr_Monahans::Initialize() {
  fc_printf("%s::Initialize () m_dev_word_size = #%uByte\n", m_desc.class_name, m_dev_word_size);
  BadBlockMgr::Initialize();
  if (m_dev_word_size * m_spare_size != 64) Fail(EXC_PARAMETER, __LINE__, kLargeOnly);
  ReadPoolSettings();
  ReadMemberSettings();
  CheckSpareCodeGeometry();

  for (uint32_t b = m_dev_blocks - m_reserved_blocks; b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();

  const uint32_t replBytes = std::max<uint32_t>(4 * m_reserved_blocks, 4);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (m_repl_blk_p[d] != nullptr) m_flashapi_p->MemBufFree(m_repl_blk_p[d]);
    m_repl_blk_p[d] = static_cast<uint32_t*>(m_flashapi_p->MemBufGet(replBytes));
    if (m_table_page_p[d] == nullptr)
      m_table_page_p[d] = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(PageBytes()));
    if (m_repl_blk_p[d] == nullptr || m_table_page_p[d] == nullptr)
      Fail(EXC_PARAMETER, __LINE__, "No Enough memory allocated\n");
    std::fill_n(m_repl_blk_p[d], replBytes / 4, NO_BLOCK);
    std::fill_n(m_table_page_p[d], PageBytes(), 0xFF);
  }
}

uint32_t BBMgr_Monahans::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - std::min(m_reserved_blocks, m_dev_blocks));
}

uint32_t BBMgr_Monahans::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

uint32_t BBMgr_Monahans::ReplacementOf(int dut, uint32_t j) const {
  if (m_repl_blk_p[dut] == nullptr || j >= m_reserved_blocks) return NO_BLOCK;
  return m_repl_blk_p[dut][j];
}

void BBMgr_Monahans::ComputeReplacements(int dut) {
  const BBListWalk list = BBListWalk::Of(*this, dut);
  const uint32_t n = m_reserved_blocks;
  for (uint32_t j = 0; j < list.Count() && j < n; ++j) {
    uint32_t r = NO_BLOCK;
    if (m_reserve_downward != 0) {
      if (m_next_reserved_blk > 0 && n > 0)
        r = list.NthGoodDown(m_next_reserved_blk - 1, j, m_next_reserved_blk - n);
    } else if (n > 0) {
      r = list.NthGoodUp(m_rba_start, j, m_rba_start + n);
    }
    m_repl_blk_p[dut][j] = r;
  }
}

void BBMgr_Monahans::BuildTable(int dut) {
  uint8_t* page = m_table_page_p[dut];
  std::fill_n(page, PageBytes(), 0xFF);
  const BBListWalk list = BBListWalk::Of(*this, dut);
  page[0] = 'N';
  page[1] = 'R';
  PutLe16(page + 2, list.Count());
  // Bad blocks from the pool's bottom on have no replacement in the table.
  const uint32_t bottom = m_reserve_downward != 0 ? m_next_reserved_blk - m_reserved_blocks : m_rba_start;
  for (uint32_t j = 0; j < list.Count(); ++j) {
    const uint32_t b = list[j].block;
    const uint32_t r = ReplacementOf(dut, j);
    PutLe16(page + 4 + 4 * j, b);
    PutLe16(page + 6 + 4 * j, b >= bottom || r == NO_BLOCK ? 0xFFFFu : r);
  }
  if (m_dev_word_size == 2) {
    SwapPairs(page, TableBytes());
  } else if (m_dev_word_size != 1) {
    fc_printf("Not Supportted A\n");
  }
}

bool BBMgr_Monahans::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    std::fill_n(m_repl_blk_p[d], std::max<uint32_t>(m_reserved_blocks, 1), NO_BLOCK);
    const uint32_t count = BBListWalk::Of(*this, d).Count();
    if (count > m_reserved_blocks) {
      m_flashapi_p->EvtLogPost(TextFormat("Found too many bad blocks: %u, on DUT%u, max allowed is %u \n",
                                          count, SocketNumChange(static_cast<uint32_t>(d) + 1),
                                          m_reserved_blocks)
                                   .c_str());
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
        stop = true;
      std::fill_n(m_table_page_p[d], PageBytes(), 0xFF);
      continue;
    }
    ComputeReplacements(d);
    BuildTable(d);
  }
  return stop;
}

void BBMgr_Monahans::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  BlockNumTranslate(logical, phys, 0);
}

void BBMgr_Monahans::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    phys[d] = logical;
    const BBListWalk list = BBListWalk::Of(*this, d);
    const BB_LIST_ENTRY* e = list.Find(logical);
    if (e != nullptr) phys[d] = ReplacementOf(d, static_cast<uint32_t>(e - &list[0]));
  }
  CheckTranslatedRange(phys, __LINE__, m_desc.file);
}

void BBMgr_Monahans::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& ipi) {
  if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  mode = DATA_MODE_COMMON;
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (blk != 0) return;
  const uint32_t last = m_pages_per_blk - 1;
  const uint32_t ffFirst = m_pages_per_blk > kForceFFPages ? m_pages_per_blk - kForceFFPages : 0;
  if (page < last) {
    if (page >= ffFirst && m_force_ff != 0 && !m_desc.always_code) {
      for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    }
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const uint8_t* image = data[0];
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* buf = m_table_page_p[d];
    std::memcpy(buf + TableBytes(), image + TableBytes(), PageBytes() - TableBytes());
    if (WritesCode()) ApplySpareCode(buf);
    data[d] = buf;
  }
}

void BBMgr_Monahans::PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) {
  DATA_MODE_E mode = DATA_MODE_COMMON;
  uint8_t* data[4] = {};
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  buf = data[0];
}

void BBMgr_Monahans::ApplySpareCode(uint8_t* page) const {
  uint8_t* spare = page + MainBytes();
  const uint32_t sectors = MainBytes() / kSector;
  const bool x16 = m_dev_word_size == 2;
  auto put6 = [&](uint32_t j, const uint8_t* ecc, bool exchange) {
    uint8_t* at = spare + 40 + 6 * j;
    for (uint32_t i = 0; i < 6; ++i) at[i] = ecc[exchange ? i ^ 1u : i];
  };
  MON_SPARE_E code = m_desc.spare;
  if (code == MON_SPARE_OMAP) code = m_sw_ecc_blocks > 0 ? MON_SPARE_6BYTE : MON_SPARE_INTERNAL;
  switch (code) {
    case MON_SPARE_6BYTE:
    case MON_SPARE_OMAP:
      for (uint32_t j = 0; j < sectors; ++j) {
        uint8_t ecc[6] = {};
        ECC_Monahans_6BYTE(page + kSector * j, ecc, static_cast<uint8_t>(m_dev_word_size));
        put6(j, ecc, x16);
      }
      break;
    case MON_SPARE_2_3B:
      for (uint32_t j = 0; j < sectors; ++j) {
        uint8_t ecc[6] = {};
        ECC_Monahans_2_3BByte(page + kSector * j, ecc);
        put6(j, ecc, x16 && m_ecc_byte_swap == 0);
      }
      break;
    case MON_SPARE_INTERNAL:
      for (uint32_t j = 0; j < sectors; ++j) std::fill_n(spare + 16 * j + 8, 8, 0xFF);
      break;
    case MON_SPARE_BOOT_BCH:
    case MON_SPARE_BOOT_BCH_RAW: {
      uint8_t ecc[30] = {};
      if (x16 && code == MON_SPARE_BOOT_BCH) {
        std::vector<uint8_t> copy(page, page + 2080);
        SwapPairs(copy.data(), 2080);
        CalBootRomEcc(copy.data(), ecc);
      } else {
        CalBootRomEcc(page, ecc);
      }
      for (uint32_t i = 0; i < 30; ++i) spare[32 + (x16 ? i ^ 1u : i)] = ecc[29 - i];
      break;
    }
  }
}

BadBlockMgr* BBMgr_Monahans::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Monahans>(p);
}

BB_SCHEME_REGISTER(0x6c, "Monahans BBM", kFile, &BBMgr_Monahans::Construct);
