// "Qualcomm MSM EFS Skip" (id 0x2b): the EFS family's layout, with the boot/code walk continued
// through the gap: each gap block takes the next good block below the device FS start; a gap
// block left without one maps to no block and is deselected from erasing. Bad blocks at or above
// the FS start belong to the EFS walk. Power-up checks, per socket, after the framework's: more
// bad blocks than allowed ("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n"), else
// more bad blocks at or below the device FS start than the padding ("There are too many bad
// blocks before the FS start on the device need:%d blocks of padding on DUT%d \n"). A bad device
// FS start block is skipped by the EFS walk.
#pragma once

#include "bbm/fs/BBMgr_QualcommEfsFamily.h"

class BBMgr_QualcommSkipEFS : public BBMgr_QualcommEfsFamily {
 public:
  template <typename... A>
  explicit BBMgr_QualcommSkipEFS(A... a) : BBMgr_QualcommEfsFamily(a...) {
    m_file = "..\\BBMgr_QualcommSkipEFS";
  }
  ~BBMgr_QualcommSkipEFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  bool BadBlocksReadNotify() override;  // slot 12
  bool MapBlocks(const bool failed[MAX_SOCKET_NUM]) { return BuildMaps(true, failed); }
};
