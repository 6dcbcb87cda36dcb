// "Qualcomm MSM6100 EFS style" (id 0x9): the EFS family's layout (BBMgr_QualcommEfsFamily) with
// these power-up checks, per socket, after the framework's: more bad blocks than allowed ("Found
// too many bad blocks: %d, on DUT%d, max allowed is %d \n"), else a bad device FS start block
// ("Device FS Start block is bad on DUT %d."), else more bad blocks at or below the device FS start
// than the padding ("There are too many bad blocks before the FS start on the device need:%d
// blocks of padding on DUT%d \n"). A failing socket is failed with READ; the maps are then built
// for every socket (the gap maps to no block).
#pragma once

#include "bbm/fs/BBMgr_QualcommEfsFamily.h"

class BBMgr_QualcommEFS : public BBMgr_QualcommEfsFamily {
 public:
  template <typename... A>
  explicit BBMgr_QualcommEFS(A... a) : BBMgr_QualcommEfsFamily(a...) {
    m_file = "..\\BBMgr_QualcommEFS";
  }
  ~BBMgr_QualcommEFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  bool BadBlocksReadNotify() override;  // slot 12
  // The maps of every socket; failed[d]: the socket failed this scan. True: stop.
  bool MapBlocks(const bool failed[MAX_SOCKET_NUM]) { return BuildMaps(false, failed); }
};
