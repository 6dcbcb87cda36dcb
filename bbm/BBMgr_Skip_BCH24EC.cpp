#include "bbm/BBMgr_Skip_BCH24EC.h"

#include "bbm/BBSchemeRegistry.h"

BBMgr_Skip_BCH24EC::~BBMgr_Skip_BCH24EC() {
  fc_printf("BBMgr_Skip_BCH24EC: dtor\n");
}

BadBlockMgr* BBMgr_Skip_BCH24EC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_BCH24EC>(p);
}

BB_SCHEME_REGISTER(0xfb, "Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC", &BBMgr_Skip_BCH24EC::Construct);
