#include "bbm/fs/BBMgr_SAM_PocketMory.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Bch.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SAM_PocketMory";
constexpr int kSectSelProgram = 1;
constexpr uint32_t kWorkBytes = 512;
constexpr uint32_t kGroupMapAt = 1752;
constexpr uint32_t kGroupMapBytes = 256;
constexpr uint32_t kPairsAt = 2008;
constexpr uint32_t kListAt = 152;

// (x + 1) g(x) of the 4-bit code over GF(2^13), degree 53; 512 bytes most significant bit
// first, the 53 parity bits from x^52 on into 7 bytes, three zero bits after them.
const ecc::Bch& EncReg() {
  static const ecc::Bch bch(ecc::BchPolyFromHex("3CF650C4FC8BFD"));
  return bch;
}
constexpr ecc::BchPacking kEncRegPacking{true, true, false, 3, false, false, false, false};

std::string Key(uint32_t n, const char* what) {
  char text[48];
  std::snprintf(text, sizeof text, "PocketMory %d %s", static_cast<int>(n), what);
  return text;
}
}  // namespace

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_part{},
      m_dwTotBankNum(1),
      m_bank_blocks(dev_blocks),
      m_plane(1),
      m_dwPad{} {}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
  fc_printf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
}

void BBMgr_SAMSUNG_Pocketmory::enc_reg(uint32_t length, const uint8_t* data, uint8_t out[7]) {
  out[6] = 0;
  EncReg().Encode(data, length, ecc::BchInput{}, kEncRegPacking, out);
}

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
  BadBlockMgr::Initialize();
  for (uint32_t n = 0; n < kParts; ++n) {
    PART_S& p = m_part[n];
    SFValueGetPrivate(Key(n + 1, "Start").c_str(), &p.start, __LINE__, kFile);
    SFValueGetPrivate(Key(n + 1, "End").c_str(), &p.end, __LINE__, kFile);
    SFValueGetPrivate(Key(n + 1, "Length").c_str(), &p.length, __LINE__, kFile);
    SFValueGetPrivate(Key(n + 1, "Option").c_str(), &p.option, __LINE__, kFile);
    if (p.end != NO_BLOCK && p.end >= m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Partition End Address exceeds device size.");
  }
  const uint32_t opt = m_part[0].option;
  m_dwTotBankNum = 1;
  if ((opt & 0x0F000000u) != 0) m_dwTotBankNum *= 2;
  if (opt >= 0x10000000u) m_dwTotBankNum *= 2;
  fc_printf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));
  m_bank_blocks = m_dev_blocks / m_dwTotBankNum;
  m_plane = (opt & 0x000F0000u) != 0 ? 2 : 1;

  // The partitions follow one another inside a bank; the pads between them are not negative.
  const PART_S& last = m_part[kParts - 1];
  if (last.end == NO_BLOCK || last.end >= m_bank_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Partition End Address exceeds device size.");
  for (uint32_t n = 0; n < kParts; ++n) {
    const uint64_t used = uint64_t{m_part[n].start} + m_part[n].length;
    if (used > AreaEnd(n)) Raise(EXC_PARAMETER, __LINE__, kFile, "PocketMory partitions are out of order.");
  }
  m_dwPad[0] = m_part[0].start;
  for (uint32_t n = 1; n < kParts - 1; ++n)
    m_dwPad[n] = m_part[n + 1].start - (m_part[n].start + m_part[n].length);
  m_dwPad[kParts - 1] = last.end - last.start - last.length + 1;
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
    for (uint32_t n = 0; n < kParts; ++n)
      fc_printf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b),
                static_cast<int>(b * m_bank_blocks), static_cast<int>(n), static_cast<int>(m_dwPad[n]));
  }

  // What the record and the pages must hold.
  // Spare bytes 0..3 are FF 00 FF FF: on a 16-bit device word 0 would read as a bad-block mark.
  if (m_data_width != 8) Raise(EXC_PARAMETER, __LINE__, kFile, "PocketMory needs an 8-bit device.");
  if (m_pages_per_blk <= kMarkerPage)
    Raise(EXC_PARAMETER, __LINE__, kFile, "PocketMory needs blocks of at least 127 pages.");
  const uint32_t spare_needed = m_mainarea_sz_bytes == 2048 ? 64 : m_mainarea_sz_bytes == 4096 ? 104 : 4;
  if (m_mainarea_sz_bytes < kRecordBytes || m_spare_sz_bytes < spare_needed)
    Raise(EXC_PARAMETER, __LINE__, kFile, "PocketMory page size is not supported.");
  const uint64_t entries = uint64_t{m_part[6].start - m_part[5].start} + (m_part[4].start - m_part[3].start) +
                           (m_bank_blocks - m_part[6].start);
  const uint32_t pairs = (m_part[5].start - m_part[4].start + m_plane - 1) / m_plane;
  if (entries > kListEntries || pairs > kPairBytes)
    Raise(EXC_PARAMETER, __LINE__, kFile, "PocketMory record cannot hold the block lists.");

  for (uint32_t n = kParts; n-- > 0;) {
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
      const uint32_t base = b * m_bank_blocks;
      for (uint32_t k = m_part[n].start + m_part[n].length; k < AreaEnd(n); ++k)
        m_flashapi_p->SectorSelSet(kSectSelProgram, base + k, false);
      m_flashapi_p->SectorSelSet(kSectSelProgram, base + m_part[4].start, true);
      m_flashapi_p->SectorSelSet(kSectSelProgram, base, true);
    }
  }
  m_flashapi_p->SectorSelSet(kSectSelProgram, 0, true);
  m_flashapi_p->SectorSelApply();

  if (!m_map_p.Obtain(m_flashapi_p, m_dev_blocks * 4, 0xFF) ||
      !m_page_p.Obtain(m_flashapi_p, m_page_sz_bytes, 0xFF) ||
      !m_record_p.Obtain(m_flashapi_p, kRecordBytes * m_dwTotBankNum, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, kFile, "Malloc is not successful.");
}

uint32_t BBMgr_SAMSUNG_Pocketmory::NumBlocksProgGet() {
  return m_img_blocks;
}

uint32_t BBMgr_SAMSUNG_Pocketmory::NumBlocksReadGet() {
  return m_img_blocks;
}

int BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(uint32_t block, int dut) const {
  return IsListedBad(dut, block) ? 0 : 1;
}

uint32_t BBMgr_SAMSUNG_Pocketmory::MapGet(int dut, uint32_t logical) const {
  if (!m_map_p.Held() || logical >= m_dev_blocks) return NO_BLOCK;
  return plat::LoadLe32(m_map_p[dut] + 4 * static_cast<size_t>(logical));
}

void BBMgr_SAMSUNG_Pocketmory::MapSet(int dut, uint32_t logical, uint32_t phys) {
  if (logical < m_dev_blocks) plat::StoreLe32(m_map_p[dut] + 4 * static_cast<size_t>(logical), phys);
}

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = MapGet(d, logical);
}

bool BBMgr_SAMSUNG_Pocketmory::MapDut(int dut) {
  const uint32_t socket = SocketNumChange(static_cast<uint32_t>(dut) + 1);
  std::memset(m_map_p[dut], 0xFF, m_map_p.Bytes());
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
    const uint32_t base = b * m_bank_blocks;
    // Outside the partitions' areas a block is its own place.
    for (uint32_t k = 0; k < m_bank_blocks; ++k) {
      if (k >= m_part[0].start && k <= m_part[kParts - 1].end) continue;
      if (CheckInitialBad(base + k, dut) != 0) MapSet(dut, base + k, base + k);
    }
    for (uint32_t n = 0; n < kParts; ++n) {
      uint32_t phys = base + m_part[n].start;
      const uint32_t end = base + AreaEnd(n);
      for (uint32_t k = 0; k < m_part[n].length; ++k) {
        while (phys < end && CheckInitialBad(phys, dut) == 0) ++phys;
        if (phys >= end) {
          char line[64];
          std::snprintf(line, sizeof line,
                        n == 0 ? "Not enough blocks in TOC on DUT%d \n"
                               : "Not enough blocks in VFS reserved area on DUT%d \n",
                        static_cast<int>(socket));
          m_flashapi_p->EvtLogPost(line);
          return false;
        }
        MapSet(dut, base + m_part[n].start + k, phys++);
      }
    }
    MakeVFLCxtLs(dut, b, Record(dut, b));
  }
  return true;
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs(int dut, uint32_t bank, uint8_t* rec) const {
  const uint32_t base = bank * m_bank_blocks;
  auto good = [&](uint32_t rel) { return CheckInitialBad(base + rel, dut) != 0; };
  std::memset(rec, 0xFF, kRecordBytes);
  plat::StoreLe32(rec, bank);
  for (uint32_t i = 0; i < 10; ++i)
    plat::StoreLe16(rec + 4 + 2 * i, static_cast<uint16_t>(m_part[6].start / m_plane + i));
  plat::StoreLe16(rec + 134, 0);
  plat::StoreLe32(rec + 136, 0xFFFFFFFFu);
  plat::StoreLe32(rec + 140, 3);
  uint32_t count = 0;
  uint32_t idx = 0;
  for (uint32_t blk = m_part[5].start; blk < m_part[6].start; ++blk, ++count)
    plat::StoreLe16(rec + kListAt + 2 * idx++, good(blk) ? 0 : 0xFFFF);
  auto list_good = [&](uint32_t from, uint32_t to) {
    for (uint32_t blk = from; blk < to; ++blk) {
      if (!good(blk)) continue;
      plat::StoreLe16(rec + kListAt + 2 * idx++, static_cast<uint16_t>(blk));
      ++count;
      if (blk / 64 < kGroupMapBytes)
        rec[kGroupMapAt + blk / 64] &= static_cast<uint8_t>(~(0x80u >> (blk / 8 % 8)));
    }
  };
  list_good(m_part[3].start, m_part[4].start);
  list_good(m_part[6].start, m_bank_blocks);
  uint32_t pair = 0;
  for (uint32_t blk = m_part[4].start; blk < m_part[5].start; blk += m_plane, ++pair) {
    bool all = true;
    for (uint32_t k = 0; k < m_plane && blk + k < m_part[5].start; ++k) all = all && good(blk + k);
    rec[kPairsAt + pair] = all ? 1 : 0;
    count += all ? 1 : 0;
  }
  plat::StoreLe16(rec + 144, static_cast<uint16_t>(count));
  plat::StoreLe16(rec + 146, 0);
  plat::StoreLe16(rec + 148, 0);
  plat::StoreLe16(rec + 150, static_cast<uint16_t>(m_plane == 2 ? count - count / 2 : count));
}

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify() || !m_map_p.Held() || !m_record_p.Held()) return true;
  bool failed[MAX_SOCKET_NUM] = {};
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    for (uint32_t b = 0; b < m_dwTotBankNum && !failed[d]; ++b) {
      const uint32_t sys = b * m_bank_blocks;
      if (CheckInitialBad(sys, d) != 0) continue;
      failed[d] = true;
      char line[80];
      std::snprintf(line, sizeof line, "System block is bad, %d bad block in socket %d \n",
                    static_cast<int>(sys), static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)));
      m_flashapi_p->EvtLogPost(line);
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
        return true;
    }
  }
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (failed[d] || MapDut(d)) continue;
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
      return true;
  }
  return false;
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const uint8_t* main, uint8_t* spare, int mode) const {
  spare[0] = 0xFF;
  spare[1] = 0x00;
  spare[2] = 0xFF;
  spare[3] = 0xFF;
  uint32_t sectors = 0;
  if (m_mainarea_sz_bytes == 2048) sectors = 4;
  if (m_mainarea_sz_bytes == 4096) sectors = 8;
  if (sectors == 0) return;
  uint8_t work[kWorkBytes];
  std::memset(work, 0xFF, sizeof work);
  if (mode == 1) work[4] = 0x00;
  const uint32_t first = sectors == 4 ? 12 : 20;  // work byte of sector 0's parity
  for (uint32_t i = 0; i < sectors; ++i) {
    enc_reg(512, main + 512 * i, work + first + 8 * i);
    work[first + 7 + 8 * i] = 0;
  }
  const uint32_t copied = first + 8 * sectors;  // work bytes 0 .. copied - 1 go to spare 4 on
  std::memcpy(spare + 4, work, copied);
  uint8_t* parity = spare + 4 + copied;
  enc_reg(kWorkBytes, work, parity);
  parity[7] = 0;
  std::memcpy(parity + 8, parity, 8);
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                           ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (!m_page_p.Held()) return;
  const uint32_t bank = blk / m_bank_blocks;
  const uint32_t rel = blk % m_bank_blocks;
  const bool marker = rel == 0 && page == kMarkerPage;
  const bool record = rel == m_part[4].start && page == 0;
  if (bank < m_dwTotBankNum && (marker || record)) {
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
      uint8_t* p = m_page_p[d];
      const uint8_t* rec = Record(d, bank);
      if (marker) {
        std::memset(p, 0xFF, m_page_sz_bytes);
        std::memcpy(p, rec + kPairsAt, kPairBytes);
      } else {
        std::memset(p, 0x00, m_mainarea_sz_bytes);
        std::memset(p + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
        std::memcpy(p, rec, kRecordBytes);
      }
      MakeSpareData(p, p + m_mainarea_sz_bytes, marker ? 0 : 1);
      data[d] = p;
    }
    return;
  }
  const uint8_t* img = data[0];
  for (uint32_t k = 0; k < m_page_sz_bytes; ++k) {
    if (img[k] != 0xFF) return;
  }
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
}

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_SAMSUNG_Pocketmory>(p);
}

BB_SCHEME_REGISTER(0x6f, "Samsung PocketMory Filesystem", kFile, &BBMgr_SAMSUNG_Pocketmory::Construct);
