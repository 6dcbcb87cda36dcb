#include "bbm/reserved/BBMgr_GBBM2.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM2";
}  // namespace

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_GBBM2::kDesc = {
    .class_name = "BBMgr_GBBM2",
    .file = kFile,
    .ctrl_blocks = 3,
    .map_limit = 127,
    .in_work_space = false,
    .os_settings = true,
    .eqrs = false,
    .part = PART_NONE,
    .part_count = COUNT_SETTING,
    .part_version = 0,
    .part_signature = "",
    .max_page_index = 4,
    .rebuild_at_block0 = false,
    .read_ctrl_blocks = false,
    .small_spare_ff = true,
    .rows = {xsr_rows::R(xsr_rows::k20_512), xsr_rows::R(xsr_rows::k20_512),
             xsr_rows::R(xsr_rows::k20_1024x16), xsr_rows::kNone},
};

BBMgr_GBBM2::BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS) : BBMgr_XsrReservedArea(kDesc, BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GBBM2>(p);
}

BB_SCHEME_REGISTER(0x21, "Samsung GBBM2", kFile, &BBMgr_GBBM2::Construct);
