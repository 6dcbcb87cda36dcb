// "Qualcomm MSM6280 EFS style" (id 0x38): "Qualcomm MSM6100 EFS style" with its own power-up
// checks, per socket, after the framework's: more bad blocks than allowed or than the padding
// ("Reserved block array too small, need:%d blocks on DUT%d \n", the count), else more bad
// blocks at or below the device FS start than the padding (the representative's line). A bad
// device FS start block is no failure: the EFS area then begins at the next good block.
#pragma once

#include "bbm/fs/BBMgr_QualcommEFS.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
 public:
  template <typename... A>
  explicit BBMgr_Qualcomm6280EFS(A... a) : BBMgr_QualcommEFS(a...) {
    m_file = "..\\BBMgr_Qualcomm6280EFS";
  }
  ~BBMgr_Qualcomm6280EFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  bool BadBlocksReadNotify() override;  // slot 12
};
