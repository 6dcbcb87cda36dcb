// "Skip with Atmel BBM Largepage": a second display name and id for the plain skip scheme.
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

namespace {
const char* const _BBSchemeName = "Skip with Atmel BBM Largepage";
const char* const _BBFileName = "..\\BBMgr_Skip_Atmel_Largepage";
const uint32_t _BBUniqueID = 0xb5;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_Skip::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
