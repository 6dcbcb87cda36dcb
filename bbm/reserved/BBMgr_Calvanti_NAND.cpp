/*
 * Builds per-socket bad-block and replacement maps after each scan and hands them out as
 * ready-made pages of five table blocks. Initialize checks the sizes and allocates the maps;
 * BadBlocksReadNotify then fills them through MapTableGenerate, which also writes each replacement
 * into the bad-block list. BlockNumTranslate reads those list entries and PageDataGet the composed
 * pages, so both depend on a completed scan. Replacements are taken from the bottom of the reserve
 * upward and table blocks from the device's last block downward.
 */
#include "bbm/reserved/BBMgr_Calvanti_NAND.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"
#include "ecc/LineColumnParity.h"
#include "platform/bus/ByteOrder.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_Calvanti_NAND";
constexpr uint32_t kSector = 512;
constexpr uint32_t kCodeSpareByte = 40;  // spare byte of sector 0's code
constexpr uint32_t kMarkerSpareByte = 1;
constexpr uint32_t kMarkCodes = 64;
constexpr uint32_t kMaxBlocks = 8192;  // the BBM map of more blocks does not fit one block

constexpr const char* NFI_MARKER = "fN0i";
constexpr const char* BBT0_MARKER = "bB0t";
constexpr const char* BBT1_MARKER = "t1Bb";
constexpr const char* BBM0_MARKER = "bB0m";
constexpr const char* BBM1_MARKER = "m1Bb";
// The order must match TABLE_E, because InsertTableMarker indexes this array with the table
// number.
constexpr const char* kMarkers[] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};

// The spare words of one page buffer as the mark descriptor reads them (bit 0: marked).
class PageWords : public BBMarkWordSource {
 public:
  PageWords(const uint8_t* spare, uint32_t bytes, uint32_t word_size)
      : m_spare_p(spare), m_bytes(bytes), m_word_size(word_size) {}
  void SkipWord() override { m_at += m_word_size; }
  // Bits set in the mask are ignored, and the word counts as marked if another bit is 0. A word
  // beyond the spare area reads as 0xFFFF, so it is never marked, and an 8-bit device's byte gets
  // a high byte of 0xFF for the same reason.
  uint8_t CompareWord(uint16_t compare_mask) override {
    uint16_t w = 0xFFFF;
    if (m_at + m_word_size <= m_bytes)
      w = m_word_size == 1 ? static_cast<uint16_t>(0xFF00 | m_spare_p[m_at])
                           : plat::LoadBe16(m_spare_p + m_at);
    m_at += m_word_size;
    return static_cast<uint16_t>(w | compare_mask) != 0xFFFF ? 1 : 0;
  }

 private:
  const uint8_t* m_spare_p;
  uint32_t m_bytes;
  uint32_t m_word_size;
  uint32_t m_at = 0;
};

uint32_t SettingOrZero(FlashProgAPI* host, const char* name) {
  uint32_t v = 0;
  if (!host->SFValueGet(name, &v)) v = 0;
  return v;
}

}  // namespace

BBMgr_Calvanti_NAND::BBMgr_Calvanti_NAND(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_marker_len(static_cast<uint16_t>(std::strlen(NFI_MARKER))),
      m_reserve_base(dev_blocks - blk_bad_max - 1) {}

BBMgr_Calvanti_NAND::~BBMgr_Calvanti_NAND() {
  fc_printf("BBMgr_Calvanti_NAND: dtor\n");
}

void BBMgr_Calvanti_NAND::ECC_Hamming_3BYTE(const uint8_t* data, uint8_t code[3], uint32_t word_size) {
  const ecc::LcpSums s =
      ecc::LineColumnParity<kSector>(data, word_size == 2 ? ecc::kLcpWordsHighFirst : ecc::kLcpWordsLowFirst);
  // Address bits 0..3 are the bit in the word (CP), 4..11 the word index (LP); P1 = "o", P0 = "e".
  const uint32_t ones = s.m_addr;
  // The two halves selected by an address bit together hold all the data, so their parities differ
  // exactly when the overall parity is odd. One set bit at address 0x005 gives ones = 0x005 and
  // zeros = 0xFFA, stored as FA, 05, 0F.
  const uint32_t zeros = s.m_addr ^ (s.m_parity != 0 ? 0xFFFu : 0u);
  code[0] = static_cast<uint8_t>(zeros & 0xFF);
  code[1] = static_cast<uint8_t>(ones & 0xFF);
  code[2] = static_cast<uint8_t>(((ones >> 8) & 0xF) << 4 | ((zeros >> 8) & 0xF));
}

void BBMgr_Calvanti_NAND::Initialize() {
  BadBlockMgr::Initialize();
  const uint32_t B = m_page_size * m_dev_word_size;
  const uint32_t S = m_page_sz_bytes;
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    Raise(EXC_PARAMETER, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  if (m_dev_blocks < m_img_blocks) Raise(EXC_PARAMETER, __LINE__, kFile, "Image blks exceed device blks");
  // The five table blocks lie below I - M, and the pool from D - M - 5 inside the device.
  if (m_img_blocks < m_blk_bad_max + 5 || m_dev_blocks < m_blk_bad_max + 5)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Image blks too few for the five table blocks");

  // One byte covers four blocks and the division rounds up: 4,096 blocks on pages of 2048 bytes
  // need one page.
  m_bbt_pages = (m_dev_blocks + 4 * B - 1) / (4 * B);
  const uint32_t quotient = 2 * m_dev_blocks / B;
  const uint32_t layout = quotient < 1024 && m_page_size > 512 ? quotient + 1 : quotient;
  // Taking the larger value keeps room for every entry even where the layout count rounds down.
  // For 4,096 blocks on an 8-bit device with 2048-byte pages, the quotient is 4, the layout count
  // 5 and the rounded need 4, so 5 pages are used.
  m_bbm_pages = std::max(layout, (2 * m_dev_blocks + B - 1) / B);

  try {
    m_blank_page.assign(S, 0xFF);
  } catch (const std::bad_alloc&) {
    Raise(EXC_PARAMETER, __LINE__, kFile, "Unable to allocate Blank Page memory");
  }
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    try {
      m_bbm[i].assign(static_cast<size_t>(m_bbm_pages) * S, 0xFF);
    } catch (const std::bad_alloc&) {
      Raise(EXC_PARAMETER, __LINE__, kFile, "Unable to allocate BBM table memory");
    }
    try {
      m_bbt[i].assign(static_cast<size_t>(m_bbt_pages) * S, 0xFF);
    } catch (const std::bad_alloc&) {
      Raise(EXC_PARAMETER, __LINE__, kFile, "Unable to allocate BBT table memory");
    }
  }
  // A repeated Initialize keeps the descriptor built the first time.
  if (!m_mark.Exists()) BuildDescriptor();
}

void BBMgr_Calvanti_NAND::BuildDescriptor() {
  m_mark.Create(m_flashapi_p, kMarkCodes, kFile);
  const uint32_t valid = SettingOrZero(m_flashapi_p, "Special BB Mark Valid");
  const uint32_t offset = SettingOrZero(m_flashapi_p, "Bad Block Marker Offset");
  const uint32_t masks = SettingOrZero(m_flashapi_p, "Bad Block Mark Masks");
  if (m_dev_word_size == 1) {
    m_mark.Set(0, BBMARK_CODE_LOW_ALL);
    if (m_page_size == 512) m_mark.Set(5, BBMARK_CODE_LOW_ALL);
    if (valid != 0) m_mark.Set(offset, BBMARK_CODE_LOW_ALL);
  } else if (m_dev_word_size == 2) {
    const bool small_page = m_page_size == 256;
    m_mark.Set(0, BBMARK_CODE_WORD_ALL);
    if (small_page) m_mark.Set(5, BBMARK_CODE_WORD_ALL);
    if (valid == 0) return;
    // If the masks give no code, the whole word is tested. The chosen code then also replaces the
    // one set above for word 0, and for word 5 on small pages.
    const uint16_t code = BBMarkMaskedCode(masks).value_or(BBMARK_CODE_WORD_ALL);
    m_mark.Set(offset, code);
    m_mark.Set(0, code);
    if (small_page) m_mark.Set(5, code);
  } else {
    Raise(EXC_PARAMETER, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  }
}

bool BBMgr_Calvanti_NAND::HasSpecialBBmark() {
  return true;
}

uint16_t* BBMgr_Calvanti_NAND::GetSpecialBBmark() {
  return m_mark.Codes();
}

bool BBMgr_Calvanti_NAND::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (!stop) {
    const uint32_t first = FirstTableLogical();
    // The table blocks end at logical I - M - 1, and I <= D was checked in Initialize, so the
    // second loop, which starts at D - M, cannot deselect them.
    for (uint32_t k = first; k < first + TABLE_COUNT; ++k) m_flashapi_p->SectorSelSet(1, k, true);
    for (uint32_t k = m_dev_blocks - m_blk_bad_max; k < m_dev_blocks; ++k) {
      m_flashapi_p->SectorSelSet(0, k, true);
      m_flashapi_p->SectorSelSet(1, k, false);
    }
    MapTableGenerate();
  }
  // The selection is applied on a stop as well, but the maps are then left as they were.
  m_flashapi_p->SectorSelApply();
  return stop;
}

void BBMgr_Calvanti_NAND::MapTableGenerate() {
  if (m_dev_blocks > kMaxBlocks) Raise(EXC_PARAMETER, __LINE__, kFile, "BBM table is larger than one block");
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    // UPDATE_BBT only clears bits, so without this refill the bad blocks of an earlier scan would
    // remain in the map.
    std::fill(m_bbm[i].begin(), m_bbm[i].end(), 0xFF);
    std::fill(m_bbt[i].begin(), m_bbt[i].end(), 0xFF);
    BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    const uint32_t n = list == nullptr ? 0 : std::min(m_bad_blk_cnt[i], m_bad_blk_list_cap);
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t e = list[j].block;
      UPDATE_BBT(e, m_bbt[i].data());
      list[j].repl_block = NO_BLOCK;
      // Only blocks below the pool get a replacement; a bad block inside it is just passed over.
      // The list is ascending, so data-area entries come first and j counts them without gaps.
      // With D = 1024 and M = 20 the pool starts at 999; for bad blocks 10, 300 and 999, block 10
      // goes to 1000 and block 300 to 1001.
      if (e + 1 <= PoolStart()) {
        const uint32_t r = FindReplacement(e, j, i);
        list[j].repl_block = r;
        UPDATE_BBM(e, m_bbm[i].data(), r);
      }
    }
  }
  ComposeTablePages();
}

uint32_t BBMgr_Calvanti_NAND::FindReplacement(uint32_t, uint32_t index, int dut) {
  // The pool has M + 5 blocks. While a socket lists at most M bad ones, at least five good blocks
  // remain above the last replacement, so the table blocks counted down from the top never meet
  // it. An exhausted pool yields NO_BLOCK, which UPDATE_BBM refuses.
  return BBListWalk::Of(*this, dut).NthGoodUp(PoolStart(), index, m_dev_blocks);
}

void BBMgr_Calvanti_NAND::UPDATE_BBT(uint32_t block, uint8_t* bbt) {
  const uint32_t B = m_page_size * m_dev_word_size;
  const uint32_t page = block / (4 * B);
  if (page >= m_bbt_pages) Raise(EXC_PARAMETER, __LINE__, kFile, "Bad BBT table");
  uint8_t* main = bbt + static_cast<size_t>(page) * m_page_sz_bytes;
  // On an 8-bit device block 13 is byte 3, pair 1, so 0xFF becomes 0xF3. On a 16-bit device it is
  // pair 5 of the word at byte 2, so 0xFFFF becomes 0xF3FF.
  const uint32_t byte = (block / 4) % B;
  if (m_dev_word_size == 1) {
    main[byte] = static_cast<uint8_t>(main[byte] & ~(3u << (2 * (block % 4))));
  } else {
    uint8_t* word = main + 2 * (byte / 2);
    const uint16_t v = plat::LoadBe16(word);
    plat::StoreBe16(word, static_cast<uint16_t>(v & ~(3u << (2 * (block % 8)))));
  }
}

uint16_t BBMgr_Calvanti_NAND::UPDATE_BBM(uint32_t block, uint8_t* bbm, uint32_t replacement) {
  const uint32_t per_page = m_page_size * m_dev_word_size / 2;
  const uint32_t page = block / per_page;
  // A replacement below the pool start would wrap in the subtraction that follows, so it is
  // refused along with NO_BLOCK.
  if (page >= m_bbm_pages || replacement == NO_BLOCK || replacement < PoolStart())
    Raise(EXC_PARAMETER, __LINE__, kFile, "Bad BBM table");
  const uint16_t entry = static_cast<uint16_t>(replacement - PoolStart());
  // Each entry takes two bytes, and pages are stepped with their spare bytes included. With 2048
  // main bytes a page holds 1,024 entries, so block 1500 is entry 476 of page 1, at byte 952.
  uint8_t* at = bbm + static_cast<size_t>(page) * m_page_sz_bytes + 2 * (block % per_page);
  if (m_dev_word_size == 1) {
    plat::StoreLe16(at, entry);
  } else {
    plat::StoreBe16(at, entry);
  }
  return entry;
}

void BBMgr_Calvanti_NAND::InsertTableMarker(uint32_t block, uint8_t* page) {
  const uint32_t t = block - FirstTableLogical();
  const uint32_t B = m_page_size * m_dev_word_size;
  if (B + kMarkerSpareByte < m_page_sz_bytes) {
    page[B + kMarkerSpareByte] = 0x00;
    // Where the byte lies in a mark word the descriptor reads, the table block would read as bad
    // (and the page would be refused as carrying a mark): it stays blank there.
    PageWords words(page + B, m_page_sz_bytes - B, m_dev_word_size);
    if (m_mark.Exists() && BBMarkEvaluate(m_mark.Codes(), m_spare_size, words) != 0)
      page[B + kMarkerSpareByte] = 0xFF;
  }
  // The first test keeps the second one's subtraction from wrapping; the second drops the marker
  // when the spare area is shorter than it.
  if (m_page_sz_bytes < m_marker_len || m_page_sz_bytes - m_marker_len < B) return;  // not in the spare area
  std::memcpy(page + m_page_sz_bytes - m_marker_len, kMarkers[t], m_marker_len);
}

void BBMgr_Calvanti_NAND::InsertCodes(uint8_t* page) const {
  const uint32_t B = m_page_size * m_dev_word_size;
  const uint32_t spare = m_page_sz_bytes - B;
  const uint32_t sectors = B / kSector;
  uint8_t* sp = page + B;
  // Bytes past the spare area are dropped here, so small pages need no special case: a 16-byte
  // spare receives no code at all, since codes start at byte 40.
  auto put = [&](uint32_t at, uint8_t v) {
    if (at < spare) sp[at] = v;
  };
  if (m_dev_word_size == 1) {
    for (uint32_t s = 0; s < sectors; ++s) {
      uint8_t c[3];
      ECC_Hamming_3BYTE(page + kSector * s, c, 1);
      for (uint32_t k = 0; k < 3; ++k) put(kCodeSpareByte + 3 * s + k, c[k]);
    }
    return;
  }
  for (uint32_t s = 0; s < sectors; s += 2) {
    uint8_t a[3];
    ECC_Hamming_3BYTE(page + kSector * s, a, 2);
    // s moves in steps of two, so each pair owns six bytes: sectors 0 and 1 use 40..45, sectors 2
    // and 3 use 46..51.
    const uint32_t at = kCodeSpareByte + 3 * s;
    put(at, a[1]);
    put(at + 1, a[0]);
    put(at + 3, a[2]);
    if (s + 1 < sectors) {
      uint8_t c[3];
      ECC_Hamming_3BYTE(page + kSector * (s + 1), c, 2);
      put(at + 2, c[0]);
      put(at + 4, c[2]);
      put(at + 5, c[1]);
    }
  }
}

void BBMgr_Calvanti_NAND::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  const uint32_t first = FirstTableLogical();
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const BBListWalk walk = BBListWalk::Of(*this, i);
    if (logical < first) {
      const BB_LIST_ENTRY* e = walk.Find(logical);
      // A listed block here always lies below the pool start, because I <= D, so MapTableGenerate
      // has given it a replacement. Before that has run, repl_block is not yet valid for this
      // scheme.
      phys[i] = e != nullptr ? e->repl_block : logical;
    } else if (logical < first + TABLE_COUNT) {
      // With 1,024 blocks and block 1022 bad, the first table goes to 1023 and the second to 1021.
      // Sockets can therefore differ.
      phys[i] = walk.NthGoodDown(m_dev_blocks - 1, logical - first, 0);
    } else {
      phys[i] = NO_BLOCK;
    }
  }
}

uint32_t BBMgr_Calvanti_NAND::NumBlocksProgGet() {
  // With I = D = 1024 and M = 20 this gives 1004, just past the last table block at logical 1003.
  // For a smaller image the count may include logical blocks that BlockNumTranslate maps to
  // NO_BLOCK.
  return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

uint32_t BBMgr_Calvanti_NAND::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_Calvanti_NAND::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  const uint32_t first = FirstTableLogical();
  if (blk < first || blk >= first + TABLE_COUNT) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  if (page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  // Bad blocks differ between sockets, so each one gets its own page pointer.
  mode = DATA_MODE_PER_DUT;
  const std::vector<uint8_t>* pages = m_composed[blk - first].data();
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const size_t at = static_cast<size_t>(page) * m_page_sz_bytes;
    // The pointers lead into buffers owned by this object, and the next scan rewrites the composed
    // pages. Pages past the map share one blank buffer across sockets, so callers must not write
    // through them.
    data[i] = at < pages[i].size() ? const_cast<uint8_t*>(pages[i].data()) + at : m_blank_page.data();
  }
}

void BBMgr_Calvanti_NAND::ComposeTablePages() {
  const uint32_t B = m_page_size * m_dev_word_size;
  const uint32_t first = FirstTableLogical();
  for (uint32_t t = 0; t < TABLE_COUNT; ++t) {
    const bool bbm = t == TABLE_BBM0 || t == TABLE_BBM1;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
      std::vector<uint8_t>& out = m_composed[t][i];
      // The map is copied because several table blocks share it, and each copy receives its own
      // marker.
      out = bbm ? m_bbm[i] : m_bbt[i];
      const uint32_t pages = bbm ? m_bbm_pages : m_bbt_pages;
      for (uint32_t p = 0; p < pages; ++p) {
        uint8_t* page = out.data() + static_cast<size_t>(p) * m_page_sz_bytes;
        if (B >= kSector) InsertCodes(page);
        // The marker goes in after the codes, so it wins where the two overlap at the end of the
        // spare area. With 64 spare bytes and four sectors they do not meet: the codes end at byte
        // 51 and the marker starts at 60.
        if (p == 0) InsertTableMarker(first + t, page);
      }
    }
  }
}

BadBlockMgr* BBMgr_Calvanti_NAND::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Calvanti_NAND>(p);
}

BB_SCHEME_REGISTER(0xae, "Calvanti NAND", "..\\BBMgr_Calvanti_NAND", &BBMgr_Calvanti_NAND::Construct);
