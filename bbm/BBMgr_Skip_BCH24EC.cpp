#include "bbm/BBMgr_Skip_BCH24EC.h"

#include "bbm/BBSchemeRegistry.h"

BBMgr_Skip_BCH24EC::~BBMgr_Skip_BCH24EC() {
  fc_printf("BBMgr_Skip_BCH24EC: dtor\n");
}

BadBlockMgr* BBMgr_Skip_BCH24EC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_BCH24EC>(p);
}

namespace {
const char* const _BBSchemeName = "Skip BCH24-EC";
const char* const _BBFileName = "..\\BBMgr_Skip_BCH24EC";
const uint32_t _BBUniqueID = 0xfb;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_Skip_BCH24EC::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
