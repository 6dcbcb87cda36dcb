#include "bbm/bbt/BBMgr_ICERA.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/LineColumnParity.h"
#include "hwapi/LM_Phapi.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ICERA";
constexpr int kSectSelProgram = 1;
const char* const kStartKeys[BBMgr_ICERA::kPartitions] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
const char* const kBlocksKeys[BBMgr_ICERA::kPartitions] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

void Put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
}  // namespace

BBMgr_ICERA::BBMgr_ICERA(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
  fc_printf("BBMgr_ICERA: ctor\n");
}

BBMgr_ICERA::~BBMgr_ICERA() {
  fc_printf("BBMgr_ICERA: dtor\n");
  if (m_flashapi_p == nullptr) return;
  for (uint8_t** set : {m_header_p, m_bitmap_p, m_work_p})
    for (uint32_t d = 0; d < 4; ++d)
      if (set[d] != nullptr) m_flashapi_p->MemBufFree(set[d]);
  if (m_BadBlockInfo_p != nullptr) m_flashapi_p->MemBufFree(m_BadBlockInfo_p);
}

const char* BBMgr_ICERA::FileName() const {
  return kFile;
}

uint32_t BBMgr_ICERA::CalculateChecksumI4(const uint8_t* data_p, int32_t length) {
  uint32_t sum = 0;
  for (int32_t g = 0; g < length / 4; ++g) {
    const uint8_t* b = data_p + 4 * g;
    sum += b[1] * 65536u + b[0] * 256u + b[2];
  }
  while (sum >= 65536) sum = (sum & 0xFFFF) | (sum >> 16);
  return ~sum;
}

uint32_t BBMgr_ICERA::mphalnand_ECCCalculate(const uint8_t* data_p, uint32_t length) {
  const uint32_t n = length / 4 * 4;
  uint32_t x = 0;
  for (uint32_t i = 0; i < n; ++i) x ^= data_p[i];
  // The line sum of the byte form: the XOR of the indices of the bytes with odd bit parity.
  const uint32_t l = ecc::LineColumnParity(data_p, n).Line();
  const auto bit = [x](int k) { return x >> k & 1u; };
  const uint32_t c0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7);
  const uint32_t c1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
  const uint32_t c2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6);
  const uint32_t c3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
  return c0 | c1 << 1 | c2 << 2 | c3 << 3 | l << 4;
}

void BBMgr_ICERA::SpareCode(uint8_t* page_p, uint32_t u) const {
  uint8_t* at = page_p + m_mainarea_sz_bytes + 8 + 16 * u;
  at[0] = at[1] = 0;
  const uint32_t code = mphalnand_ECCCalculate(page_p + kUnit * u, kUnit);
  at[0] = static_cast<uint8_t>(code);
  at[1] = static_cast<uint8_t>(code >> 8);
}

void BBMgr_ICERA::CodePage(uint8_t* page_p) const {
  for (uint32_t u = 0; u < m_page_sz_bytes / kUnit; ++u) SpareCode(page_p, u);
}

int BBMgr_ICERA::FindFSPartition(uint32_t blk) const {
  for (uint32_t i = 0; i < kPartitions; ++i)
    if (m_part_start[i] < ProgBlocks() && m_part_blocks[i] != 0 && blk >= m_part_start[i] &&
        blk < m_part_start[i] + m_part_blocks[i])
      return static_cast<int>(i);
  return -1;
}

void BBMgr_ICERA::Initialize() {
  fc_printf("BBMgr_ICERA::Initialize ()\n");
  fc_printf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
            static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes),
            static_cast<int>(m_page_sz_bytes));
  BadBlockMgr::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  const char* file = FileName();

  m_dwNumHeaderCpy = 4;
  m_dwMaxBBallowedWithinHeaderArea = 0;
  m_dwBootCodeBlocks = 1;
  m_dwBootCodeCopies = 4;
  m_dwImageFSStartBlock = 16;
  host->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
  host->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
  host->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
  host->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
  host->SFValueGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
  // Compared without the subtraction: zero copies would pass "copies - 1".
  if (uint64_t{m_dwMaxBBallowedWithinHeaderArea} + 1 >= m_dwNumHeaderCpy)
    Raise(EXC_PARAMETER, __LINE__, file, "Too many BB allowed in header area!");

  const uint32_t prog = NumBlocksProgGet();
  for (uint32_t i = 0; i < kPartitions; ++i) {
    uint32_t start = i == 0 ? m_dwImageFSStartBlock : prog;
    uint32_t value = 0;
    if (i > 0 && host->SFValueGet(kStartKeys[i], &value) && value > m_dwImageFSStartBlock && value < prog)
      start = value;
    m_part_start[i] = start;
    m_part_blocks[i] = prog > start ? prog - start : 0;
    if (host->SFValueGet(kBlocksKeys[i], &value) && value != 0 && value < m_part_blocks[i])
      m_part_blocks[i] = value;
    m_part_bb_max[i] = 0;
  }
  for (uint32_t i = 0; i < kPartitions; ++i) {
    if (!PartUsed(i)) continue;
    m_part_bb_max[i] = m_blk_bad_max;
    for (uint32_t j = 0; j < kPartitions; ++j) {
      if (!(m_part_start[j] < prog && m_part_start[j] > m_part_start[i])) continue;
      const int64_t gap = int64_t{m_part_start[j]} - (int64_t{m_part_start[i]} + m_part_blocks[i]);
      if (gap < 0) {
        fc_printf(
            "ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
            static_cast<int>(i + 1), static_cast<int>(m_part_start[i]), static_cast<int>(m_part_blocks[i]),
            static_cast<int>(gap));
        fc_printf("ERROR, next FS partition[#%d], start blok = #%d\n", static_cast<int>(j + 1),
                  static_cast<int>(m_part_start[j]));
        m_part_bb_max[i] = 0;
        Raise(EXC_PARAMETER, __LINE__, file, "FS partition settings overlapped!");
      }
      m_part_bb_max[i] = static_cast<uint32_t>(gap);
      break;
    }
  }
  const uint64_t boot_end = uint64_t{m_dwNumHeaderCpy} + uint64_t{m_dwBootCodeBlocks} * m_dwBootCodeCopies;
  if (m_dwImageFSStartBlock < boot_end) Raise(EXC_PARAMETER, __LINE__, file, "Filesystem start block error");
  m_boot_bb_max = static_cast<uint32_t>(m_dwImageFSStartBlock - boot_end);

  for (uint8_t** set : {m_header_p, m_bitmap_p, m_work_p})
    for (uint32_t d = 0; d < 4; ++d) {
      if (set[d] == nullptr) set[d] = static_cast<uint8_t*>(host->MemBufGet(m_page_sz_bytes));
      if (set[d] == nullptr) Raise(EXC_ASSERT, __LINE__, file, "assert failed: page buffer");
    }

  for (uint32_t b = m_dwImageFSStartBlock - m_boot_bb_max; b < m_dwImageFSStartBlock; ++b)
    host->SectorSelSet(kSectSelProgram, b, false);
  for (uint32_t b = m_dwImageFSStartBlock; b < prog; ++b)
    if (FindFSPartition(b) < 0) host->SectorSelSet(kSectSelProgram, b, false);

  for (uint32_t d = 0; d < 4; ++d) m_bad_blk_cnt[d] = 0;
  const uint32_t uba_start = 0;
  const uint32_t rba_size = m_blk_bad_max;
  const uint32_t rba_start = m_dev_blocks > rba_size ? m_dev_blocks - rba_size : 0;
  if (m_dev_blocks < m_img_blocks) Raise(EXC_PARAMETER, __LINE__, file, "Image blks exceed device blks");
  if (uba_start >= m_dev_blocks) Raise(EXC_PARAMETER, __LINE__, file, "UBA area exceeds device size.");
  if (uint64_t{rba_start} + rba_size > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, file, "RBA area exceeds device size.");
  if (uba_start >= rba_start) Raise(EXC_PARAMETER, __LINE__, file, "UBA start block is in RBA area.");
  host->SectorSelApply();

  if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<uint8_t*>(host->MemBufGet(m_dev_blocks));
  if (m_BadBlockInfo_p == nullptr) Raise(EXC_ASSERT, __LINE__, file, "assert failed: m_BadBlockInfo_p");

  fc_printf("BBMgr_ICERA:\n");
  fc_printf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n",
            static_cast<int>(m_dwNumHeaderCpy), static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
  fc_printf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
            static_cast<int>(m_dwBootCodeBlocks), static_cast<int>(m_dwBootCodeCopies),
            static_cast<int>(m_dwImageFSStartBlock));
  for (uint32_t i = 0; i < kPartitions; ++i)
    if (PartUsed(i))
      fc_printf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                static_cast<int>(i + 1), static_cast<int>(m_part_start[i]),
                static_cast<int>(m_part_blocks[i]), static_cast<int>(m_part_bb_max[i]));
}

uint32_t BBMgr_ICERA::NumBlocksProgGet() {
  return ProgBlocks();
}

uint32_t BBMgr_ICERA::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_ICERA::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (uint32_t d = 0; d < 4; ++d) phys[d] = logical;
  if (logical < m_dwNumHeaderCpy) return;
  if (logical < m_dwImageFSStartBlock) {
    BlockNumTranslate_Skip(logical, phys, m_dwNumHeaderCpy);
    return;
  }
  const int p = FindFSPartition(logical);
  BlockNumTranslate_Skip(logical, phys, p < 0 ? m_dwImageFSStartBlock : m_part_start[p]);
}

void BBMgr_ICERA::BuildHeader(uint32_t blk, uint32_t d, const uint8_t* image_p) {
  uint8_t* h = m_header_p[d];
  BBMgr_SwapEndian(const_cast<uint8_t*>(image_p), m_page_sz_bytes, h, 0);
  Put32(h + 16, m_dev_blocks);
  Put32(h + 20, blk & 0xFF);
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t phys[4];
    BlockNumTranslate_Skip(m_dwNumHeaderCpy + k * m_dwBootCodeBlocks, phys, m_dwNumHeaderCpy);
    Put32(h + 24 + 4 * k, phys[d]);
  }
  Put32(h, CalculateChecksumI4(h + 4, 56));
  CodePage(h);
  BBMgr_SwapEndian(h, m_page_sz_bytes, nullptr, 0);
}

void BBMgr_ICERA::BuildBitmap(uint32_t d) {
  uint8_t* p = m_bitmap_p[d];
  std::memset(p, 0x00, m_mainarea_sz_bytes);
  std::memset(p + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
  const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = m_bad_blk_list_p[d][i].block;
    if (b / 8 < m_mainarea_sz_bytes) p[b / 8] = static_cast<uint8_t>(p[b / 8] | 1u << (b % 8));
  }
  CodePage(p);
  BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 0);
}

void BBMgr_ICERA::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (blk >= m_dwNumHeaderCpy) return;
  if (page == 0 || page == 1) {
    uint8_t* image[4];
    for (uint32_t d = 0; d < 4; ++d) image[d] = mode == DATA_MODE_PER_DUT ? data[d] : data[0];
    for (uint32_t d = 0; d < 4; ++d) {
      if (page == 0) {
        BuildHeader(blk, d, image[d]);
        data[d] = m_header_p[d];
      } else {
        BuildBitmap(d);
        data[d] = m_bitmap_p[d];
      }
    }
    mode = DATA_MODE_PER_DUT;
  }
  if (m_dwMaxBBallowedWithinHeaderArea == 0) return;
  if (mode != DATA_MODE_PER_DUT) {
    for (uint32_t d = 1; d < 4; ++d) data[d] = data[0];
    mode = DATA_MODE_PER_DUT;
  }
  for (uint32_t d = 0; d < 4; ++d)
    if (IsListedBad(static_cast<int>(d), blk)) data[d] = nullptr;
}

bool BBMgr_ICERA::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  FlashProgAPI* host = m_flashapi_p;
  bool stop = false;
  const auto fail = [&](uint32_t d, const std::string& line) {
    host->EvtLogPost(line.c_str());
    if (host->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0) stop = true;
  };
  for (uint32_t d = 0; d < 4 && !stop; ++d) {
    const int skt = static_cast<int>(SocketNumChange(d + 1));
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    if (m_bad_blk_cnt[d] > m_blk_bad_max) {
      fail(d, TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                         static_cast<int>(m_bad_blk_cnt[d]), skt, static_cast<int>(m_blk_bad_max)));
      continue;
    }
    uint32_t header = 0, boot = 0, part[kPartitions] = {};
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = m_bad_blk_list_p[d][i].block;
      if (b < m_dwNumHeaderCpy)
        ++header;
      else if (b < m_dwImageFSStartBlock)
        ++boot;
      for (uint32_t p = 0; p < kPartitions; ++p)
        if (PartUsed(p) && b >= m_part_start[p] &&
            uint64_t{b} < uint64_t{m_part_start[p]} + m_part_blocks[p] + m_part_bb_max[p])
          ++part[p];
    }
    if (header > m_dwMaxBBallowedWithinHeaderArea) {
      fail(d, TextFormat(
                  "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                  static_cast<int>(header), skt, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea)));
      continue;
    }
    if (boot > m_boot_bb_max) {
      fail(d,
           TextFormat(
               "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
               static_cast<int>(boot), skt, static_cast<int>(m_boot_bb_max)));
      continue;
    }
    for (uint32_t p = 0; p < kPartitions; ++p) {
      if (!PartUsed(p) || part[p] <= m_part_bb_max[p]) continue;
      fail(d,
           TextFormat(
               "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
               static_cast<int>(part[p]), static_cast<int>(p + 1), skt, static_cast<int>(m_part_bb_max[p])));
      break;
    }
  }
  return stop;
}

bool BBMgr_ICERA::BBMDisturbBlankCheck() {
  return m_dwMaxBBallowedWithinHeaderArea != 0;
}

int BBMgr_ICERA::BB_QueryStyle() {
  return 2;
}

int BBMgr_ICERA::BB_InitialHandleBBMark() {
  m_last_analysed = -1;
  if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  return 1;
}

int BBMgr_ICERA::BB_TableGetNumPages() {
  return static_cast<int>(m_dwNumHeaderCpy);
}

int BBMgr_ICERA::BB_TableQueryPage(int i, int& blk, int& page) {
  if (i < 0 || static_cast<uint32_t>(i) >= m_dwNumHeaderCpy || static_cast<uint32_t>(i) >= m_dev_blocks)
    return 0;
  blk = i;
  page = 1;
  return 1;
}

int BBMgr_ICERA::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
  if (i < 0 || static_cast<uint32_t>(i) >= m_dwNumHeaderCpy || m_BadBlockInfo_p == nullptr) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  const uint32_t cb = CodeBytes();
  std::vector<uint8_t> probe(m_page_sz_bytes);
  for (uint32_t d = 0; d < 4; ++d) {
    if ((active >> d & 1u) == 0 || pages[d] == nullptr || m_work_p[d] == nullptr) continue;
    uint8_t* w = m_work_p[d];
    BBTable_Flexmemcpy(w, pages[d], 0, 0);
    BBMgr_SwapEndian(w, m_page_sz_bytes, nullptr, 0);
    for (uint32_t u = 0; u < m_page_sz_bytes / kUnit; ++u) {
      const uint32_t at = m_mainarea_sz_bytes + 8 + 16 * u;
      std::memcpy(probe.data(), w, m_page_sz_bytes);
      SpareCode(probe.data(), u);
      if (std::memcmp(probe.data() + at, w + at, cb) == 0) continue;
      uint32_t ecc = 0, real = 0;
      for (uint32_t k = 0; k < std::min<uint32_t>(cb, 4); ++k) {
        ecc |= uint32_t{probe[at + k]} << (8 * k);
        real |= uint32_t{w[at + k]} << (8 * k);
      }
      fc_printf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", i);
      fc_printf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n",
                static_cast<int>(d), static_cast<unsigned>(u), static_cast<int>(at),
                static_cast<int>(kUnit * u));
      fc_printf("ecc = 0x%X, realecc = 0x%X\n", static_cast<unsigned>(ecc), static_cast<unsigned>(real));
      m_flashapi_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
      return 0;
    }
    for (uint32_t b = 0; b < m_dev_blocks && b / 8 < m_mainarea_sz_bytes; ++b)
      if ((w[b / 8] >> (b % 8) & 1u) != 0)
        m_BadBlockInfo_p[b] = static_cast<uint8_t>(m_BadBlockInfo_p[b] | 1u << d);
  }
  m_last_analysed = i;
  return 1;
}

bool BBMgr_ICERA::BB_GetBadBlockInfo(uint8_t* map) {
  // Only a table that was read: before any page was accepted the map holds no scanned block.
  if (map == nullptr || m_BadBlockInfo_p == nullptr || m_dwNumHeaderCpy == 0 ||
      m_last_analysed != static_cast<int>(m_dwNumHeaderCpy) - 1)
    return false;
  std::memcpy(map, m_BadBlockInfo_p, m_dev_blocks);
  return true;
}

BadBlockMgr* BBMgr_ICERA::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_ICERA>(p);
}

BB_SCHEME_REGISTER(0x98, "BBM ICERA", kFile, &BBMgr_ICERA::Construct);
