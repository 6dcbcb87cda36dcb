#include "bbm/bbt/BBMgr_Skip_MX51.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/bbt/Imx51Bch.h"
#include "bbm/reserved/BBListWalk.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MX51";
constexpr int kSectSelProgram = 1;
constexpr uint32_t kDescLength = 200;
constexpr uint8_t kBadt[4] = {0x42, 0x41, 0x44, 0x54};

uint32_t SettingOrZero(FlashProgAPI* host, const char* name) {
  uint32_t v = 0;
  if (!host->SFValueGet(name, &v)) v = 0;
  return v;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

BBMgr_Skip_MX51::BBMgr_Skip_MX51(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipMaps(kFile, BB_SCHEME_CTOR_ARGS), m_info(kMx51Layout, kFile) {
  fc_printf("page pattern: %d + %d\n", static_cast<int>(m_mainarea_sz_bytes),
            static_cast<int>(m_spare_sz_bytes));
  uint32_t offset = 0;
  if (m_flashapi_p != nullptr && m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset) &&
      offset <= 3 && offset != 1) {
    if (m_page_size != 4096)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = offset == 0 ? 0 : offset == 2 ? 96 : 183;
  }
}

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
  fc_printf("BBMgr_Skip_MX51: dtor\n");
  ReleaseMaps();
  for (uint8_t*& page : m_page_p) {
    MemBufRelease(page);
    page = nullptr;
  }
}

void BBMgr_Skip_MX51::Initialize() {
  BBMgr_Skip::Initialize();
  FlashProgAPI* host = m_flashapi_p;
  if (m_mainarea_sz_bytes != 4096 || m_spare_sz_bytes != 224) {
    fc_printf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
    Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  }
  if (uint64_t{m_blk_bad_max} + 4 > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Maximum bad blocks too large for the device.");
  if (m_blk_bad_max > kMaxListed)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Maximum bad blocks too large for the bad-block page.");
  AllocateMaps("No Enough memory allocated\n", false);
  // The reserve is never programmed, the boot blocks above device blocks - 4 always are.
  for (uint32_t b = 0; b < m_dev_blocks; ++b) {
    if (b > FirstAfterSkip() && b < m_dev_blocks - 4) host->SectorSelSet(kSectSelProgram, b, false);
    if (b > m_dev_blocks - 4) host->SectorSelSet(kSectSelProgram, b, true);
  }
  host->SectorSelApply();

  m_info.Load(*host, uint64_t{m_page_sz_bytes} * m_pages_per_blk * (m_dev_blocks - 4), m_dev_blocks, [host] {
    host->EvtLogPost("Wrong JRW Signature in data file");
    fc_printf("Wrong JRW Signature.\n");
  });

  uint32_t i = 1;
  while (i < JrwBootInfo::kEntries && m_info.EntryAt(i).block != 0) ++i;
  m_bbt_blk = m_info.EntryAt(i - 1).block;
  if (m_bbt_blk >= m_dev_blocks)
    Raise(EXC_ALG_FAULT, __LINE__, kFile, "Bad-block page block beyond the device.");

  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    Raise(EXC_PARAMETER, __LINE__, kFile, "device data width specified neither 16 nor 8!?");
  if (!m_desc.Exists()) m_desc.Create(host, kDescLength, kFile);
  m_desc.Clear();
  const uint16_t code = m_dev_word_size == 1 ? BBMARK_CODE_LOW_ALL : BBMARK_CODE_WORD_ALL;
  const bool small_page = m_dev_word_size == 1 ? m_page_size == 512 : m_page_size == 256;
  m_desc.Set(0, code);
  if (small_page) m_desc.Set(5, code);
  if (SettingOrZero(host, "Special BB Mark Valid") != 0)
    m_desc.Set(SettingOrZero(host, "Bad Block Marker Offset"), code);

  for (uint8_t*& page : m_page_p) {
    if (page != nullptr) continue;
    page = static_cast<uint8_t*>(host->MemBufGet(m_page_sz_bytes));
    if (page == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No Enough memory allocated\n");
  }
}

bool BBMgr_Skip_MX51::HasSpecialBBmark() {
  return true;
}

uint16_t* BBMgr_Skip_MX51::GetSpecialBBmark() {
  return m_desc.Codes();
}

void BBMgr_Skip_MX51::NewDevicesNotify() {
  BBMgr_Skip::NewDevicesNotify();
  m_info.ResetCopies();
}

void BBMgr_Skip_MX51::MakeCodes(uint8_t* area_p) {
  for (uint32_t u = 0; u < 2; ++u) {
    uint8_t* unit = area_p + u * kUnitBytes;
    imx51_bch::ECC_Skip_MX51_14BYTE(unit, unit + kCodeAt);
  }
}

bool BBMgr_Skip_MX51::MapLastBlocks() {
  for (uint32_t k = 0; k < 4; ++k) {
    MapTopDown(k, 4);
    m_info.Patch(k, m_map_p[k], FirstAfterSkip(), m_bad_blk_cnt[k], {{40, 0xCB000002u}, {56, 1}, {60, 1}},
                 &MakeCodes);
  }
  // The first block after the skip area is programmed too: with the maximum of bad blocks below
  // it, it lands on the lowest boot block, and the socket cannot hold the layout.
  bool stop = false;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint16_t socket = static_cast<uint16_t>(SocketNumChange(k + 1));
    if (m_flashapi_p->SocketStateGet(socket) != SKT_STATE_ACTIVE) continue;
    const uint32_t first = m_map_p[k][FirstAfterSkip()];
    if (first == NO_BLOCK || first < m_map_p[k][m_dev_blocks - 4]) continue;
    m_flashapi_p->EvtLogPost(
        TextFormat("Not enough good blocks for the boot blocks on Skt%d", static_cast<int>(socket)).c_str());
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << k), 0, 1) == 0)
      stop = true;
  }
  return stop;
}

void BBMgr_Skip_MX51::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& ipi) {
  if (!m_info.Loaded()) {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  if (blk >= m_dev_blocks - 4 && page < kMx51Layout.pages) {
    mode = DATA_MODE_PER_DUT;
    for (uint32_t k = 0; k < 4; ++k) data[k] = m_info.CopyPage(k, page);
    return;
  }
  BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
  if (blk != m_bbt_blk || page != 0) return;
  const uint8_t* image[4];
  for (uint32_t k = 0; k < 4; ++k) image[k] = mode == DATA_MODE_COMMON ? data[0] : data[k];
  mode = DATA_MODE_PER_DUT;
  const uint16_t active = ActiveDUTMaskGet();
  for (uint32_t k = 0; k < 4; ++k) {
    const uint8_t* src = image[k];
    data[k] = nullptr;
    if (src == nullptr || (active >> k & 1u) == 0) continue;
    uint8_t* buf = m_page_p[k];
    std::memcpy(buf, src, m_page_sz_bytes);
    data[k] = buf;
    const BBListWalk list = BBListWalk::Of(*this, static_cast<int>(k));
    if (list.Count() == 0) continue;
    if (std::memcmp(buf, kBadt, 4) != 0) {
      data[k] = nullptr;
      m_flashapi_p->EvtLogPost(
          TextFormat("BBT Signature is not correct in SKT%d", static_cast<int>(SocketNumChange(k + 1)))
              .c_str());
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << k), 0, 1) == 0) {
        for (uint32_t j = 0; j < 4; ++j) data[j] = nullptr;
        return;
      }
      continue;
    }
    PutLe32(buf + 4, list.Count());
    for (uint32_t n = 0; n < list.Count(); ++n) PutLe32(buf + 8 + 4 * n, list[n].block);
    imx51_bch::ECC_Skip_MX51_14BYTE(buf, buf + kCodeAt);
  }
}

BadBlockMgr* BBMgr_Skip_MX51::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MX51>(p);
}

BB_SCHEME_REGISTER(0xb1, "Skip_MX51", kFile, &BBMgr_Skip_MX51::Construct);
