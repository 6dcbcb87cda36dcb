#include "bbm/fs/BBMgr_QualcommEFS.h"

#include "bbm/BBSchemeRegistry.h"

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() {
  fc_printf("BBMgr_QualcommEFS: dtor\n");
}

bool BBMgr_QualcommEFS::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  bool stop = false;
  bool failed[MAX_SOCKET_NUM] = {};
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    failed[d] = true;
    if (TooManyBad(d)) {
      stop = FailDut(d, TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                   static_cast<int>(m_bad_blk_cnt[d]), static_cast<int>(SocketOf(d)),
                                   static_cast<int>(m_blk_bad_max))
                            .c_str()) ||
             stop;
    } else if (FsStartBad(d)) {
      stop =
          FailDut(
              d,
              TextFormat("Device FS Start block is bad on DUT %d.", static_cast<int>(SocketOf(d))).c_str()) ||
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

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_QualcommEFS>(p);
}

BB_SCHEME_REGISTER(0x9, "Qualcomm MSM6100 EFS style", "..\\BBMgr_QualcommEFS", &BBMgr_QualcommEFS::Construct);
