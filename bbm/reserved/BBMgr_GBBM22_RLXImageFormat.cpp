#include "bbm/reserved/BBMgr_GBBM22_RLXImageFormat.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM22_RLXImageFormat";
}  // namespace

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_GBBM22_RLXImageFormat::kDesc = {
    .class_name = "BBMgr_GBBM22_RLXImageFormat",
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
    .rebuild_at_block0 = false,
    .read_ctrl_blocks = false,
    .small_spare_ff = false,
    .rows = {xsr_rows::R(xsr_rows::k22_512x8), xsr_rows::R(xsr_rows::k22_512x16),
             xsr_rows::R(xsr_rows::k22_1024x16), xsr_rows::R(xsr_rows::k22_2048x8)},
};

BBMgr_GBBM22_RLXImageFormat::BBMgr_GBBM22_RLXImageFormat(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_XsrReservedArea(kDesc, BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_GBBM22_RLXImageFormat::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GBBM22_RLXImageFormat>(p);
}

BB_SCHEME_REGISTER(0x5f, "GBBM v2.2 for RLX Image Format", kFile, &BBMgr_GBBM22_RLXImageFormat::Construct);
