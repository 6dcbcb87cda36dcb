#include "bbm/reserved/BBMgr_Quorvel_RBA.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBMgr_ECC.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"
#include "ecc/Crc.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_Quorvel_RBA";
constexpr const char* kKeyManuf = "Quo: Manufactory ID";
constexpr const char* kKeyDevice = "Quo: Device ID";
constexpr const char* kKeyReserved = "Quo: Number of Reserved blocks";
constexpr const char* kKeyNext = "Quo: Next Block of Reserved Area";
constexpr const char* kKeySwap = "Quo: Data Swap Mode";
constexpr const char* kKeyMaxErr = "Max Error Bits Per Block";
constexpr const char* kKeyNoErrStart = "No Error Bits Area: Start Block";
constexpr const char* kKeyNoErrBlocks = "No Error Bits Area: Num Blocks";

const ecc::Crc& Crc16X25() {
  static const ecc::Crc crc(ecc::kCrc16IbmSdlc);
  return crc;
}

}  // namespace

BBMgrQuorvelRBA::BBMgrQuorvelRBA(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_reserved_blocks(blk_bad_max), m_next_reserved_blk(dev_blocks) {
  m_table_read.fill(-1);
  fc_printf("BBMgrQuorvelRBA: ctor\n");
}

BBMgrQuorvelRBA::~BBMgrQuorvelRBA() {
  fc_printf("BBMgrQuorvelRBA: dtor\n");
}

void BBMgrQuorvelRBA::Fail(uint32_t code, uint16_t line, const char* text) const {
  Raise(code, line, kFile, text);
}

// ---- Codes ----

void BBMgrQuorvelRBA::GenerateECCandCRC_512(const uint8_t* data, uint16_t* crc, uint8_t ecc[3]) {
  EccGen3(data, true);
  std::copy(ecc_gen, ecc_gen + 3, ecc);
  *crc = static_cast<uint16_t>(Crc16X25().Compute(data, kTableBytes));
}

void BBMgrQuorvelRBA::SpareCode(const uint8_t* data, uint8_t out[16], uint8_t lead) {
  uint16_t crc = 0;
  uint8_t ecc[3] = {};
  GenerateECCandCRC_512(data, &crc, ecc);
  out[0] = lead;
  for (int k = 1; k < 4; ++k) out[k] = static_cast<uint8_t>(crc);
  for (int k = 0; k < 3; ++k) {
    out[4 + 4 * k] = ecc[0];
    out[5 + 4 * k] = ecc[1];
    out[6 + 4 * k] = ecc[2];
    out[7 + 4 * k] = static_cast<uint8_t>(crc >> 8);
  }
}

void BBMgrQuorvelRBA::CodeInput(const uint8_t* page, bool entryPage, uint8_t out[512]) const {
  if (entryPage && PageBytesMain() == 2048) {
    for (uint32_t k = 0; k < kTableBytes; ++k) out[k] = page[1024 + (k ^ 3u)];
  } else {
    std::memcpy(out, page, kTableBytes);
  }
}

// ---- Settings ----

void BBMgrQuorvelRBA::Initialize() {
  BadBlockMgr::Initialize();
  auto required = [&](const char* key, uint32_t* v, uint16_t line) {
    if (!m_flashapi_p->SFValueGet(key, v))
      Fail(EXC_PARAMETER, line, TextFormat("Missed Special Feature '%s'", key).c_str());
  };
  required(kKeyManuf, &m_manufactory_id, __LINE__);
  required(kKeyDevice, &m_device_id, __LINE__);
  uint32_t n = 0;
  required(kKeyReserved, &n, __LINE__);
  if (n > m_dev_blocks)
    Fail(EXC_PARAMETER, __LINE__, TextFormat("the value of '%s' is over range!", kKeyReserved).c_str());
  m_reserved_blocks = n;
  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet(kKeyNext, &v)) {
    m_next_reserved_blk = v;
    // The pool [top - N, top) inside the device and above the programmed blocks.
    if (v < n || v > m_dev_blocks || v - n < NumBlocksProgGet())
      Fail(EXC_PARAMETER, __LINE__, TextFormat("the value of '%s' is over range!", kKeyNext).c_str());
  }
  m_swap_mode = m_flashapi_p->SFValueGet(kKeySwap, &v) ? v : 0;
  m_max_err_bits_blk = m_flashapi_p->SFValueGet(kKeyMaxErr, &v) ? static_cast<int32_t>(v) : -1;
  m_no_err_start = m_flashapi_p->SFValueGet(kKeyNoErrStart, &v) ? v : 0;
  m_no_err_blocks = m_flashapi_p->SFValueGet(kKeyNoErrBlocks, &v) ? v : 0;

  std::string line = TextFormat("Only #%d error-bits allowed at maximum per block\n", m_max_err_bits_blk);
  MgrLogMsg(line.c_str(), static_cast<int>(line.size()));
  line = TextFormat("#%u Block(s) from #%u DO NOT allow error-bits\n", m_no_err_blocks, m_no_err_start);
  MgrLogMsg(line.c_str(), static_cast<int>(line.size()));

  for (uint32_t b = m_dev_blocks - n; b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();

  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_repl[d].assign(kMaxEntries, NO_BLOCK);
    m_table[d].assign(kTableBytes, 0xFF);
    m_work[d].assign(PageBytes(), 0xFF);
    m_has_table[d] = false;
  }
  m_bad_block_info.assign(m_dev_blocks, 0);
}

uint32_t BBMgrQuorvelRBA::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - std::min(m_reserved_blocks, m_dev_blocks));
}

uint32_t BBMgrQuorvelRBA::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

// ---- Table ----

void BBMgrQuorvelRBA::PutWord(uint8_t* p, uint32_t v) const {
  if (m_swap_mode == 2) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  } else if (m_swap_mode == 1) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 24);
    p[2] = static_cast<uint8_t>(v);
    p[3] = static_cast<uint8_t>(v >> 8);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
}

uint32_t BBMgrQuorvelRBA::EntryBad(const uint8_t* p) const {
  if (m_swap_mode == 2) return p[2] | p[3] << 8;
  if (m_swap_mode == 1) return p[0] | p[1] << 8;
  return p[0] << 8 | p[1];
}

uint32_t BBMgrQuorvelRBA::EntryRepl(const uint8_t* p) const {
  if (m_swap_mode == 2) return p[0] | p[1] << 8;
  if (m_swap_mode == 1) return p[2] | p[3] << 8;
  return p[2] << 8 | p[3];
}

void BBMgrQuorvelRBA::BuildTable(int dut) {
  uint8_t* t = m_table[dut].data();
  std::fill_n(t, kTableBytes, 0xFF);
  PutWord(t + 68, (m_manufactory_id & 0xFF) | (m_device_id & 0xFF) << 8);
  PutWord(t + 72, m_page_size * m_pages_per_blk);
  PutWord(t + 76, m_dev_blocks * m_page_size * m_pages_per_blk);
  PutWord(t + 104, m_blk_bad_max);
  PutWord(t + 108, PageBytesMain() == 512 ? 15360u : 130048u);
  PutWord(t + 132, PageBytesMain());
  const BBListWalk list = BBListWalk::Of(*this, dut);
  for (uint32_t j = 0; j < list.Count(); ++j)
    PutWord(t + kEntryAt + 4 * j, (ReplacementOf(dut, j) & 0xFFFF) | (list[j].block & 0xFFFF) << 16);
}

bool BBMgrQuorvelRBA::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  const uint32_t n = m_reserved_blocks;
  const uint32_t max = std::min(n, kMaxEntries);
  const uint32_t bottom = m_next_reserved_blk - n;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_has_table[d] = false;
    std::fill(m_repl[d].begin(), m_repl[d].end(), NO_BLOCK);
    const BBListWalk list = BBListWalk::Of(*this, d);
    if (list.Count() > max) {
      m_flashapi_p->EvtLogPost(TextFormat("Found too many bad blocks: %u, on DUT%u, max allowed is %u \n",
                                          list.Count(), SocketNumChange(static_cast<uint32_t>(d) + 1), max)
                                   .c_str());
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
        stop = true;
      continue;
    }
    uint32_t user = 0;
    for (uint32_t j = 0; j < list.Count(); ++j) {
      const uint32_t b = list[j].block;
      m_repl[d][j] =
          b >= bottom ? b : (n > 0 ? list.NthGoodDown(m_next_reserved_blk - 1, user++, bottom) : NO_BLOCK);
    }
    BuildTable(d);
    m_has_table[d] = true;
  }
  return stop;
}

void BBMgrQuorvelRBA::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    phys[d] = logical;
    const BBListWalk list = BBListWalk::Of(*this, d);
    const BB_LIST_ENTRY* e = list.Find(logical);
    if (e != nullptr) phys[d] = ReplacementOf(d, static_cast<uint32_t>(e - &list[0]));
  }
  CheckTranslatedRange(phys, __LINE__, kFile);
}

void BBMgrQuorvelRBA::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& ipi) {
  if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  mode = DATA_MODE_COMMON;
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (blk != 0 || !Served() || (page != 0 && page != EntryPage())) return;
  const bool entryPage = page != 0;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (!m_has_table[d]) {
      data[d] = const_cast<uint8_t*>(image);
      continue;
    }
    uint8_t* w = m_work[d].data();
    std::memcpy(w, image, PageBytes());
    // The header, or the whole 64-entry area (entries, then 0xFF), so that the read-back never
    // takes image bytes for entries.
    if (entryPage) {
      std::memcpy(w + EntryOffset(), m_table[d].data() + kEntryAt, 4 * kMaxEntries);
    } else {
      std::memcpy(w, m_table[d].data(), kTableBytes);
    }
    uint8_t in[kTableBytes];
    CodeInput(w, entryPage, in);
    SpareCode(in, w + PageBytesMain() + (entryPage && PageBytesMain() == 2048 ? 32 : 0), LeadByte());
    data[d] = w;
  }
}

// ---- Read-back ----

int BBMgrQuorvelRBA::BB_QueryStyle() {
  return BBMARK_TABLE;
}

int BBMgrQuorvelRBA::BB_InitialHandleBBMark() {
  m_table_read.fill(-1);
  std::fill(m_bad_block_info.begin(), m_bad_block_info.end(), 0);
  return 1;
}

int BBMgrQuorvelRBA::BB_TableGetNumPages() {
  return Served() ? 1 : 0;
}

int BBMgrQuorvelRBA::BB_TableQueryPage(int i, int& blk, int& page) {
  if (i != 0 || !Served()) return 0;
  blk = 0;
  page = static_cast<int>(EntryPage());
  return 1;
}

int BBMgrQuorvelRBA::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
  if (i != 0 || !Served()) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  std::vector<uint8_t> buf(PageBytes());
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if ((active & (1u << d)) == 0 || pages[d] == nullptr) continue;
    BBTable_Flexmemcpy(buf.data(), pages[d], 0, 0);
    uint8_t in[kTableBytes];
    uint8_t code[16];
    CodeInput(buf.data(), true, in);
    SpareCode(in, code, LeadByte());
    const uint8_t* spare = buf.data() + PageBytesMain() + (PageBytesMain() == 2048 ? 32 : 0);
    if (!std::equal(code, code + 16, spare)) continue;
    const uint8_t* e = buf.data() + EntryOffset();
    bool valid = true;
    for (uint32_t j = 0; j < kMaxEntries && valid; ++j) {
      const uint8_t* p = e + 4 * j;
      const bool empty = EntryBad(p) == 0xFFFF;
      valid = empty || EntryBad(p) < m_dev_blocks;
    }
    if (!valid) continue;
    std::fill_n(m_table[d].data(), kTableBytes, 0xFF);
    for (uint32_t j = 0; j < kMaxEntries; ++j) {
      const uint8_t* p = e + 4 * j;
      if (EntryBad(p) == 0xFFFF) continue;
      std::memcpy(m_table[d].data() + kEntryAt + 4 * j, p, 4);
      m_bad_block_info[EntryBad(p)] = static_cast<uint8_t>(m_bad_block_info[EntryBad(p)] | (1u << d));
    }
    m_table_read[d] = 1;
  }
  return 1;
}

bool BBMgrQuorvelRBA::BB_GetBadBlockInfo(uint8_t* map) {
  if (map == nullptr) return false;
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if ((active & (1u << d)) != 0 && m_table_read[d] != 1) return false;
  }
  std::copy(m_bad_block_info.begin(), m_bad_block_info.end(), map);
  return true;
}

// ---- Tolerances ----

int BBMgrQuorvelRBA::ErrorBitsAllowedPerSector(int blk) {
  if (blk < 0) return -1;
  const uint32_t b = static_cast<uint32_t>(blk);
  return b >= m_no_err_start && b - m_no_err_start < m_no_err_blocks ? 0 : -1;
}

int BBMgrQuorvelRBA::TotallyErrorBitsAllowedInBlock(int) {
  return m_max_err_bits_blk;
}

BadBlockMgr* BBMgrQuorvelRBA::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrQuorvelRBA>(p);
}

BB_SCHEME_REGISTER(0xde, "Quorvel RBA style", kFile, &BBMgrQuorvelRBA::Construct);
