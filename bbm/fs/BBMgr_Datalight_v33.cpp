#include "bbm/fs/BBMgr_Datalight_v33.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Crc.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v33";
}

void FlashFxBbmHeader::Write(uint8_t* out, uint32_t serial, uint32_t pages, uint32_t main_bytes,
                             uint32_t dev_blocks, uint32_t q, uint32_t next_header,
                             const std::vector<uint32_t>& entries) {
  const uint32_t len = Length(q);
  std::memset(out, 0xFF, len);
  std::memcpy(out, "dBBM5.00", 8);
  plat::StoreLe32(out + 8, serial);
  plat::StoreLe32(out + 12, 12);
  plat::StoreLe16(out + 16, static_cast<uint16_t>(pages));
  uint8_t shift = 1;
  while ((1u << shift) < main_bytes && shift < 31) ++shift;
  out[18] = shift;
  out[19] = 0;
  plat::StoreLe16(out + 20, static_cast<uint16_t>(q));
  plat::StoreLe16(out + 22, 0);
  plat::StoreLe32(out + 24, dev_blocks - q);
  plat::StoreLe32(out + 28, q);
  plat::StoreLe32(out + 32, 1);
  out[36] = static_cast<uint8_t>(next_header);
  out[37] = static_cast<uint8_t>(next_header >> 8);
  out[38] = static_cast<uint8_t>(next_header >> 16);
  out[39] = 0;
  plat::StoreLe32(out + 40, 0);
  plat::StoreLe32(out + 44, 0);
  for (uint32_t n = 1; n <= q && n <= entries.size(); ++n) plat::StoreLe32(out + 44 + 4 * n, entries[n - 1]);
  static const ecc::Crc crc(ecc::kCrc32IsoHdlc);
  plat::StoreLe32(out + 44, crc.Compute(out, len));
}

BBMgrDatalight_v33::BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
  fc_printf("BBMgrDatalight_v33: dtor\n");
}

const char* BBMgrDatalight_v33::FileName() const {
  return kFile;
}

void BBMgrDatalight_v33::Initialize() {
  const uint32_t n = m_dev_blocks;
  uint32_t r = DefaultMax();
  uint32_t v = 0;
  const uint32_t block_bytes = m_mainarea_sz_bytes * m_pages_per_blk;
  if (m_flashapi_p->SFValueGet("BB: max allowed", &v) && v < n && v + 2 < n &&
      FlashFxBbmHeader::Length(v + 2) <= block_bytes)
    r = v;
  m_blk_bad_max = r;
  m_ReservedAreaBlocks = r + 2;
  fc_printf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", m_blk_bad_max, m_ReservedAreaBlocks);
  m_serial = 0;
  m_flashapi_p->SFValueGet("Serial Number", &m_serial);
  fc_printf("Serial Number = 0x%X\n", m_serial);
  ReadEarlySettings();

  BadBlockMgr::Initialize();
  if (m_img_blocks < 2 || m_img_blocks > n)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Image blocks leave no room for the bad block header.");
  if (m_ReservedAreaBlocks >= n || FlashFxBbmHeader::Length(m_ReservedAreaBlocks) > block_bytes)
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Bad block header does not fit the device.");
  m_header_len = FlashFxBbmHeader::Length(m_ReservedAreaBlocks);
  m_header_blk = HeaderLogical();
  if (!m_header_p.Obtain(m_flashapi_p, m_header_len + PageBytes(), 0xFF) ||
      !m_page_p.Obtain(m_flashapi_p, PageBytes(), 0xFF))
    Raise(EXC_PARAMETER, __LINE__, FileName(), "NO enough memory gotten\n");

  if (m_img_blocks < n)
    m_flashapi_p->EvtLogPost(
        TextFormat(
            "WARNNING!!!!Only #%u blocks had been supported by the algo while this chips has #%u blocks, "
            "Please note the block#%uth within your data file have to be empty, otherwise this BBM "
            "CANNOT work properly!\n",
            m_img_blocks, n, m_header_blk)
            .c_str());
  const uint32_t q = m_ReservedAreaBlocks;
  m_flashapi_p->EvtLogPost(
      TextFormat("Please note the blocks from #%u to #%u of data file will be truncated as "
                 "this is bad block reserved area!\n",
                 n - q, n - 1)
          .c_str());
  for (uint32_t i = 0; i < q; ++i) {
    const uint32_t b = n - 1 - i;
    if (b < m_img_blocks && b != m_header_blk) m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  }
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_header_blk, true);
  m_flashapi_p->SectorSelApply();
  m_flashapi_p->EvtLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

void BBMgrDatalight_v33::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (logical == m_header_blk) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_no_header[d] ? NO_BLOCK : m_HeaderPhyBlock[d];
    fc_printf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", phys[0], phys[1],
              phys[2], phys[3]);
    return;
  }
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    phys[d] = logical;
    const uint32_t cnt = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    for (uint32_t k = 0; k < cnt; ++k) {
      if (m_bad_blk_list_p[d][k].block == logical) {
        phys[d] = m_bad_blk_list_p[d][k].repl_block;
        break;
      }
    }
  }
}

void BBMgrDatalight_v33::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (!IsHeaderPage(blk, page)) return;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (m_no_header[d]) {
      data[d] = nullptr;
      continue;
    }
    std::memcpy(m_page_p[d], image, PageBytes());
    std::memcpy(m_page_p[d], m_header_p[d] + page * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
    data[d] = m_page_p[d];
  }
}

bool BBMgrDatalight_v33::BadBlocksReadNotify() {
  bool stop = BadBlockMgr::BadBlocksReadNotify();
  const uint32_t n = m_dev_blocks;
  const uint32_t r = m_blk_bad_max;
  const uint32_t q = m_ReservedAreaBlocks;
  for (int d = 0; d < MAX_SOCKET_NUM && !stop; ++d) {
    m_no_header[d] = false;
    // A socket that gets no header keeps no replacements either.
    const uint32_t listed = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    for (uint32_t k = 0; k < listed; ++k) m_bad_blk_list_p[d][k].repl_block = NO_BLOCK;
    auto fail = [&](const std::string& line) {
      m_flashapi_p->EvtLogPost(line.c_str());
      m_no_header[d] = true;
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
        stop = true;
    };
    uint32_t next = n - 1;
    while (next > n - r && IsListedBad(d, next)) --next;
    if (next <= n - r) {
      fail(TextFormat("FAILED to found m_HeaderPhyBlockNext at dut%d", d));
      continue;
    }
    uint32_t hdr = next - 1;
    while (hdr >= n - r && IsListedBad(d, hdr)) --hdr;
    if (hdr < n - r) {
      fail(TextFormat("FAILED to found m_HeaderPhyBlock at dut%d", d));
      continue;
    }
    m_HeaderPhyBlockNext[d] = next;
    m_HeaderPhyBlock[d] = hdr;
    const uint32_t cnt = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    uint32_t c = n - 1;
    bool short_of_blocks = false;
    for (uint32_t k = 0; k < cnt; ++k) {
      if (list[k].block >= n - q) {
        list[k].repl_block = list[k].block;
        continue;
      }
      while (c >= n - q && (c == hdr || c == next || IsListedBad(d, c))) --c;
      if (c < n - q) {
        short_of_blocks = true;
        break;
      }
      list[k].repl_block = c--;
    }
    if (short_of_blocks) {
      for (uint32_t k = 0; k < cnt; ++k) list[k].repl_block = NO_BLOCK;
      fail(TextFormat("Reserved block array too small, need:%u blocks on DUT%d \n", m_bad_blk_cnt[d], d + 1));
    }
  }
  if (stop) return true;
  BMPBufferGenerate();
  return false;
}

uint32_t BBMgrDatalight_v33::BMPBufferGenerate() {
  const uint32_t n = m_dev_blocks;
  const uint32_t q = m_ReservedAreaBlocks;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (m_header_p[d] == nullptr) Raise(EXC_PARAMETER, __LINE__, FileName(), "NO enough memory gotten\n");
    std::memset(m_header_p[d], 0xFF, m_header_len + PageBytes());
    if (m_no_header[d]) continue;
    std::vector<uint32_t> entries(q, 0xFFFFFFFFu);
    auto at = [&](uint32_t blk) -> uint32_t* {
      return blk >= n - q && blk < n ? &entries[n - 1 - blk] : nullptr;
    };
    const uint32_t cnt = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    for (uint32_t k = 0; k < cnt; ++k) {
      const BB_LIST_ENTRY& e = m_bad_blk_list_p[d][k];
      if (uint32_t* p = at(e.repl_block)) *p = e.repl_block == e.block ? e.block : e.block & 0x0FFFFFFFu;
    }
    for (uint32_t h : {m_HeaderPhyBlock[d], m_HeaderPhyBlockNext[d]})
      if (uint32_t* p = at(h)) *p = (h & 0x0FFFFFFFu) | FlashFxBbmHeader::kHeaderFlag;
    FlashFxBbmHeader::Write(m_header_p[d], m_serial, m_pages_per_blk, m_mainarea_sz_bytes, n, q,
                            m_HeaderPhyBlockNext[d], entries);
    BBMgr_SwapEndian(m_header_p[d], m_header_len, nullptr, 0);
  }
  return 0;
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrDatalight_v33>(p);
}

BB_SCHEME_REGISTER(0xce, "Datalight FlashFX Pro 3.3", kFile, &BBMgrDatalight_v33::Construct);
