#include "bbm/fs/BBMgr_QualcommSkipEFS.h"

#include "bbm/BBSchemeRegistry.h"

BBMgr_QualcommSkipEFS::~BBMgr_QualcommSkipEFS() {
  fc_printf("BBMgr_QualcommSkipEFS: dtor\n");
}

bool BBMgr_QualcommSkipEFS::BadBlocksReadNotify() {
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
    } else if (BadUpToFsStart(d) > m_padding) {
      stop = FailPadding(d) || stop;
    } else {
      failed[d] = false;
    }
  }
  if (stop) return true;
  return MapBlocks(failed);
}

BadBlockMgr* BBMgr_QualcommSkipEFS::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_QualcommSkipEFS>(p);
}

BB_SCHEME_REGISTER(0x2b, "Qualcomm MSM EFS Skip", "..\\BBMgr_QualcommSkipEFS",
                   &BBMgr_QualcommSkipEFS::Construct);
