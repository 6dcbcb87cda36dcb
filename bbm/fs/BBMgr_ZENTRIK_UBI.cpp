/*
 * Supplies erase-counter header pages for blocks whose image page is blank and passes other
 * partition data through. MakeHeaderPages builds one finished page per UBI partition, spare and
 * byte order included, and PageDataGet hands that page out in place of a blank page 0. For image
 * blocks the verdict on page 0 is remembered and decides about the block's later pages, so page 0
 * has to be asked for before them.
 */
#include "bbm/fs/BBMgr_ZENTRIK_UBI.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Bch.h"
#include "ecc/Crc.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ZENTRIK_UBI";
constexpr uint32_t kSector = 512;
constexpr uint32_t kSpareStride = 16;
constexpr uint32_t kEccAt = 9;  // in each sector's 16 spare bytes
constexpr uint32_t kSeqAt = 24;

// UBI's CRC-32: the usual reflected CRC-32 without the final inversion.
constexpr ecc::CrcParams kUbiCrc{32, 0x04C11DB7u, 0xFFFFFFFFu, true, true, 0};

const ecc::Bch& UbiBch() {
  static const ecc::Bch bch(14, 0x5803, 4);
  return bch;
}
}  // namespace

BBMgr_ZENTRIKUBI::~BBMgr_ZENTRIKUBI() {
  fc_printf("BBMgr_ZENTRIKUBI: dtor\n");
}

uint32_t BBMgr_ZENTRIKUBI::crc32(const uint8_t* data, uint32_t n) {
  static const ecc::Crc crc(kUbiCrc);
  return crc.Compute(data, n);
}

void BBMgr_ZENTRIKUBI::UbiEcHeader(uint8_t out[kHdrBytes], uint32_t vid_offset, uint32_t data_offset,
                                   const uint8_t seq[4]) {
  std::memset(out, 0, kHdrBytes);
  plat::StoreBe32(out, 0x55424923u);
  out[4] = 1;
  plat::StoreBe32(out + 16, vid_offset);
  plat::StoreBe32(out + 20, data_offset);
  std::memcpy(out + kSeqAt, seq, 4);
  // The CRC covers all the fields above, so it has to be stored last.
  plat::StoreBe32(out + 60, crc32(out, 60));
}

void BBMgr_ZENTRIKUBI::CalculateECC(const uint8_t* sector512, uint8_t out[kEccBytes]) {
  uint8_t msg[kSector + 9];
  std::memcpy(msg, sector512, kSector);
  // These nine bytes equal the 0xFF bytes that CalculateSpareData leaves in front of the parity.
  // The code yields 14 x 4 = 56 parity bits, which are the 7 bytes of out.
  std::memset(msg + kSector, 0xFF, 9);
  UbiBch().Encode(msg, sizeof msg, ecc::BchInput{}, ecc::BchPacking{}, out);
}

void BBMgr_ZENTRIKUBI::CalculateSpareData(uint8_t* page) const {
  uint8_t* spare = page + m_mainarea_sz_bytes;
  std::memset(spare, 0xFF, m_spare_sz_bytes);
  // On a 2,048-byte page the last sector, i = 3, gets its code at spare bytes 57..63, hence the 16
  // spare bytes per sector that MakeHeaderPages demands.
  for (uint32_t i = 0; i * kSector < m_mainarea_sz_bytes; ++i)
    CalculateECC(page + i * kSector, spare + kSpareStride * i + kEccAt);
}

void BBMgr_ZENTRIKUBI::CheckRange(UBI_RANGE& r) {
  if (r.start >= r.end) return;  // a partition its data fill: no blank blocks
  if (r.start >= m_img_blocks) Raise(EXC_ASSERT, __LINE__, kFile, "assert failed: dwSt < m_img_blocks");
  // The end is exclusive: with 1,000 image blocks an end of 1000 passes, since the last block is
  // 999. The empty case has already returned, so end - 1 cannot wrap.
  if (r.end - 1 >= m_img_blocks) Raise(EXC_ASSERT, __LINE__, kFile, "assert failed: dwEnd < m_img_blocks");
}

void BBMgr_ZENTRIKUBI::MakeHeaderPages() {
  m_remembered = NO_BLOCK;
  m_remembered_blank = false;
  const uint32_t sectors = (m_mainarea_sz_bytes + kSector - 1) / kSector;
  if (m_spare_sz_bytes < kSpareStride * sectors)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Spare area too small for the UBI header ECC.");
  const uint32_t vid = m_mainarea_sz_bytes == 2048 ? 0x800 : m_mainarea_sz_bytes;
  const uint32_t data = m_mainarea_sz_bytes == 2048 ? 0x1000 : 2 * m_mainarea_sz_bytes;
  for (uint32_t i = 0; i < m_part_cnt; ++i) {
    const UBI_PART& p = m_part[i];
    // A partition that already has its page keeps it, so a repeated call builds nothing twice.
    if (!p.ubi || m_hdr_page_p[i] != nullptr) continue;
    uint8_t seq[4];
    // The first factor is widened so that the whole product is 64-bit; 32,768 blocks of 64 pages
    // of 2,112 bytes already pass 4 GiB.
    ImageRead((uint64_t{p.lstart} + 1) * m_pages_per_blk * m_page_bytes + kSeqAt, seq, sizeof seq);
    if (m_dev_word_size == 2) {
      std::swap(seq[0], seq[1]);
      std::swap(seq[2], seq[3]);
    }
    uint8_t* page = NewPage();
    m_hdr_page_p[i] = page;
    UbiEcHeader(page, vid, data, seq);
    CalculateSpareData(page);
    // Exchanged only after the CRC and the spare codes are done, because both are computed over
    // the bytes in 8-bit order.
    if (m_dev_word_size == 2) {
      for (uint32_t k = 0; k + 1 < m_page_bytes; k += 2) std::swap(page[k], page[k + 1]);
    }
  }
}

bool BBMgr_ZENTRIKUBI::BadBlocksReadNotify() {
  // Forgets the last block, so that a verdict from an earlier run cannot reach the pages of the
  // next one.
  m_remembered = NO_BLOCK;
  m_remembered_blank = false;
  return BBMgr_UbiFamily::BadBlocksReadNotify();
}

bool BBMgr_ZENTRIKUBI::IsBlank(const uint8_t* p) const {
  // The comparison covers main and spare, so a page with an erased main area but a written spare
  // counts as image data. No page at all is not blank.
  return p != nullptr && std::memcmp(p, m_blank_page_p, m_page_bytes) == 0;
}

void BBMgr_ZENTRIKUBI::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                   ImagePageInfo& ipi) {
  mode = DATA_MODE_COMMON;
  BBMgr_UbiFamily::PageDataGet(blk, page, mode, data, ipi);
  const int part = PartOfData(blk);
  if (part >= 0 && m_part[part].ubi) {
    // A new block starts as not blank, so if its first request is for another page than 0, that
    // page goes out as image data.
    if (blk != m_remembered) {
      m_remembered = blk;
      m_remembered_blank = false;
    }
    if (page == 0) m_remembered_blank = IsBlank(data[0]);
    if (page == 0 && m_remembered_blank) {
      PerDutPage(blk, m_hdr_page_p[part], mode, data);
      return;
    }
    if (m_remembered_blank) {
      PerDutPage(blk, nullptr, mode, data);
      return;
    }
    PerDutPage(blk, data[0], mode, data);
    return;
  }
  const int range = RangeOf(blk);
  if (range >= 0) {
    // No memory is needed here: the other pages of a blank range get nothing whatever page 0 held.
    const bool header = page == 0 && IsBlank(data[0]);
    PerDutPage(blk, header ? m_hdr_page_p[m_range[range].part] : nullptr, mode, data);
  }
}

BadBlockMgr* BBMgr_ZENTRIKUBI::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_ZENTRIKUBI>(p);
}

BB_SCHEME_REGISTER(0xfa, "ZENTRIK UBI Style", kFile, &BBMgr_ZENTRIKUBI::Construct);
