#include "bbm/reserved/BBMgr_GBBM2_QRS_RFS121.h"

#include <cstring>

#include "bbm/BBMgr_ECC.h"
#include "bbm/BBSchemeRegistry.h"
#include "ecc/LineColumnParity.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM2_QRS_RFS121";
}  // namespace

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_GBBM2_QRS_RFS121::kDesc = {
    .class_name = "BBMgr_GBBM2_QRS_RFS121",
    .file = kFile,
    .ctrl_blocks = 6,
    .map_limit = 127,
    .in_work_space = false,
    .os_settings = false,
    .eqrs = false,
    .part = PART_UNTIL_MISSING,
    .part_count = COUNT_NONZERO_START,
    .part_version = 0x00011000,
    .part_signature = "XSRPARTI",
    .max_page_index = 4,
    .rebuild_at_block0 = false,
    .read_ctrl_blocks = true,
    .small_spare_ff = false,
    .rows = {xsr_rows::R(xsr_rows::k22_512x8), xsr_rows::R(xsr_rows::k22_512x16),
             xsr_rows::R(xsr_rows::k22_1024x16), xsr_rows::R(xsr_rows::k22_1024x16)},
};

BBMgr_GBBM2_QRS_RFS121::BBMgr_GBBM2_QRS_RFS121(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_XsrReservedArea(kDesc, BB_SCHEME_CTOR_ARGS) {}

void BBMgr_GBBM2_QRS_RFS121::GetECC(const uint8_t* data, uint8_t* out) {
  EccGen_S(data, out);
  out[3] = ecc::LineColumnParity<kSectorBytes>(data).m_parity != 0 ? 0xA0 : 0xF0;
}

void BBMgr_GBBM2_QRS_RFS121::LargePageCode(const uint8_t* page, uint8_t* spare) const {
  uint8_t code[4] = {0, 0, 0, 0};
  GetECC(page, code);
  std::memcpy(spare + 8, code, 4);
  std::memset(spare + 12, 0xFF, 4);
}

BadBlockMgr* BBMgr_GBBM2_QRS_RFS121::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GBBM2_QRS_RFS121>(p);
}

BB_SCHEME_REGISTER(0x4d, "Samsung GBBM2.2 For QRS File", kFile, &BBMgr_GBBM2_QRS_RFS121::Construct);
