#include "bbm/BBMgr_ORB_No_Map_Config.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ORB_No_Map_Config";
constexpr const char* kAllowable = "# of Allowable Bad Blocks in Boot Area";
std::string TooManyLine(int socket, int count) {
  return BadBlockMgr::TextFormat("Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)", socket,
                                 count);
}
}  // namespace

const char* const BBMgrORB_No_Map_Config::m_spec_func_allowable = kAllowable;

const BBMgr_ORB_Family::Desc BBMgrORB_No_Map_Config::kDesc = {
    .area_only = true,
    .allowance_setting = kAllowable,
    .too_many_line = &TooManyLine,
    .file = kFile,
};

BBMgrORB_No_Map_Config::BBMgrORB_No_Map_Config(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_ORB_Family(kDesc, BB_SCHEME_CTOR_ARGS) {}

BBMgrORB_No_Map_Config::~BBMgrORB_No_Map_Config() {
  fc_printf("BBMgrORB_No_Map_Config: dtor\n");
}

BadBlockMgr* BBMgrORB_No_Map_Config::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrORB_No_Map_Config>(p);
}

BB_SCHEME_REGISTER(0xa9, "ORB No Map Config style", kFile, &BBMgrORB_No_Map_Config::Construct);
