// "Skip With 3 ByteECC": a second display name and id for the plain skip scheme.
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

namespace {
const char* const _BBSchemeName = "Skip With 3 ByteECC";
const char* const _BBFileName = "..\\BBMgr_Skip_With_3ByteECC";
const uint32_t _BBUniqueID = 0x116;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_Skip::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
