#include "bbm/fs/BBMgr_MTK_JNP_V306.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_JNP_V306";

using F = BBMgr_MTK_FdmFamily;
const F::MTK_FDM_DESC_S kDesc{
    kFile, "BBMgr_MTK_JNP_V306: ctor\n", "BBMgr_MTK_JNP_V306: dtor\n", "", nullptr, true, true, true, false,
    true};

constexpr F::PAGE_E kPages[] = {F::PAGE_RECORDS,    F::PAGE_EX_HEADER, F::PAGE_HEADER, F::PAGE_FOTA_SUPER,
                                F::PAGE_FOTA_SPACE, F::PAGE_FOTA_LIST, F::PAGE_IMAGE};
}  // namespace

BBMgr_MTK_JNP_V306::BBMgr_MTK_JNP_V306(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_MTK_FdmFamily(kDesc, BB_SCHEME_CTOR_ARGS) {}

const F::PAGE_E* BBMgr_MTK_JNP_V306::PageOrder() const {
  return kPages;
}

BadBlockMgr* BBMgr_MTK_JNP_V306::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_JNP_V306>(p);
}

BB_SCHEME_REGISTER(0xb9, "MTK JNP/QA7/RB3 Style V306", kFile, &BBMgr_MTK_JNP_V306::Construct);
