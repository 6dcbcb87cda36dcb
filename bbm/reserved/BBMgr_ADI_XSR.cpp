/*
 * Supplies the boot-area rules, setting checks and sector code of one scheme, and leaves the
 * control-block and partition work to its base class, which it steers through kDesc and a few
 * overrides. ReadAreaSettings must have filled the area fields before CheckAreas tests them.
 * SelectControlBlocks, BlockNumTranslate and BadBlocksReadNotify then rely on the limits checked
 * there, above all on the boot loader being shorter than the boot area. After a scan,
 * PCBBufferGenerate runs only if no check asked to stop.
 */
#include "bbm/reserved/BBMgr_ADI_XSR.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/LineColumnParity.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ADI_XSR";
}  // namespace

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_ADI_XSR::kDesc = {
    .class_name = "BBMgr_ADI_XSR",
    .file = kFile,
    .ctrl_blocks = 6,
    .map_limit = 127,
    .in_work_space = false,
    .os_settings = false,
    .eqrs = false,
    .part = PART_UNTIL_MISSING,
    .part_count = COUNT_SETTING,
    .part_version = 0x00010000,
    .part_signature = "XSRPARTI",
    .max_page_index = 0xFF,
    .rebuild_at_block0 = false,
    .read_ctrl_blocks = true,
    .small_spare_ff = false,
    .rows = {xsr_rows::R(xsr_rows::k22_512x8), xsr_rows::R(xsr_rows::k22_512x16),
             xsr_rows::R(xsr_rows::k22_1024x16), xsr_rows::R(xsr_rows::k22_1024x16)},
};

BBMgr_ADI_XSR::BBMgr_ADI_XSR(BB_SCHEME_CTOR_PARAMS) : BBMgr_XsrReservedArea(kDesc, BB_SCHEME_CTOR_ARGS) {}

void BBMgr_ADI_XSR::ReadAreaSettings() {
  // This is the size the layout needs, kept apart from the size the user set so that CheckAreas
  // can compare the two. With a maximum of 20 bad blocks the setting must be exactly 20 + 6 = 26.
  m_rba_size_first = m_blk_bad_max + m_desc.ctrl_blocks;
  m_usRBAStartNo = ReadSetting(m_spec_func_RBA_start, __LINE__);
  m_usRBABlkAmount = ReadSetting(m_spec_func_RBA_size, __LINE__);
  m_dwBootLoaderBlks = ReadSetting("BootCode SizeBlock", __LINE__);
  m_usUBAStartNo = 0;
  m_flashapi_p->EvtLogPost(TextFormat("m_usRBAStartNo=%u, m_usRBABlkAmount=%u m_dwBootLoaderBlks = %u",
                                      m_usRBAStartNo, m_usRBABlkAmount, m_dwBootLoaderBlks)
                               .c_str());
  m_flashapi_p->EvtLogPost(TextFormat("m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk).c_str());
}

void BBMgr_ADI_XSR::CheckAreas() {
  if (m_rba_size_first != m_usRBABlkAmount) Fail(EXC_PARAMETER, __LINE__, "RBA block number does not match");
  if (m_img_blocks > m_dev_blocks) Fail(EXC_PARAMETER, __LINE__, "Image blks exceed device blks");
  // The sum is formed in 64 bits, so a huge start block cannot wrap round and pass.
  if (static_cast<uint64_t>(m_usRBAStartNo) + m_usRBABlkAmount > m_dev_blocks)
    Fail(EXC_PARAMETER, __LINE__, "RBA area exceeds device size.");
  if (m_UnlockedAreaStartBlk < kBootAreaBlocks)
    Fail(EXC_PARAMETER, __LINE__, "Start of second partition is below UBA start");
  if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
    Fail(EXC_PARAMETER, __LINE__, "Start of second partition overlaps with RBA area");
  // At most 7 boot blocks pass, which leaves at least one padding block and keeps the unsigned
  // kBootAreaBlocks - m_dwBootLoaderBlks in BadBlocksReadNotify from wrapping.
  if (m_dwBootLoaderBlks > kBootAreaBlocks - 1)
    Fail(EXC_PARAMETER, __LINE__, "bootloader block size overlaps with XSR area");
  if (m_usRBABlkAmount > m_img_blocks)
    Fail(EXC_PARAMETER, __LINE__, "Image blks below 'RBA area: Number of blocks'");
}

void BBMgr_ADI_XSR::SelectControlBlocks() {
  for (uint32_t b = m_dwBootLoaderBlks; b < kBootAreaBlocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  for (uint32_t t = 0; t < m_desc.ctrl_blocks; ++t)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_user_blk_cnt + t, true);
  for (uint32_t b = m_user_blk_cnt + m_desc.ctrl_blocks; b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();
}

void BBMgr_ADI_XSR::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  // The second test sends control blocks to the base class even when there are fewer than 8 user
  // blocks.
  if (logical >= kBootAreaBlocks || logical >= m_user_blk_cnt) {
    BBMgr_XsrReservedArea::BlockNumTranslate(logical, phys);
    return;
  }
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // With blocks 1 and 4 bad, the good blocks run 0, 2, 3, 5, 6, so logical 4 lands on block 6.
    // The search may go past the boot area, up to the device end.
    phys[s] = BBListWalk::Of(*this, s).NthGoodUp(0, logical, m_dev_blocks);
    if (phys[s] == NO_BLOCK) Fail(EXC_BLOCK_RANGE, __LINE__, nullptr);
  }
}

bool BBMgr_ADI_XSR::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (m_bad_blk_cnt[s] > m_blk_bad_max) {
      // FailSocket stands left of the || so that it runs for each failing socket; with stop first,
      // a socket after the first stop would go unreported.
      stop = FailSocket(s, TextFormat("Found too many bad blocks: %u, on DUT%d, max allowed is %u \n",
                                      m_bad_blk_cnt[s], s + 1, m_blk_bad_max)) ||
             stop;
      continue;
    }
    const uint32_t inBoot = BBListWalk::Of(*this, s).CountInRange(0, kBootAreaBlocks);
    // Bad blocks up to the padding count leave enough good ones for every boot-loader block to
    // land below block 8. With 5 boot blocks, 3 bad ones pass and 4 fail.
    if (inBoot > kBootAreaBlocks - m_dwBootLoaderBlks)
      stop =
          FailSocket(
              s, TextFormat("There are too many bad blocks in BootLoader Area on the device need:%u blocks "
                            "of padding on DUT%d \n",
                            inBoot, s + 1)) ||
          stop;
  }
  if (stop) return true;
  return PCBBufferGenerate() != 0;
}

void BBMgr_ADI_XSR::GetECC(const uint8_t* data, uint8_t* out, uint32_t word_size) {
  // Byte form on 8-bit devices, little-endian 16-bit words otherwise.
  const ecc::LcpSums sums =
      ecc::LineColumnParity<kSectorBytes>(data, word_size == 1 ? ecc::kLcpBytes : ecc::kLcpWordsLowFirst);
  const uint32_t v = sums.HammingPairs(12);
  // The 24 code bits are inverted, then stored out of order: bits 4..11, bits 12..19, and last a
  // byte with bits 0..3 on top and bits 20..23 below. For n = 0xABCDEF the bytes are DE, BC, FA.
  const uint32_t n = ~v & 0xFFFFFFu;
  out[0] = static_cast<uint8_t>(n >> 4);
  out[1] = static_cast<uint8_t>(n >> 12);
  out[2] = static_cast<uint8_t>(((n & 0xFu) << 4) | ((n >> 20) & 0xFu));
}

void BBMgr_ADI_XSR::LargePageCode(const uint8_t* page, uint8_t* spare) const {
  GetECC(page, spare + 8);
  // Spare bytes 11..14 are set blank explicitly, whatever the buffer held before.
  std::memset(spare + 11, 0xFF, 4);
}

void BBMgr_ADI_XSR::QuarterCode(const uint8_t* quarter, uint8_t out[3]) const {
  GetECC(quarter, out);
}

BadBlockMgr* BBMgr_ADI_XSR::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_ADI_XSR>(p);
}

BB_SCHEME_REGISTER(0xac, "XSR with ADI solution", kFile, &BBMgr_ADI_XSR::Construct);
