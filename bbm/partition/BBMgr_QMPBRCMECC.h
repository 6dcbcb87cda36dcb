// "QMP with BRCM ECC": the QMP scheme ("Qualcomm Multiple Partition style") unchanged, with debug
// lines of its own at construction, Initialize and destruction.
#pragma once

#include "bbm/partition/BBMgr_QualcommMPF.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
 public:
  BBMgr_QMP_BRCM_ECC(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_QMP_BRCM_ECC() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1

  static const Desc kDesc;
};
