/*
 * Registers scheme 0x63 on the shared MTK base, which does the mapping and page building; this
 * class supplies only the descriptor and the page order.
 */
#include "bbm/fs/BBMgr_MTK.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK";

const BBMgr_MTK_FdmFamily::MTK_FDM_DESC_S kDesc{
    kFile, "BBMgr_MTK: ctor\n", "BBMgr_MTK: dtor\n", "MFlag", nullptr, false, false, false, false, false};

// PageDataGet takes the first kind that matches and stops at PAGE_IMAGE, so that entry must stay
// last.
constexpr BBMgr_MTK_FdmFamily::PAGE_E kPages[] = {
    BBMgr_MTK_FdmFamily::PAGE_RECORDS, BBMgr_MTK_FdmFamily::PAGE_HEADER, BBMgr_MTK_FdmFamily::PAGE_PARTITION,
    BBMgr_MTK_FdmFamily::PAGE_BLOCK_MAP, BBMgr_MTK_FdmFamily::PAGE_IMAGE};
}  // namespace

BBMgr_MTK::BBMgr_MTK(BB_SCHEME_CTOR_PARAMS) : BBMgr_MTK_FdmFamily(kDesc, BB_SCHEME_CTOR_ARGS) {}

const BBMgr_MTK_FdmFamily::PAGE_E* BBMgr_MTK::PageOrder() const {
  return kPages;
}

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK>(p);
}

BB_SCHEME_REGISTER(0x63, "MTK File Trans format", kFile, &BBMgr_MTK::Construct);
