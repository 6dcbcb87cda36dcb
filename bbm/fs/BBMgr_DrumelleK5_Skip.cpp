#include "bbm/fs/BBMgr_DrumelleK5_Skip.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"
#include "ecc/ReedSolomon.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_DrumelleK5_Skip";
constexpr uint32_t kRecordAt[3] = {2560, 4608, 6656};
constexpr uint32_t kRecordBytes = 2048;
constexpr uint32_t kSector = 528;

const ecc::ReedSolomon& DrumelleRs() {
  static const ecc::ReedSolomon rs(ecc::RsParams{10, 0x409, 0, 1, 6});
  return rs;
}
}  // namespace

const char* const BBMgr_DrumelleK5_Skip::m_nand_nfs_id = "OKNFS1S0";
const char* const BBMgr_DrumelleK5_Skip::m_OKNFS_SYS_VER = "OKNFS_SYS_FAT_100S";

BBMgr_DrumelleK5_Skip::~BBMgr_DrumelleK5_Skip() {
  for (uint32_t*& map : m_map_p) {
    if (map != nullptr) {
      try {
        m_flashapi_p->MemBufFree(map);
      } catch (...) {
      }
    }
    map = nullptr;
  }
  fc_printf("BBMgr_DrumelleK5_Skip: dtor\n");
}

void BBMgr_DrumelleK5_Skip::Initialize() {
  if (m_dev_blocks != kFsEnd + 1 || m_pages_per_blk < kPages || m_mainarea_sz_bytes != 2048 ||
      m_spare_sz_bytes != 64)
    Raise(EXC_PARAMETER, __LINE__, kFile,
          "Drumelle needs 2048 blocks of 8 or more pages of 2048 + 64 bytes.");
  if (m_blk_bad_max > kMaxEntries)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Drumelle bad block record holds at most 507 blocks.");
  SFValueGetPrivate("Drumelle_Skip: Boot and DMSS Size (in blocks)", &m_boot_size, __LINE__, kFile);
  SFValueGetPrivate("Drumelle_Skip: Data 1 Size (in blocks)", &m_data1_size, __LINE__, kFile);
  SFValueGetPrivate("Drumelle_Skip: Data 2 Size (in blocks)", &m_data2_size, __LINE__, kFile);
  if (m_boot_size > kData1Start)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Too many bytes in Boot and DMSS Code");
  if (m_data1_size > kData2Start - kData1Start)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Data 1 Size too large");
  if (m_data2_size > kFsEnd - kData2Start) Raise(EXC_PARAMETER, __LINE__, kFile, "Data 2 Size too large");
  for (uint32_t*& map : m_map_p) {
    if (map != nullptr) continue;
    map = static_cast<uint32_t*>(m_flashapi_p->MemBufGet(m_dev_blocks * sizeof(uint32_t)));
    if (map == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "Malloc is not successful.");
    std::fill_n(map, m_dev_blocks, NO_BLOCK);
  }
  FlashProgAPI* host = m_flashapi_p;
  for (uint32_t b = m_boot_size; b < kData1Start; ++b) host->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  for (uint32_t b = kData1Start + m_data1_size; b < kData2Start; ++b)
    host->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  for (uint32_t b = kData2Start + m_data2_size; b < kFsEnd; ++b)
    host->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  host->SectorSelSet(SECT_SEL_PROGRAM, 0, true);
  host->SectorSelApply();
  BadBlockMgr::Initialize();
}

uint32_t BBMgr_DrumelleK5_Skip::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

uint32_t BBMgr_DrumelleK5_Skip::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_DrumelleK5_Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  bool unmapped = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    phys[d] = m_map_p[d] != nullptr && logical < m_dev_blocks ? m_map_p[d][logical] : NO_BLOCK;
    unmapped = unmapped || phys[d] == NO_BLOCK;
  }
  // A padding slot has no block on the device: a read passes over it; data selected for it
  // would be lost, which is refused.
  if (unmapped && m_flashapi_p->SectorSelGet(SECT_SEL_PROGRAM, logical))
    Raise(EXC_PARAMETER, __LINE__, kFile, "A bad block (unused) padding sector is being translated.");
}

bool BBMgr_DrumelleK5_Skip::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (m_bad_blk_cnt[d] <= m_blk_bad_max) continue;
    m_flashapi_p->EvtLogPost(TextFormat("Reserved block array too small, need:%d blocks on DUT%d \n",
                                        static_cast<int>(m_bad_blk_cnt[d]),
                                        static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)))
                                 .c_str());
    stop = m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0 ||
           stop;
  }
  if (stop) return true;
  return BMPBufferGenerate();
}

bool BBMgr_DrumelleK5_Skip::BMPBufferGenerate() {
  if (!m_param_p.Obtain(m_flashapi_p, kParamBytes, 0xFF) ||
      !m_image_p.Obtain(m_flashapi_p, kImageBytes, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, kFile, "Malloc is not successful.");
  bool stop = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* content = m_param_p[d];
    fill_k5_system_parameters(content);
    if (!MapBlocks(d, content)) {
      m_flashapi_p->EvtLogPost("Device Block in block map exceeds device FS start.");
      stop = m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0 ||
             stop;
    }
    gen_nand_system_block_image(content, m_image_p[d]);
  }
  return stop;
}

void BBMgr_DrumelleK5_Skip::fill_k5_system_parameters(uint8_t* c) {
  std::memcpy(c, m_OKNFS_SYS_VER, std::strlen(m_OKNFS_SYS_VER) + 1);
  std::memcpy(c + 15872, m_OKNFS_SYS_VER, std::strlen(m_OKNFS_SYS_VER) + 1);
  const struct {
    uint32_t at, value;
  } words[] = {{512, 3},     {516, 13},   {520, 11},    {528, 65537}, {532, 16},    {536, 6128},
               {692, 65537}, {696, 6144}, {700, 10240}, {856, 65537}, {860, 16384}, {864, 16384}};
  for (const auto& w : words) plat::StoreLe32(c + w.at, w.value);
  for (uint32_t r : kRecordAt) {
    std::memcpy(c + r, m_nand_nfs_id, 8);
    plat::StoreLe32(c + r + 8, 0);
    std::memcpy(c + r + kRecordBytes - 8, m_nand_nfs_id, 8);
  }
}

uint32_t BBMgr_DrumelleK5_Skip::getLogicalPartion(uint32_t phys) {
  return phys >= kData2Start ? 2 : phys >= kData1Start ? 1 : 0;
}

void BBMgr_DrumelleK5_Skip::add_bad_block(uint8_t* c, uint32_t part, uint32_t block) {
  uint8_t* r = c + kRecordAt[part];
  const uint32_t n = plat::LoadLe32(r + 8);
  if (n >= kMaxEntries) return;  // cannot happen within the refused maximum
  plat::StoreLe32(r + 12 + 4 * n, block << 4);
  plat::StoreLe32(r + 8, n + 1);
}

bool BBMgr_DrumelleK5_Skip::MapBlocks(int d, uint8_t* c) {
  uint32_t* map = m_map_p[d];
  std::fill_n(map, m_dev_blocks, NO_BLOCK);
  const BBListWalk list = BBListWalk::Of(*this, d);
  bool fits = true;
  auto area = [&](uint32_t start, uint32_t from, uint32_t count) {
    uint32_t phys = start;
    for (uint32_t l = from; l < from + count; ++l) {
      while (phys < m_dev_blocks && list.IsListed(phys)) {
        add_bad_block(c, getLogicalPartion(phys), phys);
        ++phys;
      }
      map[l] = phys < m_dev_blocks ? phys : NO_BLOCK;
      ++phys;
    }
    return phys;
  };
  if (area(0, 0, m_boot_size) > kData1Start) fits = false;
  if (area(kData1Start, kData1Start, m_data1_size) > kData2Start) fits = false;
  const uint32_t n = NumBlocksProgGet();
  area(kData2Start, kData2Start, n > kData2Start ? n - kData2Start : 0);
  return fits;
}

uint16_t BBMgr_DrumelleK5_Skip::adjust_bit(uint8_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
  return static_cast<uint16_t>(r << 2);
}

void BBMgr_DrumelleK5_Skip::ecc_gen_ecc(const uint8_t* bytes520, uint8_t parity[8]) {
  uint16_t symbols[520];
  for (uint32_t k = 0; k < 520; ++k) symbols[k] = adjust_bit(bytes520[k]);
  uint16_t p[6];
  DrumelleRs().Encode(symbols, 520, p);
  ecc::RsPacking pack;
  pack.m_high_first = true;
  pack.m_msb_first = true;
  pack.m_lead_bits = 4;
  std::memset(parity, 0, 8);
  ecc::RsPack(p, 6, 10, pack, parity);
}

void BBMgr_DrumelleK5_Skip::gen_nand_system_block_image(const uint8_t* content, uint8_t* image) {
  for (uint32_t page = 0; page < kPages; ++page) {
    const uint8_t* src = content + 2048 * page;
    uint8_t* out = image + kPageBytes * page;
    uint8_t sec[4][kSector];
    for (uint32_t k = 0; k < 4; ++k) {
      std::memcpy(sec[k], src + 512 * k, 512);
      std::memset(sec[k] + 512, 0xFF, 16);
    }
    if (page < 2) {
      std::memcpy(sec[0] + 512, src + 2000, 4);
      std::memset(sec[3] + (2048 - 3 * kSector), 0xFF, 4);  // page bytes 2048..2051
    }
    for (uint32_t k = 0; k < 4; ++k) {
      uint8_t* o = out + kSector * k;
      for (uint32_t g = 0; g < 520; g += 4) {
        for (uint32_t i = 0; i < 4; ++i) o[g + i] = sec[k][g + 3 - i];
      }
      ecc_gen_ecc(o, o + 520);
    }
  }
}

void BBMgr_DrumelleK5_Skip::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                        ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (blk != 0 || page >= kPages || !m_image_p.Held()) return;
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_image_p[d] + kPageBytes * page;
}

BadBlockMgr* BBMgr_DrumelleK5_Skip::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_DrumelleK5_Skip>(p);
}

BB_SCHEME_REGISTER(0x76, "Drumelle Bad Block Management", kFile, &BBMgr_DrumelleK5_Skip::Construct);
