#include "bbm/fs/BBMgr_MTK_JNP.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_JNP";

using F = BBMgr_MTK_FdmFamily;
const F::MTK_FDM_DESC_S kDesc{
    kFile, "BBMgr_MTK_JNP: ctor\n", "BBMgr_MTK_JNP: dtor\n", "", nullptr, true, true, true, true, false};

constexpr F::PAGE_E kPages[] = {F::PAGE_RECORDS,    F::PAGE_EX_HEADER, F::PAGE_HEADER, F::PAGE_FOTA_SUPER,
                                F::PAGE_FOTA_SPACE, F::PAGE_FOTA_LIST, F::PAGE_IMAGE};
}  // namespace

BBMgr_MTK_JNP::BBMgr_MTK_JNP(BB_SCHEME_CTOR_PARAMS) : BBMgr_MTK_FdmFamily(kDesc, BB_SCHEME_CTOR_ARGS) {}

const F::PAGE_E* BBMgr_MTK_JNP::PageOrder() const {
  return kPages;
}

BadBlockMgr* BBMgr_MTK_JNP::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_JNP>(p);
}

BB_SCHEME_REGISTER(0xb2, "MTK JNP/QA7/RB3 Style", kFile, &BBMgr_MTK_JNP::Construct);
