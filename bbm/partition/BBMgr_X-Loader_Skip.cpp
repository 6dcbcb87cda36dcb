#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_XLoader_Skip.h"

BBMgr_XLoader_Skip::~BBMgr_XLoader_Skip() = default;

BadBlockMgr* BBMgr_XLoader_Skip::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_XLoader_Skip>(p);
}

BB_SCHEME_REGISTER(0x72, "X-Loader Skip", "..\\BBMgr_X-Loader_Skip", &BBMgr_XLoader_Skip::Construct);
