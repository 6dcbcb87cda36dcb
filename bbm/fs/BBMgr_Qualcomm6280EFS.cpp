#include "bbm/fs/BBMgr_Qualcomm6280EFS.h"

#include "bbm/BBSchemeRegistry.h"

BBMgr_Qualcomm6280EFS::~BBMgr_Qualcomm6280EFS() {
  fc_printf("BBMgr_Qualcomm6280EFS: dtor\n");
}

bool BBMgr_Qualcomm6280EFS::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  bool stop = false;
  bool failed[MAX_SOCKET_NUM] = {};
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    failed[d] = true;
    if (TooManyBad(d) || m_bad_blk_cnt[d] > m_padding) {
      stop = FailDut(d, TextFormat("Reserved block array too small, need:%d blocks on DUT%d \n",
                                   static_cast<int>(m_bad_blk_cnt[d]), static_cast<int>(SocketOf(d)))
                            .c_str()) ||
             stop;
    } else if (BadUpToFsStart(d) > m_padding) {
      stop = FailPadding(d) || stop;
    } else {
      failed[d] = false;
    }
  }
  if (stop) return true;
  return MapBlocks(failed);
}

BadBlockMgr* BBMgr_Qualcomm6280EFS::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Qualcomm6280EFS>(p);
}

BB_SCHEME_REGISTER(0x38, "Qualcomm MSM6280 EFS style", "..\\BBMgr_Qualcomm6280EFS",
                   &BBMgr_Qualcomm6280EFS::Construct);
