#include "bbm/fs/BBMgr_Skip_HCC_EFFS.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Crc.h"
#include "platform/bus/ByteOrder.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_HCC_EFFS";
constexpr uint8_t kHeadMagic[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr uint8_t kSpareMagic[4] = {0x53, 0x74, 0x98, 0x78};
constexpr uint32_t kCrcFrom = 8;  // the CRC covers bytes 8..2047
constexpr uint32_t kSpareEccAt = 2052;
constexpr uint32_t kSpareMagicAt = 2056;

const ecc::Crc& HccCrc() {
  static const ecc::Crc crc(ecc::kCrc32HccEffs);
  return crc;
}
}  // namespace

BBMgr_Skip_HCC_EFFS::BBMgr_Skip_HCC_EFFS(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_hcc_page_bytes(m_dev_word_size * (main_words + spare_words)) {}

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
  fc_printf("BBMgr_Skip_HCC_EFFS: dtor\n");
}

void BBMgr_Skip_HCC_EFFS::Initialize() {
  BBMgr_Skip::Initialize();
  if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes)
    Raise(EXC_PARAMETER, __LINE__, kFile, "HCC EFFS needs pages of 2048 + 64 bytes.");
  if (m_blk_bad_max > kMaxListed)
    Raise(EXC_PARAMETER, __LINE__, kFile, "HCC EFFS bad block page holds at most 1019 blocks.");
  if (!m_hcc_page_p.Obtain(m_flashapi_p, m_hcc_page_bytes, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, kFile, "Malloc is not successful.");
}

uint32_t BBMgr_Skip_HCC_EFFS::CRC32Helper(uint32_t crc, uint8_t byte) {
  return HccCrc().Update(crc, &byte, 1);
}

void BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(uint8_t out[4], const uint8_t* data, uint32_t length) {
  plat::StoreLe32(out, HccCrc().Compute(data, length));
}

void BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(uint8_t out[4], const uint8_t* data, uint32_t length) {
  uint32_t ecc = 0;
  for (uint32_t k = 0; k < length * 8; ++k) {
    if ((data[k / 8] >> (k % 8) & 1u) != 0) ecc ^= (k + 1) * 0xFFFFu;
  }
  plat::StoreLe32(out, ecc);
}

void BBMgr_Skip_HCC_EFFS::BuildPage(int dut) {
  uint8_t* p = m_hcc_page_p[dut];
  std::memset(p, 0xFF, m_hcc_page_bytes);
  std::memcpy(p, kHeadMagic, sizeof kHeadMagic);
  std::memcpy(p + kSpareMagicAt, kSpareMagic, sizeof kSpareMagic);
  const uint32_t n = m_bad_blk_cnt[dut];
  plat::StoreLe16(p + 8, static_cast<uint16_t>(n));
  for (uint32_t k = 0; k < n; ++k)
    plat::StoreLe16(p + 10 + 2 * k, static_cast<uint16_t>(m_bad_blk_list_p[dut][k].block));
  CalculateECC_Page63_CRC32(p + 4, p + kCrcFrom, kMainBytes - kCrcFrom);
  CalculateECC_SpareArea(p + kSpareEccAt, p, kMainBytes);
}

bool BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
  const bool stop = BBMgr_Skip::BadBlocksReadNotify();
  if (!m_hcc_page_p.Held()) return stop;  // not initialised: no pages to build
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) BuildPage(d);
  return stop;
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  if (blk == 0 && page == m_pages_per_blk - 1) {
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_hcc_page_p[d];
    return;
  }
  BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
}

BadBlockMgr* BBMgr_Skip_HCC_EFFS::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_HCC_EFFS>(p);
}

BB_SCHEME_REGISTER(0xa6, "Skip HCC EFFS", kFile, &BBMgr_Skip_HCC_EFFS::Construct);
