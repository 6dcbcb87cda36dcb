#include "bbm/reserved/BBMgr_RbaTableFamily.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bbm/BBMgr_ECC.h"
#include "bbm/reserved/BBListWalk.h"
#include "ecc/Bch.h"
#include "ecc/ReedSolomon.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kSegment = 16;

const ecc::Bch& Bch14() {
  static const ecc::Bch bch(14, 0x5803, 4);
  return bch;
}
const ecc::Bch& Bch13() {
  static const ecc::Bch bch(13, 0x201B, 4);
  return bch;
}
const ecc::ReedSolomon& Rs10() {
  static const ecc::ReedSolomon rs(ecc::RsParams{10, 0x409, 1, 1, 8});
  return rs;
}

}  // namespace

BBMgr_RbaTableFamily::BBMgr_RbaTableFamily(const RBA_DESC& desc, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_desc(desc) {}

BBMgr_RbaTableFamily::~BBMgr_RbaTableFamily() {
  fc_printf("%s: dtor\n", m_desc.class_name);
}

// ---- Codes ----

void BBMgr_RbaTableFamily::nand_calculate_ecc_BRCM(const uint8_t* sector, const uint8_t* spare9,
                                                   uint8_t ecc[7]) {
  const ecc::Bch& bch = Bch14();
  ecc::Bch::Reg reg = bch.Begin();
  bch.Update(reg, sector, kSector);
  bch.Update(reg, spare9, 9);
  bch.Pack(reg, ecc::BchPacking{}, ecc);
}

void BBMgr_RbaTableFamily::Calculate_ECC_RS(const uint8_t* sector528, uint8_t out[10]) {
  uint16_t parity[8] = {};
  Rs10().EncodeBytes(sector528, kSector + 6, parity);
  std::fill_n(out, 10, 0);
  ecc::RsPack(parity, 8, 10, ecc::RsPacking{}, out);
}

void BBMgr_RbaTableFamily::CalculateECC_BCH13(const uint8_t* sector, uint8_t out[7]) {
  static const uint8_t kFF[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const ecc::Bch& bch = Bch13();
  ecc::Bch::Reg reg = bch.Begin();
  bch.Update(reg, sector, kSector);
  bch.Update(reg, kFF, 9);
  ecc::BchPacking pack;
  pack.m_pad_bits = 4;  // the 52 parity bits, then four one bits: x^51 first
  pack.m_pad_ones = true;
  bch.Pack(reg, pack, out);
}

uint32_t BBMgr_RbaTableFamily::swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void BBMgr_RbaTableFamily::SwapEndian(uint8_t* buf, uint32_t n) {
  for (uint32_t k = 0; k + 3 < n; k += 4) {
    std::swap(buf[k], buf[k + 3]);
    std::swap(buf[k + 1], buf[k + 2]);
  }
}

void BBMgr_RbaTableFamily::SetSpareAreaValues(uint8_t* page, uint8_t* spare) const {
  const uint32_t sectors = (MainBytes() + kSector - 1) / kSector;
  switch (m_desc.code) {
    case RBA_CODE_BCH14:
      for (uint32_t i = 0; i < sectors; ++i) {
        uint8_t* seg = spare + kSegment * i;
        nand_calculate_ecc_BRCM(page + kSector * i, seg, seg + 9);
      }
      break;
    case RBA_CODE_BCH13:
      for (uint32_t i = 0; i < sectors; ++i) CalculateECC_BCH13(page + kSector * i, spare + kSegment * i + 9);
      break;
    case RBA_CODE_RS10:
      // The page is 528-byte sectors: the spare pointer is not used.
      for (uint32_t s = 0; s < PageBytes() / (kSector + kSegment); ++s) {
        uint8_t* sec = page + (kSector + kSegment) * s;
        Calculate_ECC_RS(sec, sec + kSector + 6);
      }
      break;
    case RBA_CODE_HAMMING:
      EccGen3(page, true);
      std::copy(ecc_gen, ecc_gen + 3, spare + 6);
      break;
  }
}

// ---- Set-up ----

uint32_t BBMgr_RbaTableFamily::TableCapacity() const {
  if (m_desc.field_bytes == 2) return (MainBytes() - 4) / 4;
  return (MainBytes() - 12) / 8;
}

void BBMgr_RbaTableFamily::Select(uint32_t first, uint32_t end, bool on) {
  for (uint32_t b = first; b < end; ++b) m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, on);
}

void BBMgr_RbaTableFamily::Initialize() {
  ComputeLayout();
  m_flashapi_p->EvtLogPost(
      TextFormat("Device Total Blocks=%u, Reserved Area Blocks = %u", m_dev_blocks, m_rba_size).c_str());
  m_flashapi_p->EvtLogPost(TextFormat("User Block Start=%u", m_user_start).c_str());
  if (m_dev_blocks < m_img_blocks) Fail(EXC_PARAMETER, __LINE__, "Image blks exceed device blks");
  if (m_user_start >= m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "UBA area exceeds device size.");
  if (static_cast<uint64_t>(m_usRBAStart) + m_rba_size > m_dev_blocks || m_rba_size == 0)
    Fail(EXC_PARAMETER, __LINE__, "RBA area exceeds device size.");
  if (m_user_start >= m_usRBAStart && m_user_start <= m_usRBAStart + m_rba_size)
    Fail(EXC_PARAMETER, __LINE__, "UBA start block is in RBA area.");
  m_blk_bad_max = std::min({m_blk_bad_max, m_rba_size, TableCapacity()});
  BadBlockMgr::Initialize();

  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    dwBlockMap[d].assign(m_dev_blocks, NO_BLOCK);
    m_table_page[d].assign(PageBytes(), 0x00);
  }
  // The filler page: zero data, spare 0xFF, and the code of that data.
  m_filler.assign(PageBytes(), 0x00);
  if (m_desc.sector528) {
    for (uint32_t s = 0; s < PageBytes() / (kSector + kSegment); ++s)
      std::fill_n(m_filler.begin() + (kSector + kSegment) * s + kSector, kSegment, 0xFF);
  } else {
    std::fill(m_filler.begin() + MainBytes(), m_filler.end(), 0xFF);
  }
  SetSpareAreaValues(m_filler.data(), m_filler.data() + MainBytes());
  SelectBlocks();
}

uint32_t BBMgr_RbaTableFamily::NumBlocksProgGet() {
  return m_prog_blocks;
}

uint32_t BBMgr_RbaTableFamily::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

// ---- Mapping ----

void BBMgr_RbaTableFamily::FailSocket(int dut, const std::string& line) {
  m_flashapi_p->EvtLogPost(line.c_str());
  m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1);
}

bool BBMgr_RbaTableFamily::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (!stop) {
    MapBlocks();
    BMPBufferGenerate();
  }
  return stop;
}

void BBMgr_RbaTableFamily::MapBlocks() {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint32_t s = SocketNumChange(static_cast<uint32_t>(d) + 1);
    BAD_BLK_INFO& info = m_stBadBlkInfo[d];
    info.magic = m_desc.magic;
    BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    const BBListWalk walk = BBListWalk::Of(*this, d);
    if (m_bad_blk_found[d] > m_blk_bad_max)
      FailSocket(d, TextFormat("Not enough blocks for reserved %u on DUT%u \n", m_bad_blk_found[d], s));
    if (walk.IsListed(0)) FailSocket(d, TextFormat("0 block is bad block on DUT%u \n", s));

    info.dwBadBlkCnt = walk.CountInRange(0, m_count_limit);
    // Replacements from the RBA's top down; bad RBA blocks passed over are counted.
    uint32_t j = m_repl_top;
    bool short_of_blocks = false;
    for (uint32_t k = 0; k < walk.Count(); ++k) {
      if (list[k].block >= m_pair_limit) continue;
      while (j >= m_usRBAStart && walk.IsListed(j)) {
        ++info.dwBadBlkCnt;
        --j;
      }
      if (j < m_usRBAStart) {
        list[k].repl_block = NO_BLOCK;
        short_of_blocks = true;
        continue;
      }
      list[k].repl_block = j--;
    }
    info.dwReDirectBlkIdx = j;
    if (short_of_blocks)
      FailSocket(d, TextFormat("Not enough blocks for reserved %u on DUT%u \n", walk.Count(), s));

    std::vector<uint32_t>& map = dwBlockMap[d];
    for (uint32_t m = 0; m < m_dev_blocks; ++m) {
      const uint32_t p = m_user_start + m;
      map[m] = p;
      const BB_LIST_ENTRY* e = p < m_pair_limit ? walk.Find(p) : nullptr;
      if (e != nullptr) map[m] = e->repl_block;
    }
    uint32_t t[2] = {NO_BLOCK, NO_BLOCK};
    if (!ChooseTableBlocks(d, t)) t[0] = t[1] = NO_BLOCK;
    for (uint32_t i = 0; i < TableCount(); ++i) {
      m_table_phys[d][i] = t[i];
      map[m_table_logical[i]] = t[i];
    }
  }
}

void BBMgr_RbaTableFamily::PutField(uint8_t* p, uint32_t v) const {
  const uint32_t n = m_desc.field_bytes;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t shift = m_desc.big_endian ? 8 * (n - 1 - i) : 8 * i;
    p[i] = static_cast<uint8_t>(v >> shift);
  }
}

uint8_t& BBMgr_RbaTableFamily::TableByte(uint8_t* page, uint32_t t) const {
  return m_desc.sector528 ? page[t + kSegment * (t / kSector)] : page[t];
}

void BBMgr_RbaTableFamily::BMPBufferGenerate() {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* page = m_table_page[d].data();
    const BAD_BLK_INFO& info = m_stBadBlkInfo[d];
    const BBListWalk walk = BBListWalk::Of(*this, d);
    std::vector<uint8_t> t;  // the table bytes
    auto field = [&](uint32_t v) {
      uint8_t b[4];
      PutField(b, v);
      t.insert(t.end(), b, b + m_desc.field_bytes);
    };
    if (m_desc.field_bytes == 2) {
      std::fill_n(page, PageBytes(), 0xFF);
      t = {0x81, 0x7E};
      field(info.dwBadBlkCnt);
    } else {
      std::fill_n(page, PageBytes(), 0x00);
      field(info.magic);
      field(info.dwBadBlkCnt);
      field(info.dwReDirectBlkIdx);
    }
    uint32_t pairs = 0;
    for (uint32_t k = 0; k < walk.Count(); ++k) {
      if (walk[k].block >= m_pair_limit || walk[k].repl_block == NO_BLOCK) continue;
      field(walk[k].block);
      field(walk[k].repl_block);
      ++pairs;
    }
    if (m_desc.field_bytes == 4) t.resize(t.size() + 8 * static_cast<size_t>(walk.Count() - pairs), 0x00);
    const uint32_t room = m_desc.sector528 ? PageBytes() / (kSector + kSegment) * kSector : MainBytes();
    for (uint32_t k = 0; k < t.size() && k < room; ++k) TableByte(page, k) = t[k];
    if (m_desc.sector528) {
      for (uint32_t s = 0; s < PageBytes() / (kSector + kSegment); ++s)
        std::fill_n(page + (kSector + kSegment) * s + kSector, kSegment, 0xFF);
    } else if (m_desc.field_bytes == 4) {
      std::fill_n(page + MainBytes(), PageBytes() - MainBytes(), 0xFF);
    }
    SetSpareAreaValues(page, page + MainBytes());
  }
}

// ---- Operations ----

void BBMgr_RbaTableFamily::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (logical >= m_dev_blocks) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = dwBlockMap[d].empty() ? logical : dwBlockMap[d][logical];
  CheckTranslatedRange(phys, __LINE__, m_desc.file);
}

void BBMgr_RbaTableFamily::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                       ImagePageInfo& ipi) {
  mode = DATA_MODE_COMMON;
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (!IsTableLogical(blk)) return;
  if (page == 0) {
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_table_page[d].data();
  } else if (m_desc.field_bytes == 4) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_filler.data();
  }
}
