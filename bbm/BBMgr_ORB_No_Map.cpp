#include "bbm/BBMgr_ORB_No_Map.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ORB_No_Map";
std::string TooManyLine(int socket, int count) {
  return BadBlockMgr::TextFormat("Too many bad blocks in SKT%d (%d bad blks)", socket, count);
}
}  // namespace

const BBMgr_ORB_Family::Desc BBMgrORB_No_Map::kDesc = {
    .area_only = false,
    .allowance_setting = nullptr,
    .too_many_line = &TooManyLine,
    .file = kFile,
};

BBMgrORB_No_Map::BBMgrORB_No_Map(BB_SCHEME_CTOR_PARAMS) : BBMgr_ORB_Family(kDesc, BB_SCHEME_CTOR_ARGS) {}

BBMgrORB_No_Map::~BBMgrORB_No_Map() {
  fc_printf("BBMgrORB_No_Map: dtor\n");
}

BadBlockMgr* BBMgrORB_No_Map::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrORB_No_Map>(p);
}

BB_SCHEME_REGISTER(0x7f, "ORB No Map style", kFile, &BBMgrORB_No_Map::Construct);
