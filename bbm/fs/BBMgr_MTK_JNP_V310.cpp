#include "bbm/fs/BBMgr_MTK_JNP_V310.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/fs/MtkV310Bch.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_JNP_V310";
constexpr const char* kImError = "IM File Error.\n";
constexpr uint32_t kBiOffset = 512;
constexpr uint32_t kFirstFs = 0x04, kUImage = 0x10, kNoMapFirstPage = 0x20, kMapPages = 0x41, kBImage = 0x80;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t CeilDiv(uint64_t a, uint64_t b) {
  return static_cast<uint32_t>((a + b - 1) / b);
}
}  // namespace

BBMgr_MTK_JNP_V310::BBMgr_MTK_JNP_V310(BB_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS) {}

BBMgr_MTK_JNP_V310::~BBMgr_MTK_JNP_V310() {
  fc_printf("BBMgr_MTK_JNP_V310: dtor\n");
}

BadBlockMgr* BBMgr_MTK_JNP_V310::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_JNP_V310>(p);
}

void BBMgr_MTK_JNP_V310::ImError(uint16_t line) const {
  Raise(EXC_PARAMETER, line, kFile, kImError);
}

// ---- Image access ----

void BBMgr_MTK_JNP_V310::GetImageData(uint32_t addr, uint8_t* buf, uint32_t len, bool page_wise) {
  const uint64_t limit = uint64_t{m_dev_blocks} * m_pages_per_blk * m_page_sz_bytes;
  // The stretch in image bytes: page-wise reads also pass the spare bytes of the pages crossed.
  uint64_t span = len;
  if (page_wise && len != 0) {
    const uint32_t in_page = addr % m_page_sz_bytes;
    if (in_page >= m_mainarea_sz_bytes) {
      span = limit + 1;  // an address inside a spare area is no main-area address
    } else {
      const uint64_t from_page = in_page + uint64_t{len};
      const uint64_t pages = (from_page + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
      span = (pages - 1) * m_page_sz_bytes + (from_page - (pages - 1) * m_mainarea_sz_bytes) - in_page;
    }
  }
  const bool odd = m_data_width == 16 && ((addr | len) & 1u) != 0;  // 16-bit words stay whole
  if (buf == nullptr || len == 0 || odd || addr >= limit || addr + span > limit ||
      addr + span > 0xFFFFFFFFull) {
    fc_printf("offset %d pbuf 0x%X size %d\n", static_cast<int>(addr),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(buf)), static_cast<int>(len));
    Raise(EXC_PARAMETER, __LINE__, kFile, "Invalid parameter for GetImageData.\n");
  }
  uint32_t done = 0;
  uint32_t at = addr;
  while (done < len) {
    uint32_t piece = len - done;
    if (page_wise) piece = std::min(piece, m_mainarea_sz_bytes - at % m_page_sz_bytes);
    void* src = nullptr;
    const uint32_t got = m_flashapi_p->ImageBufGet(at, &src, piece);
    if (got != piece || src == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Size unmatch.\n");
    std::memcpy(buf + done, src, piece);
    done += piece;
    at += piece;
    if (page_wise && at % m_page_sz_bytes == m_mainarea_sz_bytes) at += m_spare_sz_bytes;
  }
  // Addresses and lengths are even on 16-bit devices (checked above), so are the pieces.
  if (m_data_width == 16) SwapPairs(buf, len);
}

uint32_t BBMgr_MTK_JNP_V310::BlockAddr(uint32_t blk) const {
  const uint64_t at = uint64_t{blk} * m_pages_per_blk * m_page_sz_bytes;
  if (at > 0xFFFFFFFFull) ImError(__LINE__);  // beyond what the host's image addresses reach
  return static_cast<uint32_t>(at);
}

uint32_t BBMgr_MTK_JNP_V310::ImageLe32(uint32_t addr, bool page_wise) {
  uint8_t b[4];
  GetImageData(addr, b, 4, page_wise);
  return Le32(b);
}

void BBMgr_MTK_JNP_V310::SwapPairs(uint8_t* p, uint32_t n) const {
  for (uint32_t k = 0; k + 1 < n; k += 2) std::swap(p[k], p[k + 1]);
}

void BBMgr_MTK_JNP_V310::EnableBlocks(uint32_t first, uint32_t end, bool on) {
  for (uint32_t b = first; b < end; ++b) m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, on);
}

// ---- Initialize ----

void BBMgr_MTK_JNP_V310::Initialize() {
  BBMgr_Qualcomm::Initialize();
  for (auto& m : m_check) m.assign(m_dev_blocks, 0);
  if (m_mainarea_sz_bytes < 512 || m_mainarea_sz_bytes % 512 != 0 ||
      m_spare_sz_bytes != m_mainarea_sz_bytes / 32 || m_blk_bad_max >= m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "IM File is unmatch with device");
  EnableBlocks(0, NumBlocksProgGet(), false);

  uint8_t h[kHeaderBytes];
  GetImageData(0, h, kHeaderBytes, true);
  const uint32_t page_size = h[0] | h[1] << 8;
  const uint32_t block_kib = h[2] | h[3] << 8;
  const uint32_t io_width = h[8];
  const uint32_t features = h[9] | h[10] << 8 | h[11] << 16;
  const uint32_t fdm = h[12] | h[13] << 8;
  const uint32_t ecc = h[14] | h[15] << 8;
  const uint32_t imex = Le32(h + 16);
  if (features != 0 || fdm != 0x500 || ecc != 3 || imex != 1) {
    fc_printf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n", features,
              fdm, ecc, imex);
    Raise(EXC_PARAMETER, __LINE__, kFile, "IM File is not supported");
  }
  if (block_kib != (m_pages_per_blk * m_mainarea_sz_bytes) >> 10 || page_size != m_mainarea_sz_bytes ||
      io_width != m_data_width) {
    fc_printf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n", block_kib,
              page_size, io_width);
    Raise(EXC_PARAMETER, __LINE__, kFile, "IM File is unmatch with device");
  }
  m_boot_addr = Le32(h + 32);
  m_image_addr = Le32(h + 36);
  m_ctrl_addr = Le32(h + 40);
  const uint32_t boots = h[44] | h[45] << 8;
  const uint32_t entries = h[46] | h[47] << 8;
  // Each table is bounded by the page it ends up in and by the device.
  if (boots > (m_mainarea_sz_bytes - 16) / 20 + 1 || entries > m_dev_blocks) ImError(__LINE__);

  auto read_table = [&](uint32_t addr, uint32_t n, std::vector<IM_REGION_S>& out) {
    std::vector<uint8_t> t(static_cast<size_t>(n) * kEntryBytes);
    GetImageData(addr, t.data(), static_cast<uint32_t>(t.size()), true);
    out.assign(n, IM_REGION_S{});
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = t.data() + static_cast<size_t>(i) * kEntryBytes;
      out[i] = {Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)};
    }
  };
  read_table(m_boot_addr, boots, m_boot);
  read_table(m_image_addr, entries, m_image);
  m_codeImageCnt = entries;
  for (uint32_t i = 0; i < entries; ++i) {
    if ((m_image[i].flags & kFirstFs) != 0) {
      m_codeImageCnt = i;
      break;
    }
  }
  m_fsImageCnt = entries - m_codeImageCnt;
  fc_printf("BBMgr_MTK_JNP_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d\n",
            static_cast<int>(m_codeImageCnt), static_cast<int>(m_fsImageCnt));
  if (m_codeImageCnt > kMaxCodeImages) ImError(__LINE__);

  const uint32_t n = ImageLe32(m_ctrl_addr, true);
  if (n > m_dev_blocks) ImError(__LINE__);
  m_ctrl.assign(n, 0);
  {
    // An empty list is read like an empty table: GetImageData refuses it.
    std::vector<uint8_t> t(static_cast<size_t>(n) * 4 + 1);
    GetImageData(m_ctrl_addr + 4, t.data(), n * 4, true);
    for (uint32_t i = 0; i < n; ++i) {
      m_ctrl[i] = Le32(t.data() + 4 * static_cast<size_t>(i));
      if (m_ctrl[i] >= m_dev_blocks) ImError(__LINE__);
    }
  }

  m_u_image = -1;
  m_b_image_last = false;
  if (m_codeImageCnt != 0) InitCodeData();
  m_fs.clear();
  if (m_fsImageCnt != 0) InitFsData();

  // Every boot region and code image lies in the programmed blocks, off the re-mark block.
  auto inside = [&](const IM_REGION_S& r) {
    return r.count == 0 || (r.first != 0 && uint64_t{r.first} + r.count <= NumBlocksProgGet());
  };
  for (const IM_REGION_S& r : m_boot)
    if (!inside(r)) ImError(__LINE__);
  for (uint32_t k = 0; k < m_codeImageCnt; ++k)
    if (!inside(m_image[k])) ImError(__LINE__);
  // No two entries share a logical block: each block has one place per socket.
  std::vector<uint8_t> taken(NumBlocksProgGet(), 0);
  auto claim = [&](uint32_t first, uint32_t end) {
    for (uint32_t b = first; b < end; ++b) {
      if (taken[b] != 0) ImError(__LINE__);
      taken[b] = 1;
    }
  };
  for (const IM_REGION_S& r : m_boot) claim(r.first, r.first + r.count);
  for (const IM_REGION_S& r : m_image) claim(r.first, r.first + r.count);

  if (!m_page_p.Obtain(m_flashapi_p, m_page_sz_bytes, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, kFile, "Malloc is not successful.");
  m_common.assign(m_page_sz_bytes, 0xFF);
  m_work.assign(m_page_sz_bytes, 0xFF);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_map[d].assign(m_dev_blocks, NO_BLOCK);
    m_used[d].assign(m_dev_blocks, 0);
    m_fs_bytes[d].assign(m_dev_blocks, 0);
    m_boot_remap[d].assign(m_boot.size(), {0, 0, 0});
    m_code_remap[d].assign(m_codeImageCnt, {0, 0, 0});
    m_code_reserve_end[d] = 0;
    m_ctrl_cursor[d] = 0;
    m_region_buf[d].assign(m_fs.size(), {});
  }

  for (const IM_REGION_S& r : m_boot) EnableBlocks(r.first, r.first + r.count, true);
  for (uint32_t k = 0; k < m_codeImageCnt; ++k)
    EnableBlocks(m_image[k].first, m_image[k].first + m_image[k].count, true);
  for (const FS_REGION_S& r : m_fs) EnableBlocks(r.data_first, r.end, true);
  m_flashapi_p->SectorSelApply();  // the selection as the IM file makes it
  if (m_flashapi_p->SectorSelGet(SECT_SEL_PROGRAM, 0))
    Raise(EXC_PARAMETER, __LINE__, kFile, "DummyBlk shouldn't be programmed!");
  EnableBlocks(0, 1, true);
  m_flashapi_p->SectorSelApply();

  const char* text = nullptr;
  if (m_flashapi_p->SFStringGet("MTK: Rmark pattern", &text) && text != nullptr) m_remark = text;
  m_remark = m_remark.substr(0, std::min<size_t>(m_remark.size(), kBiOffset));
  fc_printf("MTK: Rmark pattern: %s\n", m_remark.c_str());
  uint32_t bi = m_remark_bi;
  if (m_flashapi_p->SFValueGet("MTK: Rmark pattern BI", &bi)) m_remark_bi = static_cast<uint16_t>(bi);
  fc_printf("MTK: Rmark pattern BI: 0x%X\n", static_cast<unsigned>(m_remark_bi));
}

void BBMgr_MTK_JNP_V310::InitCodeData() {
  const uint32_t last = m_codeImageCnt - 1;
  m_b_image_last = (m_image[last].flags & kBImage) != 0;
  for (uint32_t k = 0; k < m_codeImageCnt; ++k) {
    if ((m_image[k].flags & kBImage) != 0 && k != last)
      Raise(EXC_PARAMETER, __LINE__, kFile, "B-Image is not the last code image");
    if ((m_image[k].flags & kUImage) != 0) {
      if (!m_b_image_last) Raise(EXC_PARAMETER, __LINE__, kFile, "U-Image is not the last code image");
      m_u_image = static_cast<int32_t>(k);
    }
  }
  if (uint64_t{m_image[0].first} >= m_dev_blocks) ImError(__LINE__);
  m_normalCBRBlockCount = ImageLe32(BlockAddr(m_image[0].first) + 20, true);
  fc_printf("BBMgr_MTK_JNP_V310::InitCodeData() m_normalCBRBlockCount %d\n",
            static_cast<int>(m_normalCBRBlockCount));
  if (m_normalCBRBlockCount > m_ctrl.size()) ImError(__LINE__);
  m_code_reserve = m_image[0].count;
  m_image[0].count = 2 * m_normalCBRBlockCount;
  if (m_image[0].count == 0 || m_code_reserve == 0)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Invalid mImage[0] blocks");
}

void BBMgr_MTK_JNP_V310::InitFsData() {
  if (m_fsImageCnt == 0) Raise(EXC_PARAMETER, __LINE__, kFile, "There is no need to make FS.\n");
  const uint32_t block_main = m_pages_per_blk * m_mainarea_sz_bytes;
  const uint32_t block_bytes = m_pages_per_blk * m_page_sz_bytes;
  for (uint32_t i = m_codeImageCnt; i < m_image.size(); ++i) {
    const IM_REGION_S& img = m_image[i];
    const uint64_t img_end = uint64_t{img.first} + img.count;
    if (img_end > NumBlocksProgGet() || img.first == 0) ImError(__LINE__);
    uint32_t blk = img.first;
    while (blk < img_end) {
      FS_REGION_S r;
      r.image = i;
      r.first = blk;
      uint8_t h[kRegionHeaderBytes];
      GetImageData(BlockAddr(blk), h, kRegionHeaderBytes, false);
      for (uint32_t w = 0; w < 12; ++w) r.word[w] = Le32(h + 4 * w);
      const uint32_t lead = r.word[0], counters = r.word[1], list = r.word[2], extra = r.word[3],
                     bytes = r.word[7];
      // The header and its list sit in the lead blocks; the counters and positions in the data.
      if (lead == 0 || lead > img.count || extra > img.count || bytes > uint64_t{img.count} * block_main ||
          kRegionHeaderBytes + uint64_t{list} * 4 > uint64_t{lead} * block_bytes ||
          uint64_t{counters} * 4 + uint64_t{list} * 2 > bytes)
        ImError(__LINE__);
      r.data_first = blk + lead;
      r.data_blocks = CeilDiv(bytes, block_main);
      const uint64_t span = uint64_t{lead} + r.data_blocks + extra;
      if (span == 0 || blk + span > img_end) ImError(__LINE__);
      r.end = static_cast<uint32_t>(blk + span);
      r.entries.assign(list, 0);
      if (list != 0) {
        std::vector<uint8_t> t(static_cast<size_t>(list) * 4);
        GetImageData(BlockAddr(blk) + kRegionHeaderBytes, t.data(), static_cast<uint32_t>(t.size()), false);
        for (uint32_t k = 0; k < list; ++k) {
          r.entries[k] = Le32(t.data() + 4 * static_cast<size_t>(k));
          if ((r.entries[k] & 0xFFFF) >= r.data_blocks) ImError(__LINE__);
        }
      }
      if (m_dev_blocks > 0x10000) ImError(__LINE__);  // positions are 16 bits
      m_fs.push_back(r);
      blk = r.end;
    }
  }
}

// ---- Block translation ----

uint32_t BBMgr_MTK_JNP_V310::NumBlocksProgGet() {
  return m_dev_blocks - m_blk_bad_max;
}

uint32_t BBMgr_MTK_JNP_V310::MapGet(int dut, uint32_t logical) const {
  if (logical >= m_map[dut].size()) return NO_BLOCK;
  return m_map[dut][logical];
}

void BBMgr_MTK_JNP_V310::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    phys[d] = MapGet(d, logical);
    if (phys[d] == NO_BLOCK) fc_printf("unused %d blk has called\n", static_cast<int>(logical));
  }
}

void BBMgr_MTK_JNP_V310::NewDevicesNotify() {
  BBMgr_Qualcomm::NewDevicesNotify();
  for (auto& m : m_map) std::fill(m.begin(), m.end(), NO_BLOCK);
}

// ---- Layout per DUT ----

bool BBMgr_MTK_JNP_V310::IsActive(int dut) const {
  return m_flashapi_p->SocketStateGet(
             static_cast<uint16_t>(SocketNumChange(static_cast<uint32_t>(dut) + 1))) == SKT_STATE_ACTIVE;
}

bool BBMgr_MTK_JNP_V310::FailDut(int dut) {
  m_flashapi_p->EvtLogPost(TextFormat("Not enough blocks on SKT %d \n",
                                      static_cast<int>(SocketNumChange(static_cast<uint32_t>(dut) + 1)))
                               .c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) == 0;
}

void BBMgr_MTK_JNP_V310::Assign(int dut, uint32_t logical, uint32_t phys) {
  m_map[dut][logical] = phys;
  m_used[dut][phys] = 1;
}

bool BBMgr_MTK_JNP_V310::BadBlockOverNum(int dut, const IM_REGION_S& r) const {
  if (r.max_bad == 0) return false;
  uint32_t n = 0;
  for (uint64_t b = r.first; b < uint64_t{r.first} + r.count && b < m_dev_blocks; ++b)
    n += m_used[dut][b] != 0;
  return n > r.max_bad;
}

bool BBMgr_MTK_JNP_V310::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  if (m_map[0].empty()) return false;  // not initialised
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    std::fill(m_map[d].begin(), m_map[d].end(), NO_BLOCK);
    std::fill(m_used[d].begin(), m_used[d].end(), 0);
    std::fill(m_fs_bytes[d].begin(), m_fs_bytes[d].end(), 0);
    if (!IsActive(d)) continue;
    const uint32_t listed = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    for (uint32_t k = 0; k < listed; ++k) {
      const uint32_t b = m_bad_blk_list_p[d][k].block;
      if (b < m_dev_blocks) m_used[d][b] = 1;
    }
    bool over = false;
    for (const IM_REGION_S& r : m_boot) over = over || BadBlockOverNum(d, r);
    for (uint32_t k = 0; k < m_codeImageCnt; ++k) over = over || BadBlockOverNum(d, m_image[k]);
    if (over) {
      std::fill(m_map[d].begin(), m_map[d].end(), NO_BLOCK);
      if (FailDut(d)) return true;
      continue;
    }
    bool ok = true;
    bool stop = false;
    for (bool (BBMgr_MTK_JNP_V310::*step)(int) :
         {&BBMgr_MTK_JNP_V310::MakeLastGoodBlockTable, &BBMgr_MTK_JNP_V310::MakeBootRemapTable,
          &BBMgr_MTK_JNP_V310::MakeCodeRemapTable, &BBMgr_MTK_JNP_V310::MakeFsRemapTable}) {
      if (!(this->*step)(d)) {
        ok = false;
        stop = FailDut(d);
        break;
      }
    }
    if (!ok) std::fill(m_map[d].begin(), m_map[d].end(), NO_BLOCK);
    if (stop) return true;
  }
  return false;
}

bool BBMgr_MTK_JNP_V310::MakeLastGoodBlockTable(int dut) {
  for (uint32_t b = m_dev_blocks; b-- > 0;) {
    if (m_used[dut][b] != 0) continue;
    Assign(dut, 0, b);
    return true;
  }
  return false;
}

bool BBMgr_MTK_JNP_V310::MakeBootRemapTable(int dut) {
  uint32_t up = 0;
  uint32_t cursor = 0;
  for (size_t j = 0; j < m_boot.size(); ++j) {
    const IM_REGION_S& r = m_boot[j];
    uint32_t lo = NO_BLOCK, hi = 0;
    for (uint32_t l = r.first; l < r.first + r.count; ++l) {
      uint32_t p = NO_BLOCK;
      if (j == 0) {
        while (up < m_dev_blocks && m_used[dut][up] != 0) ++up;
        if (up < m_dev_blocks) p = up++;
      } else {
        p = TakeListed(dut, cursor);
      }
      if (p == NO_BLOCK) return false;
      Assign(dut, l, p);
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
    if (r.count != 0)
      m_boot_remap[dut][j] = {lo * m_pages_per_blk, (hi + 1) * m_pages_per_blk,
                              (hi + 1) * m_pages_per_blk - 1};
  }
  m_ctrl_cursor[dut] = cursor;  // the code images continue from here
  return true;
}

uint32_t BBMgr_MTK_JNP_V310::TakeListed(int dut, uint32_t& cursor) {
  while (cursor < m_ctrl.size()) {
    const uint32_t b = m_ctrl[cursor++];
    if (m_used[dut][b] == 0) return b;
  }
  return NO_BLOCK;
}

bool BBMgr_MTK_JNP_V310::MakeCodeRemapTable(int dut) {
  if (m_codeImageCnt == 0) return true;
  uint32_t cursor = m_ctrl_cursor[dut];
  const uint32_t first_index = cursor;
  for (uint32_t k = 0; k < m_codeImageCnt; ++k) {
    const IM_REGION_S& r = m_image[k];
    uint32_t lo = NO_BLOCK, hi = 0;
    for (uint32_t l = r.first; l < r.first + r.count; ++l) {
      const uint32_t p = TakeListed(dut, cursor);
      if (p == NO_BLOCK) return false;
      Assign(dut, l, p);
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
    if (r.count != 0)
      m_code_remap[dut][k] = {lo * m_pages_per_blk, (hi + 1) * m_pages_per_blk - 1,
                              (hi + 1) * m_pages_per_blk};
    if (k == 0) {
      // Image 0's reserve: control-list entries from its first one; the next image follows them.
      const uint64_t reserve_last = uint64_t{first_index} + m_code_reserve - 1;
      if (reserve_last >= m_ctrl.size()) return false;
      m_code_reserve_end[dut] = m_ctrl[reserve_last] * m_pages_per_blk;
      cursor = std::max<uint32_t>(cursor, static_cast<uint32_t>(reserve_last + 1));
      for (uint32_t i = first_index; i <= reserve_last; ++i) m_used[dut][m_ctrl[i]] = 1;
    }
  }
  return true;
}

bool BBMgr_MTK_JNP_V310::MakeFsRemapTable(int dut) {
  const uint32_t block_main = m_pages_per_blk * m_mainarea_sz_bytes;
  for (size_t ri = 0; ri < m_fs.size(); ++ri) {
    const FS_REGION_S& r = m_fs[ri];
    const uint32_t pages = CeilDiv(r.word[7], m_mainarea_sz_bytes);
    std::vector<uint8_t>& buf = m_region_buf[dut][ri];
    buf.assign(static_cast<size_t>(pages) * m_page_sz_bytes, 0xFF);
    GetImageData(BlockAddr(r.data_first), buf.data(), static_cast<uint32_t>(buf.size()), false);
    // Home blocks first, then replacements from the reserve blocks in ascending order.
    std::vector<uint32_t> phys(r.data_blocks, NO_BLOCK);
    uint32_t spare = r.data_first + r.data_blocks;
    for (uint32_t j = 0; j < r.data_blocks; ++j) {
      const uint32_t home = r.data_first + j;
      if (m_used[dut][home] == 0) {
        phys[j] = home;
      } else {
        while (spare < r.end && m_used[dut][spare] != 0) ++spare;
        if (spare >= r.end) return false;
        phys[j] = spare++;
      }
      Assign(dut, home, phys[j]);
      m_fs_bytes[dut][home] = std::min(block_main, r.word[7] - j * block_main);
    }
    // The region data in main-area offsets: counters, then the positions.
    auto at = [&](uint32_t off) {
      return buf.data() + static_cast<size_t>(off / m_mainarea_sz_bytes) * m_page_sz_bytes +
             off % m_mainarea_sz_bytes;
    };
    for (uint32_t c = 0; c < r.word[1]; ++c) {
      uint8_t v[4];
      PutLe32(v, r.word[5]);
      for (uint32_t k = 0; k < 4; ++k) *at(4 * c + k) = v[k];
    }
    for (uint32_t k = 0; k < r.entries.size(); ++k) {
      uint8_t v[2];
      PutLe16(v, phys[r.entries[k] & 0xFFFF]);
      const uint32_t off = 4 * r.word[1] + 2 * k;
      *at(off) = v[0];
      *at(off + 1) = v[1];
    }
    if (m_data_width == 16) SwapPairs(buf.data(), static_cast<uint32_t>(buf.size()));  // back to image order
  }
  return true;
}

// ---- Pages ----

int32_t BBMgr_MTK_JNP_V310::RegionOf(uint32_t blk) const {
  for (size_t i = 0; i < m_fs.size(); ++i)
    if (blk >= m_fs[i].data_first && blk < m_fs[i].data_first + m_fs[i].data_blocks)
      return static_cast<int32_t>(i);
  return -1;
}

void BBMgr_MTK_JNP_V310::ConvertFormat(uint8_t* dst, const uint8_t* page) const {
  const uint32_t units = m_page_sz_bytes / mtk_v310::kUnitBytes;
  for (uint32_t u = 0; u < units; ++u) {
    std::memcpy(dst + mtk_v310::kUnitBytes * u, page + 512 * u, 512);
    std::memcpy(dst + mtk_v310::kUnitBytes * u + 512, page + m_mainarea_sz_bytes + 16 * u, 16);
  }
}

void BBMgr_MTK_JNP_V310::BuildSpacePage(int dut, uint8_t* p) const {
  uint32_t w[68];
  for (uint32_t i = 0; i < 68; ++i) w[i] = Le32(p + 4 * i);
  const auto& cr = m_code_remap[dut];
  const uint32_t ppb = m_pages_per_blk;
  w[32] = w[33] = w[34] = w[35] = NO_BLOCK;
  if (m_u_image >= 0) {
    w[32] = cr[m_u_image][0] / ppb;
    w[33] = cr[m_u_image][1] / ppb;
  }
  if (m_b_image_last) {
    w[34] = cr[m_codeImageCnt - 1][0] / ppb;
    w[35] = cr[m_codeImageCnt - 1][1] / ppb;
  }
  uint32_t sum = w[0] + w[1] + w[32] + w[33] + w[34] + w[35] + w[66];
  for (uint32_t k = 1; k <= 20; ++k) {
    const uint32_t at = k <= 10 ? 2 + 3 * (k - 1) : 6 + 3 * (k - 1);
    const bool listed = k < m_codeImageCnt && (m_image[k].flags & (kUImage | kBImage)) == 0;
    w[at] = listed ? cr[k][0] / ppb : 0;
    w[at + 1] = listed ? cr[k][1] / ppb : 0;
    w[at + 2] = w[at + 1];  // no reserve for the images after image 0
    sum += w[at] + w[at + 1] + w[at + 2];
  }
  w[67] = sum;
  for (uint32_t i = 0; i < 68; ++i) PutLe32(p + 4 * i, w[i]);
}

bool BBMgr_MTK_JNP_V310::BuildPage(int dut, uint32_t blk, uint32_t page, const uint8_t* img, uint8_t* out) {
  const uint32_t main = m_mainarea_sz_bytes;
  auto stream = [&](const uint8_t* src) {
    std::memcpy(out, src, m_page_sz_bytes);
    if (m_data_width == 16) SwapPairs(out, m_page_sz_bytes);
  };
  if (!m_boot.empty() && m_boot[0].count != 0 && blk == m_boot[0].first && page == 1) {
    stream(img);
    const auto& br = m_boot_remap[dut];
    if (br.size() > 1) PutLe32(out + 12, br[1][0]);
    PutLe32(out + 16, br.back()[1]);
    for (size_t j = 1; j < br.size(); ++j) {
      PutLe32(out + 8 + 20 * j, br[j][0]);
      PutLe32(out + 12 + 20 * j, br[j][1]);
    }
    return true;
  }
  if (m_codeImageCnt != 0 && blk == m_image[0].first) {
    const auto& cr = m_code_remap[dut];
    if (page == 0) {
      stream(img);
      PutLe32(out + 64, cr[0][0]);
      return true;
    }
    if (page == 2) {
      stream(img);
      PutLe32(out + 20, cr[0][1]);
      PutLe32(out + 24, cr[0][0]);
      PutLe32(out + 28, m_code_reserve_end[dut]);
      const uint32_t end = m_b_image_last ? m_codeImageCnt - 1 : m_codeImageCnt;
      for (uint32_t k = 1; k < end; ++k) {
        if ((m_image[k].flags & kUImage) != 0) continue;
        PutLe32(out + 36 + 16 * k, cr[k][0]);
        PutLe32(out + 40 + 16 * k, cr[k][1]);
      }
      return true;
    }
    if (page == 3) {
      stream(img);
      BuildSpacePage(dut, out);
      return true;
    }
    return false;
  }
  for (uint32_t k = 1; k < m_codeImageCnt; ++k) {
    const IM_REGION_S& r = m_image[k];
    if (blk != r.first || (r.flags & kMapPages) == 0) continue;
    const bool skip0 = (r.flags & kNoMapFirstPage) != 0;
    if (skip0 && page == 0) return false;
    const uint32_t per_page = main / 4;
    const uint64_t first = uint64_t{skip0 ? page - 1 : page} * per_page;
    if (first + 1 >= r.count) return false;
    stream(img);
    for (uint64_t e = first; e < first + per_page && e + 1 < r.count; ++e)
      PutLe32(out + 4 * (e - first), MapGet(dut, r.first + 1 + static_cast<uint32_t>(e)) * m_pages_per_blk);
    return true;
  }
  const uint32_t bytes = blk < m_fs_bytes[dut].size() ? m_fs_bytes[dut][blk] : 0;
  if (page < CeilDiv(bytes, main)) {
    const int32_t ri = RegionOf(blk);
    if (ri < 0 || m_region_buf[dut][ri].empty())
      Raise(EXC_PARAMETER, __LINE__, kFile, "Algo logic error!.\n");
    fc_printf("PageDataGet disk %d region %d\n", dut, static_cast<int>(ri));
    const size_t at =
        (static_cast<size_t>(blk - m_fs[ri].data_first) * m_pages_per_blk + page) * m_page_sz_bytes;
    stream(m_region_buf[dut][ri].data() + at);
    return true;
  }
  return false;
}

void BBMgr_MTK_JNP_V310::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& ipi) {
  BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, ipi);
  const uint8_t* img = data[0];
  mode = DATA_MODE_COMMON;
  if (!m_page_p.Held() || img == nullptr || blk >= m_dev_blocks) return;
  ConvertFormat(m_common.data(), img);
  uint8_t* out[4] = {};
  bool per_dut = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (blk == 0) {
      // The re-mark block: erased but for the text and the indicator of page 0.
      std::memset(m_page_p[d], 0xFF, m_page_sz_bytes);
      if (page == 0) {
        std::memcpy(m_page_p[d], m_remark.data(), m_remark.size());
        PutLe16(m_page_p[d] + kBiOffset, m_remark_bi);
        if (m_data_width == 16) SwapPairs(m_page_p[d], m_page_sz_bytes);
      }
      out[d] = m_page_p[d];
      per_dut = true;
      continue;
    }
    if (MapGet(d, blk) == NO_BLOCK || !BuildPage(d, blk, page, img, m_work.data())) {
      out[d] = m_common.data();
      continue;
    }
    // Patched in stream order: sector layout, the code of every unit, back to image order.
    ConvertFormat(m_page_p[d], m_work.data());
    for (uint32_t u = 0; u < m_page_sz_bytes / mtk_v310::kUnitBytes; ++u)
      mtk_v310::make_ecc_512_4bit_v31(m_page_p[d] + mtk_v310::kUnitBytes * u);
    if (m_data_width == 16) SwapPairs(m_page_p[d], m_page_sz_bytes);
    out[d] = m_page_p[d];
    per_dut = true;
  }
  if (per_dut) mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = out[d];
}

// ---- Power-up read-back ----

int BBMgr_MTK_JNP_V310::BB_QueryStyle() {
  return BBMARK_PAGECHECK;
}

int BBMgr_MTK_JNP_V310::BB_MarkGetNumPages(int) {
  return 2;
}

int BBMgr_MTK_JNP_V310::BB_MarkQueryPage(int j, int, int& page, uint16_t* expect, uint16_t* mask) {
  page = 0;
  const uint16_t bi = j == 0 ? 0xFFFF : m_remark_bi;
  if (m_data_width == 8) {
    expect[kBiOffset] = bi & 0xFF;
    expect[kBiOffset + 1] = bi >> 8;
    mask[kBiOffset] = mask[kBiOffset + 1] = 0xFF00;
  } else if (m_data_width == 16) {
    expect[kBiOffset / 2] = bi;
    mask[kBiOffset / 2] = 0;
  } else {
    Raise(EXC_PARAMETER, __LINE__, kFile, "Unsupported data width");
  }
  return 0;
}

uint16_t BBMgr_MTK_JNP_V310::BB_MarkAnalyzePageResult(int j, int blk, uint16_t* result) {
  if (j < 0 || j > 1 || blk < 0 || static_cast<uint32_t>(blk) >= m_check[0].size())
    Raise(EXC_PARAMETER, __LINE__, kFile, "Parament Error");
  // A DUT holds the indicator only when both of its bytes match (as the 16-bit word compare does):
  // a one-byte mark in byte 512 is not taken for an erased or re-marked block.
  const uint16_t r = m_data_width == 8 ? (result[kBiOffset] | result[kBiOffset + 1]) : result[kBiOffset / 2];
  m_check[j][blk] = static_cast<uint8_t>(r & 0x0F);
  return static_cast<uint16_t>(r & 0x0F);
}

bool BBMgr_MTK_JNP_V310::BB_GetBadBlockInfo(uint8_t* map) {
  if (m_check[0].empty()) return false;
  uint8_t fresh = 0, remarked = 0;
  bool failed = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint8_t bit = static_cast<uint8_t>(1u << d);
    if (!IsActive(d)) {
      fc_printf("Socket %d is not active !\n",
                static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)));
      continue;
    }
    uint32_t neither = 0;
    bool decided = false;
    for (uint32_t b = m_dev_blocks; b-- > 0 && neither <= m_blk_bad_max;) {
      if ((m_check[0][b] & bit) == 0) {
        fresh |= bit;
        decided = true;
        break;
      }
      if ((m_check[1][b] & bit) == 0) {
        remarked |= bit;
        m_check[0][b] &= static_cast<uint8_t>(~bit);  // the re-mark block is good
        decided = true;
        break;
      }
      ++neither;
    }
    if (!decided) {
      m_flashapi_p->EvtLogPost(
          TextFormat("BBMgr_MTK_JNP_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x%X on socket %d\n",
                     static_cast<unsigned>(m_remark_bi),
                     static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)))
              .c_str());
      failed = true;
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, bit, 0, 1) == 0) return false;
    }
  }
  if (fresh != 0 && remarked != 0) {
    m_flashapi_p->EvtLogPost(TextFormat("BYTE %d will to disable re-program ones\n", remarked).c_str());
    m_flashapi_p->SocketFailReport(AlgorithmTypes::PROGRAM, remarked, 0, 1);
  }
  if (failed || fresh != 0) return false;
  for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = m_check[0][b];
  return true;
}

BB_SCHEME_REGISTER(0xe8, "MTK JNP/QA7/RB3 Style V310", kFile, &BBMgr_MTK_JNP_V310::Construct);
