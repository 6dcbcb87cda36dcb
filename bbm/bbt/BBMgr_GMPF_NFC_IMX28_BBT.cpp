#include "bbm/bbt/BBMgr_GMPF_NFC_IMX28_BBT.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX28_BBT";
constexpr uint32_t kChunk = 512;
constexpr uint32_t kMeta = 10;
constexpr uint32_t kChunkStride = 525;  // data and parity of one chunk
constexpr uint32_t kParity = 13;
constexpr uint32_t kListAt = 18;
constexpr uint32_t kMaxList = 125;  // entries that stay inside chunk 0 with one more
const uint8_t kSelfTestParity[kParity] = {0x08, 0x50, 0x22, 0x66, 0x9C, 0xE0, 0x21,
                                          0xA0, 0x6D, 0xCD, 0x6C, 0x79, 0x36};
constexpr ecc::BchInput kIn = {.m_lsb_first = true};
constexpr ecc::BchPacking kPack = {.m_high_first = true, .m_msb_first = false};

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
bool IsDbbt(const uint8_t* p) {
  return std::memcmp(p + 14, "DBBT", 4) == 0;
}
}  // namespace

const BBMgr_GMPF_NFC_Family::Desc BBMgr_GMPF_NFC_IMX28_BBT::kDesc = {"BBMgr_GMPF_NFC_IMX28_BBT: dtor\n",
                                                                     kFile,
                                                                     "BBMgr_GMPF_NFC_IMX28_BBT",
                                                                     BANNER_E::DATE_ONLY,
                                                                     TABLE_E::NONE,
                                                                     PLACE_E::TABLE_PARTITION,
                                                                     0,
                                                                     0,
                                                                     false,
                                                                     false,
                                                                     false,
                                                                     false,
                                                                     1,
                                                                     "",
                                                                     false};

BBMgr_GMPF_NFC_IMX28_BBT::~BBMgr_GMPF_NFC_IMX28_BBT() {
  if (m_flashapi_p == nullptr) return;
  for (int d = 0; d < 4; ++d) {
    for (uint8_t** p : {&m_header_p[d], &m_list_p[d]}) {
      if (*p != nullptr) m_flashapi_p->MemBufFree(*p);
      *p = nullptr;
    }
  }
  for (uint8_t** p : {&m_template_p, &m_read_p, &m_dbbt_map_p, &m_chipid_page_p}) {
    if (*p != nullptr) m_flashapi_p->MemBufFree(*p);
    *p = nullptr;
  }
}

void* BBMgr_GMPF_NFC_IMX28_BBT::Take(uint32_t bytes) {
  void* p = m_flashapi_p->MemBufGet(bytes);
  if (p == nullptr) RaiseParam(__LINE__, "Malloc is not successful.");
  return p;
}

void BBMgr_GMPF_NFC_IMX28_BBT::OnInitialize() {
  FlashProgAPI* host = m_flashapi_p;
  m_fw_start = 8;
  m_dbbt_create = 0;
  m_fcb_copies = 4;
  m_dbbt_copies = 4;
  m_dbbt_last_partition = 0;
  m_chipid_programming = 0;
  m_chipid_sector = 4096;
  m_fcb_verified = false;
  host->SFValueGet("iMX FW Starting Block #", &m_fw_start);
  host->SFValueGet("iMX DBBT Create?", &m_dbbt_create);
  host->SFValueGet("iMX FCB Copies", &m_fcb_copies);
  host->SFValueGet("iMX DBBT Copies (if enabled)", &m_dbbt_copies);
  host->SFValueGet("iMX DBBT last partition included in DBBT", &m_dbbt_last_partition);
  host->SFValueGet("ChipID-Programming", &m_chipid_programming);
  host->SFValueGet("ChipID-Sector", &m_chipid_sector);
  std::memset(m_chipid, 0xFF, sizeof m_chipid);
  const char* text = nullptr;
  if (host->SFStringGet("SIGNATURE", &text) && text != nullptr && static_cast<uint8_t>(text[0]) != 0xFF &&
      text[0] != '\0') {
    const size_t n = std::min<size_t>(std::strlen(text), sizeof m_chipid);
    std::memcpy(m_chipid, text, n);
    Post(TextFormat("BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x",
                    static_cast<int>(m_chipid_sector), m_chipid[0], m_chipid[1], m_chipid[2], m_chipid[31]));
    m_chipid_programming = 2;
  }
  Post(TextFormat("BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d", __DATE__,
                  __TIME__, static_cast<int>(m_fw_start), m_fcb_copies, m_dbbt_create, m_dbbt_copies,
                  static_cast<int>(m_dbbt_last_partition), static_cast<int>(m_chipid_programming),
                  static_cast<int>(m_debug)));
  if (m_fw_start > m_dev_blocks || m_fcb_copies > m_fw_start)
    RaiseParam(__LINE__, "iMX FW Starting Block # or iMX FCB Copies out of range.");
  if (m_mainarea_sz_bytes < kChunk ||
      kMeta + (m_mainarea_sz_bytes / kChunk) * kChunkStride > m_page_buf_bytes)
    RaiseParam(__LINE__, "Device geometry not supported by the boot pages.");
  if (m_chipid_programming != 0 && m_chipid_sector >= m_dev_blocks)
    RaiseParam(__LINE__, "ChipID-Sector exceeds device size.");

  if (!m_bch) m_bch = std::make_unique<ecc::Bch>(13, 0x201B, 8);
  uint8_t chunk[kChunk];
  for (uint32_t i = 0; i < kChunk; ++i) chunk[i] = static_cast<uint8_t>(i);
  uint8_t parity[kParity];
  m_bch->Encode(chunk, kChunk, kIn, kPack, parity);
  if (std::memcmp(parity, kSelfTestParity, kParity) != 0)
    Raise(EXC_ALG_FAULT, __LINE__, kFile, "DBBT->ECC Generation error!");

  for (int d = 0; d < 4; ++d) {
    if (m_header_p[d] == nullptr) m_header_p[d] = static_cast<uint8_t*>(Take(m_page_buf_bytes));
    if (m_list_p[d] == nullptr) m_list_p[d] = static_cast<uint8_t*>(Take(m_page_buf_bytes));
  }
  if (m_template_p == nullptr) m_template_p = static_cast<uint8_t*>(Take(m_page_buf_bytes));
  if (m_read_p == nullptr) m_read_p = static_cast<uint8_t*>(Take(m_page_buf_bytes));
  if (m_chipid_page_p == nullptr) m_chipid_page_p = static_cast<uint8_t*>(Take(m_page_buf_bytes));
  if (m_dbbt_map_p == nullptr) m_dbbt_map_p = static_cast<uint8_t*>(Take(m_dev_blocks));
  std::memset(m_dbbt_map_p, 0, m_dev_blocks);

  if (m_dbbt_create != 0) {
    if (m_blk_bad_max > kMaxList) RaiseParam(__LINE__, "Too many bad blocks allowed for the DBBT list.");
    void* buf = nullptr;
    const uint64_t at = uint64_t{m_fcb_copies} * m_pages_per_blk * m_page_sz_bytes;
    const uint32_t got =
        at <= 0xFFFFFFFFu ? host->ImageBufGet(static_cast<uint32_t>(at), &buf, m_page_buf_bytes) : 0;
    if (got < m_page_buf_bytes || buf == nullptr) RaiseParam(__LINE__, "ImageBufGet failed");
    std::memcpy(m_template_p, buf, m_page_buf_bytes);
    if (!IsDbbt(m_template_p)) RaiseParam(__LINE__, "Image: DBBT signature incorrect");
  }

  for (uint32_t b = 0; b < m_fw_start; ++b) host->SectorSelSet(SECT_SEL_PROGRAM, b, true);
  if (m_chipid_programming != 0) {
    host->SectorSelSet(SECT_SEL_PROGRAM, m_chipid_sector, true);
    Post(TextFormat("iMX28 - Enabled CHIP_ID Block: %d", static_cast<int>(m_chipid_sector)));
  }
  host->SectorSelApply();
}

void BBMgr_GMPF_NFC_IMX28_BBT::OnPartitionError(PART_ERROR_E error, uint32_t p) const {
  const int start = static_cast<int>(m_map.m_part_start[p]);
  const int end = static_cast<int>(m_map.m_part_end[p]);
  const int length = static_cast<int>(m_map.m_part_length[p]);
  switch (error) {
    case PART_ERROR_E::END:
      Post(TextFormat("Partition Table Error: Partition End Address exceeds device size %x  %d %d ", p, end,
                      static_cast<int>(m_dev_blocks)));
      break;
    case PART_ERROR_E::START:
      Post(TextFormat("Partition Table Error: Partition Start address exceeds end address %x  %d %d %d", p,
                      start, end, length));
      break;
    case PART_ERROR_E::LENGTH:
      Post(TextFormat("Partition Table Error: Partition length exceeds partition size %x  %d %d %d", p, start,
                      end, length));
      break;
  }
}

uint32_t BBMgr_GMPF_NFC_IMX28_BBT::ComputeCheckSum_IMX28(const uint8_t* page_p, uint32_t first,
                                                         uint32_t length) const {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum += page_p[first + i];
  sum = ~sum;
  if (m_debug > 1)
    Post(TextFormat("CheckSum32 : %4x %2x %2x %2x %2x ", sum, sum & 0xFFu, sum >> 8 & 0xFFu,
                    sum >> 16 & 0xFFu, sum >> 24));
  return sum;
}

uint8_t BBMgr_GMPF_NFC_IMX28_BBT::FcbCode(uint8_t c) {
  auto b = [c](int i) { return (c >> i) & 1; };
  const int p0 = b(6) ^ b(5) ^ b(3) ^ b(2);
  const int p1 = b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1);
  const int p2 = b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0);
  const int p3 = b(7) ^ b(4) ^ b(3) ^ b(0);
  const int p4 = b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0);
  return static_cast<uint8_t>(p0 | p1 << 1 | p2 << 2 | p3 << 3 | p4 << 4);
}

void BBMgr_GMPF_NFC_IMX28_BBT::AddBootParity(uint8_t* page_p) const {
  const uint32_t chunks = m_mainarea_sz_bytes / kChunk;
  for (uint32_t k = 0; k < chunks; ++k) {
    const uint32_t from = k == 0 ? 0 : kMeta + kChunkStride * k;
    const uint32_t len = k == 0 ? kMeta + kChunk : kChunk;
    m_bch->Encode(page_p + from, len, kIn, kPack, page_p + kMeta + kChunkStride * k + kChunk);
  }
}

void BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() {
  uint32_t limit = NO_BLOCK;
  if (m_dbbt_last_partition >= 1 && m_dbbt_last_partition <= kPartitions &&
      IsPartitionUsed(m_dbbt_last_partition - 1))
    limit = m_map.m_part_end[m_dbbt_last_partition - 1];
  const bool x16 = m_dev_word_size == 2;
  for (int d = 0; d < 4; ++d) {
    const uint32_t n = m_bad_blk_list_p[d] != nullptr ? std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap) : 0;
    std::vector<uint32_t> listed;
    for (uint32_t i = 0; i < n && listed.size() <= kMaxList; ++i) {
      if (m_bad_blk_list_p[d][i].block <= limit) listed.push_back(m_bad_blk_list_p[d][i].block);
    }
    const uint32_t count = static_cast<uint32_t>(listed.size());
    uint8_t* h = m_header_p[d];
    std::memcpy(h, m_template_p, m_page_buf_bytes);
    PutLe32(h + 22, count);
    PutLe32(h + 26, count * 4 / 2048 + (count * 4 % 2048 != 0 ? 1 : 0) + 1);
    PutLe32(h + 10, ComputeCheckSum_IMX28(h, 14, 508));
    AddBootParity(h);
    if (!m_dbbt_page_posted) {
      // The checksum and the last chunk's parity of the first header page made.
      m_dbbt_page_posted = true;
      const uint8_t* e = h + kMeta + kChunkStride * (m_mainarea_sz_bytes / kChunk - 1) + kChunk;
      Post(TextFormat(
          "DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ", 0,
          h[10], h[11], h[12], h[13], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10],
          e[11], e[12]));
    }
    uint8_t* l = m_list_p[d];
    std::memset(l, 0, m_page_buf_bytes);
    std::memset(l + 1, 0xFF, 9);
    if (m_page_size < m_page_buf_bytes) l[m_page_size] = 0xFF;
    PutLe32(l + 14, count);
    for (uint32_t i = 0; i < count; ++i) PutLe32(l + kListAt + 4 * i, listed[i]);
    AddBootParity(l);
    if (x16) {
      for (uint32_t k = 0; k + 1 < m_page_buf_bytes; k += 2) {
        std::swap(h[k], h[k + 1]);
        std::swap(l[k], l[k + 1]);
      }
    }
  }
}

bool BBMgr_GMPF_NFC_IMX28_BBT::BadBlocksReadNotify() {
  if (BBMgr_GMPF_NFC_Family::BadBlocksReadNotify()) return true;
  for (int d = 0; d < 4; ++d) {
    for (uint32_t b = 0; b < m_fw_start; ++b) m_map.m_block_map_p[d][b] = b;
  }
  if (m_dbbt_create != 0) CreateDBBTPage();
  return false;
}

void BBMgr_GMPF_NFC_IMX28_BBT::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                           ImagePageInfo& ipi) {
  const uint16_t active = ActiveDUTMaskGet();
  if (m_chipid_programming != 0 && blk == m_chipid_sector) {
    const uint64_t window = static_cast<uint64_t>(ipi.end_data_p - ipi.beg_data_p) + 1;
    if (ipi.beg_data_p == nullptr || window > m_page_sz_bytes)
      ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: img_page_sz <= m_page_sz_bytes");
    if (ipi.num_sectors != 1)
      ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: img_page_info.num_sectors == 1");
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < 4; ++d) data[d] = const_cast<uint8_t*>(ipi.beg_data_p);
    if (page != 0 || !m_fcb_verified) return;
    Post(TextFormat("CHIP-ID - blk: %d %d %x %x %x", static_cast<int>(blk), static_cast<int>(page),
                    m_chipid[0], m_chipid[1], m_chipid[2]));
    // Every active DUT gets the same page, built in a buffer of its own: the DBBT pages stay as
    // they were made for a later verify.
    uint8_t* p = m_chipid_page_p;
    std::memset(p, 0xFF, m_page_buf_bytes);
    std::memcpy(p, ipi.beg_data_p, static_cast<size_t>(std::min<uint64_t>(window, m_page_buf_bytes)));
    if (m_chipid[0] != 0xFF || m_chipid[1] != 0xFF) std::memcpy(p, m_chipid, sizeof m_chipid);
    if (std::any_of(p, p + 32, [](uint8_t b) { return b != 0xFF; })) {
      Post(TextFormat("CHIP-ID - Blk:%d P:%d - Relocated to offset %d  %2X %2X %2X %2X",
                      static_cast<int>(blk), static_cast<int>(page), 10, p[0], p[1], p[2], p[3]));
      std::memmove(p + kMeta, p, 32);
      std::memset(p, 0xFF, kMeta);
      AddBootParity(p);
      Post(TextFormat("CID B:%d P:%d d: %2X %2X %2X %2X", static_cast<int>(blk), static_cast<int>(page),
                      p[kMeta], p[kMeta + 1], p[kMeta + 2], p[kMeta + 3]));
    }
    if (m_dev_word_size == 2) {
      for (uint32_t k = 0; k + 1 < m_page_buf_bytes; k += 2) std::swap(p[k], p[k + 1]);
    }
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < 4; ++d) data[d] = (active >> d & 1u) != 0 ? p : nullptr;
    return;
  }
  BBMgr_GMPF_NFC_Family::PageDataGet(blk, page, mode, data, ipi);
  if (blk >= m_fw_start) return;
  if (blk == 0 && page == 0 && data[0] != nullptr) {
    const uint8_t* f = data[0];
    const uint32_t sum = ComputeCheckSum_IMX28(f, 16, 508);
    if (m_page_buf_bytes >= 524 + 512 && sum == Le32(f + 12)) {
      Post(TextFormat("FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.", 0, 0, 0,
                      f[15], f[14], f[13], f[12]));
      m_fcb_verified = true;
      for (uint32_t i = 0; i < 512; ++i) {
        if (f[524 + i] == FcbCode(f[12 + i])) continue;
        Post(TextFormat("FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!", 0, 0, i, f[524 + i],
                        FcbCode(f[12 + i])));
        Raise(EXC_ALG_FAULT, __LINE__, kFile, "FCB ECC error in Image!");
      }
      Post(TextFormat("FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.", 0, 0, 0));
    }
  }
  const bool dbbt = m_dbbt_create != 0 && blk >= m_fcb_copies && (page == 0 || page == 4);
  uint8_t* common = data[0];
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < 4; ++d) {
    data[d] = common;
    if (dbbt) data[d] = page == 0 ? m_header_p[d] : m_list_p[d];
    if (IsListedBad(d, blk)) {
      data[d] = nullptr;
      if (page == 0 && m_debug != 0)
        Post(TextFormat("PageDataGet-Device bad block igored DUT %x block: %x", d,
                        static_cast<unsigned>(blk)));
    }
  }
}

void BBMgr_GMPF_NFC_IMX28_BBT::NewDevicesNotify() {
  BBMgr_GMPF_NFC_Family::NewDevicesNotify();
  for (int d = 0; d < 4; ++d) {
    m_header_found[d] = false;
    m_dbbt_count[d] = 0;
  }
}

bool BBMgr_GMPF_NFC_IMX28_BBT::BBMDisturbBlankCheck() {
  return true;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_QueryStyle() {
  return BBMARK_TABLE;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_InitialHandleBBMark() {
  m_found_counter = -1;
  for (int d = 0; d < 4; ++d) {
    m_header_found[d] = false;
    m_dbbt_count[d] = 0;
  }
  if (m_dbbt_map_p != nullptr) std::memset(m_dbbt_map_p, 0, m_dev_blocks);
  return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableGetNumPages() {
  return static_cast<int>(2 * (m_fw_start - m_fcb_copies));
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableQueryPage(int i, int& blk, int& page) {
  if (i < 0 || i >= BB_TableGetNumPages()) return 0;
  blk = static_cast<int>(m_fcb_copies) + i / 2;
  page = i % 2 == 0 ? 0 : 4;
  if (m_debug > 2) Post(TextFormat("TableQuery  pI, bchkI, pchkI  %d %d %d", i, blk, page));
  return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
  int blk = 0;
  int page = 0;
  if (BB_TableQueryPage(i, blk, page) == 0) return 0;
  if (i == 0 && m_debug != 0)
    Post(TextFormat("Searching DBBT pageindex:#%d MaxBlk#:%d Psize:%X", i, static_cast<int>(m_dev_blocks),
                    static_cast<unsigned>(m_page_size)));
  const uint16_t active = ActiveDUTMaskGet();
  const uint32_t words = m_page_buf_bytes / m_dev_word_size;
  for (int d = 0; d < 4; ++d) {
    if ((active >> d & 1u) == 0 || pages[d] == nullptr) continue;
    uint8_t* p = m_read_p;
    BBTable_Flexmemcpy(p, pages[d], words, 0);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(p, m_page_buf_bytes & ~1u, nullptr, 16);
    if (!m_header_found[d]) {
      if (page != 0 || !IsDbbt(p)) continue;
      m_header_found[d] = true;
      m_dbbt_count[d] = Le32(p + 22);
      m_found_counter = std::max(m_found_counter, 0) + 1;
      if (m_debug != 0)
        Post(TextFormat("DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x", d, i,
                        static_cast<unsigned>(blk), m_dbbt_count[d]));
      continue;
    }
    if (page != 4 || Le32(p + 14) != m_dbbt_count[d]) continue;
    const uint32_t count = std::min(m_dbbt_count[d], (m_page_buf_bytes - kListAt) / 4);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t b = Le32(p + kListAt + 4 * k);
      if (b < m_dev_blocks) m_dbbt_map_p[b] = static_cast<uint8_t>(m_dbbt_map_p[b] | (1u << d));
    }
    if (m_debug != 0)
      Post(TextFormat("DBBT-Table found in Dut: %d  indx: %d  BB Count: %x", d, i, m_dbbt_count[d]));
  }
  return 1;
}

bool BBMgr_GMPF_NFC_IMX28_BBT::BB_GetBadBlockInfo(uint8_t* map) {
  if (map == nullptr || m_found_counter < 0 || m_dbbt_map_p == nullptr) return false;
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 0; d < 4; ++d) {
    if ((active >> d & 1u) == 0 || m_header_found[d]) continue;
    Post(TextFormat("Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x",
                    SocketNumChange(static_cast<uint32_t>(d) + 1), d,
                    static_cast<unsigned>(m_found_counter)));
    m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0x4242, 1);
  }
  std::memcpy(map, m_dbbt_map_p, m_dev_blocks);
  return true;
}

BadBlockMgr* BBMgr_GMPF_NFC_IMX28_BBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GMPF_NFC_IMX28_BBT>(p);
}

BB_SCHEME_REGISTER(0x119, "Generic MPF NFC IMX28 BBT", kFile, &BBMgr_GMPF_NFC_IMX28_BBT::Construct);
