#include "bbm/reserved/BBMgr_GBBM22_ZOLT.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM22_ZOLT";
}  // namespace

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_GBBM22_ZOLT::kDesc = {
    .class_name = "BBMgr_GBBM22_ZOLT",
    .file = kFile,
    .ctrl_blocks = 6,
    .map_limit = 254,
    .in_work_space = true,
    .os_settings = false,
    .eqrs = true,
    .part = PART_COUNTED,
    .part_count = COUNT_SETTING,
    .part_version = 0x00011000,
    .part_signature = "XSRPARTI",
    .max_page_index = 6,
    .rebuild_at_block0 = true,
    .read_ctrl_blocks = false,
    .small_spare_ff = false,
    .rows = {xsr_rows::R(xsr_rows::k22_512x8), xsr_rows::R(xsr_rows::k22_512x16),
             xsr_rows::R(xsr_rows::k22_1024x16), xsr_rows::R(xsr_rows::k22_2048x8)},
};

BBMgr_GBBM22_ZOLT::BBMgr_GBBM22_ZOLT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_XsrReservedArea(kDesc, BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_GBBM22_ZOLT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GBBM22_ZOLT>(p);
}

BB_SCHEME_REGISTER(0x70, "ZOLT GBBM v2.2", kFile, &BBMgr_GBBM22_ZOLT::Construct);
