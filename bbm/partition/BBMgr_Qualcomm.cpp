/*
 * Supplies a skip scheme that ignores the arrival of new image data, and registers it under id
 * 0x6; partition schemes derive from it.
 */
#include "bbm/partition/BBMgr_Qualcomm.h"

#include "bbm/BBSchemeRegistry.h"

BBMgr_Qualcomm::BBMgr_Qualcomm(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() {
  fc_printf("BBMgr_Qualcomm: dtor\n");
}

void BBMgr_Qualcomm::NewImageDataNotify() {}

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Qualcomm>(p);
}

BB_SCHEME_REGISTER(0x6, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm", &BBMgr_Qualcomm::Construct);
