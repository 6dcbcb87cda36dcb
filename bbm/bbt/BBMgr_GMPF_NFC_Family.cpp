#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"

#include <algorithm>
#include <cstring>

#include "bbm/bbt/ImxNfcEcc.h"

namespace {

const BBMgr_PartitionMap::Keys kKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                        "QMP Partition %d Length", 1, true};
constexpr const char* kNoMem = "Malloc is not successful.";

void RsSector(uint8_t* page_p, uint32_t offset) {
  imx_nfc::ComputeNFC_ECC_IMX35(page_p, offset, page_p + offset + imx_nfc::kParityAt);
}

void MeccSector(uint8_t* page_p, uint32_t offset) {
  uint8_t* parity = page_p + offset + imx_nfc::kParityAt;
  std::memset(parity, 0xFF, imx_nfc::kParityBytes);
  imx_nfc::ComputeECC_V1(page_p + offset, parity);
}

// n bytes as two-digit hexadecimal numbers, one space apart.
std::string HexBytes(const uint8_t* p, uint32_t n) {
  std::string out;
  for (uint32_t i = 0; i < n; ++i) out += BadBlockMgr::TextFormat(i == 0 ? "%02X" : " %02X", p[i]);
  return out;
}

// The module's build date as "<Month> <day> <year>" and "<HH:MM:SS>".
struct BuildStamp {
  std::string date;
  std::string time;
};
BuildStamp Stamp() {
  const std::string s = __DATE__ " " __TIME__;
  const size_t cut = s.rfind(' ');
  return {s.substr(0, cut), s.substr(cut + 1)};
}

}  // namespace

BBMgr_GMPF_NFC_Family::BBMgr_GMPF_NFC_Family(const Desc& desc, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_desc(desc), m_map(*this, desc.file), m_reader(*this, desc.file) {
  m_map.Resize(kPartitions);
  for (auto& t : m_table_phys) t[0] = t[1] = NO_BLOCK;
}

BBMgr_GMPF_NFC_Family::~BBMgr_GMPF_NFC_Family() {
  fc_printf("%s", m_desc.dtor_text);
  for (uint8_t*& p : m_page_p) {
    if (p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemBufFree(p);
    p = nullptr;
  }
}

void BBMgr_GMPF_NFC_Family::Initialize() {
  FlashProgAPI* host = m_flashapi_p;
  m_bbt_enabled = 0;
  if (m_desc.reads_bbt_enabled) host->SFValueGet("BBT Enabled", &m_bbt_enabled);
  m_debug = m_desc.debug_default;
  host->SFValueGet("Debug Messages in Eventlog", &m_debug);
  m_write_tables = m_desc.table != TABLE_E::NONE && m_bbt_enabled == 0;
  const BuildStamp st = Stamp();
  if (m_desc.banner_kind == BANNER_E::WITH_SETTINGS)
    Post(TextFormat("%s was built on %s %s    Bbt-P?:%d dbg:%d", m_desc.banner_name, st.date.c_str(),
                    st.time.c_str(), static_cast<int>(m_bbt_enabled), static_cast<int>(m_debug)));
  else
    Post(TextFormat("%s was built on %s %s", m_desc.banner_name, st.date.c_str(), st.time.c_str()));
  BadBlockMgr::Initialize();

  for (uint8_t*& p : m_page_p) {
    if (p == nullptr) p = static_cast<uint8_t*>(host->MemBufGet(m_page_buf_bytes));
    if (p == nullptr) RaiseParam(__LINE__, kNoMem);
  }
  m_reader.Allocate(kNoMem);

  m_map.ReadTable(kKeys, [this](uint32_t p) { OnPartitionError(PART_ERROR_E::END, p); });
  m_max_partitions = 0;
  for (uint32_t p = 0; p < kPartitions; ++p) {
    if (IsPartitionUsed(p)) m_max_partitions = p + 1;
    const uint32_t start = m_map.m_part_start[p];
    const uint32_t end = m_map.m_part_end[p];
    if (end == BBMgr_PartitionMap::kUnused) continue;
    if (end < start) {
      OnPartitionError(PART_ERROR_E::START, p);
      RaiseParam(__LINE__, "Partition Start address exceeds end address.");
    }
    if (m_map.m_part_size[p] < m_map.m_part_length[p]) {
      OnPartitionError(PART_ERROR_E::LENGTH, p);
      RaiseParam(__LINE__, "Partition length exceeds partition size.");
    }
    if (p > 0 && start <= m_map.m_part_end[p - 1]) RaiseParam(__LINE__, "Partition overlap.");
  }
  if (m_max_partitions == 0) m_write_tables = false;  // no table partition
  if (m_write_tables && m_desc.place == PLACE_E::LAST_FOUR &&
      (m_dev_blocks < 5 || m_map.m_part_end[TablePartition()] > m_dev_blocks - 5))
    RaiseParam(__LINE__, "There are no enough blocks for BBTs.");
  if (m_desc.table == TABLE_E::HAMMING_TEMPLATE || m_desc.table == TABLE_E::HAMMING_SCRATCH) {
    // The map fills bytes 0..S-1 and the signature follows: 4 S blocks at most.
    m_sig_offset = m_mainarea_sz_bytes / 4;
    if (m_write_tables && (m_dev_blocks > 4 * m_sig_offset || m_mainarea_sz_bytes < 512))
      RaiseParam(__LINE__, "Device geometry not supported by the BB-table page.");
  } else if (m_write_tables && (m_mainarea_sz_bytes < 512 || m_page_buf_bytes < 528)) {
    RaiseParam(__LINE__, "Device geometry not supported by the BB-table page.");
  }

  for (uint32_t b = 0; b < m_dev_blocks; ++b) host->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  for (uint32_t p = 0; p < kPartitions; ++p) {
    if (!IsPartitionUsed(p)) continue;
    const uint32_t len = m_map.m_part_length[p];
    const bool down = m_write_tables && m_desc.select_down && p == TablePartition();
    for (uint32_t k = 0; k < len; ++k) {
      const uint64_t b = down ? int64_t{m_map.m_part_end[p]} - k : uint64_t{m_map.m_part_start[p]} + k;
      if (b < m_dev_blocks) host->SectorSelSet(SECT_SEL_PROGRAM, static_cast<uint32_t>(b), true);
    }
  }
  if (m_write_tables) {
    for (uint32_t c = 0; c < m_desc.copies && c < m_dev_blocks; ++c)
      host->SectorSelSet(SECT_SEL_PROGRAM, m_dev_blocks - 1 - c, true);
  }
  host->SectorSelApply();

  m_map.AllocateMaps();
  BuildDescriptor();
  OnInitialize();
}

void BBMgr_GMPF_NFC_Family::BuildDescriptor() {
  if (m_bbmark_desc.Exists()) return;
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    RaiseParam(__LINE__, "device data width specified nither 16 nor 8!?");
  m_bbmark_desc.Create(m_flashapi_p, 64, m_desc.file);
  uint32_t valid = 0;
  uint32_t offset = 0;
  uint32_t masks = 0;
  m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
  m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
  m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
  if (m_dev_word_size == 1) {
    m_bbmark_desc.Set(m_page_size == 512 ? 5 : 0, BBMARK_CODE_LOW_ALL);
    if (valid != 0) m_bbmark_desc.Set(offset, BBMARK_CODE_LOW_ALL);
    return;
  }
  const uint16_t code = masks == 1   ? BBMARK_CODE_LOW_ALL
                        : masks == 2 ? BBMARK_CODE_HIGH_ALL
                                     : BBMARK_CODE_WORD_ALL;
  m_bbmark_desc.Set(0, code);
  if (m_page_size == 256) m_bbmark_desc.Set(5, code);
  if (valid != 0) m_bbmark_desc.Set(offset, code);
}

bool BBMgr_GMPF_NFC_Family::InTablePartition(uint32_t blk) const {
  if (!m_write_tables || m_desc.place != PLACE_E::TABLE_PARTITION) return false;
  const uint32_t p = TablePartition();
  return blk >= m_map.m_part_start[p] && blk <= m_map.m_part_end[p];
}

int BBMgr_GMPF_NFC_Family::CopyOf(uint32_t logical) const {
  if (!m_write_tables) return -1;
  for (uint32_t c = 0; c < m_desc.copies; ++c) {
    if (logical + 1 + c == m_dev_blocks) return static_cast<int>(c);
  }
  return -1;
}

void BBMgr_GMPF_NFC_Family::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (logical > m_dev_blocks - 1) Raise(EXC_ALG_FAULT, __LINE__, m_desc.file, "Wrong Block # Passed In");
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_GMPF_NFC_Family::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_GMPF_NFC_Family::NumBlocksReadGet() {
  return m_dev_blocks;
}

bool BBMgr_GMPF_NFC_Family::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  MapBlocks();
  if (m_desc.print_always || m_debug != 0) PrintPartitions();
  return false;
}

void BBMgr_GMPF_NFC_Family::MapBlocks() {
  FlashProgAPI* host = m_flashapi_p;
  const bool table_part = m_write_tables && m_desc.place == PLACE_E::TABLE_PARTITION;
  for (int d = 0; d < 4; ++d) {
    uint32_t* map = m_map.m_block_map_p[d];
    const uint8_t bit = static_cast<uint8_t>(1u << d);
    const uint32_t socket = SocketNumChange(static_cast<uint32_t>(d) + 1);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
    m_table_phys[d][0] = m_table_phys[d][1] = NO_BLOCK;
    for (uint32_t p = 0; p < kPartitions; ++p) {
      if (!IsPartitionUsed(p)) continue;
      const uint32_t start = m_map.m_part_start[p];
      const uint32_t end = m_map.m_part_end[p];
      if (end >= m_dev_blocks)
        ExcErrorMsg(EXC_ASSERT, __LINE__, m_desc.file, "assert failed: endPart<m_dev_blocks");
      if (static_cast<int32_t>(start) < 0)
        ExcErrorMsg(EXC_ASSERT, __LINE__, m_desc.file, "assert failed: logBlock>=0");
      uint32_t count = 0;
      for (uint32_t b = start; b <= end; ++b) count += IsListedBad(d, b) ? 1u : 0u;
      m_map.m_part_bad_cnt[d].resize(kPartitions);
      m_map.m_part_bad_cnt[d][p] = count;
      if (count > m_map.m_part_size[p] - m_map.m_part_length[p]) {
        Post(TextFormat("Not enough blocks in partition %d on DUT%d \n", static_cast<int>(p),
                        static_cast<int>(socket)));
        host->SocketFailReport(AlgorithmTypes::READ, bit, 0, 1);
      }
      if (table_part && p == TablePartition()) {
        // Written in place; the copies go on the highest good blocks.
        uint32_t hits = 0;
        for (uint32_t b = end + 1; b-- > start && hits < m_desc.copies;) {
          if (!IsListedBad(d, b)) m_table_phys[d][hits++] = b;
        }
        if (hits < m_desc.copies) {
          Post(TextFormat("Too many bad (%d) blocks in partition %d on DUT%d", static_cast<int>(count),
                          static_cast<int>(p), static_cast<int>(socket)));
          host->SocketFailReport(AlgorithmTypes::READ, bit, count, 0x4444);
        } else if (m_table_phys[d][0] != m_dev_blocks - 1) {
          Post(TextFormat("Mapped socket: %d  BB/PP-table blocks to: %d ", static_cast<int>(socket),
                          static_cast<int>(m_table_phys[d][0])));
        }
        continue;
      }
      uint32_t c = start;
      for (uint32_t l = start; l <= end; ++l) {
        while (c < m_dev_blocks && IsListedBad(d, c)) ++c;
        map[l] = c < m_dev_blocks ? c : NO_BLOCK;
        if (c < m_dev_blocks) ++c;
      }
    }
    if (m_write_tables && m_desc.place == PLACE_E::LAST_FOUR) {
      uint32_t hits = 0;
      for (uint32_t k = 0; k < 4 && k < m_dev_blocks && hits < 2; ++k) {
        const uint32_t b = m_dev_blocks - 1 - k;
        if (!IsListedBad(d, b)) m_table_phys[d][hits++] = b;
      }
      if (hits == 2) {
        Post(TextFormat("SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n", static_cast<int>(socket),
                        static_cast<int>(m_dev_blocks - 1), static_cast<int>(m_table_phys[d][0]),
                        static_cast<int>(m_dev_blocks - 2), static_cast<int>(m_table_phys[d][1])));
      } else {
        Post(TextFormat("Too many bad (%d) blocks in BBTs reserved blocks on DUT%d",
                        static_cast<int>(4 - hits), static_cast<int>(socket)));
        host->SocketFailReport(AlgorithmTypes::READ, bit, 4 - hits, 0x5555);
      }
    }
    if (m_write_tables) {
      for (uint32_t c = 0; c < m_desc.copies; ++c) map[m_dev_blocks - 1 - c] = m_table_phys[d][c];
    }
  }
}

void BBMgr_GMPF_NFC_Family::PrintPartitions() const {
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 3; d >= 0; --d) {
    if ((active >> d & 1u) == 0) continue;
    const uint32_t socket = SocketNumChange(static_cast<uint32_t>(d) + 1);
    Post("Skt P StartB EndB Size BB");
    for (uint32_t p = 0; p < kPartitions; ++p) {
      if (!IsPartitionUsed(p)) continue;
      const uint32_t bad = p < m_map.m_part_bad_cnt[d].size() ? m_map.m_part_bad_cnt[d][p] : 0;
      Post(TextFormat("%3X %1X %4d %4d %4d %4d", socket, p, static_cast<int>(m_map.m_part_start[p]),
                      static_cast<int>(m_map.m_part_end[p]), static_cast<int>(m_map.m_part_length[p]),
                      static_cast<int>(bad)));
    }
  }
  for (int d = 0; d < 4; ++d) {
    const uint32_t socket = SocketNumChange(static_cast<uint32_t>(d) + 1);
    const uint32_t n = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    for (uint32_t i = 0; m_bad_blk_list_p[d] != nullptr && i < n; ++i) {
      const uint32_t b = m_bad_blk_list_p[d][i].block;
      const uint32_t to = m_map.MapEntry(static_cast<uint32_t>(d), b);
      if (to == b)
        Post(TextFormat("SKT:%d, Blocks mapped %d --> Not used", static_cast<int>(socket),
                        static_cast<int>(b)));
      else
        Post(TextFormat("SKT:%d, Blocks mapped %d --> %d", static_cast<int>(socket), static_cast<int>(b),
                        static_cast<int>(to)));
    }
  }
}

void BBMgr_GMPF_NFC_Family::CheckEncoder(const uint8_t* spare_p) {
  uint8_t sector[imx_nfc::kSectorBytes];
  std::memset(sector, 0xFF, 512);
  std::memcpy(sector + 512, spare_p, 16);
  uint8_t parity[imx_nfc::kParityBytes];
  imx_nfc::ComputeNFC_ECC_IMX35(sector, 0, parity);
  if (m_debug != 0) Post("ecc-SanityChk " + HexBytes(parity, imx_nfc::kParityBytes));
  bool bad = false;
  for (uint32_t j = 0; j < imx_nfc::kParityBytes; ++j) {
    if (parity[j] == spare_p[7 + j]) continue;
    Post(TextFormat("BB-TABLE ECC Calculation Error! %X %X %X ", j, spare_p[7 + j], parity[j]));
    bad = true;
  }
  if (bad) Raise(EXC_ALG_FAULT, __LINE__, m_desc.file, "Bbt0 Signature has wrong ECC value.");
}

uint8_t* BBMgr_GMPF_NFC_Family::BuildTablePage(int d, uint32_t copy, const uint8_t* image_page_p) {
  using linux_bbt::COPY_E;
  uint8_t* page = m_page_p[d];
  const COPY_E c = copy == 0 ? COPY_E::PRIMARY : COPY_E::MIRROR;
  const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
  const uint32_t n = list != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
  const bool x16 = m_dev_word_size == 2;
  const uint32_t sectors = m_mainarea_sz_bytes / 512;
  const uint32_t all = sectors >= 32 ? 0xFFFFFFFFu : (1u << sectors) - 1u;
  linux_bbt::AddedFn added;
  if (m_debug > 1) {
    added = [&](uint32_t b, uint32_t at, uint8_t before, uint8_t after) {
      Post(TextFormat("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", d, copy, static_cast<int>(b),
                      at, before, after));
    };
  }
  uint32_t coded = 0;  // sectors given a parity
  switch (m_desc.table) {
    case TABLE_E::RS_ALL:
      CheckEncoder(c == COPY_E::PRIMARY ? linux_bbt::kPrimarySpare : linux_bbt::kMirrorSpare);
      coded = all;
      linux_bbt::ComposeSectorPage(page, m_page_buf_bytes, m_mainarea_sz_bytes, c, list, n, x16, coded,
                                   &RsSector, added);
      break;
    case TABLE_E::RS_IMX25:
      CheckEncoder(c == COPY_E::PRIMARY ? linux_bbt::kPrimarySpare : linux_bbt::kMirrorSpare);
      coded = (m_dev_blocks / 4 > 512 ? 3u : 1u) & all;
      linux_bbt::ComposeSectorPage(page, m_page_buf_bytes, m_mainarea_sz_bytes, c, list, n, x16, coded,
                                   &RsSector, added);
      break;
    case TABLE_E::MECC:
      coded = 3u & all;
      linux_bbt::ComposeSectorPage(page, m_page_buf_bytes, m_mainarea_sz_bytes, c, list, n, x16, coded,
                                   &MeccSector, added);
      break;
    case TABLE_E::HAMMING_TEMPLATE:
    case TABLE_E::HAMMING_SCRATCH: {
      const uint32_t s = m_sig_offset;
      if (m_desc.table == TABLE_E::HAMMING_TEMPLATE)
        std::memcpy(page, image_page_p, m_page_buf_bytes);
      else
        std::memset(page, 0xFF, m_page_buf_bytes);
      std::memset(page, 0xFF, s);
      std::memcpy(page + s, linux_bbt::Signature(c), 4);
      page[s + 4] = linux_bbt::kVersion;
      page[s + 5] = 0xFF;
      for (uint32_t i = 0; i < n; ++i) {
        if (list[i].block / 4 < s) linux_bbt::MarkBad(page, list[i].block);
      }
      if (x16) {
        for (uint32_t k = 0; k + 1 < m_page_buf_bytes; k += 2) std::swap(page[k], page[k + 1]);
      }
      imx_nfc::PlaceHammingCodes(page + s, imx_nfc::make_ecc_512byte(page),
                                 imx_nfc::make_ecc_3byte(page + s));
      break;
    }
    case TABLE_E::NONE:
      break;
  }
  if (coded != 0 && m_debug != 0) {
    // Each coded sector's parity as stored, then the page's place and bad-block count.
    const uint32_t code_bytes = m_desc.table == TABLE_E::MECC ? 4 : imx_nfc::kParityBytes;
    for (uint32_t s = 0; s < sectors && s < 32; ++s) {
      if ((coded >> s & 1u) == 0) continue;
      Post(TextFormat("ecc-tbl%dCheck ", static_cast<int>(s)) +
           HexBytes(page + imx_nfc::kSectorBytes * s + imx_nfc::kParityAt, code_bytes));
    }
    Post(TextFormat("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(m_dev_blocks - 1 - copy), d,
                    m_table_phys[d][copy], n));
  }
  return page;
}

void BBMgr_GMPF_NFC_Family::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                        ImagePageInfo& ipi) {
  const int copy = CopyOf(blk);
  if (copy >= 0 && HostCurrentOp() == ProgAPI::HOST_OP_BLANK_CHECK) {
    // Every socket with a block for the copy checks it (the others have none); the page the blank
    // check passes is not the image's, and no table page is built for it.
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  const uint16_t active = ActiveDUTMaskGet();
  if (copy >= 0 && (page == 0 || m_desc.other_pages_blank)) {
    const bool templ = m_desc.table == TABLE_E::HAMMING_TEMPLATE;
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < 4; ++d) data[d] = nullptr;
    if (page != 0) return;
    uint8_t* image_page = nullptr;
    if (templ) {
      uint8_t* common[4] = {};
      BadBlockMgr::PageDataGet(blk, page, mode, common, ipi);
      mode = DATA_MODE_PER_DUT;
      image_page = common[0];
      if (std::memcmp(image_page, linux_bbt::kPrimarySig, 4) != 0 || image_page[4] != linux_bbt::kVersion ||
          image_page[5] != 0xFF) {
        Post(TextFormat("BB-TABLE not found in image.bin - %d", static_cast<int>(page)));
        Raise(EXC_ALG_FAULT, __LINE__, m_desc.file, "Bbt0 Signature not found in image.bin");
      }
    }
    if (m_debug != 0)
      Post(TextFormat("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(blk),
                      static_cast<int>(page), copy, m_bbt_enabled));
    for (int d = 0; d < 4; ++d) {
      if ((active >> d & 1u) == 0 || m_table_phys[d][copy] == NO_BLOCK) continue;
      data[d] = BuildTablePage(d, static_cast<uint32_t>(copy), image_page);
    }
    return;
  }
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (!InTablePartition(blk) || copy >= 0) return;
  // Written in place: a socket where the block is bad or carries a table copy gets nothing.
  uint8_t* common = data[0];
  bool any = false;
  uint8_t* per[4] = {};
  for (int d = 0; d < 4; ++d) {
    const bool taken = IsListedBad(d, blk) || m_table_phys[d][0] == blk || m_table_phys[d][1] == blk;
    per[d] = taken ? nullptr : common;
    any = any || taken;
  }
  if (!any) return;
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < 4; ++d) data[d] = per[d];
}

void BBMgr_GMPF_NFC_Family::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  m_reader.ClearFound();
}

bool BBMgr_GMPF_NFC_Family::HasSpecialBBmark() {
  return true;
}

uint16_t* BBMgr_GMPF_NFC_Family::GetSpecialBBmark() {
  return m_bbmark_desc.Codes();
}

// A socket's bad block in the table partition keeps its place there: the blank check must ask
// which sockets take each block (PageDataGet), or it reads that bad block.
bool BBMgr_GMPF_NFC_Family::BBMDisturbBlankCheck() {
  return m_write_tables && m_desc.place == PLACE_E::TABLE_PARTITION;
}

uint32_t BBMgr_GMPF_NFC_Family::GetNumBlocksPreProg() {
  return m_write_tables ? m_desc.preprog : 0;
}

uint32_t BBMgr_GMPF_NFC_Family::GetPreProgBlock(uint32_t index, uint32_t phys[4]) {
  if (!m_write_tables || index >= m_desc.preprog) return NO_BLOCK;
  const uint32_t logical = m_dev_blocks - 1 - index;
  BlockNumTranslate(logical, phys);
  Post(TextFormat("%sPreProgram (BB-table) Block # %d ", m_desc.preprog_prefix, static_cast<int>(logical)));
  return logical;
}

int BBMgr_GMPF_NFC_Family::BB_QueryStyle() {
  return m_write_tables ? BBMARK_TABLE : BBMARK_DEFAULT;
}

int BBMgr_GMPF_NFC_Family::BB_InitialHandleBBMark() {
  m_reader.Begin();
  return 1;
}

int BBMgr_GMPF_NFC_Family::BB_TableGetNumPages() {
  return 4;
}

int BBMgr_GMPF_NFC_Family::BB_TableQueryPage(int i, int& blk, int& page) {
  if (i < 0 || i > 3 || m_max_partitions == 0) return 0;
  const uint32_t top = m_desc.place == PLACE_E::LAST_FOUR
                           ? m_dev_blocks - 1
                           : std::min(m_map.m_part_end[TablePartition()], m_dev_blocks - 1);
  if (top < 3u - static_cast<uint32_t>(i)) return 0;
  blk = static_cast<int>(top - 3u + static_cast<uint32_t>(i));
  page = 0;
  return 1;
}

int BBMgr_GMPF_NFC_Family::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
  if (i < 0 || i > 3) return 0;
  int blk = 0;
  int page = 0;
  if (BB_TableQueryPage(i, blk, page) == 0) return 0;
  const bool hamming = m_desc.table == TABLE_E::HAMMING_TEMPLATE || m_desc.table == TABLE_E::HAMMING_SCRATCH;
  if (i == 0 && hamming)
    Post(TextFormat("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i,
                    static_cast<unsigned>(m_page_size)));
  else if (i == 0 && m_debug != 0)
    Post(TextFormat("GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", i, blk,
                    static_cast<unsigned>(m_page_size)));
  linux_bbt::ReaderFormat f{};
  f.sig_offset = hamming ? m_sig_offset : 512;
  f.check_ff = true;
  f.accept_mirror = m_desc.copies == 2 && m_desc.place == PLACE_E::LAST_FOUR;
  f.sector_layout = !hamming;
  f.table_bytes = hamming ? m_sig_offset : m_mainarea_sz_bytes;
  FlashProgAPI* host = m_flashapi_p;
  const uint32_t last = m_dev_blocks - 1;
  const uint8_t found =
      m_reader.Analyze(i, static_cast<uint32_t>(blk), pages, f, [&](int d, uint32_t b, int idx) {
        const int socket = static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1));
        if (m_debug == 0) return;
        const bool enable = m_debug > 1;
        const uint32_t at = hamming ? b / 4 : linux_bbt::SectorByteAt(b / 4);
        const char* what = enable ? "Enabling" : "Disabling";
        if (m_desc.self_with_offset)
          Post(TextFormat("BBmark found: s:%d b:%d i:%d ofst:%x, %s Erase & Program for BBTABLE block.",
                          socket, static_cast<int>(b), idx, at, what));
        else
          Post(TextFormat("BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.", socket,
                          static_cast<int>(b), idx, what));
        host->SectorSelSet(SECT_SEL_ERASE, last, enable);
        host->SectorSelSet(SECT_SEL_PROGRAM, last, enable);
        host->SectorSelApply();
      });
  if (m_debug > 1) {
    for (int d = 0; d < 4; ++d) {
      if ((found >> d & 1u) != 0)
        Post(TextFormat("BB-Signature found in device: %d  block: %d  index: %d", d, blk, i));
    }
  }
  if (m_desc.place == PLACE_E::LAST_FOUR) return m_reader.AnyActiveWithout() ? 1 : 0;
  return 1;
}

bool BBMgr_GMPF_NFC_Family::BB_GetBadBlockInfo(uint8_t* map) {
  return m_reader.GetInfo(map);
}
